#include "appserver/faults.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace appserver::faults {

#ifdef SUP_FAULT_POINTS
namespace {

struct Plan {
    std::mutex mutex;
    std::map<std::string, std::string> actions;   // "METHOD.POINT" -> action, removed once fired
    std::string dir;

    Plan() {
        if (const char* d = std::getenv("SUP_APPSERVER_FAULT_DIR")) dir = d;
        const char* list = std::getenv("SUP_APPSERVER_FAULTS");
        std::string text = list ? list : "";
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(',', start);
            if (end == std::string::npos) end = text.size();
            const std::string item = text.substr(start, end - start);
            // Items without "=" are skipped, nothing is trimmed, and a repeated key keeps its last
            // action.
            if (const auto eq = item.find('='); eq != std::string::npos) actions[item.substr(0, eq)] = item.substr(eq + 1);
            start = end + 1;
        }
    }

    // The action for the point, taken so that it fires only once.
    std::string Take(const std::string& key) {
        // Finding and erasing happen under one lock, so two threads reaching the same point cannot
        // both get the action.
        std::lock_guard lock(mutex);
        const auto it = actions.find(key);
        if (it == actions.end()) return "";
        std::string action = it->second;
        actions.erase(it);
        return action;
    }
};

Plan& ThePlan() {
    static Plan plan;
    return plan;
}

void Pause(const std::string& key) {
    namespace fs = std::filesystem;
    const fs::path dir = ThePlan().dir.empty() ? fs::temp_directory_path() : fs::path(ThePlan().dir);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the wait starts.
    std::ofstream(dir / ("paused-" + key)) << "paused\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The "release" file is not removed here, so while it exists later pauses end at once.
    while (!fs::exists(dir / "release") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

void At(const std::string& method, const char* point) {
    const std::string key = method + "." + point;
    // Take removes the entry whatever its action is, so one other than "pause" is used up here
    // without effect.
    if (ThePlan().Take(key) == "pause") Pause(key);
}

bool CutReply(const std::string& method) { return ThePlan().Take(method + ".reply") == "cut"; }

#else

void At(const std::string&, const char*) {}
bool CutReply(const std::string&) { return false; }

#endif

}  // namespace appserver::faults
