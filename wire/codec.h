#pragma once
// The wire encoding of values (see docs/protocol.md).
#include <nlohmann/json.hpp>

#include "platform/exceptions.h"
#include "platform/variant.h"

namespace wire {

using json = nlohmann::json;

// Raised for anything malformed that arrives (frames, JSON, values).
class ProtocolError : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// Nesting allowed in one value (an argument, a payload): arrays, packets
// and change sets inside one another.
constexpr int kValueDepthLimit = 64;

json EncodeValue(const plat::Variant& value);
plat::Variant DecodeValue(const json& value, int depthLimit = kValueDepthLimit);   // raises ProtocolError

json EncodeField(const plat::FieldDef& field);
plat::FieldDef DecodeField(const json& field);

// A reply value as the client sees it: the array [true, payload] or [false, message].
plat::Variant DecodeReply(const json& reply);
json EncodeSuccess(const plat::Variant& payload);
json EncodeFailure(const std::string& message);

}  // namespace wire
