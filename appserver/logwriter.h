#pragma once
// The server's log: lines are queued by the workers and written by a thread
// of their own, a batch every few milliseconds, so that answering a request
// never waits for the log file, for another worker writing to it, nor for
// waking the writer. Every line starts with the time it was queued, in UTC
// (ISO 8601 with milliseconds: 2026-12-18T19:05:11.123Z); the worker only
// reads the clock, the writer formats it. Every queued line is written
// before the writer is destroyed.
//
// A log record is one line whatever its text holds: the method names, keys
// and values that peers send reach the log inside messages, so the writer
// escapes the backslash (as \\), line breaks and tabs (\n, \r, \t), the
// other control characters and bytes that are not UTF-8 (\xHH), the C1
// controls and the Unicode line separators (\uHHHH); and a line longer than
// kMaxLogLineBytes is cut at a character and ends with "…[cortada: N bytes]",
// N being the length of its whole text.
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace appserver {

// The most bytes of one written line, its time and line break included.
inline constexpr std::size_t kMaxLogLineBytes = 4096;

// The time as the log writes it: 2026-12-18T19:05:11.123Z.
std::string LogTimestamp(std::chrono::system_clock::time_point at);

// One line written at once, as the writer writes it: for the time before
// the writer runs (the threads of a server start once its signals are set).
void WriteLogLine(std::ostream& out, const std::string& line);

class LogWriter {
public:
    static constexpr std::chrono::milliseconds kBatchInterval{5};

    explicit LogWriter(std::ostream& out);
    ~LogWriter();   // writes what is still queued
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void Write(std::string line);

private:
    struct Entry {
        std::chrono::system_clock::time_point at;
        std::string line;
    };

    void Run();

    std::ostream& out_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Entry> queued_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace appserver
