/*
 * Turns the events of one value into a Variant and hands it to the frame on top. Item takes the
 * first event: a scalar is delivered at once, while a list or object pushes a frame that InArray
 * or InObject then serves. At its end each pops that frame and delivers to the parent, so nested
 * values finish from the inside out.
 */
#include "wire/reader/value_reader.h"

#include "wire/reader/dispatcher.h"

namespace wire::reader::parts {

void ValueReader::Item(Dispatcher& d, const Event& e, int valueDepth) {
    if (const Scalar* s = e.AsScalar()) return d.Deliver(AsValue(*s));
    if (valueDepth <= 0) return d.RaiseChild("Valor aninhado além do limite");
    if (e.type == Event::Type::StartArray) {
        d.Push(Kind::ValueArray, valueDepth - 1);
        arrays_.emplace_back();
    } else {
        d.Push(Kind::ValueObject, valueDepth - 1);
        object_ = ObjectState{};
    }
}

void ValueReader::InArray(Dispatcher& d, const Event& e) {
    if (e.type != Event::Type::End) return Item(d, e, d.Top().valueDepth);
    // The items are moved out while the frame is still open; Deliver has to follow Pop, or the
    // array would go to itself instead of its parent.
    Variant array = Variant::Array(std::move(arrays_.back()));
    d.Pop();
    d.Deliver(std::move(array));
}

void ValueReader::InObject(Dispatcher& d, const Event& e) {
    Frame& f = d.Top();
    switch (e.type) {
        case Event::Type::Key:
            if (e.key == "packet" || e.key == "delta") {
                (e.key == "packet" ? object_.packet : object_.delta) = true;
                f.slot = e.key == "packet" ? Slot::Packet : Slot::Delta;
                object_.result = Variant();   // a repeated key: the last one counts
                object_.error.clear();
            } else {
                object_.other = true;
                f.slot = Slot::Ignore;
            }
            return;
        case Event::Type::End: {
            // Equal flags mean neither key or both, so {} fails too. This comes before the stored
            // error: {"packet": 5, "x": 1} is reported as an unknown shape.
            if (object_.packet == object_.delta || object_.other) return d.Raise("Objeto de formato desconhecido");
            if (!object_.error.empty()) return d.Raise(object_.error);
            Variant value = std::move(object_.result);
            d.Pop();
            return d.Deliver(std::move(value));
        }
        default:
            if (f.slot != Slot::Packet && f.slot != Slot::Delta) return d.Ignore(e);
            if (e.type == Event::Type::StartObject) return d.Packets().StartBody(d, f.slot == Slot::Delta);
            object_.error = f.slot == Slot::Delta ? "Conjunto de alterações não é um objeto" : "Pacote não é um objeto";
            return d.Ignore(e);
    }
}

}  // namespace wire::reader::parts
