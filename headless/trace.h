#pragma once
// The headless host's trace: one line per thing the operator would see or
// the screen would send, texts as JSON strings (UTF-8 kept as it is).
//
// Secrets never reach the trace. A value prints as "********" where it stands
// when it is registered as a secret (secrets::IsSecret) or when it belongs
// to a secret column (secrets::IsSecretColumn, TField::Secret), inside packets
// and deltas as well. Every line then goes through a last scrub that replaces
// any secret seen so far, and any watched text that has meanwhile become a
// secret (a typed password), wherever it appears in the line.
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dataset.h"
#include "platform/variant.h"

namespace headless {

inline constexpr const char* kMasked = "********";

class Trace {
public:
    explicit Trace(std::ostream& out) : out_(out) {}

    // Writes one line (scrubbed) and flushes, so that a reader sees it at once.
    void Print(const std::string& line);
    std::string Scrub(std::string line) const;

    // A value that is a secret for good (it was masked somewhere).
    void Learn(const std::string& secret);
    // A text typed by the operator: scrubbed once the platform calls it a secret.
    void Watch(const std::string& text);

    // Formatting with masking; the masked values are learnt.
    static std::string Quote(const std::string& text);
    nlohmann::json Value(const plat::Variant& value, bool secretColumn = false);
    plat::Variant Masked(const plat::Variant& value);     // for the wire encoding
    std::string Call(const std::string& method, const std::vector<plat::Variant>& args);
    static std::string Row(const nlohmann::json& cells);  // "  row [...]"
    static std::string Json(const nlohmann::json& value);
    // A password column: marked on the field or registered by name.
    static bool SecretField(const plat::TField* field);

private:
    plat::Variant MaskCell(const plat::Variant& value, bool secretColumn);
    std::vector<plat::Row> MaskRows(const std::vector<plat::Row>& rows, const std::vector<bool>& secret);

    std::ostream& out_;
    std::set<std::string> learnt_;
    std::set<std::string> watched_;
};

}  // namespace headless
