#include "tests/bench/large_db.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "appserver/database.h"
#include "appserver/schema.h"
#include "appserver/secrets.h"

namespace bench {
namespace {

constexpr std::array kFirst = {"Atacado", "Comercial", "Distribuidora", "Indústria", "Casa", "Empório",
                               "Mercantil", "Frigorífico", "Laticínios", "Gráfica", "Química", "Têxtil"};
constexpr std::array kSecond = {"Alvorada", "Bandeirantes", "Cruzeiro", "Estrela", "Horizonte", "Ipiranga",
                                "Jacarandá", "Litoral", "Marajó", "Paraná", "Serra Verde", "Vale do Sol"};
constexpr std::array kSuffix = {"Ltda", "S.A.", "ME", "EIRELI", "e Filhos Ltda"};
constexpr std::array kPeople = {"Ana", "Bruno", "Carla", "Diego", "Elisa", "Fábio", "Gabriela", "Henrique"};
constexpr std::array kSurnames = {"Ribeiro", "Carvalho", "Menezes", "Fontes", "Tavares", "Nogueira", "Pires"};

std::string Format(const char* pattern, unsigned long long value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// One connection for the bulk fill: prepared statements reused row after
// row, inside transactions of many rows.
class Filler {
public:
    explicit Filler(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        Exec("PRAGMA synchronous=OFF");
        Exec("BEGIN");
    }
    ~Filler() {
        for (auto* stmt : statements_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }

    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        statements_.push_back(stmt);
        return stmt;
    }

    // Binds texts (nullptr: NULL) and numbers in order, runs, resets.
    template <typename... Values>
    void Insert(sqlite3_stmt* stmt, const Values&... values) {
        int index = 0;
        (Bind(stmt, ++index, values), ...);
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_reset(stmt);
        if (++pending_ % 100000 == 0) {
            Exec("COMMIT");
            Exec("BEGIN");
        }
    }

    void Finish() {
        Exec("COMMIT");
        Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }

private:
    static void Bind(sqlite3_stmt* stmt, int index, const std::string& text) {
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    static void Bind(sqlite3_stmt* stmt, int index, const char* text) {
        if (text) sqlite3_bind_text(stmt, index, text, -1, SQLITE_TRANSIENT);
        else sqlite3_bind_null(stmt, index);
    }
    static void Bind(sqlite3_stmt* stmt, int index, double value) { sqlite3_bind_double(stmt, index, value); }

    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    long long pending_ = 0;
};

const char* TypeOf(int i) {
    const int slot = i % 20;
    return slot < 12 ? "J" : slot < 18 ? "F" : slot == 18 ? "O" : "I";
}

// The server keeps passwords only as hashes: one hash per distinct
// password serves every generated row (a fresh salt each would cost hours).
struct StoredPasswords {
    std::string order = appserver::secrets::Hash("Xk3pQ9vLz2");
    std::string portal = appserver::secrets::Hash("Hq2Wn5Rt8y");
    std::string digest = appserver::secrets::Hash("6f1ed002ab5595859014ebf0951522d9");
};

}  // namespace

const std::vector<LoginSupplier>& LoginSuppliers() {
    static const std::vector<LoginSupplier> suppliers = {
        {1, "L0001", "00000000999901"},
        {10, "L0010", "00000000999902"},
        {100, "L0100", "00000000999903"},
        {1000, "L1000", "00000000999904"},
    };
    return suppliers;
}

std::string SupplierCode(int i) { return Format("G%07llu", static_cast<unsigned long long>(i)); }

std::string SupplierInscription(int i) {
    // Multiplying by a number prime to 10 permutes each range: every
    // inscription is distinct and they come in no particular order.
    const auto n = static_cast<unsigned long long>(i);
    const std::string type = TypeOf(i);
    if (type == "J") return Format("%08llu", n * 48271ull % 100000000ull) + "0001" + Format("%02llu", n % 97);
    if (type == "F") return Format("%011llu", n * 7919ull % 100000000000ull);
    if (type == "O") return Format("%09llu", n * 7919ull % 1000000000ull);
    return Format("%010llu", n * 7919ull % 10000000000ull);
}

std::string OperatorCode(int i) { return Format("%012llu", 100000ull + static_cast<unsigned long long>(i)); }

void MakeLargeDb(const std::string& path, const LargeDbOptions& options) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    {
        appserver::Database db(path);
        appserver::SeedDemo(db);   // the schema and the documented demo rows
        appserver::secrets::UpgradeStoredPasswords(db);   // the few demo passwords, as the server keeps them
    }
    Filler fill(path);
    sqlite3_stmt* supplier = fill.Prepare(
        "INSERT INTO FORNECEDOR (CDFORNECED, IDTPIJURFORN, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN) VALUES (?,?,?,?,?)");
    sqlite3_stmt* op = fill.Prepare("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES (?,?)");
    sqlite3_stmt* order = fill.Prepare(
        "INSERT INTO FORNINTERNET (CDFORNECED, IDNPERMANCOTINT, DSEMAILPEDCOLFO, DSMAILPEDCOLCOP, CDSENHAFOR,"
        " VRPERVARPREC, CDOPERGESTOR, NRTELSUPORTEFOR, DSEMAILPGTOFOR, DSEMAILAFFOR, CDFORNERELACAF, VRPERVARDESCPREC)"
        " VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt* login = fill.Prepare(
        "INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO, IDACESSOCOT, IDACESSOAF, IDACESSOCR, CDSENHAWEB, DSEMAILECO,"
        " DSSENHAWEBMD5) VALUES (?,?,?,?,?,?,?,?)");

    const int operators = std::max(1, options.operators);
    for (int i = 1; i <= operators; ++i) {
        const std::string name = std::string(kPeople[i % kPeople.size()]) + " " + kSurnames[(i / 8) % kSurnames.size()] +
                                 " " + std::to_string(i);
        fill.Insert(op, OperatorCode(i), name);
    }

    const StoredPasswords passwords;
    auto orderData = [&](const std::string& code, int i) {
        const std::string domain = "@" + code + ".com.br";
        fill.Insert(order, code, i % 2 ? "S" : "N", "pedidos" + domain, "compras@matriz.com.br", passwords.order,
                    i % 3 ? 5.5 : -1.0, OperatorCode(1 + i % operators), Format("(11) 3333-%04llu", i % 10000ull),
                    "financeiro" + domain, "af" + domain, static_cast<const char*>(nullptr), 10.0);
    };
    auto portal = [&](const std::string& code, const std::string& name) {
        fill.Insert(login, code, name, "S", "S", "N", passwords.portal, name, passwords.digest);
    };

    for (int i = 1; i <= options.suppliers; ++i) {
        const std::string code = SupplierCode(i);
        const std::string first = kFirst[i % kFirst.size()];
        const std::string second = kSecond[(i / 12) % kSecond.size()];
        fill.Insert(supplier, code, TypeOf(i), SupplierInscription(i),
                    first + " " + second + " " + std::to_string(i) + " " + kSuffix[i % kSuffix.size()],
                    second + " " + std::to_string(i));
        if (options.orderDataEvery > 0 && i % options.orderDataEvery == 0) orderData(code, i);
        if (options.loginEvery > 0 && i % options.loginEvery == 0) portal(code, "portal@" + code + ".com.br");
    }

    for (const LoginSupplier& s : LoginSuppliers()) {
        fill.Insert(supplier, s.code, "J", s.inscription, "Fornecedor com " + std::to_string(s.logins) + " logins Ltda",
                    std::to_string(s.logins) + " logins");
        orderData(s.code, s.logins);
        for (int j = 1; j <= s.logins; ++j)
            portal(s.code, Format("login%04llu@", static_cast<unsigned long long>(j)) + s.code + ".com.br");
    }
    fill.Finish();
}

}  // namespace bench
