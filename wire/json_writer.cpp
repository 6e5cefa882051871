#include "wire/json_writer.h"

// Not with RAPIDJSON_SSE2: the sixteen-byte scan of rapidjson 1.1 writes
// the control bytes 0x1A to 0x1F unescaped.
// rapidjson 1.1's stack adds to a null pointer on its first push (later
// versions check first): harmless, but the sanitizers of the fuzz build
// (clang) stop on it, so its own functions go without that check.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <array>
#include <cmath>
#include <cstring>

#include "wire/utf8.h"

namespace wire::writer {
namespace {

using plat::Change;
using plat::ChangeOp;
using plat::FieldDef;
using plat::FieldType;
using plat::Row;
using plat::Variant;

[[noreturn]] void Fail(const std::string& message) { throw ProtocolError(message); }

// The text is written into one buffer per thread, which keeps its room
// between frames (unless a large one made it large): growing a fresh buffer
// for every frame cost more than writing it.
class BufferOfThisThread {
public:
    BufferOfThisThread() : buffer_(inUse_ ? own_ : shared_) {
        if (&buffer_ == &shared_) inUse_ = true;
        buffer_.Clear();
    }
    ~BufferOfThisThread() {
        if (&buffer_ != &shared_) return;
        inUse_ = false;
        if (shared_.GetSize() > (std::size_t{1} << 20)) {
            shared_.Clear();
            shared_.ShrinkToFit();
        }
    }
    BufferOfThisThread(const BufferOfThisThread&) = delete;
    BufferOfThisThread& operator=(const BufferOfThisThread&) = delete;

    rapidjson::StringBuffer& Get() { return buffer_; }

private:
    static thread_local rapidjson::StringBuffer shared_;
    static thread_local bool inUse_;
    rapidjson::StringBuffer own_;
    rapidjson::StringBuffer& buffer_;
};
thread_local rapidjson::StringBuffer BufferOfThisThread::shared_;
thread_local bool BufferOfThisThread::inUse_ = false;

// rapidjson's writer, with one more way in for a text that needs no escape:
// copied in one go rather than looked at byte by byte.
class TextWriter : public rapidjson::Writer<rapidjson::StringBuffer> {
public:
    explicit TextWriter(rapidjson::StringBuffer& buffer) : Writer(buffer) {}

    void PlainString(std::string_view text) {
        Prefix(rapidjson::kStringType);
        char* out = os_->Push(text.size() + 2);
        out[0] = '"';
        std::memcpy(out + 1, text.data(), text.size());
        out[text.size() + 1] = '"';
        EndValue(true);
    }

    // An array whose whole text, brackets included, was written before.
    void RawArray(std::string_view text) {
        Prefix(rapidjson::kArrayType);
        std::memcpy(os_->Push(text.size()), text.data(), text.size());
        EndValue(true);
    }
};

// The texts of the field lists written lately on this thread, each beside
// the list it was written from. A server writes the same few lists in every
// reply: a list equal to one of these, field by field, is written as its
// text was then (the same fields give the same text), and only lists
// written without a fault are kept.
class KnownFieldTexts {
public:
    static constexpr std::size_t kLongestText = 16 * 1024;   // a longer one is written each time

    const std::string* Find(const std::vector<FieldDef>& fields) const {
        for (const Known& known : lists_)
            if (!known.text.empty() && known.fields == fields) return &known.text;
        return nullptr;
    }
    void Remember(const std::vector<FieldDef>& fields, std::string_view text) {
        if (text.size() > kLongestText) return;
        Known& slot = lists_[next_];
        next_ = (next_ + 1) % lists_.size();
        slot.fields = fields;
        slot.text.assign(text);
    }

    static KnownFieldTexts& OfThisThread() {
        thread_local KnownFieldTexts texts;
        return texts;
    }

private:
    struct Known {
        std::vector<FieldDef> fields;
        std::string text;   // from its '[' to its ']'
    };
    std::array<Known, 8> lists_;
    std::size_t next_ = 0;   // the slot the next list takes, the oldest
};

class Out {
public:
    explicit Out(Output output) : output_(output) {
        if (output_.frame) std::memset(buffer_.Push(kFrameHeaderSize), 0, kFrameHeaderSize);
    }

    std::string Take() {
        const std::size_t header = output_.frame ? kFrameHeaderSize : 0;
        const std::size_t bodySize = buffer_.GetSize() - header;
        if (output_.frame) CheckFrameLength(bodySize, std::min<std::size_t>(output_.maxFrame, UINT32_MAX));
        std::string text(buffer_.GetString(), buffer_.GetSize());
        if (output_.frame) {
            const auto length = EncodeLength(static_cast<std::uint32_t>(bodySize));
            std::memcpy(text.data(), length.data(), kFrameHeaderSize);
        }
        return text;
    }

    void Text(std::string_view s) {
        const TextForm form = ClassifyText(s);
        if (form == TextForm::Invalid) Fail("Texto com UTF-8 inválido na mensagem");
        if (form == TextForm::Plain) return writer_.PlainString(s);
        CheckFrameLength(s.size(), UINT32_MAX);   // the writer counts in 32 bits; no frame holds more
        writer_.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    }
    void Key(std::string_view key) { writer_.Key(key.data(), static_cast<rapidjson::SizeType>(key.size())); }
    void Float(double value) {
        if (!std::isfinite(value)) Fail("Número não finito não pode ser enviado");
        writer_.Double(value);
    }

    void Value(const Variant& value) {
        switch (value.kind()) {
            case Variant::Kind::Unassigned:  // travels as Null: the protocol has no "unassigned"
            case Variant::Kind::Null: writer_.Null(); return;
            case Variant::Kind::Bool: writer_.Bool(value.AsBool()); return;
            case Variant::Kind::Int: writer_.Int64(value.AsInt()); return;
            case Variant::Kind::Float: Float(value.AsFloat()); return;
            case Variant::Kind::String: Text(*value.IfString()); return;
            case Variant::Kind::Array:
                writer_.StartArray();
                for (const Variant& item : value.AsArray()) Value(item);
                writer_.EndArray();
                return;
            case Variant::Kind::Packet: Packet(value.AsPacket()); return;
            case Variant::Kind::Delta: Delta(value.AsDelta()); return;
        }
        Fail("Tipo de valor desconhecido");
    }

    void Field(const FieldDef& field) {
        writer_.StartObject();
        Key("name");
        Text(field.name);
        Key("type");
        Text(field.type == FieldType::String ? "string" : "float");
        if (field.type == FieldType::String || field.size != 0) {
            Key("size");
            writer_.Int(field.size);
        }
        if (field.flags) {
            Key("flags");
            writer_.StartArray();
            for (const FlagName& f : kFlagNames)
                if (*field.flags & f.bit) Text(f.name);
            writer_.EndArray();
        }
        if (field.key) {
            Key("key");
            writer_.Bool(true);
        }
        if (!field.origin.empty()) {
            Key("origin");
            Text(field.origin);
        }
        writer_.EndObject();
    }

    void Reply(const Variant& reply) {
        if (!reply.IsArray() || reply.AsArray().size() != 2 || reply.AsArray()[0].kind() != Variant::Kind::Bool)
            Fail("Resposta em formato inválido");
        const auto& parts = reply.AsArray();
        writer_.StartObject();
        Key("ok");
        writer_.Bool(parts[0].AsBool());
        if (parts[0].AsBool()) {
            Key("payload");
            Value(parts[1]);
        } else {
            if (parts[1].kind() != Variant::Kind::String) Fail("Resposta em formato inválido");
            Key("message");
            Text(*parts[1].IfString());
        }
        writer_.EndObject();
    }

    void Request(const wire::Request& request) {
        writer_.StartObject();
        Key("id");
        writer_.Int64(request.id);
        Key("server");
        Text(request.server);
        Key("method");
        Text(request.method);
        Key("args");
        writer_.StartArray();
        for (const Variant& arg : request.args) Value(arg);
        writer_.EndArray();
        if (!request.operatorName.empty()) {
            Key("operator");
            Text(request.operatorName);
        }
        if (!request.sending.empty()) {
            Key("sending");
            Text(request.sending);
        }
        writer_.EndObject();
    }

    template <typename WriteReply>
    void Envelope(std::optional<std::int64_t> id, WriteReply&& writeReply) {
        writer_.StartObject();
        Key("id");
        if (id) writer_.Int64(*id);
        else writer_.Null();
        Key("reply");
        writeReply();
        writer_.EndObject();
    }

    void Raw(std::string_view json) {
        writer_.RawValue(json.data(), json.size(), rapidjson::kObjectType);
    }

private:
    struct FlagName {
        unsigned bit;
        const char* name;
    };
    static constexpr FlagName kFlagNames[] = {
        {plat::pfInUpdate, "update"},
        {plat::pfInWhere, "where"},
        {plat::pfInKey, "key"},
    };

    // A value of a packet row: Null, or the scalar kind of its field.
    void Cell(const Variant& value, const FieldDef& field) {
        switch (value.kind()) {
            case Variant::Kind::Unassigned:
            case Variant::Kind::Null: writer_.Null(); return;
            case Variant::Kind::String:
                if (field.type == FieldType::String) return Text(*value.IfString());
                break;
            case Variant::Kind::Float:
            case Variant::Kind::Int:
                if (field.type == FieldType::Float) return Float(value.AsFloat());
                break;
            default: break;
        }
        Fail("Valor de tipo incompatível com o campo " + field.name);
    }

    void RowOf(const Row& row, const std::vector<FieldDef>& fields) {
        if (row.size() != fields.size()) Fail("Linha com número de valores diferente do número de campos");
        writer_.StartArray();
        for (std::size_t i = 0; i < row.size(); ++i) Cell(row[i], fields[i]);
        writer_.EndArray();
    }

    void Fields(const std::vector<FieldDef>& fields) {
        Key("fields");
        KnownFieldTexts& known = KnownFieldTexts::OfThisThread();
        if (const std::string* text = known.Find(fields)) return writer_.RawArray(*text);
        writer_.StartArray();
        const std::size_t start = buffer_.GetSize() - 1;   // at the '['
        for (const FieldDef& f : fields) Field(f);
        writer_.EndArray();
        known.Remember(fields, std::string_view(buffer_.GetString() + start, buffer_.GetSize() - start));
    }

    void Packet(const plat::DataPacket& packet) {
        writer_.StartObject();
        Key("packet");
        writer_.StartObject();
        Fields(packet.fields);
        Key("rows");
        writer_.StartArray();
        for (const Row& row : packet.rows) RowOf(row, packet.fields);
        writer_.EndArray();
        writer_.EndObject();
        writer_.EndObject();
    }

    static const char* OpName(ChangeOp op) {
        switch (op) {
            case ChangeOp::Insert: return "insert";
            case ChangeOp::Modify: return "modify";
            case ChangeOp::Delete: return "delete";
        }
        return "";
    }

    void Delta(const plat::DeltaPacket& delta) {
        writer_.StartObject();
        Key("delta");
        writer_.StartObject();
        Fields(delta.fields);
        Key("changes");
        writer_.StartArray();
        for (const Change& c : delta.changes) {
            writer_.StartObject();
            Key("op");
            Text(OpName(c.op));
            if (c.op != ChangeOp::Insert) {
                Key("old");
                RowOf(c.oldValues, delta.fields);
            }
            if (c.op != ChangeOp::Delete) {
                Key("new");
                RowOf(c.newValues, delta.fields);
            }
            writer_.EndObject();
        }
        writer_.EndArray();
        writer_.EndObject();
        writer_.EndObject();
    }

    Output output_;
    BufferOfThisThread borrowed_;
    rapidjson::StringBuffer& buffer_ = borrowed_.Get();
    // UTF-8 is checked on each whole text (Text), in the same pass that finds
    // whether it needs escapes, rather than a byte at a time by the writer.
    TextWriter writer_{buffer_};
};

}  // namespace

std::string Value(const Variant& value, Output out) {
    Out o(out);
    o.Value(value);
    return o.Take();
}

std::string Field(const FieldDef& field, Output out) {
    Out o(out);
    o.Field(field);
    return o.Take();
}

std::string Reply(const Variant& reply, Output out) {
    Out o(out);
    o.Reply(reply);
    return o.Take();
}

std::string RequestBody(const Request& request, Output out) {
    Out o(out);
    o.Request(request);
    return o.Take();
}

std::string ReplyEnvelope(std::optional<std::int64_t> id, const Variant& reply, Output out) {
    Out o(out);
    o.Envelope(id, [&] { o.Reply(reply); });
    return o.Take();
}

std::string ReplyEnvelopeAround(std::optional<std::int64_t> id, std::string_view replyJson, Output out) {
    Out o(out);
    o.Envelope(id, [&] { o.Raw(replyJson); });
    return o.Take();
}

}  // namespace wire::writer
