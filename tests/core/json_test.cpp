/*
 * Checks the typed readers that take members out of Qt JSON objects, and Ordered, the JSON value
 * that keeps its members in the order they were added or parsed. Most checks parse a short literal
 * through obj, call one reader on it, and expect either a value or a FormatError, whose key says
 * which member failed. The writing tests compare the produced bytes exactly, so order, escapes and
 * spacing count. The tests share no state and can run in any order.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace ovra;
using namespace ovra::json;

namespace {

// Parsing goes through parseObject, which itself throws FormatError on bad text. A literal used
// inside EXPECT_THROW must therefore be well formed, or the parse would satisfy the check before
// the reader ran.
QJsonObject obj(const char* text) {
    return parseObject(QByteArray(text));
}

TEST(JsonRead, RequiredMembersRejectMissingNullAndWrongTypes) {
    struct Case {
        const char* text;
        const char* problem; // nullptr: reads fine
    };
    const Case cases[] = {
        {R"({"k":"x"})", nullptr},
        {R"({})", "missing"},
        {R"({"k":null})", "null"},
        {R"({"k":3})", "expected a text, got a number"},
        {R"({"k":true})", "expected a text, got a flag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.problem) {
            EXPECT_EQ(reqString(obj(c.text), QStringLiteral("k")), QStringLiteral("x"));
            continue;
        }
        try {
            reqString(obj(c.text), QStringLiteral("k"));
            // A non-fatal failure, so the remaining cases still run after one that wrongly reads.
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.key(), QStringLiteral("k"));
            // The wording is compared whole: rewording a problem text in the reader means changing
            // the table above.
            EXPECT_EQ(e.problem(), QString::fromLatin1(c.problem));
        }
    }
}

TEST(JsonRead, NumbersTruncateTowardZeroAndKeepLargeValuesExact) {
    EXPECT_EQ(reqInt(obj(R"({"n":12.9})"), QStringLiteral("n")), 12);
    // Truncation, not rounding down: floor would give -13 here.
    EXPECT_EQ(reqInt(obj(R"({"n":-12.9})"), QStringLiteral("n")), -12);
    // This is 2^53 + 1, the first whole number a double cannot hold. A reader going through double
    // would return 9007199254740992.
    EXPECT_EQ(reqInt(obj(R"({"n":9007199254740993})"), QStringLiteral("n")), 9007199254740993);
    // Above 2147483647, so it would not fit a signed 32-bit result.
    EXPECT_EQ(reqInt(obj(R"({"n":4000000000})"), QStringLiteral("n")), 4000000000LL);
    EXPECT_THROW(reqInt(obj(R"({"n":"12"})"), QStringLiteral("n")), FormatError);
    // The lenient reader forgives a null or absent member, not a wrong type: the text "7" further
    // down still throws.
    EXPECT_EQ(intOrZero(obj(R"({"n":null})"), QStringLiteral("n")), 0);
    EXPECT_EQ(intOrZero(obj(R"({})"), QStringLiteral("n")), 0);
    EXPECT_THROW(intOrZero(obj(R"({"n":"7"})"), QStringLiteral("n")), FormatError);
    EXPECT_EQ(optInt(obj(R"({"n":null})"), QStringLiteral("n")), std::nullopt);
}

TEST(JsonRead, FlagsLiteralsAndOptionalTexts) {
    // The default answers for an absent member. A present one wins over it, and a text such as
    // "true" is refused, not converted.
    EXPECT_TRUE(flag(obj(R"({})"), QStringLiteral("f"), true));
    EXPECT_FALSE(flag(obj(R"({"f":false})"), QStringLiteral("f"), true));
    EXPECT_THROW(flag(obj(R"({"f":"true"})"), QStringLiteral("f"), true), FormatError);
    EXPECT_TRUE(equalsLiteral(obj(R"({"m":"FILL"})"), QStringLiteral("m"), QStringLiteral("FILL")));
    EXPECT_FALSE(
        equalsLiteral(obj(R"({"m":"fill"})"), QStringLiteral("m"), QStringLiteral("FILL")));
    // Unlike the required readers, a member of another type is simply no match here and does not
    // throw. The comparison is also case-sensitive, as "fill" shows.
    EXPECT_FALSE(equalsLiteral(obj(R"({"m":1})"), QStringLiteral("m"), QStringLiteral("FILL")));
    EXPECT_EQ(optString(obj(R"({"s":null})"), QStringLiteral("s")), std::nullopt);
    EXPECT_THROW(optString(obj(R"({"s":[]})"), QStringLiteral("s")), FormatError);
}

TEST(JsonRead, InstantsKeepUtcOrLocalAsWritten) {
    const QDateTime z = reqInstant(obj(R"({"t":"2026-12-15T08:30:00.000Z"})"), QStringLiteral("t"));
    EXPECT_EQ(z.timeSpec(), Qt::UTC);
    EXPECT_EQ(z.time(), QTime(8, 30));
    // An explicit offset is converted and then dropped: 10:30 at +02:00 becomes 08:30 UTC.
    const QDateTime off =
        reqInstant(obj(R"({"t":"2026-12-15T10:30:00+02:00"})"), QStringLiteral("t"));
    EXPECT_EQ(off.timeSpec(), Qt::UTC);
    EXPECT_EQ(off.time(), QTime(8, 30));
    // Without a zone the text is taken as local time, so the clock still reads 10:30 whatever zone
    // the machine is in.
    const QDateTime local = reqInstant(obj(R"({"t":"2026-12-15T10:30:00"})"), QStringLiteral("t"));
    EXPECT_EQ(local.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(local.time(), QTime(10, 30));
    EXPECT_THROW(reqInstant(obj(R"({"t":"yesterday"})"), QStringLiteral("t")), FormatError);
    EXPECT_EQ(instantText(z), QStringLiteral("2026-12-15T08:30:00.000Z"));
}

TEST(JsonRead, ArraysOfObjectsNameTheFailingElement) {
    // The first element is good, so the failure comes from the second, which is no object. The key
    // counts from zero, hence a[1].
    const QJsonArray a = reqArray(obj(R"({"a":[{"x":1},2]})"), QStringLiteral("a"));
    try {
        mapObjects(a, QStringLiteral("a"),
                   [](const QJsonObject& o) { return reqInt(o, QStringLiteral("x")); });
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("a[1]"));
    }
}

TEST(JsonRead, UnreadableDocumentsFailAsFormatErrors) {
    EXPECT_THROW(parseObject("{"), FormatError);
    // Valid JSON, but its root is an array: parseObject demands an object.
    EXPECT_THROW(parseObject("[]"), FormatError);
    EXPECT_THROW(parseObject("<html>"), FormatError);
}

TEST(JsonWrite, MembersKeepTheirOrderAndOptionalOnesAreLeftOut) {
    // "zeta" goes in before "alpha" because a QJsonObject would sort its keys and hide a lost
    // order.
    Ordered body = Ordered::object();
    body.add(QStringLiteral("zeta"), QStringLiteral("é\"\\\n"))
        .add(QStringLiteral("alpha"), qint64(4000000000))
        .addIf(QStringLiteral("missing"), std::optional<QString>{})
        .addIf(QStringLiteral("seat"), std::optional<qint64>{12})
        .add(QStringLiteral("flag"), false)
        .add(QStringLiteral("none"), nullptr)
        .add(QStringLiteral("list"), Ordered::array().push(1).push(QStringLiteral("\x01")));
    EXPECT_EQ(
        body.toJson(),
        QByteArray(
            R"({"zeta":"é\"\\\n","alpha":4000000000,"seat":12,"flag":false,"none":null,"list":[1,"\u0001"]})"));
    // What we write, Qt reads back.
    const QJsonObject back = parseObject(body.toJson());
    EXPECT_EQ(back.value(u"zeta").toString(), QStringLiteral("é\"\\\n"));
}

TEST(JsonRead, NestedFailuresNameTheFullPath) {
    const QJsonObject o = obj(R"({"from":{"name":3},"stops":[{"name":"A"},{"price":1}]})");
    try {
        // The inner reader knows its member just as "name"; readObject puts "from." in front as
        // the error passes through.
        readObject(o, QStringLiteral("from"),
                   [](const QJsonObject& f) { return reqString(f, QStringLiteral("name")); });
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("from.name"));
    }
    try {
        reqList(o, QStringLiteral("stops"),
                [](const QJsonObject& s) { return reqString(s, QStringLiteral("name")); });
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("stops[1].name"));
    }
    // A null list reads as empty and the callback is not needed. A list that is present must still
    // hold objects, so [1] throws.
    EXPECT_TRUE(optList(obj(R"({"l":null})"), QStringLiteral("l"), [](const QJsonObject&) {
                    return 0;
                }).isEmpty());
    EXPECT_THROW(
        optList(obj(R"({"l":[1]})"), QStringLiteral("l"), [](const QJsonObject&) { return 0; }),
        FormatError);
    EXPECT_EQ(doubleOrZero(obj(R"({"r":72.5})"), QStringLiteral("r")), 72.5);
    EXPECT_EQ(doubleOrZero(obj(R"({})"), QStringLiteral("r")), 0.0);
    EXPECT_THROW(doubleOrZero(obj(R"({"r":"72"})"), QStringLiteral("r")), FormatError);
}

TEST(JsonOrdered, ParseKeepsMemberOrderAndDuplicates) {
    const Ordered doc = Ordered::parse(
        R"( {"z":1,"a":{"y":[true,null,-2.5e1,"\u00e9\ud83d\ude00\n"],"b":false},"z":12345678901234} )");
    ASSERT_TRUE(doc.isObject());
    // Both "z" members are kept, giving three and not two.
    ASSERT_EQ(doc.members().size(), 3u);
    EXPECT_EQ(doc.members()[0].first, QStringLiteral("z"));
    EXPECT_EQ(doc.members()[1].first, QStringLiteral("a"));
    // Looking up a repeated name gives the later member: 12345678901234, not 1.
    EXPECT_EQ(doc.member(QStringLiteral("z"))->toValue().toInteger(), 12345678901234);
    const QJsonObject qt = doc.toValue().toObject();
    // Converting directly and letting Qt parse the written text must agree, also on the repeated
    // "z".
    EXPECT_EQ(qt, QJsonDocument::fromJson(doc.toJson()).object());
    const QJsonArray y = qt.value(u"a").toObject().value(u"y").toArray();
    EXPECT_EQ(y.at(2).toDouble(), -25.0);
    EXPECT_EQ(y.at(3).toString(), QString::fromUtf8("é\xF0\x9F\x98\x80\n"));
    // Written back in the order read.
    EXPECT_EQ(Ordered::parse(R"({"b":1,"a":[2,{"d":3,"c":4}]})").toJson(),
              QByteArray(R"({"b":1,"a":[2,{"d":3,"c":4}]})"));
}

TEST(JsonOrdered, ParseRejectsUnreadableText) {
    for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1,}", "01", "1.", "tru",
                             "\"\\x\"", "\"a\nb\"", "{} {}", "{'a':1}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Ordered::parse(QByteArray(text)), FormatError);
    }
    EXPECT_THROW(Ordered::parse(QByteArray(100000, '[')), FormatError); // no stack overflow
}

TEST(JsonWrite, NullForEmptyOptionalsAndLocalTimes) {
    Ordered o = Ordered::object();
    // In contrast to addIf, an empty optional still writes its member, as null.
    o.addOrNull(QStringLiteral("a"), std::optional<QString>{})
        .addOrNull(QStringLiteral("b"), std::optional<qint64>{3});
    EXPECT_EQ(o.toJson(), QByteArray(R"({"a":null,"b":3})"));
    const QDateTime local(QDate(2026, 12, 14), QTime(8, 30, 1, 5), Qt::LocalTime);
    // Milliseconds are padded to three digits, 5 becoming .005, and no zone is written.
    EXPECT_EQ(localDateTimeText(local), QStringLiteral("2026-12-14T08:30:01.005"));
}

} // namespace
