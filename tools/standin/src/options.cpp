/*
 * Turns the command line into an Options value, or into an error text the caller can print.
 * parseOptions walks argv once from left to right and stops at the first argument it can't accept,
 * so the caller gets a complete set of options or none. Values pass through strict helpers that
 * demand the whole text be consumed and then through a range check on the spot. The caller hands
 * in an empty error string: refuse keeps a text it finds there, and an empty one on return is how
 * help is told from failure.
 */
#include "options.h"

#include "util.h"

#include <arpa/inet.h>
#include <charconv>
#include <initializer_list>
#include <regex>
#include <string>
#include <string_view>

#include <QDateTime>
#include <QString>

namespace standin {

namespace {

// Strict integer parsing: from_chars skips no blanks and takes no plus sign, and the end check
// rejects leftovers. "80" gives 80, while "80x", " 80" and "" fail. For an unsigned T a minus sign
// fails too. On "80x" the 80 has already been written to out, so callers must drop the result on
// false.
template <typename T>
bool parseNumber(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// Accepts a number from 0 to 1, both ends included. stod throws on text without a number and on
// one out of double's range; the catch turns both into false.
bool parseShare(const std::string& text, double& out) {
    try {
        size_t used = 0;
        out = std::stod(text, &used);
        // The count of used characters catches trailing text: "0.5x" uses 3 of 4 and fails. A NaN
        // fails as well, since both comparisons with it are false.
        return used == text.size() && out >= 0.0 && out <= 1.0;
    } catch (...) {
        return false;
    }
}

// Sets the error of a bad value, unless one is set already: "missing value after" says more
// than the empty value it leaves. Built in place, without a temporary for each part.
void refuse(std::string& error, std::initializer_list<std::string_view> parts) {
    if (!error.empty())
        return;
    for (const std::string_view part : parts)
        error.append(part);
}

} // namespace

// Decides which addresses parseOptions lets --host take. Names other than localhost are not
// resolved, and IPv6 is matched by its short spelling alone.
bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

// Written by hand, apart from the chain of branches in parseOptions: a new option has to be added
// in both places.
std::string usage() {
    return "usage: ovra-standin [--port N] [--host ADDR] [--authorize-all-devices]\n"
           "                    [--latency-ms N] [--drop-after-commit P] [--fail-500 P]\n"
           "                    [--garble-after-commit P] [--fault-path REGEX] [--fault-limit N]\n"
           "                    [--access-ttl S] [--refresh-ttl S] [--seed N] [--today "
           "yyyy-MM-dd]\n"
           "                    [--reverse-cargo-batch] [--extra-members]\n"
           "                    [--optional-members absent|null] [--unused-bodies 204|{}|[]]\n"
           "                    [--health text|204] [--charset] [--chunked] [--connection-close]\n"
           "                    [--fail-first-replay 5xx|in-progress]\n";
}

// When an option is repeated the last value wins, and switches can only be turned on.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    o.today = QDateTime::currentDateTimeUtc().date();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the value and moves i past it, so the loop doesn't read it as
        // an option. Whatever comes next is taken: in "--port --host" the port's value is
        // "--host", which then fails as a number.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = "missing value after " + arg;
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            // An empty error marks this as a request for help. A bad option further left has
            // already returned with its own error.
            error.clear();
            return std::nullopt;
        } else if (arg == "--authorize-all-devices") {
            o.authorizeAllDevices = true;
        } else if (arg == "--reverse-cargo-batch") {
            o.reverseCargoBatch = true;
        } else if (arg == "--extra-members") {
            o.extraMembers = true;
        } else if (arg == "--charset") {
            o.charset = true;
        } else if (arg == "--chunked") {
            o.chunked = true;
        } else if (arg == "--connection-close") {
            o.connectionClose = true;
        } else if (arg == "--optional-members") {
            if (!value(v) || (v != "absent" && v != "null")) {
                refuse(error, {"bad --optional-members (absent or null): ", v});
                return std::nullopt;
            }
            o.optionalMembers =
                v == "absent" ? Options::OptionalMembers::absent : Options::OptionalMembers::null;
        } else if (arg == "--unused-bodies") {
            if (!value(v) || (v != "204" && v != "{}" && v != "[]")) {
                refuse(error, {"bad --unused-bodies (204, {} or []): ", v});
                return std::nullopt;
            }
            o.unusedBodies = v;
        } else if (arg == "--health") {
            if (!value(v) || (v != "text" && v != "204")) {
                refuse(error, {"bad --health (text or 204): ", v});
                return std::nullopt;
            }
            o.health = v;
        } else if (arg == "--fail-first-replay") {
            int status = 0;
            // The order of the tests matters: status is compared only after parseNumber has filled
            // it. 503 passes, 499 and 600 don't, and the text itself is what gets stored.
            if (!value(v) ||
                (v != "in-progress" && (!parseNumber(v, status) || status < 500 || status > 599))) {
                refuse(error, {"bad --fail-first-replay (5xx or in-progress): ", v});
                return std::nullopt;
            }
            o.failFirstReplay = v;
        } else if (arg == "--port") {
            if (!value(v) || !parseNumber(v, o.port) || o.port < 0 || o.port > 65535) {
                refuse(error, {"bad --port: ", v});
                return std::nullopt;
            }
        } else if (arg == "--host") {
            if (!value(v))
                return std::nullopt;
            if (!isLoopbackHost(v)) {
                error = "refusing --host " + v + ": only loopback addresses are served";
                return std::nullopt;
            }
            // The name is replaced by a numeric address, so o.host holds an address whichever
            // spelling was given.
            o.host = v == "localhost" ? "127.0.0.1" : v;
        } else if (arg == "--latency-ms") {
            if (!value(v) || !parseNumber(v, o.latencyMs) || o.latencyMs < 0) {
                refuse(error, {"bad --latency-ms: ", v});
                return std::nullopt;
            }
        } else if (arg == "--drop-after-commit" || arg == "--fail-500" ||
                   arg == "--garble-after-commit") {
            // Three options share one check; the reference picks the field that parseShare writes
            // into.
            double& target = arg == "--fail-500"              ? o.fail500
                             : arg == "--garble-after-commit" ? o.garbleAfterCommit
                                                              : o.dropAfterCommit;
            if (!value(v) || !parseShare(v, target)) {
                refuse(error, {"bad ", arg, " (a share from 0 to 1): ", v});
                return std::nullopt;
            }
        } else if (arg == "--fault-path") {
            if (!value(v))
                return std::nullopt;
            try {
                // Compiled only to find a syntax error now, while it can be reported as a bad
                // option; the text is what is kept.
                std::regex check(v);
            } catch (const std::regex_error&) {
                error = "bad --fault-path (a regular expression): " + v;
                return std::nullopt;
            }
            o.faultPath = v;
        } else if (arg == "--fault-limit") {
            // Zero is accepted but negatives are not, so the default of -1, no limit, is reached
            // only by leaving the option out.
            if (!value(v) || !parseNumber(v, o.faultLimit) || o.faultLimit < 0) {
                refuse(error, {"bad --fault-limit: ", v});
                return std::nullopt;
            }
        } else if (arg == "--access-ttl" || arg == "--refresh-ttl") {
            int& target = arg == "--access-ttl" ? o.accessTtl : o.refreshTtl;
            if (!value(v) || !parseNumber(v, target) || target < 1) {
                refuse(error, {"bad ", arg, " (seconds, at least 1): ", v});
                return std::nullopt;
            }
        } else if (arg == "--seed") {
            if (!value(v) || !parseNumber(v, o.seed)) {
                refuse(error, {"bad --seed: ", v});
                return std::nullopt;
            }
        } else if (arg == "--today") {
            if (!value(v))
                return std::nullopt;
            const auto day = parseDay(QString::fromStdString(v));
            if (!day) {
                error = "bad --today (yyyy-MM-dd): " + v;
                return std::nullopt;
            }
            o.today = *day;
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    return o;
}

} // namespace standin
