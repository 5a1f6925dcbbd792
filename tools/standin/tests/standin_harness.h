/*
 * Starts the server executable with fork and exec, learns its port from the first line it prints,
 * and wraps HTTP calls to it in small helpers. A Server owns the child process from construction
 * to destruction, and its requests go through call(), which turns the reply into an Answer with
 * the status, the raw body and the parsed JSON. Logging in gives a Session, which get() and post()
 * turn into request headers. A test built on the fixture gets a freshly started server, so changes
 * made by one test are not seen by the next.
 */
#pragma once

// Runs ovra-standin as a child process and talks to it over real HTTP on loopback: what the
// stand-in's test files share.

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace standin_test {

// Seeded, authorised devices and demo accounts of the stand-in.
inline const std::string kDevice = "0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01";
inline const std::string kRevokedDevice = "0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a09";
// The parcel test authorises this device through the control path before it logs in with it.
inline const std::string kNewDevice = "5d41402a-bc4b-4a76-b971-9d911017c592";

// A pid of -1 means that no child runs; a port of 0 means that the expected announcement was not
// read.
struct Launch {
    pid_t pid = -1;
    int port = 0;
    std::string firstLine;
};

// Starts the server and reads its first stdout line (up to 10 s).
inline Launch launch(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's stdout becomes the pipe, after which both original descriptors are surplus
        // and are closed.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv{const_cast<char*>(OVRA_STANDIN_EXE)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(OVRA_STANDIN_EXE, argv.data());
        // Reached when execv fails; _exit leaves without running the exit handlers copied from the
        // test process.
        _exit(127);
    }
    // The parent must drop its write end, or a child that dies early would not show up as end of
    // file.
    close(out[1]);
    Launch l;
    l.pid = pid;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits in slices of 100 ms so that the deadline is checked even when the child prints
        // nothing.
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c = 0;
        if (read(out[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(out[0]);
    l.firstLine = line;
    const std::string prefix = "ovra-standin listening on http://127.0.0.1:";
    // The size check asks for at least one character between prefix and suffix:
    // "...127.0.0.1:40123/v1" gives port 40123.
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 3 &&
        line.compare(line.size() - 3, 3, "/v1") == 0)
        l.port = std::stoi(line.substr(prefix.size(), line.size() - prefix.size() - 3));
    return l;
}

// Polls up to 100 times, 50 ms apart, so about 5 s, then kills the child and returns -1. Death by
// a signal gives 128 plus its number, for example 143 for SIGTERM (15).
inline int waitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

struct Answer {
    int status = 0; // 0: no answer at all
    QJsonObject obj;
    QJsonArray arr;
    std::string body;
    std::string encoding; // Content-Encoding
    QString code() const { return obj.value(QStringLiteral("code")).toString(); }
    QString str(const char* key) const { return obj.value(QLatin1String(key)).toString(); }
    // A missing or non-numeric member reads as 0, so a test that expects 0 cannot tell the two
    // apart.
    qint64 num(const char* key) const { return obj.value(QLatin1String(key)).toInteger(); }
};

struct Session {
    std::string access, refresh, device;
};

class Server {
public:
    explicit Server(std::vector<std::string> args = {}) {
        // The port option goes in front of the test's own arguments; the real port comes from the
        // announced line.
        args.insert(args.begin(), {"--port", "0"});
        launch_ = launch(args);
    }
    ~Server() {
        if (launch_.pid > 0) {
            kill(launch_.pid, SIGTERM);
            waitExit(launch_.pid);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return launch_.port; }
    int stop() {
        kill(launch_.pid, SIGTERM);
        const int code = waitExit(launch_.pid);
        // Marks the child as reaped, so the destructor does not signal a process id that is no
        // longer ours.
        launch_.pid = -1;
        return code;
    }

    Answer call(const std::string& method, const std::string& path,
                const QJsonObject* body = nullptr, httplib::Headers headers = {}) const {
        httplib::Client cli("127.0.0.1", launch_.port);
        cli.set_read_timeout(5, 0);
        const std::string payload =
            body ? QJsonDocument(*body).toJson(QJsonDocument::Compact).toStdString()
                 : std::string();
        // Starts as a failed result, so a method outside the five below gives status 0, like a
        // lost answer.
        httplib::Result r(nullptr, httplib::Error::Unknown);
        if (method == "GET")
            r = cli.Get(path, headers);
        else if (method == "POST")
            r = cli.Post(path, headers, payload, "application/json");
        else if (method == "PATCH")
            r = cli.Patch(path, headers, payload, "application/json");
        else if (method == "PUT")
            r = cli.Put(path, headers, payload, "application/json");
        else if (method == "DELETE")
            r = cli.Delete(path, headers);
        Answer a;
        if (!r)
            return a;
        a.status = r->status;
        a.body = r->body;
        a.encoding = r->get_header_value("Content-Encoding");
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r->body));
        // At most one of obj and arr is filled, depending on the top-level value; a body that is
        // not JSON leaves both empty.
        a.obj = doc.object();
        a.arr = doc.array();
        return a;
    }
    Answer get(const std::string& path, const Session& s) const {
        return call("GET", path, nullptr, auth(s));
    }
    Answer post(const std::string& path, const QJsonObject& body, const Session& s,
                const std::string& key = {}) const {
        httplib::Headers h = auth(s);
        if (!key.empty())
            h.emplace("Idempotency-Key", key);
        return call("POST", path, &body, h);
    }

    static httplib::Headers auth(const Session& s) {
        httplib::Headers h{{"X-Device-Id", s.device}};
        if (!s.access.empty())
            h.emplace("Authorization", "Bearer " + s.access);
        return h;
    }

    Answer tryLogin(const std::string& matricule, const std::string& pin,
                    const std::string& device = kDevice) const {
        const QJsonObject body{{"matricule", QString::fromStdString(matricule)},
                               {"pin", QString::fromStdString(pin)}};
        httplib::Headers h;
        if (!device.empty())
            h.emplace("X-Device-Id", device);
        return call("POST", "/v1/auth/agents/login", &body, h);
    }
    Session login(const std::string& matricule, const std::string& pin,
                  const std::string& device = kDevice) const {
        const Answer a = tryLogin(matricule, pin, device);
        // A failed expectation does not stop the test: the returned session then has empty tokens,
        // and auth() leaves out the Authorization header.
        EXPECT_EQ(a.status, 200) << a.body;
        return {a.str("accessToken").toStdString(), a.str("refreshToken").toStdString(), device};
    }
    Answer refresh(const std::string& token, const std::string& device = kDevice) const {
        const QJsonObject body{{"refreshToken", QString::fromStdString(token)}};
        return call("POST", "/v1/auth/refresh", &body, {{"X-Device-Id", device}});
    }
    QJsonObject state() const { return call("GET", "/_standin/state").obj; }
    void control(const std::string& path, const QJsonObject& body = {}) const {
        // The assertion returns from this helper alone; the calling test is marked failed but runs
        // on.
        ASSERT_EQ(call("POST", "/_standin/" + path, &body).status, 200);
    }

private:
    Launch launch_;
};

inline QJsonObject saleBody(const QString& clientId, const QString& code, const QString& seat = {},
                            const QString& method = QStringLiteral("CASH")) {
    // The seat is left out when empty; the departure is fixed, so tests that sell on one server
    // pass their own seat, clientId and code.
    QJsonObject b{{"departureId", "dep-03"}};
    if (!seat.isEmpty())
        b.insert("seat", seat);
    b.insert("destination", "Daloa");
    b.insert("passengerName", "Yao Koffi Martial");
    b.insert("phone", "0707123456");
    b.insert("method", method);
    b.insert("clientId", clientId);
    b.insert("code", code);
    return b;
}

class StandinTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no call is made to port
    // 0.
    void SetUp() override { ASSERT_GT(server.port(), 0) << "the server did not announce its port"; }
    Server server;
};

} // namespace standin_test
