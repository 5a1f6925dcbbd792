/*
 * Reads phone numbers out of text and writes them back, on the rule that a Phone holds exactly ten
 * ASCII digits. Each reading first strips the text, then checks what is left, and builds a Phone
 * only from ten digits; otherwise the caller gets nullopt. sent and forEditing work on plain text,
 * so they also pass on numbers that no reading accepts.
 */
#include "core/phone.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

constexpr QStringView kCountryCode = u"225";
constexpr qsizetype kDigits = 10;

// ASCII only: QChar::isDigit would also accept the digits of other scripts.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// True for an empty text as well; fromTyped relies on national to refuse that by its length.
bool allDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(), isDigit);
}

// Ten digits, or the country code and ten digits: the national number, else none.
std::optional<QString> national(QStringView digits) {
    // The length is tested along with the prefix, so a ten-digit number that itself begins with
    // 225 stays whole.
    if (digits.size() == kCountryCode.size() + kDigits && digits.startsWith(kCountryCode))
        digits = digits.mid(kCountryCode.size());
    if (digits.size() != kDigits)
        return std::nullopt;
    return digits.toString();
}

QString withoutSpaces(QStringView text) {
    QString out = text.toString();
    out.remove(u' ');
    return out;
}

QString digitsIn(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (isDigit(c))
            out += c;
    return out;
}

} // namespace

std::optional<Phone> Phone::fromTyped(QStringView text) {
    const QString packed = withoutSpaces(text);
    QStringView rest(packed);
    // Drops one plus only; a second one fails the digit check.
    if (rest.startsWith(u'+'))
        rest = rest.mid(1);
    if (!allDigits(rest))
        return std::nullopt;
    if (auto digits = national(rest))
        return Phone(std::move(*digits));
    return std::nullopt;
}

std::optional<Phone> Phone::fromTenDigits(QStringView text) {
    QString digits = digitsIn(text);
    if (digits.size() != kDigits)
        return std::nullopt;
    return Phone(std::move(digits));
}

std::optional<Phone> Phone::fromDigitsIn(QStringView text) {
    if (auto digits = national(digitsIn(text)))
        return Phone(std::move(*digits));
    return std::nullopt;
}

bool Phone::optionalValid(QStringView typed) {
    return !sent(typed) || fromTyped(typed).has_value();
}

std::optional<QString> Phone::sent(QStringView typed) {
    QString out = withoutSpaces(typed);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QString Phone::forEditing(const std::optional<QString>& stored) {
    if (!stored)
        return {};
    constexpr QStringView prefix = u"+225";
    return stored->startsWith(prefix) ? stored->mid(prefix.size()) : *stored;
}

QString Phone::pairs() const {
    QString out;
    // Ten digits and four spaces between the pairs: 10 + 5 - 1 = 14 characters.
    out.reserve(kDigits + kDigits / 2 - 1);
    for (qsizetype i = 0; i < kDigits; i += 2) {
        if (i > 0)
            out += u' ';
        out += QStringView(m_digits).mid(i, 2);
    }
    return out;
}

} // namespace ovra
