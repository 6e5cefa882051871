/*
 * Builds the two-element reply arrays and reads them back, treating anything whose first element
 * is not the boolean true as a failure.
 */
#include "appserver/reply.h"

namespace appserver {

using plat::Variant;

Variant SuccessReply(Variant payload) { return Variant::Array({Variant(true), std::move(payload)}); }

Variant FailureReply(const std::string& message) { return Variant::Array({Variant(false), Variant(message)}); }

bool IsSuccess(const Variant& reply) {
    return reply.IsArray() && !reply.AsArray().empty() && reply.AsArray()[0].kind() == Variant::Kind::Bool &&
           reply.AsArray()[0].AsBool();
}

std::string FailureMessage(const Variant& reply) {
    if (IsSuccess(reply) || !reply.IsArray() || reply.AsArray().size() < 2) return "";
    return reply.AsArray()[1].AsString();
}

// `reply` is declared before `outcome`, so IsSuccess reads the member already filled, not the
// moved-from `value`.
Answer::Answer(Variant value) : reply(std::move(value)), outcome(IsSuccess(reply) ? CallOutcome::Ok : CallOutcome::Failed) {}

}  // namespace appserver
