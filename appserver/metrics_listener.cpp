/*
 * Answers plain HTTP requests from one background thread. Start binds the port, queues the first
 * accept and only then launches the thread that runs the io_context; each accepted socket becomes
 * an Exchange that reads one request head, builds a Response and closes. An Exchange has no
 * outside owner: its pending handlers hold it through shared pointers, while it borrows the
 * metrics and health callbacks from Impl. Those callbacks run on the same thread as the network
 * work, so a slow one delays every other connection. Stop ends the loop and joins the thread
 * before dropping the acceptor.
 */
#include "appserver/metrics_listener.h"

#include <asio.hpp>

#include <thread>

#include "platform/exceptions.h"

namespace appserver {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::size_t kMaxHead = 8192;
// Bounds the whole exchange, reply included, since the timer is cancelled only in Close.
constexpr auto kRequestTimeout = 5s;

struct Response {
    int status;
    std::string body;
    std::string type = "text/plain; charset=utf-8";
};

// Anything not listed reads as 503, so a new status code needs its own case here.
std::string StatusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        default: return "Service Unavailable";
    }
}

// Must be owned by a shared_ptr before Start, because shared_from_this throws otherwise.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(tcp::socket socket, const MetricsListener::Metrics& metrics, const MetricsListener::Health& health)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), metrics_(metrics), health_(health) {}

    void Start() {
        timer_.expires_after(kRequestTimeout);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->Close();
        });
        asio::async_read_until(socket_, buffer_, "\r\n\r\n",
                               [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                   // not_found means the buffer reached kMaxHead without a blank
                                   // line; other errors, including the abort caused by a timeout,
                                   // just close.
                                   if (ec == asio::error::not_found) self->Reply({400, "pedido grande demais\n"});
                                   else if (ec) self->Close();
                                   else self->Reply(self->Answer(n));
                               });
    }

private:
    // headLength counts up to and including the blank line; the buffer may hold further bytes,
    // which are ignored.
    Response Answer(std::size_t headLength) {
        const std::string head(asio::buffers_begin(buffer_.data()),
                               asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(headLength));
        const std::string line = head.substr(0, head.find("\r\n"));
        // For "GET /metrics?x=1 HTTP/1.1", space is 3 and second is 16, so the target is the 12
        // characters from 4, cut to "/metrics" at the question mark.
        const std::size_t space = line.find(' '), second = line.find(' ', space + 1);
        if (space == std::string::npos || second == std::string::npos || line.compare(second + 1, 5, "HTTP/") != 0)
            return {400, "pedido inválido\n"};
        const std::string method = line.substr(0, space);
        std::string target = line.substr(space + 1, second - space - 1);
        target = target.substr(0, target.find('?'));
        // The path is judged before the method: POST /other gets 404, POST /metrics gets 405.
        if (target != "/metrics" && target != "/health") return {404, "não encontrado: use /metrics ou /health\n"};
        if (method != "GET") return {405, "só GET\n"};
        if (target == "/metrics") return {200, metrics_(), "text/plain; version=0.0.4; charset=utf-8"};
        std::optional<std::string> problem;
        try {
            // With no health callback the answer is healthy; one that throws becomes a 503
            // carrying the exception's text.
            problem = health_ ? health_() : std::nullopt;
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (!problem) return {200, "ok\n"};
        std::string text = *problem;
        // Keeps the problem on one line even when its text has line breaks.
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        return {503, text + "\n"};
    }

    void Reply(const Response& response) {
        // Kept in a member because async_write only refers to the bytes, which must live until it
        // completes.
        out_ = "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) +
               "\r\nContent-Type: " + response.type + "\r\nContent-Length: " + std::to_string(response.body.size()) +
               "\r\nConnection: close\r\n";
        if (response.status == 405) out_ += "Allow: GET\r\n";
        out_ += "\r\n" + response.body;
        asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](const asio::error_code&, std::size_t) {
            asio::error_code ignored;
            self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
            self->Close();
        });
    }

    // May run twice, as when a timeout closes the socket and the aborted read then closes again.
    // Cancelling the timer releases its hold on the exchange.
    void Close() {
        asio::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    asio::streambuf buffer_{kMaxHead};
    const MetricsListener::Metrics& metrics_;
    const MetricsListener::Health& health_;
    std::string out_;
};

}  // namespace

struct MetricsListener::Impl {
    std::string address;
    int port = 0;
    Metrics metrics;
    Health health;
    LogSink log;
    // Declared after the callbacks so it is destroyed before them, along with any exchanges still
    // queued in it.
    asio::io_context io{1};
    std::unique_ptr<tcp::acceptor> acceptor;
    std::thread thread;

    void Accept() {
        acceptor->async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            if (!acceptor->is_open()) return;
            if (!ec) std::make_shared<Exchange>(std::move(socket), metrics, health)->Start();
            else if (log) log("métricas: falha ao aceitar conexão: " + ec.message());
            // Queues the next accept even after a failure, so one error doesn't end the listening.
            Accept();
        });
    }
};

MetricsListener::MetricsListener(std::string address, int port, Metrics metrics, Health health, LogSink log)
    : impl_(std::make_unique<Impl>()) {
    impl_->address = std::move(address);
    impl_->port = port;
    impl_->metrics = std::move(metrics);
    impl_->health = std::move(health);
    impl_->log = std::move(log);
}

MetricsListener::~MetricsListener() { Stop(); }

int MetricsListener::Start() {
    Impl& s = *impl_;
    if (s.acceptor) return s.port;
    asio::error_code ec;
    // make_address parses only numeric addresses, hence the translation of localhost.
    const asio::ip::address address = asio::ip::make_address(s.address == "localhost" ? "127.0.0.1" : s.address, ec);
    if (ec) throw plat::Exception("Endereço das métricas inválido: " + s.address);
    try {
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(s.port));
        auto acceptor = std::make_unique<tcp::acceptor>(s.io);
        acceptor->open(endpoint.protocol());
        acceptor->set_option(tcp::acceptor::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen();
        s.port = acceptor->local_endpoint().port();
        // Stored only once listening has succeeded, since a non-null acceptor is what marks the
        // listener as started.
        s.acceptor = std::move(acceptor);
    } catch (const std::system_error& e) {
        throw plat::Exception("Não foi possível escutar as métricas em " + s.address + ":" + std::to_string(s.port) +
                              ": " + e.code().message());
    }
    // Must precede the thread: run returns at once when the io_context has no work.
    s.Accept();
    s.thread = std::thread([&s] { s.io.run(); });
    return s.port;
}

void MetricsListener::Stop() {
    Impl& s = *impl_;
    if (!s.acceptor) return;
    // Lets a handler already running finish; the join then ensures nothing else is using the
    // acceptor when it is reset.
    s.io.stop();
    if (s.thread.joinable()) s.thread.join();
    s.acceptor.reset();
}

}  // namespace appserver
