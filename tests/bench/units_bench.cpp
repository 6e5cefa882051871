// Unit benchmarks of the pieces every round trip goes through: the client
// datasets, the wire codec, statement folding and the paged list.
//
// The paged-list benchmarks read SUP_BENCH_DB (a database made by
// sup_make_large_db); without it they make a small one in the temporary
// folder first.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "appserver/datamodule.h"
#include "lookup/statements.h"
#include "platform/dataset.h"
#include "platform/text.h"
#include "shell/localdb.h"
#include "shell/morvane.h"
#include "shell/statement.h"
#include "tests/bench/large_db.h"
#include "wire/codec.h"
#include "wire/framing.h"
#include "wire/layouts.h"

namespace {

using plat::Variant;

// A portal packet with n logins, as GetDados returns it.
Variant PortalPacket(int n) {
    plat::DataPacket packet;
    packet.fields = wire::layouts::Portal();
    for (int i = 0; i < n; ++i) {
        plat::Row row;
        for (const auto& f : packet.fields)
            row.push_back(f.name == "DSLOGINECO" ? Variant("login" + std::to_string(i) + "@fornecedor.com.br")
                                                 : Variant(f.name.substr(0, 2) == "ID" ? "S" : "Hq2Wn5Rt8y"));
        packet.rows.push_back(std::move(row));
    }
    return Variant::FromPacket(std::move(packet));
}

void DefinePortal(plat::TClientDataSet& ds) {
    for (const auto& f : wire::layouts::Portal()) ds.AddStringField(f.name, f.size);
}

// A field as the screen defines it from the layout: flags, key and origin too.
void DefineAsTheScreen(plat::TClientDataSet& ds, const plat::FieldDef& def) {
    plat::TField& f = ds.AddStringField(def.name, def.size);
    f.ProviderFlags = def.flags;
    f.Key = def.key;
    f.Origin = def.origin;
}

void BM_LoadPortalPacket(benchmark::State& state) {
    const Variant packet = PortalPacket(static_cast<int>(state.range(0)));
    plat::TClientDataSet ds("cdsPortal");
    DefinePortal(ds);
    for (auto _ : state) ds.SetData(packet);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadPortalPacket)->RangeMultiplier(10)->Range(1, 1000)->Complexity();

// What the screen does with the portal packet of a reply: loads it into
// cdsPortal, then cdsPortal's rows into the snapshot cdsAuxPortal, whose
// fields are in another order; the previous rows of both go.
void BM_LoadPortalAndSnapshot(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Variant packets[] = {PortalPacket(n), PortalPacket(n)};
    plat::TClientDataSet portal("cdsPortal"), snapshot("cdsAuxPortal");
    for (const auto& f : wire::layouts::Portal()) DefineAsTheScreen(portal, f);
    const auto& layout = wire::layouts::Portal();
    for (const size_t i : {0, 1, 5, 2, 3, 4, 6}) DefineAsTheScreen(snapshot, layout[i]);
    int k = 0;
    for (auto _ : state) {
        portal.SetData(packets[k++ % 2]);
        snapshot.SetData(portal.Data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadPortalAndSnapshot)->RangeMultiplier(10)->Range(1, 1000)->Complexity();

// Finding a supplier's login in the snapshot of n logins (the last one, or
// none), as a portal post does twice: a walk that reads each row's two
// texts through their fields, against one Locate over the rows in place.
void SnapshotOf(plat::TClientDataSet& snapshot, int n) {
    const auto& layout = wire::layouts::Portal();
    for (const size_t i : {0, 1, 5, 2, 3, 4, 6}) DefineAsTheScreen(snapshot, layout[i]);
    snapshot.SetData(PortalPacket(n));
}
const std::string kAbsentLogin = "ninguem@fornecedor.com.br";

void BM_SnapshotWalk(benchmark::State& state) {
    plat::TClientDataSet snapshot("cdsAuxPortal");
    SnapshotOf(snapshot, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bool found = false;
        for (snapshot.First(); !snapshot.Eof() && !found; snapshot.Next())
            found = plat::text::SameText(snapshot.FieldByName("CDFORNECED").AsString(), "Hq2Wn5Rt8y") &&
                    plat::text::SameText(snapshot.FieldByName("DSLOGINECO").AsString(), kAbsentLogin);
        benchmark::DoNotOptimize(found);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SnapshotWalk)->RangeMultiplier(10)->Range(10, 1000)->Complexity();

void BM_SnapshotLocate(benchmark::State& state) {
    plat::TClientDataSet snapshot("cdsAuxPortal");
    SnapshotOf(snapshot, static_cast<int>(state.range(0)));
    const Variant wanted = Variant::Array({Variant("Hq2Wn5Rt8y"), Variant(kAbsentLogin)});
    for (auto _ : state) benchmark::DoNotOptimize(snapshot.Locate("CDFORNECED;DSLOGINECO", wanted, plat::loCaseInsensitive));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SnapshotLocate)->RangeMultiplier(10)->Range(10, 1000)->Complexity();

// Edit one row and take the delta, on a dataset of n rows.
void BM_EditAndDelta(benchmark::State& state) {
    plat::TClientDataSet ds("cdsPortal");
    DefinePortal(ds);
    const Variant packet = PortalPacket(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ds.SetData(packet);
        state.ResumeTiming();
        ds.Last();
        ds.Edit();
        ds.FieldByName("DSEMAILECO").SetAsString("novo" + std::to_string(++i) + "@x.com.br");
        ds.Post();
        benchmark::DoNotOptimize(ds.Delta());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EditAndDelta)->RangeMultiplier(10)->Range(1, 1000)->Complexity();

// The reply of GetDados with n logins, as the client sees it.
Variant GetDadosReply(int logins) {
    return Variant::Array({Variant(true), Variant::Array({Variant::Null(), PortalPacket(logins), Variant::Null()})});
}

// The reply frame of GetDados with n logins: written by the server, read by the client.
void BM_GetDadosReplyCodec(benchmark::State& state) {
    const Variant reply = GetDadosReply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::string frame = wire::ReplyFrame(1, reply, wire::kDefaultMaxFrame);
        benchmark::DoNotOptimize(wire::ReadReply(std::string_view(frame).substr(wire::kFrameHeaderSize), 1));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GetDadosReplyCodec)->RangeMultiplier(10)->Range(1, 1000)->Complexity();

// The two halves of the line above.
void BM_GetDadosReplyWrite(benchmark::State& state) {
    const Variant reply = GetDadosReply(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(wire::ReplyFrame(1, reply, wire::kDefaultMaxFrame));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GetDadosReplyWrite)->RangeMultiplier(10)->Range(1, 1000)->Complexity();

void BM_GetDadosReplyRead(benchmark::State& state) {
    const std::string frame = wire::ReplyFrame(1, GetDadosReply(static_cast<int>(state.range(0))), wire::kDefaultMaxFrame);
    const std::string_view body = std::string_view(frame).substr(wire::kFrameHeaderSize);
    for (auto _ : state) benchmark::DoNotOptimize(wire::ReadReply(body, 1));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GetDadosReplyRead)->RangeMultiplier(10)->Range(1, 1000)->Complexity();

// A save of n portal logins, each modified: the request frame of
// SetDadosFornNovo written by the client and read by the server.
void BM_SaveRequestCodec(benchmark::State& state) {
    const plat::DataPacket logins = PortalPacket(static_cast<int>(state.range(0))).AsPacket();
    plat::DeltaPacket portal{logins.fields, {}};
    for (const plat::Row& row : logins.rows) {
        plat::Row changed = row;
        changed.back() = Variant("novo@fornecedor.com.br");
        portal.changes.push_back(plat::Change{plat::ChangeOp::Modify, row, std::move(changed)});
    }
    const wire::Request request{1, "Sup09400.rdmDadosFornInternet", "SetDadosFornNovo",
                                {"F00001", "0001", Variant::Null(), Variant::Null(), Variant::FromDelta(portal),
                                 "", false}};
    for (auto _ : state) {
        const std::string frame = wire::RequestFrame(request, wire::kDefaultMaxFrame);
        benchmark::DoNotOptimize(wire::ReadRequest(std::string_view(frame).substr(wire::kFrameHeaderSize)));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveRequestCodec)->RangeMultiplier(10)->Range(1, 1000)->Complexity();

// ---- GetDados over the database, for a supplier with n logins (1, 10, 100, 1,000)

std::string g_db;

const bench::LoginSupplier& SupplierWithLogins(std::int64_t logins) {
    for (const bench::LoginSupplier& s : bench::LoginSuppliers())
        if (s.logins == logins) return s;
    throw std::runtime_error("no generated supplier with " + std::to_string(logins) + " logins");
}

// The server's side: its three reads turned into packets, and the reply
// frame written from them.
void BM_ServerGetDados(benchmark::State& state) {
    const std::string code = SupplierWithLogins(state.range(0)).code;
    db::Connection db(g_db);
    appserver::DadosFornInternetModule module(db);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            wire::ReplyFrame(1, Variant::Array({Variant(true), module.GetDados("0001", code)}), wire::kDefaultMaxFrame));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ServerGetDados)->RangeMultiplier(10)->Range(1, 1000)->Complexity();

// The client's side: the reply frame read, its portal packet loaded into
// cdsPortal and cdsPortal's rows into the snapshot, the previous ones gone.
void BM_ClientGetDadosLoad(benchmark::State& state) {
    const std::string code = SupplierWithLogins(state.range(0)).code;
    db::Connection db(g_db);
    appserver::DadosFornInternetModule module(db);
    const std::string frame =
        wire::ReplyFrame(1, Variant::Array({Variant(true), module.GetDados("0001", code)}), wire::kDefaultMaxFrame);
    const std::string_view body = std::string_view(frame).substr(wire::kFrameHeaderSize);
    plat::TClientDataSet portal("cdsPortal"), snapshot("cdsAuxPortal");
    for (const auto& f : wire::layouts::Portal()) DefineAsTheScreen(portal, f);
    const auto& layout = wire::layouts::Portal();
    for (const size_t i : {0, 1, 5, 2, 3, 4, 6}) DefineAsTheScreen(snapshot, layout[i]);
    for (auto _ : state) {
        const Variant reply = wire::ReadReply(body, 1);
        portal.SetData(reply.AsArray()[1].AsArray()[1]);
        snapshot.SetData(portal.Data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ClientGetDadosLoad)->RangeMultiplier(10)->Range(1, 1000)->Complexity();

void BM_FoldSwitches(benchmark::State& state) {
    const std::string sql = lookup_sql::kPesqFornecedor;
    const std::string all = "T";
    for (auto _ : state)
        benchmark::DoNotOptimize(sqltext::FoldSwitches(sql, [&](const std::string&) { return &all; }));
}
BENCHMARK(BM_FoldSwitches);

// ---- the supplier list over the database

std::unique_ptr<TADOIBQuery> SupplierList() {
    auto q = std::make_unique<TADOIBQuery>("qryPesqFornecedor", nullptr);
    q->SQL = lookup_sql::kPesqFornecedor;
    q->AddField("NRINSJURFORN", 20);
    q->AddField("IDTPIJURFORN", 1);
    q->AddField("NMRAZSOCFORN", 100);
    q->AddField("NMFANTFORN", 40);
    q->AddField("CDFORNECED", 21);
    return q;
}

void Connect() {
    Morvane::Settings::Instance().Set("database.kind", "sqlite");
    Morvane::Settings::Instance().Set("database.path", g_db);
    dtmDBGeral().Close();
}

void BM_SupplierLookup(benchmark::State& state) {
    Connect();
    auto q = SupplierList();
    int i = 0;
    for (auto _ : state) {
        q->Close();
        q->ParamByName("P_NRINSJURFORN").SetAsString(bench::SupplierInscription(1 + (i++ % 5000)));
        q->ParamByName("P_TNRINSJURFORN").SetAsString(" ");
        q->Open();
        benchmark::DoNotOptimize(q->FieldText("NMFANTFORN"));
    }
}
BENCHMARK(BM_SupplierLookup);

void BM_ListOpenFirstPage(benchmark::State& state) {
    Connect();
    auto q = SupplierList();
    q->ParamByName("P_NRINSJURFORN").SetAsString(" ");
    q->ParamByName("P_TNRINSJURFORN").SetAsString("T");
    for (auto _ : state) {
        q->Open();
        for (int r = 1; r <= 30; ++r) q->Query.ReadAt(r, [&] { benchmark::DoNotOptimize(q->FieldText("NMRAZSOCFORN")); });
    }
}
BENCHMARK(BM_ListOpenFirstPage)->Unit(benchmark::kMillisecond);

// Reading the list a page at a time, from the top down.
void BM_ListScroll(benchmark::State& state) {
    Connect();
    auto q = SupplierList();
    q->ParamByName("P_NRINSJURFORN").SetAsString(" ");
    q->ParamByName("P_TNRINSJURFORN").SetAsString("T");
    q->Open();
    int r = 0;
    for (auto _ : state) {
        r = r % q->Query.RecordCount() + 1;
        q->Query.ReadAt(r, [&] { benchmark::DoNotOptimize(q->Query.FieldByName("NRINSJURFORN").AsString()); });
    }
}
BENCHMARK(BM_ListScroll);

void BM_ListTypeToSearch(benchmark::State& state) {
    Connect();
    auto q = SupplierList();
    q->ParamByName("P_NRINSJURFORN").SetAsString(" ");
    q->ParamByName("P_TNRINSJURFORN").SetAsString("T");
    q->Open();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(q->LocatePrefix("NRINSJURFORN", bench::SupplierInscription(1 + (i++ * 7919) % 5000).substr(0, 4)));
}
BENCHMARK(BM_ListTypeToSearch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::filesystem::path made;
    if (const char* db = std::getenv("SUP_BENCH_DB"); db && *db) {
        g_db = db;
    } else {
        made = std::filesystem::temp_directory_path() / ("sup-bench-units-" + std::to_string(::getpid()) + ".db");
        bench::LargeDbOptions options;
        options.suppliers = 20000;
        options.operators = 200;
        bench::MakeLargeDb(made.string(), options);
        g_db = made.string();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dtmDBGeral().Close();
    if (!made.empty())
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(made.string() + suffix);
    return 0;
}
