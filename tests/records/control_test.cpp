/*
 * Feeds JSON answers about passengers, counts, scans and control totals to the fromJson functions
 * and checks the resulting records. The samples at the top are shared by several tests, which take
 * a good object, remove or replace single members, and look at the fields, the derived colour and
 * help text, or the failure. Identifying members must be present, whereas counts and extras fall
 * back to zero or to an empty optional. An optional part that is present is still read strictly,
 * so a broken nested object fails the whole read.
 */
#include "core/models_control.h"
#include "record_checks.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Carries the five required and the five optional keys of a passenger. It is also nested in the
// boarding list and in the scan result below, so a changed value here affects those tests too.
const char* kPassenger = R"({"ticketId": "tk_5", "seat": "14", "name": "Awa Traoré",
  "destination": "Bouaké", "code": "KEL-7K2QP", "phone": "0102030405", "online": true,
  "boarded": true, "balance": 2000, "boardedAt": "2026-12-14T07:12:00Z"})";
// The eight numbers all differ, so two swapped fields would show up in the comparison. They also
// agree with each other: 12 boarded + 19 absent = 31 sold, and 31 sold + 17 free = 48 places.
const char* kCounts = R"({"sold": 31, "boarded": 12, "absent": 19, "free": 17, "capacity": 48,
  "cargoItems": 9, "cargoLoaded": 7, "parcels": 14})";

TEST(BoardingRecords, BoardingListPassengersAndCounts) {
    const QJsonObject passenger = object(kPassenger);
    const BoardPassenger p = BoardPassenger::fromJson(passenger);
    EXPECT_EQ(p.ticketId, u"tk_5"_s);
    EXPECT_TRUE(p.online);
    EXPECT_EQ(p.balance, 2000);
    EXPECT_EQ(p.boardedAt, QDateTime(QDate(2026, 12, 14), QTime(7, 12), Qt::UTC));
    expectRequired(BoardPassenger::fromJson, passenger,
                   {u"ticketId"_s, u"seat"_s, u"name"_s, u"destination"_s, u"code"_s});
    expectOptional(BoardPassenger::fromJson, passenger,
                   {u"phone"_s, u"online"_s, u"boarded"_s, u"balance"_s, u"boardedAt"_s});
    // An explicit null reads as "not boarded yet", just like a missing key, while the number in
    // the next check is a wrong type and fails the read.
    EXPECT_EQ(BoardPassenger::fromJson(with(passenger, u"boardedAt"_s, QJsonValue::Null)).boardedAt,
              std::nullopt);
    expectFailure(BoardPassenger::fromJson, with(passenger, u"boardedAt"_s, 17), u"boardedAt"_s,
                  "a number");

    // The braces fill BoardCounts by position, so this line also depends on the order in which its
    // fields are declared.
    EXPECT_EQ(BoardCounts::fromJson(object(kCounts)), (BoardCounts{31, 12, 19, 17, 48, 9, 7, 14}));
    EXPECT_EQ(BoardCounts::fromJson(QJsonObject()), BoardCounts{});

    // Holds just the members a departure requires. The empty destinations array and the empty
    // seats object are enough, because the values inside them may be missing.
    const QJsonObject boarding{{u"departure"_s, object(R"({"id": "dep_1", "status": "EMBARQUEMENT",
            "departureAt": "2026-12-14T07:30:00Z", "from": {"name": "Abidjan Adjamé"},
            "to": {"city": "Bouaké"}, "destinations": [], "bus": {"id": "b", "plate": "AB"},
            "seats": {}})")},
                               {u"passengers"_s, QJsonArray{passenger}},
                               {u"counts"_s, object(kCounts)}};
    const Boarding b = Boarding::fromJson(boarding);
    EXPECT_TRUE(b.departure.status.isOpen());
    EXPECT_EQ(b.passengers.size(), 1);
    EXPECT_EQ(b.counts.absent, 19);
    // The dotted and indexed paths reach into nested records: a passenger without a code inside
    // the array must fail the whole boarding list, not be skipped.
    expectRequired(Boarding::fromJson, boarding,
                   {u"departure"_s, u"departure.status"_s, u"passengers"_s, u"counts"_s,
                    u"passengers[0].code"_s});
}

TEST(CheckInResultRecord, ColourFromTheExactResult) {
    // The optional separates a missing key (nullopt) from a key holding JSON null; a bare
    // QJsonValue would blur the two cases.
    struct Case {
        std::optional<QJsonValue> result;
        ScanColor color;
    };
    // Matching is exact and case-sensitive. Lower-case "vert", null, a number and a missing key
    // all end as red instead of failing the read, so an unclear verdict never lets a passenger
    // board.
    const Case cases[] = {
        {QJsonValue(u"VERT"_s), ScanColor::vert},
        {QJsonValue(u"ORANGE"_s), ScanColor::orange},
        {QJsonValue(u"ROUGE"_s), ScanColor::rouge},
        {QJsonValue(u"vert"_s), ScanColor::rouge},
        {QJsonValue(QJsonValue::Null), ScanColor::rouge},
        {QJsonValue(1), ScanColor::rouge},
        {std::nullopt, ScanColor::rouge},
    };
    for (const Case& c : cases) {
        QJsonObject o;
        if (c.result)
            o.insert(u"result"_s, *c.result);
        EXPECT_EQ(CheckInResult::fromJson(o).color, c.color);
    }
}

TEST(CheckInResultRecord, HelpByReasonAndByColourWithoutOne) {
    // Used whole for the text with the departure number, and without "number" for the wording that
    // leaves it out.
    const QJsonObject other =
        object(R"({"departureAt": "2026-12-14T09:00:00Z", "number": 12, "to": "Korhogo"})");
    struct Case {
        const char* result;
        std::optional<QString> reason;
        std::optional<QJsonObject> other;
        QString help;
    };
    // A known reason wins over the colour: BALANCE_DUE gives the payment text on orange and on red
    // alike. A reason that is not recognised, including lower-case "wrong_departure", gives the
    // unknown-ticket text even when the result is VERT.
    const Case cases[] = {
        {"VERT", std::nullopt, std::nullopt, u"Faites monter le passager."_s},
        // A verdict without a reason gets the instruction of its colour: never "board" on red.
        {"ORANGE", std::nullopt, std::nullopt, u"Envoyez le passager payer le reste au guichet."_s},
        {"ROUGE", std::nullopt, std::nullopt,
         u"Ticket inconnu ou faux. Envoyez le passager au guichet."_s},
        {"", std::nullopt, std::nullopt,
         u"Ticket inconnu ou faux. Envoyez le passager au guichet."_s},
        {"ORANGE", u"BALANCE_DUE"_s, std::nullopt,
         u"Envoyez le passager payer le reste au guichet."_s},
        {"ROUGE", u"BALANCE_DUE"_s, std::nullopt,
         u"Envoyez le passager payer le reste au guichet."_s},
        {"ROUGE", u"ALREADY_BOARDED"_s, std::nullopt,
         u"Ce ticket a déjà servi. Vérifiez la personne."_s},
        {"ROUGE", u"WRONG_DEPARTURE"_s, other, u"Ce ticket est pour le Départ 12 vers Korhogo."_s},
        {"ROUGE", u"WRONG_DEPARTURE"_s, without(other, u"number"_s),
         u"Ce ticket est pour le départ vers Korhogo."_s},
        {"ROUGE", u"WRONG_DEPARTURE"_s, std::nullopt, u"Ce ticket est pour un autre départ."_s},
        {"ROUGE", u"TICKET_CANCELLED"_s, std::nullopt,
         u"Ticket inconnu ou faux. Envoyez le passager au guichet."_s},
        {"VERT", u"wrong_departure"_s, std::nullopt,
         u"Ticket inconnu ou faux. Envoyez le passager au guichet."_s},
    };
    for (const Case& c : cases) {
        // The same help text is expected in several rows, so the trace gives result and reason to
        // identify the failing one.
        SCOPED_TRACE(std::string(c.result) + " " + c.reason.value_or(u"-"_s).toStdString());
        QJsonObject o{{u"result"_s, QString::fromLatin1(c.result)}};
        if (c.reason)
            o.insert(u"reason"_s, *c.reason);
        if (c.other)
            o.insert(u"other"_s, *c.other);
        EXPECT_EQ(CheckInResult::fromJson(o).help(), c.help);
    }
}

TEST(CheckInResultRecord, OptionalPartsAreReadStrictlyWhenPresent) {
    const QJsonObject good{
        {u"result"_s, u"ORANGE"_s},
        {u"reason"_s, u"BALANCE_DUE"_s},
        {u"passenger"_s, object(kPassenger)},
        {u"counts"_s, object(kCounts)},
        {u"other"_s,
         object(R"({"departureAt": "2026-12-14T09:00:00Z", "number": 12, "to": "Korhogo"})")}};
    const CheckInResult r = CheckInResult::fromJson(good);
    // Stops the test here if a part is missing, since the lines below dereference all three
    // optionals.
    ASSERT_TRUE(r.passenger && r.counts && r.other);
    EXPECT_EQ(r.passenger->seat, u"14"_s);
    EXPECT_EQ(r.counts->boarded, 12);
    EXPECT_EQ(r.other->to, u"Korhogo"_s);
    // The passenger as a whole may be absent, but once present it needs its ticketId; likewise
    // "other" needs departureAt and to, while its number stays optional.
    expectRequired(CheckInResult::fromJson, good,
                   {u"passenger.ticketId"_s, u"other.departureAt"_s, u"other.to"_s});
    expectOptional(CheckInResult::fromJson, good,
                   {u"reason"_s, u"passenger"_s, u"counts"_s, u"other"_s, u"other.number"_s,
                    u"counts.sold"_s});
    // A broken "other" fails the read whatever the reason.
    EXPECT_THROW(CheckInResult::fromJson(with(without(good, u"other.departureAt"_s), u"reason"_s,
                                              u"ALREADY_BOARDED"_s)),
                 FormatError);
}

TEST(ControlSummaryRecord, CountsAndAlsoReadKeys) {
    // An empty answer is valid and gives zero for both counts.
    EXPECT_EQ(ControlSummary::fromJson(QJsonObject()), (ControlSummary{0, 0}));
    const QJsonObject good =
        object(R"({"boarded": 29, "absent": 2, "sold": 31, "headcount": 30, "gap": 1})");
    // The sample also has sold, headcount and gap, yet the record equals one built from 29 and 2
    // alone, so those keys do not alter the result.
    EXPECT_EQ(ControlSummary::fromJson(good), (ControlSummary{29, 2}));
    expectOptional(ControlSummary::fromJson, good,
                   {u"boarded"_s, u"absent"_s, u"sold"_s, u"headcount"_s, u"gap"_s});
}

} // namespace
