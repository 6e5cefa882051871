/*
 * Puts a scripted operator behind the shell: constructing the object makes it the installed host,
 * so message boxes, modal forms, list picks and remote-call notices arrive here instead of on a
 * screen. Each request adds a line to one shared log, beginning with a word for its kind, and
 * requests that need a reply take it from fields the test fills beforehand.
 */
#pragma once
// A host that records what the shell asks of the operator and answers from
// a script, installed for the lifetime of the object.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

class FakeHost : public plat::IHost {
public:
    // Destruction sets the host to null and does not bring back an earlier one, so keep a single
    // instance alive at a time.
    FakeHost() { plat::SetHost(this); }
    ~FakeHost() override { plat::SetHost(nullptr); }

    std::vector<std::string> log;                 // one line per request, in order
    std::deque<int> answers;                      // for MessageDlg; default mrOk
    std::optional<int> pick;                      // for PickFromList
    std::optional<plat::FindRequest> find;        // for AskFind

    int MessageDlg(const std::string& text, plat::TMsgDlgType type, unsigned, int) override {
        log.push_back(std::string(TypeName(type)) + " " + text);
        // Each call uses up one answer: with two queued, the third message box gets mrOk.
        if (answers.empty()) return plat::mrOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowError(const std::string& text) override { log.push_back("shown-error " + text); }
    void ShowModal(plat::TForm& dialog) override { log.push_back("modal " + dialog.Name()); }
    std::optional<int> PickFromList(const std::string& title, plat::TDataSet&) override {
        log.push_back("list " + title);
        // Unlike answers, this is not consumed: every pick returns the same value until the test
        // changes it.
        return pick;
    }
    std::optional<plat::FindRequest> AskFind(plat::TDataSet& dataSet) override {
        log.push_back("find " + dataSet.Name);
        return find;
    }
    void BusyStart(const std::string& text) override { log.push_back("busy " + text); }
    void BusyStop() override { log.push_back("idle"); }
    void RemoteCall(const std::string& method, const std::vector<plat::Variant>& args) override {
        // Only the number of arguments is logged, so a login call with two reads "call GetVdLogin
        // 2".
        log.push_back("call " + method + " " + std::to_string(args.size()));
    }

private:
    static const char* TypeName(plat::TMsgDlgType type) {
        switch (type) {
            case plat::TMsgDlgType::mtError: return "error";
            case plat::TMsgDlgType::mtWarning: return "warning";
            case plat::TMsgDlgType::mtInformation: return "info";
            case plat::TMsgDlgType::mtConfirmation: return "confirm";
            default: return "custom";
        }
    }
};
