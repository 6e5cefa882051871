// The frame reader as the server runs it on the bytes of one connection:
// length header, body, request. Anything malformed must end in
// ProtocolError or a refusal with the request's id; the request read
// straight must be the one the tree path reads, and must survive a round
// trip through the frame writer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/framing.h"

namespace {

// What the tree path makes of a body: the same fields as ReadRequest.
wire::ParsedRequest ThroughTheTree(std::string_view body) {
    const wire::json message = wire::ParseFrameBody(body);
    wire::ParsedRequest out;
    out.id = wire::RequestId(message);
    try {
        out.request = wire::DecodeRequest(message);
    } catch (const wire::ProtocolError& e) {
        out.error = e.what();
    }
    return out;
}

bool SameRequest(const wire::Request& a, const wire::Request& b) {
    return a.id == b.id && a.server == b.server && a.method == b.method && a.operatorName == b.operatorName &&
           a.args == b.args;
}

}  // namespace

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
            bool treeBroken = false, broken = false;
            wire::ParsedRequest tree, parsed;
            try {
                tree = ThroughTheTree(body);
            } catch (const wire::ProtocolError&) {
                treeBroken = true;
            }
            try {
                parsed = wire::ReadRequest(body);
            } catch (const wire::ProtocolError&) {
                broken = true;
            }
            if (broken != treeBroken) std::abort();
            if (broken) return 0;   // the server answers and closes
            if (parsed.id != tree.id || parsed.request.has_value() != tree.request.has_value()) std::abort();
            if (!parsed.request) {
                // The exception's text ends at a NUL byte that a key may hold.
                if (parsed.error.substr(0, parsed.error.find('\0')) != tree.error) std::abort();
                continue;   // the server answers with the id
            }
            if (!SameRequest(*parsed.request, *tree.request)) std::abort();
            const std::string frame = wire::RequestFrame(*parsed.request, wire::kDefaultMaxFrame);
            const wire::ParsedRequest again = wire::ReadRequest(std::string_view(frame).substr(wire::kFrameHeaderSize));
            if (!again.request || !SameRequest(*again.request, *parsed.request)) std::abort();
        } catch (const wire::ProtocolError&) {
            return 0;   // the server answers and closes
        }
    }
    return 0;
}
