/*
 * Checks, case by case, how apiPath fills the {} places of a pattern with identifiers, and which
 * identifiers it refuses with an ApiError. One parameterised test picks the overload by the number
 * of identifiers, notes a refusal, and compares it with the expected path, where an empty one
 * stands for a refusal.
 */
#include "core/api/api_error.h"
#include "core/api/api_path.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace ovra;
using namespace Qt::StringLiterals;

namespace {

struct PathCase {
    const char* name;
    QString pattern;
    QStringList ids;
    QString path; // empty: refused
};

// gtest finds this by argument-dependent lookup and names the case in a failure instead of dumping
// its bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class ApiPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ApiPathTest, EachIdIsOneSegment) {
    const PathCase& c = GetParam();
    QString built;
    bool refused = false;
    try {
        switch (c.ids.size()) {
        case 0:
            built = apiPath(c.pattern);
            break;
        case 1:
            built = apiPath(c.pattern, c.ids[0]);
            break;
        default:
            built = apiPath(c.pattern, c.ids[0], c.ids[1]);
            break;
        }
    } catch (const ApiError& e) {
        refused = true;
        EXPECT_EQ(e.code(), u"UNKNOWN"_s);
    }
    // An empty expectation must come from an exception: a returned empty string leaves refused
    // false and fails. For the other cases a refusal leaves built empty, so it fails the
    // comparison.
    if (c.path.isEmpty())
        EXPECT_TRUE(refused) << built.toStdString();
    else
        EXPECT_EQ(built, c.path);
}

// The identifier "50% off" becomes 50%25%20off, the percent sign being escaped along with the
// space. An empty identifier, "." and ".." are refused, since each would change which resource the
// path names, and so is a count of identifiers that differs from the count of places.
INSTANTIATE_TEST_SUITE_P(
    Paths, ApiPathTest,
    ::testing::Values(
        PathCase{"plain",
                 u"/ops/departures/{}/seats"_s,
                 {u"dep_12"_s},
                 u"/ops/departures/dep_12/seats"_s},
        PathCase{
            "slashAndQuery", u"/ops/parcels/{}"_s, {u"a/b?c#d"_s}, u"/ops/parcels/a%2Fb%3Fc%23d"_s},
        PathCase{"percentAndSpace",
                 u"/ops/cash/{}/close"_s,
                 {u"50% off"_s},
                 u"/ops/cash/50%25%20off/close"_s},
        PathCase{
            "marksKept", u"/ops/cargo/{}/load"_s, {u"BG-(A)!*'"_s}, u"/ops/cargo/BG-(A)!*'/load"_s},
        PathCase{"accents", u"/ops/parcels/{}"_s, {u"é"_s}, u"/ops/parcels/%C3%A9"_s},
        PathCase{"twoIds", u"/a/{}/b/{}"_s, {u"x"_s, u"y"_s}, u"/a/x/b/y"_s},
        PathCase{"empty", u"/ops/departures/{}"_s, {u""_s}, {}},
        PathCase{"dot", u"/ops/departures/{}"_s, {u"."_s}, {}},
        PathCase{"dotDot", u"/ops/departures/{}/seats"_s, {u".."_s}, {}},
        PathCase{"missingId", u"/a/{}/b/{}"_s, {u"x"_s}, {}},
        PathCase{"extraId", u"/a/{}"_s, {u"x"_s, u"y"_s}, {}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

} // namespace
