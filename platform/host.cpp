/*
 * Keeps one process-wide pointer to the installed host, which it does not own, and forwards
 * message boxes to it; asking for the host while none is set raises EInvalidOperation.
 */
#include "platform/host.h"

#include <atomic>

#include "platform/exceptions.h"

namespace plat {

namespace {

std::atomic<IHost*> g_host{nullptr};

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

}  // namespace plat
