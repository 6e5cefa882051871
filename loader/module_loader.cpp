/*
 * Holds one dlopen handle together with the entry addresses taken from it. A successful Load makes
 * IniProc callable any number of times until Unload, after which Load may be called again. The
 * handle is set last in Load and cleared first in Unload, so a failure on either side leaves the
 * loader in the unloaded state.
 */
#include "loader/module_loader.h"

#include <dlfcn.h>

#include <filesystem>

#include "shell/morvane.h"

namespace loader {

namespace {

template <class Fn>
Fn Entry(void* handle, const char* name, const std::string& path) {
    // Discards an older error, so that the reason read below belongs to this dlsym.
    dlerror();
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        const char* reason = dlerror();
        throw ModuleError("the module " + path + " has no entry " + name + (reason ? std::string(": ") + reason : ""));
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

std::string DefaultModulePath() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the current directory stands in for the program's own.
    const auto dir = error ? std::filesystem::current_path() : exe.parent_path();
    return (dir / "libsup09401.so").string();
}

std::string ConfiguredModulePath() {
    auto configured = Morvane::Settings::Instance().Find("module.path");
    return configured && !configured->empty() ? *configured : DefaultModulePath();
}

ModuleLoader::~ModuleLoader() {
    try {
        Unload();
    } catch (...) {
        // Destructors stay quiet; an explicit Unload reports.
    }
}

void ModuleLoader::Load(const std::string& path) {
    if (handle_) return;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        throw ModuleError("cannot load the module " + path + ": " + (reason ? reason : "unknown reason"));
    }
    try {
        // All three entries are looked up before Initialize runs, so a module lacking one is
        // turned away without being initialised.
        auto initialize = Entry<void (*)()>(handle, "Initialize", path);
        iniProc_ = Entry<void (*)()>(handle, "IniProc", path);
        finalize_ = Entry<void (*)()>(handle, "Finalize", path);
        initialize();
    } catch (const ModuleError&) {
        dlclose(handle);
        throw;
    } catch (const std::exception& e) {
        dlclose(handle);
        throw ModuleError("the module " + path + " failed to initialise: " + e.what());
    }
    handle_ = handle;
    path_ = path;
}

void ModuleLoader::IniProc() {
    if (!handle_) throw ModuleError("the module is not loaded");
    iniProc_();
}

void ModuleLoader::Unload() {
    if (!handle_) return;
    void* handle = handle_;
    // Cleared before finalize runs: if it throws, the destructor does not finalise and close a
    // second time.
    handle_ = nullptr;
    iniProc_ = nullptr;
    auto finalize = finalize_;
    finalize_ = nullptr;
    try {
        finalize();
    } catch (...) {
        dlclose(handle);
        throw;
    }
    if (dlclose(handle) != 0) {
        const char* reason = dlerror();
        throw ModuleError("cannot unload the module " + path_ + ": " + (reason ? reason : "unknown reason"));
    }
}

}  // namespace loader
