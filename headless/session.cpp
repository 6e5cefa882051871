/*
 * Carries out parsed commands on the screen that a loaded module has opened, and prints the
 * results of show, dump and buttons to the trace. Run takes the commands in order; Execute finds
 * the target on the last opened form that is not closed, and operator actions run inside Act,
 * which turns an ordinary exception into an error shown by the host. Script and module errors pass
 * through Act and end the run. The session installs its host and main form globally for its
 * lifetime, and the module must stay loaded until its forms are destroyed.
 */
#include "headless/session.h"

#include <algorithm>

#include "platform/dbctrls.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "shell/localdb.h"
#include "shell/morvane.h"
#include "shell/padrao.h"

namespace headless {

namespace {

const char* Bit(bool value) { return value ? "1" : "0"; }

// One value per field in the order of Fields(); Dump relies on that order when it pairs a row's
// cells with the fields to decide what to mask.
plat::Row CurrentValues(const plat::TDataSet& dataSet) {
    plat::Row row;
    for (const auto& field : dataSet.Fields()) row.push_back(field->Value());
    return row;
}

// The records of a dataset in field order, as the operator would see them:
// a record being edited or inserted shows its edit buffer in its place.
std::vector<plat::Row> DumpRows(plat::TDataSet& dataSet) {
    std::vector<plat::Row> rows;
    if (!dataSet.Active()) return rows;
    // A client dataset is read from its data packet, which leaves its current record alone. Other
    // datasets have to be walked record by record.
    auto* client = dynamic_cast<plat::TClientDataSet*>(&dataSet);
    if (!client) {
        // Local queries are never edited: walk them and come back.
        if (dataSet.Editing()) return {CurrentValues(dataSet)};
        dataSet.SettleSource(true);   // every row, at its exact place
        // Walking moves the current record, so its 1-based number is kept and restored afterwards.
        // With 0 there was no current record to return to.
        const int saved = dataSet.RecNo();
        for (int recNo = 1; recNo <= dataSet.RecordCount(); ++recNo) {
            dataSet.SetRecNo(recNo);
            rows.push_back(CurrentValues(dataSet));
        }
        if (saved > 0) dataSet.SetRecNo(saved);
        return rows;
    }

    // Held in a named local because packet may refer into it while the rows are copied.
    const plat::Variant data = client->Data();
    if (data.IsPacket()) {
        const plat::DataPacket& packet = data.AsPacket();
        std::vector<int> columns;
        // Packet columns need not follow the order of the fields, so each field is mapped to its
        // column once. A negative index, or one beyond the end of a shorter row, gives Null below.
        for (const auto& field : dataSet.Fields()) columns.push_back(packet.FieldIndex(field->FieldName()));
        for (const auto& stored : packet.rows) {
            plat::Row row;
            for (int column : columns)
                row.push_back(column >= 0 && column < int(stored.size()) ? stored[column] : plat::Variant::Null());
            rows.push_back(std::move(row));
        }
    }
    // RecNo is 1-based. With RecNo 3, at is 2: an edit replaces rows[2], while an insert puts the
    // new record before the stored third row. The clamp keeps the insert position valid when RecNo
    // is 0 or lies past the end, as in an empty dataset.
    const int at = dataSet.RecNo() - 1;
    if (dataSet.State() == plat::TDataSetState::dsEdit && at >= 0 && at < int(rows.size()))
        rows[at] = CurrentValues(dataSet);
    else if (dataSet.State() == plat::TDataSetState::dsInsert)
        rows.insert(rows.begin() + std::clamp(at, 0, int(rows.size())), CurrentValues(dataSet));
    return rows;
}

// The text as the operator sees it; for a grid, the selected cell (its
// editor while one is open), masked in a secret column.
nlohmann::json ShownText(Trace& trace, const plat::TControl& control) {
    if (auto* grid = dynamic_cast<const plat::TDBGrid*>(&control)) {
        const plat::TField* field = grid->SelectedField();
        const bool secret = Trace::SecretField(field);
        if (grid->EditorMode()) return trace.Value(grid->EditorText(), secret);
        plat::TDataSet* dataSet = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        // Without a selected column, a dataset or a record there is no cell to read, and the text
        // is empty.
        if (!field || !dataSet || dataSet->IsEmpty()) return "";
        return trace.Value(field->DisplayText(), secret);
    }
    return trace.Value(control.DisplayText());
}

}  // namespace

// The platform gets plain pointers to members of this object, so a session must stay at its
// address until the destructor takes them back.
Session::Session(std::ostream& out) : trace_(out), host_(trace_) {
    plat::SetHost(&host_);
    Application().MainForm = &main_;
}

Session::~Session() {
    try {
        Shutdown();
    } catch (...) {
        // Shutdown reports through an explicit call; a destructor stays quiet.
    }
    // main_ is about to be destroyed, so the application must not keep its address. A main form
    // set by someone else is left in place.
    if (Application().MainForm == &main_) Application().MainForm = nullptr;
    plat::SetHost(nullptr);
}

// Also runs from the destructor after an unload command, so each step must bear being repeated.
// The order matters: forms first, then the host's pointer to one of them, and the module's code
// last.
void Session::Shutdown() {
    // The module's forms run the module's code even as they are destroyed.
    Application().DestroyAll();
    host_.ForgetActiveChild();
    module_.Unload();
}

// Searches from the newest form back and skips the session's own two forms. Closed forms are
// tested for because one may stay in the list until releases are processed. The result is not
// owned, and null means that no screen is open.
plat::TForm* Session::ScreenForm() const {
    const auto& forms = Application().Forms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        plat::TForm* form = it->get();
        if (form != &main_ && form != &other_ && !form->Closed()) return form;
    }
    return nullptr;
}

// Runs one operator action. The order of the handlers matters: ScriptError is itself a
// std::exception and would be shown as an ordinary message if the general handler came first.
// After an error that was shown the script goes on with its next command. Whatever ShowError
// itself throws is not caught here and reaches Run.
template <class Fn>
void Session::Act(Fn&& action) {
    try {
        action();
    } catch (const ScriptError&) {
        throw;
    } catch (const loader::ModuleError&) {
        throw;
    } catch (const plat::EAbort&) {
        // A refusal that was already shown.
    } catch (const std::exception& e) {
        host_.ShowError(e.what());
    }
}

void Session::Run(const std::vector<Command>& commands) {
    for (const Command& command : commands) {
        try {
            Execute(command);
            Application().ProcessReleases();
            plat::TForm* active = host_.ActiveChild();
            // The pointer is only compared, not followed, so this works even if its form has just
            // been destroyed. A stale address left in the host could later match a new form, which
            // would then pass for the active one and miss its activation.
            if (active && active != &other_ && active != ScreenForm()) host_.ForgetActiveChild();
        } catch (const ScriptError& e) {
            throw ScriptError(e.Line() ? e.Line() : command.line, e.Reason());
        } catch (const loader::ModuleError& e) {
            throw ScriptError(command.line, e.what());
        } catch (const std::exception& e) {
            // Outside an operator action: a setting refused, a control that cannot be shown.
            throw ScriptError(command.line, e.what());
        }
        // Reached when nothing was thrown, so it catches a script error that the screen's code
        // swallowed, before the next command can run.
        if (host_.Failure()) throw ScriptError(command.line, host_.Failure()->Reason());
    }
}

// Exceptions thrown inside Act are shown and the script continues; those thrown outside it, as by
// set or by the search for a control, end the script. A new command that runs the screen's code
// therefore belongs in Act.
void Session::Execute(const Command& command) {
    using V = Command::Verb;
    switch (command.verb) {
        case V::Set:
            Morvane::WarnIfUnknown(command.name, "linha " + std::to_string(command.line) + " do roteiro");
            Morvane::Settings::Instance().Set(command.name, command.text);
            break;
        case V::Open: Open(); break;
        case V::Activate: {
            plat::TForm& screen = RequireScreen(command);
            Act([&] {
                // Showing a form that is already active does not run its activation event. Making
                // other_ active first ensures that the screen's Show counts as a change.
                other_.Show();
                screen.Show();
            });
            break;
        }
        case V::Close: {
            plat::TForm& screen = RequireScreen(command);
            Act([&] { screen.Close(); });
            break;
        }
        case V::Unload: Unload(command); break;
        case V::Focus: {
            auto& control = Require<plat::TWinControl>(command, "a control that takes the focus");
            Act([&] { Focus(control); });
            break;
        }
        case V::Type: {
            auto& control = Require<plat::TWinControl>(command, "a control that takes the focus");
            // Done before the first key is sent, because the screen's code may write to the trace
            // while the typing is still going on.
            trace_.Watch(command.text);
            Act([&] { TypeKeys(control, plat::text::ToU32(command.text)); });
            break;
        }
        case V::Key: {
            auto& control = Require<plat::TWinControl>(command, "a control that takes the focus");
            // Sends exactly one character: key NAME 13 types a carriage return. The parser has
            // already limited the number to the Unicode range.
            Act([&] { TypeKeys(control, std::u32string(1, char32_t(command.number))); });
            break;
        }
        case V::Check: {
            auto& box = Require<plat::TDBCheckBox>(command, "a check box");
            Act([&] {
                // Both steps share one Act, so if taking the focus throws, the box is not clicked.
                Focus(box);
                box.Click();
            });
            break;
        }
        case V::Click: Click(command); break;
        case V::Tab: {
            auto& sheet = Require<plat::TTabSheet>(command, "a tab");
            // Checked outside the action, which follows this pointer without a test.
            if (!sheet.PageControl()) throw ScriptError(command.line, "the tab " + command.name + " has no page control");
            Act([&] { sheet.PageControl()->SelectTab(&sheet); });
            break;
        }
        case V::Cell: {
            plat::TDBGrid& grid = GridFor(command);
            Act([&] {
                plat::TDataSet* dataSet = grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
                // The command cell 3 FIELD selects row 3; cell FIELD, where number is 0, takes the
                // dataset's current record, or row 0 if the grid has no dataset.
                const int row = command.number ? command.number : (dataSet ? dataSet->RecNo() : 0);
                grid.SelectCell(row, command.name);
            });
            break;
        }
        case V::Pick: {
            plat::TForm& screen = RequireScreen(command);
            // The cast of a null pointer is null, so a screen without an active control ends in
            // the same error as one whose focus is elsewhere.
            auto* grid = dynamic_cast<plat::TDBGrid*>(screen.ActiveControl());
            if (!grid) throw ScriptError(command.line, "pick needs a grid with the focus");
            Act([&] { grid->Pick(command.text); });
            break;
        }
        // Only queued here, so an answer must stand in the script before the command that opens
        // its dialog.
        case V::Answer: host_.Queue(command.answer); break;
        case V::Show: Show(command); break;
        case V::Dump: Dump(command); break;
        case V::Buttons: Buttons(command); break;
    }
}

// The module is loaded once; a further open calls IniProc again in the module already present.
// Loading stays outside Act, so any failure there ends the script.
void Session::Open() {
    if (!module_.Loaded()) module_.Load(loader::ConfiguredModulePath());
    Act([&] { module_.IniProc(); });
}

// Closes the current screen like an operator, and takes the module down only if that succeeded.
void Session::Unload(const Command& command) {
    if (!module_.Loaded()) throw ScriptError(command.line, "unload: the module is not loaded");
    if (plat::TForm* screen = ScreenForm()) {
        // Act may have shown an error instead of throwing, so Closed() is what tells whether it
        // worked. It is read before ProcessReleases, after which this pointer must not be used.
        Act([&] { screen->Close(); });
        // A screen that refused to close (or failed to) keeps the module and
        // everything it made; the command ends there, as the shell's menu would.
        if (!screen->Closed()) return;
    }
    Application().ProcessReleases();
    Shutdown();
}

// The reference is good for the current command only, since Run processes releases after each one.
plat::TForm& Session::RequireScreen(const Command& command) const {
    plat::TForm* screen = ScreenForm();
    if (!screen) throw ScriptError(command.line, "no screen is open");
    return *screen;
}

// The screen can be named as well as its components, so its own name is compared first.
plat::TComponent& Session::RequireComponent(const Command& command) const {
    plat::TForm& screen = RequireScreen(command);
    if (command.name == screen.Name()) return screen;
    plat::TComponent* component = screen.FindComponent(command.name);
    if (!component) throw ScriptError(command.line, "unknown control '" + command.name + "'");
    return *component;
}

// Finds the named component and checks its type. The text in what completes the message "NAME
// (CLASS) is not ...", so it needs its article, as in "a check box".
template <class T>
T& Session::Require(const Command& command, const char* what) const {
    plat::TComponent& component = RequireComponent(command);
    T* typed = dynamic_cast<T*>(&component);
    if (!typed)
        throw ScriptError(command.line, command.name + " (" + component.ClassName() + ") is not " + what);
    return *typed;
}

// A grid named dbgPortal wins if it has the column. Otherwise the tree of owned components is
// searched and the first grid with that column is taken, whether or not it has the focus.
plat::TDBGrid& Session::GridFor(const Command& command) const {
    plat::TForm& screen = RequireScreen(command);
    if (auto* portal = dynamic_cast<plat::TDBGrid*>(screen.FindComponent("dbgPortal")))
        if (portal->ColumnIndex(command.name) >= 0) return *portal;
    std::vector<const plat::TComponent*> pending{&screen};
    while (!pending.empty()) {
        const plat::TComponent* owner = pending.back();
        pending.pop_back();
        for (const auto& owned : owner->Components()) {
            if (auto* grid = dynamic_cast<plat::TDBGrid*>(owned.get()); grid && grid->ColumnIndex(command.name) >= 0)
                return *grid;
            // Every component is queued, grids without the column included, because a grid may be
            // owned by a nested container. The last one queued is expanded first, which decides
            // between grids in different containers.
            pending.push_back(owned.get());
        }
    }
    throw ScriptError(command.line, "no grid has a column for " + command.name);
}

void Session::Focus(plat::TWinControl& control) { control.SetFocus(); }

// The focus is set once, but the target is looked up again for each key: if the first key of "12"
// moves the focus, the 2 goes to the newly focused control. Without a form or an active control
// the keys go to the control itself.
void Session::TypeKeys(plat::TWinControl& control, const std::u32string& keys) {
    Focus(control);
    plat::TForm* form = control.ParentForm();
    for (char32_t key : keys) {
        // Keys go where the focus is: an enter event may have moved it.
        plat::TWinControl* target = form && form->ActiveControl() ? form->ActiveControl() : &control;
        target->KeyPress(key);
    }
}

void Session::Click(const Command& command) {
    plat::TComponent& component = RequireComponent(command);
    if (auto* speed = dynamic_cast<plat::TSpeedButton*>(&component)) {
        Act([&] { speed->Click(); });   // a toolbar or search button takes no focus
    } else if (auto* button = dynamic_cast<plat::TButton*>(&component)) {
        // One Act covers both steps: an exception while the focus moves is shown and the click
        // does not happen.
        Act([&] {
            Focus(*button);
            button->Click();
        });
    } else if (auto* item = dynamic_cast<plat::TMenuItem*>(&component)) {
        Act([&] { item->Click(); });
    } else {
        throw ScriptError(command.line, command.name + " (" + component.ClassName() + ") cannot be clicked");
    }
}

void Session::Show(const Command& command) {
    plat::TComponent& component = RequireComponent(command);
    std::string line = "show " + command.name;
    // Handled before the cast to TControl below, which is for visual controls. The values of
    // visible and focused are constants that keep the line in the same format; they are not read
    // from the item.
    if (auto* item = dynamic_cast<plat::TMenuItem*>(&component)) {
        line += std::string(" enabled=") + Bit(item->Enabled) + " visible=1 focused=0 text=" +
                Trace::Json(trace_.Value(item->Caption));
        trace_.Print(line);
        return;
    }
    auto* control = dynamic_cast<plat::TControl*>(&component);
    if (!control) throw ScriptError(command.line, command.name + " (" + component.ClassName() + ") is not a control");
    // Null for a control that cannot take the focus, which is then printed as focused=0.
    auto* win = dynamic_cast<plat::TWinControl*>(control);
    line += std::string(" enabled=") + Bit(control->Enabled()) + " visible=" + Bit(control->Visible()) +
            " focused=" + Bit(win && win->Focused()) + " text=" + Trace::Json(ShownText(trace_, *control));
    if (auto* box = dynamic_cast<plat::TDBCheckBox*>(control)) line += std::string(" checked=") + Bit(box->Checked());
    if (auto* pages = dynamic_cast<plat::TPageControl*>(control))
        line += " active=" + (pages->ActivePage() ? pages->ActivePage()->Name() : std::string());
    trace_.Print(line);
}

void Session::Dump(const Command& command) {
    plat::TForm& screen = RequireScreen(command);
    // The screen's datasets are tried first. Failing that, the name may be that of a TADOIBQuery,
    // whose inner Query is the dataset to read.
    plat::TDataSet* dataSet = screen.FindDataSet(command.name);
    if (!dataSet)
        if (auto* query = dynamic_cast<TADOIBQuery*>(screen.FindComponent(command.name))) dataSet = &query->Query;
    if (!dataSet) throw ScriptError(command.line, "unknown dataset '" + command.name + "'");

    auto* client = dynamic_cast<plat::TClientDataSet*>(dataSet);
    // The heading is printed before the records are read, so it appears even if reading them
    // fails. Only client datasets count changes; others print 0.
    trace_.Print("dump " + command.name + " state=" + plat::StateName(dataSet->State()) +
                 " changes=" + std::to_string(client ? client->ChangeCount() : 0));
    std::vector<plat::Row> rows;
    // rows is assigned only if DumpRows returns. After an error that Act has shown, it stays empty
    // and no row lines follow.
    Act([&] { rows = DumpRows(*dataSet); });
    const auto& fields = dataSet->Fields();
    for (const auto& row : rows) {
        nlohmann::json cells = nlohmann::json::array();
        // Masking goes by the field at the same position, so a row is printed no further than
        // there are fields.
        for (size_t i = 0; i < row.size() && i < fields.size(); ++i)
            cells.push_back(trace_.Value(row[i], Trace::SecretField(fields[i].get())));
        trace_.Print(Trace::Row(cells));
    }
}

// Prints the toolbar buttons and then the menu items on a single line, with 1 for enabled and 0
// for disabled, as in buttons sbtExcluir=1. Only screens derived from TfrmPadraoSimples offer
// these lists.
void Session::Buttons(const Command& command) {
    auto* screen = dynamic_cast<TfrmPadraoSimples*>(&RequireScreen(command));
    if (!screen) throw ScriptError(command.line, "the screen has no standard toolbar");
    std::string line = "buttons";
    for (const plat::TSpeedButton* button : screen->ToolbarButtons())
        line += " " + button->Name() + "=" + Bit(button->Enabled());
    for (const plat::TMenuItem* item : screen->MenuItems()) line += " " + item->Name() + "=" + Bit(item->Enabled);
    trace_.Print(line);
}

}  // namespace headless
