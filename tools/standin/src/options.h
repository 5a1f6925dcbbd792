// Command line of ovra-standin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QDate>

namespace standin {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8787;
    bool authorizeAllDevices = false;
    int latencyMs = 0;
    double dropAfterCommit = 0.0;
    double fail500 = 0.0;
    double garbleAfterCommit = 0.0;
    std::string faultPath; // regex; faults only on the /v1 calls whose path it finds
    int faultLimit = -1;   // stop after this many faulted calls; -1: never
    int accessTtl = 900;
    int refreshTtl = 7 * 24 * 3600;
    std::uint64_t seed = 1;
    bool reverseCargoBatch = false; // hold batches answered in reverse order
    QDate today;                    // service day of the demo data

    // Answers that differ within the contract (variations.h).
    bool extraMembers = false; // an unknown member in every answer object, at every depth
    enum class OptionalMembers { asIs, absent, null };
    OptionalMembers optionalMembers = OptionalMembers::asIs;
    std::string unusedBodies; // "", "204", "{}" or "[]": the body of an answer nobody reads
    std::string health;       // "", "text" or "204": the answer of GET /health
    bool charset = false;     // "application/json; charset=utf-8"
    bool chunked = false;     // bodies sent in chunks
    bool connectionClose = false;
    std::string failFirstReplay; // "", a 5xx status or "in-progress": a replayed item's first try
};

// Parses argv; on a bad option fills `error` and returns nothing. `--help`
// returns nothing with an empty error.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);
std::string usage();
bool isLoopbackHost(const std::string& host);

} // namespace standin
