// sup_bench: what the operator waits for, and what the application server
// sustains, each measured beside its floor in the same run, on the large
// database; prints one Markdown table.
//
//   sup_bench --db PATH [--quick] [--clients N] [--server-threads N] [--pg-server-threads N] [--whole-list]
//             [--pg CONNINFO [--pg-database NAME] | --pg-unavailable REASON]
//             [--only SECTION,...] [--data FILE [--label TEXT]]
//   sup_bench --cores      the cores the threads are sized by (bench::CoresGiven)
//   sup_bench --sections   the sections --only knows, one a line (kSections)
//
// --data writes every figure of the table to FILE as one tab-separated line
// (key, name, value, floor, unit, target, met, label), the label being
// --label's text (scripts/bench.sh: the number of suppliers in the table);
// sup_bench_chart draws the charts from those files.
//
// The screen runs in this process over a host that answers every dialog at
// once; the application server is the real program, started on a free
// loopback port. Floors: the same statements run straight on the database
// file, plus, per remote call, one loopback request and reply of the sizes
// that call's request and reply frames have.
//
// With --pg, the throughput section runs once more on that PostgreSQL
// database (filled by sup_make_large_db --pg with the same rows): a second
// server on it, and a floor of direct libpq connections. Without it, or with
// --pg-unavailable, that row says why it was not measured. "--only pg" runs
// that row alone and needs no --db.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <tuple>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "appserver/datamodule.h"
#include "appserver/schema.h"
#include "appserver/secrets.h"
#include "appserver/sendings.h"
#include "platform/host.h"
#include "platform/text.h"
#include "screen/Cli_sup09401.h"
#include "shell/consiste.h"
#include "shell/localdb.h"
#include "shell/morvane.h"
#include "shell/padrao.h"
#include "shell/statement.h"
#include "support/postgres.h"
#include "tests/bench/bench_support.h"
#include "tests/bench/large_db.h"
#include "wire/client.h"
#include "wire/framing.h"
#include "wire/layouts.h"

namespace {

using bench::Figure;
using bench::MedianMs;
using bench::Values;
using plat::Variant;

// The sections of the table, in the order they run; "--only" takes a list of
// these names, "--sections" prints them. A section is added here and in main.
struct Section {
    const char* name;
    bool onSqlite;          // needs --db (every section but the PostgreSQL row)
    bool inWholeTable = true;   // run when --only is not given
};
constexpr Section kSections[] = {
    {"trips", true},        // opening the screen, leaving the inscription field, posting
    {"lookups", true},      // the lookups, the search list, type-to-search, memory
    {"vdlogin", true},      // which other suppliers share a login (GetVdLogin)
    {"logins", true},       // load and save against the number of logins
    {"saves", true},        // the tail of 2,000 saves in turn
    {"throughput", true},   // the server under 64 clients, SQLite (with it: the PostgreSQL row)
    {"pg", false},          // the server under 64 clients, PostgreSQL
    {"floors", true, false},   // the floors' way of running checked against the others: a table of its own
};

const Section* FindSection(const std::string& name) {
    for (const Section& section : kSections)
        if (name == section.name) return &section;
    return nullptr;
}

std::string SectionNames() {
    std::string names;
    for (const Section& section : kSections) names += (names.empty() ? "" : ",") + std::string(section.name);
    return names;
}

struct Options {
    std::string db;
    bool quick = false;        // a smoke run: few repetitions, few calls
    bool wholeList = false;    // also read the whole list at once, for comparison
    int clients = 64;
    int serverThreads = 0;     // 0: one per core given (bench::CoresGiven), at most 64
    int pgServerThreads = 0;   // 0: two per core given, at most 64 (a worker mostly waits on the database)
    std::string pg;            // the PostgreSQL database of the second throughput row
    std::string pgDatabase;    // replaces the database of `pg`
    std::string pgUnavailable; // why there is no PostgreSQL run (shown in its row)
    std::set<std::string> only;   // sections to run (names of kSections); empty: all ("throughput" includes "pg")
    std::string data;             // where every figure goes as a line of tab-separated fields (--data)
    std::string label;            // the label of those lines, e.g. the supplier-table size (--label)
    bool Runs(const std::string& section) const {
        const Section* known = FindSection(section);
        if (!known) throw std::logic_error("section " + section + " is missing from kSections");
        if (only.empty()) return known->inWholeTable;
        return only.count(section) || (section == "pg" && only.count("throughput"));
    }
    bool NeedsSqlite() const {
        for (const Section& section : kSections)
            if (section.onSqlite && Runs(section.name)) return true;
        return false;
    }
    int Repeat(int full) const { return quick ? 3 : full; }
};

// Answers everything at once; remembers the last remote call made.
class BenchHost : public plat::IHost {
public:
    int MessageDlg(const std::string&, plat::TMsgDlgType, unsigned, int) override { return plat::mrOk; }
    void ShowError(const std::string& text) override { throw std::runtime_error("error shown: " + text); }
    void ShowModal(plat::TForm& dialog) override { dialog.Close(); }
    std::optional<int> PickFromList(const std::string&, plat::TDataSet&) override { return std::nullopt; }
    std::optional<plat::FindRequest> AskFind(plat::TDataSet&) override { return std::nullopt; }
    void BusyStart(const std::string&) override {}
    void BusyStop() override {}
    // Kept as they are (values share their packets): the frame is encoded
    // only when its size is asked for, outside the time measured.
    void RemoteCall(const std::string& method, const std::vector<Variant>& args) override { lastCall[method] = args; }
    size_t RequestBytes(const std::string& method) const {
        return wire::MakeFrame(wire::EncodeRequest(wire::Request{1, appserver::kServerName, method, lastCall.at(method)}),
                               wire::kDefaultMaxFrame)
            .size();
    }
    std::map<std::string, std::vector<Variant>> lastCall;
};

// The server's statements, as it builds them from the packet layouts.
std::string SelectList(const std::vector<plat::FieldDef>& layout, const std::map<std::string, std::string>& expr = {}) {
    std::string list;
    for (const auto& f : layout) {
        const auto it = expr.find(f.name);
        list += (list.empty() ? "" : ", ") + (it != expr.end() ? it->second : "T." + f.name);
    }
    return list;
}

struct ServerSql {
    std::string orderData = "SELECT " +
                            SelectList(wire::layouts::DadosFornInternet(),
                                       {{"NMOPERGESTOR", "O.NMOPERADOR"},
                                        {"CDSENHAFOR", appserver::secrets::MarkerExpr("T.CDSENHAFOR", 10)}}) +
                            " FROM FORNINTERNET T LEFT JOIN OPERADOR O ON O.CDOPERADOR = T.CDOPERGESTOR"
                            " WHERE T.CDFORNECED = ?";
    std::string portal = "SELECT " + SelectList(wire::layouts::Portal(), PortalExpr()) +
                         " FROM FORNPORTAL T WHERE T.CDFORNECED = ? ORDER BY T.DSLOGINECO";
    std::string portalRow = "SELECT " + SelectList(wire::layouts::Portal(), PortalExpr()) +
                            " FROM FORNPORTAL T WHERE T.CDFORNECED = ? AND T.DSLOGINECO = ?";
    std::string parameters = "SELECT " + SelectList(wire::layouts::Parametros()) +
                             " FROM PARAMGERALECOMMERCE T WHERE T.CDFILIAL = ?";
    // GetVdLogin: the other suppliers of a login, by the index of its folded
    // copy (bound twice, folded); and as it was before, every login folded.
    std::string sharedLoginSelect = "SELECT " +
                                    SelectList(wire::layouts::Fornecedores(),
                                               {{"IDTPIJURFORN", "F.IDTPIJURFORN"},
                                                {"NRINSJURFORN", "F.NRINSJURFORN"},
                                                {"NMRAZSOCFORN", "F.NMRAZSOCFORN"},
                                                {"NMFANTFORN", "F.NMFANTFORN"}}) +
                                    " FROM FORNPORTAL T LEFT JOIN FORNECEDOR F ON F.CDFORNECED = T.CDFORNECED WHERE ";
    std::string sharedLogin = sharedLoginSelect +
                              "(T.DSLOGINECOMIN = ? OR (T.DSLOGINECOMIN IS NULL AND LOWER_LATIN1(T.DSLOGINECO) = ?))"
                              " AND T.CDFORNECED <> ? ORDER BY T.CDFORNECED";
    std::string sharedLoginFoldingAll = sharedLoginSelect +
                                        "LOWER_LATIN1(T.DSLOGINECO) = LOWER_LATIN1(?) AND T.CDFORNECED <> ?"
                                        " ORDER BY T.CDFORNECED";
    // Every written column of the collection-order record but the password
    // (not typed) and the two read-only ones; of a login, all but its
    // password (not typed either).
    std::vector<std::string> orderColumns =
        Written(wire::layouts::DadosFornInternet(), {"NMOPERGESTOR", "CDFORNERELACAF", "CDSENHAFOR"});
    // The folded login is written with the login, as the server writes it.
    std::vector<std::string> portalColumns = Written(wire::layouts::Portal(), {"CDSENHAWEB"}, {"DSLOGINECOMIN"});
    std::string orderUpdate = Update("FORNINTERNET", orderColumns, "CDFORNECED = ?");
    std::string portalUpdate = Update("FORNPORTAL", portalColumns, "CDFORNECED = ? AND DSLOGINECO = ?");

    static std::map<std::string, std::string> PortalExpr() {
        return {{"CDSENHAWEB", appserver::secrets::MarkerExpr("T.CDSENHAWEB", 200)}};
    }
    static std::vector<std::string> Written(const std::vector<plat::FieldDef>& layout, const std::set<std::string>& skip,
                                            const std::vector<std::string>& derived = {}) {
        std::vector<std::string> names;
        for (const auto& f : layout)
            if (!skip.count(f.name)) names.push_back(f.name);
        names.insert(names.end(), derived.begin(), derived.end());
        return names;
    }
    static std::string Update(const std::string& table, const std::vector<std::string>& columns,
                              const std::string& where) {
        std::string sets;
        for (const auto& c : columns) sets += (sets.empty() ? "" : ", ") + c + " = ?";
        return "UPDATE " + table + " SET " + sets + " WHERE " + where;
    }
    // The update's values: the row as read (in layout order), one column
    // changed, then the keys.
    static bench::Values UpdateValues(const std::vector<plat::FieldDef>& layout, const bench::Values& row,
                                      const std::vector<std::string>& columns, const std::string& changed,
                                      const std::string& value, const bench::Values& keys) {
        bench::Values values;
        const auto fieldAt = [&](const std::string& name) {
            size_t at = 0;
            while (at < layout.size() && layout[at].name != name) ++at;
            return at;
        };
        for (const auto& c : columns) {
            if (c == "DSLOGINECOMIN") values.push_back(appserver::FoldedLogin(row.at(fieldAt("DSLOGINECO")).value_or("")));
            else values.push_back(c == changed ? std::optional<std::string>(value) : row.at(fieldAt(c)));
        }
        values.insert(values.end(), keys.begin(), keys.end());
        return values;
    }
};

// One read transaction on a direct connection for as long as it lives (none
// when `together` is false): the reads inside it lock the file once.
class ReadTogether {
public:
    ReadTogether(bench::DirectDb& db, bool together) : db_(together ? &db : nullptr) {
        if (db_) db_->Run("BEGIN");
    }
    ~ReadTogether() {
        if (db_) db_->Run("COMMIT");
    }
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

private:
    bench::DirectDb* db_;
};

// The server's reads of GetDados straight on the file, in one read
// transaction as the server reads them: the least costly way
// (sup_bench --only floors compares it with each statement in a transaction
// of its own). No supplier: the parameters alone, as when the screen opens.
void GetDadosReads(bench::DirectDb& db, const ServerSql& sql, const std::string& branch, const std::string& supplier,
                   bool together = true) {
    const ReadTogether scope(db, together);
    if (!supplier.empty()) {
        db.Run(sql.orderData, {supplier});
        db.Run(sql.portal, {supplier});
    }
    db.Run(sql.parameters, {branch});
}

// The screen, the host and the floors' parts, for one run.
class Run {
public:
    Run(const Options& options, const bench::ServerProcess& server) : options_(options), direct_(options.db) {
        plat::SetHost(&host_);
        auto& settings = Morvane::Settings::Instance();
        settings.Set("server.host", "127.0.0.1");
        settings.Set("server.port", std::to_string(server.Port()));
        settings.Set("database.kind", "sqlite");
        settings.Set("database.path", options.db);
        settings.Set("branch", "0002");
        settings.Set("crypto.key", "bench-key");
        Application().MainForm = &main_;
        module_ = std::make_unique<db::Connection>(options.db);
        echoClient_ = std::make_unique<bench::EchoClient>(echo_.Port());
    }
    ~Run() {
        CloseScreen();
        dtmDBGeral().Close();
        plat::SetHost(nullptr);
    }

    TfrmDadosFornInternetNovo& Screen() {
        if (!frmDadosFornInternetNovo) CriaDadosFornInternet();
        return *frmDadosFornInternetNovo;
    }
    void CloseScreen() {
        if (frmDadosFornInternetNovo) frmDadosFornInternetNovo->Close();
        Application().ProcessReleases();
    }

    // The operator's way into a supplier: focus, type, Tab.
    void Identify(const std::string& inscription) {
        auto& s = Screen();
        s.medTipoMask->SetFocus();
        for (char32_t c : plat::text::ToU32(inscription)) s.medTipoMask->KeyPress(c);
        s.medTipoMask->KeyPress(9);
        if (s.qryPesqFornecedor->IsEmpty()) throw std::runtime_error("supplier not found: " + inscription);
    }
    void PrepareToLeave(const std::string& inscription) {
        auto& s = Screen();
        s.medTipoMask->SetFocus();
        for (char32_t c : plat::text::ToU32(inscription)) s.medTipoMask->KeyPress(c);
    }

    // Sizes of the frames of one remote call just made.
    size_t RequestBytes(const std::string& method) const { return host_.RequestBytes(method); }
    size_t GetDadosReplyBytes(const std::string& branch, const std::string& supplier) {
        appserver::DadosFornInternetModule module(*module_);
        return Reply(wire::EncodeSuccess(module.GetDados(branch, supplier)));
    }
    size_t GetVdLoginReplyBytes(const std::string& login, const std::string& supplier) {
        appserver::DadosFornInternetModule module(*module_);
        return Reply(wire::EncodeSuccess(module.GetVdLogin(login, supplier)));
    }
    static size_t SaveReplyBytes() { return Reply(wire::EncodeSuccess(Variant::Null())); }
    void Loopback(size_t request, size_t reply) { echoClient_->RoundTrip(request, reply); }
    int EchoPort() const { return echo_.Port(); }

    bench::DirectDb& Direct() { return direct_; }
    const ServerSql& Sql() const { return sql_; }

    // The server's reads of GetDados, straight on the file.
    void GetDadosSql(const std::string& branch, const std::string& supplier) {
        GetDadosReads(direct_, sql_, branch, supplier);
    }

private:
    static size_t Reply(const wire::json& reply) {
        return wire::MakeFrame(wire::EncodeReplyEnvelope(1, reply), wire::kDefaultMaxFrame).size();
    }

    const Options& options_;
    BenchHost host_;
    plat::TForm main_{"frmPrincipal"};
    bench::DirectDb direct_;
    std::unique_ptr<db::Connection> module_;
    bench::EchoPeer echo_;
    std::unique_ptr<bench::EchoClient> echoClient_;
    ServerSql sql_;
};

void Progress(const std::string& what) { std::cerr << "sup_bench: " << what << std::endl; }

Figure RoundTrip(const std::string& key, const std::string& name, double value, double floor,
                 const std::string& note = "") {
    return Figure{key, name, value, floor, "ms", "≤ 1.5 × floor", value <= 1.5 * floor, note};
}

// A generated supplier with a collection-order record and one portal login.
std::string Supplier(int k) { return bench::SupplierInscription(20 * k); }
std::string SupplierCode(int k) { return bench::SupplierCode(20 * k); }
// The lookups take 500 of those in turn, hence a database of at least
// 10,000 generated suppliers; the saves in turn take one each.
constexpr int kLeastSuppliers = 500;

// ---- what the operator waits for

double Timed(const std::function<void()>& fn) {
    const auto start = bench::Clock::now();
    fn();
    return bench::MillisSince(start);
}

// The value and its floor measured in turns, so that a change in the
// machine's load weighs on both alike; their medians. Each function returns
// the time of the part that counts (setting up is left out).
std::pair<double, double> Alternate(int n, const std::function<double()>& value, const std::function<double()>& floor) {
    std::vector<double> values, floors;
    for (int i = 0; i < n; ++i) {
        values.push_back(value());
        floors.push_back(floor());
    }
    return {bench::Median(values), bench::Median(floors)};
}

// The lookup statements with their switch folded as a lookup folds them.
std::string LookupSql(const std::string& sql, const char* switchName, const std::string& switchValue) {
    return sqltext::FoldSwitches(sql, [&](const std::string& name) {
        return plat::text::SameText(name, switchName) ? &switchValue : nullptr;
    });
}

void OperatorRoundTrips(Run& run, const Options& o, bench::Table& table) {
    const int n = o.Repeat(40);
    const std::string central = "0001";   // the central purchasing branch of branch 0002

    // Opening the screen: create, connect, activate (central branch, GetDados).
    Progress("opening the screen");
    auto openOnce = [&] {
        run.CloseScreen();
        return Timed([&] { run.Screen(); });
    };
    openOnce();
    const size_t openRequest = run.RequestBytes("GetDados");
    const size_t openReply = run.GetDadosReplyBytes(central, "");
    const std::string centralSql = run.Screen().qryCentralDeCompras->SQL;
    const auto [open, openFloor] = Alternate(n, openOnce, [&] {
        return Timed([&] {
            bench::EchoClient::ConnectMs(run.EchoPort());
            run.Direct().Run(centralSql, {"0002"});
            run.GetDadosSql(central, "");
            run.Loopback(openRequest, openReply);
        });
    });
    table.Add(RoundTrip("open", "open the screen", open, openFloor, "connect, branch, GetDados"));

    // Leaving the inscription field: lookup, GetDados, datasets loaded.
    Progress("leaving the inscription field");
    auto& s = run.Screen();
    const std::string lookupSql = LookupSql(s.qryPesqFornecedor->SQL, "P_TNRINSJURFORN", " ");
    int k = 0, kFloor = 0;
    auto leaveOnce = [&] {
        run.PrepareToLeave(Supplier(++k));
        return Timed([&] { s.medTipoMask->KeyPress(9); });
    };
    leaveOnce();
    const size_t leaveRequest = run.RequestBytes("GetDados");
    const size_t leaveReply = run.GetDadosReplyBytes(central, SupplierCode(k));
    const auto [leave, leaveFloor] = Alternate(n, leaveOnce, [&] {
        ++kFloor;
        return Timed([&] {
            run.Direct().Run(lookupSql, {Supplier(kFloor)});
            run.GetDadosSql(central, SupplierCode(kFloor));
            run.Loopback(leaveRequest, leaveReply);
        });
    });
    table.Add(RoundTrip("leave", "leave the inscription field", leave, leaveFloor, "lookup, GetDados"));

    // Posting the collection-order record: operator check, SetDadosFornNovo, reload.
    Progress("posting the collection-order record");
    run.Identify(Supplier(1));
    int version = 0;
    auto postOnce = [&] {
        s.sbtVerificarClick(*s.sbtVerificar);   // the floor wrote the row meanwhile: read it again
        s.cdsDadosFornInternet.Edit();
        s.cdsDadosFornInternet.FieldByName("DSEMAILPEDCOLFO")
            .SetAsString("pedidos" + std::to_string(++version) + "@bench.com.br");
        return Timed([&] { s.sbtConfirmarClick(*s.sbtConfirmar); });
    };
    postOnce();
    const size_t saveRequest = run.RequestBytes("SetDadosFornNovo");
    const size_t reloadRequest = run.RequestBytes("GetDados");
    const size_t reloadReply = run.GetDadosReplyBytes(central, SupplierCode(1));
    const std::string operatorSql = LookupSql(s.qryPesqOperador->SQL, "P_TCDOPERADOR", "");
    const std::string managerCode = s.cdsDadosFornInternet.FieldByName("CDOPERGESTOR").AsString();
    const auto [post, postFloor] = Alternate(n, postOnce, [&] {
        return Timed([&] {
            auto& db = run.Direct();
            db.Run(operatorSql, {managerCode});
            const std::string key = wire::NewSendingKey();
            db.Run("BEGIN IMMEDIATE");
            db.Run(appserver::sendings::kRecordSql, {key, appserver::audit::Now(), SupplierCode(1), central});
            const bench::Values row = db.FirstRow(run.Sql().orderData, {SupplierCode(1)});   // still as read
            db.Run(run.Sql().orderUpdate,
                   ServerSql::UpdateValues(wire::layouts::DadosFornInternet(), row, run.Sql().orderColumns,
                                           "DSEMAILPEDCOLFO", "floor" + std::to_string(++version) + "@bench.com.br",
                                           {SupplierCode(1)}));
            db.Run("COMMIT");
            run.Loopback(saveRequest, Run::SaveReplyBytes());
            run.GetDadosSql(central, SupplierCode(1));
            run.Loopback(reloadRequest, reloadReply);
        });
    });
    table.Add(RoundTrip("post", "post the collection-order record", post, postFloor,
                        "operator check, SetDadosFornNovo, GetDados"));
}

// ---- lookups, list, type-to-search, memory

void LookupsAndList(Run& run, const Options& o, bench::Table& table) {
    auto& s = run.Screen();
    const int n = o.Repeat(200);

    // Inscription lookup as the check does it (mask, query, first row).
    Progress("lookups");
    const std::string folded = LookupSql(s.qryPesqFornecedor->SQL, "P_TNRINSJURFORN", " ");
    int k = 0, kFloor = 0;
    const auto [lookup, lookupFloor] = Alternate(
        n,
        [&] {
            s.medTipoMask->SetEditMask("");
            s.medTipoMask->SetText(Supplier(1 + (k++ % 500)));
            return Timed([&] { s.Vd_NrInsJurForn(false); });
        },
        [&] { return Timed([&] { run.Direct().Run(folded, {Supplier(1 + (kFloor++ % 500))}); }); });
    const double asWritten = MedianMs(o.quick ? 1 : 3, [&] {
        run.Direct().Run(s.qryPesqFornecedor->SQL, {Supplier(7), " "});
    });
    char note[96];
    std::snprintf(note, sizeof note, "the statement as written, run directly: %.1f ms", asWritten);
    table.Add(
        Figure{"lookup.inscription", "inscription lookup", lookup, lookupFloor, "ms", "< 1 ms", lookup < 1.0, note});

    // Operator lookup, as the manager check does it.
    auto& op = *s.qryPesqOperador;
    const std::string opSql = LookupSql(op.SQL, "P_TCDOPERADOR", "");
    k = kFloor = 0;
    const auto [opLookup, opFloor] = Alternate(
        n,
        [&] {
            return Timed([&] {
                op.Close();
                op.ParamByName("P_CDOPERADOR").SetAsString(bench::OperatorCode(1 + (k++ % 500)));
                op.ParamByName("P_TCDOPERADOR").SetAsString("");
                op.Open();
                if (op.IsEmpty() || op.FieldText("NMOPERADOR").empty()) throw std::runtime_error("operator not found");
            });
        },
        [&] { return Timed([&] { run.Direct().Run(opSql, {bench::OperatorCode(1 + (kFloor++ % 500))}); }); });
    table.Add(Figure{"lookup.operator", "operator lookup", opLookup, opFloor, "ms", "< 1 ms", opLookup < 1.0, ""});

    // The search list: opened, its first page drawn (display texts), against
    // the statement's first rows: nothing counts the list as it opens.
    Progress("search list");
    auto& list = *s.qryPesqFornecedor;
    constexpr int kShown = 30;
    auto drawRows = [&](int first) {
        size_t chars = 0;
        const int last = std::min(list.Query.RecordCount(), first + kShown - 1);
        for (int r = first; r <= last; ++r)
            list.Query.ReadAt(r, [&] {
                for (const auto& f : list.Query.Fields())
                    if (f->Visible) chars += f->DisplayText().size();
            });
        return chars;
    };
    bool cancel = false;
    auto openList = [&] {
        list.Close();
        s.btnFornecedorBeforePesq(*s.btnFornecedor, cancel);
    };
    const std::string listSql = LookupSql(list.SQL, "P_TNRINSJURFORN", "T");
    list.Close();
    const double rssBefore = bench::ResidentMb();
    const auto [firstPage, listFloor] = Alternate(
        o.Repeat(20),
        [&] {
            list.Close();
            return Timed([&] {
                s.btnFornecedorBeforePesq(*s.btnFornecedor, cancel);
                drawRows(1);
            });
        },
        [&] { return Timed([&] { run.Direct().Run(listSql, {" "}, kShown); }); });
    const int estimated = list.Query.RecordCount();
    // How long the list takes to count itself off the operator's path.
    const double counted = Timed([&] {
        openList();
        list.Query.SettleSource(true);
    });
    const int total = list.Query.RecordCount();
    char counting[64] = "";
    if (estimated != total) std::snprintf(counting, sizeof counting, ", counted off the path in %.0f ms", counted);
    table.Add(Figure{"list.first_page", "search list: first page", firstPage, listFloor, "ms", "< 50 ms",
                     firstPage < 50.0,
                     std::to_string(total) + " suppliers (" + std::to_string(estimated) + " estimated as it opens" +
                         counting + "); floor: the statement's first rows"});

    // Type-to-search on freshly opened lists, their count not taken yet: a
    // prefix typed a character at a time, each keystroke the search and the
    // rows shown at the match, against the index seek of the prefix reading
    // the rows shown (one statement, kept prepared on the direct connection).
    const std::string seekSql = "SELECT IDTPIJURFORN, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, CDFORNECED "
                                "FROM FORNECEDOR WHERE NRINSJURFORN >= ? ORDER BY NRINSJURFORN LIMIT " +
                                std::to_string(kShown);
    constexpr size_t kTyped = 6;
    std::vector<double> firstKeys, firstFloors, keys, keyFloors;
    int typed = 0, matched = 0;
    auto matches = [&](int row, const std::string& prefix) {
        bool ok = false;
        if (row > 0)
            list.Query.ReadAt(row, [&] { ok = list.Query.FieldByName("NRINSJURFORN").AsString().rfind(prefix, 0) == 0; });
        return ok;
    };
    for (int i = 0; i < o.Repeat(20); ++i) {
        const std::string ins = bench::SupplierInscription(1 + (i * 7349 + 11) % std::max(1, total - 100));
        openList();
        for (size_t k = 1; k <= std::min(kTyped, ins.size()); ++k) {
            const std::string prefix = ins.substr(0, k);
            int row = 0;
            const double value = Timed([&] {
                row = list.LocatePrefix("NRINSJURFORN", prefix);
                if (row > 0) drawRows(row);
            });
            const double floor = Timed([&] { run.Direct().Run(seekSql, {prefix}); });
            ++typed;
            if (matches(row, prefix)) ++matched;
            keys.push_back(value);
            keyFloors.push_back(floor);
            if (k == 1) {
                firstKeys.push_back(value);
                firstFloors.push_back(floor);
            }
        }
    }
    const double firstKey = bench::Median(firstKeys), freshMedian = bench::Median(keys);
    const std::string found = std::to_string(matched) + "/" + std::to_string(typed) + " keystrokes found their match";
    table.Add(Figure{"search.first_keystroke", "type-to-search: first keystroke, fresh list", firstKey, bench::Median(firstFloors), "ms", "< 5 ms",
                     firstKey < 5.0 && matched == typed,
                     "median over " + std::to_string(firstKeys.size()) +
                         " freshly opened lists; floor: the index seek of the prefix reading the rows shown"});
    table.Add(Figure{"search.fresh_median", "type-to-search: every keystroke, fresh lists", freshMedian, bench::Median(keyFloors), "ms", "< 5 ms",
                     freshMedian < 5.0 && matched == typed,
                     "median of " + std::to_string(keys.size()) + " keystrokes, " + std::to_string(kTyped) +
                         " a list; " + found});

    // The desktop list's keystroke on a freshly opened list: the GUI thread
    // seeks the inscription and starts the name columns' search, which reads
    // the table on a worker of the list's (ListModel::StartFindPrefix, less
    // Qt). A digit, as an inscription starts: no name starts with one, so the
    // search would read every row if it ran here.
    std::vector<double> desktopKeys, desktopFloors;
    int started = 0;
    for (int i = 0; i < o.Repeat(20); ++i) {
        const std::string prefix = bench::SupplierInscription(1 + (i * 7349 + 11) % std::max(1, total - 100)).substr(0, 1);
        openList();
        const double value = Timed([&] {
            const int row = list.LocatePrefix("NRINSJURFORN", prefix);
            if (list.Query.StartLocatePrefix({"NMRAZSOCFORN", "NMFANTFORN"}, prefix)) ++started;
            if (row > 0) drawRows(row);
        });
        desktopKeys.push_back(value);
        desktopFloors.push_back(Timed([&] { run.Direct().Run(seekSql, {prefix}); }));
        list.Query.CancelLocatePrefix();
    }
    const double desktopKey = bench::Median(desktopKeys);
    table.Add(Figure{"search.desktop_keystroke", "type-to-search: desktop keystroke (GUI thread), fresh list", desktopKey,
                     bench::Median(desktopFloors), "ms", "< 5 ms",
                     desktopKey < 5.0 && started == static_cast<int>(desktopKeys.size()),
                     "a digit on " + std::to_string(desktopKeys.size()) + " freshly opened lists, the name columns searched off the thread (" +
                         std::to_string(started) + " started); floor: the index seek of the prefix reading the rows shown"});

    // The same on a list left open until its count was taken.
    openList();
    list.Query.SettleSource(true);
    std::vector<std::string> prefixes;
    for (int i = 0; i < o.Repeat(40); ++i) {
        const std::string ins = bench::SupplierInscription(1 + (i * 7349) % std::max(1, total - 100));
        prefixes.push_back(ins.substr(0, 2 + i % 5));
    }
    size_t p = 0, pFloor = 0;
    int warmFound = 0;
    const auto [search, searchFloor] = Alternate(
        static_cast<int>(prefixes.size()),
        [&] {
            const std::string& prefix = prefixes[p++];
            int row = 0;
            const double ms = Timed([&] {
                row = list.LocatePrefix("NRINSJURFORN", prefix);
                if (row > 0) drawRows(row);
            });
            if (matches(row, prefix)) ++warmFound;
            return ms;
        },
        [&] { return Timed([&] { run.Direct().Run(seekSql, {prefixes[pFloor++]}); }); });
    table.Add(Figure{"search.warm_median", "type-to-search: list open, count taken", search, searchFloor, "ms", "< 5 ms",
                     search < 5.0 && warmFound == static_cast<int>(prefixes.size()),
                     std::to_string(warmFound) + "/" + std::to_string(prefixes.size()) +
                         " found; floor: the index seek of the prefix reading the rows shown"});

    // Memory with the list open after scrolling, jumps and searches.
    for (int r = 1; r <= std::min(total, 3000); r += kShown) drawRows(r);
    drawRows(total / 2);
    drawRows(std::max(1, total - kShown));
    const double growth = bench::ResidentMb() - rssBefore;
    Figure memory{"memory.list_open", "client memory growth, list open", growth, std::nullopt, "MB", "< 50 MB",
                  growth < 50.0, "after 3,000 rows scrolled, two jumps and the searches"};
    memory.noFloorWhy = "a bound, not a cost";
    table.Add(memory);
    list.Close();

    if (o.wholeList) {
        Progress("whole list");
        const double before = bench::ResidentMb();
        list.PageSize = 1 << 30;
        const double ms = Timed([&] {
            s.btnFornecedorBeforePesq(*s.btnFornecedor, cancel);
            drawRows(1);
        });
        std::snprintf(note, sizeof note, "memory growth %.0f MB", bench::ResidentMb() - before);
        Figure whole{"list.whole", "whole list read at once (for comparison)", ms, std::nullopt, "ms", "—",
                     std::nullopt, note};
        whole.noFloorWhy = "shown for comparison";
        whole.notJudgedWhy = "no target";
        table.Add(whole);
        list.Close();
        list.PageSize = 100;
    }
}

// ---- which other suppliers share a login

// GetVdLogin as the screen asks it before the same-login dialog
// (TfrmDadosFornInternetNovo::AtualizaSenhaForn): the login in lower case,
// the call, its reply loaded into cdsFornecedores; for the logins that the
// generator gave to several suppliers in different letter case, each asked
// for by another of its suppliers. Floor: the server's statement straight on
// the file (the seek of the folded login), and one loopback exchange of the
// call's frame sizes.
void SharedLoginLookup(Run& run, const Options& o, bench::Table& table) {
    Progress("shared logins");
    auto& s = run.Screen();
    bench::LargeDbOptions generated;
    generated.suppliers = std::stoi(run.Direct().Value("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED LIKE 'G%'"));
    const std::vector<bench::SharedLogin> shared = bench::SharedLogins(generated);
    if (shared.empty()) throw std::runtime_error("the database holds no shared logins");
    struct Ask {
        std::string login, supplier;
        int others;
    };
    std::vector<Ask> asks;
    for (const bench::SharedLogin& l : shared)
        for (size_t m = 0; m < l.suppliers.size(); ++m)
            asks.push_back({plat::text::Lower(l.stored[m]), l.suppliers[m], static_cast<int>(l.suppliers.size()) - 1});
    const auto ask = [&](const Ask& a) {
        const Variant payload = Consiste::CheckResultServ(
            s.netDadosFornInternet->Call("GetVdLogin", {Variant(a.login), Variant(a.supplier)}), true, 0);
        s.cdsFornecedores.SetData(payload.IsNullOrUnassigned() ? Variant::Null() : payload);
    };
    ask(asks.front());
    const size_t request = run.RequestBytes("GetVdLogin");
    const size_t reply = run.GetVdLoginReplyBytes(asks.front().login, asks.front().supplier);
    size_t k = 0, kFloor = 0;
    int wrong = 0;
    const auto [value, floor] = Alternate(
        o.Repeat(200),
        [&] {
            const Ask& a = asks[k++ % asks.size()];
            const double ms = Timed([&] { ask(a); });
            if (s.cdsFornecedores.RecordCount() != a.others) ++wrong;
            return ms;
        },
        [&] {
            const Ask& a = asks[kFloor++ % asks.size()];
            const std::string folded = appserver::FoldedLogin(a.login);
            return Timed([&] {
                if (run.Direct().Run(run.Sql().sharedLogin, {folded, folded, a.supplier}) != a.others) ++wrong;
                run.Loopback(request, reply);
            });
        });
    if (wrong) throw std::runtime_error(std::to_string(wrong) + " GetVdLogin calls listed other suppliers than stored");
    const double foldingAll = MedianMs(o.quick ? 1 : 5, [&] {
        run.Direct().Run(run.Sql().sharedLoginFoldingAll, {asks.front().login, asks.front().supplier});
    });
    const int logins = std::stoi(run.Direct().Value("SELECT COUNT(*) FROM FORNPORTAL"));
    char note[200];
    std::snprintf(note, sizeof note,
                  "%zu logins asked, %d other suppliers listed each; floor: the folded login's seek; every one of the %d logins "
                  "folded, run directly: %.1f ms",
                  asks.size(), asks.front().others, logins, foldingAll);
    table.Add(Figure{"vdlogin", "which suppliers share a login (GetVdLogin)", value, floor, "ms", "< 1 ms", value < 1.0, note});
}

// ---- server throughput

// Runs body(i, timed) on `count` threads whose timed parts begin together:
// each sets itself up, then calls timed.start(), which waits for the others,
// and calls timed.finish() after its last call. The seconds from the moment
// all are set up to the last finish (closing the connections afterwards is
// not the work measured, and closing 64 at once makes each thread wait on
// the others' unmapping); the first failure of any thread is raised here
// instead of ending the program.
struct TimedPart {
    std::function<void()> start, finish;
};

double SecondsTogether(int count, const std::function<void(int, const TimedPart&)>& body) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::mutex mutex;   // the failure and the last finish
    std::optional<std::string> failure;
    bench::Clock::time_point last{};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            bool started = false;
            const TimedPart timed{[&] {
                                      started = true;
                                      ++ready;
                                      while (!go) std::this_thread::yield();
                                  },
                                  [&] {
                                      const auto now = bench::Clock::now();
                                      std::lock_guard lock(mutex);
                                      last = std::max(last, now);
                                  }};
            try {
                body(i, timed);
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                if (!failure) failure = e.what();
            }
            if (!started) ++ready;
        });
    while (ready < count) std::this_thread::yield();
    const auto begin = bench::Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    if (failure) throw std::runtime_error(*failure);
    return std::chrono::duration<double>(last - begin).count();
}

double ServerCallsPerSecond(int port, int clients, int calls, int suppliers) {
    std::atomic<int> failures{0};
    const double seconds = SecondsTogether(clients, [&](int c, const TimedPart& timed) {
        wire::Client client;
        client.Connect("127.0.0.1", port, std::chrono::seconds(5));
        timed.start();
        for (int i = 0; i < calls; ++i) {
            const int k = 1 + (c * calls + i) % suppliers;
            const Variant reply = client.Call(appserver::kServerName, "GetDados",
                                              {Variant("0001"), Variant(SupplierCode(k))}, std::chrono::seconds(30));
            if (!reply.IsArray() || !reply.AsArray()[0].AsBool()) ++failures;
        }
        timed.finish();
    });
    if (failures) throw std::runtime_error(std::to_string(failures) + " GetDados calls failed");
    return clients * calls / seconds;
}

// The floors' connections, one a thread, opened in the first round and kept
// for the next, as the server's workers keep theirs from call to call (with
// their page caches filled and their statements prepared): a floor opening
// them anew each round would pay, inside its timed part, for filling 64
// cold caches at once, which the server does not.
template <typename Connection>
using KeptConnections = std::vector<std::unique_ptr<Connection>>;

double DirectCallsPerSecond(KeptConnections<bench::DirectDb>& kept, const std::string& db, int threadsCount, int calls,
                            int suppliers) {
    const ServerSql sql;
    kept.resize(static_cast<std::size_t>(std::max<int>(threadsCount, static_cast<int>(kept.size()))));
    const double seconds = SecondsTogether(threadsCount, [&](int c, const TimedPart& timed) {
        std::unique_ptr<bench::DirectDb>& direct = kept[static_cast<std::size_t>(c)];
        // One read transaction around the three, as GetDados reads them.
        const auto call = [&](const std::string& supplier) { GetDadosReads(*direct, sql, "0001", supplier); };
        if (!direct) {
            direct = std::make_unique<bench::DirectDb>(db, true);
            for (int i = 0; i < 2; ++i) call(SupplierCode(1 + (c * 2 + i) % suppliers));   // warm, as the server is
        }
        timed.start();
        for (int i = 0; i < calls; ++i) call(SupplierCode(1 + (c * calls + i) % suppliers));
        timed.finish();
    });
    return threadsCount * calls / seconds;
}

void Throughput(const Options& o, const bench::ServerProcess& server, int serverThreads, int suppliers,
                bench::Table& table) {
    const int calls = o.quick ? 5 : 300;
    const int rounds = o.quick ? 1 : 5;
    const int clients = o.quick ? std::min(o.clients, 4) : o.clients;
    Progress("throughput");
    ServerCallsPerSecond(server.Port(), clients, 2, suppliers);   // warm up
    // In turns, as on PostgreSQL: the median rate of rounds of each.
    std::vector<double> viaServerRates, directRates;
    KeptConnections<bench::DirectDb> kept;
    for (int r = 0; r < rounds; ++r) {
        viaServerRates.push_back(ServerCallsPerSecond(server.Port(), clients, calls, suppliers));
        directRates.push_back(DirectCallsPerSecond(kept, o.db, clients, calls, suppliers));
    }
    const double viaServer = bench::Median(viaServerRates), direct = bench::Median(directRates);
    table.Add(Figure{"throughput.sqlite",
                     "appserver GetDados throughput, " + std::to_string(clients) + " clients, SQLite", viaServer,
                     direct, "calls/s", "≥ 0.5 × floor", viaServer >= 0.5 * direct,
                     "floor: " + std::to_string(clients) + " threads running the same reads in one read transaction "
                     "(SQLite memory statistics off); server threads: " + std::to_string(serverThreads)});
}

// ---- server throughput on PostgreSQL

// A floor connection to PostgreSQL with the server's three reads prepared.
struct PgFloorConnection {
    explicit PgFloorConnection(const std::string& conninfo, const ServerSql& sql)
        : db(conninfo),
          orderData(db.Prepare(sql.orderData)),
          portal(db.Prepare(sql.portal)),
          parameters(db.Prepare(sql.parameters)) {}
    bench::DirectPg db;
    int orderData, portal, parameters;
};

// One thread per client, each with its own libpq connection, running the
// server's three reads of GetDados straight on the database: the same
// texts, prepared once per connection as the server prepares them, and sent
// in one pipeline as the server sends them.
double DirectPgCallsPerSecond(KeptConnections<PgFloorConnection>& kept, const std::string& conninfo, int threadsCount,
                              int calls, int suppliers) {
    const ServerSql sql;
    kept.resize(static_cast<std::size_t>(std::max<int>(threadsCount, static_cast<int>(kept.size()))));
    const double seconds = SecondsTogether(threadsCount, [&](int c, const TimedPart& timed) {
        std::unique_ptr<PgFloorConnection>& direct = kept[static_cast<std::size_t>(c)];
        // Sent together in one pipeline with one sync, one round trip, as
        // the server sends the reads of GetDados.
        auto call = [&](const std::string& supplier) {
            direct->db.RunTogether(
                {{direct->orderData, {supplier}}, {direct->portal, {supplier}}, {direct->parameters, {"0001"}}});
        };
        if (!direct) {
            direct = std::make_unique<PgFloorConnection>(conninfo, sql);
            call(SupplierCode(1 + c % suppliers));   // warm, as the server's workers are
        }
        timed.start();
        for (int i = 0; i < calls; ++i) call(SupplierCode(1 + (c * calls + i) % suppliers));
        timed.finish();
    });
    return threadsCount * calls / seconds;
}

Figure PgPending(const std::string& why) {
    Figure row{"throughput.pg", "appserver GetDados throughput, PostgreSQL", 0, std::nullopt, "", "≥ 0.5 × floor",
               std::nullopt, why};
    row.pending = true;
    return row;
}

Figure PgThroughput(const Options& o, int serverThreads) {
    if (!o.pgUnavailable.empty()) return PgPending("not measured: " + o.pgUnavailable);
    if (o.pg.empty()) return PgPending("not measured: no --pg CONNINFO given");
    try {
        const std::string conninfo = o.pgDatabase.empty() ? o.pg : support::WithDatabase(o.pg, o.pgDatabase);
        const int calls = o.quick ? 5 : 1500;   // per client
        const int clients = o.quick ? std::min(o.clients, 4) : o.clients;
        Progress("throughput on PostgreSQL");

        int suppliers = 0, free = 0;
        std::string version;
        {
            bench::DirectPg probe(conninfo);
            suppliers = std::stoi(probe.Value("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED LIKE 'G%'")) / 20;
            version = probe.Value("SHOW server_version");
            version = version.substr(0, version.find(' '));   // "15.4", without the packager's suffix
            // Connections open to ordinary roles: all but the reserved ones,
            // less those in use (this one included).
            free = std::stoi(probe.Value("SHOW max_connections")) -
                   std::stoi(probe.Value("SHOW superuser_reserved_connections")) -
                   std::stoi(probe.Value("SELECT COUNT(*) FROM pg_stat_activity WHERE backend_type = 'client backend'"));
        }
        if (suppliers < 600) throw std::runtime_error("the database needs at least 12,000 generated suppliers");
        // The server's workers and the floor's connections, at once when the
        // server allows them all; else the server stops before the floor.
        const bool together = serverThreads + clients < free;
        if (serverThreads >= free)
            throw std::runtime_error("the PostgreSQL server takes " + std::to_string(free) + " more connections, the " +
                                     std::to_string(serverThreads) + " server threads need one each");

        // In turns, so that the machine's load weighs on both alike: rounds of
        // server calls and of direct reads, and the median rate of each.
        const int rounds = together && !o.quick ? 5 : 1;
        const int callsPerRound = std::max(1, calls / rounds);
        std::optional<bench::ServerProcess> server;
        server.emplace(std::vector<std::string>{"--pg", conninfo}, serverThreads);
        ServerCallsPerSecond(server->Port(), clients, 2, suppliers);   // warm up
        std::vector<double> viaServerRates, directRates;
        KeptConnections<PgFloorConnection> kept;
        for (int r = 0; r < rounds; ++r) {
            viaServerRates.push_back(ServerCallsPerSecond(server->Port(), clients, callsPerRound, suppliers));
            if (!together) server.reset();
            directRates.push_back(DirectPgCallsPerSecond(kept, conninfo, clients, callsPerRound, suppliers));
        }
        const double viaServer = bench::Median(viaServerRates), direct = bench::Median(directRates);
        return Figure{"throughput.pg",
                      "appserver GetDados throughput, " + std::to_string(clients) + " clients, PostgreSQL", viaServer,
                      direct, "calls/s", "≥ 0.5 × floor", viaServer >= 0.5 * direct,
                      "floor: " + std::to_string(clients) + " threads, each with its own connection, running the same "
                      "reads in one pipeline; server threads: " + std::to_string(serverThreads) + (together ? "" : ", stopped during the floor") +
                      "; PostgreSQL " + version};
    } catch (const std::exception& e) {
        return PgPending(std::string("not measured: ") + e.what());
    }
}

// ---- cost against the number of portal logins

void LoginScaling(Run& run, const Options& o, bench::Table& table) {
    auto& s = run.Screen();
    const int n = o.Repeat(20);
    std::map<int, double> load, save;
    for (const bench::LoginSupplier& ls : bench::LoginSuppliers()) {
        Progress(std::to_string(ls.logins) + " logins");
        run.Identify(ls.inscription);
        if (s.cdsPortal.RecordCount() != ls.logins)
            throw std::runtime_error(ls.code + ": " + std::to_string(s.cdsPortal.RecordCount()) + " logins loaded");
        auto loadOnce = [&] { return Timed([&] { s.sbtVerificarClick(*s.sbtVerificar); }); };
        loadOnce();
        const size_t request = run.RequestBytes("GetDados");
        const size_t reply = run.GetDadosReplyBytes("0001", ls.code);
        double loadFloor = 0;
        std::tie(load[ls.logins], loadFloor) = Alternate(n, loadOnce, [&] {
            return Timed([&] {
                run.GetDadosSql("0001", ls.code);
                run.Loopback(request, reply);
            });
        });
        const std::string logins = std::to_string(ls.logins);
        table.Add(RoundTrip("load." + logins, "GetDados and load, " + logins + " logins", load[ls.logins], loadFloor));

        int version = 0;
        auto saveOnce = [&] {
            s.sbtVerificarClick(*s.sbtVerificar);   // the floor wrote the row meanwhile: read it again
            s.cdsPortal.First();
            s.cdsPortal.Edit();
            s.cdsPortal.FieldByName("DSEMAILECO").SetAsString("aviso" + std::to_string(++version) + "@bench.com.br");
            return Timed([&] { s.cdsPortal.Post(); });
        };
        saveOnce();
        const size_t saveRequest = run.RequestBytes("SetDadosFornNovo");
        s.cdsPortal.First();
        const std::string login = s.cdsPortal.FieldByName("DSLOGINECO").AsString();
        double saveFloor = 0;
        std::tie(save[ls.logins], saveFloor) = Alternate(n, saveOnce, [&] {
            return Timed([&] {
                auto& db = run.Direct();
                const std::string key = wire::NewSendingKey();
                db.Run("BEGIN IMMEDIATE");
                db.Run(appserver::sendings::kRecordSql, {key, appserver::audit::Now(), ls.code, "0001"});
                const bench::Values row = db.FirstRow(run.Sql().portalRow, {ls.code, login});
                db.Run(run.Sql().portalUpdate,
                       ServerSql::UpdateValues(wire::layouts::Portal(), row, run.Sql().portalColumns, "DSEMAILECO",
                                               "floor" + std::to_string(++version) + "@bench.com.br", {ls.code, login}));
                db.Run("COMMIT");
                run.Loopback(saveRequest, Run::SaveReplyBytes());
                run.GetDadosSql("0001", ls.code);
                run.Loopback(request, reply);
            });
        });
        table.Add(RoundTrip("save." + logins, "save a login, " + logins + " logins", save[ls.logins], saveFloor));
    }
    // Linear or better: a login more costs no more at 1,000 than at 100.
    for (const auto& [key, name, costs] : {std::tuple{"load.per_login", "GetDados and load", &load},
                                           std::tuple{"save.per_login", "save", &save}}) {
        const double small = std::max(((*costs)[100] - (*costs)[10]) / 90.0, 0.0);
        const double large = std::max(((*costs)[1000] - (*costs)[100]) / 900.0, 0.0);
        Figure slope{key, std::string(name) + ": cost of a login more, 100→1,000", large * 1000.0, small * 1000.0, "µs",
                     "≤ 1.5 × (10→100)",
                     o.quick ? std::optional<bool>() : std::optional<bool>(large <= 1.5 * small + 0.002),
                     "floor column: the same from 10 to 100 logins"};
        slope.notJudgedWhy = "quick run";
        table.Add(slope);
    }
}

// ---- the tail of many saves in a row

// What a save costs at its worst, not only typically: the collection-order
// record of one supplier after another posted, each as the operator posts
// it (operator check, SetDadosFornNovo, the reload), each supplier's row on
// pages of its own as in a department's day. A save that pays for a
// checkpoint of the write-ahead log (the pages of the last thousand or so
// copied into the database file and synced), or waits for the disk behind
// one, shows in the 99th percentile and the worst.
void SaveTail(Run& run, const Options& o, int suppliers, bench::Table& table) {
    auto& s = run.Screen();
    const int n = o.quick ? 50 : 2000;
    if (suppliers < n)
        throw std::runtime_error("the saves in turn need a database of at least " + std::to_string(20 * n) +
                                 " generated suppliers (--only trips,lookups runs on a smaller one)");
    Progress(std::to_string(n) + " saves in a row");
    std::vector<double> times;
    times.reserve(static_cast<size_t>(n));
    for (int k = 1; k <= n; ++k) {
        run.Identify(Supplier(k));
        s.cdsDadosFornInternet.Edit();
        s.cdsDadosFornInternet.FieldByName("DSEMAILPEDCOLFO").SetAsString("seguidas" + std::to_string(k) + "@bench.com.br");
        times.push_back(Timed([&] { s.sbtConfirmarClick(*s.sbtConfirmar); }));
    }
    std::sort(times.begin(), times.end());
    const double median = bench::Median(times);
    const auto percentile = [&](double p) {
        return times[std::min(times.size() - 1, static_cast<size_t>(p * static_cast<double>(times.size())))];
    };
    const double p99 = percentile(0.99);
    char note[128];
    std::snprintf(note, sizeof note, "floor column: their median; 99.9th percentile %.2f ms, worst %.2f ms",
                  percentile(0.999), times.back());
    Figure tail{"saves.p99",
                "post the collection-order record, " + std::string(o.quick ? "50" : "2,000") +
                    " suppliers in turn: 99th percentile",
                p99, median, "ms", "≤ 3 × median",
                o.quick ? std::optional<bool>() : std::optional<bool>(p99 <= 3 * median), note};
    tail.notJudgedWhy = "quick run";
    table.Add(tail);
}

// ---- how the floors were checked to be the least cost

// The statements that the server's own code prepares while it answers a
// GetDados, caught as it prepares them (this program defines SQLite's
// prepare functions, below main's namespace): the floors must run exactly
// these texts.
std::atomic<bool> recordingPrepares{false};
std::mutex preparedMutex;
std::set<std::string> prepared;

void RecordPrepare(const char* sql, int bytes) {
    if (!recordingPrepares || !sql) return;
    std::lock_guard lock(preparedMutex);
    prepared.insert(bytes < 0 ? std::string(sql) : std::string(sql, static_cast<size_t>(bytes)));
}

// How many of the floor's reads are texts the server prepares; raises when
// one is not, naming it.
int CheckFloorTexts(const Options& o) {
    {
        db::Connection fresh(o.db);   // nothing prepared yet: every statement is prepared before our eyes
        appserver::DadosFornInternetModule module(fresh);
        struct Recording {
            Recording() { recordingPrepares = true; }
            ~Recording() { recordingPrepares = false; }
        } recording;
        module.GetDados("0001", SupplierCode(1));
        module.GetVdLogin("compras@atacado.com.br", "F00001");
    }
    const ServerSql sql;
    int same = 0;
    for (const std::string* text : {&sql.orderData, &sql.portal, &sql.parameters, &sql.sharedLogin}) {
        std::lock_guard lock(preparedMutex);
        if (!prepared.count(*text)) {
            std::string seen;
            for (const std::string& p : prepared) seen += "\n  " + p;
            throw std::runtime_error("a floor reads with a statement the server does not prepare:\n  " + *text +
                                     "\nthe server prepared:" + seen);
        }
        ++same;
    }
    return same;
}

// An alternative way of running the floor's reads (value) against the way
// the floors run them (floor), in turns: each sample is `calls` GetDados
// reads of suppliers in turn. The floor's way must not be the dearer.
Figure FloorCheck(const Options& o, const std::string& key, const std::string& name, const std::string& note,
                  const std::function<void(const std::string&)>& alternative,
                  const std::function<void(const std::string&)>& floorWay) {
    const int calls = o.quick ? 20 : 400, samples = o.Repeat(15);
    int k = 0, kFloor = 0;
    const auto [value, floor] = Alternate(
        samples,
        [&] {
            return Timed([&] {
                for (int i = 0; i < calls; ++i) alternative(SupplierCode(1 + (k++ % 500)));
            }) * 1000.0 / calls;
        },
        [&] {
            return Timed([&] {
                for (int i = 0; i < calls; ++i) floorWay(SupplierCode(1 + (kFloor++ % 500)));
            }) * 1000.0 / calls;
        });
    // Within 5 %, the two cost the same on a machine this noisy.
    return Figure{key, name, value, floor, "µs", "≥ 0.95 × floor", value >= 0.95 * floor, note};
}

void FloorChecks(Run& run, const Options& o, bench::Table& table) {
    Progress("floor checks");
    const int same = CheckFloorTexts(o);
    Figure texts{"floors.server_texts", "the floors' reads are the statements the server prepares", double(same),
                 std::nullopt, "of 4", "4 of 4", same == 4,
                 "caught from the server's code as it prepares them for a GetDados and a GetVdLogin"};
    texts.noFloorWhy = "a check, not a cost";
    table.Add(texts);

    const ServerSql& sql = run.Sql();
    // The reads of one supplier's GetDados (or always those of `fixed`), on
    // a connection of the way given, in one transaction or not.
    const auto reads = [&](bench::DirectDb& db, bool together = true, const std::string& fixed = "") {
        return [&sql, &db, together, fixed](const std::string& supplier) {
            GetDadosReads(db, sql, "0001", fixed.empty() ? supplier : fixed, together);
        };
    };
    bench::DirectDb floorWay(o.db, true), perCall(o.db, true, {.keepStatements = false}),
        asText(o.db, true, {.typed = false});
    table.Add(FloorCheck(o, "floors.prepare_per_call", "GetDados reads, statements prepared per call",
                         "floor column: kept prepared, as the floors run them", reads(perCall), reads(floorWay)));
    table.Add(FloorCheck(o, "floors.text", "GetDados reads, every value read as text",
                         "floor column: values read by type (numbers as numbers), as the floors read them",
                         reads(asText), reads(floorWay)));
    table.Add(FloorCheck(o, "floors.own_transactions", "GetDados reads, each statement in a transaction of its own",
                         "floor column: the three in one read transaction, as the floors and the server run them",
                         reads(floorWay, false), reads(floorWay)));
    // The same with 1,000 logins: where reading the values counts most.
    const std::string many = bench::LoginSuppliers().back().code;
    table.Add(FloorCheck(o, "floors.text_1000", "GetDados reads, 1,000 logins, every value read as text",
                         "floor column: values read by type", reads(asText, true, many), reads(floorWay, true, many)));

    // Type-to-search's floor: the rows shown at the prefix, in one statement
    // that seeks the index for the prefix and reads on from there, kept
    // prepared; against seeking the first key first and reading the rows from
    // it, and against preparing the statement per keystroke.
    const std::string columns = "SELECT IDTPIJURFORN, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, CDFORNECED FROM FORNECEDOR ";
    const std::string seek = columns + "WHERE NRINSJURFORN >= ? ORDER BY NRINSJURFORN LIMIT 30";
    const std::string firstKey = "SELECT NRINSJURFORN FROM FORNECEDOR WHERE NRINSJURFORN >= ? ORDER BY NRINSJURFORN LIMIT 1";
    const auto prefixOf = [](const std::string& supplier) {
        const int i = std::stoi(supplier.substr(1));   // the codes are a letter and a number
        return bench::SupplierInscription(1 + (i * 7349) % 500000).substr(0, 1 + i % 6);
    };
    table.Add(FloorCheck(o, "floors.search_two_steps", "type-to-search's rows, the first key sought first",
                         "floor column: one statement seeking the prefix and reading the rows shown",
                         [&](const std::string& supplier) {
                             const std::string key = floorWay.Value(firstKey, {prefixOf(supplier)});
                             floorWay.Run(columns + "WHERE NRINSJURFORN >= ? ORDER BY NRINSJURFORN LIMIT 30", {key});
                         },
                         [&](const std::string& supplier) { floorWay.Run(seek, {prefixOf(supplier)}); }));
    table.Add(FloorCheck(o, "floors.search_prepare_per_call", "type-to-search's rows, statement prepared per keystroke",
                         "floor column: kept prepared",
                         [&](const std::string& supplier) { perCall.Run(seek, {prefixOf(supplier)}); },
                         [&](const std::string& supplier) { floorWay.Run(seek, {prefixOf(supplier)}); }));
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value of " + a);
            return argv[++i];
        };
        if (a == "--db") o.db = next();
        else if (a == "--quick") o.quick = true;
        else if (a == "--whole-list") o.wholeList = true;
        else if (a == "--clients") o.clients = std::stoi(next());
        else if (a == "--server-threads") o.serverThreads = std::stoi(next());
        else if (a == "--pg-server-threads") o.pgServerThreads = std::stoi(next());
        else if (a == "--pg") o.pg = next();
        else if (a == "--pg-database") o.pgDatabase = next();
        else if (a == "--pg-unavailable") o.pgUnavailable = next();
        else if (a == "--only") {
            std::string list = next() + ",";
            for (size_t at; (at = list.find(',')) != std::string::npos; list.erase(0, at + 1)) {
                if (at == 0) continue;
                const std::string name = list.substr(0, at);
                if (!FindSection(name))
                    throw std::runtime_error("unknown section " + name + " (known: " + SectionNames() + ")");
                o.only.insert(name);
            }
        }
        else if (a == "--data") o.data = next();
        else if (a == "--label") o.label = next();
        else throw std::runtime_error("unknown option " + a);
    }
    if (o.db.empty() && o.NeedsSqlite())
        throw std::runtime_error(
            "usage: sup_bench --db PATH [--quick] [--clients N] [--server-threads N] [--pg-server-threads N] [--whole-list]"
            " [--pg CONNINFO [--pg-database NAME] | --pg-unavailable REASON] [--only " + SectionNames() +
            "] [--data FILE [--label TEXT]]\n       sup_bench --cores | --sections");
    return o;
}

}  // namespace

// SQLite's prepare functions, as every part of this program calls them
// (the shared libraries' calls included: a definition in the program comes
// before the library's), noted, then passed on to SQLite's own.
extern "C" {
int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail) {
    using Prepare = int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    static const auto real = reinterpret_cast<Prepare>(dlsym(RTLD_NEXT, "sqlite3_prepare_v2"));
    RecordPrepare(sql, bytes);
    return real(db, sql, bytes, stmt, tail);
}
int sqlite3_prepare_v3(sqlite3* db, const char* sql, int bytes, unsigned int flags, sqlite3_stmt** stmt,
                       const char** tail) {
    using Prepare = int (*)(sqlite3*, const char*, int, unsigned int, sqlite3_stmt**, const char**);
    static const auto real = reinterpret_cast<Prepare>(dlsym(RTLD_NEXT, "sqlite3_prepare_v3"));
    RecordPrepare(sql, bytes);
    return real(db, sql, bytes, flags, stmt, tail);
}
}

int main(int argc, char** argv) {
    try {
        // Questions a script asks before a run: the cores the threads are
        // sized by, and the sections this build knows.
        if (argc == 2 && std::string(argv[1]) == "--cores") {
            std::cout << bench::CoresGiven() << "\n";
            return 0;
        }
        if (argc == 2 && std::string(argv[1]) == "--sections") {
            for (const Section& section : kSections) std::cout << section.name << "\n";
            return 0;
        }
        const Options o = Parse(argc, argv);
        // The floors run SQLite at its best: without the memory statistics,
        // whose one mutex every allocation of every connection takes.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        const int cores = bench::CoresGiven();
        const int serverThreads = o.serverThreads > 0 ? o.serverThreads : std::min(64, cores);
        bench::Table table;
        if (o.NeedsSqlite()) {
            bench::ServerProcess server(o.db, serverThreads);
            int suppliers = 0;
            {
                bench::DirectDb db(o.db, true);
                suppliers = std::stoi(db.Value("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED LIKE 'G%'")) / 20;
            }
            if (suppliers < kLeastSuppliers)
                throw std::runtime_error("the database needs at least " + std::to_string(20 * kLeastSuppliers) +
                                         " generated suppliers");
            {
                Run run(o, server);
                if (o.Runs("trips")) OperatorRoundTrips(run, o, table);
                if (o.Runs("lookups")) LookupsAndList(run, o, table);
                if (o.Runs("vdlogin")) SharedLoginLookup(run, o, table);
                if (o.Runs("logins")) LoginScaling(run, o, table);
                if (o.Runs("saves")) SaveTail(run, o, suppliers, table);
                if (o.Runs("floors")) FloorChecks(run, o, table);
            }
            if (o.Runs("throughput")) Throughput(o, server, serverThreads, suppliers, table);
        }
        // On PostgreSQL a worker spends most of a call waiting for the database
        // server, which does the reading: more workers than cores keep it busy.
        const int pgServerThreads = o.pgServerThreads > 0 ? o.pgServerThreads : std::min(64, 2 * cores);
        if (o.Runs("pg")) table.Add(PgThroughput(o, pgServerThreads));
        table.Print();
        if (!o.data.empty()) table.WriteData(o.data, o.label);
        std::cout << "\n" << table.Unmet() << " figure(s) outside their target\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "sup_bench: " << e.what() << "\n";
        return 1;
    }
}
