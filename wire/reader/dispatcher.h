#pragma once
// The wire format over the events of the JSON source (json_source.h): a
// stack of frames, one per open part of the format, each event handed to
// the reader of the part on top, each finished part to the frame that
// waits for it; values are built as they arrive.
//
// A malformed part is noted by the nearest frame that can go on without it
// (a catcher) and the rest of that part is skipped, so that the whole text
// is still checked as JSON and the outer parts (the id of a request, the
// envelope of a reply) are still read: a JSON error always wins over a
// malformed value, as when the text was parsed before it was decoded.
// Where the order of keys could change which error is reported, the part
// readers gather the facts and judge them at the object's end.
#include <string>
#include <string_view>

#include "wire/reader/envelope_reader.h"
#include "wire/reader/frame_stack.h"
#include "wire/reader/packet_reader.h"
#include "wire/reader/tree_builder.h"
#include "wire/reader/value_reader.h"

namespace wire::reader::parts {

// What the text is read as.
enum class Goal { Tree, Value, Field, Reply, Request, Envelope, EnvelopeTree };

class Dispatcher {
public:
    Dispatcher(Goal goal, int valueDepthLimit)
        : goal_(goal), valueDepthLimit_(valueDepthLimit), frames_(valueDepthLimit), envelopes_(goal == Goal::EnvelopeTree) {}

    // ---- the JSON source's events; a packet's cells go straight into its row

    void OnScalar(const Scalar& s) {
        if (frames_.Skipping()) return;
        if (frames_.Top().kind == Kind::Row) return packets_.AddToRow(s);   // most of any packet
        Dispatch(Event{Event::Type::Scalar, &s, {}});
    }
    void OnKey(std::string_view key) {
        if (!frames_.Skipping()) Dispatch(Event{Event::Type::Key, nullptr, key});
    }
    void OnStart(bool object) {
        frames_.Opened();
        if (!frames_.Skipping()) Dispatch(Event{object ? Event::Type::StartObject : Event::Type::StartArray, nullptr, {}});
    }
    void OnEnd() {
        if (frames_.Closed()) Dispatch(Event{Event::Type::End, nullptr, {}});
    }

    // ---- field lists taken as they were read before (known_field_lists.h)

    // The array just opened is the field list of a body.
    bool FieldListOpened() const { return !frames_.Skipping() && frames_.Top().kind == Kind::Fields; }
    // The list just opened holds these fields; its end comes next.
    void TakeKnownFieldList(const std::vector<FieldDef>& fields) { packets_.TakeKnownFields(fields); }
    // The fields of the list that just closed, when it was read without a fault.
    const std::vector<FieldDef>* FieldListRead() const {
        if (frames_.Skipping() || frames_.Top().kind != Kind::Body) return nullptr;
        return packets_.FieldsRead();
    }

    // ---- for the part readers

    Frame& Top() { return frames_.Top(); }
    void Push(Kind kind, int valueDepth = 0) { frames_.Push(kind, valueDepth); }
    void Pop() {
        if (frames_.Top().kind == Kind::ValueArray) values_.DropArray();
        frames_.Pop();
    }
    // Skips the value that starts with this event.
    void Ignore(const Event& e) { frames_.Skip(e); }
    // The frame on top fails.
    void Raise(const std::string& message) { RaiseFrom(frames_.Size() - 1, message); }
    // The value that starts with this event, inside the frame on top, fails.
    void RaiseChild(const std::string& message) { RaiseFrom(frames_.Size(), message); }
    // A finished value, to the frame that expects it.
    void Deliver(Variant value);
    // The value that starts with this event, kept as a tree for the frame on
    // top (see Captured).
    void Capture(const Event& e);

    ValueReader& Values() { return values_; }
    PacketReader& Packets() { return packets_; }

    // ---- results, once the text is read; each raises ProtocolError when the
    // part it takes is malformed

    json TakeTree() { return std::move(tree_); }
    Variant TakeValue();
    FieldDef TakeField();
    Variant TakeReply() { return envelopes_.TakeReply(); }
    ParsedRequest TakeRequest() { return envelopes_.TakeRequest(); }
    void CheckEnvelope(std::int64_t expectedId) const { envelopes_.CheckEnvelope(expectedId); }
    json TakeReplyTree() { return envelopes_.TakeReplyTree(); }

private:
    void Dispatch(const Event& e) {
        switch (frames_.Top().kind) {
            case Kind::Row: return packets_.InRow(frames_, e);
            case Kind::Rows: return packets_.InRows(frames_, e);
            default: return DispatchToPart(e);
        }
    }
    void DispatchToPart(const Event& e);
    void InRoot(const Event& e);
    void InCapture(const Event& e);
    void Captured(json tree);
    // The frames from `from` up fail with `message`: the nearest catcher below
    // notes it, and the rest of what it holds open is skipped.
    void RaiseFrom(std::size_t from, const std::string& message);

    Goal goal_;
    int valueDepthLimit_;
    FrameStack frames_;
    ValueReader values_;
    PacketReader packets_;
    EnvelopeReader envelopes_;
    TreeBuilder treeBuilder_;

    // Results of the root.
    std::string error_;
    Variant value_;
    json tree_;
};

}  // namespace wire::reader::parts
