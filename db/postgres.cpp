// The PostgreSQL kind of db::Connection, on libpq. Values travel as text and
// the server converts them to the column types; results come back as text.
// The connection text is never part of a message: only host, port and
// database are, and libpq's own messages are cleared of the password before
// they go anywhere.
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "db/backend.h"
#include "db/sqltext.h"
#include "platform/text.h"
#include "secrets/private_file.h"

namespace db::detail {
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
    // Placeholders are ":NAME" parameters (the lookups') or "?" ones (the
    // server's), not both in one statement.
    PgStatement(PgDatabase& db, const std::string& sql, bool kept) : db_(db), kept_(kept) {
        sql_ = NumberNamedParameters(sql, names_);
        sql_ = NumberedPlaceholders(sql_, &placeholders_);
        if (!names_.empty() && placeholders_ > 0)
            throw Error("Erro ao preparar comando", "parâmetros com nome e com \"?\" na mesma consulta");
        if (!names_.empty()) placeholders_ = static_cast<int>(names_.size());
        params_.resize(static_cast<std::size_t>(placeholders_));
    }
    ~PgStatement() override;

    int ParameterCount() const override { return placeholders_; }

    std::string_view ParameterName(int index) const override {
        if (index < 1 || index > static_cast<int>(names_.size())) return {};
        return names_[static_cast<std::size_t>(index - 1)];
    }

    void Bind(int index, const plat::Variant& value) override {
        std::optional<std::string>& param = Param(index);
        switch (value.kind()) {
            case plat::Variant::Kind::Unassigned:
            case plat::Variant::Kind::Null:
                param.reset();
                break;
            case plat::Variant::Kind::String:
                BindText(index, value.AsString());
                break;
            case plat::Variant::Kind::Float:
                param = FloatText(value.AsFloat());
                break;
            case plat::Variant::Kind::Int:
            case plat::Variant::Kind::Bool:
                param = std::to_string(value.AsInt());
                break;
            default:
                throw Error("Valor sem correspondente no banco de dados");
        }
    }

    // A text goes to libpq as a C string: a NUL byte would cut it short.
    void BindText(int index, std::string_view text) override {
        std::optional<std::string>& param = Param(index);
        if (text.find('\0') != std::string_view::npos) {
            const std::string_view name = ParameterName(index);
            throw Error("Parâmetro com caractere nulo: " + (name.empty() ? std::to_string(index) : std::string(name)));
        }
        param.emplace(text);
    }

    bool Step() override;

    void Reset() noexcept override {
        result_.reset();
        row_ = -1;
        for (auto& p : params_) p.reset();
    }

    // What a pipeline sends for this statement, and where its result goes.
    const std::string& Sql() const { return sql_; }
    std::string& Name() { return name_; }
    unsigned& PreparedIn() { return preparedIn_; }
    const std::vector<std::optional<std::string>>& Params() const { return params_; }
    void TakeResult(Result result) {
        result_ = std::move(result);
        row_ = -1;
    }

    int Changes() const override { return result_ ? std::atoi(PQcmdTuples(result_.get())) : 0; }
    int ColumnCount() const override { return result_ ? PQnfields(result_.get()) : 0; }

    std::string ColumnName(int column) const override {
        if (!result_ || column < 0 || column >= PQnfields(result_.get()))
            throw Error("Coluna inexistente no resultado: " + std::to_string(column + 1));
        return PQfname(result_.get(), column);
    }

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
            throw Error("Valor não numérico na coluna " + std::to_string(column + 1) + ": " + text);
        return value;
    }

private:
    std::optional<std::string>& Param(int index) {
        if (index < 1 || index > placeholders_)
            throw Error("Erro ao ligar parâmetro", "o comando não tem o parâmetro " + std::to_string(index));
        return params_[static_cast<std::size_t>(index - 1)];
    }

    void CheckColumn(int column) const {
        if (!result_ || row_ < 0 || row_ >= PQntuples(result_.get()) || column < 0 || column >= PQnfields(result_.get()))
            throw Error("Coluna fora da linha atual: " + std::to_string(column + 1));
    }

    PgDatabase& db_;
    const bool kept_;             // else run once, nothing prepared on the server
    std::string sql_;
    std::vector<std::string> names_;   // of ":NAME" parameters, by number
    std::string name_;            // of the server-side prepared statement
    unsigned preparedIn_ = 0;     // the session it was prepared in; 0: not yet
    int placeholders_ = 0;
    std::vector<std::optional<std::string>> params_;
    Result result_;
    int row_ = -1;
};

// The running program's name, which the database server shows for the session.
const char* ProgramName() { return program_invocation_short_name; }

// The home folder as libpq finds it for ~/.pgpass: the user's entry in the
// system's user database.
std::optional<std::string> HomeFolder() {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

// The password file that libpq reads when neither the connection text nor
// PGPASSWORD gives a password: passfile= of the text, else PGPASSFILE, else
// ~/.pgpass; empty when it will read none. libpq itself only warns about a
// file that others may read, on standard error, and goes on without its
// password; here such a file is refused with the fix.
void RefuseExposedPasswordFile(const std::map<std::string, std::string>& options) {
    if (options.count("password")) return;
    if (const char* given = std::getenv("PGPASSWORD"); given && *given) return;
    std::string file;
    if (const auto it = options.find("passfile"); it != options.end()) file = it->second;
    else if (const char* env = std::getenv("PGPASSFILE"); env && *env) file = env;
    else if (const auto home = HomeFolder()) file = *home + "/.pgpass";
    struct stat info {};
    if (file.empty() || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;   // none to read
    if (const auto exposure = secrets::Exposure(file))
        throw Error("O arquivo de senhas do PostgreSQL " + file + " " + *exposure);
}

class PgDatabase : public ConnectionBackend {
public:
    explicit PgDatabase(const std::string& conninfo) : where_(DescribeConninfo(conninfo)) {
        const auto options = ParseConninfo(conninfo);
        if (!options) throw Error("Texto de conexão do PostgreSQL inválido");
        if (const auto it = options->find("password"); it != options->end()) password_ = it->second;
        RefuseExposedPasswordFile(*options);

        // Defaults first: whatever the connection text says wins over them.
        const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {"10", ProgramName(), conninfo.c_str(), nullptr};
        conn_ = PQconnectdbParams(keywords, values, 1);
        if (!conn_) throw Error("Não foi possível conectar ao PostgreSQL (" + where_ + "): sem memória");
        if (PQstatus(conn_) != CONNECTION_OK) {
            const std::string message = ErrorText();
            PQfinish(conn_);
            throw Error("Não foi possível conectar ao PostgreSQL (" + where_ + "): " + message);
        }
        try {
            SetUpSession();
        } catch (...) {
            PQfinish(conn_);
            throw;
        }
    }
    ~PgDatabase() override { PQfinish(conn_); }

    db::Kind Kind() const override { return db::Kind::PostgreSQL; }

    void Exec(const std::string& sql) override {
        Reconnect();
        Result result(PQexec(conn_, sql.c_str()));
        Check(result.get(), "Erro de banco de dados");
    }

    std::unique_ptr<StatementBackend> Prepare(const std::string& sql, bool kept) override {
        return std::make_unique<PgStatement>(*this, sql, kept);
    }

    std::string Durability() override {
        Reconnect();
        Result result(PQexec(conn_, "SELECT current_setting('fsync'), current_setting('synchronous_commit'), "
                                    "current_setting('full_page_writes')"));
        Check(result.get(), "Erro ao ler a configuração do PostgreSQL");
        return std::string("fsync=") + PQgetvalue(result.get(), 0, 0) +
               ", synchronous_commit=" + PQgetvalue(result.get(), 0, 1) +
               ", full_page_writes=" + PQgetvalue(result.get(), 0, 2);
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
            throw Error("A transação foi desfeita pelo banco de dados; nada foi gravado");
    }

    void Rollback() noexcept override {
        inTransaction_ = false;
        if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
    }

    std::string LockRowsClause(const std::string& alias) const override { return " FOR UPDATE OF " + alias; }

    void RunTogether(const std::vector<StatementBackend*>& statements) override {
        if (statements.size() < 2) return;   // one runs on its first step, as usual
        Reconnect();
        if (inTransaction_) return;   // each then runs on its own
        std::vector<PgStatement*> list;
        list.reserve(statements.size());
        for (StatementBackend* s : statements) list.push_back(static_cast<PgStatement*>(s));
        Pipeline(list);
    }

    void Closing() noexcept override { closing_ = true; }

    // The first run of a statement that is kept: prepared on the server under
    // a name of this session and run, in one round trip where the connection
    // is outside a transaction (a pipeline broken mid-way there would take
    // the transaction with it). Afterwards it is parsed and planned no more.
    void RunKept(PgStatement& statement) {
        Reconnect();
        if (statement.PreparedIn() != session_ && !inTransaction_ && Pipeline({&statement})) return;
        if (statement.PreparedIn() != session_) {
            if (statement.Name().empty()) statement.Name() = NewName();
            Result prepared(PQprepare(conn_, statement.Name().c_str(), statement.Sql().c_str(), 0, nullptr));
            Check(prepared.get(), "Erro ao preparar comando");
            statement.PreparedIn() = session_;
        }
        const std::vector<const char*> values = Values(statement.Params());
        Result result(PQexecPrepared(conn_, statement.Name().c_str(), static_cast<int>(values.size()), values.data(),
                                     nullptr, nullptr, 0));
        Check(result.get(), "Erro de banco de dados");
        statement.TakeResult(std::move(result));
    }

    // A statement that is not kept runs once, unnamed: nothing of it stays on
    // the server.
    void RunOnce(PgStatement& statement) {
        Reconnect();
        const std::vector<const char*> values = Values(statement.Params());
        Result result(PQexecParams(conn_, statement.Sql().c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0));
        Check(result.get(), "Erro de banco de dados");
        statement.TakeResult(std::move(result));
    }

    // Server-side statements are named per connection: a statement finalized
    // here releases its name on the server too, unless the session ends.
    void Deallocate(const std::string& name, unsigned preparedIn) noexcept {
        if (closing_ || name.empty() || preparedIn != session_ || PQstatus(conn_) != CONNECTION_OK) return;
        if (PQtransactionStatus(conn_) == PQTRANS_INERROR) return;   // refused now; ends with the session
        PQclear(PQexec(conn_, ("DEALLOCATE " + name).c_str()));
    }

private:
    std::string NewName() { return "s" + std::to_string(++statements_); }

    static std::vector<const char*> Values(const std::vector<std::optional<std::string>>& params) {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        return values;
    }

    // The next result of a pipeline, with the empty one that ends each
    // command's results taken too.
    Result NextResult() {
        Result result(PQgetResult(conn_));
        if (result && PQresultStatus(result.get()) != PGRES_PIPELINE_SYNC) PQclear(PQgetResult(conn_));
        return result;
    }

    bool Pipeline(const std::vector<PgStatement*>& statements);

    void SetUpSession() {
        PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
        if (PQsetClientEncoding(conn_, "UTF8") != 0)
            throw Error("O PostgreSQL (" + where_ + ") não aceitou a codificação UTF8: " + ErrorText());
        Exec(std::string("SET lock_timeout = '") + kLockTimeout + "'");
    }

    // A connection lost between transactions is opened again; one lost in
    // the middle of a transaction takes the transaction with it.
    void Reconnect() {
        if (PQstatus(conn_) == CONNECTION_OK || inTransaction_) return;
        PQreset(conn_);
        ++session_;   // the statements prepared before are gone with the old session
        if (PQstatus(conn_) != CONNECTION_OK) throw Lost(ErrorText());
        SetUpSession();
    }

    Error Lost(const std::string& message) const {
        return Error("Conexão com o PostgreSQL (" + where_ + ") perdida: " + message);
    }

    std::string ErrorText() const { return Scrub(PQerrorMessage(conn_), password_); }

    void Check(PGresult* result, const std::string& what) const {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return;
        if (PQstatus(conn_) != CONNECTION_OK) throw Lost(ErrorText());
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const std::string message = primary ? Scrub(primary, password_) : ErrorText();
        const std::string code = state ? state : "";
        if (code == kUniqueViolation) throw DuplicateKey(what, message);
        if (code == kSerializationFailure || code == kDeadlockDetected)
            throw TransactionConflict("Conflito com outra transação simultânea; nada foi gravado, tente novamente");
        if (code == kLockNotAvailable)
            throw TransactionConflict("Registro em uso por outra transação; nada foi gravado, tente novamente");
        throw Error(what, message);
    }

    std::string where_;
    std::string password_;
    PGconn* conn_ = nullptr;
    bool inTransaction_ = false;
    bool closing_ = false;
    unsigned session_ = 1;
    unsigned statements_ = 0;
};

PgStatement::~PgStatement() { db_.Deallocate(name_, preparedIn_); }

// The statements go out in one pipeline (with the preparation of any that
// this session does not know yet) and their results come back together:
// one round trip for all instead of one each. The first failure is raised
// once every result up to the pipeline's end has been read. False when the
// connection does not take a pipeline: each then runs on its own.
bool PgDatabase::Pipeline(const std::vector<PgStatement*>& statements) {
    if (PQenterPipelineMode(conn_) != 1) return false;
    struct Sent {
        PgStatement* statement;
        bool prepared;   // its preparation went out too
    };
    std::vector<Sent> sent;
    bool sending = true;
    for (PgStatement* statement : statements) {
        const bool prepare = statement->PreparedIn() != session_;
        if (prepare && statement->Name().empty()) statement->Name() = NewName();
        const std::string& name = statement->Name();
        if (prepare) sending = PQsendPrepare(conn_, name.c_str(), statement->Sql().c_str(), 0, nullptr) == 1;
        const std::vector<const char*> values = Values(statement->Params());
        sending = sending && PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(),
                                                 nullptr, nullptr, 0) == 1;
        if (!sending) break;
        sent.push_back({statement, prepare});
    }
    if (!sending || PQpipelineSync(conn_) != 1) {
        // Only a broken connection refuses to send: it is opened again on next use.
        const std::string message = ErrorText();
        PQexitPipelineMode(conn_);
        PQreset(conn_);
        ++session_;
        throw Lost(message);
    }
    Result failure;
    const auto keep = [&](Result result) -> Result {
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return result;
        if (!failure && status != PGRES_PIPELINE_ABORTED) failure = std::move(result);
        return nullptr;
    };
    for (const Sent& s : sent) {
        if (s.prepared && keep(NextResult())) s.statement->PreparedIn() = session_;
        if (Result rows = keep(NextResult())) s.statement->TakeResult(std::move(rows));
    }
    PQclear(PQgetResult(conn_));   // the pipeline's end (PGRES_PIPELINE_SYNC)
    PQexitPipelineMode(conn_);
    if (failure) Check(failure.get(), "Erro de banco de dados");
    return true;
}

bool PgStatement::Step() {
    if (!result_) {
        if (kept_) db_.RunKept(*this);
        else db_.RunOnce(*this);
        if (!result_) throw Error("Erro de banco de dados", "o comando não trouxe resultado");
        if (PQresultStatus(result_.get()) == PGRES_EMPTY_QUERY) {
            result_.reset();
            throw Error("Consulta sem instrução SQL");
        }
    }
    if (row_ < PQntuples(result_.get())) ++row_;
    return row_ < PQntuples(result_.get());
}

}  // namespace

std::unique_ptr<ConnectionBackend> OpenPostgres(const std::string& conninfo) {
    return std::make_unique<PgDatabase>(conninfo);
}

}  // namespace db::detail

namespace db {

bool CarriesPassword(const std::string& conninfo) {
    const auto options = detail::ParseConninfo(conninfo);
    return !options || options->count("password") > 0;
}

}  // namespace db

namespace db::detail {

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

}  // namespace db::detail
