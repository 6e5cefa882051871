// appserver: the reference application server of the supplier e-commerce
// screen. Commands: schema, seed, serve, audit (appserver --help).
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "appserver/auditreport.h"
#include "appserver/datamodule.h"
#include "appserver/dispatch.h"
#include "appserver/health.h"
#include "appserver/metrics_listener.h"
#include "appserver/netserver.h"
#include "appserver/logwriter.h"
#include "appserver/schema.h"
#include "appserver/secrets.h"
#include "db/sqlite_checkpointer.h"

namespace {

// A command line that cannot be run: one line on standard error, exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The database options that every command takes.
struct DatabaseOptions {
    // The four stay empty unless their option is given, so Target can tell an absent option from
    // one given an empty text, and refuse combinations that contradict each other.
    std::optional<std::string> path;       // --db
    std::optional<std::string> pg;         // --pg
    std::optional<std::string> kind;       // --db-kind
    std::optional<std::string> conninfo;   // --conninfo
};

// The initial values here are the defaults that take effect; the default_str texts in
// AddServeOptions are only printed by the help, so a default has to be changed in both places.
// Numbers are long long, as Number parses them, and Serve narrows them once the ranges have been
// checked.
struct ServeOptions {
    std::string address = "127.0.0.1";
    long long port = 7401;
    long long threads = 2;
    long long maxFrame = wire::kDefaultMaxFrame;
    long long readTimeoutMs = 10000;
    long long maxConnections = 256;
    long long maxChangeRows = 10000;
    long long maxPasswordsPerCall = 20;
    // Optional so that Parse compares it with --max-connections only when it was given; an
    // untouched default is lowered by Serve instead of being refused.
    std::optional<long long> maxConnectionsPerAddress;   // default: 64, or --max-connections when lower
    long long idleTimeoutMin = 10;
    long long handshakeTimeoutS = 10;
    long long walCheckpointMs = 10000;
    std::string tlsCert, tlsKey, tlsClientCa;
    // Empty means no metrics endpoint at all. It cannot be a plain number with 0 for "off", since
    // 0 already asks for any free port.
    std::optional<long long> metricsPort;
    std::optional<std::string> metricsAddress;
};

// AddAuditOptions binds the options straight to the filter's fields; Parse checks the two dates,
// and main hands the filter to audit::Read as it is.
struct AuditOptions {
    appserver::audit::Filter filter;
    bool csv = false;
};

// What Parse returns. When help is set, main prints it and exits before looking at the rest, so
// command may then be empty and the other options unchecked.
struct CommandLine {
    std::string command;   // schema, seed, serve or audit
    DatabaseOptions database;
    ServeOptions serve;
    AuditOptions audit;
    std::string help;      // set when --help was asked for: the text to print
};

// A whole number from low to high.
CLI::Validator Number(long long low, long long high) {
    // Built once and captured by copy, as the lambda is called during parsing, long after this
    // function has returned.
    const std::string range = "de " + std::to_string(low) + " a " + std::to_string(high);
    // CLI11 takes an empty string from a validator as acceptance and any other text as the error
    // message, which reaches the user through Parse as a UsageError.
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            long long value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text has to be the number: from_chars skips no spaces and takes no plus
            // sign, so "10ms", " 5" and "+5" are refused, and so is an empty text. A value too
            // large for long long comes back as an error, not as a wrapped number.
            if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
                return "valor inválido: " + text + " (um número " + range + ")";
            return {};
        },
        "");
}

// Accepts a regular file, or a link to one; a directory is refused. It runs while the command line
// is parsed, so a mistyped certificate path ends with exit 2 before the database is opened.
CLI::Validator ExistingFile() {
    return CLI::Validator(
        [](std::string& path) -> std::string {
            std::error_code error;
            // With the error_code overload a path that cannot be examined gives false instead of
            // throwing, and is reported with the same message as a missing file.
            return std::filesystem::is_regular_file(path, error) ? std::string() : "arquivo não encontrado: " + path;
        },
        "");
}

// Called once for each command, each time with the same DatabaseOptions. CLI11 keeps references to
// its fields, so the object has to outlive the parse. Which options may go together is decided
// later, by Target.
void AddDatabaseOptions(CLI::App& command, DatabaseOptions& database) {
    command.add_option("--db", database.path, "arquivo SQLite")->type_name("CAMINHO");
    command.add_option("--pg", database.pg,
                       "PostgreSQL: texto de conexão da libpq (\"host=db1 dbname=sup09401 user=sup\"), "
                       "sem a senha (PGPASSFILE ou passfile=)")
        ->type_name("CONEXAO");
    command.add_option("--db-kind", database.kind, "sqlite (com --db) ou postgresql (com --conninfo)")
        ->type_name("sqlite|postgresql");
    command.add_option("--conninfo", database.conninfo, "o texto de conexão do PostgreSQL, com --db-kind postgresql")
        ->type_name("CONEXAO");
}

// The ranges given to Number are what make the casts in Serve lossless: the values cast to int
// have upper limits of 100000 or less. --max-frame goes up to UINT32_MAX, beyond an int, and is
// cast to size_t.
void AddServeOptions(CLI::App& command, ServeOptions& serve) {
    command.add_option("--address", serve.address, "endereço em que escuta; um que não seja local pede TLS")
        ->type_name("ENDERECO")
        ->default_str("127.0.0.1");
    command.add_option("--port", serve.port, "porta; 0 escolhe uma livre")
        ->type_name("PORTA")
        ->check(Number(0, 65535))
        ->default_str("7401");
    command.add_option("--threads", serve.threads, "threads de trabalho, cada uma com sua conexão ao banco")
        ->type_name("N")
        ->check(Number(1, 64))
        ->default_str("2");
    command.add_option("--max-frame", serve.maxFrame, "maior quadro aceito")
        ->type_name("BYTES")
        ->check(Number(64, UINT32_MAX))
        ->default_str(std::to_string(wire::kDefaultMaxFrame));
    command.add_option("--read-timeout-ms", serve.readTimeoutMs, "prazo de um quadro já começado e de uma resposta")
        ->type_name("MS")
        ->check(Number(1, 3600000))
        ->default_str("10000");
    command.add_option("--max-connections", serve.maxConnections,
                       "conexões abertas ao mesmo tempo; além delas, uma nova toma a vaga da ociosa mais antiga, ou é recusada")
        ->type_name("N")
        ->check(Number(1, 100000))
        ->default_str("256");
    command.add_option("--max-change-rows", serve.maxChangeRows,
                       "linhas de um conjunto de alterações (e da lista de SetSenhaForn) numa chamada; mais é recusado")
        ->type_name("N")
        ->check(Number(1, 1000000))
        ->default_str("10000");
    command.add_option("--max-passwords-per-call", serve.maxPasswordsPerCall,
                       "senhas protegidas (Argon2id) numa chamada; mais é recusado antes de começar")
        ->type_name("N")
        ->check(Number(1, 10000))
        ->default_str("20");
    // Only the fixed range is checked here. The comparison with --max-connections waits for the
    // end of Parse, because the two options may come in either order.
    command.add_option("--max-connections-per-address", serve.maxConnectionsPerAddress,
                       "conexões abertas ao mesmo tempo de um mesmo endereço (no máximo --max-connections); além delas, "
                       "uma nova toma a vaga da ociosa mais antiga desse endereço, ou é recusada")
        ->type_name("N")
        ->check(Number(1, 100000))
        ->default_str("64");
    command.add_option("--idle-timeout-min", serve.idleTimeoutMin,
                       "uma conexão ociosa por mais tempo é encerrada; 0: nunca")
        ->type_name("MIN")
        ->check(Number(0, 1440))
        ->default_str("10");
    command.add_option("--handshake-timeout-s", serve.handshakeTimeoutS, "prazo do handshake TLS de uma conexão nova")
        ->type_name("S")
        ->check(Number(1, 600))
        ->default_str("10");
    // No default text, because without this option no endpoint is started.
    command.add_option("--metrics-port", serve.metricsPort,
                       "porta HTTP de GET /metrics (Prometheus) e GET /health; 0 escolhe uma livre")
        ->type_name("PORTA")
        ->check(Number(0, 65535));
    command.add_option("--metrics-address", serve.metricsAddress,
                       "endereço das métricas (sem TLS nem senha: só o dê fora do loopback de propósito)")
        ->type_name("ENDERECO")
        ->default_str("127.0.0.1");
    command.add_option("--wal-checkpoint-ms", serve.walCheckpointMs,
                       "SQLite: intervalo dos pontos de controle do WAL, feitos por uma thread própria, fora das "
                       "gravações (e quando o WAL passa de 1000 páginas)")
        ->type_name("MS")
        ->check(Number(10, 3600000))
        ->default_str("10000");
    command.add_option("--tls-cert", serve.tlsCert, "certificado do servidor: só TLS; obrigatório para um --address "
                                                    "que não seja local")
        ->type_name("PEM")
        ->check(ExistingFile());
    command.add_option("--tls-key", serve.tlsKey, "chave do certificado do servidor, só do dono (modo 600)")
        ->type_name("PEM")
        ->check(ExistingFile());
    command.add_option("--tls-client-ca", serve.tlsClientCa, "só clientes com certificado desta autoridade")
        ->type_name("PEM")
        ->check(ExistingFile());
}

// The dates have no check here; Parse passes them to CheckedDate once the whole line has been
// read.
void AddAuditOptions(CLI::App& command, AuditOptions& audit) {
    command.add_option("--supplier", audit.filter.supplier, "só as alterações deste fornecedor (CDFORNECED)")
        ->type_name("CODIGO");
    command.add_option("--login", audit.filter.login, "só as deste login (maiúsculas e minúsculas iguais)")
        ->type_name("LOGIN");
    command.add_option("--since", audit.filter.since, "a partir deste dia (UTC), inclusive")->type_name("AAAA-MM-DD");
    command.add_option("--until", audit.filter.until, "até este dia (UTC), inclusive")->type_name("AAAA-MM-DD");
    command.add_flag("--csv", audit.csv, "em CSV (RFC 4180, com cabeçalho) em vez de tabela");
}

// Options and commands it does not know are left over by CLI11 and refused
// here, so that the message says which.
void RefuseLeftovers(const CLI::App& app, const std::string& what) {
    // remaining() without arguments gives the leftovers of this App alone, not those of its
    // subcommands; that is why Parse calls this function twice, for the program and for the chosen
    // command.
    const std::vector<std::string> left = app.remaining();
    if (left.empty()) return;
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // a dash: "--prot" is named as an unknown option, "serv" gets the message in what.
    if (left.front().rfind("-", 0) == 0) throw UsageError("opção desconhecida: " + left.front());
    throw UsageError(what + ": " + left.front());
}

// Binds the fields of line to CLI11 options, lets the parse fill them, then makes the checks that
// need more than one option or the chosen command. A faulty command line leaves as UsageError; a
// request for help returns early with help set.
CommandLine Parse(int argc, char** argv) {
    CommandLine line;
    CLI::App app(
        "appserver: o servidor de aplicação de referência da tela de fornecedores (e-commerce); atende "
        "\"Sup09400.rdmDadosFornInternet\".",
        "appserver");
    // Set before the subcommands are added, since a subcommand copies these defaults from its
    // parent when it is created. With TakeLast a repeated option is no error: "--port 1 --port 2"
    // gives 2.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->group("Opções");
    app.set_help_flag("-h,--help", "mostra esta ajuda (de todos os comandos) e sai");
    // Without this CLI11 would throw on an unknown argument with a message of its own; now it
    // keeps them for RefuseLeftovers.
    app.allow_extras();
    app.get_formatter()->label("Usage", "uso");
    app.get_formatter()->label("OPTIONS", "OPÇÕES");
    app.get_formatter()->label("SUBCOMMAND", "COMANDO");
    app.get_formatter()->label("SUBCOMMANDS", "COMANDOS");
    app.get_formatter()->column_width(34);

    CLI::App* schema = app.add_subcommand("schema", "cria as tabelas que faltam");
    CLI::App* seed = app.add_subcommand("seed", "cria as tabelas e grava os dados de demonstração");
    CLI::App* serve = app.add_subcommand(
        "serve",
        "cria as tabelas que faltam e atende os pedidos: escreve \"listening on ENDERECO:PORTA\"\n"
        "  quando pronto, encerra com SIGTERM ou SIGINT");
    CLI::App* audit = app.add_subcommand(
        "audit",
        "lista a auditoria de acesso ao portal (quem mudou senha ou acessos de um login, e quando),\n"
        "  em ordem de data; o operador é o que o cliente declarou, o certificado o que o TLS verificou");
    for (CLI::App* command : {schema, seed, serve, audit}) {
        command->group("Comandos");
        command->set_help_flag("-h,--help", "mostra esta ajuda e sai");
        command->allow_extras();
        AddDatabaseOptions(*command, line.database);
    }
    AddServeOptions(*serve, line.serve);
    AddAuditOptions(*audit, line.audit);

    try {
        // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help
        // would end as a usage error. It also returns before the checks below, so asking for help
        // needs neither a command nor a database.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        line.help = app.help("", CLI::AppFormatMode::All);
        return line;
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    // Checked before looking for a missing command, so that "appserver serv" is told that "serv"
    // is unknown, not that the command is missing.
    RefuseLeftovers(app, "comando desconhecido");
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty()) throw UsageError("falta o comando (schema, seed, serve ou audit)");
    RefuseLeftovers(*chosen.front(), "argumento desconhecido");
    line.command = chosen.front()->get_name();
    // A date that is not one is the command line's fault, told before the database is opened.
    const auto checkDate = [](const std::string& date, const char* option) {
        // Whatever CheckedDate throws is turned into a UsageError, so main exits with 2 and not
        // with 1. An empty date counts as no limit and is not checked.
        try {
            if (!date.empty()) appserver::audit::CheckedDate(date, option);
        } catch (const std::exception& e) {
            throw UsageError(e.what());
        }
    };
    checkDate(line.audit.filter.since, "--since");
    checkDate(line.audit.filter.until, "--until");
    // With --max-connections 32, an explicit 40 per address is refused here, while leaving the
    // option out passes and Serve uses min(64, 32) = 32.
    if (line.serve.maxConnectionsPerAddress && *line.serve.maxConnectionsPerAddress > line.serve.maxConnections)
        throw UsageError("--max-connections-per-address (" + std::to_string(*line.serve.maxConnectionsPerAddress) +
                         ") passa de --max-connections (" + std::to_string(line.serve.maxConnections) + ")");
    if (line.serve.metricsAddress && !line.serve.metricsPort) throw UsageError("--metrics-address pede --metrics-port");
    return line;
}

// The database of the command line: --db PATH, --pg CONNINFO, or --db-kind
// with the matching one of the two.
db::Target Target(const DatabaseOptions& database) {
    // A null pointer stands for an option that was not given. The pointers lead into database,
    // which outlives them, and the result takes a copy of the text.
    const std::string* kind = database.kind ? &*database.kind : nullptr;
    const std::string* path = database.path ? &*database.path : nullptr;
    const std::string* conninfo = database.pg ? &*database.pg : database.conninfo ? &*database.conninfo : nullptr;
    if (database.pg && database.conninfo) throw UsageError("use --pg ou --conninfo, não os dois");
    if (kind && *kind != "sqlite" && *kind != "postgresql") throw UsageError("tipo de banco desconhecido: " + *kind);
    // --db-kind decides when present; without it, a connection text means PostgreSQL and its
    // absence SQLite. So "--db a.db --pg ..." is taken as PostgreSQL and then refused because of
    // the path.
    const bool postgres = kind ? *kind == "postgresql" : conninfo != nullptr;
    if (postgres) {
        if (path) throw UsageError("--db é o arquivo SQLite; para o PostgreSQL use --pg CONEXAO");
        if (!conninfo) throw UsageError("falta --conninfo");
        // Every user of the machine sees a command line (ps).
        if (db::CarriesPassword(*conninfo))
            throw UsageError("o texto de conexão traz a senha do PostgreSQL, que a linha de comando mostra a todos "
                             "os usuários (ps): tire-a dele e guarde-a num arquivo de senhas (passfile= no texto, "
                             "PGPASSFILE ou ~/.pgpass, modo 600) ou em PGPASSWORD");
        return {db::Kind::PostgreSQL, *conninfo};
    }
    // Reached with a connection text only under --db-kind sqlite, as without a kind that text
    // would have chosen PostgreSQL above.
    if (conninfo) throw UsageError("--pg/--conninfo pedem o PostgreSQL, não o SQLite");
    // A command line with no database option at all ends up here too, which is why the message
    // names both ways.
    if (!path) throw UsageError("falta --db (ou --pg)");
    return {db::Kind::SQLite, *path};
}

// One database connection and one data module per worker thread.
struct Worker {
    // Declared before module, which is built on this connection: members are destroyed in reverse
    // order, so the module goes first and never outlives it.
    std::unique_ptr<db::Connection> db;
    std::unique_ptr<appserver::DadosFornInternetModule> module;
};

// Prepares the database on a connection of its own, blocks the stop signals, starts the log
// writer, the checkpointer, the server and the metrics listener in that order, then sleeps until a
// signal. The order of the local variables matters: each may use those declared before it, and
// they are destroyed in reverse.
int Serve(const CommandLine& line) {
    const db::Target target = Target(line.database);
    appserver::ServerOptions options;
    options.address = line.serve.address;
    options.port = static_cast<int>(line.serve.port);
    options.threads = static_cast<int>(line.serve.threads);
    options.maxFrame = static_cast<std::size_t>(line.serve.maxFrame);
    options.readTimeout = std::chrono::milliseconds(line.serve.readTimeoutMs);
    options.maxConnections = static_cast<int>(line.serve.maxConnections);
    options.maxConnectionsPerAddress = static_cast<int>(
        line.serve.maxConnectionsPerAddress.value_or(std::min<long long>(64, line.serve.maxConnections)));
    options.idleTimeout = std::chrono::minutes(line.serve.idleTimeoutMin);
    options.handshakeTimeout = std::chrono::seconds(line.serve.handshakeTimeoutS);
    options.tls = {line.serve.tlsCert, line.serve.tlsKey, line.serve.tlsClientCa};
    appserver::CallLimits limits;
    limits.maxChangeRows = static_cast<std::size_t>(line.serve.maxChangeRows);
    limits.maxPasswordsPerCall = static_cast<std::size_t>(line.serve.maxPasswordsPerCall);

    std::string durability;
    {
        // This connection lives only for the preparation and is closed before the workers open
        // theirs; the durability text is kept for the log lines below.
        db::Connection db(target);
        durability = db.Durability();
        // The schema comes first, so that on a new database the tables exist when the password
        // upgrade looks for passwords in them.
        appserver::CreateSchema(db);
        // Passwords still stored in clear by older versions or other programs.
        if (const int hashed = appserver::secrets::UpgradeStoredPasswords(db))
            appserver::WriteLogLine(std::cerr, "senhas guardadas em claro protegidas: " + std::to_string(hashed));
    }

    // Signals are taken by sigwait below, never by the workers.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // A new thread inherits the mask of the one that creates it, so this has to precede every
    // thread started below; a thread with the signals unblocked could receive SIGTERM and end the
    // process without a shutdown. A signal that arrives before sigwait stays pending until then.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Declared before everything that logs, and so destroyed last: lines queued while the others
    // shut down are still written.
    appserver::LogWriter logWriter(std::cerr);
    const appserver::LogSink log = [&logWriter](const std::string& text) { logWriter.Write(text); };
    // SQLite: the workers' commits leave the checkpoints of the write-ahead
    // log to a thread of their own, so that no save waits for one.
    std::unique_ptr<db::WalCheckpointer> checkpointer;
    // The pointer above stays null for PostgreSQL, and both the worker factory and the log line
    // test it. It is declared before the server because the factory captures it by reference.
    db::WalCheckpointer::Options checkpoints;
    checkpoints.interval = std::chrono::milliseconds(line.serve.walCheckpointMs);
    if (target.kind == db::Kind::SQLite)
        checkpointer = std::make_unique<db::WalCheckpointer>(target.location, checkpoints, log);
    appserver::NetServer server(
        options,
        [&target, &checkpointer, limits] {
            // Shared, because the returned handler captures it: Worker holds unique_ptrs and
            // cannot be copied, while a lambda holding a shared_ptr can. The connection and module
            // live as long as the last copy of the handler.
            auto worker = std::make_shared<Worker>();
            worker->db = std::make_unique<db::Connection>(target);
            // Done before the module exists, so the connection is already set up when the first
            // request can write through it.
            if (checkpointer) checkpointer->Serve(*worker->db);
            worker->module = std::make_unique<appserver::DadosFornInternetModule>(*worker->db, limits);
            return [worker](const wire::Request& request) { return appserver::Handle(*worker->module, request); };
        },
        log);
    // Start returns the port really in use, which differs from options.port when --port is 0; the
    // line on standard output has to show this one.
    const int port = server.Start();
    log("banco de dados: " + db::DescribeTarget(target) + "; gravação: " + durability +
        (checkpointer ? "; pontos de controle do WAL fora das gravações, a cada " +
                            std::to_string(checkpoints.interval.count()) + " ms ou com mais de " +
                            std::to_string(checkpoints.wakePages) + " páginas"
                      : ""));
    if (durability.find("fsync=off") != std::string::npos || durability.find("synchronous_commit=off") != std::string::npos)
        log("aviso: o PostgreSQL não espera o disco (" + durability +
            "); uma gravação confirmada pode se perder se a máquina cair");
    // endl flushes: standard output is usually buffered when it is a pipe or a file, and a program
    // waiting for this line would otherwise not see it.
    std::cout << "listening on " << options.address << ":" << port << std::endl;

    // The operations endpoint, stopped before the server (declared after it).
    std::optional<appserver::MetricsListener> metrics;
    if (line.serve.metricsPort) {
        const std::string address = line.serve.metricsAddress.value_or("127.0.0.1");
        // The probe is shared with the lambda below, which keeps it alive as long as the listener
        // holds the callback.
        auto probe = std::make_shared<appserver::DatabaseProbe>(target);
        metrics.emplace(
            address, static_cast<int>(*line.serve.metricsPort), [&server] { return server.MetricsText(); },
            [probe] { return probe->Problem(); }, log);
        const int metricsPort = metrics->Start();
        log("métricas em http://" + address + ":" + std::to_string(metricsPort) + "/metrics");
        std::cout << "metrics on " << address << ":" << metricsPort << std::endl;
    }

    int signal = 0;
    // Takes the signal without a handler, so the shutdown below is ordinary code, free to lock and
    // allocate. The mask is not lifted afterwards: a second SIGTERM or SIGINT stays pending and
    // does not cut the shutdown short.
    sigwait(&stopSignals, &signal);
    log("encerrando (sinal " + std::to_string(signal) + ")");
    // The listener's callback reads server.MetricsText(), so it has to be gone before the server
    // stops.
    metrics.reset();
    server.Stop();
    return 0;
}

}  // namespace

// Exit codes: 0 for success or help, 2 for a command line that cannot be run, 1 for any other
// exception, such as a database that cannot be opened.
int main(int argc, char** argv) {
    try {
        const CommandLine line = Parse(argc, argv);
        if (!line.help.empty()) {
            std::cout << line.help;
            return 0;
        }
        // Serve resolves the target and opens its connections itself; the other commands share the
        // single connection opened next.
        if (line.command == "serve") return Serve(line);
        db::Connection db(Target(line.database));
        if (line.command == "audit") {
            const auto entries = appserver::audit::Read(db, line.audit.filter);
            if (line.audit.csv) appserver::audit::WriteCsv(std::cout, entries);
            else appserver::audit::WriteTable(std::cout, entries);
            return 0;
        }
        // Parse lets through four command names, and serve and audit have already returned, so the
        // else branch is seed.
        if (line.command == "schema") appserver::CreateSchema(db);
        else appserver::SeedDemo(db);
        return 0;
    } catch (const UsageError& e) {
        // UsageError is itself a std::exception, so its handler must stay ahead of the general
        // one, or these errors would exit with 1 and without the hint about --help.
        std::cerr << "appserver: " << e.what() << " (appserver --help lista as opções)" << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "appserver: " << e.what() << std::endl;
        return 1;
    }
}
