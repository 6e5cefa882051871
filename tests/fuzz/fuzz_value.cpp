// The value and packet decoder, and the reply reader of the client, on any
// JSON text: anything they refuse must be a ProtocolError, a value that
// decodes must encode back to JSON that decodes to the same value, and the
// reply read straight from the text must be the one the tree path reads.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wire/codec.h"
#include "wire/framing.h"

namespace {

// A reply value as comparable text: its wire form, which tells every kind apart.
std::string Show(const plat::Variant& reply) { return wire::EncodeValue(reply).dump(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    wire::json parsed;
    try {
        parsed = wire::ParseFrameBody(text);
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
    std::string tree, straight;
    try {
        tree = Show(wire::DecodeReply(wire::ReplyFromEnvelope(parsed, 1)));
    } catch (const wire::ProtocolError& e) {
        tree = std::string("error: ") + e.what();
    }
    try {
        straight = Show(wire::ReadReply(text, 1));
    } catch (const wire::ProtocolError& e) {
        straight = std::string("error: ") + e.what();
    }
    if (straight != tree) std::abort();
    return 0;
}
