#pragma once
// A reply value as the client sees it: Array[true, payload] for a success,
// Array[false, message] for a failure.
#include <string>

#include "platform/variant.h"

namespace appserver {

plat::Variant SuccessReply(plat::Variant payload);
plat::Variant FailureReply(const std::string& message);
bool IsSuccess(const plat::Variant& reply);
// The message of a failure reply; empty for a success.
std::string FailureMessage(const plat::Variant& reply);

// What became of a call, for the server's counters.
enum class CallOutcome {
    Ok,
    Refused,        // the request itself was wrong: unknown method, wrong arguments, invalid values
    Conflict,       // another operator changed or added the same record, or held its rows too long
    DatabaseError,  // the database failed
    Failed,         // anything else
};

// A reply value with its outcome. From a bare reply value the outcome is
// Ok for a success and Failed otherwise.
struct Answer {
    Answer(plat::Variant value);   // NOLINT: a bare reply is an answer
    Answer(plat::Variant value, CallOutcome how) : reply(std::move(value)), outcome(how) {}
    plat::Variant reply;
    CallOutcome outcome;
};

}  // namespace appserver
