/*
 * Decides when requests should suffer delays, errors, dropped connections or garbled replies, from
 * configured shares and a seeded generator. Path and budget are tested by targets, the draws
 * decide by chance, and spend counts a fault separately, so a draw alone uses no budget. One mutex
 * guards the counter, the generator and the adjustable drop share. dropConnection cuts a request's
 * socket.
 */
#include "faults.h"

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace standin {

Faults::Faults(const Options& options)
    : latencyMs_(options.latencyMs)
    , fail500_(options.fail500)
    , drop_(options.dropAfterCommit)
    , garble_(options.garbleAfterCommit)
    , limit_(options.faultLimit)
    , rng_(options.seed) {
    if (!options.faultPath.empty())
        path_.emplace(options.faultPath);
}

bool Faults::targets(const std::string& path) {
    std::lock_guard lock(mutex_);
    // A negative limit means no limit; a limit of 2 stops matching once two faults are spent.
    if (limit_ >= 0 && spent_ >= limit_)
        return false;
    return !path_ || std::regex_search(path, *path_);
}

void Faults::spend() {
    std::lock_guard lock(mutex_);
    ++spent_;
}

bool Faults::delay() const {
    if (latencyMs_ <= 0)
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs_));
    return true;
}

// The share comes by reference so that drop_ is read under the lock, not before it. Shares of 0
// and 1 settle without consuming a random number.
bool Faults::draw(const double& share) {
    std::lock_guard lock(mutex_);
    if (share <= 0.0)
        return false;
    if (share >= 1.0)
        return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < share;
}

void Faults::setDropAfterCommit(double share) {
    std::lock_guard lock(mutex_);
    drop_ = share;
}

double Faults::dropAfterCommit() {
    std::lock_guard lock(mutex_);
    return drop_;
}

bool Faults::drawFail500() {
    return draw(fail500_);
}
bool Faults::drawDrop() {
    return draw(drop_);
}
bool Faults::drawGarble() {
    return draw(garble_);
}

namespace {

int portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

} // namespace

bool dropConnection(const httplib::Request& req) {
    // The HTTP library hides the socket of a request, so find it by its two
    // ports among this process's descriptors. Linux only, like this tool.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool dropped = false;
    while (dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        // Skips the standard streams, and also "." and "..", which atoi turns into 0.
        if (fd <= 2)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t len = sizeof(local);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
            continue;
        len = sizeof(peer);
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
            continue;
        if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            dropped = true;
            break;
        }
    }
    closedir(dir);
    return dropped;
}

} // namespace standin
