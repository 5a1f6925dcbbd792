// The phone rules side by side: one text, what each reader makes of it.

#include "core/phone.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace Qt::StringLiterals;

namespace {

std::optional<QString> digits(const std::optional<Phone>& p) {
    return p ? std::optional<QString>(p->digits()) : std::nullopt;
}

TEST(Phone, EachRuleReadsTheSameTextsItsOwnWay) {
    const QString n = u"0707121212"_s;
    const struct {
        QString text;
        std::optional<QString> typed, tenDigits, digitsIn;
    } cases[] = {
        {u"0707121212"_s, n, n, n},
        {u"07 07 12 12 12"_s, n, n, n},
        {u" 07 0712 1212 "_s, n, n, n},
        // The country code: the server's rule and the display take it, the mail counter not.
        {u"+225 07 07 12 12 12"_s, n, std::nullopt, n},
        {u"2250707121212"_s, n, std::nullopt, n},
        {u"+2250707121212"_s, n, std::nullopt, n},
        // Another country's thirteen digits, or the code before too few.
        {u"+3310707121212"_s, std::nullopt, std::nullopt, std::nullopt},
        {u"225070712121"_s, std::nullopt, std::nullopt, std::nullopt},
        // Too short, too long.
        {u"07 07 12"_s, std::nullopt, std::nullopt, std::nullopt},
        {u"070712121212"_s, std::nullopt, std::nullopt, std::nullopt},
        // Signs the server refuses; the mail counter and the display drop every non-digit.
        {u"07-07-12-12-12"_s, std::nullopt, n, n},
        {u"(+225) 07.07.12.12.12"_s, std::nullopt, std::nullopt, n},
        {u"07+0707121212"_s, std::nullopt, std::nullopt, std::nullopt},
        {u"++2250707121212"_s, std::nullopt, std::nullopt, n},
        // Only ordinary spaces are spaces to the server.
        {u"07\u00A007\u00A012\u00A012\u00A012"_s, std::nullopt, n, n},
        // Digits of another script are no digits here.
        {u"٠٧٠٧١٢١٢١٢"_s, std::nullopt, std::nullopt, std::nullopt},
        {QString(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(digits(Phone::fromTyped(c.text)), c.typed);
        EXPECT_EQ(digits(Phone::fromTenDigits(c.text)), c.tenDigits);
        EXPECT_EQ(digits(Phone::fromDigitsIn(c.text)), c.digitsIn);
    }
}

TEST(Phone, AnOptionalFieldTakesNothingOrANumberAndSendsItWithoutItsSpaces) {
    const struct {
        QString typed;
        bool valid;
        std::optional<QString> sent;
    } cases[] = {
        {QString(), true, std::nullopt},
        {u"   "_s, true, std::nullopt},
        {u"07 07 12 12 12"_s, true, u"0707121212"_s},
        {u"+225 07 07 12 12 12"_s, true, u"+2250707121212"_s}, // sent as typed, not reduced
        {u"07 07"_s, false, u"0707"_s},
        {u"\t"_s, false, u"\t"_s}, // only ordinary spaces go
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(Phone::optionalValid(c.typed), c.valid);
        EXPECT_EQ(Phone::sent(c.typed), c.sent);
    }
}

TEST(Phone, PairsEqualityAndTheFormOfEditing) {
    const std::optional<Phone> typed = Phone::fromTyped(u"+225 0707121212"_s);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->pairs(), u"07 07 12 12 12"_s);
    EXPECT_EQ(typed, Phone::fromTenDigits(u"07 07 12 12 12"_s));
    EXPECT_NE(typed, Phone::fromTenDigits(u"07 07 12 12 13"_s));

    EXPECT_EQ(Phone::forEditing(u"+2250707121212"_s), u"0707121212"_s);
    EXPECT_EQ(Phone::forEditing(u"0707121212"_s), u"0707121212"_s);
    // Only a leading country code goes.
    EXPECT_EQ(Phone::forEditing(u"07+225"_s), u"07+225"_s);
    EXPECT_EQ(Phone::forEditing(std::nullopt), QString());
}

} // namespace
