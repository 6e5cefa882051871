/*
 * Hashes passwords with Argon2id, checks a secret against a stored hash, and builds the SQL that
 * shows a marker in place of a stored value. Hash and Verify go through Init themselves, so a
 * caller needs no set-up of libsodium. UpgradeStoredPasswords walks kColumns in one transaction
 * and hashes the values that lack the Argon2id prefix, so a later run passes over them. MarkerExpr
 * depends on the exact layout of the text that Hash produces.
 */
#include "appserver/secrets.h"

#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/variant.h"

namespace appserver::secrets {
namespace {

// OWASP's minimum for Argon2id: 19 MiB of memory, 2 passes.
constexpr unsigned long long kPasses = 2;
// The hash text spells the costs out: these 19,922,944 bytes appear there as m=19456 (KiB). A cost
// with another number of digits would shift the salt, and kSaltPosition would have to move with
// it.
constexpr std::size_t kMemory = 19u * 1024u * 1024u;
// Where the salt starts in "$argon2id$v=19$m=19456,t=2,p=1$SALT$HASH" (1-based).
constexpr int kSaltPosition = 32;
constexpr int kTagLength = 8;

void Init() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw plat::Exception("Não foi possível iniciar a biblioteca de criptografia");
}

struct StoredColumn {
    const char* table;
    const char* column;
    const char* keys;   // key columns, to write the row back
};
constexpr StoredColumn kColumns[] = {
    {"FORNINTERNET", "CDSENHAFOR", "CDFORNECED"},
    {"FORNPORTAL", "CDSENHAWEB", "CDFORNECED, DSLOGINECO"},
    {"FORNPORTAL", "DSSENHAWEBMD5", "CDFORNECED, DSLOGINECO"},
};

}  // namespace

bool IsMarker(const std::string& text) { return text.rfind(kMarker, 0) == 0; }

std::string MarkerExpr(const std::string& column, int size) {
    const int stars = static_cast<int>(std::char_traits<char>::length(kMarker));
    // The dash and the full tag need 8 + 1 + 8 = 17 characters. With size 17 the marker is the
    // stars, "-" and 8 characters of salt; with size 10 there is no dash and the tag is min(8, 10
    // - 8) = 2; with size 8 or less there is no tag.
    const bool dash = size >= stars + 1 + kTagLength;
    const int tag = dash ? kTagLength : std::max(0, std::min(kTagLength, size - stars));
    std::string marker = "'" + std::string(kMarker) + (dash ? "-'" : "'");
    if (tag > 0)
        marker += " || SUBSTR(" + column + ", " + std::to_string(kSaltPosition) + ", " + std::to_string(tag) + ")";
    return "CASE WHEN " + column + " IS NULL OR " + column + " = '' THEN " + column + " ELSE " + marker + " END";
}

std::string Hash(const std::string& secret) {
    Init();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, secret.data(), secret.size(), kPasses, kMemory, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw plat::Exception("Sem memória para proteger a senha");
    return out;
}

bool IsHash(const std::string& stored) { return stored.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) == 0; }

bool Verify(const std::string& stored, const std::string& secret) {
    Init();
    // crypto_pwhash_STRBYTES counts the terminating zero, so a whole hash is always shorter than
    // it. A value in clear never verifies, even against itself.
    return IsHash(stored) && stored.size() < crypto_pwhash_STRBYTES &&
           crypto_pwhash_str_verify(stored.c_str(), secret.data(), secret.size()) == 0;
}

int UpgradeStoredPasswords(db::Connection& db) {
    db::Transaction transaction(db);
    if (db.Kind() == db::Kind::PostgreSQL)
        for (const StoredColumn& c : kColumns)
            db.Exec(std::string("ALTER TABLE ") + c.table + " ALTER COLUMN " + c.column +
                    " TYPE VARCHAR(255) COLLATE \"C\"");
    int hashed = 0;
    for (const StoredColumn& c : kColumns) {
        const std::string keys = c.keys;
        const bool twoKeys = keys.find(',') != std::string::npos;
        db::Statement select = db.Prepare(std::string("SELECT ") + c.column + ", " + keys + " FROM " + c.table + " WHERE " +
                                          c.column + " IS NOT NULL AND " + c.column + " <> '' AND " + c.column +
                                          " NOT LIKE '$argon2id$%'");
        // The rows are collected before the first UPDATE, so that the loop does not rewrite a
        // table it is still scanning.
        std::vector<std::vector<plat::Variant>> rows;
        while (select.Step()) {
            std::vector<plat::Variant> row = {plat::Variant(select.Text(0)), plat::Variant(select.Text(1))};
            if (twoKeys) row.push_back(plat::Variant(select.Text(2)));
            rows.push_back(std::move(row));
        }
        for (auto& row : rows) {
            // The hash takes the place of the clear text at index 0, and the keys follow it, which
            // is the order of the placeholders below.
            row[0] = plat::Variant(Hash(row[0].AsString()));
            db.Prepare(std::string("UPDATE ") + c.table + " SET " + c.column + " = ? WHERE CDFORNECED = ?" +
                       (twoKeys ? " AND DSLOGINECO = ?" : ""))
                .BindAll(row)
                .Run();
            ++hashed;
        }
    }
    transaction.Commit();
    return hashed;
}

}  // namespace appserver::secrets
