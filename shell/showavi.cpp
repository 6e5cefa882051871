#include "shell/showavi.h"

#include "platform/host.h"

namespace Showavi {
namespace {
bool showing = false;
}

void ActiveShowAvi(plat::TForm* /*mainForm*/, int /*kind*/, const std::string& text) {
    // The host draws the one busy animation; a new start replaces the old one.
    DeactiveShowAvi();
    if (plat::HasHost()) plat::Host().BusyStart(text);
    showing = true;
}

void DeactiveShowAvi() {
    if (!showing) return;
    showing = false;   // first, so that a failing host cannot leave it stuck
    if (plat::HasHost()) plat::Host().BusyStop();
}

bool Showing() { return showing; }

}  // namespace Showavi
