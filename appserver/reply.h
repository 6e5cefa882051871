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

}  // namespace appserver
