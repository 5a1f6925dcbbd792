#pragma once

// A map that keeps its keys in the order they were first inserted, as the server's arrays give
// them (seats, broker rates, parcel prices), with lookups by key in constant time.

#include <utility>

#include <QHash>
#include <QList>

namespace ovra {

template <class K, class V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    // Inserts at the end, or replaces the value of an existing key in its first place.
    void insert(const K& key, V value) {
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd()) {
            m_entries[*it].second = std::move(value);
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append(Entry(key, std::move(value)));
    }

    // The value of the key, or nullptr.
    const V* find(const K& key) const {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_entries[*it].second;
    }
    bool contains(const K& key) const { return m_index.contains(key); }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry>& entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    // Equal when the same keys hold the same values in the same order.
    bool operator==(const OrderedMap& other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
    QHash<K, qsizetype> m_index;
};

} // namespace ovra
