/*
 * Exercises the application server end to end through real loopback sockets, first as an instance
 * inside the test process and then as the built program in a process of its own. Requests go out
 * either through wire::Client or as hand-made bytes, where a frame is a four-byte length followed
 * by a JSON body. Replies are compared with what the module answers when called directly, or with
 * what the database holds afterwards. The program tests also read what the server prints, logs and
 * answers over HTTP, and end by stopping it and checking its exit status.
 */
#include <asio.hpp>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "appserver/dispatch.h"
#include "fixture.h"
#include "support/files.h"
#include "support/servers.h"
#include "wire/client.h"

namespace {

using namespace fixture;
using namespace std::chrono_literals;
using wire::json;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

// The server as the program runs it: each worker with its own connection.
class LoopbackTest : public SeededDatabase {
protected:
    // The base must run first: it provides the database whose target the server is given.
    void SetUp() override {
        SeededDatabase::SetUp();
        appserver::ServerOptions options;
        options.threads = 3;
        // 65536 bytes. The framing tests lean on this value: a request with a 40 KiB argument has
        // to fit, and a header announcing 65537 has to be refused. Changing it means changing them
        // too.
        options.maxFrame = 64 * 1024;
        server_ = std::make_unique<support::InProcessServer>(Database().Target(), options);
        port_ = server_->Port();
    }
    // The reverse of SetUp: the server goes while the database its workers are connected to still
    // exists.
    void TearDown() override {
        server_.reset();
        SeededDatabase::TearDown();
    }

    // The reply is an array: its first element tells whether the call succeeded, and the second
    // holds the result, or the error text when it did not.
    Variant Call(wire::Client& client, const std::string& method, const std::vector<Variant>& args) {
        return client.Call(kServer, method, args, 10s);
    }

    // Sends raw bytes on a new connection and reads `replies` reply
    // envelopes; with expectClose, also waits for the server to close.
    std::vector<json> Raw(const std::string& bytes, int replies = 1, bool expectClose = true) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
        asio::write(socket, asio::buffer(bytes));
        std::vector<json> out;
        for (int i = 0; i < replies; ++i) {
            std::array<unsigned char, 4> header{};
            asio::read(socket, asio::buffer(header));
            // The length counts the body alone, without its four header bytes. asio::read returns
            // once the whole buffer is filled, so a reply that comes in several pieces is still
            // taken complete, and it throws if the server closes before that.
            std::string body(wire::DecodeLength(header.data()), '\0');
            asio::read(socket, asio::buffer(body));
            out.push_back(json::parse(body));
        }
        if (expectClose) {
            char extra;
            asio::error_code ec;
            // Only an orderly close passes. A surplus byte after the last reply would leave ec
            // clear, and a reset would give a different error than eof.
            socket.read_some(asio::buffer(&extra, 1), ec);
            EXPECT_EQ(ec, asio::error::eof);
        }
        return out;
    }

    std::unique_ptr<support::InProcessServer> server_;
    int port_ = 0;
};

// Makes the length prefix alone, so that a test can announce a size that the bytes after it do not
// match, which MakeFrame would not let it do.
std::string Header(std::uint32_t n) {
    const auto h = wire::EncodeLength(n);
    return std::string(h.begin(), h.end());
}

TEST_F(LoopbackTest, MethodsAnswerOverTheWire) {
    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    // The expected value comes from the same method called on the module in this process, so the
    // comparison covers the encoding and decoding in both directions.
    EXPECT_EQ(Call(client, "GetDados", {"0001", "F00001"}),
              Variant::Array({Variant(true), Module().GetDados("0001", "F00001")}));
    const Variant listed = Call(client, "GetVdLogin", {"Compras@Atacado.com.br", "F00001"});
    // An assertion that ends the test, because the next lines use the second element as a packet
    // and a failed call puts an error text there.
    ASSERT_EQ(listed.AsArray().at(0), Variant(true));
    EXPECT_EQ(listed.AsArray()[1].AsPacket().rows.size(), 2u);
    // The packet received from GetVdLogin goes back as an argument, so it has to survive the trip
    // both ways. A method with no result to give answers true and null.
    EXPECT_EQ(Call(client, "SetSenhaForn", {listed.AsArray()[1], "Aa1Bb2Cc3D", "0123456789abcdef0123456789abcdef"}),
              Variant::Array({Variant(true), Variant::Null()}));
    // Read from the database itself, since the reply alone does not prove that anything was
    // written.
    EXPECT_TRUE(StoredAs(Stored("SELECT CDSENHAWEB FROM FORNPORTAL WHERE CDFORNECED = 'F00002'", {}), "Aa1Bb2Cc3D"));
}

TEST_F(LoopbackTest, RefusedRequestKeepsTheConnection) {
    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    // An unknown method is an ordinary failed reply and not a protocol error. The same client
    // calls again at the end of the test to show that its connection outlived the refusal.
    EXPECT_EQ(Call(client, "Apagar", {}), Variant::Array({Variant(false), Variant("Método desconhecido: Apagar")}));
    // A value the codec refuses is answered with the request's id, and the
    // next request on that connection is served.
    const std::vector<json> replies =
        Raw(wire::MakeFrame(json::parse(R"({"id":9,"server":"x","method":"GetDados","args":[{"x":1}]})"), 1024) +
                wire::MakeFrame(wire::EncodeRequest({10, kServer, "GetDados", {"0001", ""}}), 1024),
            2, false);
    // Both frames left in a single write, so the second may already be waiting when the first is
    // refused. Raw was told not to expect a close: the server keeps this connection open, and
    // waiting for its end would block.
    EXPECT_EQ(replies[0]["id"], 9);
    EXPECT_EQ(replies[0]["reply"]["ok"], false);
    EXPECT_EQ(replies[1]["id"], 10);
    EXPECT_EQ(replies[1]["reply"]["ok"], true);
    EXPECT_TRUE(client.IsOpen());
    EXPECT_EQ(Call(client, "GetDados", {"0002", ""}).AsArray().at(0), Variant(true));
}

TEST_F(LoopbackTest, FramesAreAnsweredInOrderHoweverTheirBytesArrive) {
    // Three requests, the middle one larger than what the server reads
    // ahead at once, sent in pieces cut at the given places.
    const auto frame = [](std::int64_t id, const std::string& supplier) {
        return wire::MakeFrame(wire::EncodeRequest({id, kServer, "GetDados", {"0001", supplier}}), 64 * 1024);
    };
    // The middle request carries 40960 letters, which with its envelope still fits the fixture's
    // limit of 65536.
    const std::string first = frame(1, ""), second = frame(2, std::string(40 * 1024, 'F')), third = frame(3, "F00001");
    const std::string bytes = first + second + third;
    struct Case {
        const char* name;
        std::vector<std::size_t> cuts;   // ascending places in `bytes` where a write ends
    };
    std::vector<std::size_t> byByte;
    // Cuts after every byte of the first frame and after seven more: the second frame's four
    // header bytes and the first three of its body. The remainder then goes in one write.
    for (std::size_t i = 1; i < first.size() + 8; ++i) byByte.push_back(i);
    // The offsets count from the start of each frame, whose header takes four bytes. Thus
    // first.size() + 3 leaves one byte of the second header for the next write, and first.size() +
    // 1000 falls 996 bytes into the second body.
    const Case cases[] = {
        {"OneWrite", {}},
        {"ByteByByteUpToTheSecondBody", byByte},
        {"InsideEachHeader", {2, first.size() + 3, first.size() + second.size() + 1}},
        {"InsideEachBody", {first.size() - 5, first.size() + 1000, first.size() + second.size() + 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
        // Without this, Nagle's algorithm could hold back the small writes and join them, and the
        // server would not see the pieces that the case is about.
        socket.set_option(asio::ip::tcp::no_delay(true));
        std::size_t from = 0;
        for (std::size_t cut : c.cuts) {
            asio::write(socket, asio::buffer(bytes.data() + from, cut - from));
            from = cut;
        }
        // What follows the last cut, or all three frames at once when there are no cuts.
        asio::write(socket, asio::buffer(bytes.data() + from, bytes.size() - from));
        // Replies are read in the order in which the requests were sent, so an answer that
        // overtakes another shows up as a wrong id.
        for (const std::int64_t id : {1, 2, 3}) {
            std::array<unsigned char, 4> header{};
            asio::read(socket, asio::buffer(header));
            std::string body(wire::DecodeLength(header.data()), '\0');
            asio::read(socket, asio::buffer(body));
            const json envelope = json::parse(body);
            EXPECT_EQ(envelope["id"], id);
            // For the request with the huge supplier only its place in the order matters here;
            // whether the method accepts such a value is left open.
            if (id != 2) EXPECT_EQ(envelope["reply"]["ok"], true) << body;
        }
    }
}

TEST_F(LoopbackTest, MalformedFramesAreAnsweredAndClosed) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Oversized is one byte over the limit and sends no body, so the refusal has to come from the
    // header alone. BadJson and NoId announce their true lengths, 5 and 2, so their framing is
    // right and only the content is at fault.
    const Case cases[] = {
        {"ZeroLength", Header(0)},
        {"Oversized", Header(64 * 1024 + 1)},
        {"BadJson", Header(5) + "{oops"},
        {"NoId", Header(2) + "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raw's defaults ask for one reply and then the close. The id is null because none of
        // these frames holds one that could be returned.
        const json envelope = Raw(c.bytes).at(0);
        EXPECT_TRUE(envelope["id"].is_null());
        EXPECT_EQ(envelope["reply"]["ok"], false);
    }
    // And the server goes on serving.
    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    EXPECT_EQ(Call(client, "GetDados", {"0001", ""}).AsArray().at(0), Variant(true));
}

TEST_F(LoopbackTest, TruncatedFrameDoesNotDisturbOthers) {
    {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
        // Announces 100 bytes and sends 7. The end of the block destroys the socket, which leaves
        // the server waiting for a body that never comes.
        asio::write(socket, asio::buffer(Header(100) + "{\"id\":1"));
    }  // closed mid-frame
    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    EXPECT_EQ(Call(client, "GetDados", {"0001", ""}).AsArray().at(0), Variant(true));
}

TEST_F(LoopbackTest, ConcurrentWritersNeverLoseAChange) {
    // Each client inserts its own parameters rows; all must be there.
    const int kClients = 4, kRows = 10;
    // Four connections against the fixture's three worker threads, so that writes from different
    // clients compete for the workers and for the database.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            wire::Client client;
            client.Connect("127.0.0.1", port_, 5s);
            for (int i = 0; i < kRows; ++i) {
                // Each client has its own range: 5000 to 5009, 5100 to 5109, and so on up to 5309.
                // No two inserts share a branch, so a refused one cannot be explained as a
                // duplicate.
                const std::string branch = std::to_string(5000 + t * 100 + i);
                const Row row = {Variant("N"), Variant(""), Variant(""), Variant(""), Variant(branch)};
                const Variant reply =
                    Call(client, "SetDadosFornNovo",
                         {"", branch, Delta(ParamLayout(), {Insert(row)}), Variant::Null(), Variant::Null(), "", false});
                if (reply.AsArray().at(0) != Variant(true)) ++failures;
            }
        });
    // The threads use client-side locals by reference, and the row count below is only final once
    // all of them have ended.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // 41 rows: the one there before the test and 4 times 10 inserted. Counting them catches a
    // write that was answered with success but did not last.
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM PARAMGERALECOMMERCE", {}), std::to_string(1 + kClients * kRows));
}

// The program: prints its address, serves, logs no passwords, stops on SIGTERM.
using ProgramTest = SeededDatabase;

TEST_F(ProgramTest, ServesAndStopsOnSigterm) {
    if (access(support::BinPath("appserver").c_str(), X_OK) != 0) GTEST_SKIP() << "appserver not built";
    support::TempFolder folder("sup-program");
    support::ServerProcess server(folder.Path(), "server", {Database().ServerArgs(), {"--threads", "2"}, {}, true});
    const int port = server.Start();
    std::string line;
    std::getline(std::istringstream(support::ReadFile(server.OutPath())), line);
    ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
    // The printed port must be the one that Start reported.
    EXPECT_EQ(line, "listening on 127.0.0.1:" + std::to_string(port));

    {
        wire::Client client;
        client.Connect("127.0.0.1", port, 5s);
        const Variant listed = client.Call(kServer, "GetVdLogin", {"compras@atacado.com.br", "F00001"}, 10s);
        EXPECT_EQ(client.Call(kServer, "SetSenhaForn", {listed.AsArray().at(1), "Segredo001", "feedfacefeedfacefeedfacefeedface"}, 10s)
                      .AsArray()
                      .at(0),
                  Variant(true));
    }
    // The client's block has ended by now, so its connection is closed before the server is told
    // to stop.
    EXPECT_EQ(server.Stop(), 0);   // SIGTERM

    std::stringstream log;
    log << server.Log();
    EXPECT_NE(log.str().find("SetSenhaForn"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("Segredo001"), std::string::npos) << log.str();
    // The value sent is this eight-letter piece four times over. Searching for one piece also
    // finds it when the log cuts the value short.
    EXPECT_EQ(log.str().find("feedface"), std::string::npos) << log.str();
    // Every line starts with the time it was written: ISO 8601, UTC, milliseconds.
    const std::regex stamped(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \S.*)");
    // Every line has to match from start to end, so a message that spilled over onto a second line
    // would fail for want of a time.
    std::istringstream lines(log.str());
    int count = 0;
    for (std::string logLine; std::getline(lines, logLine); ++count)
        EXPECT_TRUE(std::regex_match(logLine, stamped)) << logLine;
    EXPECT_GE(count, 4) << log.str();   // the database, two calls, the stop
}

struct HttpAnswer {
    int status = 0;
    std::string head, body;
};

// One HTTP/1.1 request on a connection of its own, read to its close.
HttpAnswer Http(int port, const std::string& method, const std::string& target) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    asio::write(socket, asio::buffer(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // The loop ends when the server closes the connection; the answer's own length is not looked
    // at. On an error read_some returns 0, so the last pass appends nothing.
    std::string all;
    std::array<char, 4096> chunk{};
    asio::error_code ec;
    while (!ec) all.append(chunk.data(), socket.read_some(asio::buffer(chunk), ec));
    HttpAnswer answer;
    const std::size_t end = all.find("\r\n\r\n");
    // An answer that is not HTTP/1.1 or whose head is incomplete keeps status 0, which fails the
    // caller's comparison with a real status.
    if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
    // "HTTP/1.1 " takes nine characters, so the three digits start at index 9: "HTTP/1.1 200 OK"
    // gives 200.
    answer.status = std::stoi(all.substr(9, 3));
    answer.head = all.substr(0, end);
    answer.body = all.substr(end + 4);
    return answer;
}

// The samples of a Prometheus text, by name and labels as written; every
// line checked against the format on the way.
std::map<std::string, double> Samples(const std::string& text) {
    const std::regex help(R"(# HELP ([a-z_]+) \S.*)"), type(R"(# TYPE ([a-z_]+) (counter|gauge|histogram))");
    const std::regex sample(R"(([a-z_]+)(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? (\S+))");
    std::map<std::string, double> samples;
    std::set<std::string> typed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, type)) {
            EXPECT_TRUE(typed.insert(m[1]).second) << "typed twice: " << line;
        } else if (!std::regex_match(line, help)) {
            EXPECT_TRUE(std::regex_match(line, m, sample)) << "not a sample: " << line;
            // A line that failed to match leaves m empty; it has already been reported and has no
            // parts to read.
            if (m.empty()) continue;
            std::string family = m[1];
            // Histogram samples carry a suffix that their TYPE line lacks:
            // appserver_call_duration_seconds_bucket is not a typed name, so it is cut to
            // appserver_call_duration_seconds. As soon as the name is a typed one nothing more is
            // cut, which keeps a metric whose own name ends in such a suffix whole.
            for (const char* suffix : {"_bucket", "_sum", "_count"})
                if (!typed.count(family) && family.size() > std::strlen(suffix) &&
                    family.compare(family.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
                    family.resize(family.size() - std::strlen(suffix));
            EXPECT_TRUE(typed.count(family)) << "a sample before its TYPE: " << line;
            // The key is the name with its label block exactly as written, braces included, or the
            // bare name when there are no labels.
            EXPECT_TRUE(samples.emplace(m[1].str() + m[2].str(), std::stod(m[4])).second) << "twice: " << line;
        }
    }
    return samples;
}

TEST_F(ProgramTest, AnswersItsCountersAndItsHealthOverHttp) {
    support::TempFolder folder("sup-metrics");
    support::ServerProcess server(folder.Path(), "server",
                                  {Database().ServerArgs(), {"--threads", "2", "--metrics-port", "0"}, {}, true});
    const int port = server.Start();
    std::istringstream out(support::ReadFile(server.OutPath()));
    std::string listening, printed;
    // The address for calls is on the first line and the one for metrics on the second. The
    // metrics port was given as 0, so the number actually in use is known only from here.
    std::getline(out, listening);
    std::getline(out, printed);
    ASSERT_EQ(printed.rfind("metrics on 127.0.0.1:", 0), 0u) << printed;
    const int metrics = std::stoi(printed.substr(printed.rfind(':') + 1));

    wire::Client client;
    client.Connect("127.0.0.1", port, 5s);
    const auto call = [&](const std::string& method, const std::vector<Variant>& args) {
        return client.Call(kServer, method, args, 10s);
    };
    // From here to the raw connection every step is tallied: two good reads, one unknown method,
    // one insert, the same insert again, and one frame that is too large. The expected values
    // below depend on exactly these, so a call added here changes them.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(call( "GetDados", {"0001", "F00001"}).AsArray().at(0), Variant(true));
    EXPECT_EQ(call("Apagar", {}).AsArray().at(0), Variant(false));
    const Row row = {Variant("N"), Variant(""), Variant(""), Variant(""), Variant("5000")};
    const std::vector<Variant> insert = {"", "5000", Delta(ParamLayout(), {Insert(row)}), Variant::Null(), Variant::Null(), "",
                                         false};
    EXPECT_EQ(call("SetDadosFornNovo", insert).AsArray().at(0), Variant(true));
    EXPECT_EQ(call("SetDadosFornNovo", insert).AsArray().at(0), Variant(false));   // already there
    {
        asio::io_context io;
        asio::ip::tcp::socket raw(io);
        raw.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        // The largest length that four bytes can announce, 4294967295.
        asio::write(raw, asio::buffer(Header(0xFFFFFFFFu)));
        std::array<unsigned char, 4> header{};
        // Waiting for the reply makes sure that the server has dealt with the frame before the
        // metrics are asked for.
        asio::read(raw, asio::buffer(header));   // the failure reply
    }

    const HttpAnswer answer = Http(metrics, "GET", "/metrics");
    ASSERT_EQ(answer.status, 200) << answer.head;
    EXPECT_NE(answer.head.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << answer.head;
    const std::map<std::string, double> samples = Samples(answer.body);
    // A missing sample reads as -1, so it cannot pass for a counter that is present and stands at
    // 0.
    const auto at = [&](const std::string& key) {
        const auto found = samples.find(key);
        return found == samples.end() ? -1.0 : found->second;
    };
    // The unknown method is counted under "other" and not under the name the caller sent.
    // SetSenhaForn was not called and must still be listed, with 0. The repeated insert counts
    // both as a failure of its method and as a conflict.
    const struct {
        const char* sample;
        double value;
    } expected[] = {
        {R"(appserver_calls_total{method="GetDados"})", 2},
        {R"(appserver_call_failures_total{method="GetDados"})", 0},
        {R"(appserver_calls_total{method="SetDadosFornNovo"})", 2},
        {R"(appserver_call_failures_total{method="SetDadosFornNovo"})", 1},
        {R"(appserver_calls_total{method="other"})", 1},
        {R"(appserver_call_failures_total{method="other"})", 1},
        {R"(appserver_calls_total{method="SetSenhaForn"})", 0},
        {R"(appserver_call_duration_seconds_count{method="GetDados"})", 2},
        {R"(appserver_call_duration_seconds_bucket{method="GetDados",le="+Inf"})", 2},
        {"appserver_conflicts_total", 1},
        {"appserver_database_errors_total", 0},
        {R"(appserver_refusals_total{cause="bad_request"})", 1},
        {R"(appserver_refusals_total{cause="frame_too_large"})", 1},
        {R"(appserver_refusals_total{cause="busy"})", 0},
    };
    for (const auto& e : expected) EXPECT_EQ(at(e.sample), e.value) << e.sample << "\n" << answer.body;
    EXPECT_GE(at("appserver_connections_open"), 1);   // the client (the raw one may still be closing)
    EXPECT_GT(at(R"(appserver_call_duration_seconds_sum{method="GetDados"})"), 0);
    double previous = 0;   // buckets are cumulative
    for (const char* le : {"0.0005", "0.001", "0.01", "0.1", "1", "10", "+Inf"}) {
        const double count = at(std::string(R"(appserver_call_duration_seconds_bucket{method="GetDados",le=")") + le + "\"}");
        EXPECT_GE(count, previous) << le;
        previous = count;
    }

    const HttpAnswer health = Http(metrics, "GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
    // The database file gone: the health says so, and comes back with it.
    std::filesystem::rename(Path(), Path() + ".away");
    // A file that is open stays usable after a rename, so a 503 here shows that the check goes by
    // the path and not just by connections already open.
    const HttpAnswer gone = Http(metrics, "GET", "/health");
    // Put back before the checks, as the next health request and the fixture expect the file in
    // its place.
    std::filesystem::rename(Path() + ".away", Path());
    EXPECT_EQ(gone.status, 503);
    EXPECT_NE(gone.body.find("banco de dados inacessível"), std::string::npos) << gone.body;
    EXPECT_EQ(Http(metrics, "GET", "/health").status, 200);

    // A known path with the wrong method gives 405, an unknown path 404.
    EXPECT_EQ(Http(metrics, "POST", "/metrics").status, 405);
    EXPECT_EQ(Http(metrics, "GET", "/outra").status, 404);
    EXPECT_EQ(server.Stop(), 0);   // SIGTERM
}

}  // namespace
