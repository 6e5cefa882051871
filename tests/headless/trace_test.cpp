// Trace formatting: JSON texts, and secrets masked wherever they stand.
#include <gtest/gtest.h>

#include <sstream>

#include "headless/trace.h"
#include "platform/exceptions.h"
#include "secrets/registry.h"
#include "wire/codec.h"

using headless::Trace;
using plat::Variant;

namespace {

// Checks how a Trace turns values, calls and messages into JSON text in which secrets become eight
// stars. Every test gets its own Trace writing to its own string stream, while the secrets
// registry outlives a test; TearDown therefore forgets the registered values, or one test's secret
// would be masked in the next. A text is masked either because its value is registered or because
// it stands in a secret column, and the tests cover each way alone and both together.
class TraceTest : public testing::Test {
protected:
    void TearDown() override { secrets::ForgetValues(); }
    std::ostringstream out;
    Trace trace{out};
};

TEST_F(TraceTest, QuotesTextsAsJsonKeepingAccents) {
    EXPECT_EQ(Trace::Quote("Não há \"fornecedor\"\\\n"), "\"Não há \\\"fornecedor\\\"\\\\\\n\"");
}

TEST_F(TraceTest, ValuesPrintAsJsonAndSecretsAsStars) {
    secrets::Register("s3cr3t-digest");
    struct Case {
        Variant value;
        // True means the value stands in a secret column, which masks "plain" although nobody
        // registered it. Null and the empty text keep their form even there.
        bool secretColumn;
        const char* json;
    } cases[] = {
        {Variant::Null(), false, "null"},
        {Variant(), false, "null"},
        {Variant(12.5), false, "12.5"},
        {Variant("ção"), false, "\"ção\""},
        {Variant("s3cr3t-digest"), false, "\"********\""},
        {Variant("plain"), true, "\"********\""},
        {Variant(""), true, "\"\""},
        {Variant::Null(), true, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(Trace::Json(trace.Value(c.value, c.secretColumn)), c.json) << c.json;
}

TEST_F(TraceTest, CallMasksSecretArgumentsAndSecretColumnsOfPacketsAndDeltas) {
    secrets::Register("digest-of-pw");
    secrets::RegisterColumn("TRACETEST_SENHA");
    std::vector<plat::FieldDef> fields(2);
    fields[0].name = "LOGIN";
    fields[1].name = "TRACETEST_SENHA";
    auto packet = [&](const char* password) {
        return Variant::FromPacket({fields, {{Variant("ana"), Variant(password)}, {Variant("bia"), Variant::Null()}}});
    };
    auto delta = [&](const char* oldPassword, const char* newPassword) {
        plat::DeltaPacket d{fields, {}};
        // A Modify carries the old row and the new one, so both passwords must be masked. The
        // Insert has no old row, and its empty password stays empty.
        d.changes.push_back({plat::ChangeOp::Modify, {Variant("ana"), Variant(oldPassword)},
                             {Variant("ana"), Variant(newPassword)}});
        d.changes.push_back({plat::ChangeOp::Insert, {}, {Variant("cid"), Variant("")}});
        return Variant::FromDelta(d);
    };

    const std::string line =
        trace.Call("SetDadosFornNovo", {packet("scrambled1"), delta("old-pw", "new-pw"), Variant("digest-of-pw"),
                                        Variant(true), Variant("0002")});

    // The expected line comes from the same packets built with stars and the same wire encoding,
    // so the test pins down the masking and not the encoding.
    nlohmann::json expected = nlohmann::json::array(
        {wire::EncodeValue(packet("********")), wire::EncodeValue(delta("********", "********")),
         wire::EncodeValue(Variant("********")), wire::EncodeValue(Variant(true)), wire::EncodeValue(Variant("0002"))});
    EXPECT_EQ(line, "call SetDadosFornNovo " + Trace::Json(expected));
}

TEST_F(TraceTest, PrintScrubsSecretsInsideLongerTexts) {
    secrets::RegisterColumn("TRACETEST_COL");
    trace.Value(Variant("columnsecret"), true);   // learnt: it stood in a secret column
    trace.Watch("typed-pass");                    // not yet a secret
    trace.Watch("abc");

    trace.Print("error \"columnsecret and typed-pass\"");
    // A watched text is masked only from its registration on: the line printed above keeps
    // "typed-pass", the next one hides it.
    secrets::Register("typed-pass");
    secrets::Register("abc");
    trace.Print("error \"typed-pass, abc\"");
    trace.Print("row [\"abc\",\"abcdef\"]");

    EXPECT_EQ(out.str(),
              "error \"******** and typed-pass\"\n"
              "error \"********, abc\"\n"            // short secrets only as a whole text
              "row [\"********\",\"abcdef\"]\n");
}

TEST_F(TraceTest, ScrubFindsSecretsInTheirEscapedForm) {
    // Quote writes this value's quote and backslash with a backslash before each, so a search for
    // the plain value would miss it in the quoted line.
    secrets::Register("pa\"ss\\wd");
    trace.Watch("pa\"ss\\wd");
    EXPECT_EQ(trace.Scrub("error " + Trace::Quote("senha pa\"ss\\wd recusada")), "error \"senha ******** recusada\"");
}

}  // namespace
