// The local database on PostgreSQL, through libpq. The lookups' statements
// run as written: their ":NAME" parameters become "$n" and their values
// travel as text, never in the statement. The connection text is never part
// of a message (only host, port and database are), and libpq's messages are
// cleared of its password before they go anywhere.
#include <libpq-fe.h>

#include <cctype>
#include <map>

#include "platform/exceptions.h"
#include "platform/sqltext.h"
#include "platform/text.h"
#include "shell/localdb.h"

namespace {

// Result releases its PGresult on a normal return and also when Check or the copying of rows
// throws.
struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The options that a connection text sets; nullopt when it is malformed
// (libpq's own message is dropped: it may quote the password).
std::optional<std::map<std::string, std::string>> ParseConninfo(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return std::nullopt;
    }
    std::map<std::string, std::string> set;
    // The array ends at an entry whose keyword is null. Options without a value, or with an empty
    // one, are left out, so Describe uses its own words for them.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val) set[o->keyword] = o->val;
    PQconninfoFree(options);
    return set;
}

std::string Describe(const std::map<std::string, std::string>& options) {
    const auto get = [&](const char* key, const char* fallback) {
        const auto it = options.find(key);
        return it != options.end() ? it->second : std::string(fallback);
    };
    const std::string host = options.count("host") ? get("host", "") : get("hostaddr", "servidor padrão");
    return host + ":" + get("port", "porta padrão") + "/" + get("dbname", "banco padrão");
}

// A libpq message on one line, without the password should it quote it.
std::string Scrub(std::string message, const std::string& secret) {
    // An empty password must be skipped: find("") matches every time and the loop would never end.
    if (!secret.empty())
        for (std::size_t at; (at = message.find(secret)) != std::string::npos;) message.replace(at, secret.size(), "***");
    std::string oneLine;
    for (char c : plat::text::Trim(message)) {
        if (c == '\n' || c == '\t') c = ' ';
        // A run of blanks shrinks to one, so "a\n\tb" becomes "a b". The empty() test must stand
        // before back(), which needs at least one character.
        if (c != ' ' || oneLine.empty() || oneLine.back() != ' ') oneLine += c;
    }
    return oneLine;
}

void IgnoreNotice(void*, const char*) {}

class PostgresDatabase : public LocalDatabase {
public:
    // Connects at once and raises on failure. The text is parsed here first to learn the place and
    // the password that later messages need.
    explicit PostgresDatabase(const std::string& conninfo) {
        const auto options = ParseConninfo(conninfo);
        if (!options) throw plat::EDatabaseError("Texto de conexão do banco de dados local inválido (database.conninfo)");
        where_ = Describe(*options);
        if (const auto it = options->find("password"); it != options->end()) password_ = it->second;

        // Defaults first: whatever the connection text says wins over them.
        const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
        // The whole connection text travels as dbname, which libpq expands into its options
        // because the last argument below is 1. The timeout counts seconds.
        const char* values[] = {"10", "erpshell", conninfo.c_str(), nullptr};
        conn_ = PQconnectdbParams(keywords, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // The text must be taken before PQfinish, which frees the connection that holds it. A
            // failed attempt still returns an object to finish; null means that memory ran out.
            const std::string message = conn_ ? ErrorText() : "sem memória";
            PQfinish(conn_);
            throw plat::EDatabaseError("Não foi possível conectar ao banco de dados local PostgreSQL (" + where_ +
                                       "): " + message);
        }
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed here by hand.
        try {
            SetUpSession();
        } catch (...) {
            PQfinish(conn_);
            throw;
        }
    }
    ~PostgresDatabase() override { PQfinish(conn_); }

    Morvane::DatabaseKind Kind() const override { return Morvane::DatabaseKind::PostgreSQL; }

    std::vector<ResultRow> Query(const std::string& sql, const std::vector<Param>& params,
                                 std::vector<std::string>* columns) override {
        std::vector<std::string> names;
        const std::string text = NumberNamedParameters(sql, names);
        // values[i] is sent as parameter i + 1. The pointers lead into the caller's params, which
        // outlive the call to PQexecParams.
        std::vector<const char*> values;
        for (const std::string& name : names) {
            const Param* given = nullptr;
            // The first parameter of a matching name wins; those that the statement does not
            // mention are ignored.
            for (const auto& p : params)
                if (plat::text::SameText(p.name, name)) {
                    given = &p;
                    break;
                }
            if (!given) throw plat::EDatabaseError("Parâmetro não informado: " + name);
            // libpq reads a text value up to its first null byte, so the rest would be cut off in
            // silence.
            if (given->value.find('\0') != std::string::npos)
                throw plat::EDatabaseError("Parâmetro com caractere nulo: " + name);
            values.push_back(given->value.c_str());
        }

        // Comes after the parameter checks, so that a wrong call raises without waiting for a
        // connection. PQstatus knows of a loss only once some statement has met it: that statement
        // raises, and the next one reconnects.
        Reconnect();
        // Null types leave the server to infer the type of each parameter; null lengths and
        // formats mean text, and the final 0 asks for text results.
        Result result(PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                   nullptr, 0));
        Check(result.get());

        const int fieldCount = PQnfields(result.get());
        if (columns) {
            columns->clear();
            for (int c = 0; c < fieldCount; ++c) columns->emplace_back(PQfname(result.get(), c));
        }
        std::vector<ResultRow> rows;
        const int rowCount = PQntuples(result.get());
        rows.reserve(static_cast<std::size_t>(rowCount));
        for (int r = 0; r < rowCount; ++r) {
            ResultRow row;
            row.reserve(static_cast<std::size_t>(fieldCount));
            for (int c = 0; c < fieldCount; ++c) {
                // PQgetvalue gives an empty string for NULL too; only this test keeps the two
                // apart.
                if (PQgetisnull(result.get(), r, c)) row.emplace_back(std::nullopt);
                else row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                                  static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    // Runs for a new connection and again after PQreset, since the client encoding belongs to the
    // server session and is lost with it.
    void SetUpSession() {
        PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
        if (PQsetClientEncoding(conn_, "UTF8") != 0)
            throw plat::EDatabaseError("O banco de dados local PostgreSQL (" + where_ +
                                       ") não aceitou a codificação UTF8: " + ErrorText());
    }

    // A connection lost since the last statement (the server restarted, say)
    // is opened again.
    void Reconnect() {
        if (PQstatus(conn_) == CONNECTION_OK) return;
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            throw plat::EDatabaseError("Conexão com o banco de dados local PostgreSQL (" + where_ +
                                       ") perdida: " + ErrorText());
        SetUpSession();
    }

    void Check(PGresult* result) const {
        // A null result means that libpq could not even make one. It counts as a fatal error, and
        // the text then comes from the connection.
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return;
        if (status == PGRES_EMPTY_QUERY) throw plat::EDatabaseError("Consulta sem instrução SQL");
        const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        throw plat::EDatabaseError(primary ? Scrub(primary, password_) : ErrorText());
    }

    std::string ErrorText() const { return Scrub(PQerrorMessage(conn_), password_); }

    std::string where_;
    // Kept only so that Scrub can blot it out; empty when the connection text has no password
    // option.
    std::string password_;
    PGconn* conn_ = nullptr;
};

}  // namespace

// Each distinct name gets one number, in order of first appearance, and names receives them in
// that order: "a = :id OR b = :x OR c = :id" becomes "a = $1 OR b = $2 OR c = $1" with names id
// and x. The callback returns how many characters it replaced, 0 for none.
std::string NumberNamedParameters(const std::string& sql, std::vector<std::string>& names) {
    names.clear();
    return plat::sql::RewriteOutsideLiterals(sql, [&](std::string_view text, std::size_t at, std::string& out) {
        if (text[at] != ':' || at + 1 >= text.size()) return std::size_t{0};
        if (text[at + 1] == ':') {   // a cast, "value::type"
            // Both colons are taken together; otherwise the second would start a parameter of its
            // own, ":type".
            out += "::";
            return std::size_t{2};
        }
        if (!IsNameStart(text[at + 1])) return std::size_t{0};
        std::size_t end = at + 1;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        const std::string name(text.substr(at + 1, end - at - 1));
        std::size_t number = 0;
        while (number < names.size() && !plat::text::SameText(names[number], name)) ++number;
        if (number == names.size()) names.push_back(name);
        out += "$" + std::to_string(number + 1);
        return end - at;
    });
}

std::unique_ptr<LocalDatabase> OpenPostgresDatabase(const std::string& conninfo) {
    return std::make_unique<PostgresDatabase>(conninfo);
}
