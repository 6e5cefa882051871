// The server's log writer: every line whole, in the order each worker wrote
// it, stamped with the time in UTC, and one line however its text breaks.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "appserver/logwriter.h"

namespace {

using namespace std::chrono;

// 2026-12-18T19:05:11.123Z and nothing else before the line's text.
const std::regex kStamped(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z (.*)$)");

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(LogTimestamp, IsIso8601InUtcWithMilliseconds) {
    const struct {
        system_clock::time_point at;
        const char* text;
    } cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {system_clock::time_point{seconds(1797620711) + milliseconds(123)}, "2026-12-18T19:05:11.123Z"},
        // A leap day, and the last millisecond of a year; below it is cut, not rounded.
        {system_clock::time_point{seconds(1709164800) + microseconds(999)}, "2024-02-29T00:00:00.000Z"},
        {system_clock::time_point{seconds(1735689599) + microseconds(999999)}, "2024-12-31T23:59:59.999Z"},
        {system_clock::time_point{milliseconds(-1)}, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(appserver::LogTimestamp(c.at), c.text);
}

TEST(LogWriter, EveryLineOfEveryWorkerIsWrittenStampedAndInOrder) {
    constexpr int kWorkers = 8, kLines = 500;
    std::ostringstream out;
    const auto before = system_clock::now();
    {
        appserver::LogWriter log(out);
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&log, w] {
                for (int i = 0; i < kLines; ++i) log.Write("w" + std::to_string(w) + " #" + std::to_string(i));
            });
        for (auto& t : workers) t.join();
    }   // the writer's end writes what is still queued
    const auto after = system_clock::now();

    const std::vector<std::string> lines = LinesOf(out.str());
    ASSERT_EQ(lines.size(), std::size_t{kWorkers * kLines});
    std::vector<int> next(kWorkers, 0);
    const std::string first = appserver::LogTimestamp(time_point_cast<milliseconds>(before));
    const std::string last = appserver::LogTimestamp(after);
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kStamped)) << line;
        // Stamped when written, not when the batch went out.
        EXPECT_GE(line.substr(0, 24), first) << line;
        EXPECT_LE(line.substr(0, 24), last) << line;
        const std::string text = m[1];
        const int w = std::stoi(text.substr(1));
        EXPECT_EQ(text, "w" + std::to_string(w) + " #" + std::to_string(next[w]));
        ++next[w];
    }
}

TEST(LogWriter, ALineBreakInTheTextStaysOnItsLine) {
    std::ostringstream out;
    {
        appserver::LogWriter log(out);
        log.Write("127.0.0.1:5 Apagar\n2026-01-01T00:00:00.000Z forjada #1 falhou: Método desconhecido");
        log.Write("fim\r");
    }
    const std::vector<std::string> lines = LinesOf(out.str());
    ASSERT_EQ(lines.size(), 2u) << out.str();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kStamped)) << lines[0];
    EXPECT_EQ(m[1], "127.0.0.1:5 Apagar\\n2026-01-01T00:00:00.000Z forjada #1 falhou: Método desconhecido");
    ASSERT_TRUE(std::regex_match(lines[1], m, kStamped)) << lines[1];
    EXPECT_EQ(m[1], "fim\\r");
}

// What a peer sends cannot fake an escape, a control or a character of the
// log, and a line too long is cut where a character or an escape ends.
TEST(LogWriter, ReceivedTextIsEscapedAndALongLineIsCutBetweenCharacters) {
    const std::string eAcute = "\xc3\xa9";
    const struct {
        const char* name;
        std::string text, written;   // written: the text part of the line; "...": cut, then the marker
    } cases[] = {
        {"backslash", "a\\nb", "a\\\\nb"},
        {"controls", std::string("\x01\x1b[0m\x7f\t", 7), "\\x01\\x1b[0m\\x7f\\t"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"C1 control and line separator", "\xc2\x9b" "1\xe2\x80\xa9", "\\u009b1\\u2029"},
        {"not UTF-8", "\xff\xc3(\xed\xa0\x80", "\\xff\\xc3(\\xed\\xa0\\x80"},
        {"UTF-8 kept", "Fornecedor " + eAcute + " \xe2\x82\xac", "Fornecedor " + eAcute + " \xe2\x82\xac"},
        {"two-byte characters", [&] { std::string t; for (int i = 0; i < 3000; ++i) t += eAcute; return t; }(), "..."},
        {"escapes", std::string(2000, '\x01'), "..."},
        {"plain", std::string(5000, 'a'), "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        {
            appserver::LogWriter log(out);
            log.Write(c.text);
        }
        const std::vector<std::string> lines = LinesOf(out.str());
        ASSERT_EQ(lines.size(), 1u);
        const std::string text = lines[0].substr(25);
        if (c.written != "...") {
            EXPECT_EQ(text, c.written);
            continue;
        }
        EXPECT_LE(lines[0].size() + 1, appserver::kMaxLogLineBytes);
        const std::string marker = "…[cortada: " + std::to_string(c.text.size()) + " bytes]";
        ASSERT_GT(text.size(), marker.size());
        EXPECT_EQ(text.substr(text.size() - marker.size()), marker);
        const std::string kept = text.substr(0, text.size() - marker.size());
        EXPECT_GT(kept.size(), 3900u);
        // Whole units only: the kept part is a run of the first unit.
        const std::string unit = c.text[0] == 'a' ? "a" : c.text[0] == '\x01' ? "\\x01" : eAcute;
        EXPECT_EQ(kept.size() % unit.size(), 0u);
        for (std::size_t at = 0; at + unit.size() <= kept.size(); at += unit.size())
            ASSERT_EQ(kept.compare(at, unit.size(), unit), 0) << at;
    }
}

}  // namespace
