#include "gui/shortcuts.h"

#include <QKeyEvent>

namespace gui {

// Function keys and Ins: an edit types none of them, and the platform's grid
// keeps Ctrl+Del, the arrows, Tab, Enter and Escape for itself. Cancelar
// drops the work without a question, so it needs Ctrl with the key of
// Verificar, whose reload it does (as a browser's Ctrl+F5 reloads without
// what it holds); Excluir asks first, with Não as the default.
const std::vector<RecordCommand>& RecordCommands() {
    static const std::vector<RecordCommand> commands = {
        {0, QLatin1Char('I'), QKeySequence(Qt::Key_Insert), false},              // Incluir
        {1, QLatin1Char('A'), QKeySequence(Qt::Key_F4), false},                  // Alterar
        {2, QLatin1Char('E'), QKeySequence(Qt::Key_F8), true},                   // Excluir
        {3, QLatin1Char('P'), QKeySequence(Qt::Key_F3), false},                  // Procurar
        {4, QLatin1Char('V'), QKeySequence(Qt::Key_F5), false},                  // Verificar
        {5, QLatin1Char('C'), QKeySequence(Qt::CTRL | Qt::Key_F5), true},        // Cancelar
        {6, QLatin1Char('O'), QKeySequence(Qt::Key_F10), false},                 // Confirmar
        {7, QLatin1Char('1'), QKeySequence(), false},                            // Adicional 1
        {8, QLatin1Char('2'), QKeySequence(), false},                            // Adicional 2
    };
    return commands;
}

const RecordCommand* RecordCommandAt(int item) {
    for (const RecordCommand& command : RecordCommands())
        if (command.item == item) return &command;
    return nullptr;
}

QString WithMnemonic(const QString& caption, QChar mnemonic) {
    QString escaped = caption;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped.at(i) == QLatin1Char('&')) {
            ++i;   // an escaped '&'
            continue;
        }
        if (escaped.at(i).toCaseFolded() == mnemonic.toCaseFolded()) return escaped.insert(i, QLatin1Char('&'));
    }
    return escaped;
}

QString WithKey(const QString& text, const QKeySequence& key) {
    if (key.isEmpty()) return text;
    if (text.isEmpty()) return key.toString(QKeySequence::NativeText);
    return text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

QKeySequence SearchKey() { return QKeySequence(Qt::Key_F2); }

bool IsSearchKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_F2) return mods == Qt::NoModifier;
    return event.key() == Qt::Key_Down && mods == Qt::AltModifier;
}

// Ctrl+Tab is the page control's in the class library; the child windows
// take Ctrl+F6 instead.
QList<QKeySequence> NextTabKeys() {
    return {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)};
}

// Qt sends Ctrl+Shift+Tab as Backtab and matches it to this sequence itself.
QList<QKeySequence> PreviousTabKeys() {
    return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)};
}

QKeySequence NextWindowKey() { return QKeySequence(Qt::CTRL | Qt::Key_F6); }

}  // namespace gui
