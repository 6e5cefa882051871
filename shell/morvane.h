#pragma once
// The shell's configuration: application-server address, current branch,
// local database, and the few settings of the shared library. Read from a
// configuration file ("key = value" lines, '#' comments), then overridden by
// environment variables (SUP_ + the key in upper case with '.' as '_', e.g.
// server.host -> SUP_SERVER_HOST), then by values set at run time.
#include <map>
#include <optional>
#include <string>

#include "db/target.h"

namespace Morvane {

using DatabaseKind = db::Kind;

// Known keys and their defaults:
//   server.host = 127.0.0.1          server.port = 7401
//   server.connect_timeout_ms = 3000 server.call_timeout_ms = 30000
//   wire.max_frame = 16777216
//   branch = (empty)                 database.kind = sqlite
//   database.path = sup09401.db      database.conninfo = (empty, PostgreSQL)
//   crypto.key = (empty: scrambling a password is refused)
//   number.decimal_separator = ,
class Settings {
public:
    static Settings& Instance();

    void LoadFile(const std::string& path);   // raises on an unreadable or malformed file
    void LoadEnvironment();
    void Set(const std::string& key, const std::string& value);
    std::optional<std::string> Find(const std::string& key) const;
    std::string Get(const std::string& key) const;   // the default when not set
    int GetInt(const std::string& key) const;        // raises on a value that is no number
    void Reset();                                    // back to the defaults (tests)

private:
    std::map<std::string, std::string> values_;
};

// Unknown setting names are warned about on standard error, naming the
// nearest known key: a misspelt key would otherwise be ignored in silence.
// `where` says where the setting came from ("FILE:LINE", a variable, a
// script line).
std::optional<std::string> UnknownKeyWarning(const std::string& key);
void WarnIfUnknown(const std::string& key, const std::string& where);

std::string WebURL();    // server.host
int WebPort();           // server.port
std::string FiliProc();  // branch
DatabaseKind DbKind();   // database.kind: "sqlite" or "postgresql"

}  // namespace Morvane
