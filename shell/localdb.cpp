#include "shell/localdb.h"

#include <sqlite3.h>

#include <filesystem>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

class SqliteDatabase : public LocalDatabase {
public:
    explicit SqliteDatabase(const std::string& path) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            throw plat::EDatabaseError("Banco de dados local não encontrado: " + path);
        }
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "sem memória";
            sqlite3_close(db_);
            db_ = nullptr;
            throw plat::EDatabaseError("Não foi possível abrir o banco de dados local " + path + ": " + message);
        }
        sqlite3_busy_timeout(db_, 5000);
        sqlite3_create_function_v2(db_, "NVLSTR", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &NvlStr, nullptr,
                                   nullptr, nullptr);
    }
    ~SqliteDatabase() override { sqlite3_close_v2(db_); }

    Morvane::DatabaseKind Kind() const override { return Morvane::DatabaseKind::SQLite; }

    std::vector<ResultRow> Query(const std::string& sql, const std::vector<Param>& params,
                                 std::vector<std::string>* columns) override {
        Statement stmt(db_, sql);
        BindAll(stmt.get(), params);

        const int count = sqlite3_column_count(stmt.get());
        if (columns) {
            columns->clear();
            for (int i = 0; i < count; ++i) columns->emplace_back(sqlite3_column_name(stmt.get(), i));
        }
        std::vector<ResultRow> rows;
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) throw plat::EDatabaseError(sqlite3_errmsg(db_));
            ResultRow row;
            row.reserve(count);
            for (int i = 0; i < count; ++i) {
                const unsigned char* text = sqlite3_column_text(stmt.get(), i);
                if (text) {
                    row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                                 static_cast<size_t>(sqlite3_column_bytes(stmt.get(), i))));
                } else {
                    row.emplace_back(std::nullopt);
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    class Statement {
    public:
        Statement(sqlite3* db, const std::string& sql) {
            const char* tail = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail) != SQLITE_OK) {
                throw plat::EDatabaseError(sqlite3_errmsg(db));
            }
            if (!stmt_) throw plat::EDatabaseError("Consulta sem instrução SQL");
            if (tail && !plat::text::Trim(tail).empty() && plat::text::Trim(tail) != ";") {
                sqlite3_finalize(stmt_);
                throw plat::EDatabaseError("A consulta deve ter uma única instrução SQL");
            }
        }
        ~Statement() { sqlite3_finalize(stmt_); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        sqlite3_stmt* get() const { return stmt_; }

    private:
        sqlite3_stmt* stmt_ = nullptr;
    };

    // Every parameter the statement names must be given; values are always
    // bound, never part of the statement text.
    void BindAll(sqlite3_stmt* stmt, const std::vector<Param>& params) {
        const int count = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= count; ++i) {
            const char* rawName = sqlite3_bind_parameter_name(stmt, i);
            if (!rawName || rawName[0] != ':') {
                throw plat::EDatabaseError("Parâmetro sem nome na consulta (use :NOME)");
            }
            const std::string name = rawName + 1;
            const Param* given = nullptr;
            for (const auto& p : params) {
                if (plat::text::SameText(p.name, name)) {
                    given = &p;
                    break;
                }
            }
            if (!given) throw plat::EDatabaseError("Parâmetro não informado: " + name);
            if (sqlite3_bind_text(stmt, i, given->value.data(), static_cast<int>(given->value.size()),
                                  SQLITE_TRANSIENT) != SQLITE_OK) {
                throw plat::EDatabaseError(sqlite3_errmsg(db_));
            }
        }
    }

    // NVLSTR(a, b): a unless it is NULL, else b.
    static void NvlStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
        if (argc != 2) {
            sqlite3_result_error(ctx, "NVLSTR espera dois argumentos", -1);
            return;
        }
        sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
    }

    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<LocalDatabase> OpenSqliteDatabase(const std::string& path) {
    return std::make_unique<SqliteDatabase>(path);
}

// ---- TdtmDBGeral

LocalDatabase& TdtmDBGeral::Connection() {
    if (!db_) {
        switch (Morvane::DbKind()) {
            case Morvane::DatabaseKind::SQLite:
                db_ = OpenSqliteDatabase(Morvane::Settings::Instance().Get("database.path"));
                break;
            case Morvane::DatabaseKind::PostgreSQL:
                throw plat::EDatabaseError("Banco de dados PostgreSQL ainda não suportado");
        }
    }
    return *db_;
}

void TdtmDBGeral::Close() { db_.reset(); }

void TdtmDBGeral::SetConnection(std::unique_ptr<LocalDatabase> db) { db_ = std::move(db); }

TdtmDBGeral& dtmDBGeral() {
    static TdtmDBGeral module;
    return module;
}

// ---- TADOIBQuery

TADOIBQuery::TADOIBQuery(std::string name, plat::TComponent* owner)
    : plat::TComponent(name, owner), Query(name) {
    Query.ReadOnly = true;
    if (owner) owner->RegisterDataSet(Query);
}

plat::TStringField& TADOIBQuery::AddField(const std::string& name, int size) { return Query.AddStringField(name, size); }

TADOIBQuery::TParam& TADOIBQuery::ParamByName(const std::string& name) {
    for (auto& p : params_) {
        if (plat::text::SameText(p.Name, name)) return p;
    }
    params_.push_back(TParam{name, {}});
    return params_.back();
}

const std::string& TADOIBQuery::StatementFor(Morvane::DatabaseKind kind) const {
    switch (kind) {
        case Morvane::DatabaseKind::SQLite:
        case Morvane::DatabaseKind::PostgreSQL:
            break;
    }
    return SQL;   // the general text serves both kinds
}

void TADOIBQuery::Open() {
    Close();
    LocalDatabase& db = dtmDBGeral().Connection();

    std::vector<LocalDatabase::Param> bound;
    for (const auto& p : params_) bound.push_back({p.Name, p.Value});
    std::vector<std::string> columns;
    const auto result = db.Query(StatementFor(db.Kind()), bound, &columns);

    // Each defined field takes the result column of its name.
    const auto& fields = Query.Fields();
    std::vector<size_t> columnOf;
    for (const auto& field : fields) {
        size_t found = columns.size();
        for (size_t c = 0; c < columns.size(); ++c) {
            if (plat::text::SameText(columns[c], field->FieldName())) {
                found = c;
                break;
            }
        }
        if (found == columns.size()) {
            throw plat::EDatabaseError("Campo " + field->FieldName() + " não retornado pela consulta " + Name());
        }
        columnOf.push_back(found);
    }

    std::vector<plat::Row> rows;
    rows.reserve(result.size());
    for (const auto& record : result) {
        plat::Row row;
        row.reserve(fields.size());
        for (size_t f = 0; f < fields.size(); ++f) {
            const auto& value = record[columnOf[f]];
            if (!value) {
                row.push_back(plat::Variant::Null());
            } else {
                const int size = fields[f]->Size();
                row.emplace_back(size > 0 ? plat::text::Left(*value, static_cast<size_t>(size)) : *value);
            }
        }
        rows.push_back(std::move(row));
    }
    Query.LoadRows(std::move(rows));
}

void TADOIBQuery::Close() { Query.Close(); }

std::string TADOIBQuery::FieldText(const std::string& name) const {
    if (!Query.Active() || Query.IsEmpty()) return "";
    return Query.FieldByName(name).AsString();
}
