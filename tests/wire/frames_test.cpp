// The frames the client and the server exchange, written straight from the
// values and read straight into them (RequestFrame, ReplyFrame, ReadRequest,
// ReadReply).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "wire/framing.h"
#include "wire/layouts.h"
#include "wire/variant_print.h"
#include "support/errors.h"

namespace {

using plat::DataPacket;
using plat::FieldDef;
using plat::FieldType;
using plat::Variant;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

// Leaves out the length header, as the readers take only the body.
std::string BodyOf(const std::string& frame) { return frame.substr(wire::kFrameHeaderSize); }

// The pair that ReplyFrame writes as a success and ReadReply gives back.
Variant Success(Variant payload) { return Variant::Array({Variant(true), std::move(payload)}); }

// Through a reply frame and back, as the client receives a payload.
Variant ThroughAReply(const Variant& payload) {
    // Written and read with the same id, as a mismatch would raise. The result is the whole pair,
    // so the payload is at index 1.
    return wire::ReadReply(BodyOf(wire::ReplyFrame(4, Success(payload), wire::kDefaultMaxFrame)), 4);
}

// Gives a text even when nothing is raised, so a test can compare with "<no error>" and a missing
// error shows up plainly in a failed comparison.
std::string ErrorOf(const std::function<void()>& run) { return support::ErrorOf<wire::ProtocolError>(run, "<no error>"); }

// Compares exact text, so key order, the absence of white space and the omission of unset keys are
// all fixed here. A change to the writer that still yields equivalent JSON fails this test.
TEST(FramesTest, WrittenAsTheProtocolDocumentShowsThem) {
    wire::Request request{7, kServer, "GetDados", {Variant("0001"), Variant("")}};
    const std::string frame = wire::RequestFrame(request, 1024);
    // The length counts the body only, without the four bytes of the header itself.
    EXPECT_EQ(wire::DecodeLength(reinterpret_cast<const unsigned char*>(frame.data())), frame.size() - 4);
    EXPECT_EQ(BodyOf(frame), R"({"id":7,"server":"Sup09400.rdmDadosFornInternet","method":"GetDados","args":["0001",""]})");
    // The operator comes last, and the key is left out altogether while no name is set, as the
    // frame above shows.
    request.operatorName = "Ana Paula";
    EXPECT_EQ(BodyOf(wire::RequestFrame(request, 1024)),
              R"({"id":7,"server":"Sup09400.rdmDadosFornInternet","method":"GetDados","args":["0001",""],)"
              R"("operator":"Ana Paula"})");

    EXPECT_EQ(BodyOf(wire::ReplyFrame(7, Variant::Array({Variant(false), Variant("Método desconhecido: Apagar")}), 1024)),
              R"({"id":7,"reply":{"ok":false,"message":"Método desconhecido: Apagar"}})");
    // Without an id the key is still written, as null.
    EXPECT_EQ(BodyOf(wire::ReplyFrame(std::nullopt, Success(Variant::Null()), 1024)),
              R"({"id":null,"reply":{"ok":true,"payload":null}})");

    // Field marks, and floats that always carry a fraction.
    const auto& order = wire::layouts::DadosFornInternet();
    // Three fields chosen for their marks: an empty flag list, which is written as [] and differs
    // from no list at all, a key, and an origin. A float field is written without a size.
    DataPacket packet{{order[4], order[9], wire::layouts::Parametros()[1]}, {{Variant(-1.0), "F00004", Variant::Null()}}};
    EXPECT_EQ(BodyOf(wire::ReplyFrame(1, Success(Variant::FromPacket(packet)), 1024)),
              R"({"id":1,"reply":{"ok":true,"payload":{"packet":{"fields":[)"
              R"({"name":"VRPERVARPREC","type":"float","flags":[]},)"
              R"({"name":"CDFORNECED","type":"string","size":21,"key":true},)"
              R"({"name":"DSLINKFALECONOSCO","type":"string","size":200,"origin":"PARAMGERALECOMMERCE.DSLINKFALECONOSCO"}],)"
              R"("rows":[[-1.0,"F00004",null]]}}}})");
}

// Every kind of value through a reply and a request frame: the round-trip
// table of codec_test.cpp.

TEST(FramesTest, FloatsComeBackToTheLastBit) {
    // Values at the edges: the smallest subnormal 5e-324, both sides of the smallest normal
    // number, the largest finite ones, and powers of ten that tend to switch to exponent notation.
    std::vector<double> values = {0.1, 1.0 / 3, 5e-324, DBL_MIN, DBL_MAX, -DBL_MAX, 1e21, 1e22, 1e-7,
                                  123456789012345678.0, 2.2250738585072011e-308};
    // A fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(20261218);
    while (values.size() < 3000) {
        // Random bit patterns spread over the whole range of exponents, which random values from
        // an interval would not. Patterns for NaN and infinity are dropped, because the writer
        // refuses them.
        const std::uint64_t bits = random();
        double d;
        // Copying the bytes is the defined way to view an integer's bits as a double.
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
    }
    for (const double d : values) {
        const Variant back = ThroughAReply(Variant(d)).AsArray()[1];
        // Assertions that stop at the first failure, so a broken conversion does not report
        // thousands of values.
        ASSERT_EQ(back.kind(), Variant::Kind::Float) << d;
        const double read = back.AsFloat();
        // Compares bits and not values, as == would accept 0.0 for -0.0.
        ASSERT_EQ(std::memcmp(&d, &read, sizeof d), 0) << d;
    }
}

TEST(FramesTest, NumbersAreReadToTheLastBit) {
    // The number is pasted into the body by hand, because the writer would not produce spellings
    // such as 0.001e310 or 1E2.
    const auto payload = [](const std::string& number) {
        return wire::ReadReply(R"({"id":1,"reply":{"ok":true,"payload":)" + number + "}}", 1).AsArray()[1];
    };
    // What counts is the value, not the exponent as written: 0.001e310 is 1e307 and fits. 3e-324
    // lies nearer to 5e-324 than to zero and rounds up, while -1e-400 becomes zero and keeps its
    // sign. "-0" has neither point nor exponent, so it is the integer 0. One step outside the
    // 64-bit range, at 9223372036854775808 or -9223372036854775809, the number turns into a float.
    const struct {
        const char* text;
        Variant value;
    } cases[] = {
        {"0.0e-30", Variant(0.0)},
        {"0.000000000000000000000000000000000000000000000000000000000000", Variant(0.0)},
        {"0.0000000000000000000000001e-300", Variant(0.0)},   // too small for a double: zero
        {"-1e-400", Variant(-0.0)},
        {"3e-324", Variant(5e-324)},
        {"0.001e310", Variant(1e307)},
        {"2.2250738585072011e-308", Variant(2.2250738585072011e-308)},
        {"-0", Variant(0)},
        {"1E2", Variant(100.0)},
        {"-9223372036854775808", Variant(std::numeric_limits<std::int64_t>::min())},
        {"9223372036854775807", Variant(std::numeric_limits<std::int64_t>::max())},
        {"9223372036854775808", Variant(9223372036854775808.0)},
        {"-9223372036854775809", Variant(-9223372036854775809.0)},
    };
    for (const auto& c : cases) {
        const Variant read = payload(c.text);
        EXPECT_EQ(read, c.value) << c.text;
        // Equality does not tell 0.0 from -0.0, so the sign is compared apart. Integers have no
        // negative zero and are left out.
        if (read.kind() == Variant::Kind::Float) {
            EXPECT_EQ(std::signbit(read.AsFloat()), std::signbit(c.value.AsFloat())) << c.text;
        }
    }
    // The second number lies just above the largest double, far enough to round to infinity; the
    // third has an exponent that does not fit a 64-bit integer. They are refused, whereas numbers
    // too small for a double become zero.
    for (const char* tooLarge : {"1e309", "-1.7976931348623159e308", "1e999999999999999999999"})
        EXPECT_EQ(ErrorOf([&] { payload(tooLarge); }), "JSON inválido (número fora do intervalo)") << tooLarge;
}

TEST(FramesTest, TextsNeedingEscapesWhereverTheyFall) {
    // Eight bytes are checked at a time: a byte to escape at any place of a
    // word, and texts a byte shorter and longer than words.
    for (const char special : {'"', '\\', '\n', '\x01', '\x1F', '\0'}) {
        // Lengths up to 24 cover three words of eight bytes. With the byte at each position of
        // each length that makes 300 texts for one special byte.
        for (std::size_t length = 1; length <= 24; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = special;
                // The text is built with an explicit length, so the NUL byte is part of it and has
                // to come back as well.
                ASSERT_EQ(ThroughAReply(Variant(text)), Success(Variant(text))) << int(special) << " " << length << " " << at;
            }
        }
    }
    // Here multi-byte characters, DEL and the slash must pass unharmed. The last text has one
    // plain word, then a two-byte character and a quote in the next. Its literal is split because
    // the 9 would otherwise be taken into the hex escape.
    for (const std::string text : {"\x7F", "ação", "\xF0\x9F\x98\x80 ok", "a/b", "12345678\xC3\xA9" "9\"0"})
        EXPECT_EQ(ThroughAReply(Variant(text)), Success(Variant(text))) << text;
}

TEST(FramesTest, WhatCannotTravelIsRefusedOnWriting) {
    // The UTF-8 cases cover a wrong continuation byte, sequences cut off by the end of the text,
    // an encoded surrogate (ED A0 80 is U+D800), NUL written in two bytes, and F4 90 80 80, which
    // would be U+110000. The text of a failure is checked just like a payload.
    const struct {
        const char* name;
        Variant reply;
        const char* message;
    } cases[] = {
        {"broken sequence", Success(Variant("\xC3(")), "Texto com UTF-8 inválido na mensagem"},
        {"sequence cut by the end", Success(Variant("abc\xF0\x9F")), "Texto com UTF-8 inválido na mensagem"},
        {"lead byte at the end", Success(Variant("abc\xF0")), "Texto com UTF-8 inválido na mensagem"},
        {"surrogate", Success(Variant("\xED\xA0\x80")), "Texto com UTF-8 inválido na mensagem"},
        {"overlong", Success(Variant("\xC0\x80")), "Texto com UTF-8 inválido na mensagem"},
        {"above U+10FFFF", Success(Variant("\xF4\x90\x80\x80")), "Texto com UTF-8 inválido na mensagem"},
        {"in a failure", Variant::Array({Variant(false), Variant("\xFF")}), "Texto com UTF-8 inválido na mensagem"},
        {"NaN", Success(Variant(std::nan(""))), "Número não finito não pode ser enviado"},
        {"infinity", Success(Variant(-HUGE_VAL)), "Número não finito não pode ser enviado"},
        {"no reply", Variant("ok"), "Resposta em formato inválido"},
        {"failure without text", Variant::Array({Variant(false), Variant(1)}), "Resposta em formato inválido"},
        {"over the maximum", Success(Variant(std::string(200, 'x'))), "excede o máximo de 100"},
    };
    // The limit is 100 for the whole table, and only the case with 200 characters is meant to
    // reach it. The message is searched for as a part, since that error says more around it.
    for (const auto& c : cases)
        EXPECT_NE(ErrorOf([&] { wire::ReplyFrame(1, c.reply, 100); }).find(c.message), std::string::npos) << c.name;
    // A request's arguments go through the same check, here with a lead byte as the last byte of
    // the text.
    wire::Request request{1, kServer, "GetVdLogin", {Variant("a\xC3")}};
    EXPECT_EQ(ErrorOf([&] { wire::RequestFrame(request, 1024); }), "Texto com UTF-8 inválido na mensagem");
}

TEST(FramesTest, RequestsAreReadWhateverTheOrderOfTheirKeys) {
    // 65 levels inside an argument: within the frame's limit, beyond a value's.
    const std::string nested = std::string(65, '[') + std::string(65, ']');
    // Arguments may come before the id, and a bad one must not end the reading: the id that
    // follows is still needed to address the answer. So {"what":1} ahead of "id":3 gives both the
    // error and the id 3. An id that is no 64-bit integer leaves the id empty.
    const struct {
        std::string text;
        std::optional<std::int64_t> id;
        const char* error;   // empty: the request reads
    } cases[] = {
        {R"({"args":["0001",""],"method":"GetDados","operator":"Ana","server":"S","id":3})", 3, ""},
        {R"({"id":1,"server":"S","method":"GetDados","args":[],"id":2})", 2, ""},   // the last one counts
        {R"({"method":"m","args":[],"id":3})", 3, "Pedido sem \"server\""},
        {R"({"args":[{"what":1}],"server":"s","method":"m","id":3})", 3, "Objeto de formato desconhecido"},
        {R"({"args":[)" + nested + R"(],"server":"s","method":"m","id":4})", 4, "Valor aninhado além do limite"},
        {R"({"args":[],"server":"s","method":"m","id":3,"extra":0})", 3, "Pedido com chaves desconhecidas"},
        {R"({"args":[],"server":"s","method":"m","id":1.5})", std::nullopt, "Pedido sem id inteiro"},
        // An id that does not fit 64 bits is no id to answer with.
        {R"({"args":[],"server":"s","method":"m","id":18446744073709551615})", std::nullopt, "Pedido sem id inteiro"},
        {R"([1])", std::nullopt, "Pedido sem id inteiro"},
    };
    for (const auto& c : cases) {
        // These faults are returned and not raised, so that the caller can answer under the
        // request's own id.
        const wire::ParsedRequest parsed = wire::ReadRequest(c.text);
        EXPECT_EQ(parsed.id, c.id) << c.text;
        EXPECT_EQ(parsed.error, c.error) << c.text;
        // A request is present exactly when the error text is empty.
        EXPECT_EQ(parsed.request.has_value(), std::string(c.error).empty()) << c.text;
    }
    // The first case has its keys out of order, so this shows that the values still land in the
    // right members.
    const wire::ParsedRequest first = wire::ReadRequest(cases[0].text);
    EXPECT_EQ(first.request->operatorName, "Ana");
    EXPECT_EQ(first.request->args, (std::vector<Variant>{"0001", ""}));
}

TEST(FramesTest, BodiesThatAreNoJsonRaise) {
    // Raised, not answered with an id: the server answers with a null id and closes.
    const std::string deep = R"({"id":1,"server":"s","method":"m","args":)" + std::string(80, '[') + std::string(80, ']') + "}";
    // `deep` nests 80 arrays inside the object, beyond what a frame may hold, while the 65 of the
    // test above are only too deep for a value. The body with a NUL is built with its length of
    // 16, as a plain literal would end at the NUL. The surrogates are refused both as escapes and
    // as raw bytes.
    const struct {
        std::string body;
        const char* message;
    } cases[] = {
        {R"({"id":1,)", "JSON inválido (byte"},
        {deep, "JSON aninhado além do limite"},
        {std::string("{\"id\":1}\0{\"x\":2}", 16), "JSON inválido (byte"},   // nothing may follow a NUL byte
        {R"({"id":1,"args":[2e308]})", "JSON inválido (número fora do intervalo)"},
        {R"({"id":1,"args":["\udc00"]})", "JSON inválido (byte"},    // a lone surrogate
        {R"({"id":1,"args":["\ud800x"]})", "JSON inválido (byte"},
        {"{\"id\":1,\"args\":[\"\xED\xA0\x80\"]}", "JSON inválido (byte"},
        {"{\"id\":1,\"args\":[\"\xC3\"]}", "JSON inválido (byte"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf([&] { wire::ReadRequest(c.body); });
        // rfind from position 0 tests for a prefix, because the byte number that follows differs
        // from case to case.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.body << ": " << error;
        // The parser's own message would quote the text, which may hold a password.
        EXPECT_EQ(error.find("id\""), std::string::npos) << error;
    }
    // A control byte must be escaped in a text, and is no white space between
    // values, wherever it falls in a text read sixteen bytes at a time.
    for (const char control : {'\x01', '\t', '\x19', '\x1A', '\x1F'}) {
        // The 24 positions go past the first sixteen bytes, so the control byte is met both in a
        // full step and in what remains after it.
        for (std::size_t at = 0; at < 24; ++at) {
            std::string text(24, 'a');
            text[at] = control;
            // The text starts at the 24th byte of {"id":12,"args":[-1.5,"aaa...
            EXPECT_EQ(ErrorOf([&] { wire::ReadRequest(R"({"id":12,"args":[-1.5,")" + text + R"("]})"); }),
                      "JSON inválido (byte " + std::to_string(24 + at) + ")")
                << int(control) << " at " << at;
        }
        // The opening {"id":1, takes 8 bytes, so the control byte is the 9th. A tab is JSON white
        // space and passes between values, though not inside a text. The missing server raises
        // nothing, as it is returned in the parsed request.
        EXPECT_EQ(ErrorOf([&] { wire::ReadRequest(std::string(R"({"id":1,)") + control + R"("args":[]})"); }),
                  control == '\t' ? "<no error>" : "JSON inválido (byte 9)");
    }
    // A byte order mark is skipped, as it always was.
    EXPECT_TRUE(wire::ReadRequest("\xEF\xBB\xBF{\"id\":1,\"server\":\"s\",\"method\":\"m\",\"args\":[]}").request);
}

TEST(FramesTest, RepliesAreReadWhateverTheOrderOfTheirKeys) {
    // Rows before their fields are checked once the fields are known.
    EXPECT_EQ(wire::ReadReply(R"({"reply":{"payload":{"packet":{"rows":[["x",5]],)"
                              R"("fields":[{"type":"string","size":1,"name":"A"},{"name":"V","type":"float"}]}},"ok":true},"id":1})",
                              1),
              Success(Variant::FromPacket(DataPacket{{FieldDef{"A", FieldType::String, 1, std::nullopt, false, {}},
                                                       FieldDef{"V", FieldType::Float, 0, std::nullopt, false, {}}},
                                                      {{Variant("x"), Variant(5.0)}}})));
    // A row's kind and width can only be judged once the fields are known, so these errors must
    // come out the same when the rows are read first. In the field with both a bad type and a bad
    // flag, "flags" sorts before "type" and is reported. With "key":true followed by "key":1 the
    // last one counts, and 1 is no boolean.
    const struct {
        const char* body;
        const char* message;
    } refused[] = {
        {R"({"reply":{"ok":true,"payload":{"packet":{"rows":[[1]],"fields":[{"name":"A","type":"string","size":1}]}}},"id":1})",
         "Valor de tipo incompatível com o campo A"},
        {R"({"reply":{"ok":true,"payload":{"packet":{"rows":[[1,2]],"fields":[{"name":"A","type":"float"}]}}},"id":1})",
         "Linha com 2 valores para 1 campos"},
        {R"({"reply":{"ok":true,"payload":{"delta":{"changes":[{"new":["x"],"op":"insert","old":["x"]}],"fields":[]}}},"id":1})",
         "Alteração insert com chaves desconhecidas"},
        // The id is judged before the reply, wherever it comes.
        {R"({"reply":{"ok":true,"payload":{"x":1}},"id":2})", "Resposta com id 2, esperado 1"},
        {R"({"reply":{"message":"Quadro vazio","ok":false},"id":null})", "O servidor recusou o pedido: Quadro vazio"},
        {R"({"reply":{"ok":true,"payload":1},"id":"1"})", "Resposta com id \"1\", esperado 1"},
        {R"({"reply":{"ok":true,"payload":1}})", "Resposta sem \"id\" ou \"reply\""},
        {R"({"id":1,"reply":{"ok":true,"payload":1,"message":"x"}})", "Resposta com chaves desconhecidas"},
        // A repeated key: the last one counts; a field's keys are judged in
        // the order of their names.
        {R"({"id":1,"reply":{"ok":true,"payload":{"packet":{"fields":[{"name":"A","type":"date","flags":["fast"]}],"rows":[]}}}})",
         "Marca de campo desconhecida: \"fast\""},
        {R"({"id":1,"reply":{"ok":true,"payload":{"packet":{"fields":[{"name":"A","type":"float","key":true,"key":1}],"rows":[]}}}})",
         "Chave de campo inválida: key"},
    };
    // The whole message is compared, which also fixes which of two faults in one body is reported.
    for (const auto& c : refused) EXPECT_EQ(ErrorOf([&] { wire::ReadReply(c.body, 1); }), c.message) << c.body;
    // The other side of the rule for repeated keys: the name 5 would be refused by itself, but "A"
    // replaces it before the field is judged.
    EXPECT_EQ(wire::ReadReply(R"({"id":1,"reply":{"ok":true,"payload":{"packet":{"fields":[{"name":5,"name":"A","type":"float"}],"rows":[]}}}})", 1)
                  .AsArray()[1].AsPacket().fields[0].name,
              "A");
}

}  // namespace
