#include "appserver/netserver.h"

#include <asio.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace appserver {
namespace {

using asio::ip::tcp;
using wire::json;

// The handler of the worker thread that runs the current completion.
thread_local RequestHandler* tlHandler = nullptr;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::size_t maxFrame, const LogSink& log)
        : socket_(std::move(socket)), maxFrame_(maxFrame), log_(log) {
        asio::error_code ec;
        const tcp::endpoint remote = socket_.remote_endpoint(ec);
        peer_ = ec ? "?" : remote.address().to_string() + ":" + std::to_string(remote.port());
    }

    void Start() { ReadHeader(); }

    void Close() {
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

private:
    void Log(const std::string& line) const {
        if (log_) log_(peer_ + " " + line);
    }

    void ReadHeader() {
        asio::async_read(socket_, asio::buffer(header_),
                         [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                             self->OnHeader(ec, n);
                         });
    }

    void OnHeader(const asio::error_code& ec, std::size_t n) {
        if (ec) {
            if (n > 0) FailFrame("Quadro truncado");
            else Close();
            return;
        }
        const std::uint32_t length = wire::DecodeLength(header_.data());
        try {
            wire::CheckFrameLength(length, maxFrame_);
        } catch (const wire::ProtocolError& e) {
            FailFrame(e.what());
            return;
        }
        body_.assign(length, '\0');
        asio::async_read(socket_, asio::buffer(body_),
                         [self = shared_from_this()](const asio::error_code& bodyEc, std::size_t) {
                             if (bodyEc) self->FailFrame("Quadro truncado");
                             else self->OnBody();
                         });
    }

    void OnBody() {
        json message;
        try {
            message = wire::ParseFrameBody(body_);
        } catch (const wire::ProtocolError& e) {
            FailFrame(e.what());
            return;
        }
        const auto id = wire::RequestId(message);
        if (!id) {
            FailFrame("Pedido sem id inteiro");
            return;
        }
        std::string method = "?";
        json reply;
        try {
            const wire::Request request = wire::DecodeRequest(message);
            method = request.method;
            if (!tlHandler) throw plat::Exception("Servidor encerrando");
            reply = (*tlHandler)(request);
        } catch (const std::exception& e) {
            reply = wire::EncodeFailure(e.what());
        }
        const bool ok = reply.value("ok", false);
        Log(method + " #" + std::to_string(*id) +
            (ok ? " ok" : " falhou: " + reply.value("message", std::string())));
        std::string frame;
        try {
            frame = wire::MakeFrame(wire::EncodeReplyEnvelope(id, reply), maxFrame_);
        } catch (const wire::ProtocolError& e) {
            Log(method + " #" + std::to_string(*id) + " resposta não enviada: " + e.what());
            frame = wire::MakeFrame(
                wire::EncodeReplyEnvelope(id, wire::EncodeFailure(std::string("Resposta não pôde ser enviada: ") + e.what())),
                maxFrame_);
        }
        Send(std::move(frame), false);
    }

    // Answers a malformed frame with a failure reply (no id) and closes.
    void FailFrame(const std::string& reason) {
        Log("quadro inválido: " + reason);
        Send(wire::MakeFrame(wire::EncodeReplyEnvelope(std::nullopt, wire::EncodeFailure(reason)), maxFrame_), true);
    }

    void Send(std::string frame, bool thenClose) {
        out_ = std::move(frame);
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this(), thenClose](const asio::error_code& ec, std::size_t) {
                              if (ec || thenClose) self->Close();
                              else self->ReadHeader();
                          });
    }

    tcp::socket socket_;
    std::size_t maxFrame_;
    const LogSink& log_;
    std::string peer_;
    std::array<unsigned char, wire::kFrameHeaderSize> header_{};
    std::string body_;
    std::string out_;
};

}  // namespace

struct NetServer::Impl {
    ServerOptions options;
    HandlerFactory factory;
    LogSink log;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::vector<std::thread> workers;
    std::mutex sessionsMutex;
    std::vector<std::weak_ptr<Session>> sessions;
    int port = 0;
    bool running = false;

    void Log(const std::string& line) const {
        if (log) log(line);
    }

    void Accept() {
        acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            if (!acceptor.is_open()) return;
            if (ec) {
                Log("falha ao aceitar conexão: " + ec.message());
            } else {
                asio::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                auto session = std::make_shared<Session>(std::move(socket), options.maxFrame, log);
                Register(session);
                session->Start();
            }
            Accept();
        });
    }

    void Register(const std::shared_ptr<Session>& session) {
        std::lock_guard lock(sessionsMutex);
        std::erase_if(sessions, [](const std::weak_ptr<Session>& s) { return s.expired(); });
        sessions.push_back(session);
    }

    void CloseSessions() {
        std::lock_guard lock(sessionsMutex);
        for (const auto& weak : sessions)
            if (auto s = weak.lock()) s->Close();
        sessions.clear();
    }
};

NetServer::NetServer(ServerOptions options, HandlerFactory factory, LogSink log) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->factory = std::move(factory);
    impl_->log = std::move(log);
}

NetServer::~NetServer() { Stop(); }

int NetServer::Start() {
    Impl& s = *impl_;
    if (s.running) return s.port;
    const int threads = std::max(1, s.options.threads);
    std::vector<RequestHandler> handlers;
    for (int i = 0; i < threads; ++i) handlers.push_back(s.factory());

    const tcp::endpoint endpoint(asio::ip::make_address(s.options.address), static_cast<unsigned short>(s.options.port));
    s.acceptor.open(endpoint.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    s.acceptor.bind(endpoint);
    s.acceptor.listen();
    s.port = s.acceptor.local_endpoint().port();
    s.Accept();

    s.running = true;
    for (RequestHandler& handler : handlers)
        s.workers.emplace_back([&s, h = std::move(handler)]() mutable {
            tlHandler = &h;
            for (;;) {
                try {
                    s.io.run();
                    break;
                } catch (const std::exception& e) {  // a handler failed: keep serving
                    s.Log(std::string("erro: ") + e.what());
                }
            }
            tlHandler = nullptr;
        });
    return s.port;
}

void NetServer::Stop() {
    Impl& s = *impl_;
    if (!s.running) return;
    s.running = false;
    s.io.stop();
    for (std::thread& t : s.workers) t.join();
    s.workers.clear();
    asio::error_code ignored;
    s.acceptor.close(ignored);
    s.CloseSessions();
}

std::string NetServer::Address() const { return impl_->options.address; }

int NetServer::Port() const { return impl_->port; }

}  // namespace appserver
