// The frame reader as the server runs it on the bytes of one connection:
// length header, body, request envelope. Anything malformed must end in
// ProtocolError; a request that decodes must survive a round trip.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxFrame = 64 * 1024;
    std::size_t at = 0;
    // Several frames may follow one another, as on a connection.
    while (size - at >= wire::kFrameHeaderSize) {
        const std::uint32_t length = wire::DecodeLength(data + at);
        at += wire::kFrameHeaderSize;
        try {
            wire::CheckFrameLength(length, kMaxFrame);
            if (length > size - at) return 0;   // a truncated frame: the reader waits, then drops it
            const std::string_view body(reinterpret_cast<const char*>(data + at), length);
            at += length;
            const wire::json message = wire::ParseFrameBody(body);
            (void)wire::RequestId(message);
            const wire::Request request = wire::DecodeRequest(message);
            const wire::Request again =
                wire::DecodeRequest(wire::ParseFrameBody(wire::Serialize(wire::EncodeRequest(request))));
            if (again.id != request.id || again.server != request.server || again.method != request.method ||
                again.args != request.args)
                std::abort();
        } catch (const wire::ProtocolError&) {
            return 0;   // the server answers and closes
        }
    }
    return 0;
}
