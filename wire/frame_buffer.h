#pragma once
// The bytes a connection has received and not yet taken, read ahead as far
// as the peer has sent them: a frame usually arrives whole in one receive,
// and what follows it (the next frame, when the peer sends ahead) waits here.
// Both ends of the protocol read their frames through one of these; nothing
// here touches a socket.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace wire {

class FrameBuffer {
public:
    explicit FrameBuffer(std::size_t readAhead);

    std::size_t Buffered() const { return end_ - start_; }
    // With nothing buffered: starts at the front again, and a large frame's
    // room goes back to the read-ahead size.
    void Restart();
    // The length the buffered header announces, once all of it is in.
    std::optional<std::uint32_t> Announced() const;
    // The next frame's body once it is whole in the buffer, taken from it;
    // the view lasts until the next Space(). A length of 0 or above maxFrame
    // raises ProtocolError as soon as the header shows it.
    std::optional<std::string_view> Take(std::size_t maxFrame);
    // Where the next receive goes: room at least for the rest of the frame
    // being read (its header, or all of it once the header is in), the
    // buffered part moved to the front or the room grown when it lacks.
    std::span<char> Space();
    void Received(std::size_t n) { end_ += n; }

private:
    // Never filled before it is received into: zeroing it would touch every
    // page of it for each new connection, while a frame usually takes one or two.
    void Allocate(std::size_t size);

    std::size_t readAhead_;
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t start_ = 0, end_ = 0;   // buffered: [start_, end_)
};

}  // namespace wire
