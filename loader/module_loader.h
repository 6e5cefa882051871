#pragma once
// Loads the screen's module the way the shell does: dlopen with every symbol
// bound at once and kept local, the entries Initialize, IniProc and Finalize
// looked up by name, the units' initialisation run on load and their
// finalisation before unloading. Shared by the headless host and the desktop
// front end.
#include <stdexcept>
#include <string>

namespace loader {

// The module cannot be loaded or lacks an entry.
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the module is looked for: the setting module.path, else
// libsup09401.so next to the running program.
std::string DefaultModulePath();
std::string ConfiguredModulePath();

class ModuleLoader {
public:
    ModuleLoader() = default;
    ~ModuleLoader();   // unloads when still loaded
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Path() const { return path_; }

    // dlopen and Initialize; raises ModuleError. Loading twice does nothing.
    void Load(const std::string& path);
    // Calls the module's IniProc; errors of the screen travel on.
    void IniProc();
    // Finalize, then dlclose. Every object made by the module's code must be
    // gone by then.
    void Unload();

private:
    void* handle_ = nullptr;
    std::string path_;
    void (*iniProc_)() = nullptr;
    void (*finalize_)() = nullptr;
};

}  // namespace loader
