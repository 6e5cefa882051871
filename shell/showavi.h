#pragma once
#include <string>

#include "platform/controls.h"

namespace Showavi {
// Busy animation over the shell's main form. Both are safe to repeat;
// stopping with none showing does nothing.
void ActiveShowAvi(plat::TForm* mainForm, int kind, const std::string& text);
void DeactiveShowAvi();
bool Showing();

// The animation for the length of a scope: started by the constructor,
// stopped at Stop() or, at the latest, when the scope ends however it ends.
class Busy {
public:
    Busy(plat::TForm* mainForm, int kind, const std::string& text) { ActiveShowAvi(mainForm, kind, text); }
    ~Busy() { Stop(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    void Stop() {
        if (running_) DeactiveShowAvi();
        running_ = false;
    }

private:
    bool running_ = true;
};
}
