// Limits of the frame decoder that keep a small hostile frame from turning
// into a huge decoded value.
#include <gtest/gtest.h>

#include "wire/framing.h"

namespace {

TEST(CodecLimits, AFrameOfMoreValuesThanTheLimitIsRefusedBeforeParsing) {
    std::string many = "[";
    for (std::size_t i = 0; i <= wire::kFrameValueLimit; ++i) many += "0,";
    many += "0]";
    EXPECT_THROW(wire::ParseFrameBody(many), wire::ProtocolError);

    // Separators inside texts are no values, and a frame just under the
    // limit is read as usual.
    const std::string commas = "[\"" + std::string(wire::kFrameValueLimit + 10, ',') + "\"]";
    EXPECT_EQ(wire::ParseFrameBody(commas).at(0).get<std::string>().size(), wire::kFrameValueLimit + 10);
    std::string under = "[";
    for (std::size_t i = 0; i + 2 < wire::kFrameValueLimit; ++i) under += "0,";
    under += "0]";
    EXPECT_EQ(wire::ParseFrameBody(under).size(), wire::kFrameValueLimit - 1);
}

TEST(CodecLimits, NestingWithinTheFrameLimitIsStillBoundByTheValueLimit) {
    // 70 levels pass the frame check but not the value decoder's 64.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    const wire::json parsed = wire::ParseFrameBody(deep);
    EXPECT_THROW(wire::DecodeValue(parsed), wire::ProtocolError);
    EXPECT_NO_THROW(wire::DecodeValue(wire::ParseFrameBody(std::string(60, '[') + std::string(60, ']'))));
}

}  // namespace

namespace {

TEST(CodecLimits, ANumberBeyondTheRangeOfADoubleIsAProtocolError) {
    // Found by fuzzing: the parser's own range error escaped as another kind.
    for (const char* body : {"[1e7777777]", R"({"id": 1e400})", "-1e99999"})
        EXPECT_THROW(wire::ParseFrameBody(body), wire::ProtocolError) << body;
}

}  // namespace
