#pragma once
// The field lists of packets and change sets read lately on this thread,
// each beside the exact text it was read from. A server sends the same few
// lists in every reply (and a client the same in every save), so a list
// whose text is byte for byte one of these is taken as it was read then,
// without reading its text again: the same bytes give the same fields, the
// same checks and the same counts against the limits, which the JSON source
// still applies (json_source.h). Only lists read without a fault are kept.
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace wire::reader::parts {

struct KnownFieldList {
    std::string text;      // from its '[' to its ']', as it came
    std::size_t values = 0;   // what it counts against the limit of values
    int depth = 0;            // its nesting inside its own brackets
    std::vector<plat::FieldDef> fields;
};

class KnownFieldLists {
public:
    // A longer list is read each time rather than kept.
    static constexpr std::size_t kLongestText = 16 * 1024;

    // The list whose whole text starts at `at`, with `available` bytes of
    // text from there; nullptr when none is.
    const KnownFieldList* Find(const char* at, std::size_t available) const {
        for (const KnownFieldList& known : lists_)
            if (!known.text.empty() && known.text.size() <= available &&
                std::memcmp(known.text.data(), at, known.text.size()) == 0)
                return &known;
        return nullptr;
    }

    void Remember(std::string_view text, std::size_t values, int depth, const std::vector<plat::FieldDef>& fields) {
        if (text.size() > kLongestText) return;
        KnownFieldList& slot = lists_[next_];
        next_ = (next_ + 1) % lists_.size();
        slot.text.assign(text);
        slot.values = values;
        slot.depth = depth;
        slot.fields = fields;
    }

    static KnownFieldLists& OfThisThread() {
        thread_local KnownFieldLists lists;
        return lists;
    }

private:
    std::array<KnownFieldList, 8> lists_;
    std::size_t next_ = 0;   // the slot the next list takes, the oldest
};

}  // namespace wire::reader::parts
