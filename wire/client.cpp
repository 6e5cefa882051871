#include "wire/client.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "wire/frame_buffer.h"
#include "wire/framing.h"

namespace wire {

using Clock = std::chrono::steady_clock;

namespace {

// The operator reads these texts: the failures a connection to the server
// meets, in Portuguese; any other keeps the system's own text.
std::string SystemText(const asio::error_code& code) {
    static const struct {
        asio::error_code code;
        const char* text;
    } kTexts[] = {
        {asio::error::connection_refused, "Conexão recusada"},
        {asio::error::connection_reset, "Conexão encerrada pelo servidor"},
        {asio::error::connection_aborted, "Conexão interrompida"},
        {asio::error::broken_pipe, "Conexão interrompida"},
        {asio::error::not_connected, "Sem conexão"},
        {asio::error::timed_out, "Tempo esgotado"},
        {asio::error::host_unreachable, "Servidor inacessível"},
        {asio::error::network_unreachable, "Rede inacessível"},
        {asio::error::network_down, "Rede fora do ar"},
        {asio::error::network_reset, "Conexão perdida com a rede"},
        {asio::error::host_not_found, "Servidor não encontrado (nome desconhecido)"},
        {asio::error::host_not_found_try_again, "Nome do servidor não resolvido agora"},
        {asio::error::no_data, "Nome do servidor sem endereço"},
        {asio::error::service_not_found, "Porta desconhecida"},
        {asio::error::operation_aborted, "Operação cancelada"},
    };
    for (const auto& known : kTexts)
        if (code == known.code) return known.text;
    return code.message();
}

}  // namespace

// Every operation is started asynchronously and the io_context is run until
// it completes or the deadline passes; a late operation is cancelled by
// closing the socket, and its handler is drained before returning, so no
// handler outlives the locals it refers to.
struct Client::Impl {
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
    std::string peer;  // "host:port", for messages
    std::unique_ptr<asio::ssl::context> tlsContext;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> tls;   // set once the handshake is done

    bool RunUntil(const bool& done, Clock::time_point deadline) {
        io.restart();
        while (!done)
            if (io.run_one_until(deadline) == 0) break;
        return done;
    }

    void Drain() {
        io.restart();
        io.run();
    }

    // What the server sent and the call has not taken yet; a reply usually
    // arrives whole in one receive into its read-ahead.
    FrameBuffer in{64 * 1024};

    void CloseSocket() {
        in.Restart();
        asio::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    // After the TCP connect: the handshake, with the server's certificate
    // checked against the authorities and the host name.
    void Secure(const Client::Tls& options, const std::string& host, Clock::time_point deadline) {
        try {
            tlsContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
            SSL_CTX_set_min_proto_version(tlsContext->native_handle(), TLS1_2_VERSION);
            if (options.caFile.empty()) tlsContext->set_default_verify_paths();
            else tlsContext->load_verify_file(options.caFile);
            if (!options.certFile.empty()) tlsContext->use_certificate_chain_file(options.certFile);
            if (!options.keyFile.empty()) tlsContext->use_private_key_file(options.keyFile, asio::ssl::context::pem);
        } catch (const std::exception& e) {
            Fail("Configuração TLS inválida (autoridade, certificado ou chave do cliente): " + std::string(e.what()));
        }
        auto stream = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(socket, *tlsContext);
        stream->set_verify_mode(asio::ssl::verify_peer);
        stream->set_verify_callback(asio::ssl::host_name_verification(host));
        SSL_set_tlsext_host_name(stream->native_handle(), host.c_str());
        bool done = false;
        asio::error_code result;
        stream->async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& ec) {
            result = ec;
            done = true;
        });
        if (!RunUntil(done, deadline)) Fail("Tempo esgotado no TLS com " + peer);
        if (result) Fail("Falha TLS com " + peer + ": " + SystemText(result));
        tls = std::move(stream);
    }

    [[noreturn]] void Fail(const std::string& message) {
        CloseSocket();
        Drain();
        tls.reset();   // only now: the drained handlers referred to it
        throw TransportError(message);
    }

    // Runs one transfer to its end; the bytes it moved.
    template <typename Start>
    std::size_t Transfer(Start start, Clock::time_point deadline, const char* what) {
        bool done = false;
        asio::error_code result;
        std::size_t moved = 0;
        start([&](const asio::error_code& ec, std::size_t n) {
            result = ec;
            moved = n;
            done = true;
        });
        if (!RunUntil(done, deadline)) Fail(std::string("Tempo esgotado ao ") + what + " " + peer);
        Check(result, what);
        return moved;
    }

    void Check(const asio::error_code& result, const char* what) {
        if (result == asio::error::eof || result == asio::ssl::error::stream_truncated)
            Fail("Conexão fechada pelo servidor " + peer);
        if (result) Fail(std::string("Falha ao ") + what + " " + peer + ": " + SystemText(result));
    }

    // A plain connection is driven by the system calls themselves: one send
    // for a request, and for a reply a wait and a receive, with no reactor
    // in between (its registrations and wake-ups cost more system calls
    // than the call itself needs). TLS goes through asio's stream.
    void Send(const std::string& frame, Clock::time_point deadline) {
        if (tls) {
            Transfer([&](auto handler) { asio::async_write(*tls, asio::buffer(frame), handler); }, deadline, "enviar para");
            return;
        }
        const int fd = socket.native_handle();
        std::size_t sent = 0;
        while (sent < frame.size()) {
            const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!Wait(fd, POLLOUT, deadline)) Fail("Tempo esgotado ao enviar para " + peer);
            } else if (errno != EINTR) {
                Check(asio::error_code(errno, asio::system_category()), "enviar para");
            }
        }
    }

    // Receives what has arrived, at least one byte, into [data, data + size).
    std::size_t ReceiveSome(char* data, std::size_t size, Clock::time_point deadline) {
        if (tls)
            return Transfer([&](auto handler) { tls->async_read_some(asio::buffer(data, size), handler); }, deadline,
                            "receber de");
        const int fd = socket.native_handle();
        for (;;) {
            if (!Wait(fd, POLLIN, deadline)) Fail("Tempo esgotado ao receber de " + peer);
            const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
            if (n > 0) return static_cast<std::size_t>(n);
            if (n == 0) Fail("Conexão fechada pelo servidor " + peer);
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                Check(asio::error_code(errno, asio::system_category()), "receber de");
        }
    }

    // Until the socket is ready for `events` (true) or the deadline passes.
    static bool Wait(int fd, short events, Clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd look{fd, events, 0};
            const int ready = ::poll(&look, 1, static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX)));
            if (ready > 0) return true;
            if (ready == 0 && left <= 0) return false;
            if (ready < 0 && errno != EINTR) return true;   // the transfer itself then says what is wrong
        }
    }

    // The next frame's body: read ahead as far as the server has sent,
    // the buffer grown to the frame when it is larger. The view lasts until
    // the next receive.
    std::string_view ReceiveFrame(std::size_t maxFrame, Clock::time_point deadline) {
        if (in.Buffered() == 0) in.Restart();
        for (;;) {
            try {
                if (const std::optional<std::string_view> body = in.Take(maxFrame)) return *body;
            } catch (const ProtocolError& e) {
                Fail(std::string("Resposta inválida de ") + peer + ": " + e.what());
            }
            const std::span<char> space = in.Space();
            in.Received(ReceiveSome(space.data(), space.size(), deadline));
        }
    }
};

Client::Client() : impl_(std::make_unique<Impl>()) {}

Client::~Client() { Close(); }

void Client::Connect(const std::string& host, int port, std::chrono::milliseconds timeout) {
    Close();
    Impl& s = *impl_;
    s.peer = host + ":" + std::to_string(port);
    if (port <= 0 || port > 65535) throw TransportError("Porta inválida: " + std::to_string(port));
    const auto deadline = Clock::now() + timeout;

    bool done = false;
    asio::error_code result;
    // An address needs no resolving (which would start the resolver's own
    // thread for every new connection); a name is resolved first.
    asio::error_code notAddress;
    const asio::ip::address address = asio::ip::make_address(host, notAddress);
    std::optional<asio::ip::tcp::resolver> resolver;
    if (!notAddress) {
        s.socket.async_connect(asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port)),
                               [&](const asio::error_code& ec) {
                                   result = ec;
                                   done = true;
                               });
    } else {
        resolver.emplace(s.io);
        resolver->async_resolve(host, std::to_string(port),
                                [&](const asio::error_code& ec, const asio::ip::tcp::resolver::results_type& endpoints) {
                                    if (ec) {
                                        result = ec;
                                        done = true;
                                        return;
                                    }
                                    asio::async_connect(s.socket, endpoints,
                                                        [&](const asio::error_code& cec, const asio::ip::tcp::endpoint&) {
                                                            result = cec;
                                                            done = true;
                                                        });
                                });
    }
    if (!s.RunUntil(done, deadline)) {
        if (resolver) resolver->cancel();
        s.Fail("Tempo esgotado ao conectar em " + s.peer);
    }
    if (result) s.Fail("Não foi possível conectar em " + s.peer + ": " + SystemText(result));
    asio::error_code ignored;
    s.socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    if (tls.enabled) s.Secure(tls, host, deadline);
}

void Client::Close() {
    if (!impl_) return;
    impl_->CloseSocket();
    impl_->Drain();
    impl_->tls.reset();
}

std::string NewSendingKey() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw plat::Exception("Sem números aleatórios para a chave de envio");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

bool Client::IsOpen() const {
    const asio::ip::tcp::socket& socket = impl_->socket;
    if (!socket.is_open()) return false;
    // The server closes a connection left idle (past its idle timeout, or
    // to give the slot to a new one). Seen here, before a call is sent, the
    // caller connects again rather than losing the call; the server never
    // closes a connection mid-call for that.
    pollfd look{const_cast<asio::ip::tcp::socket&>(socket).native_handle(), POLLRDHUP, 0};
    return !(::poll(&look, 1, 0) > 0 && (look.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)));
}

plat::Variant Client::Call(const std::string& server, const std::string& method, const std::vector<plat::Variant>& args,
                           std::chrono::milliseconds timeout, const std::string& sending) {
    Impl& s = *impl_;
    if (!s.socket.is_open()) throw TransportError("Sem conexão com o servidor de aplicação");
    const auto deadline = Clock::now() + timeout;
    const std::int64_t id = nextId_++;

    std::string frame;
    try {
        Request request{id, server, method, args};
        request.operatorName = operatorName;
        request.sending = sending;
        frame = RequestFrame(request, maxFrame);
    } catch (const ProtocolError& e) {
        s.Fail(std::string("Pedido não pode ser enviado: ") + e.what());
    }
    s.Send(frame, deadline);
    const std::string_view body = s.ReceiveFrame(maxFrame, deadline);
    try {
        return ReadReply(body, id);
    } catch (const ProtocolError& e) {
        s.Fail(std::string("Resposta inválida de ") + s.peer + ": " + e.what());
    }
}

}  // namespace wire
