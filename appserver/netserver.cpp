#include "appserver/netserver.h"

#include "appserver/dispatch.h"
#include "appserver/faults.h"
#include "appserver/reply.h"
#include "appserver/slots.h"
#include "secrets/private_file.h"
#include "wire/frame_buffer.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace appserver {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The subject of the peer's certificate, verified by the handshake, as
// RFC 2253 writes it ("CN=shell-01,O=Compras"), in UTF-8 with control
// characters escaped; empty without one.
std::string CertificateSubject(SSL* ssl) {
    X509* certificate = SSL_get1_peer_certificate(ssl);
    if (!certificate) return {};
    std::string subject;
    if (BIO* out = BIO_new(BIO_s_mem())) {
        if (X509_NAME_print_ex(out, X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
            char* data = nullptr;
            const long length = BIO_get_mem_data(out, &data);
            if (length > 0) subject.assign(data, static_cast<std::size_t>(length));
        }
        BIO_free(out);
    }
    X509_free(certificate);
    return subject;
}

// One worker: a thread running its own io_context, the request handler
// (with its database connection) that answers every connection it serves,
// and its own counters. A connection stays on one worker from accept to
// close, so its completions run where they arrive, with no hand-off between
// threads and no strand. The io_context comes after what its sessions refer
// to, so that sessions still queued in it are destroyed first.
struct Worker {
    RequestHandler handler;
    WorkerMetrics* metrics = nullptr;
    std::atomic<int> sessions{0};
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(io);
    std::thread thread;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    // The socket belongs to one worker's io_context, run by one thread: the
    // transfers and the timer that bounds them never run at the same time.
    Session(tcp::socket socket, const ServerOptions& options, const LogSink& log, Worker& worker,
            const ServerMetrics& names, ConnectionSlots& slots, asio::ssl::context* tls)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          maxFrame_(options.maxFrame),
          timeout_(options.readTimeout),
          handshakeTimeout_(options.handshakeTimeout),
          log_(log),
          workerCount_(worker.sessions),
          handler_(worker.handler),
          metrics_(*worker.metrics),
          names_(names),
          slots_(slots) {
        ++workerCount_;
        asio::error_code ec;
        const tcp::endpoint remote = socket_.remote_endpoint(ec);
        address_ = ec ? "?" : remote.address().to_string();
        peer_ = ec ? "?" : address_ + ":" + std::to_string(remote.port());
        if (tls) tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *tls);
    }
    ~Session() {
        slots_.Release(slot_);
        --workerCount_;
    }

    const std::string& PeerAddress() const { return address_; }
    // Before Start: the slot the connection holds.
    void Hold(std::shared_ptr<ConnectionSlots::Slot> slot) { slot_ = std::move(slot); }
    WorkerMetrics& Metrics() { return metrics_; }

    void Start() {
        if (!tls_) {
            ReadFrame();
            return;
        }
        // A TLS connection opens with a handshake record (0x16); anything
        // else is a plain client, told in plain words why it is refused.
        // Until the handshake is done the connection holds its slot as an
        // idle one: the peer owes the next step.
        Arm(handshakeTimeout_, Refusal::HandshakeTimeout);
        socket_.async_receive(asio::buffer(peek_), tcp::socket::message_peek,
                              [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                                  if (self->timedOut_) return;
                                  // The handshake's deadline stays: it bounds the whole opening.
                                  if (ec) {
                                      self->Close();
                                  } else if (static_cast<unsigned char>(self->peek_[0]) != 0x16) {
                                      self->plain_ = true;
                                      self->Refuse("Este servidor só aceita conexões TLS com certificado de cliente",
                                                   Refusal::TlsRequired);
                                  } else {
                                      self->Handshake();
                                  }
                              });
    }
    // Turns the connection away with a failure reply (no id), then closes.
    void Refuse(const std::string& reason, Refusal why) {
        metrics_.Refused(why);
        Log("conexão recusada: " + reason);
        Send(wire::ReplyFrame(std::nullopt, FailureReply(reason), maxFrame_), true);
    }

    // The slot went to a new connection, or the connection stayed idle past
    // the idle timeout: it is closed (what the peer sends next is lost,
    // which the client notices before its next call).
    void TakeBack(Release why) {
        if (closed_) return;
        metrics_.Released(why);
        Log(why == Release::IdleTimeout ? "conexão encerrada: ociosa além do prazo"
                                        : "conexão encerrada: ociosa, a vaga foi dada a uma nova conexão");
        Close();
    }

    void Close() {
        asio::error_code ignored;
        closed_ = true;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

private:
    void Log(const std::string& line) const {
        if (log_) log_(peer_ + " " + line);
    }

    void Handshake() {
        tls_->async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](const asio::error_code& ec) {
            if (self->timedOut_ || self->closed_) return;   // dropped meanwhile (too late, or its slot taken back)
            self->Disarm();
            if (ec) {
                self->metrics_.Refused(Refusal::TlsHandshake);
                self->Log("conexão recusada: TLS: " + ec.message());
                self->Close();
            } else {
                self->clientSubject_ = CertificateSubject(self->tls_->native_handle());
                self->ReadFrame();
            }
        });
    }

    // Transfers go through TLS once it is set up, and plain otherwise.
    bool Secure() const { return tls_ && !plain_; }
    template <typename Buffer, typename Handler>
    void Read(const Buffer& buffer, Handler&& handler) {
        if (Secure()) asio::async_read(*tls_, buffer, std::forward<Handler>(handler));
        else asio::async_read(socket_, buffer, std::forward<Handler>(handler));
    }
    template <typename Buffer, typename Handler>
    void Write(const Buffer& buffer, Handler&& handler) {
        if (Secure()) asio::async_write(*tls_, buffer, std::forward<Handler>(handler));
        else asio::async_write(socket_, buffer, std::forward<Handler>(handler));
    }
    template <typename Buffer, typename Handler>
    void ReadSome(const Buffer& buffer, Handler&& handler) {
        if (Secure()) tls_->async_read_some(buffer, std::forward<Handler>(handler));
        else socket_.async_read_some(buffer, std::forward<Handler>(handler));
    }

    // Bounds the transfer that starts now (by the read timeout unless told
    // otherwise); a late one drops the connection. A watchdog looks at the
    // deadline now and then while one is set, rather than a timer set and
    // cancelled around every transfer (system calls and a completion each
    // time); it stops once the connection is idle.
    void Arm() { Arm(timeout_, Refusal::ReadTimeout); }
    void Arm(std::chrono::milliseconds limit, Refusal why) {
        if (limit.count() <= 0) return;
        armedFor_ = limit;
        timeoutCause_ = why;
        deadline_ = Clock::now() + limit;
        if (!watching_) Watch();
    }

    void Disarm() { deadline_ = Clock::time_point::max(); }

    void Watch() {
        watching_ = true;
        timer_.expires_after(WatchInterval());
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            self->watching_ = false;
            if (ec || self->closed_) return;
            if (Clock::now() >= self->deadline_) {
                self->timedOut_ = true;
                self->metrics_.Refused(self->timeoutCause_);
                self->Log(std::string("conexão encerrada: ") +
                          (self->timeoutCause_ == Refusal::HandshakeTimeout ? "TLS não concluído em "
                                                                            : "quadro ou resposta não concluídos em ") +
                          std::to_string(self->armedFor_.count()) + " ms");
                self->Close();
            } else if (self->deadline_ != Clock::time_point::max()) {
                self->Watch();
            }
        });
    }

    // A timeout is noticed at most an eighth of it late (and 250 ms).
    std::chrono::milliseconds WatchInterval() const {
        return std::clamp(armedFor_ / 8, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
    }

    // An idle connection may wait for its next request up to the idle
    // timeout, as long as no new connection needs its slot; the clock of
    // the read timeout starts with the first byte of a frame. Frames are
    // read into a buffer as far as the peer has sent them: a request
    // usually arrives whole in one receive, and what follows it (the next
    // request, when the peer sends ahead) waits in the buffer.
    void ReadFrame() {
        if (slot_ && !slot_->Idle(Clock::now())) {
            Close();
            return;
        }
        if (in_.Buffered() > 0) {   // the next frame came with the last one
            FrameStarted();
            return;
        }
        in_.Restart();
        const std::span<char> space = in_.Space();
        ReadSome(asio::buffer(space.data(), space.size()), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
            if (ec) {
                self->Close();
                return;
            }
            self->in_.Received(n);
            self->FrameStarted();
        });
    }

    void FrameStarted() {
        if (slot_ && !slot_->Busy()) {   // the slot was taken back meanwhile
            Close();
            return;
        }
        Arm();
        ContinueFrame();
    }

    // With at least one byte of the frame in the buffer: answers it once it
    // is whole, refuses a bad length as soon as the header shows it, and
    // otherwise reads more.
    void ContinueFrame() {
        std::optional<std::string_view> body;
        try {
            body = in_.Take(maxFrame_);
        } catch (const wire::ProtocolError& e) {
            FailFrame(e.what(), *in_.Announced() > maxFrame_ ? Refusal::FrameTooLarge : Refusal::BadFrame);
            return;
        }
        if (body) {
            Disarm();
            OnBody(*body);
            return;
        }
        const std::span<char> space = in_.Space();
        ReadSome(asio::buffer(space.data(), space.size()),
                 [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                     if (self->timedOut_) return;
                     if (ec) {
                         self->FailFrame("Quadro truncado", Refusal::BadFrame);
                         return;
                     }
                     self->in_.Received(n);
                     self->ContinueFrame();
                 });
    }

    void OnBody(std::string_view body) {
        const Clock::time_point received = Clock::now();
        wire::ParsedRequest parsed;
        try {
            parsed = wire::ReadRequest(body);
        } catch (const wire::ProtocolError& e) {
            FailFrame(e.what(), Refusal::BadFrame);
            return;
        }
        if (!parsed.id) {
            FailFrame("Pedido sem id inteiro", Refusal::BadFrame);
            return;
        }
        const std::int64_t id = *parsed.id;
        std::string method = "?";
        Answer answer(FailureReply(parsed.error), CallOutcome::Refused);
        if (parsed.request) {
            try {
                parsed.request->peer = peer_;
                parsed.request->clientSubject = clientSubject_;
                method = parsed.request->method;
                answer = handler_(*parsed.request);
            } catch (const std::exception& e) {
                answer = Answer(FailureReply(e.what()), CallOutcome::Failed);
            }
        }
        const plat::Variant& reply = answer.reply;
        const bool ok = IsSuccess(reply);
        Log(method + " #" + std::to_string(id) + (ok ? " ok" : " falhou: " + FailureMessage(reply)));
        std::string frame;
        try {
            frame = wire::ReplyFrame(id, reply, maxFrame_);
        } catch (const wire::ProtocolError& e) {
            Log(method + " #" + std::to_string(id) + " resposta não enviada: " + e.what());
            frame = wire::ReplyFrame(id, FailureReply(std::string("Resposta não pôde ser enviada: ") + e.what()), maxFrame_);
            if (answer.outcome == CallOutcome::Ok) answer.outcome = CallOutcome::Failed;
        }
        metrics_.Call(names_.MethodIndex(method), answer.outcome, Clock::now() - received);
        if (faults::CutReply(method)) {   // fault tests only: a connection cut mid-reply
            frame.resize(frame.size() / 2);
            Send(std::move(frame), true);
            return;
        }
        Send(std::move(frame), false);
    }

    // Answers a malformed frame with a failure reply (no id) and closes.
    void FailFrame(const std::string& reason, Refusal why) {
        metrics_.Refused(why);
        Log("quadro inválido: " + reason);
        Send(wire::ReplyFrame(std::nullopt, FailureReply(reason), maxFrame_), true);
    }

    void Send(std::string frame, bool thenClose) {
        out_ = std::move(frame);
        Arm();
        Write(asio::buffer(out_), [self = shared_from_this(), thenClose](const asio::error_code& ec, std::size_t) {
            if (self->timedOut_) return;
            self->Disarm();
            if (ec) self->Close();
            else if (thenClose) self->CloseGracefully();
            else self->ReadFrame();
        });
    }

    // Ends the sending side and reads whatever the peer still sends until it
    // closes too (or the read timeout passes): closing with unread input
    // would reset the connection and could destroy the reply just sent.
    void CloseGracefully() {
        if (slot_) slot_->Idle(Clock::now());   // nothing more to do for the peer: its slot may go first
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        Arm();
        Drain();
    }

    void Drain() {
        ReadSome(asio::buffer(drain_), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            if (self->timedOut_) return;
            if (ec) self->Close();
            else self->Drain();
        });
    }

    tcp::socket socket_;
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls_;
    bool plain_ = false;          // a plain peer on a TLS server: only the refusal goes back
    std::array<char, 1> peek_{};
    asio::steady_timer timer_;
    std::size_t maxFrame_;
    std::chrono::milliseconds timeout_, handshakeTimeout_;
    std::chrono::milliseconds armedFor_{0};           // the limit of the transfer now bounded
    Refusal timeoutCause_ = Refusal::ReadTimeout;     // what missing it means
    const LogSink& log_;
    std::atomic<int>& workerCount_;
    RequestHandler& handler_;
    WorkerMetrics& metrics_;
    const ServerMetrics& names_;
    ConnectionSlots& slots_;
    std::shared_ptr<ConnectionSlots::Slot> slot_;     // null for a connection that is refused
    std::string address_, peer_;
    std::string clientSubject_;   // of the verified client certificate, once the handshake is done
    Clock::time_point deadline_ = Clock::time_point::max();
    bool watching_ = false;
    bool closed_ = false;
    bool timedOut_ = false;
    // Received and not yet answered; its read-ahead holds any request of an
    // operator's session whole.
    wire::FrameBuffer in_{16 * 1024};
    std::string out_;
    std::array<char, 512> drain_{};
};

}  // namespace

namespace {

// The server side of TLS: its certificate and key, TLS 1.2 or later, and a
// certificate from the clients' CA required of every client.
std::unique_ptr<asio::ssl::context> TlsContext(const ServerOptions::Tls& options) {
    if (options.keyFile.empty() || options.clientCaFile.empty())
        throw plat::Exception("TLS exige o certificado, a chave e a autoridade dos certificados de cliente");
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    const auto load = [](const std::string& what, const std::string& path, const auto& step) {
        try {
            step();
        } catch (const std::exception& e) {
            throw plat::Exception("Não foi possível ler " + what + " " + path + ": " + e.what());
        }
    };
    load("o certificado do servidor", options.certFile, [&] { context->use_certificate_chain_file(options.certFile); });
    if (const auto exposure = secrets::Exposure(options.keyFile))
        throw plat::Exception("A chave privada TLS do servidor " + options.keyFile + " " + *exposure);
    load("a chave do servidor", options.keyFile,
         [&] { context->use_private_key_file(options.keyFile, asio::ssl::context::pem); });
    load("a autoridade dos clientes", options.clientCaFile, [&] { context->load_verify_file(options.clientCaFile); });
    context->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
    return context;
}

}  // namespace

bool IsLoopback(const std::string& address) {
    if (address == "localhost") return true;
    asio::error_code ec;
    const asio::ip::address parsed = asio::ip::make_address(address, ec);
    return !ec && parsed.is_loopback();
}

struct NetServer::Impl {
    ServerOptions options;
    HandlerFactory factory;
    LogSink log;
    // The slots and the counters outlive the workers, whose sessions refer to them.
    std::unique_ptr<ConnectionSlots> slots;
    std::unique_ptr<ServerMetrics> metrics;
    std::vector<std::unique_ptr<Worker>> workers;
    std::unique_ptr<tcp::acceptor> acceptor;   // on the first worker's io_context
    std::unique_ptr<asio::steady_timer> sweep;  // the idle timeout's, on the first worker's io_context too
    std::mutex sessionsMutex;
    std::vector<std::weak_ptr<Session>> sessions;
    std::unique_ptr<asio::ssl::context> tls;
    int port = 0;
    bool running = false;

    void Log(const std::string& line) const {
        if (log) log(line);
    }

    // The worker with the fewest open connections takes the next one.
    Worker& LeastBusy() {
        Worker* best = workers.front().get();
        for (const auto& w : workers)
            if (w->sessions < best->sessions) best = w.get();
        return *best;
    }

    void Accept() {
        Worker& target = LeastBusy();
        acceptor->async_accept(target.io, [this, &target](const asio::error_code& ec, tcp::socket socket) {
            if (!acceptor->is_open()) return;
            if (ec) {
                Log("falha ao aceitar conexão: " + ec.message());
            } else {
                asio::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                auto session =
                    std::make_shared<Session>(std::move(socket), options, log, target, *metrics, *slots, tls.get());
                const ConnectionSlots::Admission admission = slots->Admit(
                    session->PeerAddress(),
                    [weak = std::weak_ptr<Session>(session), &io = target.io](bool idleTooLong) {
                        asio::post(io, [weak, idleTooLong] {
                            if (auto s = weak.lock()) s->TakeBack(idleTooLong ? Release::IdleTimeout : Release::TakenBack);
                        });
                    });
                session->Hold(admission.slot);
                Register(session);
                // The first steps run on the session's own worker too.
                asio::post(target.io, [session, verdict = admission.verdict, this] {
                    session->Metrics().Accepted();
                    if (verdict == ConnectionSlots::Verdict::Busy)
                        session->Refuse("Servidor ocupado: limite de " + std::to_string(slots->Total()) +
                                            " conexões atingido",
                                        Refusal::Busy);
                    else if (verdict == ConnectionSlots::Verdict::BusyAddress)
                        session->Refuse("Servidor ocupado: limite de " + std::to_string(slots->PerAddress()) +
                                            " conexões por endereço atingido",
                                        Refusal::BusyAddress);
                    else
                        session->Start();
                });
            }
            Accept();
        });
    }

    // Now and then, the connections idle for longer than the idle timeout
    // lose their slots: noticed at most an eighth of it late (and 1 s).
    void Sweep() {
        if (options.idleTimeout.count() <= 0) return;
        sweep->expires_after(
            std::clamp(options.idleTimeout / 8, std::chrono::milliseconds(1), std::chrono::milliseconds(1000)));
        sweep->async_wait([this](const asio::error_code& ec) {
            if (ec) return;
            slots->Expired(Clock::now() - options.idleTimeout);
            Sweep();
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
    impl_->slots =
        std::make_unique<ConnectionSlots>(impl_->options.maxConnections, impl_->options.maxConnectionsPerAddress);
    impl_->metrics = std::make_unique<ServerMetrics>(MethodNames(), std::max(1, impl_->options.threads));
}

NetServer::~NetServer() { Stop(); }

int NetServer::Start() {
    Impl& s = *impl_;
    if (s.running) return s.port;
    const int threads = std::max(1, s.options.threads);
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<Worker>());
        workers.back()->handler = s.factory();
        workers.back()->metrics = &s.metrics->Worker(i);
    }

    if (s.options.tls.Enabled()) s.tls = TlsContext(s.options.tls);
    else if (!IsLoopback(s.options.address))
        throw plat::Exception("O endereço " + s.options.address +
                              " não é local: o servidor só o atende com TLS e certificado de cliente "
                              "(--tls-cert, --tls-key, --tls-client-ca)");

    const tcp::endpoint endpoint(asio::ip::make_address(s.options.address), static_cast<unsigned short>(s.options.port));
    auto acceptor = std::make_unique<tcp::acceptor>(workers.front()->io);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    s.port = acceptor->local_endpoint().port();
    s.workers = std::move(workers);
    s.acceptor = std::move(acceptor);
    s.sweep = std::make_unique<asio::steady_timer>(s.workers.front()->io);
    s.Accept();
    s.Sweep();

    s.running = true;
    for (auto& worker : s.workers)
        worker->thread = std::thread([&s, &w = *worker] {
            for (;;) {
                try {
                    w.io.run();
                    break;
                } catch (const std::exception& e) {  // a handler failed: keep serving
                    s.Log(std::string("erro: ") + e.what());
                }
            }
        });
    return s.port;
}

void NetServer::Stop() {
    Impl& s = *impl_;
    if (!s.running) return;
    s.running = false;
    for (auto& w : s.workers) w->io.stop();
    for (auto& w : s.workers) w->thread.join();
    asio::error_code ignored;
    s.acceptor->close(ignored);
    s.CloseSessions();
    s.acceptor.reset();
    s.sweep.reset();
    s.workers.clear();   // the handlers, and their database connections, go with them
}

std::string NetServer::Address() const { return impl_->options.address; }

int NetServer::Port() const { return impl_->port; }

NetServer::Connections NetServer::OpenConnections() const { return {impl_->slots->Count(), impl_->slots->IdleCount()}; }

std::string NetServer::MetricsText() const {
    const Connections now = OpenConnections();
    return impl_->metrics->Render(now.open, now.idle);
}

}  // namespace appserver
