// Two application servers on one database and several clients that edit the
// same suppliers at the same moment: every accepted change is stored, every
// conflicting one is refused with its message, nothing is half-written.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "wire/client.h"
#include "wire/layouts.h"
#include "wire/variant_print.h"

namespace {

using namespace std::chrono_literals;
using plat::Change;
using plat::ChangeOp;
using plat::DataPacket;
using plat::Row;
using plat::Variant;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";
constexpr const char* kBranch = "0001";
constexpr int kRounds = 6;
constexpr int kClientsPerSupplier = 4;   // two change order data and portal, two the portal only
const std::vector<std::string> kSuppliers = {"F00001", "F00003"};
// The inserts go to a supplier outside kSuppliers, so the new logins do not disturb the portal
// rows that the concurrent saves compete for.
const std::string kInsertSupplier = "F00004";

// Columns are found by name because the rows carry values only. An unknown name throws, so a wrong
// field fails the test instead of touching another column.
int Index(const std::vector<plat::FieldDef>& fields, const std::string& name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) return static_cast<int>(i);
    throw std::runtime_error("no field " + name);
}

struct Loaded {
    DataPacket order, portal;
};

// The reply is a pair: a success flag, then either the array of packets, with order data first and
// portal second, or the error text. A failure throws, which the client threads record as their own
// failure.
Loaded Load(wire::Client& client, const std::string& supplier) {
    const Variant reply = client.Call(kServer, "GetDados", {kBranch, supplier}, 30s);
    if (!reply.AsArray().at(0).AsBool()) throw std::runtime_error("GetDados: " + reply.AsArray().at(1).AsString());
    const auto& data = reply.AsArray().at(1).AsArray();
    return {data.at(0).AsPacket(), data.at(1).AsPacket()};
}

// The reply of SetDadosFornNovo: "" when accepted, else the refusal.
std::string Save(wire::Client& client, const std::string& supplier, const Variant& order, const Variant& portal) {
    // A Null in place of order or portal means that this part is not changed.
    const Variant reply =
        client.Call(kServer, "SetDadosFornNovo", {supplier, kBranch, Variant::Null(), order, portal, "", false}, 30s);
    return reply.AsArray().at(0).AsBool() ? "" : reply.AsArray().at(1).AsString();
}

// One field of a row changed, as a one-change delta over the packet's fields.
Variant Modified(const DataPacket& packet, const Row& old, const std::string& field, const std::string& value) {
    // The change carries the row as it was read next to the new one. The test depends on this: a
    // save that starts from an outdated read has to be refused as changed by another user.
    Row now = old;
    now.at(Index(packet.fields, field)) = Variant(value);
    return Variant::FromDelta(plat::DeltaPacket{packet.fields, {Change{ChangeOp::Modify, old, now}}});
}

struct Attempt {
    int client = 0;
    bool orderToo = false;   // the order data changed with the portal row
    std::string token;       // the value written
    std::string refusal;     // "" when accepted
};

TEST(SharedDatabase, TwoServersAndManyClientsKeepEveryAcceptedChangeAndRefuseTheRest) {
    e2e::Harness h;
    const int ports[] = {h.Port(), h.AddServer()};
    const int clients = kClientsPerSupplier * static_cast<int>(kSuppliers.size());

    std::map<std::string, Loaded> initial;
    {
        wire::Client client;
        client.Connect("127.0.0.1", ports[0], 5s);
        // The initial state has to be read before any thread starts, because the expected final
        // rows are built from it.
        for (const std::string& s : kSuppliers) initial[s] = Load(client, s);
    }

    // attempts[round][supplier] and inserts[round]: what each client tried.
    std::vector<std::map<std::string, std::vector<Attempt>>> attempts(kRounds);
    std::vector<std::vector<Attempt>> inserts(kRounds, std::vector<Attempt>(clients));
    // All entries are created before the threads start. Each thread then writes only to its own
    // slot, and no thread inserts into a map that others are using.
    for (auto& round : attempts)
        for (const std::string& s : kSuppliers) round[s].resize(kClientsPerSupplier);
    std::vector<std::string> failures(clients);

    // Every round: all clients read, then all save at once, then all insert
    // the same new login at once.
    std::barrier sync(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Clients alternate between the suppliers, and the slot numbers them within each one:
            // client 5 works on F00003 in slot 2 and so changes the portal only.
            const std::string supplier = kSuppliers[c % kSuppliers.size()];
            const int slot = c / static_cast<int>(kSuppliers.size());
            const bool orderToo = slot < kClientsPerSupplier / 2;
            wire::Client client;
            // A client that failed stops calling but keeps the rounds in step.
            const auto step = [&](const auto& action) {
                // An exception must not leave the thread, since that would end the whole program.
                // It is kept as text and the barrier is still reached; otherwise the other clients
                // would wait forever.
                if (failures[c].empty()) try {
                        action();
                    } catch (const std::exception& e) {
                        failures[c] = e.what();
                    }
                sync.arrive_and_wait();
            };
            for (int round = 0; round < kRounds; ++round) {
                const std::string token = "c" + std::to_string(c) + ".r" + std::to_string(round) + "@x.com";
                Loaded read;
                step([&] {
                    // The connection is opened in the first round and then kept. With (c / 2) % 2,
                    // clients 0, 1, 4 and 5 use the first server and the rest the second, so each
                    // supplier has both kinds of client on both servers.
                    if (!client.IsOpen()) client.Connect("127.0.0.1", ports[(c / 2) % 2], 5s);
                    read = Load(client, supplier);
                });
                // No save starts before every client has finished reading. A late reader would see
                // the winner's row and could be accepted too, which would break the count of one
                // per round.
                step([&] {
                    const Variant order = orderToo ? Modified(read.order, read.order.rows.at(0), "DSEMAILPGTOFOR", token)
                                                   : Variant::Null();
                    const Variant portal = Modified(read.portal, read.portal.rows.at(0), "DSEMAILECO", token);
                    attempts[round][supplier][slot] = {c, orderToo, token, Save(client, supplier, order, portal)};
                });
                step([&] {
                    // The values follow the portal layout: supplier, login, three flags, password,
                    // e-mail. The login is the same for all clients in a round, while the token in
                    // the e-mail tells them apart.
                    const Row row = {Variant(kInsertSupplier), Variant("r" + std::to_string(round) + "@novo.com.br"),
                                     Variant("S"), Variant("N"), Variant("N"), Variant("Zz9Yy8Xx7w"), Variant(token)};
                    const Variant insert = Variant::FromDelta(
                        plat::DeltaPacket{wire::layouts::Portal(), {Change{ChangeOp::Insert, {}, row}}});
                    inserts[round][c] = {c, false, token, Save(client, kInsertSupplier, Variant::Null(), insert)};
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    // This has to hold before the results are read: an attempt that never ran still has an empty
    // refusal and would count as accepted.
    for (int c = 0; c < clients; ++c) ASSERT_EQ(failures[c], "") << "client " << c;

    // Per round and supplier exactly one save wins: all read the same row.
    std::map<std::string, std::string> orderMail, portalMail;
    for (const std::string& s : kSuppliers) {
        const DataPacket& order = initial[s].order;
        const DataPacket& portal = initial[s].portal;
        orderMail[s] = order.rows.at(0).at(Index(order.fields, "DSEMAILPGTOFOR")).AsString();
        portalMail[s] = portal.rows.at(0).at(Index(portal.fields, "DSEMAILECO")).AsString();
    }
    for (int round = 0; round < kRounds; ++round) {
        for (const std::string& s : kSuppliers) {
            int accepted = 0;
            for (const Attempt& a : attempts[round][s]) {
                SCOPED_TRACE("round " + std::to_string(round) + ", client " + std::to_string(a.client));
                if (a.refusal.empty()) {
                    ++accepted;
                    portalMail[s] = a.token;
                    if (a.orderToo) orderMail[s] = a.token;
                } else {
                    EXPECT_EQ(a.refusal.rfind("Registro alterado por outro usuário: ", 0), 0u) << a.refusal;
                    EXPECT_NE(a.refusal.find("CDFORNECED=" + s), std::string::npos) << a.refusal;
                }
            }
            // With none accepted a valid change was lost, and with two a later save overwrote an
            // earlier one unnoticed.
            EXPECT_EQ(accepted, 1) << "round " << round << ", " << s;
        }
        int insertsAccepted = 0;
        const std::string login = "r" + std::to_string(round) + "@novo.com.br";
        for (const Attempt& a : inserts[round]) {
            if (a.refusal.empty()) ++insertsAccepted;
            else EXPECT_EQ(a.refusal, "Registro já cadastrado: FORNPORTAL (CDFORNECED=" + kInsertSupplier +
                                          ", DSLOGINECO=" + login + ")");
        }
        EXPECT_EQ(insertsAccepted, 1) << "round " << round;
    }

    // What is stored is what the accepted saves wrote, and nothing of the
    // refused ones: an order-data change refused on its portal row left no trace.
    wire::Client client;
    // The check reads through the second server, so changes accepted by the first one must be
    // visible there as well.
    client.Connect("127.0.0.1", ports[1], 5s);
    for (const std::string& s : kSuppliers) {
        SCOPED_TRACE(s);
        const Loaded stored = Load(client, s);
        // The expected rows are the initial ones with a single field replaced. Comparing them
        // whole also catches a change to any other column or an extra row.
        Row expectedOrder = initial[s].order.rows.at(0);
        expectedOrder.at(Index(stored.order.fields, "DSEMAILPGTOFOR")) = Variant(orderMail[s]);
        EXPECT_EQ(stored.order.rows, std::vector<Row>{expectedOrder});
        std::vector<Row> expectedPortal = initial[s].portal.rows;
        expectedPortal.at(0).at(Index(stored.portal.fields, "DSEMAILECO")) = Variant(portalMail[s]);
        EXPECT_EQ(stored.portal.rows, expectedPortal);
    }
    const Loaded inserted = Load(client, kInsertSupplier);
    // The supplier starts with one login and gains one per round: 1 + 6 = 7. A duplicate that
    // slipped in would raise the number.
    ASSERT_EQ(inserted.portal.rows.size(), 1u + kRounds);
    for (int round = 0; round < kRounds; ++round) {
        const std::string login = "r" + std::to_string(round) + "@novo.com.br";
        std::string winner;
        for (const Attempt& a : inserts[round])
            if (a.refusal.empty()) winner = a.token;
        bool found = false;
        for (const Row& row : inserted.portal.rows)
            if (row.at(1).AsString() == login) {
                found = true;
                // Column 6 is the e-mail, which holds the token, so the stored row must be the one
                // from the client that was told its insert succeeded.
                EXPECT_EQ(row.at(6).AsString(), winner) << login;
            }
        EXPECT_TRUE(found) << login;
    }
}

}  // namespace
