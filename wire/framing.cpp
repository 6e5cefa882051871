#include "wire/framing.h"

namespace wire {
namespace {

[[noreturn]] void Fail(const std::string& message) { throw ProtocolError(message); }

// The parser itself copes with deep nesting, but the values built from it
// are walked recursively; refuse absurd nesting before parsing. Separators
// and openings bound the number of values, which is refused too when it
// would make the decoded frame many times larger than its text.
void CheckNesting(std::string_view body, int depthLimit) {
    int depth = 0;
    std::size_t values = 0;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > depthLimit) Fail("JSON aninhado além do limite");
            ++values;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',') {
            ++values;
        }
        if (values > kFrameValueLimit) Fail("JSON com valores demais (mais de " + std::to_string(kFrameValueLimit) + ")");
    }
}

}  // namespace

std::array<unsigned char, kFrameHeaderSize> EncodeLength(std::uint32_t length) {
    return {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
}

std::uint32_t DecodeLength(const unsigned char* header) {
    return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) | (std::uint32_t{header[2]} << 8) |
           std::uint32_t{header[3]};
}

void CheckFrameLength(std::uint64_t length, std::size_t maxFrame) {
    if (length == 0) Fail("Quadro vazio");
    if (length > maxFrame)
        Fail("Quadro de " + std::to_string(length) + " bytes excede o máximo de " + std::to_string(maxFrame));
}

std::string Serialize(const json& message) {
    try {
        return message.dump();
    } catch (const json::type_error&) {  // invalid UTF-8 in a string
        Fail("Texto com UTF-8 inválido na mensagem");
    }
}

std::string MakeFrame(const json& message, std::size_t maxFrame) {
    std::string body = Serialize(message);
    CheckFrameLength(body.size(), std::min<std::size_t>(maxFrame, UINT32_MAX));
    const auto header = EncodeLength(static_cast<std::uint32_t>(body.size()));
    std::string frame(header.begin(), header.end());
    frame += body;
    return frame;
}

json ParseFrameBody(std::string_view body, int depthLimit) {
    CheckNesting(body, depthLimit);
    try {
        return json::parse(body);
    } catch (const json::parse_error& e) {
        // The parser's own text quotes the input, which may hold a password.
        Fail("JSON inválido (byte " + std::to_string(e.byte) + ")");
    } catch (const json::exception&) {   // e.g. a number beyond the range of a double
        Fail("JSON inválido (número fora do intervalo)");
    }
}

json EncodeRequest(const Request& request) {
    json args = json::array();
    for (const plat::Variant& a : request.args) args.push_back(EncodeValue(a));
    json out = {{"id", request.id}, {"server", request.server}, {"method", request.method}, {"args", std::move(args)}};
    if (!request.operatorName.empty()) out["operator"] = request.operatorName;
    return out;
}

std::optional<std::int64_t> RequestId(const json& request) {
    if (!request.is_object() || !request.contains("id")) return std::nullopt;
    const json& id = request["id"];
    if (id.is_number_integer()) return id.get<std::int64_t>();
    if (id.is_number_unsigned() && id.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(id.get<std::uint64_t>());
    return std::nullopt;
}

Request DecodeRequest(const json& request) {
    const auto id = RequestId(request);
    if (!id) Fail("Pedido sem id inteiro");
    for (const char* key : {"server", "method"})
        if (!request.contains(key) || !request[key].is_string()) Fail(std::string("Pedido sem \"") + key + "\"");
    if (!request.contains("args") || !request["args"].is_array()) Fail("Pedido sem a lista \"args\"");
    const bool hasOperator = request.contains("operator");
    if (hasOperator && !request["operator"].is_string()) Fail("Pedido com \"operator\" que não é texto");
    if (request.size() != (hasOperator ? 5u : 4u)) Fail("Pedido com chaves desconhecidas");
    Request out;
    if (hasOperator) out.operatorName = request["operator"].get<std::string>();
    out.id = *id;
    out.server = request["server"].get<std::string>();
    out.method = request["method"].get<std::string>();
    for (const json& a : request["args"]) out.args.push_back(DecodeValue(a));
    return out;
}

json EncodeReplyEnvelope(std::optional<std::int64_t> id, json reply) {
    return {{"id", id ? json(*id) : json(nullptr)}, {"reply", std::move(reply)}};
}

json ReplyFromEnvelope(const json& envelope, std::int64_t expectedId) {
    if (!envelope.is_object() || !envelope.contains("reply") || !envelope.contains("id"))
        Fail("Resposta sem \"id\" ou \"reply\"");
    const json& id = envelope["id"];
    if (!id.is_number_integer() || id.get<std::int64_t>() != expectedId) {
        // A server that could not read the request answers with a null id and its reason.
        const json& reply = envelope["reply"];
        if (id.is_null() && reply.is_object() && reply.contains("message") && reply["message"].is_string())
            Fail("O servidor recusou o pedido: " + reply["message"].get<std::string>());
        Fail("Resposta com id " + id.dump() + ", esperado " + std::to_string(expectedId));
    }
    return envelope["reply"];
}

}  // namespace wire
