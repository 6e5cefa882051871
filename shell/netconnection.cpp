#include "shell/netconnection.h"

#include <chrono>

#include "platform/exceptions.h"
#include "platform/host.h"
#include "secrets/private_file.h"
#include "shell/morvane.h"
#include "wire/client.h"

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

std::string TNetConnection::Address() const { return Host + ":" + std::to_string(Port); }

void TNetConnection::Connect(bool raise) {
    client_.reset();
    try {
        if (BeforeConnect) BeforeConnect(*this);
        auto client = std::make_unique<wire::Client>();
        client->maxFrame = static_cast<std::size_t>(Morvane::Settings::Instance().GetInt("wire.max_frame"));
        // Who works this shell, for the server's audit of password and access changes.
        client->operatorName = Morvane::Settings::Instance().Get("operator.name");
        ConfigureTls(*client, Host);
        client->Connect(Host, Port, TimeoutSetting("server.connect_timeout_ms"));
        client_ = std::move(client);
        lastError_.clear();
    } catch (const plat::EAbort&) {
        throw;   // a refusal already shown
    } catch (const wire::TransportError& e) {
        lastError_ = e.what();
        if (raise) throw ENetConnectionError("Servidor de aplicação indisponível em " + Address() + ": " + lastError_);
    } catch (const std::exception& e) {
        // Not the way to the server but what it was asked to use (a setting).
        lastError_ = e.what();
        if (raise) throw plat::Exception("Servidor de aplicação indisponível em " + Address() + ": " + lastError_);
    }
}

plat::Variant TNetConnection::Call(const std::string& method, const std::vector<plat::Variant>& args) {
    if (!Connected()) Connect(true);
    const auto timeout = TimeoutSetting("server.call_timeout_ms");
    if (plat::HasHost()) plat::Host().RemoteCall(method, args);
    try {
        return client_->Call(ServerName, method, args, timeout);
    } catch (const std::exception& e) {
        // Whatever went wrong on the way, the connection is not trusted any
        // more: the next call connects again.
        const std::string reason = e.what();
        SetConnected(false);
        throw ENetConnectionError("Falha na comunicação com o servidor de aplicação " + Address() + ": " + reason);
    }
}
