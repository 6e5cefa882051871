/*
 * Turns messages into length-prefixed frames and back, leaving the JSON itself to the writer and
 * the reader. The functions that take a tree first serialize it and pass the text to the same
 * reader that handles received bodies, so both ways judge a message alike. They set no limits on
 * that text, while bodies from a frame are held to the depth and value limits.
 */
#include "wire/framing.h"

#include "wire/json_reader.h"
#include "wire/json_writer.h"

namespace wire {
namespace {

[[noreturn]] void Fail(const std::string& message) { throw ProtocolError(message); }

}  // namespace

std::array<unsigned char, kFrameHeaderSize> EncodeLength(std::uint32_t length) {
    // Highest byte first: 258 becomes 0, 0, 1, 2.
    return {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
}

std::uint32_t DecodeLength(const unsigned char* header) {
    // Each byte is widened before its shift: promoted to int, one of 0x80 or more would not fit
    // when shifted by 24.
    return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) | (std::uint32_t{header[2]} << 8) |
           std::uint32_t{header[3]};
}

void CheckFrameLength(std::uint64_t length, std::size_t maxFrame) {
    if (length == 0) Fail("Quadro vazio");
    if (length > maxFrame)
        Fail("Quadro de " + std::to_string(length) + " bytes excede o máximo de " + std::to_string(maxFrame));
}

std::string Serialize(const json& message) {
    try {
        return message.dump();
    } catch (const json::type_error&) {  // invalid UTF-8 in a string
        Fail("Texto com UTF-8 inválido na mensagem");
    }
}

std::string MakeFrame(const json& message, std::size_t maxFrame) {
    std::string body = Serialize(message);
    // The cap at UINT32_MAX keeps the cast below from losing bits, whatever maxFrame is.
    CheckFrameLength(body.size(), std::min<std::size_t>(maxFrame, UINT32_MAX));
    const auto header = EncodeLength(static_cast<std::uint32_t>(body.size()));
    std::string frame(header.begin(), header.end());
    frame += body;
    return frame;
}

json ParseFrameBody(std::string_view body, int depthLimit) { return reader::Json(body, reader::FrameLimits(depthLimit)); }

json EncodeRequest(const Request& request) { return reader::Json(writer::RequestBody(request), {}); }

// A request malformed elsewhere still gives its id, since the reader returns such faults in the
// result and does not raise them.
std::optional<std::int64_t> RequestId(const json& request) { return reader::Request(Serialize(request), {}).id; }

Request DecodeRequest(const json& request) {
    ParsedRequest parsed = reader::Request(Serialize(request), {});
    if (!parsed.request) Fail(parsed.error);
    return std::move(*parsed.request);
}

json EncodeReplyEnvelope(std::optional<std::int64_t> id, json reply) {
    return reader::Json(writer::ReplyEnvelopeAround(id, Serialize(reply)), {});
}

json ReplyFromEnvelope(const json& envelope, std::int64_t expectedId) {
    return reader::ReplyTreeOfEnvelope(Serialize(envelope), expectedId, {});
}

std::string RequestFrame(const Request& request, std::size_t maxFrame) {
    // The writer keeps four bytes at the front for the header and fills them once the body's
    // length is known and checked.
    return writer::RequestBody(request, writer::Output::Frame(maxFrame));
}

std::string ReplyFrame(std::optional<std::int64_t> id, const plat::Variant& reply, std::size_t maxFrame) {
    return writer::ReplyEnvelope(id, reply, writer::Output::Frame(maxFrame));
}

ParsedRequest ReadRequest(std::string_view body, int depthLimit) {
    return reader::Request(body, reader::FrameLimits(depthLimit));
}

plat::Variant ReadReply(std::string_view body, std::int64_t expectedId) {
    return reader::ReplyOfEnvelope(body, expectedId, reader::FrameLimits(kFrameDepthLimit));
}

}  // namespace wire
