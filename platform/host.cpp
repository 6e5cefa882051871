#include "platform/host.h"

#include <atomic>
#include <mutex>
#include <set>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace plat {

namespace {

std::atomic<IHost*> g_host{nullptr};

// Secrets are read by trace writers on any thread.
struct SecretRegistry {
    std::mutex mutex;
    std::set<std::string> values;
    std::set<std::string> columns;  // upper case: column names match case-insensitively
};

SecretRegistry& Secrets() {
    static SecretRegistry registry;
    return registry;
}

}  // namespace

IHost& Host() {
    IHost* host = g_host.load();
    if (!host) throw EInvalidOperation("Nenhum host de interface instalado");
    return *host;
}

void SetHost(IHost* host) { g_host.store(host); }

bool HasHost() { return g_host.load() != nullptr; }

int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons, int helpContext) {
    return Host().MessageDlg(text, type, buttons, helpContext);
}

void RegisterSecret(const std::string& value) {
    if (value.empty()) return;  // masking "" would hide every empty value
    auto& registry = Secrets();
    std::lock_guard lock(registry.mutex);
    registry.values.insert(value);
}

bool IsSecret(const std::string& value) {
    if (value.empty()) return false;
    auto& registry = Secrets();
    std::lock_guard lock(registry.mutex);
    return registry.values.count(value) > 0;
}

void ForgetSecrets() {
    auto& registry = Secrets();
    std::lock_guard lock(registry.mutex);
    registry.values.clear();
}

void RegisterSecretColumn(const std::string& name) {
    if (name.empty()) return;
    auto& registry = Secrets();
    std::lock_guard lock(registry.mutex);
    registry.columns.insert(text::Upper(name));
}

bool IsSecretColumn(const std::string& name) {
    auto& registry = Secrets();
    std::lock_guard lock(registry.mutex);
    return registry.columns.count(text::Upper(name)) > 0;
}

}  // namespace plat
