#pragma once
// The shell's general data module: the local database connection that the
// lookups read through, and the read-only query component over it.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dataset.h"
#include "shell/morvane.h"

// One connection to the local database. Statements take named parameters
// (":P_NAME"), always bound, never spliced into the text.
class LocalDatabase {
public:
    struct Param {
        std::string name;   // without the colon
        std::string value;
    };
    using ResultRow = std::vector<std::optional<std::string>>;  // nullopt: SQL NULL

    virtual ~LocalDatabase() = default;
    virtual Morvane::DatabaseKind Kind() const = 0;
    // Runs a statement; returns the column names and the rows.
    virtual std::vector<ResultRow> Query(const std::string& sql, const std::vector<Param>& params,
                                         std::vector<std::string>* columns = nullptr) = 0;
};

// SQLite: the database file of the settings, with NVLSTR registered.
std::unique_ptr<LocalDatabase> OpenSqliteDatabase(const std::string& path);

class TdtmDBGeral {
public:
    // The connection, opened on first use from the settings.
    LocalDatabase& Connection();
    void Close();
    void SetConnection(std::unique_ptr<LocalDatabase> db);  // tests and other kinds
private:
    std::unique_ptr<LocalDatabase> db_;
};

TdtmDBGeral& dtmDBGeral();

class TADOIBQuery : public plat::TComponent {
public:
    TADOIBQuery(std::string name, plat::TComponent* owner);
    const char* ClassName() const override { return "TADOIBQuery"; }

    // One statement text per database kind; the default one serves SQLite
    // and PostgreSQL.
    std::string SQL, SQL_ORACLE, SQL_MSSQL, SQL_IB;

    class TParam {
    public:
        std::string Name;
        std::string Value;
        void SetAsString(const std::string& v) { Value = v; }
        const std::string& AsString() const { return Value; }
    };

    // The inner dataset, for data sources. Read-only.
    plat::TDataSet Query;
    plat::TStringField& AddField(const std::string& name, int size);   // a TADOIBStringField

    TParam& ParamByName(const std::string& name);   // created on first use
    void Open();     // runs the statement of the connection's kind
    void Close();
    bool Active() const { return Query.Active(); }
    bool IsEmpty() const { return Query.IsEmpty(); }
    // The text of a field of the current row; empty when closed or empty.
    std::string FieldText(const std::string& name) const;
    plat::TField& FieldByName(const std::string& name) const { return Query.FieldByName(name); }

private:
    const std::string& StatementFor(Morvane::DatabaseKind kind) const;
    std::deque<TParam> params_;   // references stay valid as parameters are added
};
