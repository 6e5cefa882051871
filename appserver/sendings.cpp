/*
 * Remembers in ENVIOAPLICADO which change logs were applied, so that a repeated one can be
 * recognised. The insert in Record is itself the test for a repeat; after it fails and its
 * transaction is rolled back, Applied tells a genuine repeat from a key that belongs to another
 * supplier or branch. CheckKey guards the form of a key and touches no database.
 */
#include "appserver/sendings.h"

#include "appserver/audit.h"
#include "appserver/tables.h"

namespace appserver::sendings {
namespace {

constexpr const char* kLookupSql = "SELECT CDFORNECED, CDFILIAL FROM ENVIOAPLICADO WHERE CDENVIO = ?";

bool KeyCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

}  // namespace

void CheckKey(const std::string& key) {
    bool fits = key.size() >= kMinKeyLength && key.size() <= kMaxKeyLength;
    // Bytes outside ASCII, such as those of accented letters, fail here, so in an accepted key the
    // byte count compared above is also the character count. An empty key fails by its length.
    for (char c : key) fits = fits && KeyCharacter(c);
    if (!fits)
        throw RequestError("Chave de envio (\"sending\") inválida: de " + std::to_string(kMinKeyLength) + " a " +
                           std::to_string(kMaxKeyLength) + " letras, dígitos, '-' ou '_'");
}

bool Applied(db::Connection& db, const std::string& key, const std::string& supplier, const std::string& branch) {
    db::Statement s = db.Prepare(kLookupSql);
    s.Bind(1, plat::Variant(key));
    // False means that no row holds the key, for instance after ForgetOld removed it.
    if (!s.Step()) return false;
    if (s.Text(0) != supplier || s.Text(1) != branch)
        throw RequestError("Chave de envio (\"sending\") já usada em outra chamada, de CDFORNECED=" + s.Text(0) +
                           " e CDFILIAL=" + s.Text(1));
    return true;
}

void Record(db::Connection& db, const std::string& key, const std::string& supplier, const std::string& branch) {
    db.Prepare(kRecordSql)
        .BindAll({plat::Variant(key), plat::Variant(audit::Now()), plat::Variant(supplier), plat::Variant(branch)})
        .Run();
}

void ForgetOld(db::Connection& db) {
    db.Prepare("DELETE FROM ENVIOAPLICADO WHERE DTAPLICACAO < ?")
        .Bind(1, plat::Variant(audit::TimeText(std::chrono::system_clock::now() - kKept)))
        .Run();
}

}  // namespace appserver::sendings
