// The SQLite kind of db::Connection: one connection in WAL mode with
// synchronous=FULL, a busy timeout, NVLSTR and the client's case folding
// registered; its file made mode 600 when it is made here.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <functional>

#include "db/backend.h"
#include "platform/text.h"

namespace db::detail {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Raises the error kind that the result code stands for.
[[noreturn]] void Raise(int code, const std::string& what, const std::string& message) {
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) throw DuplicateKey(what, message);
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        throw TransactionConflict("Banco de dados ocupado por outra transação; nada foi gravado, tente novamente");
    throw Error(what, message);
}

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    Raise(sqlite3_extended_errcode(db), what, sqlite3_errmsg(db));
}

// NVLSTR(a, b): a when it is not NULL, else b.
void NvlStr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) != SQLITE_NULL ? argv[0] : argv[1]);
}

// Lower case as the client folds it (accented capitals included), so that a
// login matches whatever letter case either side used.
void LowerText(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Read in place, without a copy before the folding.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view argument = text ? std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(argv[0])))
                                           : std::string_view();
    const std::string lowered = plat::text::Lower(argument);
    sqlite3_result_text(ctx, lowered.data(), static_cast<int>(lowered.size()), SQLITE_TRANSIENT);
}

class SqliteStatement : public StatementBackend {
public:
    SqliteStatement(sqlite3* db, const std::string& sql) : db_(db) {
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail) != SQLITE_OK)
            Fail(db_, "Erro ao preparar comando");
        if (!stmt_) throw Error("Consulta sem instrução SQL");
        const std::string rest = tail ? plat::text::Trim(tail) : std::string();
        if (!rest.empty() && rest != ";") {
            sqlite3_finalize(stmt_);
            throw Error("A consulta deve ter uma única instrução SQL");
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    int ParameterCount() const override { return sqlite3_bind_parameter_count(stmt_); }

    std::string_view ParameterName(int index) const override {
        const char* name = sqlite3_bind_parameter_name(stmt_, index);
        if (!name || name[0] != ':') return {};
        return name + 1;
    }

    void Bind(int index, const plat::Variant& value) override {
        int rc = SQLITE_OK;
        switch (value.kind()) {
            case plat::Variant::Kind::Unassigned:
            case plat::Variant::Kind::Null:
                rc = sqlite3_bind_null(stmt_, index);
                break;
            case plat::Variant::Kind::String: {
                const std::string text = value.AsString();
                rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                break;
            }
            case plat::Variant::Kind::Float:
                rc = sqlite3_bind_double(stmt_, index, value.AsFloat());
                break;
            case plat::Variant::Kind::Int:
            case plat::Variant::Kind::Bool:
                rc = sqlite3_bind_int64(stmt_, index, value.AsInt());
                break;
            default:
                throw Error("Valor sem correspondente no banco de dados");
        }
        if (rc != SQLITE_OK) Fail(db_, "Erro ao ligar parâmetro");
    }

    void BindText(int index, std::string_view text) override {
        if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            Fail(db_, "Erro ao ligar parâmetro");
    }

    bool Step() override {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail(db_, "Erro de banco de dados");
    }

    int Changes() const override { return sqlite3_changes(db_); }
    int ColumnCount() const override { return sqlite3_column_count(stmt_); }
    std::string ColumnName(int column) const override {
        const char* name = sqlite3_column_name(stmt_, column);
        return name ? name : "";
    }
    bool IsNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

    std::string Text(int column) const override {
        const auto* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column)) : std::string();
    }

    double Real(int column) const override { return sqlite3_column_double(stmt_, column); }

    void Reset() noexcept override {
        sqlite3_reset(stmt_);   // its result code repeats the last step's, already reported
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// SQLite's memory statistics take one process-wide mutex on every
// allocation, which serialises the worker threads; the server reads none of
// them. Configuring only works before the library starts, so a process that
// already used SQLite simply keeps them.
void TurnOffMemoryStatistics() {
    static const bool once = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)once;
}

// A database file made here is its owner's alone, whatever the umask:
// SQLite gives the write-ahead log and the shared-memory index beside it the
// mode of the database file. An existing file keeps its mode; an in-memory
// database or a URI is left to SQLite.
void CreatePrivately(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);   // otherwise it exists already, or SQLite's own open says why it cannot be made
}

// What a commit waits for: with synchronous=FULL, the write-ahead log is on
// the disk (fsync) before COMMIT returns, so a save that the server
// acknowledged survives a crash of the machine, not only of the program.
// NORMAL would leave the last commits to the next checkpoint's sync.
constexpr int kSynchronousFull = 2;

class SqliteDatabase : public ConnectionBackend {
public:
    explicit SqliteDatabase(const std::string& path) {
        TurnOffMemoryStatistics();
        CreatePrivately(path);
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "sem memória";
            sqlite3_close(db_);
            throw Error("Não foi possível abrir o banco de dados " + path + ": " + message);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        sqlite3_create_function(db_, "NVLSTR", 2, flags, nullptr, NvlStr, nullptr, nullptr);
        sqlite3_create_function(db_, "lower", 1, flags, nullptr, LowerText, nullptr, nullptr);
        sqlite3_create_function(db_, "LOWER_LATIN1", 1, flags, nullptr, LowerText, nullptr, nullptr);
        try {
            Exec("PRAGMA journal_mode=WAL");
            Exec("PRAGMA foreign_keys=ON");
            Exec("PRAGMA synchronous=FULL");
            // Read back: a build or a file whose setting did not take would
            // acknowledge saves that a crash can still lose.
            if (const int synchronous = IntPragma("synchronous"); synchronous != kSynchronousFull)
                throw Error("O SQLite não aceitou synchronous=FULL para " + path + " (ficou em " +
                            std::to_string(synchronous) + "); sem ele uma gravação confirmada pode se perder");
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteDatabase() override {
        begin_.reset();
        commit_.reset();
        rollback_.reset();
        sqlite3_close(db_);
    }

    db::Kind Kind() const override { return db::Kind::SQLite; }

    void Exec(const std::string& sql) override {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            Raise(sqlite3_extended_errcode(db_), "Erro de banco de dados", message);
        }
    }

    // Preparing costs no round trip here: every statement is kept.
    std::unique_ptr<StatementBackend> Prepare(const std::string& sql, bool) override {
        return std::make_unique<SqliteStatement>(db_, sql);
    }

    // Every save begins and ends a transaction: those statements are
    // prepared once.
    void Begin() override { Control(begin_, "BEGIN IMMEDIATE"); }
    void Commit() override { Control(commit_, "COMMIT"); }
    void Rollback() noexcept override {
        try {
            Control(rollback_, "ROLLBACK");
        } catch (...) {  // nothing more can be done while unwinding
        }
    }

    // BEGIN IMMEDIATE already keeps every other writer out.
    std::string LockRowsClause(const std::string&) const override { return ""; }

    std::string Durability() override {
        std::string journal;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            journal = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        const int synchronous = IntPragma("synchronous");
        const char* const names[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
        return std::string("synchronous=") + (synchronous >= 0 && synchronous <= 3 ? names[synchronous] : "?") +
               ", journal_mode=" + journal;
    }

    void HandOverCheckpoints(std::function<void(int)> committed, std::int64_t keptBytes) override {
        Exec("PRAGMA wal_autocheckpoint=0");
        Exec("PRAGMA journal_size_limit=" + std::to_string(keptBytes));
        if (IntPragma("wal_autocheckpoint") != 0)
            throw Error("O SQLite não aceitou wal_autocheckpoint=0; os pontos de controle ficariam com as gravações");
        committed_ = std::move(committed);
        sqlite3_wal_hook(db_, &SqliteDatabase::Committed, this);
    }

private:
    // After each commit of this connection (in WAL mode), with the pages the
    // log now holds; replaces SQLite's own automatic checkpoint.
    static int Committed(void* self, sqlite3*, const char*, int pages) {
        static_cast<SqliteDatabase*>(self)->committed_(pages);
        return SQLITE_OK;
    }

    int IntPragma(const char* name) {
        const std::string sql = std::string("PRAGMA ") + name;
        sqlite3_stmt* statement = nullptr;
        int value = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

    void Control(std::unique_ptr<SqliteStatement>& statement, const char* sql) {
        if (!statement) statement = std::make_unique<SqliteStatement>(db_, sql);
        statement->Reset();
        statement->Step();
        statement->Reset();
    }

    sqlite3* db_ = nullptr;
    std::function<void(int)> committed_;
    // Finalized before the connection closes (see the destructor).
    std::unique_ptr<SqliteStatement> begin_, commit_, rollback_;
};

}  // namespace

std::unique_ptr<ConnectionBackend> OpenSqlite(const std::string& path) { return std::make_unique<SqliteDatabase>(path); }

}  // namespace db::detail
