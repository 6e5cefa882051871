/*
 * Holds the shell's settings as text and turns them into checked values. LoadFile and
 * LoadEnvironment gather their entries and then pass them to Settings::Set, where a later value
 * replaces an earlier one, so the environment must be loaded after the file to override it. Find
 * looks among the set values, then among the defaults. WebPort, UiScale and DbKind check their
 * setting each time it is read, so a bad value of theirs raises there and not while loading. Names
 * outside the known keys are stored all the same, with a warning.
 */
#include "shell/morvane.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text.h"
#include "secrets/private_file.h"
#include "secrets/registry.h"

extern char** environ;

namespace Morvane {
namespace {

// Built on first use, so it is ready however early it is asked for. Its keys also feed the
// unknown-key warning and the mapping of variable names.
const std::map<std::string, std::string>& Defaults() {
    static const std::map<std::string, std::string> defaults = {
        {"server.host", "127.0.0.1"},
        {"server.port", "7401"},
        {"server.connect_timeout_ms", "3000"},
        {"server.call_timeout_ms", "30000"},
        {"wire.max_frame", "16777216"},
        {"branch", ""},
        {"database.kind", "sqlite"},
        {"database.path", "sup09401.db"},
        {"database.conninfo", ""},
        {"crypto.key", ""},
        {"number.decimal_separator", ","},
        {"ui.scale", ""},
    };
    return defaults;
}

const std::string kEnvPrefix = "SUP_";

// Keys read somewhere but without a default of their own.
const char* const kKnownWithoutDefault[] = {
    "module.path", "operator.name", "server.tls", "server.tls_ca", "server.tls_cert", "server.tls_key",
};

// Variables of the same prefix that belong to other programs (the server,
// the tests, the benchmarks), not to the shell's settings.
const char* const kOtherProgramsVariables[] = {"SUP_TEST_", "SUP_E2E_", "SUP_APPSERVER_", "SUP_BENCH_", "SUP_FUZZ"};

// Levenshtein distance, keeping one row of the table: after pass i, row[j] is the number of edits
// that turn the first i characters of a into the first j of b. From "server.prot" to "server.port"
// it is 2, two replaced letters.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before being overwritten: it is the diagonal neighbour of the next column.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Values of these keys are never printed, in errors or anywhere else.
bool IsSecretKey(const std::string& key) {
    // Matches any part of the name, so server.tls_key counts as well as crypto.key, and a new key
    // containing one of these words is masked without further work.
    const std::string lower = plat::text::Lower(key);
    return lower.find("key") != std::string::npos || lower.find("password") != std::string::npos ||
           lower.find("conninfo") != std::string::npos;
}

std::string EnvNameOf(const std::string& key) {
    std::string name = kEnvPrefix;
    for (char c : key) {
        // '.' and '_' both end up as '_' (server.connect_timeout_ms gives
        // SUP_SERVER_CONNECT_TIMEOUT_MS), so the name alone cannot be turned back; LoadEnvironment
        // builds a table for that.
        name += c == '.' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// For a variable that names no key known so far: the first '_' after the
// prefix separates the section from the name (SUP_MODULE_PATH -> module.path).
std::string KeyOfEnvName(const std::string& name) {
    std::string rest = name.substr(kEnvPrefix.size());
    std::string key;
    bool dotted = false;
    for (char c : rest) {
        // Later underscores stay as they are: SUP_SERVER_TLS_CA gives server.tls_ca.
        if (c == '_' && !dotted) {
            key += '.';
            dotted = true;
        } else {
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return key;
}

// A value that must stay private: a key or password; a connection text
// only when it carries a password (password=, or the one of a
// postgresql://user:password@ address).
bool HoldsSecret(const std::string& key, const std::string& value) {
    if (value.empty() || !IsSecretKey(key)) return false;
    if (plat::text::Lower(key).find("conninfo") == std::string::npos) return true;
    return plat::text::Lower(value).find("password") != std::string::npos || db::CarriesPassword(value);
}

// A settings file that holds a secret must be its owner's alone: one that
// the group or other users may read or write is refused, naming the fix.
void RefuseExposedSecrets(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The secret keys are gathered first, so that one message names them all; their values do not
    // enter it. A file without secrets is not checked.
    std::string secretKeys;
    for (const auto& [key, value] : entries)
        if (HoldsSecret(key, value)) secretKeys += (secretKeys.empty() ? "" : ", ") + key;
    if (secretKeys.empty()) return;
    if (const auto exposure = secrets::Exposure(path))
        throw plat::Exception("O arquivo de configuração " + path + " guarda segredos (" + secretKeys + ") e " +
                              *exposure);
}

std::string Shown(const std::string& key, const std::string& value) {
    return IsSecretKey(key) ? std::string("********") : "'" + value + "'";
}

std::vector<std::string> KnownKeys() {
    std::vector<std::string> keys;
    for (const auto& [key, value] : Defaults()) keys.push_back(key);
    for (const char* key : kKnownWithoutDefault) keys.emplace_back(key);
    return keys;
}

}  // namespace

std::optional<std::string> UnknownKeyWarning(const std::string& key) {
    const std::vector<std::string> known = KnownKeys();
    if (std::find(known.begin(), known.end(), key) != known.end()) return std::nullopt;
    const std::string* nearest = nullptr;
    size_t best = 0;
    for (const std::string& candidate : known) {
        // The test above is exact, but the distance is taken in lower case: "Server.Port" is
        // unknown and still gets server.port suggested, at distance 0.
        const size_t distance = EditDistance(plat::text::Lower(key), candidate);
        if (!nearest || distance < best) {
            nearest = &candidate;
            best = distance;
        }
    }
    std::string warning = "configuração desconhecida \"" + key + "\", que nada lê";
    // A suggestion must be near: up to 3 edits, or a third of the key's length when that is more,
    // so a key of 15 characters allows 5.
    if (nearest && best <= std::max<size_t>(3, key.size() / 3)) warning += "; quis dizer \"" + *nearest + "\"?";
    return warning;
}

void WarnIfUnknown(const std::string& key, const std::string& where) {
    if (const auto warning = UnknownKeyWarning(key)) std::cerr << "aviso: " << where << ": " << *warning << "\n";
}

Settings& Settings::Instance() {
    static Settings settings;
    return settings;
}

void Settings::LoadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw plat::Exception("Não foi possível ler o arquivo de configuração: " + path);
    // Entries wait here until the whole file is read and its exposure checked; a malformed line or
    // an exposed secret thus changes no setting.
    std::vector<std::pair<std::string, std::string>> entries;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string trimmed = plat::text::Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        // Only the first '=' splits, so "database.conninfo = host=db port=5433" keeps "host=db
        // port=5433" as its value.
        const auto eq = trimmed.find('=');
        const std::string key = eq == std::string::npos ? "" : plat::text::Trim(trimmed.substr(0, eq));
        if (key.empty()) {
            // Gives the place but not the line's text, which could hold a secret.
            throw plat::Exception(path + ":" + std::to_string(lineNo) +
                                  ": linha inválida na configuração (esperado \"chave = valor\")");
        }
        entries.emplace_back(key, plat::text::Trim(trimmed.substr(eq + 1)));
        WarnIfUnknown(key, path + ":" + std::to_string(lineNo));
    }
    RefuseExposedSecrets(path, entries);
    for (const auto& [key, value] : entries) Set(key, value);
}

void Settings::LoadEnvironment() {
    // Env names of every key known so far (defaults and values already set),
    // so that keys with '_' in their names map back exactly.
    std::map<std::string, std::string> keyByEnv;
    for (const auto& [key, value] : Defaults()) keyByEnv[EnvNameOf(key)] = key;
    for (const auto& [key, value] : values_) keyByEnv[EnvNameOf(key)] = key;

    std::vector<std::pair<std::string, std::string>> found;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string item = *entry;
        const auto eq = item.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = item.substr(0, eq);
        if (name.size() <= kEnvPrefix.size() || name.compare(0, kEnvPrefix.size(), kEnvPrefix) != 0) continue;
        const auto known = keyByEnv.find(name);
        const bool others = std::any_of(std::begin(kOtherProgramsVariables), std::end(kOtherProgramsVariables),
                                        [&name](const char* prefix) { return name.rfind(prefix, 0) == 0; });
        if (others) continue;
        // Keys without a default that are not set yet are absent from the table and go through
        // KeyOfEnvName.
        found.emplace_back(known != keyByEnv.end() ? known->second : KeyOfEnvName(name), item.substr(eq + 1));
        WarnIfUnknown(found.back().first, "variável " + name);
    }
    for (const auto& [key, value] : found) Set(key, value);
}

void Settings::Set(const std::string& key, const std::string& value) {
    if (key == "number.decimal_separator") {
        // Checked before anything is stored, so a refused separator leaves the old one in force.
        // An accepted one also changes the shared number formatting, which must agree with the
        // setting.
        if (value != "," && value != ".") {
            throw plat::Exception("Separador decimal inválido na configuração: '" + value + "' (use , ou .)");
        }
        plat::FormatSettings().DecimalSeparator = value[0];
    }
    if (IsSecretKey(key) && !value.empty()) secrets::Register(value);
    values_[key] = value;
}

std::optional<std::string> Settings::Find(const std::string& key) const {
    // A value set to empty still counts as set and hides the default. nullopt means neither a
    // value nor a default; Get flattens that to an empty string.
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = Defaults().find(key); it != Defaults().end()) return it->second;
    return std::nullopt;
}

std::string Settings::Get(const std::string& key) const { return Find(key).value_or(""); }

int Settings::GetInt(const std::string& key) const {
    const std::string value = plat::text::Trim(Get(key));
    int result = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
    // from_chars stops at the first character it cannot use, so the end must be compared: "7401x"
    // would otherwise pass as 7401. It also refuses a leading '+' and reports overflow in ec.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
        throw plat::Exception("Valor numérico inválido na configuração " + key + ": " + Shown(key, value));
    }
    return result;
}

void Settings::Reset() {
    values_.clear();
    // The separator in use lives outside values_, so clearing the map is not enough.
    plat::FormatSettings().DecimalSeparator = Defaults().at("number.decimal_separator")[0];
}

std::string WebURL() { return Settings::Instance().Get("server.host"); }

int WebPort() {
    const int port = Settings::Instance().GetInt("server.port");
    if (port < 1 || port > 65535) {
        throw plat::Exception("Porta do servidor de aplicação fora do intervalo 1-65535: " + std::to_string(port));
    }
    return port;
}

std::string FiliProc() { return Settings::Instance().Get("branch"); }

std::optional<double> UiScale() {
    const std::string text = plat::text::Trim(Settings::Instance().Get("ui.scale"));
    if (text.empty()) return std::nullopt;
    std::string number = text;
    std::replace(number.begin(), number.end(), ',', '.');
    double scale = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), scale);
    // The range is negated as a whole so that "nan", which from_chars accepts, is refused too.
    // Both "1,25" and "1.25" give 1.25, whatever number.decimal_separator says.
    if (error != std::errc() || end != number.data() + number.size() || !(scale >= 0.5 && scale <= 4))
        throw plat::Exception("Valor inválido para ui.scale: '" + text + "' (use um número de 0,5 a 4, como 1,25)");
    return scale;
}

DatabaseKind DbKind() {
    // Case and outer blanks do not matter. An unknown kind raises instead of falling back to
    // SQLite.
    const std::string kind = plat::text::Lower(plat::text::Trim(Settings::Instance().Get("database.kind")));
    if (kind == "sqlite") return DatabaseKind::SQLite;
    if (kind == "postgresql") return DatabaseKind::PostgreSQL;
    throw plat::Exception("Tipo de banco de dados desconhecido: '" + kind + "' (use sqlite ou postgresql)");
}

}  // namespace Morvane
