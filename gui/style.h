#pragma once
// How the platform's colours and fonts look on screen.
#include <QColor>
#include <QFont>
#include <optional>

#include "platform/controls.h"

class QWidget;

namespace gui {

// nullopt for clDefault: the widget keeps its parent's colour.
std::optional<QColor> ColorOf(plat::TColor color);

// The class library's font; "MS Sans Serif" falls back to a sans-serif face.
QFont FontOf(const plat::TFont& font);

// Background of a container or a label.
void ApplyWindowColor(QWidget& widget, plat::TColor color);
// Background of an edit, a memo or a grid (the text area).
void ApplyBaseColor(QWidget& widget, plat::TColor color);

}  // namespace gui
