// ovra-standin: a stand-in for the central server, on loopback, for tests and demos.
#include "faults.h"
#include "jsonio.h"
#include "options.h"
#include "server.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <iostream>
#include <pthread.h>
#include <thread>

#include <QJsonDocument>

using namespace standin;

int main(int argc, char** argv) {
    std::string error;
    const auto options = parseOptions(argc, argv, error);
    if (!options) {
        if (error.empty()) {
            std::cout << usage();
            return 0;
        }
        std::cerr << "ovra-standin: " << error << '\n' << usage();
        return 2;
    }

    // Signals go to one waiting thread, which stops the server cleanly; every
    // other thread (the server's pool included) starts with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    World world;
    world.options = *options;
    world.reset();

    httplib::Server server;
    // An answer goes out as two writes (head, then body): with Nagle's algorithm the body
    // waits for the client's delayed acknowledgement of the head, up to 40 ms a call.
    // Accepted connections take the option from the listening socket.
    server.set_tcp_nodelay(true);
    // As a production server keeps a connection (nginx: 100 calls); cpp-httplib closes it
    // after 5, and a replay of queued sales then opens a connection every fifth call.
    server.set_keep_alive_max_count(100);
    // The system's cpp-httplib compresses answers with brotli at its slowest setting when the
    // client accepts it (Qt does): on loopback that costs more than the call itself. Answers go
    // uncompressed, as the request is read before the answer is written.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    Faults faults(*options);
    Api api(server, world, faults);
    registerAuth(api);
    registerOps(api);
    registerCash(api);
    registerHold(api);
    registerParcels(api);
    registerDirection(api);
    registerReports(api);
    registerControl(server, world, faults);
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // An answer of a route (sent in chunks, its body not here yet) is left as it is.
        if (!res.body.empty() || res.has_header("Content-Type"))
            return;
        const QJsonObject body{
            {QStringLiteral("code"),
             res.status == 404 ? QStringLiteral("NOT_FOUND") : QStringLiteral("HTTP_ERROR")},
            {QStringLiteral("title"), res.status == 404 ? QStringLiteral("Ressource introuvable.")
                                                        : QStringLiteral("Requête refusée.")}};
        res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json");
    });

    int port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port(options->host);
        if (port <= 0) {
            std::cerr << "ovra-standin: cannot bind " << options->host << '\n';
            return 1;
        }
    } else if (!server.bind_to_port(options->host, port)) {
        std::cerr << "ovra-standin: cannot bind " << options->host << ':' << port << '\n';
        return 1;
    }

    std::atomic<bool> stopped{false};
    std::thread stopper([&server, &stopped, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stopped = true;
        server.stop();
    });
    stopper.detach();

    const std::string host =
        options->host.find(':') != std::string::npos ? "[" + options->host + "]" : options->host;
    std::printf("ovra-standin listening on http://%s:%d/v1\n", host.c_str(), port);
    std::fflush(stdout);
    const bool ok = server.listen_after_bind();
    return ok || stopped ? 0 : 1;
}
