#pragma once

// A phone number of the country's plan: ten digits, written "07 07 12 12 12", which "+225" (or
// "225") may precede as the country code. Agents type numbers at several counters and the server
// holds numbers of any form, so a text is read by one of three rules, each named for what it is
// for:
// - fromTyped: what the server takes, the rule of every optional phone field (the ticket office,
//   the hold): spaces anywhere; ten digits, with or without the country code, with or without
//   a "+" before it; nothing else.
// - fromTenDigits: the mail counter's rule: exactly ten digits once every other character is
//   dropped. Its fields take digits and spaces only, and the country code, which makes thirteen,
//   is refused: the withdrawal code goes by SMS to the recipient's ten digits, and two equal
//   numbers are compared digit for digit.
// - fromDigitsIn: for showing a number held anywhere: every character but the digits dropped,
//   then the country code before ten digits. It decides no validity.
// Whatever the rule, a typed number is sent as typed with its spaces removed (sent).

#include <optional>

#include <QString>
#include <QStringView>

namespace ovra {

class Phone {
public:
    static std::optional<Phone> fromTyped(QStringView text);
    static std::optional<Phone> fromTenDigits(QStringView text);
    static std::optional<Phone> fromDigitsIn(QStringView text);

    // An optional phone field's check: nothing but spaces, or a number fromTyped reads.
    static bool optionalValid(QStringView typed);
    // A typed number as it goes to the server: every space (U+0020) removed; none when nothing
    // is left.
    static std::optional<QString> sent(QStringView typed);
    // A number held by the server as a form shows it to be edited: without a leading "+225".
    static QString forEditing(const std::optional<QString>& stored);

    // The ten digits of the national number.
    const QString& digits() const { return m_digits; }
    // The ten digits in five pairs joined by single spaces.
    QString pairs() const;

    friend bool operator==(const Phone&, const Phone&) = default;

private:
    explicit Phone(QString digits)
        : m_digits(std::move(digits)) {}
    QString m_digits;
};

} // namespace ovra
