#pragma once
// The open parts of the format, one frame each, over the nesting of the
// JSON that holds them; and the part being skipped, if any: a part that is
// not read (an unknown key's value, the rest of a malformed part) is
// skipped whole, its events never reaching a part reader.
#include <cstdint>
#include <vector>

#include "wire/reader/event.h"

namespace wire::reader::parts {

enum class Kind : std::uint8_t {
    Root, ValueArray, ValueObject, Body, Fields, FieldObject, Flags, Rows, Row, Changes, ChangeObject,
    Request, Args, Envelope, Reply, Capture
};
// What the value after the last key is for.
enum class Slot : std::uint8_t {
    None, Ignore, Packet, Delta, Fields, Rows, Changes, Name, Type, Size, Flags, Key, Origin, Op, Old, New,
    Id, Server, Method, Operator, Sending, Args, Reply, Ok, Payload, Message
};
struct Frame {
    Kind kind;
    Slot slot;
    int depth;        // nesting inside this frame's object or array (outside it, for a capture)
    int valueDepth;   // nesting still allowed to the values it holds
};

class FrameStack {
public:
    explicit FrameStack(int rootValueDepth) { frames_.push_back({Kind::Root, Slot::None, 0, rootValueDepth}); }

    Frame& Top() { return frames_.back(); }
    const Frame& Top() const { return frames_.back(); }
    std::size_t Size() const { return frames_.size(); }
    void Push(Kind kind, int valueDepth) { frames_.push_back({kind, Slot::None, depth_, valueDepth}); }
    // A capture's frame closes with the value that opened it.
    void PushCapture() { frames_.push_back({Kind::Capture, Slot::None, depth_ - 1, 0}); }
    void Pop() { frames_.pop_back(); }

    // The nesting of the JSON, with every opening and closing of the text.
    int Depth() const { return depth_; }
    void Opened() { ++depth_; }
    // False while the closing belongs to a skipped part (the one that ends
    // it included).
    bool Closed() {
        --depth_;
        if (skipTo_ < 0) return true;
        if (depth_ == skipTo_) skipTo_ = -1;
        return false;
    }

    bool Skipping() const { return skipTo_ >= 0; }
    // Skips the value that starts with this event.
    void Skip(const Event& e) {
        if (e.IsStart()) skipTo_ = depth_ - 1;
    }
    // Skips what is open beyond this nesting.
    void SkipBeyond(int depth) {
        if (depth_ > depth) skipTo_ = depth;
    }

private:
    std::vector<Frame> frames_;
    int depth_ = 0;
    int skipTo_ = -1;   // skipping until the nesting is back to this
};

}  // namespace wire::reader::parts
