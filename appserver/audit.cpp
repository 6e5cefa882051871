#include "appserver/audit.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "appserver/secrets.h"
#include "wire/layouts.h"

namespace appserver::audit {
namespace {

using plat::ChangeOp;

std::size_t IndexOf(const std::vector<plat::FieldDef>& layout, const char* field) {
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].name == field) return i;
    return layout.size();
}

std::string TextOf(const plat::Row& row, std::size_t index) {
    return index < row.size() ? row[index].AsString() : std::string();
}

bool CarriesPassword(const plat::Row& row, std::size_t index) {
    const std::string text = TextOf(row, index);
    return !text.empty() && !secrets::IsMarker(text);
}

constexpr const char* kFlags[] = {"IDACESSOCOT", "IDACESSOAF", "IDACESSOCR"};

}  // namespace

std::string TimeText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

std::string Now() { return TimeText(std::chrono::system_clock::now()); }

void Trail::Write(const std::string& supplier, const std::string& login, const std::string& what) {
    db_.Prepare("INSERT INTO AUDITACESSOPORTAL (DTALTERACAO, NMOPERADOR, DSORIGEM, NMMETODO, CDFORNECED, DSLOGINECO, "
                "DSALTERACAO) VALUES (?, ?, ?, ?, ?, ?, ?)")
        .BindAll({plat::Variant(Now()),
                  caller_.operatorName.empty() ? plat::Variant::Null() : plat::Variant(caller_.operatorName),
                  caller_.origin.empty() ? plat::Variant::Null() : plat::Variant(caller_.origin), plat::Variant(method_),
                  plat::Variant(supplier), login.empty() ? plat::Variant::Null() : plat::Variant(login),
                  plat::Variant(what)})
        .Run();
}

void Trail::OrderPasswords(const AlignedDelta& delta) {
    const auto& layout = wire::layouts::DadosFornInternet();
    const std::size_t supplier = IndexOf(layout, "CDFORNECED"), password = IndexOf(layout, "CDSENHAFOR");
    for (const plat::Change& c : delta.changes)
        if (c.op != ChangeOp::Delete && CarriesPassword(c.newValues, password))
            Write(TextOf(c.newValues, supplier), "", "senha de coleta");
}

void Trail::PortalChanges(const AlignedDelta& delta, bool passwordTyped) {
    const auto& layout = wire::layouts::Portal();
    const std::size_t supplier = IndexOf(layout, "CDFORNECED"), login = IndexOf(layout, "DSLOGINECO"),
                      password = IndexOf(layout, "CDSENHAWEB");
    for (const plat::Change& c : delta.changes) {
        const plat::Row& row = c.op == ChangeOp::Delete ? c.oldValues : c.newValues;
        std::string what;
        const auto add = [&what](const std::string& part) { what += (what.empty() ? "" : "; ") + part; };
        if (c.op == ChangeOp::Delete) {
            add("exclusão do login");
        } else if (c.op == ChangeOp::Insert) {
            add("inclusão do login");
            if (CarriesPassword(row, password)) add("senha");
            for (const char* flag : kFlags) add(std::string(flag) + "=" + TextOf(row, IndexOf(layout, flag)));
        } else {
            if (TextOf(c.oldValues, login) != TextOf(row, login)) add("login antes " + TextOf(c.oldValues, login));
            if (passwordTyped && CarriesPassword(row, password)) add("senha");
            for (const char* flag : kFlags) {
                const std::size_t i = IndexOf(layout, flag);
                if (TextOf(c.oldValues, i) != TextOf(row, i))
                    add(std::string(flag) + " " + TextOf(c.oldValues, i) + " -> " + TextOf(row, i));
            }
        }
        if (!what.empty()) Write(TextOf(row, supplier), TextOf(row, login), what);
    }
}

void Trail::PasswordSet(const std::string& supplier, const std::string& login) {
    Write(supplier, login, "senha (login compartilhado)");
}

}  // namespace appserver::audit
