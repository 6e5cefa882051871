// The password digest: MD5 (RFC 1321) of the text's single-byte
// (Windows-1252) characters, in lower-case hexadecimal.
#include <openssl/evp.h>

#include "platform/text.h"
#include "screen/Cli_sup09401.h"

std::string TfrmDadosFornInternetNovo::MD5(const std::string& text) const {
    // The digest covers the characters as the client's code page holds them;
    // a text that the code page cannot hold has no digest.
    const std::optional<std::string> bytes = plat::text::ToCp1252(text);
    if (!bytes) return {};

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes->data(), bytes->size(), digest, &length, EVP_md5(), nullptr) != 1) return {};

    static const char kHex[] = "0123456789abcdef";
    std::string result;
    result.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        result += kHex[digest[i] >> 4];
        result += kHex[digest[i] & 0x0F];
    }
    return result;
}
