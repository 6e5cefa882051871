/*
 * Runs a small TCP server on the loopback address, on its own thread, and lets a test decide the
 * answer to each request. The constructor opens the port and starts Serve, which takes one
 * connection at a time; ServeConnection reads a frame, records the request, asks the handler and
 * acts on the answer. The recorded list is shared with the test's thread under a mutex. The waits
 * for input watch the stop flag, which is how the destructor gets the thread to end.
 */
#include "fake_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace testing_peer {
namespace {

bool WaitReadable(int fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        // The wait is cut into 50 ms slices so that a stop is noticed soon even when nothing
        // arrives.
        const int r = ::poll(&p, 1, 50);
        if (r > 0) return true;
        if (r < 0) return false;
    }
    return false;
}

bool ReadAll(int fd, char* data, size_t size, const std::atomic<bool>& stop) {
    size_t got = 0;
    while (got < size) {
        if (!WaitReadable(fd, stop)) return false;
        // TCP may deliver a frame in pieces, so reading goes on until the full size is in; a
        // connection closed halfway gives false.
        const ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the whole test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

FakePeer::FakePeer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which is read back below before the thread starts.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0)
        throw std::runtime_error("fake peer: cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

FakePeer::~FakePeer() {
    // The flag must be set before the join, and the socket closed after it, because the thread
    // still uses it until then.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
}

std::vector<Recorded> FakePeer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<Recorded> FakePeer::Requests(const std::string& method) const {
    std::vector<Recorded> out;
    for (auto& r : Requests())
        if (r.method == method) out.push_back(r);
    return out;
}

void FakePeer::Serve() {
    while (!stop_) {
        if (!WaitReadable(listenFd_, stop_)) continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        ServeConnection(fd);
        ::close(fd);
    }
}

void FakePeer::ServeConnection(int fd) {
    for (;;) {
        unsigned char header[wire::kFrameHeaderSize];
        if (!ReadAll(fd, reinterpret_cast<char*>(header), sizeof header, stop_)) return;
        std::string body(wire::DecodeLength(header), '\0');
        if (!ReadAll(fd, body.data(), body.size(), stop_)) return;
        const wire::json request = wire::ParseFrameBody(body);
        Recorded recorded{request.value("method", ""), request.value("args", wire::json::array())};
        {
            // Recorded before the answer goes out, so a test that has its reply also finds the
            // request. The lock ends before the handler runs, which may therefore call Requests()
            // itself.
            std::lock_guard lock(mutex_);
            requests_.push_back(recorded);
        }
        const Answer answer = handler_(recorded);
        switch (answer.kind) {
            case Answer::Kind::Reply:
                WriteAll(fd, wire::MakeFrame(wire::EncodeReplyEnvelope(request.value("id", std::int64_t{0}),
                                                                       answer.reply),
                                             wire::kDefaultMaxFrame));
                break;
            // The length is correct and only the body is bad, so the client reads a whole frame
            // and fails at parsing it.
            case Answer::Kind::Garbage: {
                const std::string junk = "this is no json";
                const auto len = wire::EncodeLength(static_cast<std::uint32_t>(junk.size()));
                WriteAll(fd, std::string(len.begin(), len.end()) + junk);
                break;
            }
            case Answer::Kind::Hang:
                // Further input is read and thrown away until the client closes or the peer stops.
                while (!stop_ && WaitReadable(fd, stop_)) {
                    char sink[256];
                    if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
                }
                return;
            case Answer::Kind::Drop:
                return;
        }
    }
}

wire::json EmptyPacket(const std::vector<plat::FieldDef>& layout) { return Packet(layout, {}); }

wire::json Packet(const std::vector<plat::FieldDef>& layout, const std::vector<std::vector<wire::json>>& rows) {
    wire::json fields = wire::json::array();
    for (const auto& f : layout) fields.push_back(wire::EncodeField(f));
    wire::json jrows = wire::json::array();
    for (const auto& r : rows) jrows.push_back(r);
    return {{"packet", {{"fields", fields}, {"rows", jrows}}}};
}

}  // namespace testing_peer
