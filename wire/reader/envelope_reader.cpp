/*
 * Collects requests, replies and reply envelopes member by member into plain state, then judges
 * that state once the text is read. A key event records a slot in the frame and clears what an
 * earlier key of the same name left; the value event that follows is stored, handed to the value
 * reader, captured or skipped according to that slot. The Take calls move the stored texts and
 * values out, so each result can be taken once. CheckEnvelope must come before TakeReply where the
 * refusal message is wanted, because it reads the same reply state.
 */
#include "wire/reader/envelope_reader.h"

#include <limits>

#include "wire/reader/dispatcher.h"

namespace wire::reader::parts {

void EnvelopeReader::StartRequest(Dispatcher& d) {
    request_.object = true;
    d.Push(Kind::Request);
}

// A repeated key counts by its last value: {"id": 1, "id": []} ends with no id. An unknown key is
// remembered for good, whatever follows.
void EnvelopeReader::InRequest(Dispatcher& d, const Event& e) {
    Frame& f = d.Top();
    RequestState& q = request_;
    if (e.type == Event::Type::Key) {
        const auto member = [&](TextMember& m, Slot slot) {
            // Present from the key on, but not yet text. This lets TakeRequest tell "operator": 5,
            // which it refuses, from a missing operator, which it accepts as empty.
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
        } else if (e.key == "sending") {
            member(q.sending, Slot::Sending);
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
    if (e.type == Event::Type::End) return d.Pop();
    // Null for the id, args and ignored slots, which are handled below.
    TextMember* member = f.slot == Slot::Server     ? &q.server
                         : f.slot == Slot::Method   ? &q.method
                         : f.slot == Slot::Operator ? &q.operatorName
                         : f.slot == Slot::Sending  ? &q.sending
                                                    : nullptr;
    if (member) {
        if (const Scalar* text = e.AsText()) {
            member->isText = true;
            member->text.assign(text->text);
        }
        return d.Ignore(e);
    }
    if (f.slot == Slot::Id) {
        if (const Scalar* s = e.AsScalar()) q.id = AsInteger(*s);
        return d.Ignore(e);
    }
    // Anything but an array falls through to Ignore and leaves argsIsList false, which TakeRequest
    // refuses.
    if (f.slot == Slot::Args && e.type == Event::Type::StartArray) {
        q.argsIsList = true;
        return d.Push(Kind::Args, kValueDepthLimit);
    }
    d.Ignore(e);
}

// Nested values have frames of their own, so an event here is either the end of the list or the
// start of the next argument. Finished arguments return through Dispatcher::Deliver to AddArg.
void EnvelopeReader::InArgs(Dispatcher& d, const Event& e) {
    if (e.type == Event::Type::End) return d.Pop();
    d.Values().Item(d, e, d.Top().valueDepth);
}

void EnvelopeReader::StartEnvelope(Dispatcher& d) {
    envelope_.object = true;
    d.Push(Kind::Envelope);
}

void EnvelopeReader::InEnvelope(Dispatcher& d, const Event& e) {
    Frame& f = d.Top();
    if (e.type == Event::Type::Key) {
        // Unlike in a request or a reply, other keys are skipped without being held against the
        // envelope.
        f.slot = e.key == "id" ? Slot::Id : e.key == "reply" ? Slot::Reply : Slot::Ignore;
        return;
    }
    if (e.type == Event::Type::End) return d.Pop();
    // Kept as JSON whatever its type, because CheckEnvelope must recognise null and quote a wrong
    // id in its message.
    if (f.slot == Slot::Id) {
        envelope_.hasId = true;
        return d.Capture(e);
    }
    if (f.slot != Slot::Reply) return d.Ignore(e);
    envelope_.hasReply = true;
    if (replyAsTree_) return d.Capture(e);
    // Cleared even when the value is no object, so a repeated "reply" can't leave the earlier one
    // to be taken.
    reply_ = ReplyState{};
    if (e.type == Event::Type::StartObject) return StartReply(d);
    d.Ignore(e);
}

void EnvelopeReader::StartReply(Dispatcher& d) {
    reply_ = ReplyState{};
    reply_.object = true;
    d.Push(Kind::Reply);
}

void EnvelopeReader::InReply(Dispatcher& d, const Event& e) {
    Frame& f = d.Top();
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
    if (e.type == Event::Type::End) return d.Pop();
    switch (f.slot) {
        case Slot::Ok: {
            const Scalar* s = e.AsScalar();
            // A value that is not a boolean is recorded as such, and TakeReply then fails with the
            // general format message.
            r.ok = s && s->type == Scalar::Type::Bool ? (s->boolean ? Ok::True : Ok::False) : Ok::NotBool;
            return d.Ignore(e);
        }
        // The value comes back through Deliver to SetPayload; a fault in it is noted as
        // payloadError, while the Reply frame goes on reading its other keys.
        case Slot::Payload: return d.Values().Item(d, e, kValueDepthLimit);
        case Slot::Message:
            if (const Scalar* text = e.AsText()) r.message = std::string(text->text);
            return d.Ignore(e);
        default: return d.Ignore(e);
    }
}

// Refusals are returned in error, not raised, together with the id when one was read, so an answer
// can still carry it: {"id": 7, "method": "m", "args": []} gives id 7 and the reason about
// "server". The fixed order of the checks makes the reason independent of the order of keys.
ParsedRequest EnvelopeReader::TakeRequest() {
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
    if (q.sending.present && !q.sending.isText) return refuse("Pedido com \"sending\" que não é texto");
    if (q.unknown) return refuse("Pedido com chaves desconhecidas");
    // A fault inside an argument is reported only when the request's own shape is right.
    if (!q.argsError.empty()) return refuse(q.argsError);
    wire::Request request(*q.id, std::move(q.server.text), std::move(q.method.text), std::move(q.args));
    request.operatorName = std::move(q.operatorName.text);
    request.sending = std::move(q.sending.text);
    out.request = std::move(request);
    return out;
}

// Yields the client's form: {"ok": false, "message": "x"} becomes Array[false, "x"]. A message is
// refused beside ok true, and a payload beside ok false.
Variant EnvelopeReader::TakeReply() {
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
        // A message that is present but not text falls through to the general failure below.
        if (r.message) return Variant::Array({Variant(false), Variant(std::move(*r.message))});
    }
    Fail("Resposta em formato inválido");
}

void EnvelopeReader::CheckEnvelope(std::int64_t expectedId) const {
    const EnvelopeState& e = envelope_;
    if (!e.object || !e.hasReply || !e.hasId) Fail("Resposta sem \"id\" ou \"reply\"");
    const json& id = e.id;
    // The json type holds integers as unsigned or signed, and is_number_integer is true for both,
    // hence the exclusion in the second half. The bound comes before the cast: without it
    // 18446744073709551615 would turn into -1 and match an expected -1.
    const bool matches =
        (id.is_number_unsigned() &&
         id.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
         static_cast<std::int64_t>(id.get<std::uint64_t>()) == expectedId) ||
        (id.is_number_integer() && !id.is_number_unsigned() && id.get<std::int64_t>() == expectedId);
    if (matches) return;
    // A server that could not read the request answers with a null id and its reason.
    if (id.is_null()) {
        // The reply sits either in the tree or in the decoded state, depending on the goal.
        // Without a text message in it, the null id is reported below like any other mismatch.
        if (replyAsTree_) {
            const json& reply = e.replyTree;
            if (reply.is_object() && reply.contains("message") && reply["message"].is_string())
                Fail("O servidor recusou o pedido: " + reply["message"].get<std::string>());
        } else if (reply_.object && reply_.message) {
            Fail("O servidor recusou o pedido: " + *reply_.message);
        }
    }
    Fail("Resposta com id " + id.dump() + ", esperado " + std::to_string(expectedId));
}

}  // namespace wire::reader::parts
