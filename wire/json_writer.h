#pragma once
// The one writer of the wire format (docs/protocol.md): values, fields,
// replies, requests and reply envelopes written straight from the values
// into JSON text, or into a whole frame (header and body). Everything that
// cannot travel (invalid UTF-8, a non-finite float, a packet row that does
// not fit its fields) raises ProtocolError. The json-returning functions of
// codec.h and framing.h read back what these write.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/framing.h"

namespace wire::writer {

// Where the text goes: plain JSON, or a frame whose body must fit maxFrame.
struct Output {
    static Output Text() { return {}; }
    static Output Frame(std::size_t maxFrame) { return {true, maxFrame}; }
    bool frame = false;
    std::size_t maxFrame = 0;
};

std::string Value(const plat::Variant& value, Output out = Output::Text());
std::string Field(const plat::FieldDef& field, Output out = Output::Text());
// {"ok": true, "payload": P} or {"ok": false, "message": M}, from the
// client's form of a reply: Array[true, P] or Array[false, M].
std::string Reply(const plat::Variant& reply, Output out = Output::Text());
std::string RequestBody(const Request& request, Output out = Output::Text());
// {"id": id or null, "reply": reply}
std::string ReplyEnvelope(std::optional<std::int64_t> id, const plat::Variant& reply, Output out = Output::Text());
// The same envelope around a reply that is already JSON text (written by
// Reply or dumped from one), inserted as it is.
std::string ReplyEnvelopeAround(std::optional<std::int64_t> id, std::string_view replyJson,
                                Output out = Output::Text());

}  // namespace wire::writer
