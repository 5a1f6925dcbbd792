// Fault injection for tests of the client's resilience: latency, answers lost
// after the change was committed, and server errors before anything is done.
#pragma once

#include "options.h"

#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>

namespace httplib {
struct Request;
}

namespace standin {

class Faults {
public:
    explicit Faults(const Options& options);

    // Whether faults apply to a call of this path (--fault-path, --fault-limit).
    bool targets(const std::string& path);
    // Sleeps the latency; true when there is one.
    bool delay() const;
    bool drawFail500();
    bool drawDrop();
    bool drawGarble();
    // One more call was faulted (counted against --fault-limit).
    void spend();
    // Changes the share of dropped answers while the server runs (control surface).
    void setDropAfterCommit(double share);
    double dropAfterCommit();

private:
    // Takes the share by reference: it is read under the lock, as it may change meanwhile.
    bool draw(const double& share);

    int latencyMs_;
    double fail500_, drop_, garble_;
    std::optional<std::regex> path_;
    int limit_;
    int spent_ = 0;
    std::mutex mutex_;
    std::mt19937_64 rng_;
};

// Closes the connection that carries `req` without sending anything, so the
// client sees no answer at all. Returns false when the socket was not found.
bool dropConnection(const httplib::Request& req);

} // namespace standin
