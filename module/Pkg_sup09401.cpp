// The module's exported entries.
#include "module/module_api.h"
#include "screen/Cli_sup09401.h"

#define SUP_EXPORT __attribute__((visibility("default")))

namespace {
const char* const kUnits[] = {"Pkg_sup09401", "Cli_sup09402", "Cli_sup09401"};
const Sup09401PackageInfo kPackageInfo = {"Pkg_sup09401", 3, kUnits, 1};
}  // namespace

extern "C" {

SUP_EXPORT void IniProc() { CriaDadosFornInternet(); }

// The units hold no start-up work of their own.
SUP_EXPORT void Initialize() {}

// Releases what the screen's unit holds for the module's lifetime.
SUP_EXPORT void Finalize() { FinalizeScreenUnit(); }

SUP_EXPORT const Sup09401PackageInfo* GetPackageInfoTable() { return &kPackageInfo; }
}
