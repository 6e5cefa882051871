#include "appserver/logwriter.h"

#include <cstdio>
#include <ctime>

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

// A line of the log stays one line whatever its text holds (a method name
// is the peer's): a line break is written as its escape.
void AppendOneLine(std::string& out, const std::string& line) {
    std::size_t from = 0;
    for (std::size_t at; (at = line.find_first_of("\r\n", from)) != std::string::npos; from = at + 1)
        (out.append(line, from, at - from) += '\\') += line[at] == '\n' ? 'n' : 'r';
    out.append(line, from);
}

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
    AppendOneLine(text, line);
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
            AppendOneLine(text, entry.line);
            text += '\n';
        }
        batch.clear();
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        out_.flush();
    }
}

}  // namespace appserver
