#pragma once
// A seeded demo database of the test's own (support::TestDatabase), the data
// module on it, and helpers to build change sets from what GetDados returned.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appserver/datamodule.h"
#include "appserver/schema.h"
#include "appserver/secrets.h"
#include "db/connection.h"
#include "support/database.h"
#include "wire/layouts.h"
#include "wire/variant_print.h"

namespace fixture {

using plat::Change;
using plat::ChangeOp;
using plat::DataPacket;
using plat::DeltaPacket;
using plat::FieldDef;
using plat::Row;
using plat::Variant;

class SeededDatabase : public testing::Test {
protected:
    void SetUp() override {
        database_ = std::make_unique<support::TestDatabase>(db::Kind::SQLite, support::Seed::ServerDemo);
        db_ = std::make_unique<db::Connection>(database_->Target());
        module_ = std::make_unique<appserver::DadosFornInternetModule>(*db_);
    }
    void TearDown() override {
        module_.reset();
        db_.reset();
        database_.reset();
    }

    appserver::DadosFornInternetModule& Module() { return *module_; }
    db::Connection& Db() { return *db_; }
    const std::string& Path() const { return database_->Path(); }
    const support::TestDatabase& Database() const { return *database_; }

    // Element i of GetDados as a packet.
    DataPacket Loaded(const std::string& branch, const std::string& supplier, int element) {
        return Module().GetDados(branch, supplier).AsArray().at(element).AsPacket();
    }

    // One column of one stored row ("" for NULL; "<none>" without a row).
    std::string Stored(const std::string& sql, const std::vector<Variant>& params) {
        db::Statement s = Db().Prepare(sql);
        s.BindAll(params);
        if (!s.Step()) return "<none>";
        return s.IsNull(0) ? "<null>" : s.Text(0);
    }

    // Every row of every table, to show that a refused call wrote nothing.
    std::string Dump() {
        std::string out;
        for (const char* table : {"FILIAL", "FORNECEDOR", "OPERADOR", "FORNINTERNET", "FORNPORTAL", "PARAMGERALECOMMERCE"}) {
            db::Statement s = Db().Prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2");
            while (s.Step()) {
                out += table;
                for (int c = 0; c < s.ColumnCount(); ++c) out += "|" + (s.IsNull(c) ? std::string("<null>") : s.Text(c));
                out += "\n";
            }
        }
        return out;
    }

private:
    std::unique_ptr<support::TestDatabase> database_;
    std::unique_ptr<db::Connection> db_;
    std::unique_ptr<appserver::DadosFornInternetModule> module_;
};

inline int Index(const std::vector<FieldDef>& layout, const std::string& name) {
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].name == name) return static_cast<int>(i);
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// The row with one field replaced.
inline Row With(Row row, const std::vector<FieldDef>& layout, const std::string& name, Variant value) {
    row.at(Index(layout, name)) = std::move(value);
    return row;
}

inline Variant Field(const Row& row, const std::vector<FieldDef>& layout, const std::string& name) {
    return row.at(Index(layout, name));
}

inline Variant Delta(const std::vector<FieldDef>& layout, std::vector<Change> changes) {
    return Variant::FromDelta(DeltaPacket{layout, std::move(changes)});
}

// A stored password or digest compared with the text it should hold: the
// server keeps what it is given only as a hash; older rows may hold it in clear.
inline bool StoredAs(const std::string& stored, const std::string& expected) {
    return appserver::secrets::IsHash(stored) ? appserver::secrets::Verify(stored, expected) : stored == expected;
}

inline Change Insert(Row row) { return Change{ChangeOp::Insert, {}, std::move(row)}; }
inline Change Modify(Row old, Row now) { return Change{ChangeOp::Modify, std::move(old), std::move(now)}; }
inline Change Remove(Row old) { return Change{ChangeOp::Delete, std::move(old), {}}; }

inline const std::vector<FieldDef>& OrderLayout() { return wire::layouts::DadosFornInternet(); }
inline const std::vector<FieldDef>& PortalLayout() { return wire::layouts::Portal(); }
inline const std::vector<FieldDef>& ParamLayout() { return wire::layouts::Parametros(); }

}  // namespace fixture
