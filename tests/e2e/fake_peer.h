#pragma once
// A scripted application server for tests: records every request and
// answers with what the test gives, or misbehaves on purpose.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wire/framing.h"

namespace testing_peer {

// What to do with one request.
struct Answer {
    enum class Kind { Reply, Garbage, Hang, Drop } kind = Kind::Reply;
    wire::json reply;   // the reply value: {"ok": true, "payload": ...} or {"ok": false, "message": ...}

    static Answer Ok(wire::json payload) { return {Kind::Reply, {{"ok", true}, {"payload", std::move(payload)}}}; }
    static Answer Fail(const std::string& message) { return {Kind::Reply, {{"ok", false}, {"message", message}}}; }
    static Answer Garbage() { return {Kind::Garbage, {}}; }   // a frame that is no JSON
    static Answer Hang() { return {Kind::Hang, {}}; }         // never answers
    static Answer Drop() { return {Kind::Drop, {}}; }         // closes the connection
};

struct Recorded {
    std::string method;
    wire::json args;   // the JSON array as received
};

class FakePeer {
public:
    using Handler = std::function<Answer(const Recorded&)>;

    explicit FakePeer(Handler handler);
    ~FakePeer();
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    int Port() const { return port_; }
    std::vector<Recorded> Requests() const;
    std::vector<Recorded> Requests(const std::string& method) const;

private:
    void Serve();
    void ServeConnection(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Recorded> requests_;
    std::thread thread_;
};

// Empty packets of the screen's layouts, and a GetDados payload of them.
wire::json EmptyPacket(const std::vector<plat::FieldDef>& layout);
wire::json Packet(const std::vector<plat::FieldDef>& layout, const std::vector<std::vector<wire::json>>& rows);

}  // namespace testing_peer
