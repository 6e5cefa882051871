#pragma once
// The one reader of the wire format (docs/protocol.md): JSON text read
// straight into values, fields, requests and replies, with no document tree
// in between. Text that is not JSON, or that breaks the limits, raises
// ProtocolError; so does a malformed value, except in a request, whose id
// still has to be answered. Its parts are in wire/reader/: the JSON source
// and its limits, the dispatcher of the format's frames, and a reader each
// for values, packets and change sets, and envelopes.
#include <cstdint>
#include <string_view>

#include "wire/framing.h"

namespace wire::reader {

// Limits on the JSON itself; 0 for none.
struct Limits {
    int depth = 0;            // nesting of arrays and objects
    std::size_t values = 0;   // values, counted by the separators and openings of the text
};
inline Limits FrameLimits(int depthLimit) { return {depthLimit, kFrameValueLimit}; }

// Any JSON, as a tree (for the json-taking functions and the tests).
json Json(std::string_view text, Limits limits);

plat::Variant Value(std::string_view text, int depthLimit, Limits limits = {});
plat::FieldDef Field(std::string_view text);
// The client's form of a reply object: Array[true, payload] or Array[false, message].
plat::Variant Reply(std::string_view text);
ParsedRequest Request(std::string_view text, Limits limits);
// The reply value of an envelope, once its id is checked.
plat::Variant ReplyOfEnvelope(std::string_view text, std::int64_t expectedId, Limits limits);
// The same checks of the envelope, its reply left as a tree.
json ReplyTreeOfEnvelope(std::string_view text, std::int64_t expectedId, Limits limits);

}  // namespace wire::reader
