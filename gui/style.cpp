/*
 * Maps the platform's colours and fonts to Qt's and paints widgets through their palettes. The two
 * Apply functions take their colour from ColorOf and leave the widget untouched when there is none
 * or it is already in place, so repeated calls cost little.
 */
#include "gui/style.h"

#include <QPalette>
#include <QStringList>
#include <QWidget>

#include "gui/keys.h"

namespace gui {

std::optional<QColor> ColorOf(plat::TColor color) {
    switch (color) {
    case plat::TColor::clDefault: return std::nullopt;
    case plat::TColor::clWindow:
    case plat::TColor::clWhite: return QColor(0xFF, 0xFF, 0xFF);
    case plat::TColor::clBtnFace: return QColor(0xF0, 0xF0, 0xF0);
    case plat::TColor::clInfoBk: return QColor(0xFF, 0xFF, 0xE1);   // the light yellow of tool tips
    }
    return std::nullopt;
}

QFont FontOf(const plat::TFont& font) {
    QFont result;
    // The condensed face keeps texts near the widths the screens were laid out for.
    result.setFamilies(QStringList{ToQString(font.Name), QStringLiteral("DejaVu Sans Condensed"),
                                   QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    // Height wins over Size and loses its sign: -11 and 11 both give 11 pixels. With Height 0,
    // Size counts in points, and 0 or less becomes 8.
    if (font.Height != 0)
        result.setPixelSize(font.Height < 0 ? -font.Height : font.Height);
    else
        result.setPointSize(font.Size > 0 ? font.Size : 8);
    result.setBold(font.Bold);
    return result;
}

void ApplyWindowColor(QWidget& widget, plat::TColor color) {
    const auto rgb = ColorOf(color);
    if (!rgb) return;
    // The colour alone is no reason to skip: the palette may hold it while autoFillBackground is
    // off, and the fill must still be turned on.
    if (widget.autoFillBackground() && widget.palette().color(QPalette::Window) == *rgb) return;
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, *rgb);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

void ApplyBaseColor(QWidget& widget, plat::TColor color) {
    const auto rgb = ColorOf(color);
    if (!rgb || widget.palette().color(QPalette::Base) == *rgb) return;
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Base, *rgb);
    widget.setPalette(palette);
}

}  // namespace gui
