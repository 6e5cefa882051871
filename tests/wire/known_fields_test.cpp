// A field list whose text was read before on the same thread is taken as it
// was read then (wire/reader/known_field_lists.h): whatever the reader
// knows from before, a text reads exactly as it does on a thread that has
// read nothing yet, value or refusal alike, limits and byte positions
// included.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "wire/framing.h"
#include "wire/json_reader.h"
#include "wire/layouts.h"
#include "wire/variant_print.h"

namespace {

using plat::DataPacket;
using plat::FieldDef;
using plat::FieldType;
using plat::Variant;

// What a read gives, as one text: the value's wire form or the refusal.
std::string Outcome(const std::function<Variant()>& read) {
    try {
        return wire::EncodeValue(read()).dump();
    } catch (const wire::ProtocolError& e) {
        return std::string("refused: ") + e.what();
    }
}

// On a thread of its own, which knows no field list yet.
std::string OnAFreshThread(const std::function<std::string()>& run) {
    std::string result;
    std::thread([&] { result = run(); }).join();
    return result;
}

std::string Body(const Variant& reply) {
    return wire::ReplyFrame(1, reply, wire::kDefaultMaxFrame).substr(wire::kFrameHeaderSize);
}

Variant Success(Variant payload) { return Variant::Array({Variant(true), std::move(payload)}); }

const std::string kList = R"([{"name":"A","type":"string","size":3,"flags":["update","key"],"key":true,)"
                          R"("origin":"T.A"},{"name":"V","type":"float"}])";

std::string Packet(const std::string& fields, const std::string& rows = "[]") {
    return R"({"packet":{"fields":)" + fields + R"(,"rows":)" + rows + "}}";
}

// Each text read once cold; then, on a thread that has read `primer`
// (which holds the same list), read again: the two agree.
TEST(KnownFieldsTest, TextsReadAsOnAThreadThatKnowsNoList) {
    const std::string primer = Packet(kList, R"([["abc",1]])");
    const struct {
        std::string text;
        wire::reader::Limits limits;
    } cases[] = {
        {primer, {}},
        {Packet(kList, R"([["abc",1],[null,2.5]])"), {}},
        // One byte apart from the known list, anywhere in it.
        {Packet(R"([{"name":"B","type":"string","size":3,"flags":["update","key"],"key":true,)"
                R"("origin":"T.A"},{"name":"V","type":"float"}])"),
         {}},
        {Packet(R"([{"name":"A","type":"string","size":3,"flags":["update","key"],"key":true,)"
                R"("origin":"T.A"},{"name":"V","type":"float"}] )"),
         {}},
        {Packet(R"([{"name":"A","type":"string","size":3,"flags":["update","key"],"key":true,)"
                R"("origin":"T.A"},{"name":"V","type":"floa"}])"),
         {}},
        // The list cut short by the end of the text, and a text after it
        // that is no JSON: the same byte reported.
        {R"({"packet":{"fields":)" + kList.substr(0, kList.size() - 1), {}},
        {Packet(kList, R"([["abc",1],])"), {}},
        {Packet(kList, R"([["abc",1]])") + "x", {}},
        {Packet(kList, R"([["abc",1]])") + "\x1A", {}},   // read a byte at a time
        {Packet(kList, R"([["abc","x"]])"), {}},
        // The same list in a change set, and twice in one text.
        {R"({"delta":{"fields":)" + kList + R"(,"changes":[{"op":"insert","new":["abc",1]}]}})", {}},
        {"[" + Packet(kList) + "," + Packet(kList) + "]", {}},
        {R"({"packet":{"fields":)" + kList + R"(,"fields":)" + kList + R"(,"rows":[]}})", {}},
    };
    for (const auto& c : cases) {
        const auto read = [&] { return Outcome([&] { return wire::reader::Value(c.text, 64, c.limits); }); };
        const std::string cold = OnAFreshThread(read);
        const std::string warm = OnAFreshThread([&] {
            wire::reader::Value(primer, 64);
            const std::string first = read();
            EXPECT_EQ(read(), first) << c.text;   // and again, once it is known itself
            return first;
        });
        EXPECT_EQ(warm, cold) << c.text;
    }
}

// The limits on the JSON are met or broken where they always were, however
// close to them a known list falls.
TEST(KnownFieldsTest, LimitsBrokenInsideAKnownListAreReportedAsEver) {
    // The list last in the text, where nothing after it counts, too.
    for (const std::string& text : {"[1,2," + Packet(kList, R"([["abc",1]])") + "]",
                                    R"([1,{"packet":{"rows":[["abc",1]],"fields":)" + kList + "}}]"}) {
        for (std::size_t values = 1; values <= 30; ++values)
            for (const int depth : {0, 3, 4, 5, 6, 7}) {
                const auto read = [&] {
                    return Outcome([&] { return wire::reader::Value(text, 64, wire::reader::Limits{depth, values}); });
                };
                const std::string cold = OnAFreshThread(read);
                const std::string warm = OnAFreshThread([&] {
                    wire::reader::Value(text, 64);
                    return read();
                });
                EXPECT_EQ(warm, cold) << text << ": " << values << " values, depth " << depth;
            }
    }
}

// A malformed list is never kept: read again, it is refused again.
TEST(KnownFieldsTest, AMalformedListIsRefusedEachTime) {
    for (const std::string& list : {std::string(R"([{"name":"A","type":"date"}])"), std::string(R"([{"name":"A"}])"),
                                    std::string(R"([{"name":"A","type":"float","flags":["fast"]}])"),
                                    std::string(R"([{"name":"A","type":"float","other":1}])"), std::string("[1]")}) {
        const auto read = [&] { return Outcome([&] { return wire::reader::Value(Packet(list), 64); }); };
        const std::string cold = OnAFreshThread(read);
        EXPECT_EQ(cold.rfind("refused: ", 0), 0u) << list;
        OnAFreshThread([&] {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(read(), cold) << list;
            return std::string();
        });
    }
}

// What writing gives, as one text: the frame or the refusal.
std::string Written(const std::function<std::string()>& write) {
    try {
        return write();
    } catch (const wire::ProtocolError& e) {
        return std::string("refused: ") + e.what();
    }
}

// Field lists that differ from the portal's in one thing each, written after
// all of them were written once: each gives the text it gives on a thread
// that has written nothing yet.
TEST(KnownFieldsTest, ListsWrittenAsOnAThreadThatKnowsNone) {
    const std::vector<FieldDef> portal = wire::layouts::Portal();
    const std::vector<std::function<void(std::vector<FieldDef>&)>> changes = {
        [](auto&) {},
        [](auto& f) { f[0].name += "X"; },
        [](auto& f) { f[1].size += 1; },
        [](auto& f) { f[2].flags = 0u; },
        [](auto& f) { f[2].flags = std::nullopt; },
        [](auto& f) { f[3].key = !f[3].key; },
        [](auto& f) { f[4].origin += "Y"; },
        [](auto& f) { f[5].type = FieldType::Float; },
        [](auto& f) { f.pop_back(); },
        [](auto& f) { f.clear(); },
        [](auto& f) { f[0].name = "A\"B\tC"; },
        [](auto& f) { f[0].name = "\xC3"; },   // no UTF-8: refused, and never kept
    };
    std::vector<Variant> replies;
    for (const auto& change : changes) {
        std::vector<FieldDef> fields = portal;
        change(fields);
        plat::DeltaPacket delta{fields, {}};
        replies.push_back(
            Success(Variant::Array({Variant::FromPacket(DataPacket{fields, {}}), Variant::FromDelta(delta)})));
    }
    const auto write = [](const Variant& reply) {
        return Written([&] { return wire::ReplyFrame(1, reply, wire::kDefaultMaxFrame); });
    };
    int refused = 0;
    for (const Variant& reply : replies) {
        const std::string cold = OnAFreshThread([&] { return write(reply); });
        refused += cold.rfind("refused: ", 0) == 0;
        const std::string warm = OnAFreshThread([&] {
            for (const Variant& other : replies) write(other);
            const std::string first = write(reply);
            EXPECT_EQ(write(reply), first);
            return first;
        });
        EXPECT_EQ(warm, cold);
    }
    EXPECT_EQ(refused, 1);
}

// More lists than are kept, in turn: each reply reads back to what was sent.
TEST(KnownFieldsTest, ManyListsInTurnEachReadAsSent) {
    std::vector<Variant> replies;
    for (int n = 0; n < 20; ++n) {
        std::vector<FieldDef> fields = wire::layouts::Portal();
        fields[static_cast<std::size_t>(n) % fields.size()].size += n;
        if (n % 3 == 0) fields.pop_back();
        const Variant portal = Variant::FromPacket(DataPacket{wire::layouts::Portal(), {}});
        replies.push_back(Success(Variant::Array({Variant::FromPacket(DataPacket{fields, {}}), portal})));
    }
    for (int round = 0; round < 3; ++round)
        for (const Variant& reply : replies) EXPECT_EQ(wire::ReadReply(Body(reply), 1), reply);
}

}  // namespace
