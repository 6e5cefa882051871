#pragma once
// The JSON source of the wire reader: a body of text read by rapidjson's
// SAX reader and handed to a sink as plain events (OnScalar, OnKey,
// OnStart, OnEnd), every text checked as UTF-8, every number read from its
// text, and the limits checked on every event. Text that is not JSON, or
// that breaks a limit, raises ProtocolError with a message that never
// quotes the text (it may hold a password).
//
// This is where rapidjson 1.1 and its faults are dealt with, and only
// wire/json_reader.cpp may include it: rapidjson's definitions differ with
// the setting below.
//
// rapidjson scans texts and white space sixteen bytes at a time with SSE2,
// which every x86-64 processor has. Its scan of texts (in 1.1) takes the
// control bytes 0x1A to 0x1F for plain text, so a body that holds one is
// read a byte at a time instead (ReadJson).
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
// rapidjson 1.1's stack adds to a null pointer on its first push (later
// versions check first): harmless, but the sanitizers of the fuzz build
// (clang) stop on it, so its own functions go without that check.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "wire/json_reader.h"
#include "wire/reader/errors.h"
#include "wire/reader/json_limits.h"
#include "wire/reader/known_field_lists.h"
#include "wire/reader/number_text.h"
#include "wire/reader/scalar.h"
#include "wire/utf8.h"

namespace wire::reader::parts {

// rapidjson's in-place stream under another name, which its sixteen-byte
// scans are not declared for: it reads a byte at a time.
struct BytewiseStream : rapidjson::InsituStringStream {
    using rapidjson::InsituStringStream::GenericInsituStringStream;
};

}  // namespace wire::reader::parts

// Read through a copy, as the original stream is: a number read in place is
// handed over from where the original still points.
template <>
struct rapidjson::StreamTraits<wire::reader::parts::BytewiseStream> {
    enum { copyOptimization = 1 };
};

namespace wire::reader::parts {

// In place: texts are unescaped inside the parser's own copy of the body and
// handed over from there. Iterative: nesting never recurses in the parser.
// Numbers as text: the parser checks their form, and ReadNumber turns them
// into values (number_text.h). UTF-8 is checked on each whole text once it
// is unescaped (CheckText).
constexpr unsigned kParseFlags =
    rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// Zero bytes after the copy of the body: the end of the text for the parser,
// and room for its sixteen-byte loads.
constexpr std::size_t kPadding = 16;

// Any byte from 0x1A to 0x1F, which JSON never holds as it is: a text must
// escape it and it is no white space.
inline bool HoldsLateControlBytes(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (((word - kOnes * 0x20) & ~word & kHigh) == 0) continue;   // no byte below 0x20
        for (std::size_t j = i; j < i + 8; ++j)
            if (text[j] >= 0x1A && text[j] <= 0x1F) return true;
    }
    for (; i < text.size(); ++i)
        if (text[i] >= 0x1A && text[i] <= 0x1F) return true;
    return false;
}

// The handler rapidjson calls: checks and counts each event, then passes it on.
template <class Sink>
class RapidJsonEvents {
public:
    // `text`: the body as it came, which the parser's copy is of.
    RapidJsonEvents(Sink& sink, Limits limits, std::size_t offset, std::string_view text)
        : sink_(sink), limits_(limits), offset_(offset), text_(text) {}

    // The stream being parsed, for the place of an error found here.
    void Follow(rapidjson::InsituStringStream* stream) { stream_ = stream; }
    // Why the parse was stopped here, if it was.
    const std::string& Fatal() const { return fatal_; }

    bool Null() { return OnScalar(Scalar()); }
    bool Bool(bool b) { return OnScalar(Scalar::OfBool(b)); }
    // Numbers come as text (RawNumber); these five are the handler's form only.
    bool Int(int i) { return OnScalar(Scalar::OfInt(i)); }
    bool Uint(unsigned u) { return OnScalar(Scalar::OfUint(u)); }
    bool Int64(std::int64_t i) { return OnScalar(Scalar::OfInt(i)); }
    bool Uint64(std::uint64_t u) { return OnScalar(Scalar::OfUint(u)); }
    bool Double(double d) { return OnScalar(Scalar::OfDouble(d)); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        bool outOfRange = false;
        const std::optional<Scalar> number = ReadNumber(std::string_view(text, length), outOfRange);
        if (outOfRange) return Stop("JSON inválido (número fora do intervalo)");
        if (!number) return Stop(ByteError(stream_->Tell() + offset_));
        return OnScalar(*number);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return CheckText(text, length) && OnScalar(Scalar::OfText(std::string_view(text, length)));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!CheckText(text, length)) return false;
        if (!limits_.OnKey()) return Stop(limits_.Error());
        sink_.OnKey(std::string_view(text, length));
        return true;
    }
    bool StartObject() { return OnStart(true); }
    bool StartArray() {
        if (!OnStart(false)) return false;
        if (sink_.FieldListOpened()) TakeKnownOrWatch();
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return OnEnd(); }
    bool EndArray(rapidjson::SizeType) {
        const bool closesWatched = watched_ && limits_.Open() == watchedLevel_;
        OnEnd();
        if (closesWatched) RememberWatched();
        return true;
    }

private:
    bool OnScalar(const Scalar& s) {
        if (!limits_.OnScalar()) return Stop(limits_.Error());
        sink_.OnScalar(s);
        return true;
    }
    bool OnStart(bool object) {
        if (!limits_.OnStart(object)) return Stop(limits_.Error());
        sink_.OnStart(object);
        return true;
    }
    bool OnEnd() {
        limits_.OnEnd();
        sink_.OnEnd();
        return true;
    }
    // Every text once the parser has read it, escapes included (which may
    // give a lone surrogate, itself no UTF-8).
    bool CheckText(const char* text, std::size_t length) {
        if (IsValidUtf8(std::string_view(text, length))) return true;
        return Stop(ByteError(stream_->Tell() + offset_));
    }
    bool Stop(std::string message) {
        fatal_ = std::move(message);
        return false;
    }

    // A field list just opened: its '[' is where the parser stands (it steps
    // over it once this returns). One whose text is known is stepped over
    // to its ']', which the parser then reads as the end of an empty list,
    // and its fields are handed to the sink; any other is watched, to be
    // remembered once it is read.
    void TakeKnownOrWatch() {
        KnownFieldLists& lists = KnownFieldLists::OfThisThread();
        const std::size_t at = stream_->Tell();
        const KnownFieldList* known = lists.Find(stream_->src_, text_.size() - at);
        if (known && limits_.Pass(known->values, known->depth)) {
            stream_->src_ += known->text.size() - 2;
            sink_.TakeKnownFieldList(known->fields);
            return;
        }
        watched_ = true;
        watchedAt_ = at;
        watchedLevel_ = limits_.Open();
        watchedValues_ = limits_.Values();
        limits_.ResetPeak();
    }
    // The watched list has closed: the parser stands on its ']'.
    void RememberWatched() {
        watched_ = false;
        const std::vector<plat::FieldDef>* fields = sink_.FieldListRead();
        if (!fields) return;
        KnownFieldLists::OfThisThread().Remember(text_.substr(watchedAt_, stream_->Tell() - watchedAt_ + 1),
                                                 limits_.Values() - watchedValues_, limits_.Peak() - watchedLevel_,
                                                 *fields);
    }

    Sink& sink_;
    JsonLimits limits_;
    std::size_t offset_;    // bytes of the body before the text parsed
    std::string_view text_;
    bool watched_ = false;   // a field list is being read, to be remembered
    std::size_t watchedAt_ = 0, watchedValues_ = 0;
    int watchedLevel_ = 0;
    rapidjson::InsituStringStream* stream_ = nullptr;
    std::string fatal_;
};

// Reads the whole body into the sink's events, or raises ProtocolError.
template <class Sink>
void ReadJson(std::string_view text, Limits limits, Sink& sink) {
    // nlohmann's parser skipped a byte order mark; peers that send one still work.
    const std::size_t bom = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    text.remove_prefix(bom);
    // One copy per thread, kept between frames unless a large one made it large.
    thread_local std::string copy;
    copy.assign(text);
    copy.append(kPadding, '\0');
    RapidJsonEvents<Sink> events(sink, limits, bom, text);
    const auto parse = [&](auto stream) {
        events.Follow(&stream);
        rapidjson::Reader parser;
        const rapidjson::ParseResult result = parser.Parse<kParseFlags>(stream, events);
        events.Follow(nullptr);
        return std::pair(result, stream.Tell());
    };
    const auto [result, end] = HoldsLateControlBytes(text) ? parse(BytewiseStream(copy.data()))
                                                           : parse(rapidjson::InsituStringStream(copy.data()));
    if (copy.capacity() > (std::size_t{1} << 20)) std::string().swap(copy);
    if (result.IsError()) {
        if (!events.Fatal().empty()) Fail(events.Fatal());
        if (result.Code() == rapidjson::kParseErrorNumberTooBig) Fail("JSON inválido (número fora do intervalo)");
        // The parser's own text would describe the input, which may hold a password.
        Fail(ByteError(result.Offset() + bom));
    }
    // A NUL byte reads as the end of the text: anything after it is no JSON.
    if (end != text.size()) Fail(ByteError(end + bom));
}

}  // namespace wire::reader::parts
