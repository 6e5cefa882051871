/*
 * Forwards database work to a SQLite or PostgreSQL backend and reuses prepared statements between
 * calls. A Statement takes an idle backend statement for its text or has one prepared, and its
 * destructor returns it to the pool, so the Database must outlive its statements. Transaction and
 * ReadTransaction tie the beginning and end of a transaction to a scope.
 */
#include "appserver/database.h"

#include "appserver/db_backend.h"
#include "platform/sqltext.h"

namespace appserver {

Database::Database(const std::string& path) : backend_(detail::OpenSqlite(path)) {}

Database::Database(const DbTarget& target)
    : backend_(target.kind == DbKind::SQLite ? detail::OpenSqlite(target.location)
                                             : detail::OpenPostgres(target.location)) {}

Database::~Database() = default;

DbKind Database::Kind() const { return backend_->Kind(); }

void Database::Exec(const std::string& sql) { backend_->Exec(sql); }

Statement Database::Prepare(const std::string& sql) { return Statement(*this, sql); }

namespace {
// Bounds of the idle statements: the server's texts are a few dozen, built
// from the packet layouts; anything beyond is finalized instead of kept.
constexpr std::size_t kIdleTexts = 128;
// The same text can be in use several times at once, so a few are kept for each; the pool holds at
// most 128 * 4 = 512 statements.
constexpr std::size_t kIdlePerText = 4;
}  // namespace

void Database::GiveBack(const std::string& sql, std::unique_ptr<detail::StatementBackend> statement) noexcept {
    try {
        // Reset comes before the pooling: if it throws, the statement is finalized on return and
        // never handed out again.
        statement->Reset();
        auto it = idle_.find(sql);
        if (it == idle_.end()) {
            // Nothing is evicted: the first 128 texts keep their places, even while their lists
            // are empty, and statements of later texts are finalized after use.
            if (idle_.size() >= kIdleTexts) return;
            it = idle_.emplace(sql, std::vector<std::unique_ptr<detail::StatementBackend>>()).first;
        }
        if (it->second.size() < kIdlePerText) it->second.push_back(std::move(statement));
    } catch (...) {   // out of memory: the statement is simply finalized
    }
}

void Database::RunTogether(const std::vector<Statement*>& statements) {
    std::vector<detail::StatementBackend*> backends;
    backends.reserve(statements.size());
    // The backend only borrows these pointers; each Statement goes on owning its own, and its rows
    // are read through it afterwards.
    for (Statement* s : statements) backends.push_back(s->impl_.get());
    backend_->RunTogether(backends);
}

std::string Database::LockRowsClause(const std::string& alias) const { return backend_->LockRowsClause(alias); }

Statement::Statement(Database& db, const std::string& sql) : db_(&db), sql_(sql) {
    const auto it = db.idle_.find(sql);
    // A known text can have an empty list, when all its statements are in use; then a further one
    // is prepared.
    if (it != db.idle_.end() && !it->second.empty()) {
        impl_ = std::move(it->second.back());
        it->second.pop_back();
    } else {
        impl_ = db.Backend().Prepare(sql);
    }
}

Statement::~Statement() {
    // A moved-from Statement holds no backend statement and has nothing to give back.
    if (impl_) db_->GiveBack(sql_, std::move(impl_));
}

Statement::Statement(Statement&& other) noexcept = default;

Statement& Statement::Bind(int index, const plat::Variant& value) {
    impl_->Bind(index, value);
    return *this;
}

Statement& Statement::BindAll(const std::vector<plat::Variant>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) impl_->Bind(static_cast<int>(i + 1), values[i]);
    return *this;
}

bool Statement::Step() { return impl_->Step(); }

// Any rows are stepped over and discarded.
void Statement::Run() {
    while (Step()) {
    }
}

int Statement::Changes() const { return impl_->Changes(); }

int Statement::ColumnCount() const { return impl_->ColumnCount(); }

bool Statement::IsNull(int column) const { return impl_->IsNull(column); }

std::string Statement::Text(int column) const { return impl_->Text(column); }

double Statement::Real(int column) const { return impl_->Real(column); }

plat::Variant Statement::Value(int column, plat::FieldType type) const {
    // NULL is tested first, so it stays apart from an empty text or a zero. Every type but Float
    // is returned as text.
    if (IsNull(column)) return plat::Variant::Null();
    if (type == plat::FieldType::Float) return plat::Variant(Real(column));
    return plat::Variant(Text(column));
}

// If Begin throws, the object never comes to exist and its destructor does not run, so no rollback
// follows.
Transaction::Transaction(Database& db) : db_(db) { db_.Backend().Begin(); }

Transaction::~Transaction() {
    if (!done_) db_.Backend().Rollback();
}

void Transaction::Commit() {
    db_.Backend().Commit();
    // Set only once the commit has returned; a commit that throws still leads to the rollback in
    // the destructor.
    done_ = true;
}

ReadTransaction::ReadTransaction(Database& db) {
    if (db.Kind() != DbKind::SQLite) return;
    // In SQLite a plain BEGIN takes no lock until the first read, so readers do not queue as the
    // writers of Transaction do.
    db.Prepare("BEGIN").Run();
    db_ = &db;
}

ReadTransaction::~ReadTransaction() {
    if (!db_) return;
    try {
        db_->Prepare("COMMIT").Run();   // nothing was written: ends the read
    } catch (...) {
        // A failed COMMIT must not leave the destructor as an exception; the rollback keeps the
        // connection from staying inside the transaction.
        db_->Backend().Rollback();
    }
}

std::string NumberedPlaceholders(const std::string& sql, int* count) {
    int number = 0;
    std::string out = plat::sql::RewriteOutsideLiterals(sql, [&](std::string_view text, std::size_t at, std::string& to) {
        // The callback returns how many characters it replaced, 0 meaning none. "a = ? AND b =
        // '?'" becomes "a = $1 AND b = '?'", with a count of 1.
        if (text[at] != '?') return std::size_t{0};
        to += "$" + std::to_string(++number);
        return std::size_t{1};
    });
    if (count) *count = number;
    return out;
}

// A SQLite location is just a path and is shown whole; a connection text can hold a password, so
// it goes through DescribeConninfo.
std::string DescribeTarget(const DbTarget& target) {
    return target.kind == DbKind::SQLite ? target.location : detail::DescribeConninfo(target.location);
}

}  // namespace appserver
