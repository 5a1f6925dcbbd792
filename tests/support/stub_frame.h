#pragma once

// The whole window over the scriptable stub server, which signs any matricule in as an agent of
// the role given; the test scripts every other call (an unscripted one is answered 404).

#include "support/app_frame.h"
#include "support/stub_server.h"

namespace ovra::test {

struct StubFrame {
    // `role` as the server words it ("GUICHET", "COURRIER", "DIRECTION"…).
    explicit StubFrame(const QByteArray& role, QSize size = {1280, 800})
        : frame(server.baseUrl(), size) {
        server.route("POST", QStringLiteral("/auth/agents/login"),
                     StubReply::json(200, R"({"accessToken":"acc-1","refreshToken":"ref-1"})"));
        server.route("GET", QStringLiteral("/ops/me"),
                     StubReply::json(200, R"({"id":"ag_1","matricule":"ADJ-X01","name":"Awa Koné",
                       "role":")" + role + R"(","company":{"id":"co_1","name":"OVRA Voyages"},
                       "station":{"id":"st-adj","name":"Abidjan Adjamé","city":"Abidjan"}})"));
    }
    bool signIn() { return frame.signIn({QStringLiteral("ADJ-X01"), QStringLiteral("1470")}); }

    StubServer server; // before the frame, which talks to it
    AppFrame frame;
};

} // namespace ovra::test
