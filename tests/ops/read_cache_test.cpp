// The read cache with long answers: read into records on the thread pool, stored as they came,
// and, of two overlapping reads of one key, the copy of the answer that came last is the one
// kept.

#include "core/ops_repository.h"
#include "ops/ops_fixture.h"
#include "support/long_day.h"

#include <atomic>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The repository's read cache driven with answers in hand and readers of the test's own.
class CacheProbe : public OpsRepository {
public:
    explicit CacheProbe(std::shared_ptr<Prefs> prefs)
        : OpsRepository(nullptr, std::move(prefs)) {}
    using OpsRepository::cached;
    using OpsRepository::kReadOnWorkerBytes;
};

QCoro::Task<Received<QJsonArray>> answered(QByteArray bytes) {
    Received<QJsonArray> r{json::parseArray(bytes), bytes};
    co_return r;
}

// Opened by the test once the later answer is stored; the reader notes its thread.
QSemaphore gate;
std::atomic<bool> readOnUiThread{false};

QStringList idsOf(const QJsonArray& array) {
    readOnUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    QStringList ids;
    for (const auto& v : array)
        ids << json::reqString(v.toObject(), u"id"_s);
    return ids;
}

QStringList idsOnceOpened(const QJsonArray& array) {
    if (!gate.tryAcquire(1, 10000))
        throw std::runtime_error("the gate stayed shut");
    return idsOf(array);
}

TEST(ReadCache, OfTwoOverlappingReadsTheCopyKeptIsThatOfTheAnswerThatCameLast) {
    QTemporaryDir dir;
    auto prefs = SettingsPrefs::open(dir.filePath(u"preferences.ini"_s));
    CacheProbe cache(prefs);
    const QByteArray early = longDayJson(400, u"2026-12-14"_s);
    const QByteArray late = longDayJson(3, u"2026-12-14"_s);
    ASSERT_GE(early.size(), CacheProbe::kReadOnWorkerBytes);

    // The long answer came first; it is still being read when the short one comes and is kept.
    QCoro::Task<QStringList> first = cache.cached<QStringList, QJsonArray>(
        u"departures:2026-12-14"_s, answered(early), &idsOnceOpened);
    const QStringList second = run(
        cache.cached<QStringList, QJsonArray>(u"departures:2026-12-14"_s, answered(late), &idsOf));
    EXPECT_EQ(second.size(), 3);
    EXPECT_EQ(prefs->getString(u"cache:departures:2026-12-14"_s), QString::fromUtf8(late));

    gate.release();
    EXPECT_EQ(run(std::move(first)).size(), 400);
    EXPECT_FALSE(readOnUiThread) << "the long answer was read on the UI thread";
    // The older answer, read last, does not replace the newer copy.
    EXPECT_EQ(prefs->getString(u"cache:departures:2026-12-14"_s), QString::fromUtf8(late));
}

// A long day through the repository's own read: records as a short answer gives them, the
// copy as sent, the copy answering offline, and a broken long answer keeping the good copy.
TEST_F(OpsFixture, LongAnswersAreReadAndKeptAsShortOnesAre) {
    const QByteArray day = longDayJson(600, u"2026-12-14"_s);
    server.route("GET", u"/ops/departures"_s, StubReply::json(200, day));
    const QList<Departure> online = run(repo()->departures(u"2026-12-14"_s));
    ASSERT_EQ(online.size(), 600);
    QList<Departure> direct;
    for (const auto& v : json::parseArray(day))
        direct.append(Departure::fromJson(v.toObject()));
    EXPECT_EQ(online, direct);
    EXPECT_EQ(cached(u"departures:2026-12-14"_s), QString::fromUtf8(day));

    QByteArray broken = day;
    broken.replace(R"("id":"long-00599")", R"("id":599)");
    server.route("GET", u"/ops/departures"_s, StubReply::json(200, broken));
    EXPECT_THROW(run(repo()->departures(u"2026-12-14"_s)), FormatError);
    EXPECT_EQ(cached(u"departures:2026-12-14"_s), QString::fromUtf8(day));

    server.route("GET", u"/ops/departures"_s, StubReply::drop());
    EXPECT_EQ(run(repo()->departures(u"2026-12-14"_s)), online);
}

} // namespace
