// The value and packet decoder, and the reply decoder of the client, on any
// JSON text: anything they refuse must be a ProtocolError, and a value that
// decodes must encode back to JSON that decodes to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/codec.h"
#include "wire/framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wire::json parsed;
    try {
        parsed = wire::ParseFrameBody(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const wire::ProtocolError&) {
        return 0;
    }
    try {
        const plat::Variant value = wire::DecodeValue(parsed);
        if (wire::DecodeValue(wire::ParseFrameBody(wire::Serialize(wire::EncodeValue(value)))) != value) std::abort();
    } catch (const wire::ProtocolError&) {
    }
    try {
        (void)wire::DecodeReply(parsed);
    } catch (const wire::ProtocolError&) {
    }
    try {
        (void)wire::ReplyFromEnvelope(parsed, 1);
    } catch (const wire::ProtocolError&) {
    }
    return 0;
}
