#pragma once
// A screen built directly, without a shell or a server, over a host that
// records what it is asked to show.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "screen/Cli_sup09401.h"
#include "shell/morvane.h"

namespace records_test {

class RecordingHost : public plat::IHost {
public:
    std::vector<std::string> messages;
    std::function<void(plat::TForm&)> onModal;   // answers a modal dialog
    int modals = 0;

    int MessageDlg(const std::string& text, plat::TMsgDlgType, unsigned, int) override {
        messages.push_back(text);
        return plat::mrOk;
    }
    void ShowError(const std::string& text) override { messages.push_back(text); }
    void ShowModal(plat::TForm& dialog) override {
        ++modals;
        if (onModal) onModal(dialog);
    }
    std::optional<int> PickFromList(const std::string&, plat::TDataSet&) override { return std::nullopt; }
    std::optional<plat::FindRequest> AskFind(plat::TDataSet&) override { return std::nullopt; }
    void BusyStart(const std::string&) override {}
    void BusyStop() override {}
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetHost(&host);
        Morvane::Settings::Instance().Set("crypto.key", "test-key");
        screen = std::make_unique<TfrmDadosFornInternetNovo>();
        boSenhaAlterada = false;
    }
    void TearDown() override {
        screen.reset();
        plat::SetHost(nullptr);
        Morvane::Settings::Instance().Reset();
        boSenhaAlterada = false;
    }

    // Loads rows into a dataset as the server would send them.
    static void Load(plat::TClientDataSet& dataSet, const std::vector<plat::Row>& rows) {
        plat::DataPacket packet{dataSet.FieldDefs(), rows};
        dataSet.SetData(plat::Variant::FromPacket(packet));
    }

    // A row of the dataset's layout with the given fields set, the rest Null.
    static plat::Row RowOf(const plat::TDataSet& dataSet,
                           const std::vector<std::pair<std::string, plat::Variant>>& values) {
        plat::Row row(dataSet.Fields().size(), plat::Variant::Null());
        for (const auto& [name, value] : values) row[dataSet.FieldByName(name).Index()] = value;
        return row;
    }

    RecordingHost host;
    std::unique_ptr<TfrmDadosFornInternetNovo> screen;
};

}  // namespace records_test
