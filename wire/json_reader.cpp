// The wire reader: the JSON source (reader/json_source.h) drives the
// dispatcher of the format (reader/dispatcher.h), which hands each part to
// its reader: values, packets and change sets, envelopes.
#include "wire/json_reader.h"

#include "wire/reader/dispatcher.h"
#include "wire/reader/json_source.h"

namespace wire::reader {

using parts::Dispatcher;
using parts::Goal;
using plat::FieldDef;
using plat::Variant;

json Json(std::string_view text, Limits limits) {
    Dispatcher d(Goal::Tree, 0);
    parts::ReadJson(text, limits, d);
    return d.TakeTree();
}

// depthLimit goes to the dispatcher, for the nesting of values; limits.depth is for the arrays and
// objects of the JSON itself, of which a single packet opens several.
Variant Value(std::string_view text, int depthLimit, Limits limits) {
    Dispatcher d(Goal::Value, depthLimit);
    parts::ReadJson(text, limits, d);
    return d.TakeValue();
}

FieldDef Field(std::string_view text) {
    Dispatcher d(Goal::Field, 0);
    parts::ReadJson(text, {}, d);
    return d.TakeField();
}

Variant Reply(std::string_view text) {
    Dispatcher d(Goal::Reply, 0);
    parts::ReadJson(text, {}, d);
    return d.TakeReply();
}

// A malformed request does not raise: the reason comes back in error, beside the id if one was
// read. Text that is not JSON still raises.
ParsedRequest Request(std::string_view text, Limits limits) {
    Dispatcher d(Goal::Request, 0);
    parts::ReadJson(text, limits, d);
    return d.TakeRequest();
}

Variant ReplyOfEnvelope(std::string_view text, std::int64_t expectedId, Limits limits) {
    Dispatcher d(Goal::Envelope, 0);
    parts::ReadJson(text, limits, d);
    // Checked after the whole text is read: the members of a JSON object may come in any order, so
    // the id may follow the reply.
    d.CheckEnvelope(expectedId);
    return d.TakeReply();
}

json ReplyTreeOfEnvelope(std::string_view text, std::int64_t expectedId, Limits limits) {
    Dispatcher d(Goal::EnvelopeTree, 0);
    parts::ReadJson(text, limits, d);
    d.CheckEnvelope(expectedId);
    return d.TakeReplyTree();
}

}  // namespace wire::reader
