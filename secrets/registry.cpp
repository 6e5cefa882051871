/*
 * Keeps two process-wide sets, secret values and secret column names, behind one mutex.
 * Registering adds to a set, asking tests exact membership, and forgetting empties the values
 * alone. The functions take the lock themselves and the mutex is not recursive, so none may call
 * another while holding it.
 */
#include "secrets/registry.h"

#include <mutex>
#include <set>

namespace secrets {

namespace {

// Secrets are read by trace writers on any thread.
struct Registry {
    std::mutex mutex;
    std::set<std::string> values;
    std::set<std::string> columns;  // upper case: column names match case-insensitively
};

// Built on the first call, so even code running during static initialisation can register; C++
// makes that construction thread-safe.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Column names are ASCII identifiers.
std::string UpperAscii(std::string name) {
    for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return name;
}

}  // namespace

void Register(const std::string& value) {
    if (value.empty()) return;
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.values.insert(value);
}

bool IsSecret(const std::string& value) {
    if (value.empty()) return false;
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.values.count(value) > 0;
}

void ForgetValues() {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.values.clear();
}

void RegisterColumn(const std::string& name) {
    if (name.empty()) return;
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.columns.insert(UpperAscii(name));
}

// An empty name needs no check: RegisterColumn stores none, so the lookup finds nothing.
bool IsSecretColumn(const std::string& name) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.columns.count(UpperAscii(name)) > 0;
}

}  // namespace secrets
