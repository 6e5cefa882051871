/*
 * Implements the database connection, its statements and its scoped transactions as a thin layer
 * over a backend chosen once, SQLite or PostgreSQL, when the connection opens. A statement takes
 * an idle prepared one for its exact text if there is one, else has the backend prepare it, and
 * hands it back to the connection when destroyed. Since that hand-back goes through a plain
 * pointer, a connection must outlive its statements and transactions. Transactions begin in their
 * constructor, and their destructor ends whatever is still open.
 */
#include "db/connection.h"

#include "db/backend.h"
#include "platform/text.h"

namespace db {

// Context "Abrir" and reason "falhou" give the message "Abrir: falhou"; an empty context leaves
// the reason alone, without a stray colon.
Error::Error(const std::string& context, const std::string& reason)
    : plat::EDatabaseError(context.empty() ? reason : context + ": " + reason), context_(context), reason_(reason) {}

std::string DescribeTarget(const Target& target) {
    return target.kind == Kind::SQLite ? target.location : detail::DescribeConninfo(target.location);
}

// ---- Connection

Connection::Connection(const Target& target)
    : backend_(target.kind == db::Kind::SQLite ? detail::OpenSqlite(target.location)
                                               : detail::OpenPostgres(target.location)) {}

Connection::~Connection() {
    // Told first, so that the backend already knows the session is ending when the idle statements
    // are finalized by the next line.
    backend_->Closing();
    idle_.clear();
}

db::Kind Connection::Kind() const { return backend_->Kind(); }

void Connection::Exec(const std::string& sql) { backend_->Exec(sql); }

Statement Connection::Prepare(const std::string& sql) { return Statement(*this, sql); }

namespace {
// Bounds of the idle statements: the server's texts are a few dozen, built
// from the packet layouts, and the lookups' fewer; a text beyond them runs
// without being kept.
constexpr std::size_t kIdleTexts = 128;
// With 128 texts of at most 4 statements each, a connection holds no more than 512 idle ones.
constexpr std::size_t kIdlePerText = 4;
}  // namespace

// Runs from a statement's destructor, so nothing may escape it. A statement that finds no room is
// still owned by the parameter and is destroyed on return.
void Connection::GiveBack(const std::string& sql, std::unique_ptr<detail::StatementBackend> statement) noexcept {
    try {
        statement->Reset();
        auto it = idle_.find(sql);
        if (it == idle_.end()) {
            if (idle_.size() >= kIdleTexts) return;
            it = idle_.emplace(sql, std::vector<std::unique_ptr<detail::StatementBackend>>()).first;
        }
        if (it->second.size() < kIdlePerText) it->second.push_back(std::move(statement));
    } catch (...) {   // out of memory: the statement is simply finalized
    }
}

void Connection::RunTogether(const std::vector<Statement*>& statements) {
    std::vector<detail::StatementBackend*> backends;
    backends.reserve(statements.size());
    for (Statement* s : statements) backends.push_back(s->impl_.get());
    // The backend gets borrowed pointers in the caller's order; the statements must stay alive and
    // must not have been moved from.
    backend_->RunTogether(backends);
}

std::string Connection::LockRowsClause(const std::string& alias) const { return backend_->LockRowsClause(alias); }

std::string Connection::Durability() { return backend_->Durability(); }

std::vector<Row> Connection::Query(const std::string& sql, const std::vector<Param>& params,
                                   std::vector<std::string>* columns, std::size_t maxRows) {
    Statement statement = Prepare(sql);
    statement.BindNamed(params);
    std::vector<Row> rows;
    int count = -1;
    // The limit is tested before stepping, so a row beyond maxRows is never fetched.
    while (rows.size() < maxRows && statement.Step()) {
        if (count < 0) count = statement.ColumnCount();
        Row row;
        row.reserve(static_cast<std::size_t>(count));
        for (int c = 0; c < count; ++c) {
            if (statement.IsNull(c)) row.emplace_back(std::nullopt);
            else row.emplace_back(statement.Text(c));
        }
        rows.push_back(std::move(row));
    }
    // Done after the loop rather than per row, so that a result without rows still yields its
    // column names.
    if (columns) {
        columns->clear();
        const int n = statement.ColumnCount();
        columns->reserve(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) columns->push_back(statement.ColumnName(c));
    }
    return rows;
}

// ---- Statement

Statement::Statement(Connection& db, const std::string& sql) : db_(&db), sql_(sql) {
    const auto it = db.idle_.find(sql);
    if (it != db.idle_.end() && !it->second.empty()) {
        impl_ = std::move(it->second.back());
        it->second.pop_back();
        return;
    }
    // Foretells whether GiveBack will have a place for this text: it has an entry already, even
    // one emptied by statements in use, or the map is below 128 texts.
    const bool kept = it != db.idle_.end() || db.idle_.size() < kIdleTexts;
    impl_ = db.Backend().Prepare(sql, kept);
}

Statement::~Statement() {
    if (impl_) db_->GiveBack(sql_, std::move(impl_));
}

// The move leaves impl_ null in the source, whose destructor then gives nothing back.
Statement::Statement(Statement&& other) noexcept = default;

Statement& Statement::Bind(int index, const plat::Variant& value) {
    impl_->Bind(index, value);
    return *this;
}

Statement& Statement::BindText(int index, std::string_view text) {
    impl_->BindText(index, text);
    return *this;
}

Statement& Statement::BindAll(const std::vector<plat::Variant>& values) {
    // Placeholders count from 1, so values[0] goes to index 1.
    for (std::size_t i = 0; i < values.size(); ++i) impl_->Bind(static_cast<int>(i + 1), values[i]);
    return *this;
}

// Walks the statement's parameters, not the given ones: a param that the text does not use is
// ignored, and of two with the same name the first wins.
Statement& Statement::BindNamed(const std::vector<Param>& params) {
    const int count = impl_->ParameterCount();
    for (int i = 1; i <= count; ++i) {
        const std::string_view name = impl_->ParameterName(i);
        if (name.empty()) throw Error("Parâmetro sem nome na consulta (use :NOME)");
        const Param* given = nullptr;
        for (const Param& p : params) {
            if (plat::text::SameText(p.name, name)) {
                given = &p;
                break;
            }
        }
        if (!given) throw Error("Parâmetro não informado: " + std::string(name));
        impl_->BindText(i, given->value);
    }
    return *this;
}

bool Statement::Step() { return impl_->Step(); }

void Statement::Run() {
    while (Step()) {
    }
}

int Statement::Changes() const { return impl_->Changes(); }

int Statement::ColumnCount() const { return impl_->ColumnCount(); }

std::string Statement::ColumnName(int column) const { return impl_->ColumnName(column); }

bool Statement::IsNull(int column) const { return impl_->IsNull(column); }

std::string Statement::Text(int column) const { return impl_->Text(column); }

double Statement::Real(int column) const { return impl_->Real(column); }

plat::Variant Statement::Value(int column, plat::FieldType type) const {
    // Null is settled first, so that it stays distinct from an empty text or a zero.
    if (IsNull(column)) return plat::Variant::Null();
    if (type == plat::FieldType::Float) return plat::Variant(Real(column));
    return plat::Variant(Text(column));
}

// ---- Transactions

Transaction::Transaction(Connection& db) : db_(db) { db_.Backend().Begin(); }

Transaction::~Transaction() {
    if (!done_) db_.Backend().Rollback();
}

void Transaction::Commit() {
    db_.Backend().Commit();
    // Set only once the backend's commit has returned; if that throws, the destructor still rolls
    // back.
    done_ = true;
}

ReadTransaction::ReadTransaction(Connection& db) {
    if (db.Kind() != Kind::SQLite) return;
    db.Prepare("BEGIN").Run();
    db_ = &db;
}

ReadTransaction::~ReadTransaction() {
    if (!db_) return;
    // A destructor must not throw, so a failed COMMIT falls back to Rollback, which is noexcept.
    try {
        db_->Prepare("COMMIT").Run();   // nothing was written: ends the read
    } catch (...) {
        db_->Backend().Rollback();
    }
}

}  // namespace db
