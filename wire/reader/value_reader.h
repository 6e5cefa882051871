#pragma once
// The reader of values (docs/protocol.md, "Values"): scalars, variant
// arrays, and the two object shapes, {"packet": ...} and {"delta": ...},
// whose bodies the packet reader reads.
#include <string>
#include <vector>

#include "wire/reader/event.h"

namespace wire::reader::parts {

class Dispatcher;

class ValueReader {
public:
    // A value where one is expected: an argument, a payload, an item; it
    // goes to the frame on top once it is whole (Dispatcher::Deliver).
    void Item(Dispatcher& d, const Event& e, int valueDepth);
    void InArray(Dispatcher& d, const Event& e);
    void InObject(Dispatcher& d, const Event& e);

    // From the dispatcher: an item of the innermost array, and that array
    // closed or given up.
    void AddToArray(Variant value) { arrays_.back().push_back(std::move(value)); }
    void DropArray() { arrays_.pop_back(); }
    // From the packet reader: the packet or change set of the open object,
    // or why it is malformed.
    void SetContent(Variant value) { object_.result = std::move(value); }
    void NoteError(std::string message) { object_.error = std::move(message); }

private:
    // A value object. Only one is open at a time, as are the body, field and
    // change of the packet reader: packets hold no values.
    struct ObjectState {
        bool packet = false, delta = false, other = false;
        Variant result;
        std::string error;
    };

    std::vector<std::vector<Variant>> arrays_;   // one per open ValueArray
    ObjectState object_;
};

}  // namespace wire::reader::parts
