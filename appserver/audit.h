#pragma once
// The audit of portal access: one row in AUDITACESSOPORTAL for every change
// of a login's password or access flags (and of the collection-order
// password), with the time, the operator that the client names, where the
// call came from, the subject of the client's certificate when it came over
// TLS, and what changed. Rows are written in the caller's transaction, so a
// refused or failed call leaves none. No password, hash or digest is ever
// written here.
//
// The operator name is the client's word, not something the server checks:
// what the server vouches for is the origin and, with TLS, the certificate
// subject beside it.
#include <chrono>
#include <cstddef>
#include <string>

#include "appserver/tables.h"
#include "db/connection.h"

namespace appserver::audit {

struct Caller {
    std::string operatorName;    // empty when the client names nobody
    std::string origin;          // the peer's address, when known
    std::string clientSubject;   // the verified client certificate's subject, with TLS
};

// The longest operator name taken, in characters (NMOPERADOR's width).
inline constexpr std::size_t kMaxOperatorName = 100;
// The longest certificate subject stored, in characters (DSCERTCLIENTE's
// width); a longer one is cut.
inline constexpr std::size_t kMaxClientSubject = 400;

// Refuses (RequestError) an operator name longer than kMaxOperatorName
// characters or holding a control character: it is written in the audit
// and shown to whoever reads it.
void CheckOperatorName(const std::string& name);

class Trail {
public:
    Trail(db::Connection& db, const Caller& caller, const char* method) : db_(db), caller_(caller), method_(method) {}

    // Collection-order rows that carry a new password.
    void OrderPasswords(const AlignedDelta& delta);
    // Portal logins inserted, deleted, or modified in login, password (when
    // one was typed) or access flags.
    void PortalChanges(const AlignedDelta& delta, bool passwordTyped);
    // A password set for a login that other suppliers share.
    void PasswordSet(const std::string& supplier, const std::string& login);

private:
    void Write(const std::string& supplier, const std::string& login, const std::string& what);

    db::Connection& db_;
    const Caller& caller_;
    const char* method_;
};

// A time as stored: UTC, ISO 8601 with milliseconds; texts of this form sort
// as their times do.
std::string TimeText(std::chrono::system_clock::time_point time);
// The current time as stored.
std::string Now();

}  // namespace appserver::audit
