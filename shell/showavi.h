#pragma once
#include <string>

#include "platform/controls.h"

namespace Showavi {
// Busy animation over the shell's main form. Both are safe to repeat;
// stopping with none showing does nothing.
void ActiveShowAvi(plat::TForm* mainForm, int kind, const std::string& text);
void DeactiveShowAvi();
bool Showing();
}
