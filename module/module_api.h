#pragma once
// Entries of the loadable module, exported with C linkage. The shell loads
// the module, runs Initialize, calls IniProc whenever the operator opens
// the screen, and runs Finalize before unloading it.
extern "C" {

// Opens the screen "SUP09401" (creates it once, shows it).
void IniProc();
// Runs the units' initialisation, in the module's unit order.
void Initialize();
// Runs the units' finalisation, in reverse order (releases stSenhaWeb).
void Finalize();

struct Sup09401PackageInfo {
    const char* name;          // "Pkg_sup09401"
    int unitCount;
    const char* const* units;  // in initialisation order
    int runtimeOnly;           // 1: a run-time-only package
};
const Sup09401PackageInfo* GetPackageInfoTable();
}
