/*
 * Checks that pending sales and pending cargo survive storage as JSON text, and that client ids,
 * keys and printed codes keep their format. The record tests build on the fixtures sale() and
 * cargo(), write them out with toJson(), then compare the exact bytes or parse the text and read
 * it back with fromJson(). Reader rules are tested by changing one member of a good object at a
 * time through with() and without(). Tests that assert stored or read times create a LocalZone
 * first, since the fixtures hold local times. The identifier tests need no fixture and call the
 * generators directly.
 */
#include "core/identifiers.h"
#include "core/models_outbox.h"
#include "local_zone.h"
#include "record_checks.h"

#include <gtest/gtest.h>
#include <limits>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Leaves error and agentId unset, so the stored form must show both as null.
PendingSale sale() {
    PendingSale s;
    s.clientId = u"0193c1f2-7a4b-7c3d-9e8f-0123456789ab"_s;
    s.key = u"3f2c1d4e-5b6a-4789-8abc-def012345678"_s;
    s.departureId = u"dep_01HZX4"_s;
    s.departureTitle = u"Départ 12"_s;
    s.seat = u"14"_s;
    s.destination = u"Bouaké"_s;
    s.passengerName = u"Awa Traoré"_s;
    s.code = u"KEL-7K2QP"_s;
    s.phone = std::nullopt;
    s.freeReason = std::nullopt;
    s.brokerId = std::nullopt;
    s.method = PayMethod::orange;
    s.soldAt = QDateTime(QDate(2026, 12, 14), QTime(8, 30), Qt::LocalTime);
    s.amount = 6000;
    return s;
}

// Fills the optional members that the round-trip test later clears, so both the present and the
// null form are covered. Three pieces at 1500 give the 4500 expected of asItem().
PendingCargo cargo() {
    PendingCargo c;
    c.clientId = u"0193c1f2-7a4b-7c3d-9e8f-0123456789ac"_s;
    c.departureId = u"dep_01HZX4"_s;
    c.departureTitle = u"Départ 12"_s;
    c.departureBus = u"07"_s;
    c.departureNumber = 12;
    c.rateId = u"rt_valise"_s;
    c.free = false;
    c.photo = u"/9j/4AAQSkZJRgABAQ=="_s;
    c.freight = false;
    c.label = u"Valise"_s;
    c.unitPrice = 1500;
    c.quantity = 3;
    c.destination = u"Bouaké"_s;
    c.ownerName = u"Awa Traoré"_s;
    c.ownerPhone = u"0102030405"_s;
    c.ticketCode = u"KEL-7K2QP-14"_s;
    c.method = PayMethod::cash;
    c.code = u"BG-7K2QPM"_s;
    // The 120 ms part is there to show that the stored text keeps milliseconds (".120").
    c.recordedAt = QDateTime(QDate(2026, 12, 14), QTime(7, 5, 9, 120), Qt::LocalTime);
    return c;
}

TEST(PendingSaleRecord, StoredFormKeepsEveryKeyInOrderWithNulls) {
    // In POSIX zone notation the sign counts hours west of Greenwich, so "WAT-1" is one hour ahead
    // of UTC. It must be in place before sale() builds its local time.
    LocalZone zone("WAT-1");
    // Compared as bytes: a reordered member, or a null one left out, fails here even though the
    // parsed content would mean the same.
    EXPECT_EQ(
        sale().toJson().toJson(),
        QByteArray(
            R"({"clientId":"0193c1f2-7a4b-7c3d-9e8f-0123456789ab",)"
            R"("key":"3f2c1d4e-5b6a-4789-8abc-def012345678","departureId":"dep_01HZX4",)"
            R"("departureTitle":"Départ 12","seat":"14","destination":"Bouaké",)"
            R"("passengerName":"Awa Traoré","phone":null,"method":"ORANGE_MONEY",)"
            R"("freeReason":null,"brokerId":null,"code":"KEL-7K2QP",)"
            R"("soldAt":"2026-12-14T08:30:00.000","amount":6000,"error":null,"agentId":null})"));
}

TEST(PendingSaleRecord, RoundTripsAndKeepsTheLocalTime) {
    LocalZone zone("WAT-1");
    // Fills the optional text members that sale() leaves null, so the loop round-trips both
    // states.
    PendingSale refused = sale();
    refused.phone = u"0102030405"_s;
    refused.freeReason = u""_s;
    refused.brokerId = u"br_3"_s;
    refused.error = u"Place déjà vendue"_s;
    for (const PendingSale& s : {sale(), refused}) {
        const PendingSale back = PendingSale::fromJson(json::parseObject(s.toJson().toJson()));
        EXPECT_EQ(back, s);
        // QDateTime equality compares instants, so 07:30 UTC would equal 08:30 local here. The
        // time spec and the clock time are therefore checked separately.
        EXPECT_EQ(back.soldAt.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(back.soldAt.time(), QTime(8, 30)); // not shifted by the zone
    }
    // A sale recorded as UTC is stored in local time (UTC+1) all the same.
    PendingSale utc = sale();
    // 07:30 UTC is 08:30 in the zone set above, and the stored text carries no offset.
    utc.soldAt = QDateTime(QDate(2026, 12, 14), QTime(7, 30), Qt::UTC);
    EXPECT_TRUE(utc.toJson().toJson().contains(R"("soldAt":"2026-12-14T08:30:00.000")"));
}

TEST(PendingSaleRecord, ReadsStoredTextOfEarlierVersions) {
    LocalZone zone("WAT-1");
    // Microseconds and a missing method, as an earlier build may have stored them.
    const QJsonObject stored = object(R"({"clientId":"c","key":"k","departureId":"d",
        "departureTitle":"Départ","seat":"3","destination":"Bouaké","passengerName":"Awa",
        "phone":null,"freeReason":"Enfant","brokerId":null,"code":"KEL-22222",
        "soldAt":"2026-12-14T08:30:00.123456","amount":0,"error":null})");
    const PendingSale s = PendingSale::fromJson(stored);
    EXPECT_EQ(s.method, PayMethod::cash);
    // QDateTime holds nothing finer than a millisecond, so .123456 is expected back as 123 ms.
    EXPECT_EQ(s.soldAt, QDateTime(QDate(2026, 12, 14), QTime(8, 30, 0, 123), Qt::LocalTime));
    EXPECT_EQ(s.freeReason, u"Enfant"_s);
    EXPECT_EQ(PendingSale::fromJson(with(stored, u"method"_s, u"MTN_MOMO"_s)).method,
              PayMethod::mtn);
    EXPECT_EQ(PendingSale::fromJson(with(stored, u"method"_s, u"ORANGE_MONEY"_s)).method,
              PayMethod::orange);
    // An unknown method name falls back to cash instead of failing, just like a missing one. A
    // method that is not text still fails, as expectOptional checks below.
    EXPECT_EQ(PendingSale::fromJson(with(stored, u"method"_s, u"CHEQUE"_s)).method,
              PayMethod::cash);
    const auto read = [](const QJsonObject& o) { return PendingSale::fromJson(o); };
    expectRequired(read, stored,
                   {u"clientId"_s, u"key"_s, u"departureId"_s, u"departureTitle"_s, u"seat"_s,
                    u"destination"_s, u"passengerName"_s, u"code"_s, u"soldAt"_s, u"amount"_s});
    // The method is added first because the stored text lacks it, and without() reports a failure
    // when the member to remove is absent.
    expectOptional(read, with(stored, u"method"_s, u"WAVE"_s),
                   {u"phone"_s, u"freeReason"_s, u"brokerId"_s, u"error"_s, u"method"_s});
    // Stored before the recording agent was kept: read without one.
    EXPECT_EQ(s.agentId, std::nullopt);
    EXPECT_EQ(PendingSale::fromJson(with(stored, u"agentId"_s, u"ag_1"_s)).agentId, u"ag_1"_s);
}

TEST(PendingCargoRecord, StoredFormRoundTripAndItem) {
    LocalZone zone("WAT-1");
    const PendingCargo c = cargo();
    EXPECT_EQ(c.toJson().toJson(),
              QByteArray(R"({"clientId":"0193c1f2-7a4b-7c3d-9e8f-0123456789ac",)"
                         R"("departureId":"dep_01HZX4","departureTitle":"Départ 12",)"
                         R"("departureBus":"07","departureNumber":12,"rateId":"rt_valise",)"
                         R"("free":false,"photo":"/9j/4AAQSkZJRgABAQ==","freight":false,)"
                         R"("label":"Valise","unitPrice":1500,"quantity":3,"destination":"Bouaké",)"
                         R"("ownerName":"Awa Traoré","ownerPhone":"0102030405",)"
                         R"("ticketCode":"KEL-7K2QP-14","method":"CASH","code":"BG-7K2QPM",)"
                         R"("recordedAt":"2026-12-14T07:05:09.120","error":null,"agentId":null})"));
    // The opposite of the fixture: optional members cleared, both flags turned on and an error
    // set.
    PendingCargo bare = c;
    bare.departureNumber = std::nullopt;
    bare.rateId = std::nullopt;
    bare.photo = std::nullopt;
    bare.ownerPhone = std::nullopt;
    bare.ticketCode = std::nullopt;
    bare.free = true;
    bare.freight = true;
    bare.method = PayMethod::moov;
    bare.error = u"Tarif inconnu"_s;
    for (const PendingCargo& x : {c, bare})
        EXPECT_EQ(PendingCargo::fromJson(json::parseObject(x.toJson().toJson())), x);
    // Cleared members are written as null and keep their place in the text; they are not dropped.
    EXPECT_TRUE(bare.toJson().toJson().contains(R"("departureNumber":null,"rateId":null,)"));

    const CargoItem item = c.asItem();
    EXPECT_EQ(item.id, c.clientId);
    // 3 pieces × 1500.
    EXPECT_EQ(item.amount, 4500);
    EXPECT_EQ(item.quantity, 3);
    EXPECT_EQ(item.code, u"BG-7K2QPM"_s);
    EXPECT_EQ(item.departureBus, u"07"_s);
    EXPECT_EQ(item.departureNumber, 12);
    EXPECT_EQ(item.ticketCode, u"KEL-7K2QP-14"_s);
    EXPECT_EQ(item.seat, std::nullopt);
    // hasPhoto is expected to be false even though the cargo record itself carries a photo.
    EXPECT_FALSE(item.loaded || item.freePrice || item.hasPhoto);
}

// A stored amount that cannot be computed is refused when read, never multiplied.
TEST(PendingCargoRecord, AmountsThatDoNotFitAreRefused) {
    struct Case {
        const char* name;
        qint64 quantity;
        qint64 unitPrice;
        std::optional<qint64> amount; // none: refused
    };
    // The 32-bit case multiplies to 1.6e19, above the qint64 limit of about 9.22e18, though both
    // factors fit. "just fits" gives the limit minus 1, because the limit leaves remainder 1 when
    // divided by 3. "one over" is 2 × 2^62 = 2^63, exactly one past the limit.
    const Case cases[] = {
        {"plain", 3, 1500, 4500},
        {"free", 2, 0, 0},
        {"both past 32 bits", 4'000'000'000, 4'000'000'000, std::nullopt},
        {"just fits", 3, std::numeric_limits<qint64>::max() / 3,
         std::numeric_limits<qint64>::max() / 3 * 3},
        {"one over", 2, std::numeric_limits<qint64>::max() / 2 + 1, std::nullopt},
        {"negative price", 1, -1500, std::nullopt},
        {"negative quantity", -2, 1500, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a valid record, so only the quantity and price set below can cause a
        // refusal.
        QJsonObject stored = json::parseObject(cargo().toJson().toJson());
        stored[u"quantity"_s] = c.quantity;
        stored[u"unitPrice"_s] = c.unitPrice;
        // Through the text, as the store holds it: QJsonValue keeps 64-bit integers there.
        const QByteArray text = QJsonDocument(stored).toJson(QJsonDocument::Compact);
        if (!c.amount) {
            // The refusal must come from fromJson() itself, before any caller can ask for
            // amount().
            EXPECT_THROW(PendingCargo::fromJson(json::parseObject(text)), FormatError);
            continue;
        }
        const PendingCargo read = PendingCargo::fromJson(json::parseObject(text));
        EXPECT_EQ(read.amount(), *c.amount);
        // The item must carry the same amount as the record it was made from.
        EXPECT_EQ(read.asItem().amount, *c.amount);
    }
}

TEST(PendingCargoRecord, RequiredOptionalAndDefaults) {
    const QJsonObject stored = json::parseObject(cargo().toJson().toJson());
    const auto read = [](const QJsonObject& o) { return PendingCargo::fromJson(o); };
    expectRequired(read, stored,
                   {u"clientId"_s, u"departureId"_s, u"departureTitle"_s, u"departureBus"_s,
                    u"label"_s, u"destination"_s, u"ownerName"_s, u"code"_s, u"freight"_s,
                    u"unitPrice"_s, u"quantity"_s, u"recordedAt"_s});
    // The fixture has a value for these members, so the wrong-type step swaps text for a number,
    // and a number or flag for text.
    expectOptional(read, stored,
                   {u"departureNumber"_s, u"rateId"_s, u"photo"_s, u"ownerPhone"_s, u"ticketCode"_s,
                    u"free"_s, u"method"_s});
    // A missing flag reads as false, whereas freight, listed as required above, has no such
    // default.
    EXPECT_FALSE(read(without(stored, u"free"_s)).free);
    EXPECT_EQ(read(without(stored, u"method"_s)).method, PayMethod::cash);
}

TEST(DeviceIdentifiers, ClientIdsAreVersion7AndTimeOrdered) {
    // The 7 opening the third group is the UUID version; 8, 9, a or b opening the fourth marks the
    // variant.
    static const QRegularExpression form(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    // Clock readings on both sides of the call bound the time embedded in the id.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString first = newClientId();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    // The first 48 bits are the Unix time in milliseconds.
    const qint64 stamp = QString(first).remove(u'-').left(12).toLongLong(nullptr, 16);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    QString previous = first;
    QSet<QString> seen{first};
    for (int i = 0; i < 5; ++i) {
        // Moves the clock to a later millisecond. Order is asserted only between ids made at
        // different times, not within one millisecond.
        QThread::msleep(2);
        const QString next = newClientId();
        EXPECT_TRUE(form.match(next).hasMatch());
        // Plain text comparison follows time because the timestamp leads, has a fixed width and
        // uses lowercase hex, where digits sort before letters.
        EXPECT_LT(previous, next);
        previous = next;
        seen.insert(next);
    }
    for (int i = 0; i < 1000; ++i)
        seen.insert(newClientId());
    // 1 first id + 5 spaced ones + 1000 made without a pause; a duplicate would leave the set
    // smaller.
    EXPECT_EQ(seen.size(), 1006); // random bits differ within one millisecond
}

TEST(DeviceIdentifiers, KeysAreRandomVersion4) {
    static const QRegularExpression form(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    const QString a = newKey();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    // A second call must give another key.
    EXPECT_NE(a, newKey());
}

TEST(DeviceIdentifiers, CodesUseTheAlphabetOnly) {
    const QString alphabet = QString::fromUtf16(kCodeAlphabet);
    // Eight digits and 22 letters, 30 in total; 0, 1, I, L, O and U are left out.
    EXPECT_EQ(alphabet, u"23456789ABCDEFGHJKMNPQRSTVWXYZ"_s);
    struct Case {
        QString (*make)();
        QString prefix;
        qsizetype drawn;
    };
    // Prefix and drawn characters add up to 9 in each row: 4 + 5 for "KEL-", 3 + 6 for "FR-" and
    // "BG-".
    const Case cases[] = {
        {[] { return newCode(); }, u"KEL-"_s, 5},
        {[] { return newLabelCode(true); }, u"FR-"_s, 6},
        {[] { return newLabelCode(false); }, u"BG-"_s, 6},
    };
    for (const Case& c : cases) {
        QSet<QChar> used;
        // 2000 codes give at least 10,000 drawn characters. With an even draw that is over 300 per
        // symbol, so one missing by chance is practically impossible.
        for (int i = 0; i < 2000; ++i) {
            const QString code = c.make();
            ASSERT_EQ(code.size(), 9) << code.toStdString();
            ASSERT_TRUE(code.startsWith(c.prefix)) << code.toStdString();
            // Skips the prefix, whose dash is not in the alphabet and would fail the check.
            for (QChar ch : QStringView(code).mid(c.prefix.size())) {
                ASSERT_TRUE(alphabet.contains(ch)) << code.toStdString();
                used.insert(ch);
            }
        }
        // Every character of the alphabet turns up: the draw covers all 30.
        EXPECT_EQ(used.size(), 30) << c.prefix.toStdString();
    }
}

} // namespace
