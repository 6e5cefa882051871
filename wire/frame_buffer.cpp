/*
 * Received bytes sit between two offsets in one block, and frame bodies are handed out as views
 * into it, without a copy. A receive loop calls Take until it gives nothing, then Space, then
 * Received with the count that arrived. Taking a frame moves just the front offset; the bytes
 * themselves move when Space lacks room.
 */
#include "wire/frame_buffer.h"

#include <algorithm>

#include "wire/framing.h"

namespace wire {

FrameBuffer::FrameBuffer(std::size_t readAhead) : readAhead_(readAhead) { Allocate(readAhead); }

void FrameBuffer::Allocate(std::size_t size) {
    auto room = std::make_unique_for_overwrite<char[]>(size);
    if (bytes_) std::copy(bytes_.get() + start_, bytes_.get() + end_, room.get());
    bytes_ = std::move(room);
    size_ = size;
    // Needs the old start_, so start_ is zeroed after it.
    end_ -= start_;
    start_ = 0;
}

void FrameBuffer::Restart() {
    // Emptied first, so that Allocate has nothing to copy into the smaller room.
    start_ = end_ = 0;
    if (size_ > readAhead_) Allocate(readAhead_);
}

std::optional<std::uint32_t> FrameBuffer::Announced() const {
    if (Buffered() < kFrameHeaderSize) return std::nullopt;
    return DecodeLength(reinterpret_cast<const unsigned char*>(bytes_.get() + start_));
}

std::optional<std::string_view> FrameBuffer::Take(std::size_t maxFrame) {
    const std::optional<std::uint32_t> length = Announced();
    if (!length) return std::nullopt;
    CheckFrameLength(*length, maxFrame);
    const std::size_t whole = kFrameHeaderSize + *length;
    if (Buffered() < whole) return std::nullopt;
    const std::string_view body(bytes_.get() + start_ + kFrameHeaderSize, *length);
    start_ += whole;
    return body;
}

std::span<char> FrameBuffer::Space() {
    const std::optional<std::uint32_t> length = Announced();
    const std::size_t needed = kFrameHeaderSize + (length ? *length : 0);
    // With 4096 bytes of room, start_ at 4000 and a frame of 104 in all, 96 are left: the bytes
    // move to the front, as the room itself suffices.
    if (size_ - start_ < needed) {
        if (size_ < needed) Allocate(needed);
        else {
            std::copy(bytes_.get() + start_, bytes_.get() + end_, bytes_.get());
            end_ -= start_;
            start_ = 0;
        }
    }
    return {bytes_.get() + end_, size_ - end_};
}

}  // namespace wire
