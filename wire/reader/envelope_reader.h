#pragma once
// The reader of the envelopes (docs/protocol.md, "Request and reply"): a
// request with its id, names and arguments; a reply envelope with its id
// and reply; and the reply object, {"ok": ..., "payload"|"message": ...}.
// The facts are gathered as the keys come, in any order, and judged once
// the envelope is whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/framing.h"
#include "wire/reader/errors.h"
#include "wire/reader/frame_stack.h"

namespace wire::reader::parts {

class Dispatcher;

class EnvelopeReader {
public:
    // replyAsTree: the reply of an envelope is kept as a tree, not read as a value.
    explicit EnvelopeReader(bool replyAsTree) : replyAsTree_(replyAsTree) {}

    void StartRequest(Dispatcher& d);
    void InRequest(Dispatcher& d, const Event& e);
    void InArgs(Dispatcher& d, const Event& e);
    void StartEnvelope(Dispatcher& d);
    void InEnvelope(Dispatcher& d, const Event& e);
    void StartReply(Dispatcher& d);
    void InReply(Dispatcher& d, const Event& e);

    // From the dispatcher: values, trees and failures of the parts inside.
    void AddArg(Variant value) { request_.args.push_back(std::move(value)); }
    void NoteArgsError(const std::string& message) {
        if (request_.argsError.empty()) request_.argsError = message;
    }
    void SetPayload(Variant value) { reply_.payload = std::move(value); }
    void NotePayloadError(const std::string& message) { reply_.payloadError = message; }
    void Captured(Slot slot, json tree) { (slot == Slot::Id ? envelope_.id : envelope_.replyTree) = std::move(tree); }

    // Results, once the text is read. Each raises ProtocolError with the
    // reason the envelope or its reply is malformed, but TakeRequest, which
    // returns it beside the id to answer with.
    ParsedRequest TakeRequest();
    // The client's form of a reply: Array[true, payload] or Array[false, message].
    Variant TakeReply();
    void CheckEnvelope(std::int64_t expectedId) const;
    json TakeReplyTree() { return std::move(envelope_.replyTree); }

private:
    struct TextMember {
        bool present = false, isText = false;
        std::string text;
    };
    struct RequestState {
        bool object = false;
        std::optional<std::int64_t> id;
        TextMember server, method, operatorName, sending;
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

    bool replyAsTree_;
    RequestState request_;
    ReplyState reply_;
    EnvelopeState envelope_;
};

}  // namespace wire::reader::parts
