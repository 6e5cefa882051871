#include "appserver/logwriter.h"

namespace appserver {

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
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(line));
}

void LogWriter::Run() {
    std::vector<std::string> batch;
    std::string text;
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
        for (const std::string& line : batch) (text += line) += '\n';
        batch.clear();
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        out_.flush();
    }
}

}  // namespace appserver
