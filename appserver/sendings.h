#pragma once
// The sendings of change sets that the server has applied. A client may give
// a SetDadosFornNovo request a key ("sending") that stands for the change
// log it sends; the server records the key in the transaction that applies
// the change sets, so that the same change log sent again (after a reply
// that never arrived) is acknowledged without being applied a second time.
// A key is kept for kKept and then forgotten.
#include <chrono>
#include <string>

#include "db/connection.h"

namespace appserver::sendings {

inline constexpr std::chrono::hours kKept{24 * 7};
inline constexpr std::size_t kMinKeyLength = 16, kMaxKeyLength = 64;

// The statement that records a sending, which every save with a key runs
// (and so the benchmark's floors).
inline constexpr const char* kRecordSql =
    "INSERT INTO ENVIOAPLICADO (CDENVIO, DTAPLICACAO, CDFORNECED, CDFILIAL) VALUES (?, ?, ?, ?)";

// A key is 16 to 64 letters, digits, '-' or '_'; raises RequestError otherwise.
void CheckKey(const std::string& key);

// After Record found the key taken: true when it was recorded for this
// supplier and branch; raises RequestError when it was recorded for others
// (a key is never shared).
bool Applied(db::Connection& db, const std::string& key, const std::string& supplier, const std::string& branch);

// Records the key, inside the caller's transaction, before anything else
// is written. Raises db::DuplicateKey when it was recorded before (on
// PostgreSQL the insert waits for a transaction that is recording it to
// end, so a sending applied meanwhile is seen); the transaction is then to
// be rolled back.
void Record(db::Connection& db, const std::string& key, const std::string& supplier, const std::string& branch);

// Forgets the keys recorded more than kKept ago, inside the caller's transaction.
void ForgetOld(db::Connection& db);

}  // namespace appserver::sendings
