/*
 * Keeps message texts by exact key and shows them in dialogs. ShowMsg takes its text from Msg, so
 * an unknown key raises before a dialog opens.
 */
#include "shell/messages.h"

#include "platform/exceptions.h"

void TMessages::Add(const std::string& key, const std::string& text) {
    for (auto& item : Items) {
        if (item.first == key) {
            item.second = text;   // one text per key: a second Add replaces it
            return;
        }
    }
    Items.emplace_back(key, text);
}

std::string TMessages::Msg(const std::string& key) const {
    // Items is public and may be filled directly; of duplicate keys the first wins.
    for (const auto& item : Items) {
        if (item.first == key) return item.second;
    }
    throw plat::Exception("Mensagem não cadastrada: " + key);
}

int TMessages::ShowMsg(const std::string& key, plat::TMsgDlgType type, unsigned buttons, int helpContext) const {
    return plat::MessageDlg(Msg(key), type, buttons, helpContext);
}
