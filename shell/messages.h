#pragma once
// TMessages: a component holding key and text pairs.
#include <string>
#include <utility>
#include <vector>

#include "platform/controls.h"
#include "platform/host.h"

class TMessages : public plat::TComponent {
public:
    using plat::TComponent::TComponent;
    const char* ClassName() const override { return "TMessages"; }

    std::vector<std::pair<std::string, std::string>> Items;

    void Add(const std::string& key, const std::string& text);
    // The text stored for the key (exact match); raises for an unknown key.
    std::string Msg(const std::string& key) const;
    // Shows the key's text; returns the button pressed (mrYes = 6).
    int ShowMsg(const std::string& key, plat::TMsgDlgType type, unsigned buttons, int helpContext) const;
};
