// Commands of a session against a small form standing in for the screen:
// dumps, focus and typing, how errors of operator actions are traced, and
// the errors that end a script.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "headless/session.h"
#include "platform/exceptions.h"
#include "shell/morvane.h"
#include "shell/padrao.h"

using headless::ParseScript;
using headless::ScriptError;
using headless::Session;

namespace {

// Deriving from the shell's form brings in the toolbar and menu that the buttons command lists;
// the class adds just enough controls and data for the other commands.
class TestScreen : public TfrmPadraoSimples {
public:
    // The controls used here are declared further down, but their initialisers run after the base
    // class is built and before this body, so they already exist.
    TestScreen() : TfrmPadraoSimples("frmTeste") {
        panA.OnExit = [this](plat::TComponent&) {
            // Throwing from the exit handler is how a control refuses to lose the focus. The flag
            // is read at each exit, so a test can switch the refusal on and off.
            if (refuseExit) throw plat::Exception("Sair recusado");
        };
        edtA.PasswordChar = U'*';
        btnSilent.OnClick = [](plat::TComponent&) { plat::Abort(); };
        btnFail.OnClick = [](plat::TComponent&) { throw plat::Exception("Falhou"); };

        cdsTeste.AddStringField("CODIGO", 5);
        cdsTeste.AddStringField("SENHA", 10).Secret = true;
        cdsTeste.CreateDataSet();
        // The second password is empty so that the dump test can tell a masked value from an empty
        // one.
        for (auto [code, password] : {std::pair{"A", "pw1"}, std::pair{"B", ""}}) {
            cdsTeste.Append();
            cdsTeste.FieldByName("CODIGO").SetAsString(code);
            cdsTeste.FieldByName("SENHA").SetAsString(password);
            cdsTeste.Post();
        }
        // The dataset is a plain member and not made through Create like the controls, so the form
        // has to be told about it separately.
        RegisterDataSet(cdsTeste);
    }
    bool refuseExit = false;
    // The two edits sit in different panels, so moving from edtA to edtB leaves panA and fires its
    // OnExit.
    plat::TPanel& panA = Create<plat::TPanel>("panA", this, this);
    plat::TEdit& edtA = Create<plat::TEdit>("edtA", this, &panA);
    plat::TPanel& panB = Create<plat::TPanel>("panB", this, this);
    plat::TEdit& edtB = Create<plat::TEdit>("edtB", this, &panB);
    plat::TButton& btnSilent = Create<plat::TButton>("btnSilent", this, &panB);
    plat::TButton& btnFail = Create<plat::TButton>("btnFail", this, &panB);
    plat::TClientDataSet cdsTeste{"cdsTeste"};
};

class SessionTest : public testing::Test {
protected:
    // CreateForm fills in the screen pointer. The fixture does not delete the form, and the
    // pointer must not be used once a script has closed it.
    SessionTest() { Application().CreateForm(screen); }
    std::string Run(const std::string& script) {
        // Cleared first, so the returned text belongs to this script alone.
        out.str("");
        session.Run(ParseScript(script));
        return out.str();
    }
    std::ostringstream out;
    Session session{out};
    TestScreen* screen = nullptr;
};

TEST_F(SessionTest, DumpShowsTheRecordBeingEditedInItsPlaceAndMasksSecretColumns) {
    auto& data = screen->cdsTeste;
    // Edits the second row without posting it: the dump must show B2 in that row's place, not the
    // stored B.
    data.SetRecNo(2);
    data.Edit();
    data.FieldByName("CODIGO").SetAsString("B2");
    // The mask has eight stars although "pw1" has three characters, so the length does not show;
    // the empty password stays "".
    EXPECT_EQ(Run("dump cdsTeste"),
              "dump cdsTeste state=edit changes=2\n"   // the two appended rows
              "  row [\"A\",\"********\"]\n"
              "  row [\"B2\",\"\"]\n");
    data.Post();
    data.First();
    // Inserts before the first record, so the unposted row must be dumped on top. Its password was
    // never set and prints as null, not as an empty text. The count stays at 2: posting B2 changed
    // a row that was already counted as appended, and the new one is not posted yet.
    data.Insert();
    data.FieldByName("CODIGO").SetAsString("N");
    EXPECT_EQ(Run("dump cdsTeste"),
              "dump cdsTeste state=insert changes=2\n"
              "  row [\"N\",null]\n"
              "  row [\"A\",\"********\"]\n"
              "  row [\"B2\",\"\"]\n");
}

TEST_F(SessionTest, TypingMovesTheFocusFirstAndARefusedExitTypesNothing) {
    // The focus has to start inside panA, or typing into edtB would not leave that panel and
    // nothing would be refused.
    screen->edtA.SetFocus();
    screen->refuseExit = true;
    EXPECT_EQ(Run("type edtB \"xy\""), "error \"Sair recusado\"\n");
    EXPECT_TRUE(screen->edtA.Focused());
    EXPECT_EQ(screen->edtB.Text(), "");

    screen->refuseExit = false;
    // Key 8 is Backspace and removes the whole ç, though it takes two bytes in UTF-8, which leaves
    // "x". Typing into edtA then moves the focus back, hence focused=0 for edtB, and its text is
    // shown through the password character.
    EXPECT_EQ(Run("type edtB \"xç\"\nkey edtB 8\ntype edtA \"abc\"\nshow edtA\nshow edtB"),
              "show edtA enabled=1 visible=1 focused=1 text=\"***\"\n"
              "show edtB enabled=1 visible=1 focused=0 text=\"x\"\n");
}

TEST_F(SessionTest, OperatorErrorsAreTracedAndSilentAbortsAreNot) {
    // Three clicks give one line. The error in the middle is traced after a silent abort, so an
    // abort does not stop the script.
    EXPECT_EQ(Run("click btnSilent\nclick btnFail\nclick btnSilent"), "error \"Falhou\"\n");
}

TEST_F(SessionTest, ButtonsListTheToolbarThenTheMenu) {
    // One button and one menu item are switched on, and not a matching pair, so the two lists must
    // each read their own state.
    screen->sbtIncluir->SetEnabled(true);
    screen->mniExcluir->Enabled = true;
    EXPECT_EQ(Run("buttons"),
              "buttons sbtIncluir=1 sbtAlterar=0 sbtExcluir=0 sbtProcurar=0 sbtVerificar=0 sbtCancelar=0 "
              "sbtConfirmar=0 sbtAdicional=0 mniIncluir=0 mniAlterar=0 mniExcluir=1 mniProcurar=0 mniVerificar=0 "
              "mniCancelar=0 mniConfirmar=0 mniAdicional1=0 mniAdicional2=0\n");
}

TEST_F(SessionTest, ScriptErrorsNameTheLine) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"show edtA\nclick edtNada", "line 2: unknown control 'edtNada'"},
        {"check edtA", "line 1: edtA (TEdit) is not a check box"},
        {"dump cdsNada", "line 1: unknown dataset 'cdsNada'"},
        {"pick \"Sim\"", "line 1: pick needs a grid with the focus"},
        {"click cdsTeste", "line 1: unknown control 'cdsTeste'"},
        {"set number.decimal_separator \";\"", "line 1: Separador decimal inválido"},
        {"unload", "line 1: unload: the module is not loaded"},
    };
    // The first script fails on its second line, the others on their first. The rejected separator
    // shows that a bad setting ends the script as an error with a line number, instead of being
    // traced like an operator's error. The dataset's name is unknown to click, because click looks
    // for controls.
    for (const auto& c : cases) {
        try {
            Run(c.script);
            ADD_FAILURE() << "ran: " << c.script;
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST_F(SessionTest, AClosedScreenIsGone) {
    Run("close");
    EXPECT_EQ(session.ScreenForm(), nullptr);   // released on close, destroyed after the command
    EXPECT_THROW(Run("show edtA"), ScriptError);
}

// The screen may refuse to close: `close` and `unload` leave it open, and
// `unload` leaves the module and what it made as they are. Once the screen
// agrees, unload goes through.
TEST_F(SessionTest, ARefusedCloseKeepsTheScreenOpenAndTheModuleLoaded) {
    // The settings are shared by the whole process, so the module path is saved here and put back
    // at the end for the tests that follow.
    auto& settings = Morvane::Settings::Instance();
    const std::string savedPath = settings.Find("module.path").value_or("");
    // The macro is a string literal that the compiler joins to its neighbours. The checks below
    // expect the fixture's own screen to be still the session's form after open.
    Run("set module.path \"" SUP_TEST_MODULE "\"\nopen");
    struct Case {
        const char* script;
        // There are two ways to refuse: clearing canClose leaves no trace, while throwing from the
        // handler is traced as an error. Neither ends the script.
        std::function<void(bool&)> answer;
        const char* trace;
    } cases[] = {
        {"close", [](bool& canClose) { canClose = false; }, ""},
        {"unload", [](bool& canClose) { canClose = false; }, ""},
        {"unload", [](bool&) { throw plat::Exception("Há alterações pendentes"); }, "error \"Há alterações pendentes\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The handler refers to the loop's current case, so it is replaced on each pass and
        // removed after the loop, before the unload that must succeed.
        screen->OnCloseQuery = [&c](plat::TComponent&, bool& canClose) { c.answer(canClose); };
        EXPECT_EQ(Run(c.script), c.trace);
        // Compares the pointer itself: the same form must survive, not a new one in its place.
        EXPECT_EQ(session.ScreenForm(), screen);
        EXPECT_FALSE(screen->Closed());
    }
    screen->OnCloseQuery = nullptr;
    EXPECT_EQ(Run("unload"), "");        // the module was still loaded
    EXPECT_EQ(session.ScreenForm(), nullptr);
    // The same command that just succeeded now ends the script, which proves that the module was
    // really released.
    EXPECT_THROW(Run("unload"), ScriptError);   // and now it is not
    settings.Set("module.path", savedPath);
}

}  // namespace
