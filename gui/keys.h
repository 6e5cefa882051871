#pragma once
// Translation of Qt key events into the platform's key vocabulary: the
// virtual-key code with its shift state (for KeyDown) and the characters
// the key types (for KeyPress). The platform decides what they do.
#include <QString>
#include <string>

class QKeyEvent;

namespace gui {

// Virtual-key codes of the desktop class library.
enum VirtualKey : unsigned {
    vkBack = 8, vkTab = 9, vkReturn = 13, vkEscape = 27, vkSpace = 32,
    vkPrior = 33, vkNext = 34, vkEnd = 35, vkHome = 36,
    vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40,
    vkInsert = 45, vkDelete = 46, vkF1 = 112,
};

struct PlatformKey {
    unsigned virtualKey = 0;   // 0: no key the platform knows
    unsigned shift = 0;        // plat::TShiftState bits
    std::u32string chars;      // typed characters: printable ones, 8, 9, 13, 27
};

PlatformKey TranslateKey(const QKeyEvent& event);

// Keys that only move the caret or the selection inside a line edit.
bool IsCaretKey(const QKeyEvent& event);

// Characters committed by an input method, printable ones only.
std::u32string CommittedChars(const QString& text);

QString ToQString(const std::string& utf8);
std::string ToUtf8(const QString& text);

}  // namespace gui
