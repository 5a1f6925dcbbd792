#pragma once

// The outbox's queues, in memory and as stored: a part of outbox.cpp, which alone includes it.

#include "core/async.h"
#include "core/identifiers.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/offline/outbox.h"
#include "core/platform/prefs.h"

#include <coroutine>
#include <deque>
#include <exception>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QSet>

namespace ovra {

namespace outbox_detail {

template <class T>
bool belongsTo(const T& item, const QString& agent) {
    // Items stored before agents were recorded go with whoever is signed in.
    return !item.agentId || *item.agentId == agent;
}

// Two stored items under one client identifier are one operation when they carry the same
// keys: the server would answer both as one.
inline bool sameOperation(const PendingSale& a, const PendingSale& b) {
    return a.key == b.key && a.code == b.code;
}
inline bool sameOperation(const PendingCargo& a, const PendingCargo& b) {
    return a.code == b.code;
}

// Gives `item` identifiers that are not those of `other`.
inline void distinguish(PendingSale& item, const PendingSale& other) {
    item.clientId = newClientId();
    if (item.key == other.key)
        item.key = newKey();
}
inline void distinguish(PendingCargo& item, const PendingCargo&) {
    item.clientId = newClientId();
}

} // namespace outbox_detail

// One queue. The state shows what is on disk; a change written and not yet known to be there
// waits in `inFlight` (writes reach the disk in the order they were made) and reaches the
// state's list in place once its write completes, so that a change costs the same however long
// the queue is. On disk the queue is a list of records under its key, one per item (keyed by
// the client identifier), so that a change writes only the item it touches.
template <class T>
struct Outbox::Queue {
    struct Change {
        quint64 number;
        QString clientId;
        std::optional<T> item; // none for a removal
        bool added = false;    // the item was not queued before
    };

    Queue(QString key, QList<T> OutboxState::*list)
        : key(std::move(key))
        , list(list) {}
    QString key;
    QList<T> OutboxState::*list; // the state's list of this queue
    std::deque<Change> inFlight;
    QSet<QString> ids;      // of the queue as it is now
    QSet<QString> shownIds; // of the state's list
    quint64 changes = 0;    // changes made so far

    static QString encode(const T& item) { return QString::fromUtf8(item.toJson().toJson()); }

    static qsizetype indexIn(const QList<T>& items, const QString& clientId) {
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].clientId == clientId)
                return i;
        return -1;
    }
    // Applies a change to a list; `known` holds the ids of that list, when it is kept.
    static void apply(QList<T>& items, const Change& c, QSet<QString>* known) {
        const qsizetype at =
            !known || known->contains(c.clientId) ? indexIn(items, c.clientId) : -1;
        if (c.item && at >= 0) {
            items[at] = *c.item;
        } else if (c.item) {
            items.append(*c.item);
            if (known)
                known->insert(c.clientId);
        } else if (at >= 0) {
            items.removeAt(at);
            if (known)
                known->remove(c.clientId);
        }
    }

    // The queue as it is now, given the list the state shows.
    QList<T> current(const QList<T>& shown) const {
        QList<T> out = shown;
        for (const Change& c : inFlight)
            apply(out, c, nullptr);
        return out;
    }
    std::optional<T> find(const QList<T>& shown, const QString& clientId) const {
        if (!ids.contains(clientId))
            return std::nullopt;
        for (auto it = inFlight.rbegin(); it != inFlight.rend(); ++it)
            if (it->clientId == clientId)
                return it->item;
        const qsizetype at = indexIn(shown, clientId);
        return at >= 0 ? std::optional<T>(shown[at]) : std::nullopt;
    }

    // A repeated item (same client identifier) replaces the one queued. Returns its write.
    QCoro::Task<> put(Prefs& prefs, T item) {
        const QString text = encode(item);
        const QString id = item.clientId;
        const bool added = !ids.contains(id);
        ids.insert(id);
        inFlight.push_back(Change{++changes, id, std::move(item), added});
        return prefs.putRecord(key, id, text);
    }
    // The write of the removal, or nothing when the queue has no such item.
    std::optional<QCoro::Task<>> remove(Prefs& prefs, const QString& clientId) {
        if (!ids.remove(clientId))
            return std::nullopt;
        inFlight.push_back(Change{++changes, clientId, std::nullopt});
        return prefs.removeRecord(key, clientId);
    }
    std::optional<QCoro::Task<>> refuse(Prefs& prefs, const QList<T>& shown,
                                        const QString& clientId, const QString& reason) {
        std::optional<T> item = find(shown, clientId);
        if (!item)
            return std::nullopt;
        item->error = reason;
        return put(prefs, std::move(*item));
    }

    // Moves the changes up to `upTo` (their writes completed) into the state; false when none
    // was left. Items queued during a run join the sales the run holds for the departure data.
    bool land(OutboxState& s, quint64 upTo, std::optional<QList<T>> OutboxState::*held) {
        bool landed = false;
        while (!inFlight.empty() && inFlight.front().number <= upTo) {
            const Change& c = inFlight.front();
            apply(s.*list, c, &shownIds);
            if (held && c.added && c.item && (s.*held))
                (s.*held)->append(*c.item);
            inFlight.pop_front();
            landed = true;
        }
        return landed;
    }

    // What a stored queue holds, read into items.
    struct Read {
        QList<T> items;
        QSet<QString> ids;
        bool damaged = false; // some of it could not be read: `stored` is copied aside
        QString stored;       // the stored text, when damaged
        bool rewrite = false; // it is written again as `records`
        QList<RecordList::Record> records;
    };

    // Reads the stored queue, on a worker thread: its records, or the one text an earlier
    // version stored it as. Items that cannot be read are left out (the stored text is copied
    // aside by adopt()); a queue stored whole as one text is written again as records.
    static Read parse(const QString& key, const std::optional<QList<RecordList::Record>>& stored,
                      const std::optional<QString>& text) {
        Read out;
        if (!stored && !text)
            return out;
        QList<T>& items = out.items;
        QSet<QString>& ids = out.ids;
        out.rewrite = !stored;
        auto take = [&](const QJsonValue& v, const QString& id) {
            try {
                if (!v.isObject())
                    throw FormatError(QString(), QStringLiteral("not an object"));
                T item = T::fromJson(v.toObject());
                if (ids.contains(item.clientId)) {
                    out.rewrite = true;
                    const T& kept = items[indexIn(items, item.clientId)];
                    if (outbox_detail::sameOperation(kept, item))
                        return; // the same item twice: once is enough
                    // Another item under the same identifier, which the server would take for
                    // a replay of the first: it stays, under identifiers of its own.
                    qCWarning(lcOutbox) << "a second item under the client id" << item.clientId
                                        << "in" << key << "kept under a new one";
                    outbox_detail::distinguish(item, kept);
                }
                out.rewrite = out.rewrite || item.clientId != id;
                ids.insert(item.clientId);
                items.append(std::move(item));
            } catch (const FormatError&) {
                out.damaged = true;
            }
        };
        if (!stored) {
            QJsonArray array;
            try {
                array = json::parseArray(text->toUtf8());
            } catch (const FormatError&) {
                out.damaged = true;
            }
            for (const auto& v : array)
                take(v, v[QStringLiteral("clientId")].toString());
        } else {
            for (const RecordList::Record& r : *stored) {
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(r.text.toUtf8(), &error);
                if (error.error != QJsonParseError::NoError) {
                    out.damaged = true;
                    continue;
                }
                take(doc.object(), r.id);
            }
        }
        if (out.damaged) {
            if (stored) {
                QStringList texts;
                texts.reserve(stored->size());
                for (const RecordList::Record& r : *stored)
                    texts.append(r.text);
                out.stored = u'[' + texts.join(u',') + u']';
            } else {
                out.stored = *text;
            }
            out.rewrite = true;
        }
        if (out.rewrite) {
            out.records.reserve(items.size());
            for (const T& item : items)
                out.records.append({item.clientId, encode(item)});
        }
        return out;
    }

    // Takes what parse() read as the queue, on the UI thread: what could not be read is copied
    // aside first, each time under a key of its own, whose name goes to `setAside`.
    QList<T> adopt(Prefs& prefs, Read read, QStringList& setAside) {
        if (read.damaged) {
            QString aside;
            for (int n = 1; aside.isEmpty() || prefs.getString(aside); ++n)
                aside = key + QStringLiteral("_unreadable_") + QString::number(n);
            qCWarning(lcOutbox) << "unreadable entries in" << key << "kept under" << aside;
            spawn(prefs.setString(aside, read.stored));
            setAside.append(aside);
        }
        if (read.rewrite)
            spawn(prefs.setRecords(key, std::move(read.records)));
        ids = std::move(read.ids);
        shownIds = ids;
        return std::move(read.items);
    }
};

struct Outbox::Queues {
    std::shared_ptr<Prefs> prefs;
    Queue<PendingSale> sales{Outbox::kSalesKey, &OutboxState::sales};
    Queue<PendingCargo> cargo{Outbox::kCargoKey, &OutboxState::cargo};
    // The first code of a sale the server refused for its code, until the sale goes through.
    QHash<QString, QString> firstCodes;
    // Items that met a passing failure of the server, by client id: not tried again by the
    // runs that start before `notBefore`. Kept in memory only: after a restart they go at once.
    struct Retry {
        int failures = 0;
        QDateTime notBefore;
    };
    QHash<QString, Retry> retries;

    // The items of `agent` that a run sends now: all of them with retryRefused, else those
    // neither refused nor pausing.
    template <class T>
    QList<T> toSend(const QList<T>& items, const QString& agent, bool retryRefused,
                    const QDateTime& now) const {
        QList<T> out;
        for (const T& item : items) {
            if (!outbox_detail::belongsTo(item, agent))
                continue;
            if (!retryRefused) {
                if (item.error)
                    continue;
                if (const auto r = retries.constFind(item.clientId);
                    r != retries.constEnd() && now < r->notBefore)
                    continue;
            }
            out.append(item);
        }
        return out;
    }

    // The stored queues are read at the first need of them, once.
    bool reading = false;
    bool loaded = false;
    std::exception_ptr failure; // of the last reading, given to the coroutines that waited
    std::vector<std::coroutine_handle<>> waiting;

    struct Loaded {
        Queues* queues;
        bool await_ready() const { return queues->loaded; }
        void await_suspend(std::coroutine_handle<> h) { queues->waiting.push_back(h); }
        void await_resume() const {}
    };
    // Both queues as stored, read on a worker thread.
    struct Read {
        Queue<PendingSale>::Read sales;
        Queue<PendingCargo>::Read cargo;
    };

    // Resumes the coroutines waiting for the reading, in the order they came.
    void wake() {
        std::vector<std::coroutine_handle<>> ready;
        ready.swap(waiting);
        for (std::coroutine_handle<> h : ready)
            h.resume();
    }
};

} // namespace ovra
