#pragma once
// The limits on the JSON itself (Limits in json_reader.h), checked on every
// event of the text, in a part that is read or skipped alike, so that a
// hostile frame is refused before it turns into values: the nesting of
// arrays and objects, and the values, counted by the separators and
// openings of the text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "wire/json_reader.h"

namespace wire::reader::parts {

class JsonLimits {
public:
    explicit JsonLimits(Limits limits) : limits_(limits) {}

    // Each is false once a limit is broken; Error() says which.
    bool OnScalar() { return CountItem(); }
    bool OnKey() { return CountMember(); }
    bool OnStart(bool object) {
        if (!CountItem() || !CountSeparator()) return false;
        open_.push_back(object ? kInObject : 0);
        peak_ = std::max(peak_, open_.size());
        if (limits_.depth != 0 && static_cast<int>(open_.size()) > limits_.depth) return Broken("JSON aninhado além do limite");
        return true;
    }
    void OnEnd() { open_.pop_back(); }

    // For a stretch of text taken as it was read before (known_field_lists.h):
    // the values counted so far, the nesting open now, and the deepest
    // nesting since the last ResetPeak.
    std::size_t Values() const { return values_; }
    int Open() const { return static_cast<int>(open_.size()); }
    int Peak() const { return static_cast<int>(peak_); }
    void ResetPeak() { peak_ = open_.size(); }
    // Counts the whole content of the array open now, up to its closing,
    // that counts `values` and nests `depth` deeper: true when it breaks no limit
    // (and is counted), false when it would, to be read event by event so
    // that the limit is reported where it is broken.
    bool Pass(std::size_t values, int depth) {
        if (limits_.values != 0 && values_ + values > limits_.values) return false;
        if (limits_.depth != 0 && Open() + depth > limits_.depth) return false;
        values_ += values;
        return true;
    }

    const std::string& Error() const { return error_; }

private:
    static constexpr std::uint8_t kInObject = 1, kHasItem = 2;

    bool CountSeparator() { return ++values_ <= limits_.values || limits_.values == 0 || TooManyValues(); }
    [[gnu::noinline]] bool TooManyValues() {
        return Broken("JSON com valores demais (mais de " + std::to_string(limits_.values) + ")");
    }
    // An item of an array after the first is one more separator; a member's
    // value is counted with its key.
    bool CountItem() {
        if (open_.empty() || (open_.back() & kInObject)) return true;
        if (open_.back() & kHasItem) return CountSeparator();
        open_.back() |= kHasItem;
        return true;
    }
    bool CountMember() {
        if (open_.back() & kHasItem) return CountSeparator();
        open_.back() |= kHasItem;
        return true;
    }
    bool Broken(std::string message) {
        error_ = std::move(message);
        return false;
    }

    Limits limits_;
    std::vector<std::uint8_t> open_;   // per open array or object: kInObject, kHasItem
    std::size_t values_ = 0;
    std::size_t peak_ = 0;
    std::string error_;
};

}  // namespace wire::reader::parts
