#pragma once
// Helpers of the record tests: the supplier to work on, and the server's
// database as the tests read and prepare it.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "appserver/secrets.h"
#include "support/harness.h"

namespace records_e2e {

// Identifies a supplier: types its inscription and leaves the field with
// Tab, which loads its data and focuses the first control of the tab.
inline std::string Identify(const std::string& inscription) {
    return "type medTipoMask \"" + inscription + "\"\nkey medTipoMask 9\n";
}

// Runs SQL on the server's database; returns what sqlite3 prints, without
// the final newline (columns joined by "|", rows by "\n").
inline std::string Sql(const e2e::Harness& h, const std::string& sql) { return h.Sql(sql); }

// The server keeps passwords and digests only as Argon2id hashes. A stored
// value reads here as the known text that it hashes: a seeded scrambled
// password or digest, or a password that the tests type, its MD5 digest or
// its scrambled form under the harness's key. Anything else stays as stored.
inline std::string Revealed(const std::string& stored) {
    if (!appserver::secrets::IsHash(stored)) return stored;
    static const std::vector<std::string> known = [] {
        std::vector<std::string> texts = {"Xk3pQ9vLz2", "bT7wR2mN0q", "Hq2Wn5Rt8y", "Ka7Pl0Sd3f",
                                          "408d8bfcb314eaadc85c22c3796edea4"};   // MD5 of the seeded "atacado123"
        for (const std::string typed : {"abc123", "nova2024", "nova123", "segredo1"}) {
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            EVP_Digest(typed.data(), typed.size(), md, &size, EVP_md5(), nullptr);
            std::string hex;
            for (unsigned i = 0; i < size; ++i) hex += "0123456789abcdef"[md[i] >> 4], hex += "0123456789abcdef"[md[i] & 15];
            HMAC(EVP_sha256(), "test-key", 8, reinterpret_cast<const unsigned char*>(typed.data()), typed.size(), md, &size);
            unsigned char b64[64];
            EVP_EncodeBlock(b64, md, static_cast<int>(size));
            std::string scrambled(reinterpret_cast<const char*>(b64), 10);
            for (char& c : scrambled) c = c == '+' ? '-' : c == '/' ? '_' : c;
            texts.insert(texts.end(), {hex, scrambled, typed});
        }
        return texts;
    }();
    for (const std::string& text : known)
        if (appserver::secrets::Verify(stored, text)) return text;
    return stored;
}

// Every "|"-separated column of every line of `text`, revealed.
inline std::string RevealedColumns(const std::string& text) {
    std::string out, cell;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '|' || text[i] == '\n') {
            out += Revealed(cell);
            if (i < text.size()) out += text[i];
            cell.clear();
        } else {
            cell += text[i];
        }
    }
    return out;
}

}  // namespace records_e2e
