/*
 * Splits a Qt key event into two results that are worked out separately: a virtual key with shift
 * bits, and the characters typed. The key code alone decides the first; the second comes from the
 * key for Backspace, Tab, Enter and Escape, and from the event's text for the rest. Text committed
 * by an input method goes through CommittedChars instead, and the two string helpers convert
 * between UTF-8 and QString.
 */
#include "gui/keys.h"

#include <QKeyEvent>

#include "platform/controls.h"

namespace gui {

namespace {

unsigned VirtualKeyOf(int key) {
    switch (key) {
    case Qt::Key_Backspace: return vkBack;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; the shift bit set by TranslateKey keeps the two apart.
    case Qt::Key_Backtab: return vkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vkReturn;
    case Qt::Key_Escape: return vkEscape;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_PageUp: return vkPrior;
    case Qt::Key_PageDown: return vkNext;
    case Qt::Key_End: return vkEnd;
    case Qt::Key_Home: return vkHome;
    case Qt::Key_Left: return vkLeft;
    case Qt::Key_Up: return vkUp;
    case Qt::Key_Right: return vkRight;
    case Qt::Key_Down: return vkDown;
    case Qt::Key_Insert: return vkInsert;
    case Qt::Key_Delete: return vkDelete;
    default: break;
    }
    // Digits, letters and function keys are consecutive in Qt, so an offset is enough: F3 gives
    // 112 + 2 = 114. Letters give the capital's code whatever case is typed.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<unsigned>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<unsigned>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return vkF1 + static_cast<unsigned>(key - Qt::Key_F1);
    return 0;
}

bool IsTypedControl(char32_t ch) { return ch == 8 || ch == 9 || ch == 13 || ch == 27; }

}  // namespace

PlatformKey TranslateKey(const QKeyEvent& event) {
    PlatformKey result;
    result.virtualKey = VirtualKeyOf(event.key());
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & Qt::ShiftModifier) result.shift |= plat::ssShift;
    if (mods & Qt::AltModifier) result.shift |= plat::ssAlt;
    if (mods & Qt::ControlModifier) result.shift |= plat::ssCtrl;

    // Control and Alt combinations are commands, not typing.
    const bool command = (mods & (Qt::ControlModifier | Qt::AltModifier)) != 0;
    // Handled before the command test, so Ctrl+Enter still types 13, while Ctrl+Tab types nothing.
    switch (event.key()) {
    case Qt::Key_Backspace: result.chars = U"\b"; return result;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: result.chars = command ? U"" : U"\t"; return result;
    case Qt::Key_Return:
    case Qt::Key_Enter: result.chars = U"\r"; return result;
    case Qt::Key_Escape: result.chars = U"\x1b"; return result;
    default: break;
    }
    // Virtual key and shift bits are already filled in, so Ctrl+C still arrives as a key, only
    // without characters.
    if (command) return result;
    // Going through UTF-32 keeps a character outside the basic plane as one element, not two
    // surrogates.
    for (char32_t ch : event.text().toStdU32String()) {
        if (ch >= 32 && ch != 127) result.chars.push_back(ch);
        else if (IsTypedControl(ch)) result.chars.push_back(ch);
    }
    return result;
}

bool IsCaretKey(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    // Shift is allowed, as it only extends the selection.
    case Qt::Key_End: return (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
    default: return false;
    }
}

std::u32string CommittedChars(const QString& text) {
    std::u32string chars;
    // Unlike TranslateKey, this drops tabs and line breaks too: "a", newline, "b" gives "ab".
    for (char32_t ch : text.toStdU32String())
        if (ch >= 32 && ch != 127) chars.push_back(ch);
    return chars;
}

QString ToQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace gui
