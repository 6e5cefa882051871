#pragma once
// The desktop's fixed keys, in one table: the record commands of the
// screen's base (menu "Manutenção" and the toolbar), the key that opens the
// search list of a field, and the keys that switch the tabs of a page
// control and the child windows. The menu, the tooltips, the renderer and
// README's table all read them from here.
#include <QKeySequence>
#include <QList>
#include <QString>
#include <vector>

class QKeyEvent;

namespace gui {

struct RecordCommand {
    int item;             // index into TfrmPadraoSimples::MenuItems() and ToolbarButtons()
    QChar mnemonic;       // the letter underlined in the menu
    QKeySequence key;     // empty: no key of its own
    bool destructive;     // drops or deletes what the operator has
};

// The nine entries of the menu, in the menu's order.
const std::vector<RecordCommand>& RecordCommands();
// The command of a toolbar button or menu item by its index; nullptr when none.
const RecordCommand* RecordCommandAt(int item);

// The caption with an '&' before its mnemonic letter (the first one, letter
// case ignored); '&' already in the caption shows as itself.
QString WithMnemonic(const QString& caption, QChar mnemonic);
// "Incluir (Ins)": a tooltip that names the key.
QString WithKey(const QString& text, const QKeySequence& key);

// F2, and Alt+Down as on a drop-down: the search list of the focused field.
QKeySequence SearchKey();
bool IsSearchKey(const QKeyEvent& event);

// The next and the previous tab of a page control; the next child window.
QList<QKeySequence> NextTabKeys();
QList<QKeySequence> PreviousTabKeys();
QKeySequence NextWindowKey();

}  // namespace gui
