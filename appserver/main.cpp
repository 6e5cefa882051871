// appserver: the reference application server of the supplier e-commerce
// screen. Commands: schema, seed, serve (see Usage()).
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appserver/datamodule.h"
#include "appserver/dispatch.h"
#include "appserver/netserver.h"
#include "appserver/logwriter.h"
#include "appserver/schema.h"
#include "appserver/secrets.h"

namespace {

const char* Usage() {
    return "uso: appserver schema BANCO\n"
           "     appserver seed BANCO\n"
           "     appserver serve BANCO [--address 127.0.0.1] [--port 7401] [--threads N]\n"
           "                     [--max-frame BYTES] [--read-timeout-ms MS] [--max-connections N]\n"
           "  schema  cria as tabelas que faltam\n"
           "  seed    cria as tabelas e grava os dados de demonstração\n"
           "  serve   atende \"Sup09400.rdmDadosFornInternet\"; --port 0 escolhe uma porta livre;\n"
           "          escreve \"listening on ENDERECO:PORTA\" quando pronto; encerra com SIGTERM/SIGINT\n"
           "          --read-timeout-ms: prazo de um quadro já começado e de uma resposta (10000)\n"
           "          --max-connections: conexões abertas ao mesmo tempo; as demais são recusadas (256)\n"
           "          --tls-cert PEM --tls-key PEM --tls-client-ca PEM: só TLS, com certificado de cliente\n"
           "          da autoridade dada; obrigatório para um --address que não seja local\n"
           "  BANCO   --db CAMINHO           arquivo SQLite\n"
           "          --pg CONEXAO           PostgreSQL (texto de conexão da libpq, p.ex.\n"
           "                                 \"host=db1 port=5432 dbname=sup09401 user=sup\"; a senha fica\n"
           "                                 de fora com PGPASSFILE ou passfile=)\n"
           "          --db-kind sqlite|postgresql com --db CAMINHO ou --conninfo CONEXAO\n";
}

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    std::string command;
    std::map<std::string, std::string> options;
};

CommandLine Parse(int argc, char** argv) {
    static const std::vector<std::string> known = {"--db", "--pg", "--db-kind", "--conninfo", "--address", "--port",
                                                "--threads", "--max-frame", "--read-timeout-ms", "--max-connections", "--tls-cert", "--tls-key", "--tls-client-ca"};
    CommandLine line;
    if (argc < 2) throw UsageError("falta o comando");
    line.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        if (std::find(known.begin(), known.end(), name) == known.end()) throw UsageError("opção desconhecida: " + name);
        if (i + 1 >= argc) throw UsageError("falta o valor de " + name);
        line.options[name] = argv[++i];
    }
    if (line.command != "schema" && line.command != "seed" && line.command != "serve")
        throw UsageError("comando desconhecido: " + line.command);
    return line;
}

// The database of the command line: --db PATH, --pg CONNINFO, or --db-kind
// with the matching one of the two.
appserver::DbTarget Target(const CommandLine& line) {
    const auto option = [&](const char* name) -> const std::string* {
        const auto it = line.options.find(name);
        return it != line.options.end() ? &it->second : nullptr;
    };
    const std::string* kind = option("--db-kind");
    const std::string* path = option("--db");
    const std::string* conninfo = option("--pg") ? option("--pg") : option("--conninfo");
    if (option("--pg") && option("--conninfo")) throw UsageError("use --pg ou --conninfo, não os dois");
    if (kind && *kind != "sqlite" && *kind != "postgresql") throw UsageError("tipo de banco desconhecido: " + *kind);
    const bool postgres = kind ? *kind == "postgresql" : conninfo != nullptr;
    if (postgres) {
        if (path) throw UsageError("--db é o arquivo SQLite; para o PostgreSQL use --pg CONEXAO");
        if (!conninfo) throw UsageError("falta --conninfo");
        return {appserver::DbKind::PostgreSQL, *conninfo};
    }
    if (conninfo) throw UsageError("--pg/--conninfo pedem o PostgreSQL, não o SQLite");
    if (!path) throw UsageError("falta --db (ou --pg)");
    return {appserver::DbKind::SQLite, *path};
}

long long Number(const CommandLine& line, const std::string& name, long long fallback, long long low, long long high) {
    const auto it = line.options.find(name);
    if (it == line.options.end()) return fallback;
    try {
        std::size_t used = 0;
        const long long value = std::stoll(it->second, &used);
        if (used == it->second.size() && value >= low && value <= high) return value;
    } catch (const std::exception&) {
    }
    throw UsageError("valor inválido para " + name + ": " + it->second);
}

// One database connection and one data module per worker thread.
struct Worker {
    std::unique_ptr<appserver::Database> db;
    std::unique_ptr<appserver::DadosFornInternetModule> module;
};

int Serve(const CommandLine& line) {
    appserver::ServerOptions options;
    options.address = line.options.count("--address") ? line.options.at("--address") : "127.0.0.1";
    options.port = static_cast<int>(Number(line, "--port", 7401, 0, 65535));
    options.threads = static_cast<int>(Number(line, "--threads", 2, 1, 64));
    options.maxFrame = static_cast<std::size_t>(Number(line, "--max-frame", wire::kDefaultMaxFrame, 64, UINT32_MAX));
    options.readTimeout = std::chrono::milliseconds(Number(line, "--read-timeout-ms", 10000, 1, 3600000));
    options.maxConnections = static_cast<int>(Number(line, "--max-connections", 256, 1, 100000));
    const auto text = [&line](const char* name) { return line.options.count(name) ? line.options.at(name) : ""; };
    options.tls = {text("--tls-cert"), text("--tls-key"), text("--tls-client-ca")};
    const appserver::DbTarget target = Target(line);

    {
        appserver::Database db(target);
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    appserver::LogWriter logWriter(std::cerr);
    const appserver::LogSink log = [&logWriter](const std::string& text) { logWriter.Write(text); };
    appserver::NetServer server(
        options,
        [&target] {
            auto worker = std::make_shared<Worker>();
            worker->db = std::make_unique<appserver::Database>(target);
            worker->module = std::make_unique<appserver::DadosFornInternetModule>(*worker->db);
            return [worker](const wire::Request& request) { return appserver::Dispatch(*worker->module, request); };
        },
        log);
    const int port = server.Start();
    log("banco de dados: " + appserver::DescribeTarget(target));
    std::cout << "listening on " << options.address << ":" << port << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    log("encerrando (sinal " + std::to_string(signal) + ")");
    server.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
            std::cout << Usage();
            return 0;
        }
        const CommandLine line = Parse(argc, argv);
        if (line.command == "serve") return Serve(line);
        appserver::Database db(Target(line));
        if (line.command == "schema") appserver::CreateSchema(db);
        else appserver::SeedDemo(db);
        return 0;
    } catch (const UsageError& e) {
        std::cerr << "appserver: " << e.what() << "\n" << Usage();
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "appserver: " << e.what() << std::endl;
        return 1;
    }
}
