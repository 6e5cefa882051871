#pragma once
#include "platform/controls.h"

// Puts the focus back in a field after a refusal. A failure to move the
// focus must not replace the refusal that is already travelling.
inline void RefocusQuietly(plat::TWinControl& control) {
    try {
        control.SetFocus();
    } catch (...) {
    }
}
