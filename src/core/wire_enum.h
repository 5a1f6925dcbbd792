#pragma once

// The enums exchanged with the server: each value carries its upper-case wire `code` and its
// French `label` (and, for some, a `hint`). A value converts to its scoped enumerator, so it
// works in switch statements and compares with `==`.

#include <cstddef>
#include <optional>

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

namespace ovra {

struct WireEnumEntry {
    const char16_t* name;  // the value's name in code, "chefGare"
    const char16_t* code;  // the wire value, "CHEF_GARE"
    const char16_t* label; // the French label, "Chef de gare"
    const char16_t* hint = nullptr;
};

// Self declares `static constexpr WireEnumEntry kEntries[]` (in the order of V's enumerators)
// and `static constexpr const char16_t* kTypeName`.
template <class Self, class V>
class WireEnum {
public:
    using Value = V;

    constexpr WireEnum(V v)
        : m_value(v) {}
    constexpr operator V() const { return m_value; }
    constexpr V value() const { return m_value; }
    constexpr int index() const { return static_cast<int>(m_value); }

    QString name() const { return QString::fromUtf16(entry().name); }
    QString code() const { return QString::fromUtf16(entry().code); }
    QString label() const { return QString::fromUtf16(entry().label); }
    // "PayMethod.cash": for logs only; nothing is stored or sent in that form.
    QString toString() const { return QString::fromUtf16(Self::kTypeName) + u'.' + name(); }

    // Every value, in declaration order.
    static QList<Self> values() {
        QList<Self> out;
        out.reserve(std::size(Self::kEntries));
        for (std::size_t i = 0; i < std::size(Self::kEntries); ++i)
            out.append(Self(static_cast<V>(i)));
        return out;
    }

    // The first value whose code is exactly `code`, or nothing.
    static std::optional<Self> fromCode(QStringView code) {
        for (std::size_t i = 0; i < std::size(Self::kEntries); ++i)
            if (code == QStringView(Self::kEntries[i].code))
                return Self(static_cast<V>(i));
        return std::nullopt;
    }

    friend size_t qHash(Self v, size_t seed = 0) noexcept { return qHash(v.index(), seed); }

protected:
    const WireEnumEntry& entry() const { return Self::kEntries[index()]; }

private:
    V m_value;
};

} // namespace ovra
