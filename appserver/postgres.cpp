// The PostgreSQL kind of the server's database layer, on libpq. Values
// travel as text and the server converts them to the column types; results
// come back as text. The connection text is never part of a message: only
// host, port and database are, and libpq's own messages are cleared of the
// password before they go anywhere.
#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "appserver/db_backend.h"
#include "platform/text.h"

namespace appserver::detail {
namespace {

// Server error codes (SQLSTATE) that have a meaning of their own here.
constexpr const char* kUniqueViolation = "23505";
constexpr const char* kSerializationFailure = "40001";
constexpr const char* kDeadlockDetected = "40P01";
constexpr const char* kLockNotAvailable = "55P03";

// How long a statement waits for a row that another transaction holds,
// the counterpart of the SQLite busy timeout.
constexpr const char* kLockTimeout = "5s";

struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// The options that a connection text sets; nullopt when it is malformed.
std::optional<std::map<std::string, std::string>> ParseConninfo(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        PQfreemem(error);   // it may quote the text, password included
        return std::nullopt;
    }
    std::map<std::string, std::string> set;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val) set[o->keyword] = o->val;
    PQconninfoFree(options);
    return set;
}

// libpq's message on one line, without the password should it quote it.
std::string Scrub(std::string message, const std::string& secret) {
    if (!secret.empty())
        for (std::size_t at; (at = message.find(secret)) != std::string::npos;) message.replace(at, secret.size(), "***");
    for (char& c : message)
        if (c == '\n' || c == '\t') c = ' ';
    std::string oneLine;
    for (char c : plat::text::Trim(message))
        if (c != ' ' || oneLine.empty() || oneLine.back() != ' ') oneLine += c;
    return oneLine;
}

void IgnoreNotice(void*, const char*) {}   // "already exists, skipping" and the like

std::string FloatText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

class PgDatabase;

class PgStatement : public StatementBackend {
public:
    PgStatement(PgDatabase& db, const std::string& sql) : db_(db) {
        sql_ = NumberedPlaceholders(sql, &placeholders_);
        params_.resize(static_cast<std::size_t>(placeholders_));
    }
    ~PgStatement() override;

    void Bind(int index, const plat::Variant& value) override {
        if (index < 1 || index > placeholders_)
            throw plat::EDatabaseError("Erro ao ligar parâmetro: o comando não tem o parâmetro " + std::to_string(index));
        std::optional<std::string>& param = params_[static_cast<std::size_t>(index - 1)];
        switch (value.kind()) {
            case plat::Variant::Kind::Unassigned:
            case plat::Variant::Kind::Null:
                param.reset();
                break;
            case plat::Variant::Kind::String:
                param = value.AsString();
                if (param->find('\0') != std::string::npos)
                    throw plat::EDatabaseError("Erro ao ligar parâmetro: texto com caractere nulo");
                break;
            case plat::Variant::Kind::Float:
                param = FloatText(value.AsFloat());
                break;
            case plat::Variant::Kind::Int:
            case plat::Variant::Kind::Bool:
                param = std::to_string(value.AsInt());
                break;
            default:
                throw plat::EDatabaseError("Valor sem correspondente no banco de dados");
        }
    }

    bool Step() override;

    void Reset() noexcept override {
        result_.reset();
        row_ = -1;
        for (auto& p : params_) p.reset();
    }

    int Changes() const override { return result_ ? std::atoi(PQcmdTuples(result_.get())) : 0; }
    int ColumnCount() const override { return result_ ? PQnfields(result_.get()) : 0; }

    bool IsNull(int column) const override {
        CheckColumn(column);
        return PQgetisnull(result_.get(), row_, column) != 0;
    }

    std::string Text(int column) const override {
        CheckColumn(column);
        return std::string(PQgetvalue(result_.get(), row_, column),
                           static_cast<std::size_t>(PQgetlength(result_.get(), row_, column)));
    }

    double Real(int column) const override {
        const std::string text = Text(column);
        if (text.empty()) return 0.0;
        if (text == "NaN") return std::nan("");
        if (text == "Infinity") return HUGE_VAL;
        if (text == "-Infinity") return -HUGE_VAL;
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size())
            throw plat::EDatabaseError("Valor não numérico na coluna " + std::to_string(column + 1) + ": " + text);
        return value;
    }

private:
    void CheckColumn(int column) const {
        if (!result_ || row_ < 0 || row_ >= PQntuples(result_.get()) || column < 0 || column >= PQnfields(result_.get()))
            throw plat::EDatabaseError("Coluna fora da linha atual: " + std::to_string(column + 1));
    }

    PgDatabase& db_;
    std::string sql_;
    std::string name_;            // of the server-side prepared statement
    unsigned preparedIn_ = 0;     // the session it was prepared in; 0: not yet
    int placeholders_ = 0;
    std::vector<std::optional<std::string>> params_;
    Result result_;
    int row_ = -1;
};

class PgDatabase : public DatabaseBackend {
public:
    explicit PgDatabase(const std::string& conninfo) : where_(DescribeConninfo(conninfo)) {
        const auto options = ParseConninfo(conninfo);
        if (!options) throw plat::EDatabaseError("Texto de conexão do PostgreSQL inválido");
        if (const auto it = options->find("password"); it != options->end()) password_ = it->second;

        // Defaults first: whatever the connection text says wins over them.
        const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {"10", "appserver", conninfo.c_str(), nullptr};
        conn_ = PQconnectdbParams(keywords, values, 1);
        if (!conn_) throw plat::EDatabaseError("Não foi possível conectar ao PostgreSQL (" + where_ + "): sem memória");
        if (PQstatus(conn_) != CONNECTION_OK) {
            const std::string message = ErrorText();
            PQfinish(conn_);
            throw plat::EDatabaseError("Não foi possível conectar ao PostgreSQL (" + where_ + "): " + message);
        }
        try {
            SetUpSession();
        } catch (...) {
            PQfinish(conn_);
            throw;
        }
    }
    ~PgDatabase() override { PQfinish(conn_); }

    DbKind Kind() const override { return DbKind::PostgreSQL; }

    void Exec(const std::string& sql) override {
        Reconnect();
        Result result(PQexec(conn_, sql.c_str()));
        Check(result.get(), "Erro de banco de dados");
    }

    std::unique_ptr<StatementBackend> Prepare(const std::string& sql) override {
        return std::make_unique<PgStatement>(*this, sql);
    }

    void Begin() override {
        Exec("BEGIN ISOLATION LEVEL READ COMMITTED");
        inTransaction_ = true;
    }

    // A transaction that failed earlier ends in a rollback even when asked to
    // commit; that must not pass for a commit.
    void Commit() override {
        inTransaction_ = false;
        Result result(PQexec(conn_, "COMMIT"));
        Check(result.get(), "Erro ao gravar a transação");
        if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
            throw plat::EDatabaseError("A transação foi desfeita pelo banco de dados; nada foi gravado");
    }

    void Rollback() noexcept override {
        inTransaction_ = false;
        if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
    }

    std::string LockRowsClause(const std::string& alias) const override { return " FOR UPDATE OF " + alias; }

    // Runs a statement prepared on the server under `name`, preparing it
    // first in a session that does not know it yet (a new connection, or one
    // opened again after it was lost): parsed and planned once, not per call.
    Result Run(const std::string& sql, std::string& name, unsigned& preparedIn,
               const std::vector<std::optional<std::string>>& params) {
        Reconnect();
        if (preparedIn != session_) {
            if (name.empty()) name = "s" + std::to_string(++statements_);
            Result prepared(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
            Check(prepared.get(), "Erro ao preparar comando");
            preparedIn = session_;
        }
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        Result result(PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                     nullptr, 0));
        Check(result.get(), "Erro de banco de dados");
        return result;
    }

    // Server-side statements are named per connection: a statement finalized
    // here releases its name on the server too.
    void Deallocate(const std::string& name, unsigned preparedIn) noexcept {
        if (name.empty() || preparedIn != session_ || PQstatus(conn_) != CONNECTION_OK) return;
        if (PQtransactionStatus(conn_) == PQTRANS_INERROR) return;   // refused now; ends with the session
        PQclear(PQexec(conn_, ("DEALLOCATE " + name).c_str()));
    }

private:
    void SetUpSession() {
        PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
        if (PQsetClientEncoding(conn_, "UTF8") != 0)
            throw plat::EDatabaseError("O PostgreSQL (" + where_ + ") não aceitou a codificação UTF8: " + ErrorText());
        Exec(std::string("SET lock_timeout = '") + kLockTimeout + "'");
    }

    // A connection lost between transactions is opened again; one lost in
    // the middle of a transaction takes the transaction with it.
    void Reconnect() {
        if (PQstatus(conn_) == CONNECTION_OK || inTransaction_) return;
        PQreset(conn_);
        ++session_;   // the statements prepared before are gone with the old session
        if (PQstatus(conn_) != CONNECTION_OK)
            throw plat::EDatabaseError("Conexão com o PostgreSQL (" + where_ + ") perdida: " + ErrorText());
        SetUpSession();
    }

    std::string ErrorText() const { return Scrub(PQerrorMessage(conn_), password_); }

    void Check(PGresult* result, const std::string& what) const {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return;
        if (PQstatus(conn_) != CONNECTION_OK)
            throw plat::EDatabaseError("Conexão com o PostgreSQL (" + where_ + ") perdida: " + ErrorText());
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const std::string message = what + ": " + (primary ? Scrub(primary, password_) : ErrorText());
        const std::string code = state ? state : "";
        if (code == kUniqueViolation) throw DuplicateKey(message);
        if (code == kSerializationFailure || code == kDeadlockDetected)
            throw TransactionConflict("Conflito com outra transação simultânea; nada foi gravado, tente novamente");
        if (code == kLockNotAvailable)
            throw TransactionConflict("Registro em uso por outra transação; nada foi gravado, tente novamente");
        throw plat::EDatabaseError(message);
    }

    std::string where_;
    std::string password_;
    PGconn* conn_ = nullptr;
    bool inTransaction_ = false;
    unsigned session_ = 1;
    unsigned statements_ = 0;
};

PgStatement::~PgStatement() { db_.Deallocate(name_, preparedIn_); }

bool PgStatement::Step() {
    if (!result_) {
        result_ = db_.Run(sql_, name_, preparedIn_, params_);
        row_ = -1;
    }
    if (row_ < PQntuples(result_.get())) ++row_;
    return row_ < PQntuples(result_.get());
}

}  // namespace

std::unique_ptr<DatabaseBackend> OpenPostgres(const std::string& conninfo) {
    return std::make_unique<PgDatabase>(conninfo);
}

std::string DescribeConninfo(const std::string& conninfo) {
    const auto options = ParseConninfo(conninfo);
    if (!options) return "texto de conexão inválido";
    const auto get = [&](const char* key, const char* fallback) {
        const auto it = options->find(key);
        return it != options->end() ? it->second : std::string(fallback);
    };
    const std::string host = options->count("host") ? get("host", "") : get("hostaddr", "servidor padrão");
    return host + ":" + get("port", "porta padrão") + "/" + get("dbname", "banco padrão");
}

}  // namespace appserver::detail
