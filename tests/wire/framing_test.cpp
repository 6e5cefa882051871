/*
 * Exercises the wire framing from the length header up to the request and reply envelopes. A frame
 * is four length bytes followed by a JSON body. The tests encode and decode each layer in turn,
 * then feed it malformed input and expect a ProtocolError. Apart from local values the tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "wire/framing.h"
#include "wire/variant_print.h"

namespace {

using plat::Variant;
using wire::json;

TEST(FramingTest, LengthIsFourBytesBigEndian) {
    const auto header = wire::EncodeLength(0x01020304u);
    EXPECT_EQ(std::vector<unsigned char>(header.begin(), header.end()), (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(wire::DecodeLength(header.data()), 0x01020304u);
    // All bits set: a byte widened as signed, or a shift done in a signed int, would spoil this
    // value.
    const unsigned char top[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(wire::DecodeLength(top), 0xFFFFFFFFu);

    const std::string frame = wire::MakeFrame(json{{"a", 1}}, 1024);
    // Four header bytes plus the seven characters of {"a":1}; the length counts the body alone,
    // without the header.
    ASSERT_EQ(frame.size(), 4u + 7u);
    EXPECT_EQ(wire::DecodeLength(reinterpret_cast<const unsigned char*>(frame.data())), 7u);
    EXPECT_EQ(frame.substr(4), R"({"a":1})");
}

// Both ends of the range are accepted: with a maximum of 100, lengths 1 and 100 pass while 0 and
// 101 throw.
TEST(FramingTest, LengthOutsideOneToMaximumIsRefused) {
    EXPECT_THROW(wire::CheckFrameLength(0, 100), wire::ProtocolError);
    EXPECT_NO_THROW(wire::CheckFrameLength(1, 100));
    EXPECT_NO_THROW(wire::CheckFrameLength(100, 100));
    EXPECT_THROW(wire::CheckFrameLength(101, 100), wire::ProtocolError);
    // The sending side keeps the same limit: 200 letters plus two quotes make a 202-byte body,
    // over 100.
    EXPECT_THROW(wire::MakeFrame(json(std::string(200, 'x')), 100), wire::ProtocolError);
}

TEST(FramingTest, BodiesThatDoNotParseAreRefused) {
    // Empty text, a cut-off object, a trailing comma, a partial word, two values in one body, and
    // an escape JSON does not have.
    for (const char* bad : {"", "{", "{\"id\":1,}", "nul", "[1] [2]", "\"\\x\""})
        EXPECT_THROW(wire::ParseFrameBody(bad), wire::ProtocolError) << bad;
    // Absurd nesting is refused before parsing, without exhausting the stack.
    EXPECT_THROW(wire::ParseFrameBody(std::string(1'000'000, '[')), wire::ProtocolError);
    // Brackets inside strings do not count.
    EXPECT_EQ(wire::ParseFrameBody(R"(["[[[[[[", "\"[[["])", 2), json::parse(R"(["[[[[[[", "\"[[["])"));
}

TEST(FramingTest, RequestRoundTrip) {
    // The empty string argument must come back as an argument, not be dropped.
    const wire::Request request{7, "Sup09400.rdmDadosFornInternet", "GetDados", {Variant("0001"), Variant("")}};
    const wire::Request back = wire::DecodeRequest(wire::ParseFrameBody(wire::Serialize(wire::EncodeRequest(request))));
    EXPECT_EQ(back.id, 7);
    EXPECT_EQ(back.server, request.server);
    EXPECT_EQ(back.method, request.method);
    EXPECT_EQ(back.args, request.args);
}

TEST(FramingTest, MalformedRequestsAreRefusedButKeepTheirId) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        {R"([1])", std::nullopt},
        {R"({"server":"s","method":"m","args":[]})", std::nullopt},
        {R"({"id":"1","server":"s","method":"m","args":[]})", std::nullopt},
        {R"({"id":1.5,"server":"s","method":"m","args":[]})", std::nullopt},
        {R"({"id":3,"method":"m","args":[]})", 3},
        {R"({"id":3,"server":"s","method":1,"args":[]})", 3},
        {R"({"id":3,"server":"s","method":"m","args":{}})", 3},
        {R"({"id":3,"server":"s","method":"m","args":[],"extra":0})", 3},
        {R"({"id":3,"server":"s","method":"m","args":[{"what":1}]})", 3},
    };
    for (const Case& c : cases) {
        const json request = json::parse(c.text);
        // RequestId must not throw, even for an array; a missing, text or fractional id gives
        // nullopt, while a usable id survives faults elsewhere in the request.
        EXPECT_EQ(wire::RequestId(request), c.id) << c.text;
        EXPECT_THROW(wire::DecodeRequest(request), wire::ProtocolError) << c.text;
    }
}

TEST(FramingTest, ReplyEnvelopeMatchesTheRequestId) {
    const json reply = wire::EncodeSuccess(Variant(1));
    EXPECT_EQ(wire::ReplyFromEnvelope(wire::EncodeReplyEnvelope(5, reply), 5), reply);
    EXPECT_THROW(wire::ReplyFromEnvelope(wire::EncodeReplyEnvelope(6, reply), 5), wire::ProtocolError);
    // The id matches here, but the envelope holds no reply, so it is still refused.
    EXPECT_THROW(wire::ReplyFromEnvelope(json{{"id", 5}}, 5), wire::ProtocolError);
    // A request the server could not read comes back without an id; its reason is kept.
    try {
        wire::ReplyFromEnvelope(wire::EncodeReplyEnvelope(std::nullopt, wire::EncodeFailure("Quadro vazio")), 5);
        FAIL() << "no error";
    } catch (const wire::ProtocolError& e) {
        EXPECT_NE(std::string(e.what()).find("Quadro vazio"), std::string::npos);
    }
}

}  // namespace
