/*
 * Turns values into trace text and masks secrets in two passes. Value, Masked and Call replace
 * secret values while their kind and column are still known, and note the masked strings in
 * learnt_. Print then sends the finished line through Scrub, which searches it for those strings
 * and for watched texts that the registry now calls secrets. The second pass knows only what this
 * Trace object has met so far, so a value must be formatted before the lines that may repeat it
 * are printed.
 */
#include "headless/trace.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "secrets/registry.h"
#include "wire/codec.h"

namespace headless {

namespace {

// Secrets shorter than this are masked only where they stand as a whole
// quoted text: scrubbing a two-letter password out of every word would make
// the trace unreadable without hiding anything.
constexpr size_t kMinScrubLength = 4;

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text cannot loop. An empty text would be found at every position, hence the early return.
void ReplaceAll(std::string& line, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t pos = line.find(what); pos != std::string::npos; pos = line.find(what, pos + with.size()))
        line.replace(pos, what.size(), with);
}

bool OnlyStars(const std::string& text) {
    return text.find_first_not_of('*') == std::string::npos;
}

// Blank cells stay visible even in a secret column, so the trace still shows that no password is
// set.
bool Blank(const plat::Variant& value) {
    return value.IsNullOrUnassigned() || (value.kind() == plat::Variant::Kind::String && value.AsString().empty());
}

}  // namespace

// The replace handler puts a substitute character where the text is not valid UTF-8; the default
// handler would throw and lose the line.
std::string Trace::Json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool Trace::SecretField(const plat::TField* field) {
    return field && (field->Secret || secrets::IsSecretColumn(field->FieldName()));
}

std::string Trace::Quote(const std::string& text) { return Json(nlohmann::json(text)); }

std::string Trace::Row(const nlohmann::json& cells) { return "  row " + Json(cells); }

// A text made only of stars is refused, because learning the mask would make Scrub rewrite its own
// output.
void Trace::Learn(const std::string& secret) {
    if (!secret.empty() && !OnlyStars(secret)) learnt_.insert(secret);
}

void Trace::Watch(const std::string& text) {
    if (!text.empty() && !OnlyStars(text)) watched_.insert(text);
}

// Watched texts are tested against the registry at each call, not when they are added, since a
// typed password may be registered only later.
std::string Trace::Scrub(std::string line) const {
    std::vector<std::string> secrets(learnt_.begin(), learnt_.end());
    for (const auto& text : watched_)
        if (secrets::IsSecret(text)) secrets.push_back(text);
    // Longest first, so that a secret inside a longer one does not split it.
    std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });

    const std::string quotedMask = Quote(kMasked);
    for (const auto& secret : secrets) {
        // The quoted form is replaced at any length: with the secret ab, "ab" is masked while
        // table stays readable. The form without its outer quotes catches escaped text: a"bcd is
        // quoted as "a\"bcd", and a\"bcd is what stands inside a longer JSON string.
        const std::string quoted = Quote(secret);
        ReplaceAll(line, quoted, quotedMask);
        if (plat::text::Length(secret) < kMinScrubLength) continue;
        ReplaceAll(line, secret, kMasked);
        // The same text as it stands escaped inside a JSON string.
        ReplaceAll(line, quoted.substr(1, quoted.size() - 2), kMasked);
    }
    return line;
}

void Trace::Print(const std::string& line) { out_ << Scrub(line) << '\n' << std::flush; }

// In a secret column the whole value becomes the mask whatever its kind, though only strings are
// learnt. Other values are judged by their content in Masked.
plat::Variant Trace::MaskCell(const plat::Variant& value, bool secretColumn) {
    using Kind = plat::Variant::Kind;
    if (secretColumn && !Blank(value)) {
        if (value.kind() == Kind::String) Learn(value.AsString());
        return plat::Variant(std::string(kMasked));
    }
    return Masked(value);
}

std::vector<plat::Row> Trace::MaskRows(const std::vector<plat::Row>& rows, const std::vector<bool>& secret) {
    std::vector<plat::Row> masked;
    masked.reserve(rows.size());
    for (const auto& row : rows) {
        plat::Row out;
        out.reserve(row.size());
        // A cell beyond the end of the flags counts as one of an ordinary column, yet its content
        // is still checked.
        for (size_t i = 0; i < row.size(); ++i) out.push_back(MaskCell(row[i], i < secret.size() && secret[i]));
        masked.push_back(std::move(out));
    }
    return masked;
}

// Keeps the kind of the value, so the result can still go through the wire encoding. Arrays are
// walked recursively; packets and deltas take their secret columns from their own field names.
plat::Variant Trace::Masked(const plat::Variant& value) {
    using Kind = plat::Variant::Kind;
    auto secretFlags = [](const std::vector<plat::FieldDef>& fields) {
        std::vector<bool> flags;
        for (const auto& field : fields) flags.push_back(secrets::IsSecretColumn(field.name));
        return flags;
    };
    switch (value.kind()) {
        case Kind::String:
            if (secrets::IsSecret(value.AsString())) {
                Learn(value.AsString());
                return plat::Variant(std::string(kMasked));
            }
            return value;
        case Kind::Array: {
            std::vector<plat::Variant> items;
            for (const auto& item : value.AsArray()) items.push_back(Masked(item));
            return plat::Variant::Array(std::move(items));
        }
        case Kind::Packet: {
            plat::DataPacket packet = value.AsPacket();
            packet.rows = MaskRows(packet.rows, secretFlags(packet.fields));
            return plat::Variant::FromPacket(std::move(packet));
        }
        case Kind::Delta: {
            plat::DeltaPacket delta = value.AsDelta();
            const auto flags = secretFlags(delta.fields);
            for (auto& change : delta.changes) {
                // MaskRows returns as many rows as it is given, so front() on a list of one row is
                // valid.
                change.oldValues = MaskRows({change.oldValues}, flags).front();
                change.newValues = MaskRows({change.newValues}, flags).front();
            }
            return plat::Variant::FromDelta(std::move(delta));
        }
        default:
            return value;
    }
}

nlohmann::json Trace::Value(const plat::Variant& value, bool secretColumn) {
    using Kind = plat::Variant::Kind;
    const plat::Variant masked = MaskCell(value, secretColumn);
    switch (masked.kind()) {
        case Kind::Unassigned:
        case Kind::Null: return nullptr;
        case Kind::Bool: return masked.AsBool();
        case Kind::Int: return masked.AsInt();
        case Kind::Float: return masked.AsFloat();
        case Kind::String: return masked.AsString();
        case Kind::Array: {
            nlohmann::json items = nlohmann::json::array();
            // The items have been masked already; a second pass over a mask changes nothing, as
            // Learn refuses stars.
            for (const auto& item : masked.AsArray()) items.push_back(Value(item));
            return items;
        }
        default: return wire::EncodeValue(masked);   // packets inside a value: the wire form
    }
}

std::string Trace::Call(const std::string& method, const std::vector<plat::Variant>& args) {
    nlohmann::json encoded = nlohmann::json::array();
    for (const auto& arg : args) encoded.push_back(wire::EncodeValue(Masked(arg)));
    return "call " + method + " " + Json(encoded);
}

}  // namespace headless
