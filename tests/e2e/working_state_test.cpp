// The operator's unconfirmed work and the supplier being worked on: a list
// that is cancelled or picked from, a window switch, closing, entering the
// inscription field, one confirm for two records, the toolbar as the focus
// moves, and what the screen does with replies that it cannot take at face
// value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "fake_peer.h"
#include "support/harness.h"
#include "wire/layouts.h"

namespace {

using e2e::CountPrefix;
using e2e::InOrder;
using testing_peer::Answer;
using testing_peer::FakePeer;
using testing_peer::Recorded;
using wire::json;
namespace layouts = wire::layouts;

// F00001 "Atacado Central": order e-mail "pedidos@atacadocentral.com.br",
// logins "compras@atacado.com.br" (row 1) and "financeiro@atacadocentral.com.br" (row 2).
const std::string kAtacado = "12345678000195";
// F00002 "Andrade Bebidas", as the supplier list shows its inscription.
const std::string kAndrade = "23456789000106";
// The fourteen digits of kAndrade grouped 2, 3, 3, 4 and 2 with punctuation. Scripts type the bare
// digits, while the supplier list and the text of medTipoMask are compared with this form, so the
// two constants must change together.
const std::string kAndradeShown = "23.456.789/0001-06";

// Plays three parts: what RestoreOrderEmail writes back, what an untouched F00001 is expected to
// hold, and what the scripted server returns as the order e-mail. Changing it here alone would
// disagree with the value the database starts with.
const std::string kStoredEmail = "pedidos@atacadocentral.com.br";
const std::string kPending = "Há alterações não confirmadas. Deseja confirmá-las?";
// Holds the whole trace line, including the button that answered it after the arrow. kPending is
// only the text of the question, because its answer differs from case to case and is appended by
// the tests.
const std::string kDone = "message info \"Operação concluída com sucesso.\" -> ok";
const std::string kOutOfRange = "message error \"Valor deve estar entre 0 e 100.\" -> ok";

// Two script commands in a fixed order: the text goes into the field first, then key 9 is sent to
// it. A test that needs the inscription typed but not yet followed by the key writes the type
// command itself.
std::string Identify(const std::string& inscription) {
    return "type medTipoMask \"" + inscription + "\"\nkey medTipoMask 9\n";
}

// The common start of most scripts. It ends with a newline, so further commands can be appended
// directly.
std::string OpenAtacado() { return "open\n" + Identify(kAtacado); }

// Reads the stored value through SQL, not the screen, so a test can tell a change that was saved
// from one that is merely displayed. The supplier code is pasted between quotes as it is, so pass
// a plain code such as F00001.
std::string OrderEmail(const e2e::Harness& h, const std::string& supplier) {
    return h.Sql("SELECT DSEMAILPEDCOLFO FROM FORNINTERNET WHERE CDFORNECED = '" + supplier + "';");
}

void RestoreOrderEmail(const e2e::Harness& h) {
    h.Sql("UPDATE FORNINTERNET SET DSEMAILPEDCOLFO = '" + kStoredEmail + "' WHERE CDFORNECED = 'F00001';");
}

// The row (from 1) of the supplier search list that shows this inscription,
// read from the list itself: the list orders by inscription, which says
// nothing obvious about where a supplier lands. 0 when it is not listed.
int ListRowOf(e2e::Harness& h, const std::string& shownInscription) {
    // The answer is given before the click because the dialog opens during the click and needs its
    // reply ready. Answering with close picks nothing, so this run just makes the list print its
    // rows.
    const auto run = h.Run("open\nanswer close\nclick btnFornecedor\n");
    bool inList = false;
    int row = 0;
    for (const auto& line : run.lines) {
        if (line == "dialog \"Fornecedor\"") {
            inList = true;
            continue;
        }
        if (!inList) continue;
        // The rows follow the dialog line without a gap, so the first line of another kind ends
        // the list. Rows printed later, by a dump for instance, are never counted.
        if (line.rfind("  row ", 0) != 0) break;
        // Counted before the comparison, which makes the first row 1. If the wanted inscription is
        // on the third row, the counter has gone 1, 2, 3 when the match returns, and 3 is what
        // "answer row" takes.
        ++row;
        if (line.rfind("  row [\"" + shownInscription + "\"", 0) == 0) return row;
    }
    return 0;
}

// The last dump of a dataset: its header line, then its rows.
std::vector<std::string> LastDump(const std::vector<std::string>& lines, const std::string& dataset) {
    // Stays empty when the dataset was never dumped, which Kept reports as a failure of its own.
    std::vector<std::string> dump;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The space after the name makes it match as a whole word, so a dataset whose name merely
        // begins with the same letters is passed over.
        if (lines[i].rfind("dump " + dataset + " ", 0) != 0) continue;
        // Assigning, not appending, throws away an earlier dump of the same dataset, so the last
        // one in the trace wins.
        dump = {lines[i]};
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind("  row ", 0) == 0; ++j) dump.push_back(lines[j]);
    }
    return dump;
}

// The change is still on the screen: its record being edited, or posted
// and waiting in the change log.
testing::AssertionResult Kept(const std::vector<std::string>& lines, const std::string& dataset,
                              const std::string& rowPattern) {
    const auto dump = LastDump(lines, dataset);
    if (dump.empty()) return testing::AssertionFailure() << "no dump of " << dataset;
    // The 9 used on the next line is the length of " changes=", so atoi starts at the first digit.
    // A header ending in "state=browse changes=2" gives 2 and counts as logged; "changes=0" does
    // not, and then the state must be edit or insert.
    const size_t count = dump[0].rfind(" changes=");
    const bool logged = count != std::string::npos && std::atoi(dump[0].c_str() + count + 9) > 0;
    const bool kept = logged || dump[0].find(" state=edit ") != std::string::npos ||
                      dump[0].find(" state=insert ") != std::string::npos;
    if (!kept) return testing::AssertionFailure() << "the change is gone: " << dump[0];
    // The header is left out, so the pattern can be satisfied only by a row. An empty pattern
    // skips this check and accepts the state or the change count alone.
    std::vector<std::string> rows(dump.begin() + 1, dump.end());
    if (!rowPattern.empty() && !InOrder(rows, {rowPattern}))
        return testing::AssertionFailure() << dataset << " has no row " << rowPattern;
    return testing::AssertionSuccess();
}

// The lines between the first line that starts with `from` and the next
// one after it that starts with `to` (both left out); with an empty `to`,
// every line after `from`.
std::vector<std::string> Between(const std::vector<std::string>& lines, const std::string& from,
                                 const std::string& to) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind(from, 0) != 0) ++i;
    // The first increment steps over the `from` line itself. When `from` is not found, i is
    // already past the end and the result is empty, so a count of 0 on it proves something only if
    // the marker line was really printed.
    for (++i; i < lines.size() && (to.empty() || lines[i].rfind(to, 0) != 0); ++i) out.push_back(lines[i]);
    return out;
}

// ---- A scripted server

// A row of a layout from field names; the fields not named are null.
std::vector<json> RowOf(const std::vector<plat::FieldDef>& layout, const std::map<std::string, json>& values) {
    // The row follows the order of the layout, not that of the map, because a packet row is
    // positional. A name in the map that the layout does not have is dropped without notice, so
    // check the spelling when an expected value turns up null.
    std::vector<json> row;
    for (const auto& field : layout) {
        const auto found = values.find(field.name);
        row.push_back(found == values.end() ? json(nullptr) : found->second);
    }
    return row;
}

// Builds the three-part reply of GetDados: supplier record, logins, parameters. The second
// argument decides the shape: missing or empty gives null, null and the parameters, as when the
// screen opens without a supplier. Any other code gets the data of F00001, since the code itself
// is not looked at, so scripts for this server should identify F00001.
json GetDadosPayload(const json& args) {
    const bool supplier = args.size() > 1 && args[1] != "";
    const json parametros = testing_peer::Packet(
        layouts::Parametros(), {RowOf(layouts::Parametros(), {{"IDPERMVISUDADOSFORN", "N"},
                                                              {"DSLINKFALECONOSCO", "https://fale"},
                                                              {"DSLINKAUXILIAR", "https://manual"},
                                                              {"DSNOMELINKAUX", "Manual"},
                                                              {"CDFILIAL", "0001"}})});
    if (!supplier) return json::array({nullptr, nullptr, parametros});
    const json dados = testing_peer::Packet(
        layouts::DadosFornInternet(),
        {RowOf(layouts::DadosFornInternet(), {{"IDNPERMANCOTINT", "S"},
                                              {"DSEMAILPEDCOLFO", kStoredEmail},
                                              {"CDSENHAFOR", "Xk3pQ9vLz2"},
                                              {"VRPERVARPREC", 5.5},
                                              {"CDOPERGESTOR", "000000000001"},
                                              {"DSEMAILAFFOR", "af@atacadocentral.com.br"},
                                              {"CDFORNECED", "F00001"},
                                              {"NMOPERGESTOR", "Ana Paula Ribeiro"},
                                              {"VRPERVARDESCPREC", 10.0}})});
    const json portal = testing_peer::Packet(
        layouts::Portal(), {RowOf(layouts::Portal(), {{"CDFORNECED", "F00001"},
                                                      {"DSLOGINECO", "compras@atacado.com.br"},
                                                      {"IDACESSOCOT", "S"},
                                                      {"IDACESSOAF", "S"},
                                                      {"IDACESSOCR", "N"},
                                                      {"CDSENHAWEB", "Hq2Wn5Rt8y"},
                                                      {"DSEMAILECO", "compras@atacado.com.br"}})});
    return json::array({dados, portal, parametros});
}

// Demo answers for every method; `first` answers before them when it gives an answer.
struct Scripted {
    // May be left empty. Returning nullopt passes the request on to the demo answers, so a test
    // writes just the replies it wants to change.
    std::function<std::optional<Answer>(const Recorded&)> first;

    Answer operator()(const Recorded& r) const {
        // Calling an empty std::function throws, so it is tested before it is called.
        if (first)
            if (auto answer = first(r)) return *answer;
        if (r.method == "GetDados") return Answer::Ok(GetDadosPayload(r.args));
        if (r.method == "GetVdLogin")
            return Answer::Ok(testing_peer::Packet(
                layouts::Fornecedores(), {RowOf(layouts::Fornecedores(), {{"CDFORNECED", "F00002"},
                                                                          {"IDTPIJURFORN", "J"},
                                                                          {"NRINSJURFORN", kAndrade},
                                                                          {"NMRAZSOCFORN", "Comercial Andrade"},
                                                                          {"NMFANTFORN", "Andrade Bebidas"},
                                                                          {"DSLOGINECO", "compras@atacado.com.br"}})}));
        // Reached by the sending methods too: SetDadosFornNovo and SetSenhaForn get a successful
        // null reply unless `first` answers them.
        return Answer::Ok(nullptr);
    }
};

// The port line stands after the harness settings and before the script, so the address of the
// fake server is in place before the script's "open" runs.
e2e::RunResult RunAgainst(e2e::Harness& h, const FakePeer& peer, const std::string& script) {
    return h.RunRaw(h.Settings() + "set server.port \"" + std::to_string(peer.Port()) + "\"\n" + script, 60);
}

// Changes in a delta are arrays of values without names, and the position of a name in "fields" is
// the index into them. Gives -1 when the field is absent; callers must check that before they use
// it with at().
int FieldIndex(const json& delta, const std::string& name) {
    const json fields = delta.at("delta").value("fields", json::array());
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].value("name", "") == name) return static_cast<int>(i);
    return -1;
}

size_t CodePoints(const std::string& text) {
    size_t count = 0;
    // In UTF-8 the second and later bytes of a character have the form 10xxxxxx, and these are
    // skipped. The ellipsis, bytes E2 80 A6, therefore counts as 1 and a plain letter also as 1.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// ---- The supplier list

TEST(WorkingState, ACancelledListLeavesTheSupplierAsItWas) {
    e2e::Harness h;
    // The new login is filled in but not confirmed when the list is opened and closed. The confirm
    // that follows must then still belong to F00002: a list that moved to its first row, or
    // cleared the supplier, would show in the code sent with the calls.
    const auto run = h.Run("open\n" + Identify(kAndrade) +
                           "tab tshPortal\n"
                           "click sbtIncluir\n"
                           "type dbgPortal \"lista@forn.com.br\"\n"
                           "cell CDSENHAWEB\ntype dbgPortal \"abc123\"\n"
                           "cell IDACESSOCOT\npick \"Sim\"\n"
                           "cell IDACESSOAF\npick \"Sim\"\n"
                           "cell IDACESSOCR\npick \"Não\"\n"
                           "answer close\nclick btnFornecedor\n"
                           "show medTipoMask\n"
                           "click sbtConfirmar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(InOrder(run.lines, {"dialog \"Fornecedor\"", "show medTipoMask * text=\"" + kAndradeShown + "\"",
                                    "call GetVdLogin [\"lista@forn.com.br\",\"F00002\"]",
                                    "call SetDadosFornNovo [\"F00002\",\"0001\",*"}))
        << run.Trace();
    // Every call after the list names F00002, never the list's first row.
    EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 1) << run.Trace();
    // One login check for one new login. A second call would mean that the cancelled list or the
    // confirm had repeated it.
    EXPECT_EQ(CountPrefix(run.lines, "call GetVdLogin"), 1) << run.Trace();
    for (const auto& line : Between(run.lines, "dialog \"Fornecedor\"", "")) {
        if (line.rfind("call ", 0) != 0) continue;
        EXPECT_NE(line.find("\"F00002\""), std::string::npos) << line;
    }
    // Looks the row up by login and not by supplier, so a login saved under the wrong supplier
    // shows up as a different code and one not saved as an empty result.
    EXPECT_EQ(h.Sql("SELECT CDFORNECED FROM FORNPORTAL WHERE DSLOGINECO = 'lista@forn.com.br';"), "F00002");
}

// Runs one script with four outcomes. The pick alone must load F00002; with an e-mail typed, the
// answer decides: cancel keeps F00001 in edit, no drops the text and loads, yes sends the text
// first and then loads.
TEST(WorkingState, APickWithTheFocusElsewhereLoadsThePickedSupplierAfterAskingAboutPendingWork) {
    e2e::Harness h;
    const int andrade = ListRowOf(h, kAndradeShown);
    // 0 means not listed. Row 1 is refused as well, because a screen that ignored the picked row
    // and took the first one would then pass unnoticed.
    ASSERT_GT(andrade, 1) << "F00002 is not in the supplier list, or is its first row";

    struct Case {
        const char* answer;   // to the pending-work question; nullptr: nothing typed, nothing asked
        bool loads;           // F00002 loaded afterwards
        bool sent;            // F00001's typed e-mail sent first
    };
    const Case cases[] = {
        {nullptr, true, false},
        {"cancel", false, false},
        {"no", true, false},
        {"yes", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "nothing pending");
        RestoreOrderEmail(h);
        // Moves the focus away from the inscription field before the list is opened, which is the
        // situation the test is about. Typing into dbeEmail afterwards is what makes work pending.
        std::string script = OpenAtacado() + "focus dbeEmail\n";
        if (c.answer) script += "type dbeEmail \"x@y.com.br\"\n";
        // Answers are given in the order in which the screen asks: first the row for the list,
        // then the reply to the pending-work question, which appears after the pick. Swapping the
        // two would hand each dialog the wrong reply.
        script += "answer row " + std::to_string(andrade) + "\n";
        if (c.answer) script += std::string("answer ") + c.answer + "\n";
        script += "click btnFornecedor\nshow edtNmFantForn\nshow dbeEmail\ndump cdsDadosFornInternet\n";
        const auto run = h.Run(script);
        EXPECT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        // A failed run is reported and the loop goes on, so the remaining cases still run and this
        // one does not add failures from an incomplete trace.
        if (run.exitCode != 0) continue;

        if (c.answer) {
            EXPECT_TRUE(InOrder(run.lines, {"dialog \"Fornecedor\"",
                                            "message confirm \"" + kPending + "\" -> " + c.answer}))
                << run.Trace();
        } else {
            EXPECT_EQ(CountPrefix(run.lines, "message confirm"), 0) << run.Trace();
        }
        // The order matters as much as the calls: the e-mail must leave under F00001 before F00002
        // is loaded. The null before the delta is the place of the parameters record, which has no
        // change here.
        if (c.sent) {
            EXPECT_TRUE(InOrder(run.lines, {"message confirm *",
                                            "call SetDadosFornNovo [\"F00001\",\"0001\",null,{\"delta\":*"
                                            "\"x@y.com.br\"*",
                                            "call GetDados [\"0001\",\"F00002\"]"}))
                << run.Trace();
            EXPECT_EQ(OrderEmail(h, "F00001"), "x@y.com.br");
        } else {
            EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
            EXPECT_EQ(OrderEmail(h, "F00001"), kStoredEmail);
        }
        if (c.loads) {
            EXPECT_TRUE(InOrder(run.lines, {"dialog \"Fornecedor\"", "call GetDados [\"0001\",\"F00002\"]",
                                            "show edtNmFantForn * text=\"Andrade Bebidas\"",
                                            "dump cdsDadosFornInternet state=browse changes=0",
                                            "  row [*\"F00002\"*]"}))
                << run.Trace();
        } else {
            // After cancel three things must agree: the name still shows F00001, the typed text is
            // still in the field, and the record is still in edit. The database check above has
            // already shown that nothing was saved.
            EXPECT_EQ(CountPrefix(run.lines, "call GetDados [\"0001\",\"F00002\"]"), 0) << run.Trace();
            EXPECT_TRUE(InOrder(run.lines, {"show edtNmFantForn * text=\"Atacado Central\"",
                                            "show dbeEmail * text=\"x@y.com.br\"",
                                            "dump cdsDadosFornInternet state=edit *", "  row [*\"F00001\"*]"}))
                << run.Trace();
        }
    }
}

// ---- The toolbar

TEST(WorkingState, ToolbarFollowsTheFocusIntoEachPanel) {
    e2e::Harness h;
    // The insert and delete commands of the toolbar and of the menu.
    auto toolbar = [](int incluir, int excluir) {
        // Each flag is used twice, so toolbar and menu must agree. toolbar(0, 1) becomes "buttons
        // sbtIncluir=0 sbtAlterar=* sbtExcluir=1 * mniIncluir=0 mniAlterar=* mniExcluir=1 *",
        // where the stars leave the alter command and the other buttons unchecked.
        const std::string i = std::to_string(incluir), e = std::to_string(excluir);
        return "buttons sbtIncluir=" + i + " sbtAlterar=* sbtExcluir=" + e + " * mniIncluir=" + i +
               " mniAlterar=* mniExcluir=" + e + " *";
    };
    struct Case {
        const char* name;
        bool withoutParameters;   // the parameters row deleted first
        std::string steps;        // after F00001 is identified
        std::vector<std::string> expected;
    };
    // The cases without a parameters row must stay at the end: the row is deleted once and not put
    // back, so a case placed after them that expects it would find the panel empty.
    const Case cases[] = {
        {"into the parameters panel", false, "focus dbeEmail\nfocus ckbParametros\nbuttons\n", {toolbar(0, 1)}},
        {"back to the collection-order tab", false,
         "focus dbeEmail\nfocus ckbParametros\nbuttons\nfocus dbeEmail\nbuttons\n", {toolbar(0, 1), toolbar(0, 0)}},
        {"no parameters row, straight to the collection-order tab", true, "focus dbeEmail\nbuttons\n",
         {toolbar(0, 0)}},
        {"no parameters row, through the parameters panel", true,
         "focus dbeEmail\nfocus ckbParametros\nbuttons\nfocus dbeEmail\nbuttons\n", {toolbar(1, 0), toolbar(0, 0)}},
    };
    bool deleted = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withoutParameters && !deleted) {
            // Through the screen, as an operator removes it: the focus is in
            // the parameters panel after opening.
            const auto removal = h.Run("open\nanswer yes\nclick sbtExcluir\n");
            // These two checks end the test instead of moving on to the next case, because the
            // remaining cases rest on the row being gone.
            ASSERT_EQ(removal.exitCode, 0) << removal.errors << removal.Trace();
            ASSERT_EQ(h.Sql("SELECT COUNT(*) FROM PARAMGERALECOMMERCE;"), "0") << removal.Trace();
            deleted = true;
        }
        const auto run = h.Run(OpenAtacado() + c.steps);
        EXPECT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        if (run.exitCode != 0) continue;
        // The number of button lines is checked as well as their order, so that a missing or extra
        // line cannot be hidden by a pattern that matches a later one.
        EXPECT_EQ(CountPrefix(run.lines, "buttons "), static_cast<int>(c.expected.size())) << run.Trace();
        EXPECT_TRUE(InOrder(run.lines, c.expected)) << run.Trace();
    }
}

// ---- Activation

TEST(WorkingState, ActivationFromTheInscriptionFieldEndsInTheParametersPanel) {
    e2e::Harness h;
    // The inscription is typed without the key that Identify sends, so the window is activated
    // while the field still has the focus and its text has not been left. The focus must end on
    // ckbParametros, with the tabs disabled and the first one active.
    const auto run = h.Run("open\ntype medTipoMask \"" + kAtacado +
                           "\"\nactivate\nshow ckbParametros\nshow pgcDadosForn\nshow ckbFornecedor\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(InOrder(run.lines, {"show ckbParametros enabled=1 visible=1 focused=1 *",
                                    "show pgcDadosForn enabled=0 * active=tshPedCol",
                                    "show ckbFornecedor * focused=0 *"}))
        << run.Trace();
}

TEST(WorkingState, ASwitchOfWindowsKeepsPendingWorkAndReloadsOnlyWithout) {
    e2e::Harness h;
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending ? "pending work" : "nothing pending");
        // Typing leaves the record in edit; merely focusing the field changes nothing. This is the
        // one difference between the two passes before the window is activated.
        const std::string before = pending ? "type dbeEmail \"novo@x.com.br\"\n" : "focus dbeEmail\n";
        const std::string after = pending ? "show dbeEmail\ndump cdsDadosFornInternet\nclick sbtConfirmar\n"
                                          : "show ckbParametros\n";
        const auto run = h.Run(OpenAtacado() + before + "show edtNmFantForn\nactivate\n" + after);
        EXPECT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        if (run.exitCode != 0) continue;
        // The "show edtNmFantForn" line marks the moment just before the activation, and the next
        // "show" closes the stretch. The load made when F00001 was identified falls before it and
        // the one after the confirm falls behind it, so neither is counted as a reload.
        const int reloads = CountPrefix(Between(run.lines, "show edtNmFantForn", "show "), "call GetDados");
        if (pending) {
            EXPECT_EQ(reloads, 0) << run.Trace();
            EXPECT_TRUE(InOrder(run.lines, {"show dbeEmail enabled=1 visible=1 focused=1 text=\"novo@x.com.br\"",
                                            "dump cdsDadosFornInternet state=edit *", "  row [*\"F00001\"*]",
                                            // The typed text is still the record's: a confirm sends it.
                                            "call SetDadosFornNovo [\"F00001\",*\"novo@x.com.br\"*"}))
                << run.Trace();
            EXPECT_EQ(OrderEmail(h, "F00001"), "novo@x.com.br");
        } else {
            // At least one reload is asked for, not an exact number; what matters is that fresh
            // data is read when nothing can be lost.
            EXPECT_GE(reloads, 1) << run.Trace();
            EXPECT_TRUE(InOrder(run.lines, {"show ckbParametros enabled=1 visible=1 focused=1 *"})) << run.Trace();
        }
    }
}

// ---- Closing

TEST(WorkingState, ClosingWithPendingWorkAsksFirst) {
    e2e::Harness h;
    struct Case {
        const char* name;
        std::string edit;     // typed after F00001 is identified
        const char* answer;   // to the pending-work question; nullptr: none asked
        const char* command;  // close or unload
        bool staysOpen;
        bool sent;
        std::string refusal;  // shown after the answer
    };
    const std::string email = "type dbeEmail \"novo@x.com.br\"\n";
    // The refused case types 150, outside 0 to 100, and answers yes: the screen must stay open,
    // show the range message and send nothing. It shows that yes closes the screen only when the
    // confirm goes through.
    const Case cases[] = {
        {"nothing pending", "", nullptr, "close", false, false, ""},
        {"cancel", email, "cancel", "close", true, false, ""},
        {"no", email, "no", "close", false, false, ""},
        {"yes", email, "yes", "close", false, true, ""},
        {"yes with a refused record", "type dbeVarPrec \"150\"\n", "yes", "close", true, false, kOutOfRange},
        {"unload, cancel", email, "cancel", "unload", true, false, ""},
        {"unload, no", email, "no", "unload", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreOrderEmail(h);
        std::string script = OpenAtacado() + c.edit;
        // Given before the close or unload command, since the question comes up while that command
        // runs.
        if (c.answer) script += std::string("answer ") + c.answer + "\n";
        script += std::string(c.command) + "\n";
        // A screen that is still open shows its supplier; a new one has none.
        script += c.staysOpen ? "show edtNmFantForn\ndump cdsDadosFornInternet\n" : "open\nshow edtNmFantForn\n";
        const auto run = h.Run(script);
        EXPECT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        if (run.exitCode != 0) continue;

        if (c.answer) {
            EXPECT_TRUE(InOrder(run.lines, {"message confirm \"" + kPending + "\" -> " + c.answer})) << run.Trace();
        } else {
            // With nothing pending the screen must close without asking, so even a question that
            // was answered harmlessly is a failure here.
            EXPECT_EQ(CountPrefix(run.lines, "message confirm"), 0) << run.Trace();
        }
        if (!c.refusal.empty()) {
            EXPECT_TRUE(InOrder(run.lines, {"message confirm *", c.refusal})) << run.Trace();
        }
        if (c.sent) {
            EXPECT_TRUE(InOrder(run.lines, {"message confirm *", "call SetDadosFornNovo [\"F00001\",*\"novo@x.com.br\"*"}))
                << run.Trace();
            EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 1) << run.Trace();
            EXPECT_EQ(OrderEmail(h, "F00001"), "novo@x.com.br");
        } else {
            // Covers cancel, no and the refused record alike: no call is made and the stored
            // e-mail is the one restored at the start of the case.
            EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
            EXPECT_EQ(OrderEmail(h, "F00001"), kStoredEmail);
        }
        if (c.staysOpen) {
            EXPECT_TRUE(InOrder(run.lines, {"show edtNmFantForn * text=\"Atacado Central\"",
                                            "dump cdsDadosFornInternet state=edit *"}))
                << run.Trace();
        } else {
            EXPECT_TRUE(InOrder(run.lines, {"show edtNmFantForn * text=\"\""})) << run.Trace();
        }
    }
    // RestoreOrderEmail does not touch this column, so one read after the loop is enough to show
    // that the 150 of the refused case was not stored in any pass.
    EXPECT_EQ(h.Sql("SELECT VRPERVARDESCPREC FROM FORNINTERNET WHERE CDFORNECED = 'F00001';"), "10.0");
}

// ---- Entering the inscription field

TEST(WorkingState, EnteringTheInscriptionFieldWithPendingWorkAsksFirst) {
    e2e::Harness h;
    struct Case {
        const char* answer;
        bool entered;   // the focus reached the inscription field
        bool sent;
    };
    // Only cancel keeps the focus out of the field. Both no and yes let it in, and they differ in
    // whether the typed e-mail is sent before that.
    const Case cases[] = {{"cancel", false, false}, {"no", true, false}, {"yes", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        RestoreOrderEmail(h);
        // The "show edtNmFantForn" line is printed before the focus moves and serves as the marker
        // for counting reloads after cancel. The answer follows it and precedes the focus command
        // that raises the question.
        const auto run = h.Run(OpenAtacado() + "type dbeEmail \"novo@x.com.br\"\nshow edtNmFantForn\nanswer " +
                               c.answer + "\nfocus medTipoMask\nshow dbeEmail\nshow medTipoMask\n"
                               "dump cdsDadosFornInternet\n");
        EXPECT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        if (run.exitCode != 0) continue;
        EXPECT_TRUE(InOrder(run.lines, {"message confirm * -> " + std::string(c.answer)})) << run.Trace();
        if (c.sent) {
            EXPECT_TRUE(InOrder(run.lines, {"message confirm *", "call SetDadosFornNovo [\"F00001\",*\"novo@x.com.br\"*"}))
                << run.Trace();
            EXPECT_EQ(OrderEmail(h, "F00001"), "novo@x.com.br");
        } else {
            EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
            EXPECT_EQ(OrderEmail(h, "F00001"), kStoredEmail);
        }
        if (c.entered) {
            EXPECT_TRUE(InOrder(run.lines, {"show medTipoMask enabled=1 visible=1 focused=1 *"})) << run.Trace();
            // Once the field is entered the old record may not remain in edit, whether it was
            // dropped or sent. at(0) is the header line of the dump, and it throws, failing the
            // test, if there was no dump.
            EXPECT_EQ(LastDump(run.lines, "cdsDadosFornInternet").at(0).find("state=edit"), std::string::npos)
                << run.Trace();
        } else {
            // A cancelled entry must not read the supplier again, since that would replace the
            // text still being typed.
            EXPECT_EQ(CountPrefix(Between(run.lines, "show edtNmFantForn", "show dbeEmail"), "call GetDados"), 0)
                << run.Trace();
            EXPECT_TRUE(InOrder(run.lines, {"show dbeEmail enabled=1 visible=1 focused=1 text=\"novo@x.com.br\"",
                                            "show medTipoMask * focused=0 *",
                                            "dump cdsDadosFornInternet state=edit *", "  row [*\"F00001\"*]"}))
                << run.Trace();
        }
    }
}

// ---- One confirm, every record

TEST(WorkingState, OneConfirmSendsTheOrderRecordAndTheLoginTogether) {
    e2e::Harness h;
    const auto run = h.Run(OpenAtacado() +
                           "type dbeEmail \"pedidos2@atacadocentral.com.br\"\n"
                           "tab tshPortal\ncell 2 IDACESSOCR\npick \"Não\"\n"
                           "click sbtConfirmar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    // One call carries both records: null for the unchanged parameters, then the order delta, then
    // the login delta, followed by a reload of the same supplier. Sending them in two calls would
    // let one be saved and the other refused.
    EXPECT_TRUE(InOrder(run.lines, {"call SetDadosFornNovo [\"F00001\",\"0001\",null,"
                                    "{\"delta\":*\"pedidos2@atacadocentral.com.br\"*},"
                                    "{\"delta\":*\"financeiro@atacadocentral.com.br\",\"N\",\"S\",\"N\"*",
                                    "call GetDados [\"0001\",\"F00001\"]"}))
        << run.Trace();
    EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 1) << run.Trace();
    EXPECT_EQ(CountPrefix(run.lines, "message info"), 1) << run.Trace();
    EXPECT_TRUE(InOrder(run.lines, {"call SetDadosFornNovo *", kDone})) << run.Trace();
    EXPECT_EQ(OrderEmail(h, "F00001"), "pedidos2@atacadocentral.com.br");
    // The three flags are joined into one text in the order COT, AF, CR. The login starts as NSS,
    // so changing the last flag to "Não" gives NSN and also shows that the first two were left
    // alone.
    EXPECT_EQ(h.Sql("SELECT IDACESSOCOT || IDACESSOAF || IDACESSOCR FROM FORNPORTAL WHERE CDFORNECED = 'F00001' "
                    "AND DSLOGINECO = 'financeiro@atacadocentral.com.br';"),
              "NSN");
}

TEST(WorkingState, ARefusedRecordStopsTheWholeConfirmAndLosesNothing) {
    e2e::Harness h;
    struct Case {
        const char* name;
        std::string steps;   // after F00001 is identified; both records left in edit
        std::string refusal;
        std::string refused, refusedRow;   // the dataset refused and its row
        std::string other, otherRow;       // the dataset that was fine
    };
    // The two cases mirror each other: in one the order record is refused and the login is fine,
    // in the other it is the reverse. A confirm that sent the records before checking them all
    // would fail at least one of them.
    const Case cases[] = {
        {"order record out of range", "tab tshPortal\ncell 2 IDACESSOCR\npick \"Não\"\ntab tshPedCol\n"
                                      "type dbeVarPrec \"150\"\n",
         kOutOfRange, "cdsDadosFornInternet", "  row [*\"F00001\",*,150.0]", "cdsPortal",
         "  row [\"F00001\",\"financeiro@atacadocentral.com.br\",\"N\",\"S\",\"N\",*"},
        // A key in the password cell that leaves it empty asks for a password.
        {"login without a password", "tab tshPortal\ncell 2 CDSENHAWEB\nkey dbgPortal 8\ntab tshPedCol\n"
                                     "type dbeEmail \"pedidos2@atacadocentral.com.br\"\n",
         "message error \"Senha deve ser informada.\" -> ok", "cdsPortal",
         "  row [\"F00001\",\"financeiro@atacadocentral.com.br\",*", "cdsDadosFornInternet",
         "  row [*\"pedidos2@atacadocentral.com.br\"*]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = h.Run(OpenAtacado() + c.steps + "click sbtConfirmar\ndump cdsDadosFornInternet\ndump cdsPortal\n");
        EXPECT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        if (run.exitCode != 0) continue;
        EXPECT_TRUE(InOrder(run.lines, {c.refusal})) << run.Trace();
        EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
        // The refused record must be in edit, ready to be corrected. For the other one Kept also
        // accepts a posted change waiting in the log, since it may have been posted before the
        // refusal.
        EXPECT_TRUE(InOrder(run.lines, {"dump " + c.refused + " state=edit *"})) << run.Trace();
        EXPECT_TRUE(Kept(run.lines, c.refused, c.refusedRow)) << run.Trace();
        EXPECT_TRUE(Kept(run.lines, c.other, c.otherRow)) << run.Trace();
    }
    // Nothing is restored between the cases because neither may save anything. One look after the
    // loop therefore finds the starting values: the stored e-mail, 10.0 and the flags NSS.
    EXPECT_EQ(OrderEmail(h, "F00001"), kStoredEmail);
    EXPECT_EQ(h.Sql("SELECT VRPERVARDESCPREC FROM FORNINTERNET WHERE CDFORNECED = 'F00001';"), "10.0");
    EXPECT_EQ(h.Sql("SELECT IDACESSOCOT || IDACESSOAF || IDACESSOCR FROM FORNPORTAL WHERE CDFORNECED = 'F00001' "
                    "AND DSLOGINECO = 'financeiro@atacadocentral.com.br';"),
              "NSS");
}

// ---- Passwords

TEST(WorkingState, APasswordOutsideTheCodePageIsRefused) {
    e2e::Harness h;
    struct Case {
        const char* name;
        std::string steps;   // after F00001 is identified
        std::string focused;
    };
    // Both passwords begin with a Greek capital omega, which makes them invalid for the code page,
    // while the rest is plain text. In the grid the six characters are expected as eight stars, so
    // the mask does not give away the length.
    const Case cases[] = {
        {"new portal login",
         "tab tshPortal\nclick sbtIncluir\ntype dbgPortal \"omega@forn.com.br\"\n"
         "cell CDSENHAWEB\ntype dbgPortal \"Ωmega1\"\n"
         "cell IDACESSOCOT\npick \"Sim\"\ncell IDACESSOAF\npick \"Sim\"\ncell IDACESSOCR\npick \"Não\"\n"
         "click sbtConfirmar\nshow dbgPortal\n",
         // The password cell, not the flag cell last clicked ("Não").
         "show dbgPortal enabled=1 visible=1 focused=1 text=\"********\""},
        {"collection-order password", "type dbeSenha \"Ωmega1\"\nclick sbtConfirmar\nshow dbeSenha\n",
         "show dbeSenha enabled=1 visible=1 focused=1 *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = h.Run(OpenAtacado() + c.steps);
        EXPECT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        if (run.exitCode != 0) continue;
        EXPECT_TRUE(InOrder(run.lines, {"message error \"Senha inválida\" -> ok", c.focused})) << run.Trace();
        EXPECT_EQ(CountPrefix(run.lines, "message error"), 1) << run.Trace();
        // The password must be refused before the server is involved at all: no login check, no
        // password change and no save may appear in the trace.
        EXPECT_EQ(CountPrefix(run.lines, "call GetVdLogin"), 0) << run.Trace();
        EXPECT_EQ(CountPrefix(run.lines, "call SetSenhaForn"), 0) << run.Trace();
        EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
    }
    EXPECT_EQ(h.Sql("SELECT COUNT(*) FROM FORNPORTAL WHERE DSLOGINECO = 'omega@forn.com.br';"), "0");
}

// ---- Replies of the server

TEST(WorkingState, ChangesAcceptedBeforeAFailedReloadAreNotSentAgain) {
    e2e::Harness h;
    // Only the reload right after the first send fails.
    std::mutex mutex;
    // Both variables are captured by reference in the handler below and changed under the mutex,
    // so they must outlive the peer; being declared before it, they do.
    int sends = 0;
    bool reloadFails = false;
    FakePeer peer(Scripted{[&](const Recorded& r) -> std::optional<Answer> {
        std::lock_guard lock(mutex);
        // Counts the send, then compares. The first send gives 1 and arms the failure, the next
        // GetDados fails and disarms it, and the second send gives 2 and leaves it off. Loads made
        // before the first send are answered normally.
        if (r.method == "SetDadosFornNovo") reloadFails = ++sends == 1;
        if (r.method == "GetDados" && reloadFails) {
            reloadFails = false;
            return Answer::Fail("Falha simulada na leitura");
        }
        return std::nullopt;
    }});
    // Two edits of different fields, each with its own confirm. The reload between them fails, so
    // the second confirm works on what the screen itself kept of the first one.
    const auto run = RunAgainst(h, peer,
                                OpenAtacado() +
                                    "type dbeEmail \"a@x.com.br\"\nclick sbtConfirmar\n"
                                    "type dbeEmailAf \"af2@x.com.br\"\nclick sbtConfirmar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(InOrder(run.lines, {"call SetDadosFornNovo *", "call GetDados *", "error \"Falha simulada na leitura\"",
                                    "call SetDadosFornNovo *"}))
        << run.Trace();

    const auto set = peer.Requests("SetDadosFornNovo");
    ASSERT_EQ(set.size(), 2u) << run.Trace();
    ASSERT_EQ(set[0].args.size(), 7u);
    ASSERT_EQ(set[1].args.size(), 7u);
    const json& first = set[0].args[3];
    const json& second = set[1].args[3];
    ASSERT_TRUE(first.contains("delta")) << first.dump();
    ASSERT_TRUE(second.contains("delta")) << second.dump();
    // In the argument list, place 2 is the parameters, 3 the order record and 4 the logins. Only
    // the order record was edited, so its two neighbours must be null.
    EXPECT_TRUE(set[1].args[2].is_null()) << set[1].args.dump();
    EXPECT_TRUE(set[1].args[4].is_null()) << set[1].args.dump();

    const int email = FieldIndex(second, "DSEMAILPEDCOLFO"), af = FieldIndex(second, "DSEMAILAFFOR");
    ASSERT_GE(email, 0);
    ASSERT_GE(af, 0);
    // Both sends must list the e-mail at the same position. Otherwise the comparison by index
    // below would look at another field.
    ASSERT_EQ(FieldIndex(first, "DSEMAILPEDCOLFO"), email);
    EXPECT_NE(first.dump().find("a@x.com.br"), std::string::npos) << first.dump();
    // The accepted e-mail is no change of the second send; the new AF e-mail is.
    bool afChanged = false;
    // Each change carries the values before and after. For the accepted e-mail the two must be
    // equal, which means that the first send has become the new starting point. An empty list
    // skips the loop but still fails, because afChanged stays false.
    for (const json& change : second.at("delta").at("changes")) {
        ASSERT_EQ(change.value("op", ""), "modify") << change.dump();
        const json& was = change.at("old");
        const json& is = change.at("new");
        EXPECT_EQ(was.at(email), is.at(email)) << "sent again: " << change.dump();
        afChanged = afChanged || (is.at(af) == "af2@x.com.br" && was.at(af) != "af2@x.com.br");
    }
    EXPECT_TRUE(afChanged) << second.dump();
}

TEST(WorkingState, AnOkReplyOfTheWrongShapeIsAFailure) {
    e2e::Harness h;
    struct Case {
        const char* method;
        std::string script;
        std::string dataset;
        std::string rowPattern;
    };
    // One case for each of two sending methods. The first edits the parameters right after
    // opening, without a supplier; the second changes the password of login 1 of F00001.
    const Case cases[] = {
        {"SetDadosFornNovo", "open\ntype dbeDescricao \"Outro manual\"\nclick sbtConfirmar\ndump cdsParametros\n",
         "cdsParametros", "  row [*\"Outro manual\"*]"},
        {"SetSenhaForn",
         OpenAtacado() + "tab tshPortal\ncell 1 CDSENHAWEB\ntype dbgPortal \"nova123\"\nanswer ok\n"
                         "click sbtConfirmar\ndump cdsPortal\n",
         "cdsPortal", "  row [\"F00001\",\"compras@atacado.com.br\",*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string method = c.method;
        FakePeer peer(Scripted{[method](const Recorded& r) -> std::optional<Answer> {
            // The reply is marked as successful but carries a bare number, so it is the content
            // and not the status that has to be rejected.
            if (r.method == method) return Answer::Ok(42);
            return std::nullopt;
        }});
        const auto run = RunAgainst(h, peer, c.script);
        EXPECT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        if (run.exitCode != 0) continue;
        // Exactly one request: the screen must not try again by itself after a reply it could not
        // read, as the server may already have acted on the first.
        EXPECT_EQ(peer.Requests(method).size(), 1u) << run.Trace();
        EXPECT_TRUE(InOrder(run.lines, {"call " + method + " *", "error \"Resposta inválida do servidor de aplicação*"}))
            << run.Trace();
        EXPECT_EQ(CountPrefix(run.lines, "message info"), 0) << run.Trace();
        // A reply that cannot be understood does not prove that the data was saved, so the change
        // has to stay with the operator.
        EXPECT_TRUE(Kept(run.lines, c.dataset, c.rowPattern)) << run.Trace();
    }
}

TEST(WorkingState, AVeryLongFailureIsCutInTheTraceAndWholeOnStandardError) {
    e2e::Harness h;
    const std::string message(3000, 'x');
    FakePeer peer(Scripted{[&message](const Recorded& r) -> std::optional<Answer> {
        if (r.method == "SetDadosFornNovo") return Answer::Fail(message);
        return std::nullopt;
    }});
    const auto run = RunAgainst(h, peer, "open\ntype dbeDescricao \"Outro manual\"\nclick sbtConfirmar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();

    std::vector<std::string> errors;
    // The quote in the prefix selects the traced error texts and leaves out other lines that begin
    // with the same word.
    for (const auto& line : run.lines)
        if (line.rfind("error \"", 0) == 0) errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u) << run.Trace();
    // Six characters, "error ", are cut off and the rest is read as a quoted JSON string. With
    // exceptions turned off, a badly cut or escaped text gives a discarded value, which the
    // is_string check below reports.
    const json parsed = json::parse(errors[0].substr(6), nullptr, false);
    ASSERT_TRUE(parsed.is_string()) << errors[0];
    const std::string shown = parsed.get<std::string>();
    const std::string ellipsis = "\xE2\x80\xA6";
    // Measured in characters, not bytes: 1000 letters and the ellipsis are 1001 code points but
    // 1003 bytes. The lower limit of 900 catches a text cut much too short.
    EXPECT_LE(CodePoints(shown), 1001u) << shown.size() << " bytes";
    EXPECT_GE(CodePoints(shown), 900u) << shown;
    // Must come before the substr below: the sizes are unsigned, so with a shorter text the
    // subtraction would wrap round to a huge position.
    ASSERT_GE(shown.size(), ellipsis.size());
    EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
    EXPECT_EQ(shown.rfind("xxxxxxxxxx", 0), 0u) << shown.substr(0, 40);
    // The full 3000 characters must be found in one piece on standard error, so the cut in the
    // trace loses nothing for whoever has to look into the failure.
    EXPECT_NE(run.errors.find(message), std::string::npos) << run.errors.size() << " bytes on standard error";
    EXPECT_EQ(CountPrefix(run.lines, "message info"), 0) << run.Trace();
}

}  // namespace
