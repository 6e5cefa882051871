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
#include "appserver/schema.h"

namespace {

const char* Usage() {
    return "uso: appserver schema --db CAMINHO\n"
           "     appserver seed --db CAMINHO\n"
           "     appserver serve --db CAMINHO [--address 127.0.0.1] [--port 7401] [--threads N]\n"
           "                     [--max-frame BYTES]\n"
           "  schema  cria as tabelas que faltam\n"
           "  seed    cria as tabelas e grava os dados de demonstração\n"
           "  serve   atende \"Sup09400.rdmDadosFornInternet\"; --port 0 escolhe uma porta livre;\n"
           "          escreve \"listening on ENDERECO:PORTA\" quando pronto; encerra com SIGTERM/SIGINT\n";
}

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    std::string command;
    std::map<std::string, std::string> options;
};

CommandLine Parse(int argc, char** argv) {
    static const std::vector<std::string> known = {"--db", "--address", "--port", "--threads", "--max-frame"};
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
    if (!line.options.count("--db")) throw UsageError("falta --db");
    return line;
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
    const std::string path = line.options.at("--db");

    {
        appserver::Database db(path);
        appserver::CreateSchema(db);
    }

    // Signals are taken by sigwait below, never by the workers.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::mutex logMutex;
    const appserver::LogSink log = [&logMutex](const std::string& text) {
        std::lock_guard lock(logMutex);
        std::cerr << text << std::endl;
    };
    appserver::NetServer server(
        options,
        [&path] {
            auto worker = std::make_shared<Worker>();
            worker->db = std::make_unique<appserver::Database>(path);
            worker->module = std::make_unique<appserver::DadosFornInternetModule>(*worker->db);
            return [worker](const wire::Request& request) { return appserver::Dispatch(*worker->module, request); };
        },
        log);
    const int port = server.Start();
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
        appserver::Database db(line.options.at("--db"));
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
