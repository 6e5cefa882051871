#include "shell/netconnection.h"

#include <chrono>

#include "platform/exceptions.h"
#include "platform/host.h"
#include "shell/morvane.h"
#include "wire/client.h"

namespace {
std::chrono::milliseconds TimeoutSetting(const char* key) {
    return std::chrono::milliseconds(Morvane::Settings::Instance().GetInt(key));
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
        client->Connect(Host, Port, TimeoutSetting("server.connect_timeout_ms"));
        client_ = std::move(client);
        lastError_.clear();
    } catch (const plat::EAbort&) {
        throw;   // a refusal already shown
    } catch (const std::exception& e) {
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
        throw plat::Exception("Falha na comunicação com o servidor de aplicação " + Address() + ": " + reason);
    }
}
