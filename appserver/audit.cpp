/*
 * Turns change sets that were already aligned to the wire layouts into rows of AUDITACESSOPORTAL.
 * OrderPasswords and PortalChanges find their columns by field name, compare or inspect the values
 * of each change, and put what happened into a short Portuguese text. They and PasswordSet hand
 * that text to Write, which adds the time, the caller and the method name and inserts on the
 * connection the Trail was given. A password shows up only as the word "senha", whatever its
 * value.
 */
#include "appserver/audit.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "appserver/secrets.h"
#include "wire/layouts.h"

namespace appserver::audit {
namespace {

using plat::ChangeOp;

// A field that the layout lacks gives layout.size(), an index that TextOf answers with an empty
// text.
std::size_t IndexOf(const std::vector<plat::FieldDef>& layout, const char* field) {
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].name == field) return i;
    return layout.size();
}

// An index past the end, or a row without values, reads as empty, so callers can compare without
// checking first.
std::string TextOf(const plat::Row& row, std::size_t index) {
    return index < row.size() ? row[index].AsString() : std::string();
}

// A marker stands for the stored password, unchanged, so only a text that is neither empty nor a
// marker counts as a new one.
bool CarriesPassword(const plat::Row& row, std::size_t index) {
    const std::string text = TextOf(row, index);
    return !text.empty() && !secrets::IsMarker(text);
}

constexpr const char* kFlags[] = {"IDACESSOCOT", "IDACESSOAF", "IDACESSOCR"};

// The characters of a UTF-8 text (the wire takes valid UTF-8 only).
std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character. "ção"
    // has 5 bytes but counts as 3.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The text cut to at most `limit` characters.
std::string Cut(const std::string& text, std::size_t limit) {
    std::size_t count = 0;
    // The counter moves only on bytes that start a character, so the cut never splits one: "ção"
    // with limit 2 is cut before the "o", at byte 4, and gives "çã".
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) return text.substr(0, i);
    return text;
}

plat::Variant TextOrNull(const std::string& text) { return text.empty() ? plat::Variant::Null() : plat::Variant(text); }

}  // namespace

void CheckOperatorName(const std::string& name) {
    const std::size_t characters = CharacterCount(name);
    if (characters > kMaxOperatorName)
        throw RequestError("Nome do operador longo demais: " + std::to_string(characters) + " caracteres (no máximo " +
                           std::to_string(kMaxOperatorName) + "; configuração operator.name)");
    for (std::size_t i = 0, position = 1; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The control characters U+0080 to U+009F are written as C2 80 to C2 9F in UTF-8, so the
        // byte after C2 decides; C2 A0, the no-break space, passes.
        const bool c1 = c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || c1)
            throw RequestError("Nome do operador com caractere de controle na posição " + std::to_string(position) +
                               ": não aceito (configuração operator.name)");
        // The position in the message counts characters from 1, not bytes: in "é" followed by a
        // line feed, the line feed is byte 3 but position 2.
        position += (c & 0xC0) != 0x80;
    }
}

std::string TimeText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // Zero padding to fixed widths is what lets the report compare these texts with bare dates in
    // SQL.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

std::string Now() { return TimeText(std::chrono::system_clock::now()); }

void Trail::Write(const std::string& supplier, const std::string& login, const std::string& what) {
    // The bound values follow the order of the column list. Only the certificate subject is cut to
    // fit; the operator name goes in whole, and CheckOperatorName is what holds it to its limit.
    db_.Prepare("INSERT INTO AUDITACESSOPORTAL (DTALTERACAO, NMOPERADOR, DSCERTCLIENTE, DSORIGEM, NMMETODO, CDFORNECED, "
                "DSLOGINECO, DSALTERACAO) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .BindAll({plat::Variant(Now()), TextOrNull(caller_.operatorName),
                  TextOrNull(Cut(caller_.clientSubject, kMaxClientSubject)), TextOrNull(caller_.origin),
                  plat::Variant(method_), plat::Variant(supplier), TextOrNull(login), plat::Variant(what)})
        .Run();
}

// A deleted row brings no new password and is passed over. These rows have no login, so the empty
// text becomes NULL in Write.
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
        // A deleted row is identified by its old values; the others by the values they end up
        // with.
        const plat::Row& row = c.op == ChangeOp::Delete ? c.oldValues : c.newValues;
        std::string what;
        // Parts are joined with "; ", as in "login antes ana; senha".
        const auto add = [&what](const std::string& part) { what += (what.empty() ? "" : "; ") + part; };
        if (c.op == ChangeOp::Delete) {
            add("exclusão do login");
        } else if (c.op == ChangeOp::Insert) {
            add("inclusão do login");
            // A new login's password is recorded whether or not one was typed, because an insert
            // stores the password it carries in either case.
            if (CarriesPassword(row, password)) add("senha");
            for (const char* flag : kFlags) add(std::string(flag) + "=" + TextOf(row, IndexOf(layout, flag)));
        } else {
            // The new login goes in the audit row's own column, so the text needs only the old
            // one.
            if (TextOf(c.oldValues, login) != TextOf(row, login)) add("login antes " + TextOf(c.oldValues, login));
            // Without a typed password the save leaves the stored one alone, so a value in the row
            // is no change to report.
            if (passwordTyped && CarriesPassword(row, password)) add("senha");
            for (const char* flag : kFlags) {
                const std::size_t i = IndexOf(layout, flag);
                if (TextOf(c.oldValues, i) != TextOf(row, i))
                    add(std::string(flag) + " " + TextOf(c.oldValues, i) + " -> " + TextOf(row, i));
            }
        }
        // A modification that touched none of these fields leaves the text empty and gets no audit
        // row.
        if (!what.empty()) Write(TextOf(row, supplier), TextOf(row, login), what);
    }
}

void Trail::PasswordSet(const std::string& supplier, const std::string& login) {
    Write(supplier, login, "senha (login compartilhado)");
}

}  // namespace appserver::audit
