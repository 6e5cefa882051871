#include "wire/json_reader.h"

// rapidjson scans texts and white space sixteen bytes at a time with SSE2,
// which every x86-64 processor has. Its scan of texts (in 1.1) takes the
// control bytes 0x1A to 0x1F for plain text, so a body that holds one is
// read a byte at a time instead (Run). Only this file may include rapidjson
// with this setting: its definitions differ from those without it.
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

#include <algorithm>
#include <cstring>
#include <limits>

#include "wire/json_parts.h"
#include "wire/utf8.h"

namespace wire::reader {
namespace {

using plat::Change;
using plat::ChangeOp;
using plat::FieldDef;
using plat::FieldType;
using plat::Row;
using plat::Variant;
using namespace parts;

[[noreturn]] void Fail(const std::string& message) { throw ProtocolError(message); }

// In place: texts are unescaped inside the parser's own copy of the body and
// handed over from there. Iterative: nesting never recurses in the parser.
// Numbers as text: the parser checks their form, and ReadNumber turns them
// into values to the last bit (the conversion of rapidjson 1.1, even with
// kParseFullPrecisionFlag, reads 0.0e-30 as 1.2e-240). UTF-8 is checked on
// each whole text once it is unescaped (CheckText).
constexpr unsigned kParseFlags =
    rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// Zero bytes after the copy of the body: the end of the text for the parser,
// and room for its sixteen-byte loads.
constexpr std::size_t kPadding = 16;

// rapidjson's in-place stream under another name, which its sixteen-byte
// scans are not declared for: it reads a byte at a time.
struct BytewiseStream : rapidjson::InsituStringStream {
    using rapidjson::InsituStringStream::GenericInsituStringStream;
};

}  // namespace
}  // namespace wire::reader

// Read through a copy, as the original stream is: a number read in place is
// handed over from where the original still points.
template <>
struct rapidjson::StreamTraits<wire::reader::BytewiseStream> {
    enum { copyOptimization = 1 };
};

namespace wire::reader {
namespace {

// What the text is read as.
enum class Goal { Tree, Value, Field, Reply, Request, Envelope, EnvelopeTree };

// The parser's events drive a stack of frames, one per open part of the
// format; values are built as they arrive. A malformed part is noted by the
// nearest frame that can go on without it (a catcher) and the rest of that
// part is skipped, so that the whole text is still checked as JSON and the
// outer parts (the id of a request, the envelope of a reply) are still read:
// a JSON error always wins over a malformed value, as when the text was
// parsed before it was decoded. Where the order of keys could change which
// error is reported, the facts are gathered and judged at the object's end.
class Handler {
public:
    Handler(Goal goal, Limits limits, int valueDepthLimit) : goal_(goal), limits_(limits), valueDepthLimit_(valueDepthLimit) {
        frames_.push_back({Kind::Root, Slot::None, 0, valueDepthLimit});
    }

    void Run(std::string_view text) {
        // nlohmann's parser skipped a byte order mark; peers that send one still work.
        const std::size_t bom = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        text.remove_prefix(bom);
        offset_ = bom;
        // One copy per thread, kept between frames unless a large one made it large.
        thread_local std::string copy;
        copy.assign(text);
        copy.append(kPadding, '\0');
        const auto parse = [&](auto stream) {
            stream_ = &stream;
            rapidjson::Reader parser;
            const rapidjson::ParseResult result = parser.Parse<kParseFlags>(stream, *this);
            stream_ = nullptr;
            return std::pair(result, stream.Tell());
        };
        const auto [result, end] = HoldsLateControlBytes(text) ? parse(BytewiseStream(copy.data()))
                                                               : parse(rapidjson::InsituStringStream(copy.data()));
        if (copy.capacity() > (std::size_t{1} << 20)) std::string().swap(copy);
        if (result.IsError()) {
            if (!fatal_.empty()) Fail(fatal_);
            if (result.Code() == rapidjson::kParseErrorNumberTooBig) Fail("JSON inválido (número fora do intervalo)");
            // The parser's own text would describe the input, which may hold a password.
            Fail(ByteError(result.Offset()));
        }
        // A NUL byte reads as the end of the text: anything after it is no JSON.
        if (end != text.size()) Fail(ByteError(end));
    }

    // Results, once Run is done.
    json TakeTree() { return std::move(tree_); }

    Variant TakeValue() {
        if (!error_.empty()) Fail(error_);
        return std::move(value_);
    }

    FieldDef TakeField() {
        if (!error_.empty()) Fail(error_);
        return std::move(fieldResult_);
    }

    Variant TakeReply() {
        ReplyState& r = reply_;
        if (r.object && (r.ok == Ok::True || r.ok == Ok::False)) {
            if (r.ok == Ok::True) {
                if (!r.hasPayload) Fail("Resposta sem \"payload\"");
                if (r.hasMessage || r.unknown) Fail("Resposta com chaves desconhecidas");
                if (!r.payloadError.empty()) Fail(r.payloadError);
                return Variant::Array({Variant(true), std::move(r.payload)});
            }
            if (!r.hasMessage) Fail("Resposta sem \"message\"");
            if (r.hasPayload || r.unknown) Fail("Resposta com chaves desconhecidas");
            if (r.message) return Variant::Array({Variant(false), Variant(std::move(*r.message))});
        }
        Fail("Resposta em formato inválido");
    }

    json TakeReplyTree() { return std::move(envelope_.replyTree); }

    ParsedRequest TakeRequest() {
        RequestState& q = request_;
        ParsedRequest out;
        out.id = q.object ? q.id : std::nullopt;
        const auto refuse = [&](std::string reason) {
            out.error = std::move(reason);
            return out;
        };
        if (!out.id) return refuse("Pedido sem id inteiro");
        if (!q.server.isText) return refuse("Pedido sem \"server\"");
        if (!q.method.isText) return refuse("Pedido sem \"method\"");
        if (!q.hasArgs || !q.argsIsList) return refuse("Pedido sem a lista \"args\"");
        if (q.operatorName.present && !q.operatorName.isText) return refuse("Pedido com \"operator\" que não é texto");
        if (q.unknown) return refuse("Pedido com chaves desconhecidas");
        if (!q.argsError.empty()) return refuse(q.argsError);
        wire::Request request(*q.id, std::move(q.server.text), std::move(q.method.text), std::move(q.args));
        request.operatorName = std::move(q.operatorName.text);
        out.request = std::move(request);
        return out;
    }

    void CheckEnvelope(std::int64_t expectedId) const {
        const EnvelopeState& e = envelope_;
        if (!e.object || !e.hasReply || !e.hasId) Fail("Resposta sem \"id\" ou \"reply\"");
        const json& id = e.id;
        const bool matches =
            (id.is_number_unsigned() &&
             id.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
             static_cast<std::int64_t>(id.get<std::uint64_t>()) == expectedId) ||
            (id.is_number_integer() && !id.is_number_unsigned() && id.get<std::int64_t>() == expectedId);
        if (matches) return;
        // A server that could not read the request answers with a null id and its reason.
        if (id.is_null()) {
            if (goal_ == Goal::EnvelopeTree) {
                const json& reply = e.replyTree;
                if (reply.is_object() && reply.contains("message") && reply["message"].is_string())
                    Fail("O servidor recusou o pedido: " + reply["message"].get<std::string>());
            } else if (reply_.object && reply_.message) {
                Fail("O servidor recusou o pedido: " + *reply_.message);
            }
        }
        Fail("Resposta com id " + id.dump() + ", esperado " + std::to_string(expectedId));
    }

    // ---- the parser's events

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
        if (outOfRange) return Fatal("JSON inválido (número fora do intervalo)");
        if (!number) return Fatal(ByteError(stream_->Tell()));
        return OnScalar(*number);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return CheckText(text, length) && OnScalar(Scalar::OfText(std::string_view(text, length)));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!CheckText(text, length) || !CountMember()) return false;
        if (skipTo_ >= 0) return true;
        Dispatch(Event{Event::Type::Key, nullptr, std::string_view(text, length)});
        return true;
    }
    bool StartObject() { return OnStart(true); }
    bool StartArray() { return OnStart(false); }
    bool EndObject(rapidjson::SizeType) { return OnEnd(); }
    bool EndArray(rapidjson::SizeType) { return OnEnd(); }

private:
    enum class Kind : std::uint8_t {
        Root, ValueArray, ValueObject, Body, Fields, FieldObject, Flags, Rows, Row, Changes, ChangeObject,
        Request, Args, Envelope, Reply, Capture
    };
    // What the value after the last key is for.
    enum class Slot : std::uint8_t {
        None, Ignore, Packet, Delta, Fields, Rows, Changes, Name, Type, Size, Flags, Key, Origin, Op, Old, New,
        Id, Server, Method, Operator, Args, Reply, Ok, Payload, Message
    };
    struct Frame {
        Kind kind;
        Slot slot;
        int depth;        // nesting inside this frame's object or array (outside it, for a capture)
        int valueDepth;   // nesting still allowed to the values it holds
    };

    // A value object, {"packet": ...} or {"delta": ...}. Only one is open at
    // a time, as are the body, field and change below: packets hold no values.
    struct ObjectState {
        bool packet = false, delta = false, other = false;
        Variant result;
        std::string error;
    };
    struct PendingChange {
        bool object = true, hasOp = false, opIsText = false, hasOld = false, hasNew = false, other = false;
        bool oldIsList = false, newIsList = false;
        std::string op;
        Row oldValues, newValues;
    };
    // A packet's or change set's body; rows are checked against the fields
    // at its end, since "rows" may come before "fields".
    struct BodyState {
        bool delta = false;
        bool hasFields = false, hasList = false, unknown = false;
        std::vector<FieldDef> fields;
        bool fieldsNotList = false;
        std::string fieldsError;
        bool listNotList = false;
        std::vector<Row> rows;
        bool rowNotList = false;   // rows stop at the first that is no list
        std::vector<PendingChange> changes;
    };
    // A field object. Its keys are judged at its end as the tree of nlohmann
    // had them: the last of a repeated key counts, and the first malformed key
    // in sorted order is the one reported.
    struct FieldState {
        FieldDef def;
        bool hasType = false, hasSize = false, flagsFailed = false;
        unsigned flags = 0;
        std::string key;                                          // the key being read
        std::vector<std::pair<std::string, std::string>> errors;  // key, message

        void Forget(std::string_view k) {
            std::erase_if(errors, [&](const auto& e) { return e.first == k; });
        }
        void Note(std::string message) { errors.emplace_back(key, std::move(message)); }
        void NoteInvalid() { Note("Chave de campo inválida: " + key); }
    };
    struct TextMember {
        bool present = false, isText = false;
        std::string text;
    };
    struct RequestState {
        bool object = false;
        std::optional<std::int64_t> id;
        TextMember server, method, operatorName;
        bool hasArgs = false, argsIsList = false, unknown = false;
        std::vector<Variant> args;
        std::string argsError;
    };
    enum class Ok : std::uint8_t { Absent, True, False, NotBool };
    struct ReplyState {
        bool object = false;
        Ok ok = Ok::Absent;
        bool hasPayload = false, hasMessage = false, unknown = false;
        Variant payload;
        std::string payloadError;
        std::optional<std::string> message;
    };
    struct EnvelopeState {
        bool object = false, hasId = false, hasReply = false;
        json id;
        json replyTree;
    };

    // ---- counting and limits, on every event, skipped or not

    static constexpr std::uint8_t kInObject = 1, kHasItem = 2;

    int Depth() const { return static_cast<int>(open_.size()); }

    bool Fatal(std::string message) {
        fatal_ = std::move(message);
        return false;
    }
    std::string ByteError(std::size_t at) const { return "JSON inválido (byte " + std::to_string(at + offset_ + 1) + ")"; }

    bool CountSeparator() { return ++values_ <= limits_.values || limits_.values == 0 || TooManyValues(); }
    [[gnu::noinline]] bool TooManyValues() {
        return Fatal("JSON com valores demais (mais de " + std::to_string(limits_.values) + ")");
    }
    // An item of an array after the first is one more separator.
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

    // Every text once the parser has read it, escapes included (which may
    // give a lone surrogate, itself no UTF-8).
    bool CheckText(const char* text, std::size_t length) {
        if (IsValidUtf8(std::string_view(text, length))) return true;
        return Fatal(ByteError(stream_->Tell()));
    }

    bool OnScalar(const Scalar& s) {
        if (!CountItem()) return false;
        if (skipTo_ >= 0) return true;
        if (frames_.back().kind == Kind::Row) AddCell(*row_, s);   // most of any packet
        else Dispatch(Event{Event::Type::Scalar, &s, {}});
        return true;
    }

    bool OnStart(bool object) {
        if (!CountItem() || !CountSeparator()) return false;
        open_.push_back(object ? kInObject : 0);
        if (limits_.depth != 0 && Depth() > limits_.depth) return Fatal("JSON aninhado além do limite");
        if (skipTo_ >= 0) return true;
        Dispatch(Event{object ? Event::Type::StartObject : Event::Type::StartArray, nullptr, {}});
        return true;
    }

    bool OnEnd() {
        open_.pop_back();
        if (skipTo_ >= 0) {
            if (Depth() == skipTo_) skipTo_ = -1;
            return true;
        }
        Dispatch(Event{Event::Type::End, nullptr, {}});
        return true;
    }

    // ---- frames

    void Dispatch(const Event& e) {
        switch (frames_.back().kind) {
            case Kind::Row: return InRow(e);
            case Kind::Rows: return InRows(e);
            case Kind::ValueArray: return InValueArray(e);
            case Kind::Root: return InRoot(e);
            case Kind::ValueObject: return InValueObject(e);
            case Kind::Body: return InBody(e);
            case Kind::Fields: return InFields(e);
            case Kind::FieldObject: return InFieldObject(e);
            case Kind::Flags: return InFlags(e);
            case Kind::Changes: return InChanges(e);
            case Kind::ChangeObject: return InChangeObject(e);
            case Kind::Request: return InRequest(e);
            case Kind::Args: return InArgs(e);
            case Kind::Envelope: return InEnvelope(e);
            case Kind::Reply: return InReply(e);
            case Kind::Capture: return InCapture(e);
        }
    }

    void Push(Kind kind, int valueDepth = 0) { frames_.push_back({kind, Slot::None, Depth(), valueDepth}); }
    void Pop() {
        if (frames_.back().kind == Kind::ValueArray) arrays_.pop_back();
        frames_.pop_back();
    }
    // Skips the value that starts with this event.
    void Ignore(const Event& e) {
        if (e.IsStart()) skipTo_ = Depth() - 1;
    }

    static bool IsCatcher(Kind kind) {
        return kind == Kind::Root || kind == Kind::ValueObject || kind == Kind::Body || kind == Kind::Request ||
               kind == Kind::Envelope || kind == Kind::Reply;
    }
    // The frames from `from` up fail with `message`: the nearest catcher below
    // notes it, and the rest of what it holds open is skipped.
    void RaiseFrom(std::size_t from, const std::string& message) {
        while (frames_.size() > from) Pop();
        while (!IsCatcher(frames_.back().kind)) Pop();
        Frame& catcher = frames_.back();
        switch (catcher.kind) {
            case Kind::Root:
                if (error_.empty()) error_ = message;
                break;
            case Kind::ValueObject: object_.error = message; break;
            case Kind::Body:
                if (body_.fieldsError.empty()) body_.fieldsError = message;
                break;
            case Kind::Request:
                if (request_.argsError.empty()) request_.argsError = message;
                break;
            case Kind::Reply: reply_.payloadError = message; break;
            default: break;
        }
        if (Depth() > catcher.depth) skipTo_ = catcher.depth;
    }
    // The frame on top fails.
    void Raise(const std::string& message) { RaiseFrom(frames_.size() - 1, message); }
    // The value that starts with this event, inside the frame on top, fails.
    void RaiseChild(const std::string& message) { RaiseFrom(frames_.size(), message); }

    // A value where one is expected: an argument, a payload, an item.
    void ValueItem(const Event& e, int valueDepth) {
        if (const Scalar* s = e.AsScalar()) return Deliver(AsValue(*s));
        if (valueDepth <= 0) return RaiseChild("Valor aninhado além do limite");
        if (e.type == Event::Type::StartArray) {
            Push(Kind::ValueArray, valueDepth - 1);
            arrays_.emplace_back();
        } else {
            Push(Kind::ValueObject, valueDepth - 1);
            object_ = ObjectState{};
        }
    }

    // A finished value, to the frame that expects it.
    void Deliver(Variant value) {
        switch (frames_.back().kind) {
            case Kind::Root: value_ = std::move(value); break;
            case Kind::ValueArray: arrays_.back().push_back(std::move(value)); break;
            case Kind::Args: request_.args.push_back(std::move(value)); break;
            case Kind::Reply: reply_.payload = std::move(value); break;
            default: break;
        }
    }

    void InRoot(const Event& e) {
        switch (goal_) {
            case Goal::Tree: return Capture(e);
            case Goal::Value: return ValueItem(e, valueDepthLimit_);
            case Goal::Field:
                if (e.type == Event::Type::StartObject) return StartField();
                return RaiseChild("Campo não é um objeto");
            case Goal::Reply:
                if (e.type == Event::Type::StartObject) return StartReply();
                return Ignore(e);
            case Goal::Request:
                if (e.type != Event::Type::StartObject) return Ignore(e);
                request_.object = true;
                return Push(Kind::Request);
            case Goal::Envelope:
            case Goal::EnvelopeTree:
                if (e.type != Event::Type::StartObject) return Ignore(e);
                envelope_.object = true;
                return Push(Kind::Envelope);
        }
    }

    void InValueArray(const Event& e) {
        if (e.type != Event::Type::End) return ValueItem(e, frames_.back().valueDepth);
        Variant array = Variant::Array(std::move(arrays_.back()));
        Pop();
        Deliver(std::move(array));
    }

    void InValueObject(const Event& e) {
        Frame& f = frames_.back();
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
                if (object_.packet == object_.delta || object_.other) return Raise("Objeto de formato desconhecido");
                if (!object_.error.empty()) return Raise(object_.error);
                Variant value = std::move(object_.result);
                Pop();
                return Deliver(std::move(value));
            }
            default:
                if (f.slot != Slot::Packet && f.slot != Slot::Delta) return Ignore(e);
                if (e.type == Event::Type::StartObject) {
                    const bool delta = f.slot == Slot::Delta;
                    Push(Kind::Body);
                    body_ = BodyState{};
                    body_.delta = delta;
                    return;
                }
                object_.error = f.slot == Slot::Delta ? "Conjunto de alterações não é um objeto" : "Pacote não é um objeto";
                return Ignore(e);
        }
    }

    void InBody(const Event& e) {
        Frame& f = frames_.back();
        BodyState& b = body_;
        switch (e.type) {
            case Event::Type::Key:
                if (e.key == "fields") {
                    b.hasFields = true;
                    b.fields.clear();
                    b.fieldsNotList = false;
                    b.fieldsError.clear();
                    f.slot = Slot::Fields;
                } else if (e.key == (b.delta ? "changes" : "rows")) {
                    b.hasList = true;
                    b.rows.clear();
                    b.changes.clear();
                    b.listNotList = b.rowNotList = false;
                    f.slot = b.delta ? Slot::Changes : Slot::Rows;
                } else {
                    b.unknown = true;
                    f.slot = Slot::Ignore;
                }
                return;
            case Event::Type::End: {
                const std::string error = BodyError();
                if (!error.empty()) return Raise(error);
                Variant value = b.delta ? Variant::FromDelta(TakeDelta())
                                        : Variant::FromPacket(plat::DataPacket{std::move(b.fields), std::move(b.rows)});
                Pop();
                object_.result = std::move(value);
                return;
            }
            default:
                switch (f.slot) {
                    case Slot::Fields:
                        if (e.type == Event::Type::StartArray) return Push(Kind::Fields);
                        b.fieldsNotList = true;
                        return Ignore(e);
                    case Slot::Rows:
                    case Slot::Changes:
                        if (e.type == Event::Type::StartArray) return Push(f.slot == Slot::Rows ? Kind::Rows : Kind::Changes);
                        b.listNotList = true;
                        return Ignore(e);
                    default: return Ignore(e);
                }
        }
    }

    // The checks of a body in the order they always had: keys, fields, rows.
    std::string BodyError() const {
        const BodyState& b = body_;
        const std::string what = b.delta ? "Conjunto de alterações" : "Pacote";
        const std::string list = b.delta ? "changes" : "rows";
        if (!b.hasFields) return what + " sem \"fields\"";
        if (!b.hasList) return what + " sem \"" + list + "\"";
        if (b.unknown) return what + " com chaves desconhecidas";
        if (b.fieldsNotList) return "\"fields\" não é uma lista";
        if (!b.fieldsError.empty()) return b.fieldsError;
        if (b.listNotList) return "\"" + list + "\" não é uma lista";
        if (b.delta) {
            for (const PendingChange& c : b.changes)
                if (std::string error = ChangeError(c); !error.empty()) return error;
            return {};
        }
        for (const Row& row : b.rows)
            if (std::string error = RowError(row); !error.empty()) return error;
        if (b.rowNotList) return "Linha de pacote não é uma lista";
        return {};
    }

    std::string RowError(const Row& row) const {
        const std::vector<FieldDef>& fields = body_.fields;
        if (row.size() != fields.size())
            return "Linha com " + std::to_string(row.size()) + " valores para " + std::to_string(fields.size()) +
                   " campos";
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Variant::Kind kind = row[i].kind();
            const bool fits = kind == Variant::Kind::Null ||
                              (kind == Variant::Kind::String && fields[i].type == FieldType::String) ||
                              (kind == Variant::Kind::Float && fields[i].type == FieldType::Float);
            if (!fits) return "Valor de tipo incompatível com o campo " + fields[i].name;
        }
        return {};
    }

    std::string ChangeError(const PendingChange& c) const {
        if (!c.object || !c.hasOp || !c.opIsText) return "Alteração sem \"op\"";
        const auto rowError = [&](bool isList, const Row& row) {
            return isList ? RowError(row) : std::string("Linha de pacote não é uma lista");
        };
        const std::string what = "Alteração " + c.op;
        if (c.op == "insert") {
            if (!c.hasNew) return what + " sem \"new\"";
            if (c.hasOld || c.other) return what + " com chaves desconhecidas";
            return rowError(c.newIsList, c.newValues);
        }
        if (c.op == "modify") {
            if (!c.hasOld) return what + " sem \"old\"";
            if (!c.hasNew) return what + " sem \"new\"";
            if (c.other) return what + " com chaves desconhecidas";
            if (std::string error = rowError(c.oldIsList, c.oldValues); !error.empty()) return error;
            return rowError(c.newIsList, c.newValues);
        }
        if (c.op == "delete") {
            if (!c.hasOld) return what + " sem \"old\"";
            if (c.hasNew || c.other) return what + " com chaves desconhecidas";
            return rowError(c.oldIsList, c.oldValues);
        }
        return "Operação desconhecida: " + c.op;
    }

    plat::DeltaPacket TakeDelta() {
        plat::DeltaPacket delta;
        delta.fields = std::move(body_.fields);
        delta.changes.reserve(body_.changes.size());
        for (PendingChange& c : body_.changes) {
            const ChangeOp op = c.op == "insert" ? ChangeOp::Insert : c.op == "modify" ? ChangeOp::Modify : ChangeOp::Delete;
            delta.changes.push_back(Change{op, std::move(c.oldValues), std::move(c.newValues)});
        }
        return delta;
    }

    void InFields(const Event& e) {
        if (e.type == Event::Type::End) return Pop();
        if (e.type == Event::Type::StartObject) return StartField();
        RaiseChild("Campo não é um objeto");
    }

    void StartField() {
        Push(Kind::FieldObject);
        field_ = FieldState{};
    }

    void InFieldObject(const Event& e) {
        Frame& f = frames_.back();
        FieldState& field = field_;
        if (e.type == Event::Type::Key) {
            static constexpr std::pair<std::string_view, Slot> kKeys[] = {
                {"name", Slot::Name}, {"type", Slot::Type}, {"size", Slot::Size},
                {"flags", Slot::Flags}, {"key", Slot::Key}, {"origin", Slot::Origin},
            };
            field.key.assign(e.key);
            field.Forget(e.key);
            f.slot = Slot::Ignore;
            for (const auto& [name, slot] : kKeys)
                if (e.key == name) f.slot = slot;
            if (f.slot == Slot::Ignore) field.NoteInvalid();
            if (f.slot == Slot::Type) field.hasType = true;
            if (f.slot == Slot::Size) field.hasSize = true;
            return;
        }
        if (e.type == Event::Type::End) {
            if (!field.errors.empty())
                return Raise(std::min_element(field.errors.begin(), field.errors.end())->second);
            if (field.def.name.empty()) return Raise("Campo sem nome");
            if (!field.hasType) return Raise("Campo " + field.def.name + " sem tipo");
            if (field.def.type == FieldType::String && !field.hasSize)
                return Raise("Campo " + field.def.name + " sem tamanho");
            FieldDef def = std::move(field.def);
            Pop();
            if (frames_.back().kind == Kind::Fields) body_.fields.push_back(std::move(def));
            else fieldResult_ = std::move(def);
            return;
        }
        const Scalar* s = e.AsScalar();
        const Scalar* text = e.AsText();
        bool valid = true;
        switch (f.slot) {
            case Slot::Name:
                if ((valid = text)) field.def.name.assign(text->text);
                break;
            case Slot::Type:
                if (!text) {
                    valid = false;
                } else if (text->text == "string" || text->text == "float") {
                    field.def.type = text->text == "string" ? FieldType::String : FieldType::Float;
                } else {
                    field.Note("Tipo de campo desconhecido: " + std::string(text->text));
                }
                break;
            case Slot::Size: {
                const std::optional<std::int64_t> size = s ? AsInteger(*s) : std::nullopt;
                if ((valid = size && *size >= 0 && *size <= std::numeric_limits<int>::max()))
                    field.def.size = static_cast<int>(*size);
                break;
            }
            case Slot::Flags:
                if (e.type != Event::Type::StartArray) {
                    valid = false;
                    break;
                }
                field.flags = 0;
                field.flagsFailed = false;
                return Push(Kind::Flags);
            case Slot::Key:
                if ((valid = s && s->type == Scalar::Type::Bool)) field.def.key = s->boolean;
                break;
            case Slot::Origin:
                if ((valid = text)) field.def.origin.assign(text->text);
                break;
            default: break;
        }
        if (!valid) field.NoteInvalid();
        Ignore(e);
    }

    void InFlags(const Event& e) {
        static constexpr std::pair<std::string_view, unsigned> kFlags[] = {
            {"update", plat::pfInUpdate}, {"where", plat::pfInWhere}, {"key", plat::pfInKey}};
        if (e.type == Event::Type::End) {
            if (!field_.flagsFailed) field_.def.flags = field_.flags;
            return Pop();
        }
        if (field_.flagsFailed) return Ignore(e);
        if (const Scalar* text = e.AsText())
            for (const auto& [name, bit] : kFlags)
                if (text->text == name) {
                    field_.flags |= bit;
                    return;
                }
        Capture(e);   // delivered to UnknownFlag
    }

    // The first flag that is none of the names, as the tree would print it.
    void UnknownFlag(const json& flag) {
        field_.Note("Marca de campo desconhecida: " + flag.dump());
        field_.flagsFailed = true;
    }

    void InRows(const Event& e) {
        BodyState& b = body_;
        if (e.type == Event::Type::End) return Pop();
        if (b.rowNotList) return Ignore(e);
        if (e.type != Event::Type::StartArray) {
            b.rowNotList = true;
            return Ignore(e);
        }
        const std::size_t expected = !b.fields.empty() ? b.fields.size() : !b.rows.empty() ? b.rows.back().size() : 0;
        row_ = &b.rows.emplace_back();
        row_->reserve(expected);
        Push(Kind::Row);
    }

    void InRow(const Event& e) {
        if (const Scalar* s = e.AsScalar()) return AddCell(*row_, *s);
        if (e.type == Event::Type::End) return Pop();
        row_->emplace_back();   // a list or an object: fits no field
        Ignore(e);
    }

    void InChanges(const Event& e) {
        if (e.type == Event::Type::End) return Pop();
        body_.changes.emplace_back();
        if (e.type == Event::Type::StartObject) return Push(Kind::ChangeObject);
        body_.changes.back().object = false;
        Ignore(e);
    }

    void InChangeObject(const Event& e) {
        Frame& f = frames_.back();
        PendingChange& c = body_.changes.back();
        if (e.type == Event::Type::Key) {
            if (e.key == "op") {
                c.hasOp = true;
                c.opIsText = false;
                f.slot = Slot::Op;
            } else if (e.key == "old") {
                c.hasOld = true;
                c.oldIsList = false;
                c.oldValues.clear();
                f.slot = Slot::Old;
            } else if (e.key == "new") {
                c.hasNew = true;
                c.newIsList = false;
                c.newValues.clear();
                f.slot = Slot::New;
            } else {
                c.other = true;
                f.slot = Slot::Ignore;
            }
            return;
        }
        if (e.type == Event::Type::End) return Pop();
        switch (f.slot) {
            case Slot::Op:
                if (const Scalar* text = e.AsText()) {
                    c.op.assign(text->text);
                    c.opIsText = true;
                }
                return Ignore(e);
            case Slot::Old:
            case Slot::New:
                if (e.type != Event::Type::StartArray) return Ignore(e);
                (f.slot == Slot::Old ? c.oldIsList : c.newIsList) = true;
                row_ = f.slot == Slot::Old ? &c.oldValues : &c.newValues;
                row_->reserve(body_.fields.size());
                return Push(Kind::Row);
            default: return Ignore(e);
        }
    }

    void InRequest(const Event& e) {
        Frame& f = frames_.back();
        RequestState& q = request_;
        if (e.type == Event::Type::Key) {
            const auto member = [&](TextMember& m, Slot slot) {
                m = TextMember{true, false, {}};
                f.slot = slot;
            };
            if (e.key == "id") {
                q.id.reset();
                f.slot = Slot::Id;
            } else if (e.key == "server") {
                member(q.server, Slot::Server);
            } else if (e.key == "method") {
                member(q.method, Slot::Method);
            } else if (e.key == "operator") {
                member(q.operatorName, Slot::Operator);
            } else if (e.key == "args") {
                q.hasArgs = true;
                q.argsIsList = false;
                q.args.clear();
                q.argsError.clear();
                f.slot = Slot::Args;
            } else {
                q.unknown = true;
                f.slot = Slot::Ignore;
            }
            return;
        }
        if (e.type == Event::Type::End) return Pop();
        TextMember* member = f.slot == Slot::Server ? &q.server
                             : f.slot == Slot::Method ? &q.method
                             : f.slot == Slot::Operator ? &q.operatorName
                                                        : nullptr;
        if (member) {
            if (const Scalar* text = e.AsText()) {
                member->isText = true;
                member->text.assign(text->text);
            }
            return Ignore(e);
        }
        if (f.slot == Slot::Id) {
            if (const Scalar* s = e.AsScalar()) q.id = AsInteger(*s);
            return Ignore(e);
        }
        if (f.slot == Slot::Args && e.type == Event::Type::StartArray) {
            q.argsIsList = true;
            return Push(Kind::Args, kValueDepthLimit);
        }
        Ignore(e);
    }

    void InArgs(const Event& e) {
        if (e.type == Event::Type::End) return Pop();
        ValueItem(e, frames_.back().valueDepth);
    }

    void InEnvelope(const Event& e) {
        Frame& f = frames_.back();
        if (e.type == Event::Type::Key) {
            f.slot = e.key == "id" ? Slot::Id : e.key == "reply" ? Slot::Reply : Slot::Ignore;
            return;
        }
        if (e.type == Event::Type::End) return Pop();
        if (f.slot == Slot::Id) {
            envelope_.hasId = true;
            return Capture(e);
        }
        if (f.slot != Slot::Reply) return Ignore(e);
        envelope_.hasReply = true;
        if (goal_ == Goal::EnvelopeTree) return Capture(e);
        reply_ = ReplyState{};
        if (e.type == Event::Type::StartObject) return StartReply();
        Ignore(e);
    }

    void StartReply() {
        reply_ = ReplyState{};
        reply_.object = true;
        Push(Kind::Reply);
    }

    void InReply(const Event& e) {
        Frame& f = frames_.back();
        ReplyState& r = reply_;
        if (e.type == Event::Type::Key) {
            if (e.key == "ok") {
                f.slot = Slot::Ok;
            } else if (e.key == "payload") {
                r.hasPayload = true;
                r.payload = Variant();
                r.payloadError.clear();
                f.slot = Slot::Payload;
            } else if (e.key == "message") {
                r.hasMessage = true;
                r.message.reset();
                f.slot = Slot::Message;
            } else {
                r.unknown = true;
                f.slot = Slot::Ignore;
            }
            return;
        }
        if (e.type == Event::Type::End) return Pop();
        switch (f.slot) {
            case Slot::Ok: {
                const Scalar* s = e.AsScalar();
                r.ok = s && s->type == Scalar::Type::Bool ? (s->boolean ? Ok::True : Ok::False) : Ok::NotBool;
                return Ignore(e);
            }
            case Slot::Payload: return ValueItem(e, kValueDepthLimit);
            case Slot::Message:
                if (const Scalar* text = e.AsText()) r.message = std::string(text->text);
                return Ignore(e);
            default: return Ignore(e);
        }
    }

    // A value kept as a tree, for the frame on top (see Captured).
    void Capture(const Event& e) {
        if (const Scalar* s = e.AsScalar()) return Captured(AsJson(*s));
        tree_builder_.Begin(e.type == Event::Type::StartObject);
        frames_.push_back({Kind::Capture, Slot::None, Depth() - 1, 0});
    }

    void InCapture(const Event& e) {
        switch (e.type) {
            case Event::Type::Scalar: return tree_builder_.Add(AsJson(*e.scalar));
            case Event::Type::Key: return tree_builder_.Key(e.key);
            case Event::Type::StartObject:
            case Event::Type::StartArray: return tree_builder_.Open(e.type == Event::Type::StartObject);
            case Event::Type::End:
                if (Depth() > frames_.back().depth) return tree_builder_.Close();
                Pop();
                return Captured(tree_builder_.Take());
        }
    }

    void Captured(json tree) {
        Frame& f = frames_.back();
        switch (f.kind) {
            case Kind::Root: tree_ = std::move(tree); return;
            case Kind::Flags: return UnknownFlag(tree);
            case Kind::Envelope:
                (f.slot == Slot::Id ? envelope_.id : envelope_.replyTree) = std::move(tree);
                return;
            default: return;
        }
    }

    Goal goal_;
    Limits limits_;
    int valueDepthLimit_;
    rapidjson::InsituStringStream* stream_ = nullptr;
    std::size_t offset_ = 0;

    std::vector<std::uint8_t> open_;   // per open array or object: kInObject, kHasItem
    std::size_t values_ = 0;
    int skipTo_ = -1;                  // skipping until the nesting is back to this
    std::string fatal_;

    std::vector<Frame> frames_;
    std::vector<std::vector<Variant>> arrays_;   // one per open ValueArray
    Row* row_ = nullptr;                          // the row being read
    ObjectState object_;
    BodyState body_;
    FieldState field_;
    RequestState request_;
    ReplyState reply_;
    EnvelopeState envelope_;
    TreeBuilder tree_builder_;

    // Results.
    std::string error_;
    Variant value_;
    FieldDef fieldResult_;
    json tree_;
};

}  // namespace

json Json(std::string_view text, Limits limits) {
    Handler h(Goal::Tree, limits, 0);
    h.Run(text);
    return h.TakeTree();
}

Variant Value(std::string_view text, int depthLimit, Limits limits) {
    Handler h(Goal::Value, limits, depthLimit);
    h.Run(text);
    return h.TakeValue();
}

FieldDef Field(std::string_view text) {
    Handler h(Goal::Field, {}, 0);
    h.Run(text);
    return h.TakeField();
}

Variant Reply(std::string_view text) {
    Handler h(Goal::Reply, {}, 0);
    h.Run(text);
    return h.TakeReply();
}

ParsedRequest Request(std::string_view text, Limits limits) {
    Handler h(Goal::Request, limits, 0);
    h.Run(text);
    return h.TakeRequest();
}

Variant ReplyOfEnvelope(std::string_view text, std::int64_t expectedId, Limits limits) {
    Handler h(Goal::Envelope, limits, 0);
    h.Run(text);
    h.CheckEnvelope(expectedId);
    return h.TakeReply();
}

json ReplyTreeOfEnvelope(std::string_view text, std::int64_t expectedId, Limits limits) {
    Handler h(Goal::EnvelopeTree, limits, 0);
    h.Run(text);
    h.CheckEnvelope(expectedId);
    return h.TakeReplyTree();
}

}  // namespace wire::reader
