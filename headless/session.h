#pragma once
// One headless operator session: runs the commands of a script against the
// screen's module, with the headless host installed and the trace written to
// the given stream.
//
// The shell's own windows are a main form "frmPrincipal" (the application's
// main form) and a second child window "frmOutra" that `activate` brings to
// the front before returning to the screen. The screen is the newest open
// form that the module made.
//
// Every command that reaches the screen runs as one operator action: a
// silent abort ends it without a word, any other error goes to the shell's
// error display (a trace line), and the session goes on. A ScriptError ends
// the session.
#include <ostream>
#include <vector>

#include "headless/headless_host.h"
#include "headless/script.h"
#include "headless/trace.h"
#include "loader/module_loader.h"
#include "platform/stdctrls.h"

namespace headless {

class Session {
public:
    explicit Session(std::ostream& out);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs the commands in order; raises ScriptError carrying the line.
    void Run(const std::vector<Command>& commands);
    // Destroys what the module made and unloads it; raises loader::ModuleError.
    void Shutdown();

    HeadlessHost& Host() { return host_; }
    Trace& GetTrace() { return trace_; }
    plat::TForm* ScreenForm() const;

private:
    void Execute(const Command& command);
    // Runs an operator action the way the shell does.
    template <class Fn>
    void Act(Fn&& action);

    void Open();
    void Unload(const Command& command);
    plat::TForm& RequireScreen(const Command& command) const;
    plat::TComponent& RequireComponent(const Command& command) const;
    template <class T>
    T& Require(const Command& command, const char* what) const;
    plat::TDBGrid& GridFor(const Command& command) const;
    void Focus(plat::TWinControl& control);
    void TypeKeys(plat::TWinControl& control, const std::u32string& keys);
    void Click(const Command& command);

    void Show(const Command& command);
    void Dump(const Command& command);
    void Buttons(const Command& command);

    Trace trace_;
    HeadlessHost host_;
    loader::ModuleLoader module_;
    plat::TForm main_{"frmPrincipal"};
    plat::TForm other_{"frmOutra"};
};

}  // namespace headless
