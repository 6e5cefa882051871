#include "appserver/logwriter.h"

#include <cstdio>
#include <ctime>
#include <string_view>

namespace appserver {
namespace {

// Appends the time as LogTimestamp writes it, reusing the text of the last
// second: a batch holds many lines of the same second.
class TimestampFormatter {
public:
    void Append(std::string& out, std::chrono::system_clock::time_point at) {
        using namespace std::chrono;
        const auto sinceEpoch = duration_cast<milliseconds>(at.time_since_epoch());
        auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
        auto millis = (sinceEpoch - seconds).count();
        if (millis < 0) {   // before 1970: the second below, counted up
            seconds -= std::chrono::seconds(1);
            millis += 1000;
        }
        if (seconds.count() != second_ || secondText_.empty()) {
            const std::time_t t = static_cast<std::time_t>(seconds.count());
            std::tm utc{};
            gmtime_r(&t, &utc);
            char text[64];
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.", utc.tm_year + 1900, utc.tm_mon + 1,
                          utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
            secondText_ = text;
            second_ = seconds.count();
        }
        out += secondText_;
        const char digits[] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                               static_cast<char>('0' + millis % 10), 'Z'};
        out.append(digits, sizeof digits);
    }

private:
    long long second_ = 0;
    std::string secondText_;
};

// The length of a valid UTF-8 sequence at text[at], or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;   // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

// The escape of the character (or stray byte) at text[at], and how many
// bytes of text it stands for; an empty escape when the bytes go out as
// they are. Escaped: the backslash itself (so that no escape can be
// forged), C0 and C1 controls and DEL (line breaks, terminal sequences),
// the Unicode line and paragraph separators, and bytes that are not UTF-8.
std::string_view EscapeAt(std::string_view text, std::size_t at, std::size_t& consumed, char (&buffer)[8]) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    consumed = 1;
    if (c >= 0x20 && c < 0x7F) {
        if (c != '\\') return {};
        return "\\\\";
    }
    switch (c) {
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default: break;
    }
    if (c < 0x80) {   // the other C0 controls, DEL
        std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
        return buffer;
    }
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
        return buffer;
    }
    consumed = length;
    const unsigned second = static_cast<unsigned char>(text[at + 1]);
    if (c == 0xC2 && second < 0xA0) {   // U+0080..U+009F
        std::snprintf(buffer, sizeof buffer, "\\u%04x", second);
        return buffer;
    }
    if (c == 0xE2 && second == 0x80 && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {   // U+2028, U+2029
        std::snprintf(buffer, sizeof buffer, "\\u%04x", 0x2000u + (static_cast<unsigned char>(text[at + 2]) - 0x80u));
        return buffer;
    }
    return {};
}

// The room of a cut line's marker: "…[cortada: N bytes]" for any N.
constexpr std::size_t kMarkerRoom = 48;

// Appends the text escaped as EscapeAt says, in runs of the bytes that need
// none; stops once more than `limit` bytes were appended.
void AppendEscaped(std::string& out, std::string_view text, std::size_t limit) {
    const std::size_t start = out.size();
    char buffer[8];
    for (std::size_t at = 0; at < text.size() && out.size() - start <= limit;) {
        std::size_t end = at;
        while (end < text.size() && end - at <= limit) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            if (c < 0x20 || c >= 0x7F || c == '\\') break;
            ++end;
        }
        out.append(text, at, end - at);
        if (end == text.size() || end - at > limit) break;
        std::size_t consumed = 1;
        const std::string_view escape = EscapeAt(text, end, consumed, buffer);
        if (escape.empty()) out.append(text, end, consumed);
        else out += escape;
        at = end + consumed;
    }
}

// The last place at or before `limit` where a character or an escape of
// what AppendEscaped wrote from `from` on ends.
std::size_t UnitBoundary(const std::string& escaped, std::size_t from, std::size_t limit) {
    std::size_t at = from;
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(escaped[at]);
        std::size_t length = 1;
        if (c == '\\') {
            const char kind = escaped[at + 1];
            length = kind == 'x' ? 4 : kind == 'u' ? 6 : 2;
        } else if (c >= 0xF0) length = 4;
        else if (c >= 0xE0) length = 3;
        else if (c >= 0xC0) length = 2;
        if (at + length > limit) return at;
        at += length;
    }
}

// A line of the log is one line whatever its text holds (a method name, a
// key, a value quoted in a message are the peer's), escaped as EscapeAt
// says, and at most `room` bytes: a longer one is cut at a character, never
// inside an escape, and ends with a marker that gives the text's length.
void AppendOneLine(std::string& out, std::string_view line, std::size_t room) {
    const std::size_t start = out.size();
    AppendEscaped(out, line, room);
    if (out.size() - start <= room) return;
    out.resize(UnitBoundary(out, start, start + room - kMarkerRoom));
    out += "…[cortada: " + std::to_string(line.size()) + " bytes]";
}

// What is left of a line's bytes for its text: the time, a space and the
// line break take the rest.
constexpr std::size_t kTextRoom = kMaxLogLineBytes - 24 - 1 - 1;

}  // namespace

std::string LogTimestamp(std::chrono::system_clock::time_point at) {
    std::string text;
    TimestampFormatter().Append(text, at);
    return text;
}

void WriteLogLine(std::ostream& out, const std::string& line) {
    std::string text;
    TimestampFormatter().Append(text, std::chrono::system_clock::now());
    text += ' ';
    AppendOneLine(text, line, kTextRoom);
    text += '\n';
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

LogWriter::LogWriter(std::ostream& out) : out_(out), thread_([this] { Run(); }) {}

LogWriter::~LogWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LogWriter::Write(std::string line) {
    const auto now = std::chrono::system_clock::now();   // outside the lock
    std::lock_guard lock(mutex_);
    queued_.push_back(Entry{now, std::move(line)});
}

void LogWriter::Run() {
    std::vector<Entry> batch;
    std::string text;
    TimestampFormatter timestamps;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kBatchInterval, [this] { return stopping_; });
            if (queued_.empty()) {
                if (stopping_) return;
                continue;
            }
            batch.swap(queued_);
        }
        text.clear();
        for (const Entry& entry : batch) {
            timestamps.Append(text, entry.at);
            text += ' ';
            AppendOneLine(text, entry.line, kTextRoom);
            text += '\n';
        }
        batch.clear();
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        out_.flush();
    }
}

}  // namespace appserver
