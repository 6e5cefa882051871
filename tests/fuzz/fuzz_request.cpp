// The server's request handling: a frame body decoded as a request and run
// by the data module on a freshly seeded in-memory database. Dispatch must
// never throw and must always give a well-formed reply; the reply must fit
// a frame.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "appserver/datamodule.h"
#include "appserver/dispatch.h"
#include "appserver/schema.h"
#include "wire/framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wire::Request request;
    try {
        request = wire::DecodeRequest(wire::ParseFrameBody(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const wire::ProtocolError&) {
        return 0;
    }
    appserver::Database db(":memory:");
    appserver::SeedDemo(db);
    appserver::DadosFornInternetModule module(db);
    wire::json reply;
    try {
        reply = appserver::Dispatch(module, request);
    } catch (...) {
        std::abort();   // it promises never to throw
    }
    if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) std::abort();
    if (reply["ok"].get<bool>() ? !reply.contains("payload") : !reply["message"].is_string()) std::abort();
    // The reply must travel: valid UTF-8 and decodable by the client.
    const std::string frame = wire::MakeFrame(wire::EncodeReplyEnvelope(request.id, reply), wire::kDefaultMaxFrame);
    (void)wire::DecodeReply(
        wire::ReplyFromEnvelope(wire::ParseFrameBody(std::string_view(frame).substr(wire::kFrameHeaderSize)), request.id));
    return 0;
}
