/*
 * Checks the parcel records: how they are read from JSON, which keys may be missing, and the rules
 * and messages built on them. One sample parcel is reused as the nested parcel of scans, checks,
 * proposals and arrivals, so a change to it reaches many tests. Unknown codes mostly fall back to
 * a default, while a missing required key or a value of the wrong type is an error. Amounts and
 * counts lose their fraction. Parcel prices are a special case, since their result depends on the
 * order of keys in the text of the answer.
 */
#include "core/models_mail.h"
#include "local_zone.h"
#include "record_checks.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Price and departure number carry fractions to show that they are cut, not rounded. The parcel is
// on its way, unpaid and payable by the recipient, which is the starting point of the money rules
// below.
const char* kParcel = R"({
  "id": "pc_31", "code": "CL-8H3KQ2", "status": "CHARGE", "size": "PETIT", "nature": "Carton",
  "description": "Pagnes et savon", "declaredValue": 25000, "price": 2500.6, "payment": "PORT_DU",
  "paid": false,
  "from": {"id": "st_abj", "name": "Abidjan Adjamé", "city": "Abidjan", "phone": "27"},
  "to": {"id": "st_bke", "name": "Bouaké Gare", "city": "Bouaké"},
  "sender": {"name": "Awa Traoré", "phone": "0102030405"},
  "recipient": {"name": "Moussa Traoré", "phone": "0506070809"},
  "departure": {"id": "dep_1", "number": 12.7, "bus": "Car 07", "departureAt": "2026-12-14T07:30:00Z"},
  "createdAt": "2026-12-14T06:10:00Z", "loadedAt": "2026-12-14T07:05:00Z", "arrivedAt": null,
  "deliveredAt": null, "deliveredTo": null, "locked": false, "company": "UTB Transport",
  "withdrawalCode": "4821", "sendAfter": "2026-12-14T06:00:00Z", "checkedAt": null,
  "cancelledAt": null, "cancelReason": null, "deliveredToIdNumber": null, "hasPhoto": true,
  "overdue": false
})";

// One function serves for direct reads and as the reader handed to expectRequired and
// expectOptional.
Parcel parcel(const QJsonObject& o) {
    return Parcel::fromJson(o);
}

TEST(ParcelRecord, ReadsAGoodAnswer) {
    const Parcel p = parcel(object(kParcel));
    EXPECT_EQ(p.code, u"CL-8H3KQ2"_s);
    EXPECT_EQ(p.status, ParcelStatus::charge);
    EXPECT_EQ(p.size, ParcelSize::petit);
    // 2500.6 is cut to 2500; rounding would have given 2501. The departure number goes the same
    // way, from 12.7 to 12.
    EXPECT_EQ(p.price, 2500);
    EXPECT_TRUE(p.portDu);
    EXPECT_FALSE(p.paid);
    // The station is compared as id, name and city. The phone in the document plays no part here,
    // and it is listed as optional below.
    EXPECT_EQ(p.from, (StationRef{u"st_abj"_s, u"Abidjan Adjamé"_s, u"Abidjan"_s}));
    EXPECT_EQ(p.to.city, u"Bouaké"_s);
    EXPECT_EQ(p.senderPhone, u"0102030405"_s);
    EXPECT_EQ(p.recipientName, u"Moussa Traoré"_s);
    EXPECT_EQ(p.departureId, u"dep_1"_s);
    EXPECT_EQ(p.departureNumber, 12);
    EXPECT_EQ(p.departureBus, u"Car 07"_s);
    EXPECT_EQ(p.loadedAt, QDateTime(QDate(2026, 12, 14), QTime(7, 5), Qt::UTC));
    // An explicit null for a time reads as no value, not as an error and not as an invalid date.
    EXPECT_EQ(p.arrivedAt, std::nullopt);
    EXPECT_EQ(p.company, u"UTB Transport"_s);
    EXPECT_EQ(p.withdrawalCode, u"4821"_s);
    EXPECT_TRUE(p.hasPhoto);
}

TEST(ParcelRecord, RequiredOptionalAndFallbacks) {
    const QJsonObject good = object(kParcel);
    // Both parties need a name and a phone, and both stations are required together with their
    // city and id as listed.
    expectRequired(parcel, good,
                   {u"id"_s, u"code"_s, u"status"_s, u"size"_s, u"nature"_s, u"from"_s,
                    u"from.city"_s, u"to"_s, u"to.id"_s, u"sender"_s, u"sender.name"_s,
                    u"sender.phone"_s, u"recipient"_s, u"recipient.name"_s, u"recipient.phone"_s,
                    u"createdAt"_s});
    // The departure may be missing as a whole, and so may each of its keys when it is there. Code
    // that finds a departureId must not conclude that the bus or the number is known too.
    expectOptional(parcel, good,
                   {u"description"_s, u"declaredValue"_s, u"price"_s, u"paid"_s, u"departure"_s,
                    u"departure.id"_s, u"departure.number"_s, u"departure.bus"_s,
                    u"departure.departureAt"_s, u"loadedAt"_s, u"deliveredTo"_s, u"locked"_s,
                    u"company"_s, u"withdrawalCode"_s, u"sendAfter"_s, u"cancelReason"_s,
                    u"hasPhoto"_s, u"overdue"_s, u"from.phone"_s});
    // An unknown status is not an error: the parcel reads as enregistre, even though the key
    // itself is required. An unknown size becomes moyen in the same way, and codes are matched
    // with their case, so lower-case petit also ends up as moyen.
    EXPECT_EQ(parcel(with(good, u"status"_s, u"PERDU"_s)).status, ParcelStatus::enregistre);
    EXPECT_EQ(parcel(with(good, u"size"_s, u"XL"_s)).size, ParcelSize::moyen);
    EXPECT_EQ(parcel(with(good, u"size"_s, u"petit"_s)).size, ParcelSize::moyen);
    // Only the exact text PORT_DU makes the recipient pay. Another code, the lower-case form, null
    // and a missing key all give false.
    for (const QJsonValue& payment :
         {QJsonValue(u"PORT_PAYE"_s), QJsonValue(u"port_du"_s), QJsonValue(QJsonValue::Null)})
        EXPECT_FALSE(parcel(with(good, u"payment"_s, payment)).portDu);
    EXPECT_FALSE(parcel(without(good, u"payment"_s)).portDu);
    // A missing departure and a null one must give the same record, with each departure field
    // empty.
    for (const QJsonObject& bare :
         {without(good, u"departure"_s), with(good, u"departure"_s, QJsonValue::Null)}) {
        const Parcel p = parcel(bare);
        EXPECT_EQ(p.departureId, std::nullopt);
        EXPECT_EQ(p.departureNumber, std::nullopt);
        EXPECT_EQ(p.departureBus, std::nullopt);
    }
    // A missing company becomes an empty text, whereas a missing bus has no value at all. Callers
    // test the two differently.
    EXPECT_EQ(parcel(without(good, u"company"_s)).company, u""_s);
    EXPECT_EQ(parcel(with(good, u"company"_s, QJsonValue::Null)).company, u""_s);
}

// One row of the table below: what was typed, and the code it must give, or no value when the text
// is not a code.
struct CodeCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores only.
    const char* name;
    QString typed;
    std::optional<QString> code;
};

// Needs no body: the base class supplies GetParam(), and the rows come from the instantiation
// below.
class ParcelCodeInText : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ParcelCodeInText, OnlyAWholeCodeIsOne) {
    EXPECT_EQ(parcelCodeIn(GetParam().typed), GetParam().code);
}

// A code is CL and six characters. The text is trimmed and put in capitals, and a missing hyphen
// is added: cl123abc gives CL-123ABC. Eight-letter names starting with Cl have the same shape, so
// the letters decide: clabcdef is a code, while Clotilde leaves OTILDE, which has letters that
// codes do not use. Text around a code, or four or seven characters instead of six, gives no
// value.
INSTANTIATE_TEST_SUITE_P(
    Search, ParcelCodeInText,
    ::testing::Values(CodeCase{"scanned", u"CL-123ABC"_s, u"CL-123ABC"_s},
                      CodeCase{"typedLowerWithoutHyphen", u"cl123abc"_s, u"CL-123ABC"_s},
                      CodeCase{"typedLowerWithHyphen", u" cl-ab12cd "_s, u"CL-AB12CD"_s},
                      CodeCase{"lettersOnlyWithHyphen", u"cl-abcdef"_s, u"CL-ABCDEF"_s},
                      CodeCase{"lettersOnlyWithoutHyphen", u"clabcdef"_s, u"CL-ABCDEF"_s},
                      // Letters no code is drawn with (I, L, O, U): a name.
                      CodeCase{"nameClotilde", u"Clotilde"_s, std::nullopt},
                      CodeCase{"nameClarisse", u"Clarisse"_s, std::nullopt},
                      CodeCase{"nameClaudineUpper", u"CLAUDINE"_s, std::nullopt},
                      CodeCase{"nameWithSurname", u"Clarisse Koné"_s, std::nullopt},
                      CodeCase{"longerCode", u"CL-123ABCD"_s, std::nullopt},
                      CodeCase{"codeInsideText", u"colis CL-123ABC"_s, std::nullopt},
                      CodeCase{"shorterCode", u"CL-12AB"_s, std::nullopt},
                      CodeCase{"phone", u"07 07 07 07 07"_s, std::nullopt},
                      CodeCase{"blank", u"   "_s, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One parcel is changed step by step, so each expectation depends on the assignments above it.
// Moving a line changes what the later ones test.
TEST(ParcelMoneyRules, DueOnDeliveryRefundAndOpen) {
    Parcel p = parcel(object(kParcel)); // port dû, not paid, 2500
    EXPECT_TRUE(p.owesCarriage());
    EXPECT_TRUE(p.dueOnDelivery());
    // Nothing has been paid yet, so cancelling gives nothing back although the price is 2500.
    EXPECT_EQ(p.refundOnCancel(), 0);
    // A price of 0 separates the two questions: the parcel still counts as owing its carriage, but
    // there is no money to collect on delivery.
    p.price = 0;
    EXPECT_TRUE(p.owesCarriage());
    EXPECT_FALSE(p.dueOnDelivery());
    p.portDu = false;
    p.paid = true;
    EXPECT_FALSE(p.owesCarriage());
    EXPECT_EQ(p.refundOnCancel(), 0); // prepaid at price 0: nothing to give back, but not port dû
    p.price = 3000;
    // Once the carriage is paid by the sender, cancelling gives back the full price.
    EXPECT_EQ(p.refundOnCancel(), 3000);
    // The status is still charge from the sample: a parcel on its way is open. Collected and
    // cancelled parcels are closed, whatever their price or payment.
    EXPECT_TRUE(p.isOpen());
    for (ParcelStatus s : {ParcelStatus::retire, ParcelStatus::annule}) {
        p.status = s;
        EXPECT_FALSE(p.isOpen());
    }
}

TEST(ParcelEnums, CodesLabelsAndHints) {
    const char16_t* statuses[][2] = {{u"ENREGISTRE", u"À expédier"},
                                     {u"CHARGE", u"En route"},
                                     {u"ARRIVE", u"À remettre"},
                                     {u"RETIRE", u"Remis"},
                                     {u"ANNULE", u"Annulé"}};
    // The loop below indexes values() up to 4, so a different size has to stop the test here. A
    // new status also needs a row in the table.
    ASSERT_EQ(ParcelStatus::values().size(), 5);
    for (qsizetype i = 0; i < 5; ++i) {
        // The table is matched by position, so the order of values() is checked along with the
        // codes and labels. Putting the statuses in another order fails even when each text is
        // right.
        const ParcelStatus s = ParcelStatus::values()[i];
        EXPECT_EQ(s.code(), QString::fromUtf16(statuses[i][0]));
        EXPECT_EQ(s.label(), QString::fromUtf16(statuses[i][1]));
        // Reading a code back must give the status it came from, or a status sent out and received
        // again would turn into the fallback.
        EXPECT_EQ(ParcelStatus::parse(s.code()), s);
    }
    const char16_t* sizes[][3] = {{u"ENVELOPPE", u"Enveloppe", u"Documents, lettres"},
                                  {u"PETIT", u"Petit", u"Jusqu’à 5 kg"},
                                  {u"MOYEN", u"Moyen", u"5 à 15 kg"},
                                  {u"GRAND", u"Grand", u"15 à 30 kg"},
                                  {u"TRES_GRAND", u"Très grand", u"Plus de 30 kg"}};
    ASSERT_EQ(ParcelSize::values().size(), 5);
    for (qsizetype i = 0; i < 5; ++i) {
        const ParcelSize s = ParcelSize::values()[i];
        EXPECT_EQ(s.code(), QString::fromUtf16(sizes[i][0]));
        EXPECT_EQ(s.label(), QString::fromUtf16(sizes[i][1]));
        // Sizes carry a third text, the hint, which describes the contents or the weight range
        // next to the label.
        EXPECT_EQ(s.hint(), QString::fromUtf16(sizes[i][2]));
        EXPECT_EQ(ParcelSize::parse(s.code()), s);
    }
    // The enumerator is wrapped in a ParcelSize because name() is a member of that class. The name
    // is tresGrand, while code() gives TRES_GRAND; the two are not interchangeable.
    EXPECT_EQ(ParcelSize(ParcelSize::tresGrand).name(), u"tresGrand"_s);
}

TEST(ParcelCheckRecord, CountsRequiredParcelOptional) {
    // The sample parcel is nested as a whole, so the rules for a parcel's own keys can be checked
    // through their longer paths.
    const QJsonObject good = with(object(R"({"result": "VERT", "reason": "ALREADY_CHECKED",
        "counts": {"onBoard": 14, "checked": 9}})"),
                                  u"parcel"_s, object(kParcel));
    const ParcelCheck c = ParcelCheck::fromJson(good);
    EXPECT_EQ(c.result, u"VERT"_s);
    EXPECT_EQ(c.reason, u"ALREADY_CHECKED"_s);
    // The parcel is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(c.parcel);
    EXPECT_EQ(c.parcel->code, u"CL-8H3KQ2"_s);
    EXPECT_EQ(c.onBoard, 14);
    EXPECT_EQ(c.checked, 9);
    // The counts object must be there, but the two numbers in it may be missing. With the parcel
    // it is the other way round: it may be absent, but once present it must be complete, down to
    // the name of its station.
    expectRequired(ParcelCheck::fromJson, good,
                   {u"result"_s, u"counts"_s, u"parcel.code"_s, u"parcel.from.name"_s});
    expectOptional(ParcelCheck::fromJson, good,
                   {u"reason"_s, u"parcel"_s, u"counts.onBoard"_s, u"counts.checked"_s});
}

TEST(ParcelScanRecord, MessagesByResult) {
    // Fixes the zone for the NOT_READY row, whose message shows a local time: 06:00 UTC becomes
    // 07:00.
    LocalZone zone("WAT-1");
    const QJsonObject p = object(kParcel); // Abidjan → Bouaké, sendAfter 06:00 UTC
    struct Case {
        const char* result;
        bool ok;
        QString withParcel;
        QString bare; // the answer carries no parcel: the scanned code and "—"
    };
    // LOADED and RECEIVED are the only results here that count as a success. The last two rows
    // share one message: lower-case loaded is not recognised and is treated like UNKNOWN_LABEL,
    // which names no code at all. When there is no parcel, a missing city shows as a dash, but a
    // missing date leaves the message ending in a space.
    const Case cases[] = {
        {"LOADED", true, u"Chargé : CL-8H3KQ2 pour Bouaké"_s, u"Chargé : cl-zz9 pour —"_s},
        {"RECEIVED", true, u"Reçu : CL-8H3KQ2 de Abidjan"_s, u"Reçu : cl-zz9 de —"_s},
        {"ALREADY", false, u"CL-8H3KQ2 est déjà enregistré"_s, u"cl-zz9 est déjà enregistré"_s},
        {"ALREADY_GONE", false, u"CL-8H3KQ2 est déjà parti sur un autre car"_s,
         u"cl-zz9 est déjà parti sur un autre car"_s},
        {"WRONG_DEPARTURE", false, u"CL-8H3KQ2 va à Bouaké : pas sur cette ligne"_s,
         u"cl-zz9 va à — : pas sur cette ligne"_s},
        {"NOT_READY", false, u"CL-8H3KQ2 ne part pas avant 14/12/2026 07:00"_s,
         u"cl-zz9 ne part pas avant "_s},
        {"WRONG_STATION", false, u"CL-8H3KQ2 n’est pas pour cette gare"_s,
         u"cl-zz9 n’est pas pour cette gare"_s},
        {"UNKNOWN_LABEL", false, u"Étiquette inconnue ou colis annulé"_s,
         u"Étiquette inconnue ou colis annulé"_s},
        {"loaded", false, u"Étiquette inconnue ou colis annulé"_s,
         u"Étiquette inconnue ou colis annulé"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Built without a parcel; the parcel is added for the first reading and set to null for
        // the last, so the three readings differ in nothing else.
        QJsonObject o{{u"result"_s, QString::fromLatin1(c.result)},
                      {u"counts"_s, QJsonObject{{u"loaded"_s, 3}, {u"toLoad"_s, 5}}}};
        const ParcelScan withParcel = ParcelScan::fromJson(with(o, u"parcel"_s, p));
        EXPECT_EQ(withParcel.ok(), c.ok);
        // The answer's parcel wins over what was typed.
        EXPECT_EQ(withParcel.message(u"cl-zz9"_s), c.withParcel);
        // Success depends on the result alone, so it must be the same with and without a parcel.
        const ParcelScan bare = ParcelScan::fromJson(o);
        EXPECT_EQ(bare.ok(), c.ok);
        EXPECT_EQ(bare.message(u"cl-zz9"_s), c.bare);
        // A null parcel must give the same message as a missing one, with the scanned text as
        // typed, lower case included.
        const ParcelScan nullParcel = ParcelScan::fromJson(with(o, u"parcel"_s, QJsonValue()));
        EXPECT_EQ(nullParcel.message(u"cl-zz9"_s), c.bare);
    }
    // Here the parcel is present but has no sendAfter. The message takes the code from the parcel
    // and still ends after the space, without a date. This answer also has no counts, which a scan
    // accepts, unlike a check.
    const ParcelScan notReady = ParcelScan::fromJson(
        {{u"result"_s, u"NOT_READY"_s}, {u"parcel"_s, without(p, u"sendAfter"_s)}});
    EXPECT_EQ(notReady.message(u"CL-8H3KQ2"_s), u"CL-8H3KQ2 ne part pas avant "_s);
    const QJsonObject scan{{u"result"_s, u"LOADED"_s},
                           {u"parcel"_s, p},
                           {u"counts"_s, QJsonObject{{u"loaded"_s, 3}, {u"toLoad"_s, 5}}}};
    // Only the result is needed for a scan. A parcel that is sent along must still be valid in
    // itself, as parcel.id shows.
    expectRequired(ParcelScan::fromJson, scan, {u"result"_s, u"parcel.id"_s});
    expectOptional(ParcelScan::fromJson, scan,
                   {u"parcel"_s, u"counts"_s, u"counts.loaded"_s, u"counts.toLoad"_s});
}

TEST(ParcelDestinationRecord, PricesKeepTheAnswersOrder) {
    // Unknown sizes count as moyen, so XL and MOYEN compete for one price and the later one wins.
    // The first station has XL 3000, then MOYEN 2500, and ends with 2500. The second has them the
    // other way round and ends with 3000, cut from 3000.9. In the third, ENVELOPPE appears twice
    // and the second price, 700, stays.
    const QByteArray answer = R"([
      {"station": {"id": "st_bke", "name": "Bouaké Gare", "city": "Bouaké"},
       "prices": {"PETIT": 1500, "XL": 3000, "MOYEN": 2500, "GRAND": null}},
      {"station": {"id": "st_yam", "name": "Yamoussoukro", "city": "Yamoussoukro"},
       "prices": {"MOYEN": 2500, "XL": 3000.9}},
      {"station": {"id": "st_kor", "name": "Korhogo", "city": "Korhogo"},
       "prices": {"TRES_GRAND": 9000, "ENVELOPPE": 500, "ENVELOPPE": 700}}
    ])";
    const QList<ParcelDestination> list = ParcelDestination::listFromJson(answer);
    ASSERT_EQ(list.size(), 3);
    const ParcelDestination& bouake = list[0];
    EXPECT_EQ(bouake.station.id, u"st_bke"_s);
    // find() gives a pointer, null when the size has no price, so a caller must test it before
    // reading. The expectations below include two such sizes.
    EXPECT_EQ(*bouake.prices.find(ParcelSize::petit), 1500);
    EXPECT_EQ(*bouake.prices.find(ParcelSize::moyen), 2500);       // "XL" first, then "MOYEN"
    EXPECT_EQ(bouake.prices.find(ParcelSize::grand), nullptr);     // priced null: no price
    EXPECT_EQ(bouake.prices.find(ParcelSize::enveloppe), nullptr); // not offered
    EXPECT_EQ(*list[1].prices.find(ParcelSize::moyen), 3000);      // "MOYEN" first, then "XL"
    // MOYEN and XL were merged into one entry, so the list has a single price and not two for the
    // same size.
    EXPECT_EQ(list[1].prices.size(), 1);
    EXPECT_EQ(*list[2].prices.find(ParcelSize::enveloppe), 700);
    // Entries keep the order of the answer: TRES_GRAND was written first and stays first, although
    // it is the largest size.
    EXPECT_EQ(list[2].prices.entries()[0].first, ParcelSize::tresGrand);

    // The same answer decoded by Qt has lost the order: only the text gives the right prices.
    const QJsonObject decoded = QJsonDocument::fromJson(answer).array().at(0).toObject();
    EXPECT_EQ(*ParcelDestination::fromJson(decoded).prices.find(ParcelSize::moyen), 3000);

    const auto read = [](const QJsonObject& o) { return ParcelDestination::fromJson(o); };
    const QJsonObject one = QJsonDocument::fromJson(answer).array().at(0).toObject();
    expectRequired(read, one, {u"station"_s, u"station.city"_s, u"prices"_s});
    // A single size may be missing from the prices, but the prices object itself is required.
    expectOptional(read, one, {u"prices.PETIT"_s});
    // Written as try and catch because the key inside the error matters, not just its type. The
    // path starts with the index, as the answer is a list with no name above it. A price given as
    // text is an error, while a null price just means that there is none.
    try {
        ParcelDestination::listFromJson(R"([{"station": {"id": "a", "name": "b", "city": "c"},
                                            "prices": {"PETIT": "1500"}}])");
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.key(), u"[0].prices.PETIT"_s);
    }
    // Three different failures give the same exception: an object where a list is expected, an
    // element that is not an object, and text that is not complete JSON.
    EXPECT_THROW(ParcelDestination::listFromJson("{}"), FormatError);
    EXPECT_THROW(ParcelDestination::listFromJson("[1]"), FormatError);
    EXPECT_THROW(ParcelDestination::listFromJson("[{"), FormatError);
}

TEST(MailRecords, ProposalArrivalAndArrivalSheet) {
    const QJsonObject p = object(kParcel);
    // The later list is empty but present. Both lists are required, so an answer with nothing to
    // propose has to send empty ones.
    const QJsonObject proposal{
        {u"ready"_s, QJsonArray{p, p}}, {u"later"_s, QJsonArray{}}, {u"loaded"_s, 4}};
    const ParcelProposal pr = ParcelProposal::fromJson(proposal);
    EXPECT_EQ(pr.ready.size(), 2);
    EXPECT_TRUE(pr.later.isEmpty());
    EXPECT_EQ(pr.loaded, 4);
    // The path ready[1].code reaches into the second parcel, which shows that checking does not
    // stop at the first element.
    expectRequired(ParcelProposal::fromJson, proposal,
                   {u"ready"_s, u"later"_s, u"ready[1].code"_s});
    expectOptional(ParcelProposal::fromJson, proposal, {u"loaded"_s});

    const QJsonObject arrival{
        {u"departure"_s,
         object(
             R"({"id": "dep_9", "number": 3, "departureAt": "2026-12-14T05:00:00Z", "bus": "Car 12"})")},
        {u"from"_s, object(R"({"id": "st_abj", "name": "Abidjan Adjamé"})")},
        {u"parcels"_s, QJsonArray{p}}};
    const ParcelArrival a = ParcelArrival::fromJson(arrival);
    EXPECT_EQ(a.departureId, u"dep_9"_s);
    EXPECT_EQ(a.number, 3);
    EXPECT_EQ(a.bus, u"Car 12"_s);
    EXPECT_EQ(a.fromName, u"Abidjan Adjamé"_s);
    // An arrival without a departure is still valid and leaves the departure's fields without a
    // value, but the station it came from has to be known.
    const ParcelArrival noDeparture = ParcelArrival::fromJson(without(arrival, u"departure"_s));
    EXPECT_EQ(noDeparture.departureId, std::nullopt);
    EXPECT_EQ(noDeparture.departureAt, std::nullopt);
    expectRequired(ParcelArrival::fromJson, arrival, {u"from"_s, u"from.name"_s, u"parcels"_s});
    expectOptional(ParcelArrival::fromJson, arrival,
                   {u"departure"_s, u"departure.id"_s, u"departure.number"_s,
                    u"departure.departureAt"_s, u"departure.bus"_s});

    // The sheet is stricter than the arrival above: its departure is required, with time, bus and
    // origin, and only the number may be null. The origin is a plain text inside the departure
    // here, not an object with an id and a name.
    const QJsonObject sheet{
        {u"departure"_s, object(R"({"number": null, "departureAt": "2026-12-14T05:00:00Z",
                                   "bus": "Car 12", "from": "Abidjan Adjamé"})")},
        {u"station"_s, u"Bouaké Gare"_s},
        {u"parcels"_s, QJsonArray{p}}};
    const ArrivalSheet s = ArrivalSheet::fromJson(sheet);
    EXPECT_EQ(s.number, std::nullopt);
    EXPECT_EQ(s.from, u"Abidjan Adjamé"_s);
    EXPECT_EQ(s.station, u"Bouaké Gare"_s);
    expectRequired(ArrivalSheet::fromJson, sheet,
                   {u"departure"_s, u"departure.departureAt"_s, u"departure.bus"_s,
                    u"departure.from"_s, u"station"_s, u"parcels"_s});
}

TEST(MailOverviewRecord, CountersReadOnDemand) {
    const MailOverview empty{QJsonObject()};
    // The counters have one signature, so the loop calls them through a member pointer. A missing
    // key reads as 0, which callers cannot tell from a real count of zero.
    for (qint64 (MailOverview::*get)() const :
         {&MailOverview::toSend, &MailOverview::readyToSend, &MailOverview::incoming,
          &MailOverview::inTransitOut, &MailOverview::toDeliver, &MailOverview::dueToCollect,
          &MailOverview::overdue, &MailOverview::overdueDays, &MailOverview::sentToday,
          &MailOverview::deliveredToday})
        EXPECT_EQ((empty.*get)(), 0);
    // Three odd values sit among good ones: 5.9 is cut to 5, null reads as 0, and overdue given as
    // text is refused. The object can still be built, because a counter is looked at only when its
    // getter is called.
    const MailOverview o{object(R"({"toSend": 12, "readyToSend": 8, "incoming": 5.9,
        "inTransitOut": 3, "toDeliver": 7, "dueToCollect": 17500, "overdue": "3",
        "overdueDays": 7, "sentToday": null, "deliveredToday": 4})")};
    EXPECT_EQ(o.toSend(), 12);
    EXPECT_EQ(o.readyToSend(), 8);
    EXPECT_EQ(o.incoming(), 5);
    EXPECT_EQ(o.dueToCollect(), 17500);
    EXPECT_EQ(o.sentToday(), 0);
    EXPECT_EQ(o.deliveredToday(), 4);
    EXPECT_THROW(o.overdue(), FormatError); // only this counter fails
    EXPECT_EQ(o.overdueDays(), 7);
}

// The sheet has one row per list, and its totals agree with them: 6000 for the single ticket, 5000
// for the cargo and 2500 due for the unpaid parcel. The parcel's size is a code that does not
// exist, to show the fallback.
const char* kSheet = R"({
  "departure": {"id": "dep_01HZX4", "number": 12, "mode": "HEURE_FIXE", "status": "PARTI",
    "departureAt": "2026-12-14T07:30:00Z", "from": {"name": "Abidjan Adjamé"}, "to": {"city": "Bouaké"},
    "destinations": [{"name": "Bouaké", "price": 6000}], "bus": {"id": "bus_7", "plate": "AB-1234-CI"},
    "seats": {"capacity": 48, "sold": 2}},
  "passengers": [{"seat": "14", "name": "Awa Traoré", "phone": null, "destination": "Bouaké",
                  "code": "KEL-7K2QP", "online": false, "paid": true, "fare": 6000}],
  "cargo": [{"code": "FR-22XQ7M", "kind": "FRET", "label": "Sac de riz", "quantity": 2, "amount": 5000,
             "destination": "Bouaké", "owner": "Awa Traoré", "loaded": true}],
  "parcels": [{"code": "CL-8H3KQ2", "destination": "Bouaké", "size": "ENORME", "nature": "Carton",
               "recipient": "Moussa Traoré", "recipientPhone": "0506070809", "payment": "PORT_DU",
               "paid": false, "price": 2500}],
  "byDestination": [{"destination": "Bouaké", "passengers": 1, "cargo": 1, "parcels": 1}],
  "totals": {"passengers": 1, "tickets": 6000, "cargoItems": 2, "cargo": 5000, "parcels": 1,
             "parcelsPrepaid": 0, "parcelsDue": 2500},
  "generatedAt": "2026-12-14T07:31:02Z"
})";

TEST(DepartureSheetRecord, RowsAndTotals) {
    const QJsonObject good = object(kSheet);
    const DepartureSheet s = DepartureSheet::fromJson(good);
    // The title is built from the number of the departure, 12.
    EXPECT_EQ(s.departure.title(), u"Départ 12"_s);
    ASSERT_EQ(s.passengers.size(), 1);
    EXPECT_EQ(s.passengers[0].phone, std::nullopt);
    EXPECT_TRUE(s.passengers[0].paid);
    EXPECT_EQ(s.passengers[0].fare, 6000);
    // The kind FRET makes this row freight; in the rates, BAGAGE gives false for the member of the
    // same name.
    EXPECT_TRUE(s.cargo[0].freight);
    EXPECT_TRUE(s.cargo[0].loaded);
    EXPECT_EQ(s.parcels[0].size, u"Moyen"_s); // an unknown size shows as medium
    EXPECT_TRUE(s.parcels[0].portDu);
    // The three numbers are passengers, cargo and parcels. Since each is 1, this line would not
    // notice if two of them changed places.
    EXPECT_EQ(s.byDestination[0], (DepartureSheet::DestinationRow{u"Bouaké"_s, 1, 1, 1}));
    EXPECT_EQ(s.totals.parcelsDue, 2500);
    EXPECT_EQ(s.totals.cargoItems, 2);
    // The yes-or-no values online, paid and loaded are required on this sheet, although a parcel
    // read by itself may lack its paid key. The same holds for the recipient's phone on a parcel
    // row.
    expectRequired(DepartureSheet::fromJson, good,
                   {u"departure"_s, u"departure.id"_s, u"passengers"_s, u"cargo"_s, u"parcels"_s,
                    u"byDestination"_s, u"totals"_s, u"generatedAt"_s, u"passengers[0].seat"_s,
                    u"passengers[0].online"_s, u"passengers[0].paid"_s, u"cargo[0].label"_s,
                    u"cargo[0].owner"_s, u"cargo[0].loaded"_s, u"parcels[0].size"_s,
                    u"parcels[0].recipientPhone"_s, u"parcels[0].paid"_s,
                    u"byDestination[0].destination"_s});
    // Amounts and counts may be missing on the sheet, as may a passenger's phone, but the objects
    // and lists that hold them may not.
    expectOptional(DepartureSheet::fromJson, good,
                   {u"passengers[0].phone"_s, u"passengers[0].fare"_s, u"cargo[0].quantity"_s,
                    u"parcels[0].price"_s, u"byDestination[0].cargo"_s, u"totals.tickets"_s});
}

} // namespace
