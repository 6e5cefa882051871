#include "shell/netconnection.h"

#include <chrono>

#include "platform/exceptions.h"
#include "platform/host.h"
#include "secrets/private_file.h"
#include "shell/morvane.h"
#include "wire/client.h"
#include "wire/servers.h"

namespace {
std::chrono::milliseconds TimeoutSetting(const char* key) {
    return std::chrono::milliseconds(Morvane::Settings::Instance().GetInt(key));
}
// server.tls: "on", "off" or "auto" (the default: TLS unless the host is
// this machine); server.tls_ca verifies the server's certificate (the
// system's authorities when empty); server.tls_cert and server.tls_key are
// this shell's credential, the key its owner's alone.
void ConfigureTls(wire::Client& client, const std::string& host) {
    const auto& settings = Morvane::Settings::Instance();
    const std::string mode = settings.Find("server.tls").value_or("auto");
    const bool local = host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
    if (mode != "on" && mode != "off" && mode != "auto" && !mode.empty())
        throw plat::Exception("Valor inválido para server.tls: '" + mode + "' (use on, off ou auto)");
    client.tls.enabled = mode == "on" || ((mode == "auto" || mode.empty()) && !local);
    client.tls.caFile = settings.Get("server.tls_ca");
    client.tls.certFile = settings.Get("server.tls_cert");
    client.tls.keyFile = settings.Get("server.tls_key");
    if (!client.tls.enabled || client.tls.keyFile.empty()) return;
    if (const auto exposure = secrets::Exposure(client.tls.keyFile))
        throw plat::Exception("A chave privada TLS " + client.tls.keyFile + " (server.tls_key) " + *exposure);
}

}  // namespace

TNetConnection::TNetConnection(std::string name, plat::TComponent* owner) : plat::TComponent(std::move(name), owner) {}

TNetConnection::~TNetConnection() {
    try {
        SetConnected(false);
    } catch (...) {
        // closing while being destroyed must not throw
    }
}

bool TNetConnection::Connected() const { return client_ && client_->IsOpen(); }

void TNetConnection::SetConnected(bool value) {
    if (value) {
        if (!Connected()) Connect(ThrowException);
        return;
    }
    if (client_) {
        auto client = std::move(client_);
        client->Close();
    }
}

std::string TNetConnection::Address() const { return address_.empty() ? Host + ":" + std::to_string(Port) : address_; }

void TNetConnection::LeaveServer() {
    next_ = current_ + 1;
    SetConnected(false);
}

void TNetConnection::Connect(bool raise) {
    client_.reset();
    address_.clear();
    try {
        if (BeforeConnect) BeforeConnect(*this);
        const std::vector<wire::ServerAddress> servers = wire::ParseServerList(Host, Port);
        std::string failures;   // "A: why; em B: why"
        for (std::size_t tried = 0; tried < servers.size(); ++tried) {
            const std::size_t at = (next_ + tried) % servers.size();
            const wire::ServerAddress& server = servers[at];
            auto client = std::make_unique<wire::Client>();
            client->maxFrame = static_cast<std::size_t>(Morvane::Settings::Instance().GetInt("wire.max_frame"));
            // Who works this shell, for the server's audit of password and access changes.
            client->operatorName = Morvane::Settings::Instance().Get("operator.name");
            ConfigureTls(*client, server.host);
            try {
                client->Connect(server.host, server.port, TimeoutSetting("server.connect_timeout_ms"));
            } catch (const wire::TransportError& e) {
                failures += (failures.empty() ? "" : "; em ") + server.Text() + ": " + e.what();
                lastError_ = servers.size() == 1 ? e.what() : failures;
                continue;
            }
            client_ = std::move(client);
            address_ = server.Text();
            current_ = next_ = at;
            lastError_.clear();
            return;
        }
        if (raise) throw ENetConnectionError("Servidor de aplicação indisponível em " + failures);
    } catch (const plat::EAbort&) {
        throw;   // a refusal already shown
    } catch (const ENetConnectionError&) {
        throw;
    } catch (const std::exception& e) {
        // Not the way to the server but what it was asked to use (a setting).
        lastError_ = e.what();
        if (raise) throw plat::Exception("Servidor de aplicação indisponível em " + Address() + ": " + lastError_);
    }
}

plat::Variant TNetConnection::Call(const std::string& method, const std::vector<plat::Variant>& args,
                                   const std::string& sending) {
    // Nothing has been sent yet: a connection that its server closed (an
    // idle one let go, a server gone) is not open, and is replaced before the
    // call goes out, never after.
    if (!Connected()) Connect(true);
    const auto timeout = TimeoutSetting("server.call_timeout_ms");
    if (plat::HasHost()) plat::Host().RemoteCall(method, args);
    try {
        return client_->Call(ServerName, method, args, timeout, sending);
    } catch (const std::exception& e) {
        // Whatever went wrong on the way, the connection is not trusted any
        // more: the next call connects again, starting after this server.
        // This one is not sent again, here or elsewhere: it may have been
        // carried out.
        const std::string reason = e.what(), address = Address();
        LeaveServer();
        throw ENetConnectionError("Falha na comunicação com o servidor de aplicação " + address + ": " + reason);
    }
}
