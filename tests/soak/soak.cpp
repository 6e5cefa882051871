// sup_soak: many clients at once on a running reference server, for a
// while: reads, posts, deletes and password changes, each client on logins
// of its own plus one parameters row that all of them fight over. At the
// end: no failed call but conflicts, the server's resident memory flat, and
// every write that the server accepted present in the database.
//
//   sup_soak --port PORT --db PATH --pid SERVER_PID [--clients 64] [--seconds 120]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "appserver/secrets.h"
#include "db/connection.h"
#include "wire/client.h"
#include "wire/layouts.h"

namespace {

using namespace std::chrono_literals;
using plat::Change;
using plat::ChangeOp;
using plat::Row;
using plat::Variant;

// Prefix of every remote call made here; Call passes it along with the method name.
constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

struct Options {
    int port = 0;
    std::string db;
    int pid = 0;
    int clients = 64;
    int seconds = 120;
};

struct Login {
    std::string flags;      // IDACESSOCOT, IDACESSOAF, IDACESSOCR
    std::string password;   // the scrambled form last accepted
};

// Shared by all the client threads. The counters are atomic; the mutex guards the sample list and
// the set of accepted texts. After the threads are joined, both are read without the lock.
struct Totals {
    std::atomic<long> calls{0}, conflicts{0}, failures{0};
    std::mutex mutex;
    std::vector<std::string> failureSamples;
    std::set<std::string> acceptedParameters;

    // Every failure is counted, but only the first ten messages are kept, so a server that fails
    // constantly can't fill memory or the final report.
    void Fail(const std::string& what) {
        ++failures;
        std::lock_guard lock(mutex);
        if (failureSamples.size() < 10) failureSamples.push_back(what);
    }
};

// Tells by the start of the message, so whatever follows the prefix doesn't matter. The texts must
// match the server's wording: a conflict reported in other words would count as a failure and fail
// the run.
bool IsConflict(const std::string& message) {
    return message.rfind("Registro alterado por outro usuário", 0) == 0 || message.rfind("Registro já cadastrado", 0) == 0;
}

// Reads the kernel's status text for the process, so the server must run on this machine. For
// "VmRSS:    51200 kB", substr(6) drops the label and stol skips the blanks and stops at the unit,
// giving 51200.
long ResidentKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Builds a row in the field order of the portal layout. The flags string must hold at least three
// characters, one for each access column. A null password goes with changes that leave the
// password alone.
Row PortalRow(const std::string& supplier, const std::string& login, const std::string& flags, Variant password) {
    return {Variant(supplier), Variant(login), Variant(flags.substr(0, 1)), Variant(flags.substr(1, 1)),
            Variant(flags.substr(2, 1)), std::move(password), Variant::Null()};
}

// One simulated client, run by one thread. logins_ is its model of what the server should hold: it
// changes only after Send reports acceptance, and CheckStored later compares it with the database.
// No other thread may touch it before the join. The options and totals are held by reference and
// must outlive the worker.
class Worker {
public:
    // Each index gives its own supplier code and random seed, so clients work on separate logins
    // and a client's random sequence repeats between runs. Index 2 becomes SOAK2 with seed 15839.
    Worker(int index, const Options& options, Totals& totals)
        : supplier_("SOAK" + std::to_string(index)), options_(options), totals_(totals), random_(index * 7919u + 1) {}

    // The deadline is checked between steps, so a step already under way finishes first. An
    // exception counts as a failure and brings a new connection, since the old one may be
    // unusable; refusals by the server don't throw and keep the connection.
    void Run(std::chrono::steady_clock::time_point until) {
        client_.Connect("127.0.0.1", options_.port, 10s);
        while (std::chrono::steady_clock::now() < until) {
            try {
                Step();
            } catch (const std::exception& e) {
                totals_.Fail(std::string("transporte: ") + e.what());
                client_.Connect("127.0.0.1", options_.port, 10s);
            }
        }
    }

    const std::string& Supplier() const { return supplier_; }
    const std::map<std::string, Login>& Logins() const { return logins_; }

private:
    // The reply's payload; nullopt for a conflict (counted) or a failure (counted).
    std::optional<Variant> Call(const std::string& method, const std::vector<Variant>& args) {
        // Counted before sending, so a call that ends in a transport error is still included in
        // the total.
        ++totals_.calls;
        const Variant reply = client_.Call(kServer, method, args, 60s);
        // A reply is a pair: true and the payload, or false and the message.
        if (reply.AsArray().at(0) == Variant(true)) return reply.AsArray().at(1);
        const std::string message = reply.AsArray().at(1).AsString();
        if (IsConflict(message)) ++totals_.conflicts;
        else totals_.Fail(method + ": " + message);
        return std::nullopt;
    }

    // A refused call gives an empty list, the same as a supplier without logins; Step then inserts
    // a new login.
    std::vector<Row> LoadPortal() {
        const auto payload = Call("GetDados", {"0001", supplier_});
        return payload ? payload->AsArray().at(1).AsPacket().rows : std::vector<Row>{};
    }

    // Sends either a parameters change or portal changes, with null in place of the part that has
    // none. The digest is passed on only when a password was typed. The result is true only if the
    // server accepted the write, which is what lets callers update their model.
    bool Send(Variant params, std::vector<Change> portal, bool typed, const std::string& digest = "") {
        const Variant delta =
            portal.empty() ? Variant::Null()
                           : Variant::FromDelta(plat::DeltaPacket{wire::layouts::Portal(), std::move(portal)});
        return Call("SetDadosFornNovo", {supplier_, "0001", std::move(params), Variant::Null(), delta,
                                         typed ? digest : "", typed})
            .has_value();
    }

    // The alphabet has exactly 64 characters, matching the modulus, so each index is valid and
    // equally likely.
    std::string Scrambled() {
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string text;
        for (int i = 0; i < 10; ++i) text += kChars[random_() % 64];
        return text;
    }

    // One read followed by at most one kind of write. Of ten choices, 0 to 2 insert a login, 3 and
    // 4 change flags, 5 and 6 change a password, 7 deletes, and 8 and 9 edit the shared parameters
    // row. Without any rows the step inserts, since the other portal changes need a row to work
    // on.
    void Step() {
        const std::vector<Row> rows = LoadPortal();
        const int choice = static_cast<int>(random_() % 10);
        if (choice < 3 || rows.empty()) {   // a new login, with its password
            // next_ only grows and also numbers the parameter texts, so a deleted login's name is
            // not used again by this client.
            const std::string login = "l" + std::to_string(next_++) + "@" + supplier_ + ".com.br";
            const std::string password = Scrambled();
            if (Send(Variant::Null(), {Change{ChangeOp::Insert, {}, PortalRow(supplier_, login, "SNS", Variant(password))}},
                     true, "0123456789abcdef0123456789abcdef"))
                logins_[login] = {"SNS", password};
            return;
        }
        const Row& row = rows[random_() % rows.size()];
        const std::string login = row[1].AsString();
        if (choice < 5) {   // access flags
            // The middle flag stays N, which leaves four combinations: SNS, SNN, NNS and NNN. The
            // password goes as null, and the model keeps the old one, so the final check also
            // proves that a flag change leaves the password intact.
            const std::string flags = std::string(1, "SN"[random_() % 2]) + "N" + std::string(1, "SN"[random_() % 2]);
            if (Send(Variant::Null(), {Change{ChangeOp::Modify, row, PortalRow(supplier_, login, flags, Variant::Null())}},
                     false))
                logins_[login].flags = flags;
        } else if (choice < 7) {   // password
            const std::string password = Scrambled();
            // The flags come from the model and are sent unchanged, so only the password should
            // differ afterwards.
            const std::string flags = logins_[login].flags;
            if (Send(Variant::Null(), {Change{ChangeOp::Modify, row, PortalRow(supplier_, login, flags, Variant(password))}},
                     true, "fedcba9876543210fedcba9876543210"))
                logins_[login].password = password;
        } else if (choice < 8) {   // delete
            if (Send(Variant::Null(), {Change{ChangeOp::Delete, row, {}}}, false)) logins_.erase(login);
        } else {   // the parameters row that every client edits: conflicts expected
            const auto payload = Call("GetDados", {"0001", ""});
            if (!payload) return;
            // The old row travels with the new one. Another client may write between this read and
            // the Send, and the refusal that follows is counted as a conflict.
            const Row old = payload->AsArray().at(2).AsPacket().rows.at(0);
            Row now = old;
            // Supplier code plus counter, such as SOAK3-17, makes each text unique, so a stored
            // value can be traced to a single write.
            const std::string text = supplier_ + "-" + std::to_string(next_++);
            // CheckStored looks for these texts in DSNOMELINKAUX, so index 3 must be that field of
            // the parameters layout.
            now[3] = Variant(text);
            if (Send(Variant::FromDelta(plat::DeltaPacket{wire::layouts::Parametros(), {Change{ChangeOp::Modify, old, now}}}),
                     {}, false)) {
                std::lock_guard lock(totals_.mutex);
                totals_.acceptedParameters.insert(text);
            }
        }
    }

    std::string supplier_;
    const Options& options_;
    Totals& totals_;
    std::mt19937 random_;
    wire::Client client_;
    std::map<std::string, Login> logins_;
    int next_ = 0;
};

// Arguments are read as name and value pairs. Zero or empty marks a required option as not given,
// so port, database and pid must all be set.
Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--port") o.port = std::stoi(value);
        else if (name == "--db") o.db = value;
        else if (name == "--pid") o.pid = std::stoi(value);
        else if (name == "--clients") o.clients = std::stoi(value);
        else if (name == "--seconds") o.seconds = std::stoi(value);
        else throw std::runtime_error("opção desconhecida: " + name);
    }
    if (!o.port || o.db.empty() || !o.pid) throw std::runtime_error("uso: sup_soak --port P --db PATH --pid PID");
    return o;
}

// Every accepted write of every client is in the database, as last accepted.
int CheckStored(const Options& options, const std::vector<std::unique_ptr<Worker>>& workers, const Totals& totals) {
    // Opens the database directly instead of asking the server, so the check doesn't depend on the
    // server's own answers. It must run after the threads are joined, when the models no longer
    // change.
    db::Connection db(options.db);
    int missing = 0;
    for (const auto& w : workers) {
        std::map<std::string, std::pair<std::string, std::string>> stored;
        db::Statement s =
            db.Prepare("SELECT DSLOGINECO, IDACESSOCOT || IDACESSOAF || IDACESSOCR, CDSENHAWEB FROM FORNPORTAL WHERE CDFORNECED = ?");
        s.Bind(1, Variant(w->Supplier()));
        while (s.Step()) stored[s.Text(0)] = {s.Text(1), s.Text(2)};
        for (const auto& [login, expected] : w->Logins()) {
            const auto it = stored.find(login);
            // The three flag columns are joined in the query to match the model's form. The
            // password needs Verify with the scrambled text, not a plain comparison.
            if (it == stored.end() || it->second.first != expected.flags ||
                !appserver::secrets::Verify(it->second.second, expected.password)) {
                if (++missing <= 10) std::cerr << "não confere: " << w->Supplier() << " " << login << "\n";
            }
        }
        // The loop above finds only missing or different logins. Comparing the sizes also finds
        // extra ones, such as a login whose delete was accepted but is still stored. The SOAK
        // suppliers must therefore have no logins when the run starts.
        if (stored.size() != w->Logins().size()) {
            ++missing;
            std::cerr << w->Supplier() << ": " << stored.size() << " logins guardados, " << w->Logins().size()
                      << " esperados\n";
        }
    }
    // The order in which the server applied different clients' writes isn't known here, so the
    // stored text need only be one of those accepted. With none accepted, the initial value stands
    // and nothing is compared.
    db::Statement p = db.Prepare("SELECT DSNOMELINKAUX FROM PARAMGERALECOMMERCE WHERE CDFILIAL = '0001'");
    if (p.Step() && !totals.acceptedParameters.empty() && !totals.acceptedParameters.count(p.Text(0))) {
        ++missing;
        std::cerr << "parâmetros com um valor que nenhuma gravação aceita deixou: " << p.Text(0) << "\n";
    }
    return missing;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = Parse(argc, argv);
        Totals totals;
        std::vector<std::unique_ptr<Worker>> workers;
        for (int i = 0; i < options.clients; ++i) workers.push_back(std::make_unique<Worker>(i, options, totals));

        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::seconds(options.seconds);
        std::vector<std::thread> threads;
        // The lambda refers to the vector's element, so workers must not grow or shrink while the
        // threads run.
        for (auto& w : workers) threads.emplace_back([&w, until] { w->Run(until); });

        // Resident memory, sampled every 5 s; the first fifth is warm-up.
        std::vector<long> samples;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5s);
            samples.push_back(ResidentKiB(options.pid));
        }
        for (auto& t : threads) t.join();

        // Both windows are a third of the samples long. A 120 s run gives about 24 samples: the
        // first 4 are skipped, samples 4 to 11 give the early peak and 16 to 23 the late one. The
        // 16 MiB allowance is the larger limit below an early peak of 81920 KiB; at 50000 KiB the
        // late peak may reach 66384.
        const std::size_t third = std::max<std::size_t>(1, samples.size() / 3);
        long early = 0, late = 0;
        for (std::size_t i = samples.size() / 5; i < samples.size() / 5 + third && i < samples.size(); ++i)
            early = std::max(early, samples[i]);
        for (std::size_t i = samples.size() - third; i < samples.size(); ++i) late = std::max(late, samples[i]);
        // Flat: the last third's peak within 20% (or 16 MiB) of the peak after warm-up.
        const bool flat = late <= std::max(early + early / 5, early + 16 * 1024);

        const int missing = CheckStored(options, workers, totals);
        std::cout << "clients " << options.clients << ", " << options.seconds << " s: " << totals.calls << " calls, "
                  << totals.conflicts << " conflicts, " << totals.failures << " failures\n";
        std::cout << "server resident memory: " << early << " KiB after warm-up, " << late << " KiB at the end ("
                  << (flat ? "flat" : "GROWING") << ")\n";
        std::cout << "accepted writes missing or different: " << missing << "\n";
        for (const auto& f : totals.failureSamples) std::cout << "  failure: " << f << "\n";
        // Conflicts are printed but don't fail the run, since the shared row is meant to cause
        // them.
        const bool ok = totals.failures == 0 && flat && missing == 0;
        std::cout << (ok ? "soak: passed" : "soak: FAILED") << "\n";
        // The exit code is 0 for a pass, 1 for a failed check and 2 when an exception ended the
        // run.
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "sup_soak: " << e.what() << "\n";
        return 2;
    }
}
