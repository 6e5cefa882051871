// Identifying the supplier by its inscription number and the manager
// operator by its code, against the seeded demo database.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

// All cases share one harness, so the database is seeded once and each case opens the screen in a
// run of its own. The second argument of GetDados shows which supplier the typed number was
// resolved to: "12345678000195" must lead to F00001 and be shown as "12.345.678/0001-95", while
// the nine and ten digit numbers stay as typed.
TEST(Identification, EachInscriptionTypeIsMaskedNamedAndLoaded) {
    e2e::Harness h;
    struct Case {
        const char* typed;
        const char* shown;
        const char* name;
        const char* code;
    } cases[] = {
        {"12345678000195", "12.345.678/0001-95", "Atacado Central", "F00001"},
        {"ab345678000195", "AB.345.678/0001-95", "Trópico Import", "F00019"},   // typed in lower case
        {"12345678901", "123.456.789-01", "João Pereira", "F00021"},
        {"123456789", "123456789", "Coop Vale do Sol", "F00029"},
        {"1020304050", "1020304050", "Pref. Águas Claras", "F00034"},
        {"999888777", "999888777", "Exterior Trading", "F00039"},   // a type the screen does not know
    };
    for (const auto& c : cases) {
        const auto run = h.Run(std::string("open\ntype medTipoMask \"") + c.typed +
                               "\"\nkey medTipoMask 9\nshow medTipoMask\nshow edtNmFantForn\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // The "*" covers the enabled, visible and focused fields between the control's name and
        // its text. Both show lines must come after the call that carries the supplier code, so a
        // GetDados without a supplier, sent when the screen opens, does not satisfy the check.
        EXPECT_TRUE(e2e::InOrder(run.lines, {std::string("call GetDados [\"0001\",\"") + c.code + "\"]",
                                             std::string("show medTipoMask * text=\"") + c.shown + "\"",
                                             std::string("show edtNmFantForn * text=\"") + c.name + "\""}))
            << c.typed << "\n" << run.Trace();
        // InOrder tolerates extra lines, so a message box would go unnoticed without this count.
        EXPECT_EQ(e2e::CountPrefix(run.lines, "message "), 0) << run.Trace();
    }
}

// Besides an unregistered number, the list holds a quote, a percent sign and a semicolon with a
// comment mark, which mean something in SQL and must be matched as plain text. The last entry
// starts with the number of F00001, so a lookup that dropped the tail would find a supplier and
// fail the test.
TEST(Identification, UnknownInscriptionIsRefusedAndLoadsNothing) {
    e2e::Harness h;
    for (const char* typed : {"00000000000000", "' OR '1'='1", "%", "12345678000195;--x"}) {
        const auto run = h.Run(std::string("open\ntype medTipoMask \"") + typed +
                               "\"\nkey medTipoMask 9\nshow medTipoMask\nshow pgcDadosForn\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // After the refusal the focus is back on the number and the page control stays disabled,
        // so no supplier data can be edited.
        EXPECT_TRUE(e2e::InOrder(run.lines, {"message error \"Fornecedor não cadastrado.\" -> ok",
                                             "show medTipoMask enabled=1 visible=1 focused=1 *",
                                             "show pgcDadosForn enabled=0 *"}))
            << typed << "\n" << run.Trace();
        // rfind with position 0 tests for a prefix. Lines that are not a GetDados call pass, and a
        // GetDados call must be exactly the one with an empty supplier code.
        for (const auto& line : run.lines)
            EXPECT_TRUE(line.rfind("call GetDados", 0) != 0 || line == "call GetDados [\"0001\",\"\"]") << line;
    }
}

TEST(Identification, LeavingTheFieldEmptyLoadsWithoutSupplier) {
    e2e::Harness h;
    const auto run = h.Run("open\nfocus medTipoMask\nkey medTipoMask 9\ndump cdsDadosFornInternet\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(e2e::CountPrefix(run.lines, "message "), 0) << run.Trace();
    // Comparing the two counts says that every GetDados call went out with an empty supplier,
    // however many calls there were.
    EXPECT_EQ(e2e::CountPrefix(run.lines, "call GetDados [\"0001\",\"\"]"), e2e::CountPrefix(run.lines, "call GetDados"))
        << run.Trace();
}

// The answer is given before the click because the dialog takes it as soon as it opens. Picking
// the row fills in the number and the name, and the expected call for F00034 comes after both show
// lines, once the key is sent to the field.
TEST(Identification, SearchListShowsMaskedNumbersAndTypesAndPickingLoadsNothingYet) {
    e2e::Harness h;
    const auto run = h.Run(
        "open\nfocus medTipoMask\n"
        "answer row 3\n"
        "click btnFornecedor\n"
        "show medTipoMask\nshow edtNmFantForn\n"
        "key medTipoMask 9\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(e2e::InOrder(run.lines,
                             {"dialog \"Fornecedor\"",
                              "  row [\"01.234.567/0001-84\",\"Jurídica\",\"Jequitibá Madeiras e Ferragens Ltda\",\"Jequitibá Madeiras\"]",
                              "  row [\"1020304050\",\"Insc. Jurídica\",*,\"Pref. Águas Claras\"]",
                              "show medTipoMask * text=\"1020304050\"", "show edtNmFantForn * text=\"Pref. Águas Claras\"",
                              "call GetDados [\"0001\",\"F00034\"]"}))
        << run.Trace();
    // Types the screen does not know show neither number nor type.
    EXPECT_TRUE(e2e::InOrder(run.lines, {"  row [\"\",\"\",*,\"Exterior Trading\"]"})) << run.Trace();
    // A separate InOrder check, so these rows need not stand in any order relative to the rows
    // above. Nine digits are listed unmasked as "Outros", and eleven digits are masked and listed
    // as "Física".
    EXPECT_TRUE(e2e::InOrder(run.lines, {"  row [\"123456789\",\"Outros\",*", "  row [\"123.456.789-01\",\"Física\",*"}))
        << run.Trace();
}

// One script takes the operator field through its outcomes in turn, after a supplier has been
// loaded. A short code is padded with zeros to twelve digits when the key is sent, so "2" becomes
// "000000000002".
TEST(Identification, ManagerOperatorIsAdjustedLookedUpOrRefused) {
    e2e::Harness h;
    const auto run = h.Run(
        "open\ntype medTipoMask \"12345678000195\"\nkey medTipoMask 9\n"
        "type dbeOpGestor \"2\"\nkey dbeOpGestor 9\nshow dbeOpGestor\nshow edtOpGestor\n"
        "type dbeOpGestor \"5\"\nshow edtOpGestor\n"   // typing empties the name at once
        "key dbeOpGestor 9\nshow edtOpGestor\n"
        "type dbeOpGestor \"999\"\nkey dbeOpGestor 9\nshow dbeOpGestor\nshow edtOpGestor\n"
        "answer row 3\nclick btnOpGestor\nshow dbeOpGestor\nshow edtOpGestor\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The empty name between Bruno Carvalho and Elisa Tavares is the show right after typing "5",
    // before the key triggers the lookup. The unknown code 999 is padded as well and stays in the
    // focused edit with an empty name, and a pick from the dialog then replaces both.
    EXPECT_TRUE(e2e::InOrder(run.lines,
                             {"show dbeOpGestor * text=\"000000000002\"", "show edtOpGestor * text=\"Bruno Carvalho\"",
                              "show edtOpGestor * text=\"\"", "show edtOpGestor * text=\"Elisa Tavares\"",
                              "message error \"Operador não cadastrado.\" -> ok",
                              "show dbeOpGestor enabled=1 visible=1 focused=1 text=\"000000000999\"",
                              "show edtOpGestor * text=\"\"", "dialog \"Operador\"",
                              "show dbeOpGestor * text=\"000000000003\"", "show edtOpGestor * text=\"Carla Menezes\""}))
        << run.Trace();
}

TEST(Identification, LeavingTheOperatorInBrowseDoesNothing) {
    e2e::Harness h;
    const auto run = h.Run(
        "open\ntype medTipoMask \"12345678000195\"\nkey medTipoMask 9\n"
        "focus dbeOpGestor\nkey dbeOpGestor 9\ndump cdsDadosFornInternet\nshow edtOpGestor\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(e2e::CountPrefix(run.lines, "message "), 0) << run.Trace();
    // Passing through the field without typing must not put the dataset into edit state. The name
    // shown is still the one loaded with the supplier.
    EXPECT_TRUE(e2e::InOrder(run.lines, {"dump cdsDadosFornInternet state=browse changes=0",
                                         "show edtOpGestor * text=\"Ana Paula Ribeiro\""}))
        << run.Trace();
}

}  // namespace
