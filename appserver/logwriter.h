#pragma once
// The server's log: lines are queued by the workers and written by a thread
// of their own, a batch every few milliseconds, so that answering a request
// never waits for the log file, for another worker writing to it, nor for
// waking the writer. Every queued line is written before the writer is
// destroyed.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace appserver {

class LogWriter {
public:
    static constexpr std::chrono::milliseconds kBatchInterval{5};

    explicit LogWriter(std::ostream& out);
    ~LogWriter();   // writes what is still queued
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void Write(std::string line);

private:
    void Run();

    std::ostream& out_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> queued_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace appserver
