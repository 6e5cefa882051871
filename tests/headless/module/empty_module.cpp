// A module with the shell's three entries and nothing behind them: the
// session tests load and unload it around a screen they make themselves.
#define SUP_EXPORT extern "C" __attribute__((visibility("default")))

SUP_EXPORT void Initialize() {}
SUP_EXPORT void IniProc() {}
SUP_EXPORT void Finalize() {}
