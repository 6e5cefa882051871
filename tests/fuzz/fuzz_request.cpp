// The server's request handling: a frame body read as a request and run by
// the data module on a freshly seeded in-memory database. Dispatch must
// never throw and must always give a well-formed reply; the reply must fit
// a frame and read back as the client reads it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "appserver/datamodule.h"
#include "appserver/dispatch.h"
#include "appserver/schema.h"
#include "wire/framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wire::ParsedRequest parsed;
    try {
        parsed = wire::ReadRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const wire::ProtocolError&) {
        return 0;
    }
    if (!parsed.request) return 0;
    const wire::Request& request = *parsed.request;
    db::Connection db(":memory:");
    appserver::SeedDemo(db);
    appserver::DadosFornInternetModule module(db);
    plat::Variant reply;
    try {
        reply = appserver::Dispatch(module, request);
    } catch (...) {
        std::abort();   // it promises never to throw
    }
    using Kind = plat::Variant::Kind;
    if (!reply.IsArray() || reply.AsArray().size() != 2 || reply.AsArray()[0].kind() != Kind::Bool) std::abort();
    if (!reply.AsArray()[0].AsBool() && reply.AsArray()[1].kind() != Kind::String) std::abort();
    // The reply must travel: valid UTF-8 and readable by the client.
    const std::string frame = wire::ReplyFrame(request.id, reply, wire::kDefaultMaxFrame);
    (void)wire::ReadReply(std::string_view(frame).substr(wire::kFrameHeaderSize), request.id);
    return 0;
}
