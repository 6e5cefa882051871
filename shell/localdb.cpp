#include "shell/localdb.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <unordered_map>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "shell/statement.h"

std::unique_ptr<db::Connection> OpenSqliteDatabase(const std::string& path) {
    // The server's schema step makes the file: a missing one is a wrong
    // setting, not a database to start.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw plat::EDatabaseError("Banco de dados local não encontrado: " + path);
    return std::make_unique<db::Connection>(db::Target{db::Kind::SQLite, path});
}

std::unique_ptr<db::Connection> OpenPostgresDatabase(const std::string& conninfo) {
    return std::make_unique<db::Connection>(db::Target{db::Kind::PostgreSQL, conninfo});
}

// ---- TdtmDBGeral

db::Connection& TdtmDBGeral::Connection() {
    if (!db_) {
        switch (Morvane::DbKind()) {
            case Morvane::DatabaseKind::SQLite:
                db_ = OpenSqliteDatabase(Morvane::Settings::Instance().Get("database.path"));
                break;
            case Morvane::DatabaseKind::PostgreSQL:
                db_ = OpenPostgresDatabase(Morvane::Settings::Instance().Get("database.conninfo"));
                break;
        }
    }
    return *db_;
}

void TdtmDBGeral::Close() { db_.reset(); }

void TdtmDBGeral::SetConnection(std::unique_ptr<db::Connection> db) { db_ = std::move(db); }

TdtmDBGeral& dtmDBGeral() {
    static TdtmDBGeral module;
    return module;
}

// ---- TADOIBQuery: reading results into the inner dataset

namespace {

using Param = db::Param;
using ResultRow = db::Row;
using Key = std::optional<std::string>;   // a value of the order column; nullopt for NULL

// Runs a statement of the lookups on the local connection. A failure shows
// the database's own words, without what the connection was doing: the
// operator sees the query's problem, not the library's steps.
std::vector<ResultRow> Lookup(const std::string& sql, const std::vector<Param>& params,
                              std::vector<std::string>* columns = nullptr, std::size_t maxRows = SIZE_MAX) {
    try {
        return dtmDBGeral().Connection().Query(sql, params, columns, maxRows);
    } catch (const db::Error& e) {
        if (e.Context().empty()) throw;
        throw plat::EDatabaseError(e.Reason());
    }
}

// Where each field of the dataset finds its value in a result row.
struct Binding {
    std::vector<size_t> columnOf;   // per field
    std::vector<int> sizes;         // per field: texts are cut to it

    plat::Row ToRow(const ResultRow& record) const {
        plat::Row row;
        row.reserve(columnOf.size());
        for (size_t f = 0; f < columnOf.size(); ++f) {
            const auto& value = record[columnOf[f]];
            if (!value) row.push_back(plat::Variant::Null());
            else row.emplace_back(sizes[f] > 0 ? plat::text::Left(*value, static_cast<size_t>(sizes[f])) : *value);
        }
        return row;
    }
};

Binding Bind(const plat::TDataSet& dataSet, const std::vector<std::string>& columns, const std::string& queryName) {
    Binding binding;
    for (const auto& field : dataSet.Fields()) {
        size_t found = columns.size();
        for (size_t c = 0; c < columns.size(); ++c) {
            if (plat::text::SameText(columns[c], field->FieldName())) {
                found = c;
                break;
            }
        }
        if (found == columns.size())
            throw plat::EDatabaseError("Campo " + field->FieldName() + " não retornado pela consulta " + queryName);
        binding.columnOf.push_back(found);
        binding.sizes.push_back(field->Size());
    }
    return binding;
}

// The parameters that the paging statements add to the query's own.
std::vector<Param> Params(const char* name, const std::string& value) {
    std::vector<Param> params(1);
    params[0].name = name;
    params[0].value = value;
    return params;
}
std::vector<Param> Params(const char* name, const std::string& value, const char* name2, const std::string& value2) {
    std::vector<Param> params = Params(name, value);
    params.push_back(Params(name2, value2).front());
    return params;
}

// A column name as the outer statements of a paged list refer to it.
std::string Column(const std::string& name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_';
    });
    if (plain) return "SUP_PAGINA." + name;
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return "SUP_PAGINA." + quoted + "\"";
}

// Where a text sits between two others, as a fraction, from their first
// differing bytes: good enough to tell which end of a range is nearer.
double Fraction(const std::string& low, const std::string& high, const std::string& value) {
    size_t common = 0;
    while (common < low.size() && common < high.size() && low[common] == high[common]) ++common;
    auto number = [common](const std::string& s) {
        double v = 0, scale = 1;
        for (size_t i = common; i < common + 6; ++i) {
            scale /= 256;
            v += scale * (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
        }
        return v;
    };
    const double lo = number(low), hi = number(high);
    if (hi <= lo) return 0.5;
    return std::clamp((number(value) - lo) / (hi - lo), 0.0, 1.0);
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return plat::text::Lower(text).compare(0, plat::text::Lower(prefix).size(), plat::text::Lower(prefix)) == 0;
}

// A long ordered result, read a page at a time. Positions are known for
// "run starts": rows that are the first with their value of the order
// column (row 0 always is one). A page is read from the nearest run start
// before it (WHERE key >= value ... OFFSET distance) or after it (WHERE
// key < value ... DESC), or from the end of the list; every page read makes
// its own run starts known, so scrolling from a page to the next costs one
// indexed read of a page, and a jump far from every known row looks up the
// key at its place over the index alone first. Rows whose key is NULL come
// first.
class PagedRows : public plat::TRowSource {
public:
    struct Plan {
        std::string body;                 // the statement without its ORDER BY
        std::string key;                  // the order column
        std::vector<std::string> fields;  // result column of each field, by name
        std::vector<std::string> tieColumns;  // the other fields' columns: the order within a run
        int keyField = 0;                 // the field of the order column
        std::vector<Param> params;
        Binding binding;
        size_t keyColumn = 0;             // the order column in a result row
    };

    PagedRows(Plan plan, int pageSize) : plan_(std::move(plan)) {
        pageSize_ = std::max(1, pageSize);
        count_ = static_cast<int>(CountWhere("", {}));
        nulls_ = static_cast<int>(CountWhere(KeyCol() + " IS NULL", {}));
        starts_[0] = std::nullopt;
        At(0);   // the first page, as the list shows it at once
    }

    int Count() override { return count_; }

    const plat::Row& At(int index) override {
        const int page = index / pageSize_;
        auto it = pages_.find(page);
        if (it == pages_.end()) {
            const int start = page * pageSize_;
            it = Store(page, Fetch(start, std::min(pageSize_, count_ - start)));
        } else {
            lru_.splice(lru_.begin(), lru_, it->second.lru);
        }
        const auto& rows = it->second.rows;
        const size_t offset = static_cast<size_t>(index % pageSize_);
        if (offset < rows.size()) return rows[offset];
        if (blank_.empty()) blank_.assign(plan_.binding.columnOf.size(), plat::Variant::Null());
        return blank_;
    }

    std::optional<int> FindPrefix(int column, const std::string& prefix) override {
        if (column < 0 || column >= static_cast<int>(plan_.fields.size())) return std::nullopt;
        return column == plan_.keyField ? FindKeyPrefix(prefix) : FindOtherPrefix(plan_.fields[column], prefix);
    }

private:
    static constexpr size_t kMaxPages = 48;

    struct Page {
        std::vector<plat::Row> rows;
        std::list<int>::iterator lru;
    };

    std::string KeyCol() const { return Column(plan_.key); }
    std::string From() const { return "SELECT * FROM (" + plan_.body + ") AS SUP_PAGINA"; }

    std::vector<Param> With(std::vector<Param> extra) const {
        std::vector<Param> all = plan_.params;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    std::vector<ResultRow> Run(const std::string& sql, std::vector<Param> extra) const {
        return Lookup(sql, With(std::move(extra)));
    }
    std::vector<ResultRow> Run(const std::string& sql) const { return Lookup(sql, plan_.params); }

    long long CountWhere(const std::string& where, std::vector<Param> extra) const {
        const auto rows = Run("SELECT COUNT(*) FROM (" + plan_.body + ") AS SUP_PAGINA" +
                                  (where.empty() ? "" : " WHERE " + where),
                              std::move(extra));
        return rows.empty() || !rows[0][0] ? 0 : std::stoll(*rows[0][0]);
    }

    // ORDER BY the order column, then every other field: ties get one
    // order, the exact reverse of which the backward reads use.
    std::string OrderBy(bool descending) const {
        const char* dir = descending ? " DESC" : "";
        std::string order = " ORDER BY " + KeyOrder(descending);
        for (const std::string& column : plan_.tieColumns) order += ", " + Column(column) + dir;
        return order;
    }

    // The order column, its NULLs first (as SQLite puts them anyway; other
    // databases put them last unless told).
    std::string KeyOrder(bool descending) const {
        if (nulls_ == 0) return KeyCol() + (descending ? " DESC" : "");
        return KeyCol() + (descending ? " DESC NULLS LAST" : " NULLS FIRST");
    }

    static std::string Limit(int n, int offset) {
        return " LIMIT " + std::to_string(n) + " OFFSET " + std::to_string(offset);
    }

    // The raw rows [start, start + n), read from the nearest known run start.
    std::vector<ResultRow> Fetch(int start, int n) {
        if (n <= 0) return {};
        // An OFFSET may skip ten pages' rows before a jump looks for a key first.
        if (start >= nulls_ && Distance(start, n) > 10 * pageSize_) {
            // Far from every known row: find the key of the row at start over
            // the index alone, then where its run starts, and read from there.
            if (const Key key = KeyAtPosition(start)) starts_.emplace(RowsBefore(*key), key);
        }
        const auto lo = std::prev(starts_.upper_bound(start));
        const auto hi = starts_.lower_bound(start + n);
        const int fromLo = start - lo->first;
        const int toHi = (hi == starts_.end() ? count_ : hi->first) - (start + n);
        if (toHi < fromLo && start >= nulls_) {
            std::vector<ResultRow> rows =
                hi == starts_.end()
                    ? Run(From() + OrderBy(true) + Limit(n, toHi))
                    : Run(From() + " WHERE " + KeyCol() + " < :SUP_CHAVE" + OrderBy(true) + Limit(n, toHi),
                          Params("SUP_CHAVE", *hi->second));
            std::reverse(rows.begin(), rows.end());
            return rows;
        }
        if (!lo->second) return Run(From() + OrderBy(false) + Limit(n, fromLo));
        return Run(From() + " WHERE " + KeyCol() + " >= :SUP_CHAVE" + OrderBy(false) + Limit(n, fromLo),
                   Params("SUP_CHAVE", *lo->second));
    }

    // Rows between [start, start + n) and the nearest known run start or end.
    int Distance(int start, int n) const {
        const auto lo = std::prev(starts_.upper_bound(start));
        const auto hi = starts_.lower_bound(start + n);
        return std::min(start - lo->first, (hi == starts_.end() ? count_ : hi->first) - (start + n));
    }

    // The key of the row at position (not a NULL one), walking only the index
    // from the nearer known run start or end.
    Key KeyAtPosition(int position) {
        const auto lo = std::prev(starts_.upper_bound(position));
        const auto hi = starts_.upper_bound(position);
        const int fromLo = position - lo->first;
        const int toHi = (hi == starts_.end() ? count_ : hi->first) - 1 - position;
        const std::string select = "SELECT " + KeyCol() + " FROM (" + plan_.body + ") AS SUP_PAGINA";
        std::vector<ResultRow> rows;
        if (toHi < fromLo) {
            rows = hi == starts_.end()
                       ? Run(select + " ORDER BY " + KeyOrder(true) + Limit(1, toHi))
                       : Run(select + " WHERE " + KeyCol() + " < :SUP_CHAVE ORDER BY " + KeyOrder(true) +
                                 Limit(1, toHi),
                             Params("SUP_CHAVE", *hi->second));
        } else {
            rows = !lo->second ? Run(select + " ORDER BY " + KeyOrder(false) + Limit(1, fromLo))
                               : Run(select + " WHERE " + KeyCol() + " >= :SUP_CHAVE ORDER BY " + KeyCol() +
                                         Limit(1, fromLo),
                                     Params("SUP_CHAVE", *lo->second));
        }
        return rows.empty() ? std::nullopt : rows[0][0];
    }

    // Keeps the page (evicting the least recently read one) and notes the
    // first and the last run start inside it.
    std::unordered_map<int, Page>::iterator Store(int page, const std::vector<ResultRow>& raw) {
        const int start = page * pageSize_;
        std::optional<int> first, last;
        for (size_t j = 1; j < raw.size(); ++j) {
            if (raw[j][plan_.keyColumn] == raw[j - 1][plan_.keyColumn]) continue;
            if (!first) first = static_cast<int>(j);
            last = static_cast<int>(j);
        }
        for (const auto& j : {first, last})
            if (j && raw[*j][plan_.keyColumn]) starts_.emplace(start + *j, raw[*j][plan_.keyColumn]);

        while (pages_.size() >= kMaxPages) {
            pages_.erase(lru_.back());
            lru_.pop_back();
        }
        Page entry;
        entry.rows.reserve(raw.size());
        for (const ResultRow& r : raw) entry.rows.push_back(plan_.binding.ToRow(r));
        lru_.push_front(page);
        entry.lru = lru_.begin();
        return pages_.emplace(page, std::move(entry)).first;
    }

    std::optional<std::string> KeyAt(int index) {
        const plat::Variant& value = At(index)[plan_.keyField];
        if (value.IsNullOrUnassigned()) return std::nullopt;
        return value.AsString();
    }

    // How many rows come before the first row whose key is key or above:
    // counted over the index from the known position nearest to it.
    int RowsBefore(const std::string& key) {
        // The nearest known run starts below and above the key (or the ends).
        int lowPos = nulls_, highPos = count_;
        Key lowKey, highKey;
        for (const auto& [pos, value] : starts_) {
            if (!value) continue;
            if (*value <= key) lowPos = pos, lowKey = value;
            else if (!highKey) highPos = pos, highKey = value;
        }
        const std::string lowText = lowKey ? *lowKey : KeyAt(nulls_).value_or("");
        const std::string highText = highKey ? *highKey : KeyAt(count_ - 1).value_or("");
        const double guess = lowPos + Fraction(lowText, highText, key) * (highPos - lowPos);
        const std::string k = KeyCol();
        if (guess - lowPos <= highPos - guess) {
            if (!lowKey) return nulls_ + static_cast<int>(CountWhere(k + " < :SUP_CHAVE", Params("SUP_CHAVE", key)));
            return lowPos + static_cast<int>(CountWhere(k + " >= :SUP_CHAVE2 AND " + k + " < :SUP_CHAVE",
                                                        Params("SUP_CHAVE", key, "SUP_CHAVE2", *lowKey)));
        }
        if (!highKey) return count_ - static_cast<int>(CountWhere(k + " >= :SUP_CHAVE", Params("SUP_CHAVE", key)));
        return highPos - static_cast<int>(CountWhere(k + " >= :SUP_CHAVE AND " + k + " < :SUP_CHAVE2",
                                                     Params("SUP_CHAVE", key, "SUP_CHAVE2", *highKey)));
    }

    // The order column is sorted: the first key at or above the prefix is the
    // first that starts with it, if any does.
    std::optional<int> FindKeyPrefix(const std::string& prefix) {
        std::optional<int> best;
        std::vector<std::string> tried;
        for (const std::string& variant : {prefix, plat::text::Upper(prefix), plat::text::Lower(prefix)}) {
            if (std::find(tried.begin(), tried.end(), variant) != tried.end()) continue;
            tried.push_back(variant);
            const auto rows = Run("SELECT " + KeyCol() + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + KeyCol() +
                                      " >= :SUP_CHAVE ORDER BY " + KeyCol() + " LIMIT 1",
                                  Params("SUP_CHAVE", variant));
            if (rows.empty() || !rows[0][0] || rows[0][0]->compare(0, variant.size(), variant) != 0) continue;
            const int at = RowsBefore(*rows[0][0]);
            if (!best || at < *best) best = at;
        }
        // Rows whose key is NULL never match; they are not counted either.
        return best.value_or(-1);
    }

    // Another column: the database finds the first match in list order
    // (LIKE ignores the case of ASCII letters), then its place among the rows
    // that share its key.
    std::optional<int> FindOtherPrefix(const std::string& field, const std::string& prefix) {
        std::string pattern;
        for (char c : prefix) {
            if (c == '%' || c == '_' || c == '\\') pattern += '\\';
            pattern += c;
        }
        pattern += '%';
        const std::string col = Column(field), k = KeyCol();
        const auto found = Run("SELECT " + k + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + col +
                                   " LIKE :SUP_PADRAO ESCAPE '\\' ORDER BY " + KeyOrder(false) + " LIMIT 1",
                               Params("SUP_PADRAO", pattern));
        if (found.empty()) return -1;
        const Key key = found[0][0];
        const int before = key ? RowsBefore(*key) : 0;
        const auto run = key ? Run("SELECT " + col + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + k +
                                       " = :SUP_CHAVE" + OrderBy(false),
                                   Params("SUP_CHAVE", *key))
                             : Run("SELECT " + col + " FROM (" + plan_.body + ") AS SUP_PAGINA WHERE " + k +
                                   " IS NULL" + OrderBy(false));
        for (size_t i = 0; i < run.size(); ++i)
            if (run[i][0] && StartsWithIgnoringCase(*run[i][0], prefix)) return before + static_cast<int>(i);
        return before;
    }

    Plan plan_;
    int pageSize_ = 100;
    int count_ = 0;
    int nulls_ = 0;                   // rows whose key is NULL: the first ones
    std::map<int, Key> starts_;       // run starts: position -> key (0 -> nullopt: the top)
    std::unordered_map<int, Page> pages_;
    std::list<int> lru_;              // pages, most recently read first
    plat::Row blank_;
};

}  // namespace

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
    const db::Kind kind = dtmDBGeral().Connection().Kind();

    std::vector<db::Param> bound;
    for (const auto& p : params_) bound.push_back({p.Name, p.Value});
    const std::string sql = sqltext::FoldSwitches(StatementFor(kind), [this](const std::string& name) {
        for (const auto& p : params_)
            if (plat::text::SameText(p.Name, name)) return &p.Value;
        return static_cast<const std::string*>(nullptr);
    });

    const auto ordered = sqltext::SplitOrderBy(sql);
    const plat::TField* keyField = ordered ? Query.FindField(ordered->column) : nullptr;
    const bool pageable = keyField && PageSize > 0;
    std::vector<std::string> columns;
    auto result = Lookup(sql, bound, &columns, pageable ? static_cast<size_t>(PageSize) + 1 : SIZE_MAX);
    Binding binding = Bind(Query, columns, Name());

    if (!pageable || result.size() <= static_cast<size_t>(PageSize)) {
        std::vector<plat::Row> rows;
        rows.reserve(result.size());
        for (const auto& record : result) rows.push_back(binding.ToRow(record));
        Query.LoadRows(std::move(rows));
        return;
    }
    PagedRows::Plan plan;
    plan.body = ordered->body;
    plan.key = ordered->column;
    for (const auto& field : Query.Fields()) plan.fields.push_back(field->FieldName());
    plan.keyField = keyField->Index();
    for (const auto& field : Query.Fields())
        if (field.get() != keyField) plan.tieColumns.push_back(columns[binding.columnOf[static_cast<size_t>(field->Index())]]);
    plan.params = std::move(bound);
    plan.keyColumn = binding.columnOf[static_cast<size_t>(plan.keyField)];
    plan.binding = std::move(binding);
    // The rows read so far only told that the list is long: its pages are
    // read in their own order, which also orders rows that share a key.
    Query.OpenSource(std::make_unique<PagedRows>(std::move(plan), PageSize));
}

void TADOIBQuery::Close() { Query.Close(); }

std::string TADOIBQuery::FieldText(const std::string& name) const {
    if (!Query.Active() || Query.IsEmpty()) return "";
    return Query.FieldByName(name).AsString();
}
