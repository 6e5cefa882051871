#pragma once
// Frames and envelopes of the wire protocol (see docs/protocol.md): a frame
// is a 4-byte big-endian length N (1..maxFrame) followed by N bytes of UTF-8
// JSON; a request and its reply are JSON objects matched by id. Everything
// malformed raises ProtocolError; nothing here touches a socket.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/codec.h"

namespace wire {

constexpr std::size_t kDefaultMaxFrame = 16u * 1024u * 1024u;
constexpr std::size_t kFrameHeaderSize = 4;
// Nesting allowed in a whole frame: the value limit plus the envelope levels.
constexpr int kFrameDepthLimit = kValueDepthLimit + 8;
// Values allowed in a whole frame: far above any real packet, low enough
// that a frame of tiny values cannot blow up into gigabytes once decoded.
constexpr std::size_t kFrameValueLimit = std::size_t{1} << 20;

std::array<unsigned char, kFrameHeaderSize> EncodeLength(std::uint32_t length);
std::uint32_t DecodeLength(const unsigned char* header);
// Raises ProtocolError when the length is 0 or above maxFrame.
void CheckFrameLength(std::uint64_t length, std::size_t maxFrame);

// The JSON text of a message; invalid UTF-8 in a string raises ProtocolError.
std::string Serialize(const json& message);
// Header and body of one frame; a body above maxFrame raises ProtocolError.
std::string MakeFrame(const json& message, std::size_t maxFrame);
// Parses a frame body; bad JSON, nesting deeper than depthLimit or more than
// kFrameValueLimit values raises ProtocolError.
json ParseFrameBody(std::string_view body, int depthLimit = kFrameDepthLimit);

struct Request {
    Request() = default;
    Request(std::int64_t id, std::string server, std::string method, std::vector<plat::Variant> args)
        : id(id), server(std::move(server)), method(std::move(method)), args(std::move(args)) {}

    std::int64_t id = 0;
    std::string server;
    std::string method;
    std::vector<plat::Variant> args;
    std::string operatorName;   // "operator", optional: who works the client, for the server's audit
    // "sending", optional: the key of the change log that a SetDadosFornNovo
    // carries, the same whenever that change log is sent again; the server
    // applies a key once (appserver/sendings.h).
    std::string sending;
    std::string peer;           // where the request came from; set by the server, never sent
    std::string clientSubject;  // the subject of the client's verified TLS certificate; set by the server, never sent
};

json EncodeRequest(const Request& request);
// The id of a request object, when it has an integer one; used to answer
// even a request whose other parts are malformed.
std::optional<std::int64_t> RequestId(const json& request);
Request DecodeRequest(const json& request);

// {"id": id or null, "reply": reply}
json EncodeReplyEnvelope(std::optional<std::int64_t> id, json reply);
// The reply value of an envelope; raises ProtocolError when the envelope is
// malformed or its id is not the expected one.
json ReplyFromEnvelope(const json& envelope, std::int64_t expectedId);

// ---- Frames written straight from the values and read straight into them,
// with no JSON tree in between (the calls of the client and the server).
// The json-taking and json-returning functions above read and write through
// the same code.

// A whole frame (header and body) written straight from the values.
std::string RequestFrame(const Request& request, std::size_t maxFrame);
// `reply` is the reply value as the client sees it: Array[true, payload] or Array[false, message text].
std::string ReplyFrame(std::optional<std::int64_t> id, const plat::Variant& reply, std::size_t maxFrame);

// A request body read straight into values. Raises ProtocolError when the body is not valid JSON
// (or is over the depth/value limits): the server then answers without id. Otherwise returns the id
// (when the object has an integer "id") and either the request or the reason it is malformed (the same
// texts DecodeRequest gives), so that a malformed request with an id is answered with that id.
struct ParsedRequest {
    std::optional<std::int64_t> id;
    std::optional<Request> request;
    std::string error;   // set when request is empty
};
ParsedRequest ReadRequest(std::string_view body, int depthLimit = kFrameDepthLimit);

// A reply body read straight into the reply value (Array[true, payload] or Array[false, message]);
// raises ProtocolError where ReplyFromEnvelope + DecodeReply do (wrong id; the server's
// refusal with a null id -> "O servidor recusou o pedido: ..."; malformed reply).
plat::Variant ReadReply(std::string_view body, std::int64_t expectedId);

}  // namespace wire
