/*
 * Builds the benchmark database from a generator that computes each code, name, inscription and
 * login from a row number, so equal options give the same suppliers on SQLite and PostgreSQL. The
 * generator pushes rows into an abstract sink, which needs Table, then Add per row, then EndTable
 * before the next Table. One sink binds the rows to a prepared INSERT, the other formats them as a
 * COPY stream. Both fill functions first let the application server's code make the schema and
 * demo rows over a separate connection, then generate. The benchmark driver calls the same
 * number-to-code functions to know which rows to ask for, so a changed formula needs a refilled
 * database.
 */
#include "tests/bench/large_db.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include "appserver/schema.h"
#include "appserver/secrets.h"
#include "db/connection.h"
#include "platform/text.h"
#include "tests/bench/bench_support.h"

namespace bench {
namespace {

constexpr std::array kFirst = {"Atacado", "Comercial", "Distribuidora", "Indústria", "Casa", "Empório",
                               "Mercantil", "Frigorífico", "Laticínios", "Gráfica", "Química", "Têxtil"};
constexpr std::array kSecond = {"Alvorada", "Bandeirantes", "Cruzeiro", "Estrela", "Horizonte", "Ipiranga",
                                "Jacarandá", "Litoral", "Marajó", "Paraná", "Serra Verde", "Vale do Sol"};
constexpr std::array kSuffix = {"Ltda", "S.A.", "ME", "EIRELI", "e Filhos Ltda"};
constexpr std::array kPeople = {"Ana", "Bruno", "Carla", "Diego", "Elisa", "Fábio", "Gabriela", "Henrique"};
constexpr std::array kSurnames = {"Ribeiro", "Carvalho", "Menezes", "Fontes", "Tavares", "Nogueira", "Pires"};

// The pattern must hold exactly one conversion, for an unsigned long long (%llu); a result over 63
// bytes would be cut to fit the buffer.
std::string Format(const char* pattern, unsigned long long value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// One generated row: NULL, a text or a number, column by column.
using Cell = std::variant<std::monostate, std::string, double>;
using Row = std::vector<Cell>;

// Where the generated rows go, one table after the other.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void Table(const std::string& name, const std::vector<std::string>& columns) = 0;
    // A row needs one cell per column given to Table, in that order. SQLite keeps bindings across
    // a reset, so a missing cell would silently repeat the previous row's value.
    virtual void Add(const Row& row) = 0;
    virtual void EndTable() = 0;
};

// SQLite: one prepared INSERT per table, reused row after row, inside
// transactions of many rows.
class SqliteSink : public RowSink {
public:
    explicit SqliteSink(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        // Set before BEGIN because SQLite refuses to change this setting inside a transaction.
        // Without syncs a power cut can ruin the file, which can simply be generated again.
        Exec("PRAGMA synchronous=OFF");
        Exec("BEGIN");
    }
    ~SqliteSink() override {
        // The statement goes first, since sqlite3_close refuses a connection that still has one;
        // finalizing null does nothing. Rows added since the last COMMIT are rolled back unless
        // Finish ran.
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }

    void Table(const std::string& name, const std::vector<std::string>& columns) override {
        std::string names, marks;
        for (const std::string& c : columns) {
            names += (names.empty() ? "" : ", ") + c;
            marks += marks.empty() ? "?" : ",?";
        }
        const std::string sql = "INSERT INTO " + name + " (" + names + ") VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    void Add(const Row& row) override {
        for (size_t i = 0; i < row.size(); ++i) {
            // SQLite numbers its parameters from 1, the row's cells count from 0.
            const int index = static_cast<int>(i) + 1;
            if (const auto* text = std::get_if<std::string>(&row[i]))
                sqlite3_bind_text(insert_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            else if (const auto* number = std::get_if<double>(&row[i])) sqlite3_bind_double(insert_, index, *number);
            else sqlite3_bind_null(insert_, index);
        }
        if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        // The statement must be reset before the next row can be bound to it.
        sqlite3_reset(insert_);
        // The count runs on across tables: with 10,000 operators the first commit falls at
        // supplier 90,000. Each commit opens the next transaction at once, so Finish always has
        // one to close.
        if (++pending_ % 100000 == 0) {
            Exec("COMMIT");
            Exec("BEGIN");
        }
    }

    void EndTable() override {
        sqlite3_finalize(insert_);
        // Cleared so that the destructor does not finalize the same statement twice.
        insert_ = nullptr;
    }

    // Must be called after the last EndTable, as the destructor does not commit. The checkpoint
    // follows the COMMIT because it cannot run inside a transaction; in WAL mode it moves the log
    // into the database file and empties the log.
    void Finish() {
        Exec("COMMIT");
        Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }

private:
    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // Copied before the free, because SQLite owns the message's memory.
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    long long pending_ = 0;
};

// PostgreSQL: each table's rows as one COPY in text form, sent in large
// chunks (row by row INSERTs would take minutes for a million suppliers).
class CopySink : public RowSink {
public:
    // The connection is borrowed: the caller keeps it open for the sink's whole life and closes
    // it.
    explicit CopySink(PGconn* conn) : conn_(conn) {}

    void Table(const std::string& name, const std::vector<std::string>& columns) override {
        std::string names;
        for (const std::string& c : columns) names += (names.empty() ? "" : ", ") + c;
        table_ = name;
        // From here until EndTable the connection is in COPY mode and takes no other command.
        PGresult* result = PQexec(conn_, ("COPY " + name + " (" + names + ") FROM STDIN").c_str());
        const bool ok = PQresultStatus(result) == PGRES_COPY_IN;
        PQclear(result);
        if (!ok) Fail("COPY " + name);
    }

    // NULL is written as an unescaped \N. A text with those same two characters gets its backslash
    // doubled by Escaped, so the two cannot be confused.
    void Add(const Row& row) override {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0) buffer_ += '\t';
            if (const auto* text = std::get_if<std::string>(&row[i])) Escaped(*text);
            else if (const auto* number = std::get_if<double>(&row[i])) Number(*number);
            else buffer_ += "\\N";
        }
        buffer_ += '\n';
        if (buffer_.size() >= kChunk) Flush();
    }

    void EndTable() override {
        Flush();
        // A null error text ends the COPY normally; any other text would make the server abandon
        // it.
        if (PQputCopyEnd(conn_, nullptr) != 1) Fail("COPY " + table_);
        bool ok = true;
        std::string message;
        // The server reports a bad row only now. The results are read until null even after an
        // error, since libpq accepts no new command before that; hence the throw waits until after
        // the loop.
        while (PGresult* result = PQgetResult(conn_)) {
            if (PQresultStatus(result) != PGRES_COMMAND_OK) {
                ok = false;
                message = PQresultErrorMessage(result);
            }
            PQclear(result);
        }
        if (!ok) throw std::runtime_error("COPY " + table_ + ": " + message);
    }

private:
    // 1,048,576 bytes. Add checks it after a whole row, so a chunk exceeds it by less than one row
    // and stays far below the int limit of PQputCopyData's length.
    static constexpr size_t kChunk = 1 << 20;

    // COPY's text form: backslash escapes for the backslash and the
    // characters that end a value or a row.
    void Escaped(const std::string& text) {
        // Going byte by byte leaves accented letters intact, as every byte of a multibyte UTF-8
        // character is 0x80 or above and matches no case here.
        for (char c : text) {
            switch (c) {
                case '\\': buffer_ += "\\\\"; break;
                case '\t': buffer_ += "\\t"; break;
                case '\n': buffer_ += "\\n"; break;
                case '\r': buffer_ += "\\r"; break;
                default: buffer_ += c;
            }
        }
    }
    void Number(double value) {
        char text[32];
        // Gives the shortest text that reads back as the same double, whatever the locale: 5.5
        // becomes "5.5" and -1.0 becomes "-1". That form takes at most 24 characters, so 32 are
        // enough.
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
        buffer_.append(text, ec == std::errc() ? end : text);
    }
    void Flush() {
        if (!buffer_.empty() && PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1)
            Fail("COPY " + table_);
        buffer_.clear();
    }
    // Reads the connection's latest error, so call it before any further libpq call on that
    // connection replaces the message.
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(what + ": " + PQerrorMessage(conn_));
    }

    PGconn* conn_;
    std::string table_;
    std::string buffer_;
};

const char* TypeOf(int i) {
    // Out of every 20 numbers, slots 0 to 11 give J, 12 to 17 F, 18 O and 19 I. Multiples of 20,
    // the suppliers sup_bench works with, are therefore all J.
    const int slot = i % 20;
    return slot < 12 ? "J" : slot < 18 ? "F" : slot == 18 ? "O" : "I";
}

// The server keeps passwords only as hashes: one hash per distinct
// password serves every generated row (a fresh salt each would cost hours).
struct StoredPasswords {
    std::string order = appserver::secrets::Hash("Xk3pQ9vLz2");
    std::string portal = appserver::secrets::Hash("Hq2Wn5Rt8y");
    std::string digest = appserver::secrets::Hash("6f7855da69c45f5de66189b0f027eb0c");
};

}  // namespace

const std::vector<LoginSupplier>& LoginSuppliers() {
    // Kept in ascending order: sup_bench takes the last entry as the one with 1,000 logins. The L
    // codes cannot meet the generated G codes, and digits 9 to 12 of the inscriptions are 9999
    // where a generated J has 0001.
    static const std::vector<LoginSupplier> suppliers = {
        {1, "L0001", "00000000999901"},
        {10, "L0010", "00000000999902"},
        {100, "L0100", "00000000999903"},
        {1000, "L1000", "00000000999904"},
    };
    return suppliers;
}

// Seven digits is a minimum width: 20 gives G0000020, and codes sort in number order up to
// 9,999,999.
std::string SupplierCode(int i) { return Format("G%07llu", static_cast<unsigned long long>(i)); }

std::string SupplierInscription(int i) {
    // Multiplying by a number prime to 10 permutes each range: every
    // inscription is distinct and they come in no particular order.
    const auto n = static_cast<unsigned long long>(i);
    const std::string type = TypeOf(i);
    // The first eight digits carry the uniqueness, up to 99,999,999 suppliers; the last two only
    // repeat n modulo 97. Supplier 20 gives 20 × 48271 = 965420, hence 00965420 0001 20. The types
    // cannot collide with each other, their lengths being 14, 11, 9 and 10 digits.
    if (type == "J") return Format("%08llu", n * 48271ull % 100000000ull) + "0001" + Format("%02llu", n % 97);
    if (type == "F") return Format("%011llu", n * 7919ull % 100000000000ull);
    if (type == "O") return Format("%09llu", n * 7919ull % 1000000000ull);
    return Format("%010llu", n * 7919ull % 10000000000ull);
}

// Depends on options.suppliers alone and must stay repeatable: the generator writes these logins,
// and sup_bench later counts the G suppliers and rebuilds the same list to know the expected
// answers.
std::vector<SharedLogin> SharedLogins(const LargeDbOptions& options) {
    constexpr int kGroups = 20, kMembers = 5;
    // Spread over the whole table, on supplier numbers that end in 5 (none of
    // them has a login of its own).
    const int step = std::max(1, options.suppliers / (10 * kGroups * kMembers));
    // The letter case that member m stores the login in.
    const auto stored = [](const std::string& login, int m) {
        // The domain part keeps its "@". A login without one would make the second substr throw.
        const std::string local = login.substr(0, login.find('@')), domain = login.substr(login.find('@'));
        switch (m % kMembers) {
            case 1: return plat::text::Upper(login);
            case 2: return plat::text::Upper(local) + domain;
            case 4: return plat::text::Upper(plat::text::Left(login, 1)) + plat::text::Mid(login, 1, login.size());
            default: return login;
        }
    };
    std::vector<SharedLogin> logins;
    for (int g = 0; g < kGroups; ++g) {
        // Every other group with accented letters, folded character by character.
        SharedLogin shared{Format(g % 2 ? "aquisição.grupo%02llu@bench.com.br" : "compras.grupo%02llu@bench.com.br",
                                  static_cast<unsigned long long>(g)),
                           {}, {}};
        for (int m = 0; m < kMembers; ++m) {
            // With 1,000,000 suppliers step is 1,000, so the numbers are 5, 10,005, 20,005 and so
            // on up to 990,005. Below 2,000 suppliers step is 1 and they are 5, 15, 25 up to 995
            // at most.
            const int i = 5 + 10 * step * (g * kMembers + m);
            if (i > options.suppliers) break;
            shared.suppliers.push_back(SupplierCode(i));
            shared.stored.push_back(stored(shared.login, m));
        }
        // A login left with one supplier is shared by nobody and is dropped. With 60 suppliers,
        // group 0 takes 5 to 45 and group 1 gets only 55, so one login is returned.
        if (shared.suppliers.size() > 1) logins.push_back(std::move(shared));
    }
    return logins;
}

std::string OperatorCode(int i) { return Format("%012llu", 100000ull + static_cast<unsigned long long>(i)); }

namespace {

// Every generated row, table by table: operators, suppliers, their
// collection-order records, their portal logins.
void Generate(const LargeDbOptions& options, RowSink& sink) {
    // At least one operator, because the collection-order records pick theirs with i % operators,
    // which must not divide by zero.
    const int operators = std::max(1, options.operators);
    sink.Table("OPERADOR", {"CDOPERADOR", "NMOPERADOR"});
    for (int i = 1; i <= operators; ++i) {
        const std::string name = std::string(kPeople[i % kPeople.size()]) + " " + kSurnames[(i / 8) % kSurnames.size()] +
                                 " " + std::to_string(i);
        sink.Add({OperatorCode(i), name});
    }
    sink.EndTable();

    sink.Table("FORNECEDOR", {"CDFORNECED", "IDTPIJURFORN", "NRINSJURFORN", "NMRAZSOCFORN", "NMFANTFORN"});
    for (int i = 1; i <= options.suppliers; ++i) {
        const std::string first = kFirst[i % kFirst.size()];
        // The second word moves on once the first list of 12 has gone round, giving 144 pairs; the
        // number keeps each name distinct. Supplier 14 becomes "Distribuidora Bandeirantes 14 e
        // Filhos Ltda".
        const std::string second = kSecond[(i / 12) % kSecond.size()];
        sink.Add({SupplierCode(i), std::string(TypeOf(i)), SupplierInscription(i),
                  first + " " + second + " " + std::to_string(i) + " " + kSuffix[i % kSuffix.size()],
                  second + " " + std::to_string(i)});
    }
    for (const LoginSupplier& s : LoginSuppliers())
        sink.Add({s.code, std::string("J"), s.inscription, "Fornecedor com " + std::to_string(s.logins) + " logins Ltda",
                  std::to_string(s.logins) + " logins"});
    sink.EndTable();

    // Built once here, as constructing it computes three hashes; both tables below reuse them.
    const StoredPasswords passwords;
    sink.Table("FORNINTERNET", {"CDFORNECED", "IDNPERMANCOTINT", "DSEMAILPEDCOLFO", "DSMAILPEDCOLCOP", "CDSENHAFOR",
                                "VRPERVARPREC", "CDOPERGESTOR", "NRTELSUPORTEFOR", "DSEMAILPGTOFOR", "DSEMAILAFFOR",
                                "CDFORNERELACAF", "VRPERVARDESCPREC"});
    // i only varies the values. With 10,000 operators, i = 20 gives "N", 5.5, operator 21 and a
    // phone ending in 0020; 1 + i % operators stays within the operators written above.
    auto orderData = [&](const std::string& code, int i) {
        const std::string domain = "@" + code + ".com.br";
        sink.Add({code, std::string(i % 2 ? "S" : "N"), "pedidos" + domain, std::string("compras@matriz.com.br"),
                  passwords.order, i % 3 ? 5.5 : -1.0, OperatorCode(1 + i % operators),
                  Format("(11) 3333-%04llu", i % 10000ull), "financeiro" + domain, "af" + domain, std::monostate{},
                  10.0});
    };
    // Zero or less leaves these records out; without the test a step of 0 would loop forever. With
    // the defaults 4 and 10, the multiples of 20 have both a record and a login, which is what
    // sup_bench expects of its suppliers.
    if (options.orderDataEvery > 0)
        for (int i = options.orderDataEvery; i <= options.suppliers; i += options.orderDataEvery)
            orderData(SupplierCode(i), i);
    for (const LoginSupplier& s : LoginSuppliers()) orderData(s.code, s.logins);
    sink.EndTable();

    // With the folded login, as the server writes every login.
    sink.Table("FORNPORTAL", {"CDFORNECED", "DSLOGINECO", "IDACESSOCOT", "IDACESSOAF", "IDACESSOCR", "CDSENHAWEB",
                              "DSEMAILECO", "DSSENHAWEBMD5", "DSLOGINECOMIN"});
    auto portal = [&](const std::string& code, const std::string& name) {
        sink.Add({code, name, std::string("S"), std::string("S"), std::string("N"), passwords.portal, name,
                  passwords.digest, appserver::FoldedLogin(name)});
    };
    // An even interval never lands on a number ending in 5, so the shared-login suppliers get no
    // second login here.
    if (options.loginEvery > 0)
        for (int i = options.loginEvery; i <= options.suppliers; i += options.loginEvery) {
            const std::string code = SupplierCode(i);
            portal(code, "portal@" + code + ".com.br");
        }
    for (const LoginSupplier& s : LoginSuppliers())
        for (int j = 1; j <= s.logins; ++j)
            portal(s.code, Format("login%04llu@", static_cast<unsigned long long>(j)) + s.code + ".com.br");
    for (const SharedLogin& shared : SharedLogins(options))
        for (size_t m = 0; m < shared.suppliers.size(); ++m) portal(shared.suppliers[m], shared.stored[m]);
    sink.EndTable();
}

// The server's tables, dropped before a fill so that it starts from the
// schema alone.
constexpr const char* kTables[] = {"FILIAL",       "FORNECEDOR", "OPERADOR", "FORNINTERNET",
                                   "FORNPORTAL",   "PARAMGERALECOMMERCE", "AUDITACESSOPORTAL"};

// The schema and the demo rows, as the application server makes them.
void SeedServerRows(db::Connection& db) {
    appserver::SeedDemo(db);   // the schema and the documented demo rows
    appserver::secrets::UpgradeStoredPasswords(db);   // the few demo passwords, as the server keeps them
}

// "COMMENT ON DATABASE <this one> IS <text>"; text nullopt: no comment.
void CommentOnDatabase(DirectPg& db, const std::optional<std::string>& text) {
    // COMMENT ON DATABASE accepts neither an expression nor bound parameters, so the name is
    // fetched first and both parts are quoted into the statement.
    const std::string name = db.Value("SELECT current_database()");
    // Takes over a string allocated by libpq: copies it, then frees it with PQfreemem. Null means
    // that the escaping failed.
    auto escaped = [&](char* quoted) {
        if (!quoted) throw std::runtime_error(PQerrorMessage(db.Handle()));
        std::string out = quoted;
        PQfreemem(quoted);
        return out;
    };
    const std::string identifier = escaped(PQescapeIdentifier(db.Handle(), name.data(), name.size()));
    // PQescapeLiteral adds the quotes itself. The bare word NULL removes the comment.
    const std::string literal = text ? escaped(PQescapeLiteral(db.Handle(), text->data(), text->size())) : "NULL";
    db.Exec("COMMENT ON DATABASE " + identifier + " IS " + literal);
}

}  // namespace

void MakeLargeDb(const std::string& path, const LargeDbOptions& options) {
    // A log left over from an earlier file must not be found beside the new one. Removing a file
    // that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    {
        // The block ends this connection before the sink opens its own on the same file.
        db::Connection db(path);
        SeedServerRows(db);
    }
    SqliteSink sink(path);
    Generate(options, sink);
    sink.Finish();
}

// PgHoldsFill compares this text exactly, so any rewording makes databases filled earlier count as
// not filled. When Generate writes different rows for the same options, change the text too, or
// the old fills still match.
std::string FillLabel(const LargeDbOptions& options) {
    return "sup_make_large_db: " + std::to_string(options.suppliers) + " suppliers, " +
           std::to_string(options.operators) + " operators, collection-order record every " +
           std::to_string(options.orderDataEvery) + ", login every " + std::to_string(options.loginEvery);
}

// The label is removed first and written last, so a fill that throws at any step leaves a database
// that PgHoldsFill reports as incomplete.
void MakeLargePgDb(const std::string& conninfo, const LargeDbOptions& options) {
    DirectPg pg(conninfo);
    CommentOnDatabase(pg, std::nullopt);   // not complete until the end
    std::string tables;
    for (const char* table : kTables) tables += std::string(tables.empty() ? "" : ", ") + table;
    // One statement for all tables, so PostgreSQL accepts them in any order even where one refers
    // to another.
    pg.Exec("DROP TABLE IF EXISTS " + tables);
    {
        db::Connection db(db::Target{db::Kind::PostgreSQL, conninfo});
        SeedServerRows(db);
    }
    CopySink sink(pg.Handle());
    Generate(options, sink);
    // Gives the planner statistics on the rows just loaded, so that the measured queries do not
    // run on plans guessed for unknown tables.
    pg.Exec("ANALYZE");
    CommentOnDatabase(pg, FillLabel(options));
}

// A wrong conninfo looks the same as an unfilled database here; the error itself surfaces from
// MakeLargePgDb, which catches nothing.
bool PgHoldsFill(const std::string& conninfo, const LargeDbOptions& options) {
    try {
        DirectPg pg(conninfo);
        return pg.Value("SELECT shobj_description(oid, 'pg_database') FROM pg_database"
                        " WHERE datname = current_database()") == FillLabel(options);
    } catch (const std::exception&) {   // no such database (yet), or no server
        return false;
    }
}

}  // namespace bench
