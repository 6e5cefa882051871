// The json forms of values, fields and replies, for the tests, the fake
// peers and the trace: they read back what the wire writer writes and feed
// the wire reader with the tree's text, so that the format has one writer
// and one reader (json_writer.h, json_reader.h).
#include "wire/codec.h"

#include "wire/framing.h"
#include "wire/json_reader.h"
#include "wire/json_writer.h"

namespace wire {

using plat::Variant;

json EncodeValue(const Variant& value) { return reader::Json(writer::Value(value), {}); }

Variant DecodeValue(const json& value, int depthLimit) { return reader::Value(Serialize(value), depthLimit); }

json EncodeField(const plat::FieldDef& field) { return reader::Json(writer::Field(field), {}); }

plat::FieldDef DecodeField(const json& field) { return reader::Field(Serialize(field)); }

Variant DecodeReply(const json& reply) { return reader::Reply(Serialize(reply)); }

json EncodeSuccess(const Variant& payload) {
    return reader::Json(writer::Reply(Variant::Array({Variant(true), payload})), {});
}

json EncodeFailure(const std::string& message) {
    return reader::Json(writer::Reply(Variant::Array({Variant(false), Variant(message)})), {});
}

}  // namespace wire
