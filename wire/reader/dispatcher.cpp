/*
 * Routes events by the kind of the frame on top of the stack, and does itself the work that
 * belongs to no single part: the root, captured trees and failures. The goal decides what the
 * first event may open; from then on the part readers push and pop frames through the Dispatcher
 * and hand results back by Deliver or Captured. Both look at the top frame to find the receiver,
 * so a finished part must pop its own frame first.
 */
#include "wire/reader/dispatcher.h"

namespace wire::reader::parts {

void Dispatcher::DispatchToPart(const Event& e) {
    switch (frames_.Top().kind) {
        case Kind::Row: return packets_.InRow(frames_, e);
        case Kind::Rows: return packets_.InRows(frames_, e);
        case Kind::ValueArray: return values_.InArray(*this, e);
        case Kind::Root: return InRoot(e);
        case Kind::ValueObject: return values_.InObject(*this, e);
        case Kind::Body: return packets_.InBody(*this, e);
        case Kind::Fields: return packets_.InFields(*this, e);
        case Kind::FieldObject: return packets_.InFieldObject(*this, e);
        case Kind::Flags: return packets_.InFlags(*this, e);
        case Kind::Changes: return packets_.InChanges(*this, e);
        case Kind::ChangeObject: return packets_.InChangeObject(*this, e);
        case Kind::Request: return envelopes_.InRequest(*this, e);
        case Kind::Args: return envelopes_.InArgs(*this, e);
        case Kind::Envelope: return envelopes_.InEnvelope(*this, e);
        case Kind::Reply: return envelopes_.InReply(*this, e);
        case Kind::Capture: return InCapture(e);
    }
}

// Tree and Value take whatever JSON comes and a Field fails at once on a non-object. For the other
// goals a non-object is only skipped: the reader's object flag stays unset, and its Take or Check
// call reports that later.
void Dispatcher::InRoot(const Event& e) {
    switch (goal_) {
        case Goal::Tree: return Capture(e);
        case Goal::Value: return values_.Item(*this, e, valueDepthLimit_);
        case Goal::Field:
            if (e.type == Event::Type::StartObject) return packets_.StartField(*this);
            return RaiseChild("Campo não é um objeto");
        case Goal::Reply:
            if (e.type == Event::Type::StartObject) return envelopes_.StartReply(*this);
            return Ignore(e);
        case Goal::Request:
            if (e.type == Event::Type::StartObject) return envelopes_.StartRequest(*this);
            return Ignore(e);
        case Goal::Envelope:
        case Goal::EnvelopeTree:
            if (e.type == Event::Type::StartObject) return envelopes_.StartEnvelope(*this);
            return Ignore(e);
    }
}

static bool IsCatcher(Kind kind) {
    return kind == Kind::Root || kind == Kind::ValueObject || kind == Kind::Body || kind == Kind::Request ||
           kind == Kind::Envelope || kind == Kind::Reply;
}

// With Root, Request, Args and ValueArray open, Raise passes 3: the array is popped, then Args,
// which is no catcher, and Request notes the message as its args error. The search relies on Root
// staying at the bottom. Pop is the Dispatcher's own, so an array under construction is dropped
// along with its frame.
void Dispatcher::RaiseFrom(std::size_t from, const std::string& message) {
    while (frames_.Size() > from) Pop();
    while (!IsCatcher(frames_.Top().kind)) Pop();
    const Frame& catcher = frames_.Top();
    switch (catcher.kind) {
        case Kind::Root:
            // The first failure is the one reported.
            if (error_.empty()) error_ = message;
            break;
        case Kind::ValueObject: values_.NoteError(message); break;
        case Kind::Body: packets_.NoteFieldsError(message); break;
        case Kind::Request: envelopes_.NoteArgsError(message); break;
        case Kind::Reply: envelopes_.NotePayloadError(message); break;
        default: break;
    }
    frames_.SkipBeyond(catcher.depth);
}

void Dispatcher::Deliver(Variant value) {
    switch (frames_.Top().kind) {
        case Kind::Root: value_ = std::move(value); break;
        case Kind::ValueArray: values_.AddToArray(std::move(value)); break;
        case Kind::Args: envelopes_.AddArg(std::move(value)); break;
        case Kind::Reply: envelopes_.SetPayload(std::move(value)); break;
        default: break;
    }
}

void Dispatcher::Capture(const Event& e) {
    // A scalar is complete in one event, so it needs no frame.
    if (const Scalar* s = e.AsScalar()) return Captured(AsJson(*s));
    treeBuilder_.Begin(e.type == Event::Type::StartObject);
    frames_.PushCapture();
}

void Dispatcher::InCapture(const Event& e) {
    switch (e.type) {
        case Event::Type::Scalar: return treeBuilder_.Add(AsJson(*e.scalar));
        case Event::Type::Key: return treeBuilder_.Key(e.key);
        case Event::Type::StartObject:
        case Event::Type::StartArray: return treeBuilder_.Open(e.type == Event::Type::StartObject);
        case Event::Type::End:
            // Inner ends leave the depth above the frame's own. In [1,[2]] the first End closes
            // the inner list and the second finishes the capture.
            if (frames_.Depth() > frames_.Top().depth) return treeBuilder_.Close();
            Pop();
            return Captured(treeBuilder_.Take());
    }
}

void Dispatcher::Captured(json tree) {
    const Frame& f = frames_.Top();
    switch (f.kind) {
        case Kind::Root: tree_ = std::move(tree); return;
        case Kind::Flags: return packets_.UnknownFlag(tree);
        case Kind::Envelope: return envelopes_.Captured(f.slot, std::move(tree));
        default: return;
    }
}

// Moves the value out, so it can be taken once.
Variant Dispatcher::TakeValue() {
    if (!error_.empty()) Fail(error_);
    return std::move(value_);
}

FieldDef Dispatcher::TakeField() {
    if (!error_.empty()) Fail(error_);
    return packets_.TakeField();
}

}  // namespace wire::reader::parts
