/*
 * Wraps SQLite's C interface in objects that own their handles and turn error codes into
 * exceptions. Database opens the file, sets it up and registers the SQL functions that queries may
 * use; Prepare gives a Statement, which is bound, stepped and then read column by column.
 * Transaction rolls back on destruction unless Commit succeeded. Statements borrow the
 * connection's handle, so they must be gone before their Database: sqlite3_close refuses to close
 * while one remains.
 */
#include "appserver/sqlite.h"

#include <sqlite3.h>

#include "platform/text.h"

namespace appserver {
namespace {

constexpr int kBusyTimeoutMs = 5000;

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw plat::EDatabaseError(what + ": " + (db ? sqlite3_errmsg(db) : "sem conexão"));
}

std::string ArgText(sqlite3_value* v) {
    // The text is fetched before the byte count, since fetching may convert the value and change
    // its length. Taking the count also keeps embedded zero bytes.
    const auto* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_value_bytes(v)) : std::string();
}

// NVLSTR(a, b): a when it is not NULL, else b.
void NvlStr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) != SQLITE_NULL ? argv[0] : argv[1]);
}

// lower() as the client folds case (accented capitals included), so that a
// login matches whatever letter case either side used.
void LowerText(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string lowered = plat::text::Lower(ArgText(argv[0]));
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because lowered ends with this
    // function.
    sqlite3_result_text(ctx, lowered.data(), static_cast<int>(lowered.size()), SQLITE_TRANSIENT);
}

}  // namespace

Database::Database(const std::string& path) {
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use this
    // object at the same time.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails, and it must be closed after its
        // message is read. The handle is null only when memory ran out, and closing null does
        // nothing.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "sem memória";
        sqlite3_close(db_);
        throw plat::EDatabaseError("Não foi possível abrir o banco " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db_, "NVLSTR", 2, flags, nullptr, NvlStr, nullptr, nullptr);
    // This replaces SQLite's built-in lower(), which folds ASCII letters only.
    // SQLITE_DETERMINISTIC promises the same result for the same input, without which SQLite
    // refuses a function in an index.
    sqlite3_create_function(db_, "lower", 1, flags, nullptr, LowerText, nullptr, nullptr);
    // The destructor does not run when a constructor throws, so the handle is closed here.
    try {
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

Database::~Database() { sqlite3_close(db_); }

void Database::Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases the buffer it came from.
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw plat::EDatabaseError("Erro de banco de dados: " + message);
    }
}

Statement Database::Prepare(const std::string& sql) { return Statement(*this, sql); }

Statement::Statement(Database& db, const std::string& sql) : db_(db.Handle()) {
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
        Fail(db_, "Erro ao preparar comando");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The moved-from statement is left with null, which sqlite3_finalize ignores, so the handle is
// finalized once.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

// Parameters count from 1, while the columns of the reading methods count from 0.
Statement& Statement::Bind(int index, const plat::Variant& value) {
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
            throw plat::EDatabaseError("Valor sem correspondente no banco de dados");
    }
    if (rc != SQLITE_OK) Fail(db_, "Erro ao ligar parâmetro");
    return *this;
}

Statement& Statement::BindAll(const std::vector<plat::Variant>& values) {
    // The first value goes to parameter 1, the second to parameter 2, and so on.
    for (std::size_t i = 0; i < values.size(); ++i) Bind(static_cast<int>(i + 1), values[i]);
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, "Erro de banco de dados");
}

void Statement::Run() {
    // Stepping to the end completes the statement even if it returns rows, which are discarded.
    while (Step()) {
    }
}

int Statement::Changes() const { return sqlite3_changes(db_); }

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::Text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column)) : std::string();
}

double Statement::Real(int column) const { return sqlite3_column_double(stmt_, column); }

// NULL is tested first because Real would turn it into 0.0 and Text into an empty string. Every
// type but Float is read as text.
plat::Variant Statement::Value(int column, plat::FieldType type) const {
    if (IsNull(column)) return plat::Variant::Null();
    if (type == plat::FieldType::Float) return plat::Variant(Real(column));
    return plat::Variant(Text(column));
}

// IMMEDIATE takes the write lock at the start, waiting up to the busy timeout. A plain BEGIN could
// read first and then fail when it tries to become a writer.
Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (done_) return;
    try {
        db_.Exec("ROLLBACK");
    } catch (...) {  // nothing more can be done while unwinding
    }
}

void Transaction::Commit() {
    db_.Exec("COMMIT");
    // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace appserver
