/*
 * Turns a password into a short keyed text: HMAC-SHA-256 under crypto.key, then URL-safe Base64
 * cut to 10 characters. The password and the result both enter the secrets registry, so traces can
 * mask either. Equal passwords give equal texts under one key; changing the key stops new results
 * from matching stored ones.
 */
#include "shell/criptografa.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/exceptions.h"
#include "secrets/registry.h"
#include "shell/morvane.h"

namespace Criptografa {
namespace {

std::string Base64UrlNoPadding(const unsigned char* data, size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | data[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 0x3F];
        }
    }
    // Leftover bits are padded with zeros on the right: the single byte 0xFF gives "_" from its
    // first six bits and "w" from the last two.
    if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

}  // namespace

std::string CriptoPlus(const std::string& password) {
    if (password.empty()) return "";
    const std::string key = Morvane::Settings::Instance().Get("crypto.key");
    if (key.empty()) throw plat::Exception("Chave de criptografia não configurada (crypto.key)");

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest, &digestSize)) {
        throw plat::Exception("Falha ao cifrar a senha");
    }
    // The stored column holds 10 characters.
    std::string scrambled = Base64UrlNoPadding(digest, digestSize).substr(0, 10);
    secrets::Register(password);
    secrets::Register(scrambled);
    return scrambled;
}

}  // namespace Criptografa
