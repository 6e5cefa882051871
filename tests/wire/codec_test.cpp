/*
 * Checks how values are turned into JSON and back, and which input the codec refuses. One table of
 * values goes three ways: through the codec's own functions, as a reply's payload and as a
 * request's argument. A second table holds JSON that parses but breaks a rule of the format, so
 * that the refusal comes from the decoder. The helpers at the top build packets and deltas on the
 * real layouts, with nulls, empty texts and accents in their rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "wire/codec.h"
#include "wire/framing.h"
#include "wire/layouts.h"
#include "wire/variant_print.h"

namespace {

using plat::Change;
using plat::ChangeOp;
using plat::DataPacket;
using plat::DeltaPacket;
using plat::FieldDef;
using plat::FieldType;
using plat::Variant;
using wire::json;

// Through text and back, as a value travels.
Variant RoundTrip(const Variant& value) { return wire::DecodeValue(wire::ParseFrameBody(wire::Serialize(wire::EncodeValue(value)))); }

// A row has one value for each field of the layout, seven here. The last column is an empty text
// in one row and Null in the other, so a codec that merged the two would fail the round trip.
DataPacket PortalPacket() {
    DataPacket p{wire::layouts::Portal(), {}};
    p.rows.push_back({"F00001", "compras@atacado.com.br", "S", "N", Variant::Null(), "Hq2Wn5Rt8y", ""});
    p.rows.push_back({"F00002", "josé@ação.com.br", "N", "S", "S", Variant::Null(), Variant::Null()});
    return p;
}

// Starts from a row of Nulls as wide as the layout and fills a few columns by position, so the
// width follows the layout. Column 4 is a float field and gets doubles; the modification takes it
// from -1.0 to 10.0.
DeltaPacket OrderDataDelta() {
    const auto& fields = wire::layouts::DadosFornInternet();
    plat::Row row(fields.size(), Variant::Null());
    row[0] = "S";
    row[4] = -1.0;
    row[9] = "F00001";
    row[12] = 5.5;
    plat::Row changed = row;
    changed[4] = 10.0;
    // A change holds its old row and then its new one: an insert leaves the old one empty, a
    // delete the new one, and a modification has both.
    return DeltaPacket{fields, {Change{ChangeOp::Insert, {}, row}, Change{ChangeOp::Modify, row, changed},
                                Change{ChangeOp::Delete, changed, {}}}};
}

// The logins of one supplier and a change of each kind on them.
DataPacket OneLogin() {
    return DataPacket{wire::layouts::Portal(), {{"F00001", "compras@atacado.com.br", "S", "N", Variant::Null(), "Hq2Wn5Rt8y", ""}}};
}

DeltaPacket PortalDelta() {
    const plat::Row row = OneLogin().rows[0];
    plat::Row changed = row;
    // The modification turns a Null into a text, where the order delta turns one number into
    // another.
    changed[4] = "S";
    return DeltaPacket{wire::layouts::Portal(), {Change{ChangeOp::Insert, {}, row}, Change{ChangeOp::Modify, row, changed},
                                                 Change{ChangeOp::Delete, changed, {}}}};
}

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

// The frame writers return header and body together, while ReadReply and ReadRequest take the body
// alone.
std::string BodyOf(const std::string& frame) { return frame.substr(wire::kFrameHeaderSize); }

// `arrives` stays empty when the value must come back unchanged; Arrives() then returns the value
// itself, so the test has a single expectation to compare with.
struct RoundTripCase {
    const char* name;
    Variant value;
    std::optional<Variant> arrives = std::nullopt;   // what the peer reads, when it is not the value itself
    Variant Arrives() const { return arrives ? *arrives : value; }
};
// Makes GoogleTest print the case's name in place of its content.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// One writer and one reader of the format: the value goes the same way as a
// JSON tree (the codec's functions), as a reply's payload and as a request's
// argument, and comes back as it was.
TEST_P(RoundTripTest, DecodesToTheSameValue) {
    const Variant& value = GetParam().value;
    const Variant arrives = GetParam().Arrives();

    const Variant back = RoundTrip(value);
    // The kind is compared by itself, so the test does not rest on whether equality tells the
    // integer 1 from the float 1.0.
    EXPECT_EQ(back.kind(), arrives.kind());
    EXPECT_EQ(back, arrives);

    // A successful reply is the pair of true and the payload; the reader gives back the same pair,
    // so the value sits at index 1.
    const Variant success = Variant::Array({Variant(true), value});
    // The id written and the id expected must agree, here 4, or the reader raises.
    const Variant reply = wire::ReadReply(BodyOf(wire::ReplyFrame(4, success, wire::kDefaultMaxFrame)), 4);
    EXPECT_EQ(reply, Variant::Array({Variant(true), arrives}));
    EXPECT_EQ(reply.AsArray().at(1).kind(), arrives.kind());

    // The second argument shows that reading goes on at the right place after the value under
    // test.
    const wire::Request request{3, kServer, "SetDadosFornNovo", {value, Variant("F00001")}};
    const wire::ParsedRequest read = wire::ReadRequest(BodyOf(wire::RequestFrame(request, wire::kDefaultMaxFrame)));
    // An assertion that stops the test, because the lines below dereference the request.
    ASSERT_TRUE(read.request) << read.error;
    EXPECT_EQ(read.id, 3);
    EXPECT_EQ(read.request->args, (std::vector<Variant>{arrives, Variant("F00001")}));
    EXPECT_EQ(read.request->args.at(0).kind(), arrives.kind());
}

// The integers reach both ends of the 64-bit range, and whole floats such as 1.0 must not come
// back as integers. Packets come without fields, without rows and with rows. Only Unassigned sets
// a different arrival: it is read as Null.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, RoundTripTest,
    testing::Values(
        RoundTripCase{"Null", Variant::Null()}, RoundTripCase{"True", Variant(true)},
        RoundTripCase{"False", Variant(false)}, RoundTripCase{"IntZero", Variant(0)},
        RoundTripCase{"IntNegative", Variant(std::int64_t{-42})},
        RoundTripCase{"IntMax", Variant(std::numeric_limits<std::int64_t>::max())},
        RoundTripCase{"IntMin", Variant(std::numeric_limits<std::int64_t>::min())},
        RoundTripCase{"FloatWhole", Variant(1.0)}, RoundTripCase{"FloatMinusOne", Variant(-1.0)},
        RoundTripCase{"FloatMinusZero", Variant(-0.0)},
        RoundTripCase{"FloatFraction", Variant(0.1)}, RoundTripCase{"FloatHuge", Variant(1e300)},
        RoundTripCase{"StringEmpty", Variant("")}, RoundTripCase{"StringAccents", Variant("Não, ação \"já\"\n")},
        RoundTripCase{"StringQuotesAndLineBreak", Variant("Não, \"já\"\n")},
        RoundTripCase{"ArrayEmpty", Variant::Array({})},
        RoundTripCase{"ArrayNested", Variant::Array({Variant::Null(), Variant(1), Variant::Array({Variant("x"), Variant(2.5)})})},
        RoundTripCase{"ArrayNestedWithoutNull", Variant::Array({Variant(1), Variant::Array({Variant("x"), Variant(2.5)})})},
        RoundTripCase{"PacketEmpty", Variant::FromPacket(DataPacket{wire::layouts::Parametros(), {}})},
        RoundTripCase{"PacketNoFields", Variant::FromPacket(DataPacket{})},
        RoundTripCase{"PacketRows", Variant::FromPacket(PortalPacket())},
        RoundTripCase{"PacketOneLogin", Variant::FromPacket(OneLogin())},
        RoundTripCase{"DeltaEmpty", Variant::FromDelta(DeltaPacket{wire::layouts::Portal(), {}})},
        RoundTripCase{"DeltaEveryOp", Variant::FromDelta(OrderDataDelta())},
        RoundTripCase{"DeltaEveryOpOnALogin", Variant::FromDelta(PortalDelta())},
        RoundTripCase{"GetDadosPayload",
                      Variant::Array({Variant::Null(), Variant::FromPacket(PortalPacket()),
                                      Variant::FromPacket(DataPacket{wire::layouts::Parametros(), {}})})},
        // Unassigned travels as Null.
        RoundTripCase{"Unassigned", Variant(), Variant::Null()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecTest, FieldMarksSurviveTheTrip) {
    // Every layout: no flags (absent), flags [] , key and origin must come back as they were.
    for (const auto* layout : {&wire::layouts::DadosFornInternet(), &wire::layouts::Portal(),
                               &wire::layouts::Parametros(), &wire::layouts::Fornecedores()})
        for (const FieldDef& f : *layout) EXPECT_EQ(wire::DecodeField(json::parse(wire::EncodeField(f).dump())), f) << f.name;
    // Three flags, the key mark and an origin on one field, so that no mark displaces another.
    FieldDef every{"X", FieldType::String, 3, plat::pfInUpdate | plat::pfInWhere | plat::pfInKey, true, "T.X"};
    EXPECT_EQ(wire::DecodeField(wire::EncodeField(every)), every);
}

TEST(CodecTest, NumbersKeepTheirKind) {
    // The fraction is written even for a whole number, as it is what tells the reader that 1.0 is
    // a float. On reading, a point or an exponent makes a float: 1 is an integer, 1e2 is the float
    // 100.
    EXPECT_EQ(wire::Serialize(wire::EncodeValue(Variant(1.0))), "1.0");
    EXPECT_EQ(wire::DecodeValue(json::parse("1")).kind(), Variant::Kind::Int);
    EXPECT_EQ(wire::DecodeValue(json::parse("1.0")).kind(), Variant::Kind::Float);
    EXPECT_EQ(wire::DecodeValue(json::parse("1e2")).kind(), Variant::Kind::Float);
    // Beyond int64: a float, not a wrapped integer.
    EXPECT_EQ(wire::DecodeValue(json::parse("18446744073709551615")), Variant(18446744073709551615.0));
    // A float field takes an integer written by another peer as a float.
    const json packet = json::parse(R"({"packet":{"fields":[{"name":"V","type":"float"}],"rows":[[5]]}})");
    // The field's type decides here, not the way the number is written: 5 becomes 5.0.
    EXPECT_EQ(wire::DecodeValue(packet).AsPacket().rows[0][0].kind(), Variant::Kind::Float);
}

// A packet without rows still carries its fields and must not collapse into Null, which stands for
// no value.
TEST(CodecTest, NullAndEmptyPacketStayApart) {
    const Variant empty = Variant::FromPacket(DataPacket{wire::layouts::Portal(), {}});
    EXPECT_TRUE(RoundTrip(Variant::Null()).IsNull());
    EXPECT_TRUE(RoundTrip(empty).IsPacket());
    EXPECT_TRUE(RoundTrip(Variant()).IsNull());  // unassigned travels as Null
}

// The text has to be valid JSON, since it is parsed before the decoder sees it; a syntax error
// would raise outside what the case is meant to test.
struct RefusedCase {
    const char* name;
    const char* text;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedValueTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedValueTest, RaisesProtocolError) {
    // The second argument limits the nesting to 4, which the five arrays of TooDeep exceed.
    EXPECT_THROW(wire::DecodeValue(json::parse(GetParam().text), 4), wire::ProtocolError);
}

constexpr const char* kField = R"({"name":"A","type":"string","size":2})";

// The format is strict: unknown keys are refused, a row is exactly as wide as the field list, and
// a value fits its field's type. A float field takes neither the text "1" nor true. A string field
// needs a size, and it may not be negative. A change carries just the rows its operation calls
// for: DeleteRowMismatch has one field but an old row of no values.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RefusedValueTest,
    testing::Values(
        RefusedCase{"TooDeep", "[[[[[1]]]]]"}, RefusedCase{"UnknownObject", R"({"x":1})"},
        RefusedCase{"PacketAndDelta", R"({"packet":{"fields":[],"rows":[]},"delta":{"fields":[],"changes":[]}})"},
        RefusedCase{"PacketExtraKey", R"({"packet":{"fields":[],"rows":[],"more":1}})"},
        RefusedCase{"PacketNoRows", R"({"packet":{"fields":[]}})"},
        RefusedCase{"RowTooShort", R"({"packet":{"fields":[{"name":"A","type":"string","size":2},{"name":"B","type":"float"}],"rows":[["x"]]}})"},
        RefusedCase{"RowTooLong", R"({"packet":{"fields":[{"name":"A","type":"string","size":2}],"rows":[["x","y"]]}})"},
        RefusedCase{"RowNotArray", R"({"packet":{"fields":[{"name":"A","type":"string","size":2}],"rows":["x"]}})"},
        RefusedCase{"NumberInStringField", R"({"packet":{"fields":[{"name":"A","type":"string","size":2}],"rows":[[1]]}})"},
        RefusedCase{"TextInFloatField", R"({"packet":{"fields":[{"name":"A","type":"float"}],"rows":[["1"]]}})"},
        RefusedCase{"BoolInFloatField", R"({"packet":{"fields":[{"name":"A","type":"float"}],"rows":[[true]]}})"},
        RefusedCase{"NestedValueInRow", R"({"packet":{"fields":[{"name":"A","type":"string","size":2}],"rows":[[["x"]]]}})"},
        RefusedCase{"UnknownFieldType", R"({"packet":{"fields":[{"name":"A","type":"date"}],"rows":[]}})"},
        RefusedCase{"FieldWithoutName", R"({"packet":{"fields":[{"type":"float"}],"rows":[]}})"},
        RefusedCase{"StringFieldWithoutSize", R"({"packet":{"fields":[{"name":"A","type":"string"}],"rows":[]}})"},
        RefusedCase{"NegativeSize", R"({"packet":{"fields":[{"name":"A","type":"string","size":-1}],"rows":[]}})"},
        RefusedCase{"UnknownFlag", R"({"packet":{"fields":[{"name":"A","type":"float","flags":["fast"]}],"rows":[]}})"},
        RefusedCase{"UnknownFieldKey", R"({"packet":{"fields":[{"name":"A","type":"float","color":"red"}],"rows":[]}})"},
        RefusedCase{"UnknownOp", R"({"delta":{"fields":[],"changes":[{"op":"upsert","new":[]}]}})"},
        RefusedCase{"InsertWithOld", R"({"delta":{"fields":[],"changes":[{"op":"insert","old":[],"new":[]}]}})"},
        RefusedCase{"ModifyWithoutOld", R"({"delta":{"fields":[],"changes":[{"op":"modify","new":[]}]}})"},
        RefusedCase{"DeleteRowMismatch", R"({"delta":{"fields":[{"name":"A","type":"float"}],"changes":[{"op":"delete","old":[]}]}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecTest, RefusesValuesThatCannotTravel) {
    // JSON has no form for NaN or infinity, so they are refused and not replaced by null.
    EXPECT_THROW(wire::EncodeValue(Variant(std::nan(""))), wire::ProtocolError);
    EXPECT_THROW(wire::EncodeValue(Variant(std::numeric_limits<double>::infinity())), wire::ProtocolError);
    // Rows are checked against their fields on writing too: a text in a float field, then a row
    // with fewer values than the layout has fields.
    DataPacket wrongKind{{FieldDef{"V", FieldType::Float, 0, std::nullopt, false, {}}}, {{Variant("5")}}};
    EXPECT_THROW(wire::EncodeValue(Variant::FromPacket(wrongKind)), wire::ProtocolError);
    DataPacket shortRow{wire::layouts::Parametros(), {{Variant("N")}}};
    EXPECT_THROW(wire::EncodeValue(Variant::FromPacket(shortRow)), wire::ProtocolError);
    // The byte C3 opens a two-byte UTF-8 sequence and "(" cannot continue it. Encoding and
    // serialising are both inside the expectation, so either step may raise.
    EXPECT_THROW(wire::Serialize(wire::EncodeValue(Variant(std::string("\xC3(")))), wire::ProtocolError);
}

TEST(CodecTest, ReplyUnwrapsToTheClientsArray) {
    // Whatever the outcome, the client gets two elements: true and the payload, or false and the
    // message. A Null payload keeps its place as the second element.
    EXPECT_EQ(wire::DecodeReply(wire::EncodeSuccess(Variant("p"))), Variant::Array({Variant(true), Variant("p")}));
    EXPECT_EQ(wire::DecodeReply(wire::EncodeSuccess(Variant::Null())), Variant::Array({Variant(true), Variant::Null()}));
    EXPECT_EQ(wire::DecodeReply(wire::EncodeFailure("Erro: já")), Variant::Array({Variant(false), Variant("Erro: já")}));
    // The refused shapes are a bare array, a success without payload, an "ok" that is no boolean,
    // a failure without message or with a number for one, and a success that carries a message as
    // well.
    for (const char* bad : {R"([true, 1])", R"({"ok":true})", R"({"ok":"yes","payload":1})", R"({"ok":false})",
                            R"({"ok":false,"message":3})", R"({"ok":true,"payload":1,"message":"x"})"})
        EXPECT_THROW(wire::DecodeReply(json::parse(bad)), wire::ProtocolError) << bad;
}

}  // namespace
