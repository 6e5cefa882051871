/*
 * Fetches audit rows by supplier, login and period and prints them as an aligned table or as CSV.
 * Read builds one SELECT from fixed condition texts with bound values and returns each row as an
 * Entry of strings; both writers turn entries into columns through Fields and share one header.
 * Columns are matched by position alone, so the SELECT list, the members of Entry, Fields and
 * kHeader must keep the same order.
 */
#include "appserver/auditreport.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "platform/exceptions.h"

namespace appserver::audit {
namespace {

const char* const kHeader[] = {"Quando (UTC)", "Operador (declarado)", "Certificado do cliente", "Origem",
                               "Método",       "Fornecedor",           "Login",                  "Alteração"};

// WriteTable sizes its widths by the header, so this must not return more fields than kHeader has
// titles.
std::vector<std::string> Fields(const Entry& e) {
    return {e.when, e.operatorName, e.clientSubject, e.origin, e.method, e.supplier, e.login, e.what};
}

// Older databases have the table without the certificate column.
bool HasColumn(db::Connection& db, const std::string& table, const std::string& column) {
    // Each database kind lists its columns in a different catalog. Names are compared in upper
    // case, since PostgreSQL folds unquoted names to lower case, so callers pass them in upper
    // case.
    db::Statement s = db.Kind() == db::Kind::PostgreSQL
                          ? db.Prepare("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                                       "AND UPPER(table_name) = ? AND UPPER(column_name) = ?")
                          : db.Prepare("SELECT 1 FROM pragma_table_info(?) WHERE UPPER(name) = ?");
    s.Bind(1, plat::Variant(table)).Bind(2, plat::Variant(column));
    return s.Step();
}

// Expects a text that CheckedDate accepted; the fixed offsets and stoi rely on that form.
std::string NextDay(const std::string& date) {
    using namespace std::chrono;
    const int y = std::stoi(date.substr(0, 4));
    const unsigned m = static_cast<unsigned>(std::stoi(date.substr(5, 2))),
                   d = static_cast<unsigned>(std::stoi(date.substr(8, 2)));
    // Going through sys_days carries the day over months and years: 2026-02-28 gives 2026-03-01,
    // and 2028-02-28 gives 2028-02-29.
    const year_month_day next{sys_days{year{y} / month{m} / day{d}} + days{1}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()),
                  static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
    return text;
}

// Control characters as \xHH; the rest as it is.
std::string Shown(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Testing single bytes leaves accented letters whole, because every byte of a multi-byte
        // UTF-8 character is 0x80 or more. A line feed comes out as \x0a.
        if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// Counts characters instead of bytes; padding by bytes would shift the columns after an accented
// letter.
std::size_t Width(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string CsvField(const std::string& text) {
    std::string value = text;
    // The apostrophe is added before the quoting is decided, so it lands inside the quotes: =1,2
    // becomes "'=1,2".
    if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos)
        value.insert(0, 1, '\'');
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string CheckedDate(const std::string& text, const std::string& option) {
    const auto fail = [&] {
        return plat::Exception(option + ": data inválida: '" + text + "' (use AAAA-MM-DD, como 2026-03-01)");
    };
    // The length and hyphens are checked first, so the three spans below lie inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') throw fail();
    int parts[3] = {};
    const std::pair<std::size_t, std::size_t> spans[] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i) {
        const char* begin = text.data() + spans[i].first;
        const char* end = begin + spans[i].second;
        const auto [stop, error] = std::from_chars(begin, end, parts[i]);
        // Stopping early means a character that is no digit, as in "2x". from_chars accepts a
        // minus sign, so "2026--1-05" would read as month -1 without the sign check.
        if (error != std::errc() || stop != end || *begin == '-' || *begin == '+') throw fail();
    }
    using namespace std::chrono;
    // Digits alone are not enough: 2026-02-29 has the right form but is no day of the calendar.
    if (!year_month_day{year{parts[0]}, month{static_cast<unsigned>(parts[1])}, day{static_cast<unsigned>(parts[2])}}
             .ok())
        throw fail();
    return text;
}

std::vector<Entry> Read(db::Connection& db, const Filter& filter) {
    // Where the column is missing, a NULL takes its place, so the later columns keep their numbers
    // and the subject reads as empty.
    const std::string subject =
        HasColumn(db, "AUDITACESSOPORTAL", "DSCERTCLIENTE") ? "DSCERTCLIENTE" : "CAST(NULL AS VARCHAR(1))";
    // The condition that is always true lets every filter be added with AND, whichever comes
    // first.
    std::string sql = "SELECT DTALTERACAO, NMOPERADOR, " + subject +
                      ", DSORIGEM, NMMETODO, CDFORNECED, DSLOGINECO, DSALTERACAO FROM AUDITACESSOPORTAL WHERE 1 = 1";
    std::vector<plat::Variant> values;
    // Adds the condition and its value together, which keeps the placeholders and the bound values
    // in the same order.
    const auto where = [&](const char* condition, const std::string& value) {
        sql += std::string(" AND ") + condition;
        values.emplace_back(value);
    };
    if (!filter.supplier.empty()) where("CDFORNECED = ?", filter.supplier);
    // LOWER_LATIN1 folds as the client does, on either database kind.
    if (!filter.login.empty()) where("LOWER_LATIN1(DSLOGINECO) = LOWER_LATIN1(?)", filter.login);
    // A bare date is the beginning of every time text of its day and sorts before them, so >=
    // takes in the whole first day.
    if (!filter.since.empty()) where("DTALTERACAO >= ?", CheckedDate(filter.since, "--since"));
    // The stored times are ISO 8601 texts, so the whole last day is what
    // sorts before the next one.
    if (!filter.until.empty()) where("DTALTERACAO < ?", NextDay(CheckedDate(filter.until, "--until")));
    // The further columns give rows of the same millisecond a fixed order from one run to the
    // next.
    sql += " ORDER BY DTALTERACAO, CDFORNECED, DSLOGINECO, DSALTERACAO";

    db::Statement statement = db.Prepare(sql);
    statement.BindAll(values);
    std::vector<Entry> entries;
    while (statement.Step()) {
        const auto text = [&](int column) { return statement.IsNull(column) ? std::string() : statement.Text(column); };
        entries.push_back({text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7)});
    }
    return entries;
}

void WriteTable(std::ostream& out, const std::vector<Entry>& entries) {
    std::vector<std::vector<std::string>> rows;
    rows.emplace_back(std::begin(kHeader), std::end(kHeader));
    for (const Entry& e : entries) {
        rows.emplace_back();
        for (const std::string& field : Fields(e)) rows.back().push_back(Shown(field));
    }
    // Widths are measured on the escaped texts, header included, since \x0a takes four places
    // where the stored character took one.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Two spaces separate columns: a 3-character text in a column 5 wide is followed by 4.
            // The last column needs no padding.
            if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
    out << entries.size() << (entries.size() == 1 ? " alteração" : " alterações") << '\n';
}

// Fields go out without the \xHH escapes of the table; a line break stays in its field, held there
// by the quotes.
void WriteCsv(std::ostream& out, const std::vector<Entry>& entries) {
    const auto write = [&out](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << CsvField(fields[i]);
        out << "\r\n";
    };
    write({std::begin(kHeader), std::end(kHeader)});
    for (const Entry& e : entries) write(Fields(e));
}

}  // namespace appserver::audit
