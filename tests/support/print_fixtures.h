/*
 * Replaces the preferences and the printing service with doubles whose state is public, so a test
 * sets the answers beforehand and inspects the records afterwards. The preferences keep plain
 * strings and record lists in two separate maps, and writing one form of a key drops the other.
 * The printing service notes each job or picker title and then returns the answer configured for
 * that call.
 */
#pragma once

// Test doubles of the print road: preferences in memory (that can refuse writes) and a
// printing service that records what it was asked.

#include "core/platform/prefs.h"
#include "core/platform/printing_service.h"

#include <optional>
#include <stdexcept>

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace ovra::test {

class MemoryPrefs final : public Prefs {
public:
    // A record list is looked up first and read as its text, so a key stored as records is still
    // readable as a string.
    std::optional<QString> getString(const QString& key) const override {
        if (auto list = lists.find(key); list != lists.end())
            return list->text();
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> setString(const QString& key, const QString& value) override {
        // Logged before the refusal, so a test also sees the attempt that failed; the stored value
        // is then left untouched. The exception reaches the caller when it awaits the task.
        log << QStringLiteral("set ") + key;
        if (failWrites)
            throw StorageError("disk full");
        lists.remove(key);
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(const QString& key) override {
        log << QStringLiteral("remove ") + key;
        lists.remove(key);
        values.remove(key);
        co_return;
    }
    QStringList keys() const override { return values.keys() + lists.keys(); }
    bool holdsRecords(const QString& key) const override { return lists.contains(key); }
    QList<RecordList::Record> records(const QString& key) const override {
        return lists.value(key).records();
    }
    QCoro::Task<> putRecord(const QString& key, const QString& id, const QString& record) override {
        values.remove(key);
        lists[key].put(id, record);
        co_return;
    }
    // The key stays in `lists` even once its last record is gone, so holdsRecords() still answers
    // true; remove() is what forgets the key.
    QCoro::Task<> removeRecord(const QString& key, const QString& id) override {
        lists[key].remove(id);
        co_return;
    }
    QCoro::Task<> setRecords(const QString& key, QList<RecordList::Record> records) override {
        values.remove(key);
        // Starts from an empty list, so records missing from the new set do not survive.
        RecordList& list = lists[key] = RecordList();
        for (const RecordList::Record& r : records)
            list.put(r.id, r.text);
        co_return;
    }

    QHash<QString, QString> values;
    QHash<QString, RecordList> lists;
    // Filled by setString() and remove() only; the record calls leave no entry.
    QStringList log;
    // Consulted by setString() alone.
    bool failWrites = false;
};

class FakePrintingService final : public PrintingService {
public:
    struct Direct {
        SystemPrinter printer;
        QString job;
        QByteArray bytes;
    };
    struct Dialog {
        QString job;
        PageFormat format;
        QByteArray bytes;
    };

    QCoro::Task<bool> printDirect(SystemPrinter printer, QString job,
                                  LayoutCallback layout) override {
        // Asked twice, as a driver may: the same bytes each time.
        const QByteArray bytes = layout(PageFormat{595, 842, 0});
        // The second page format differs on purpose: a layout whose bytes depend on the format
        // fails here, before anything is recorded.
        if (layout(PageFormat{100, 100, 5}) != bytes)
            throw std::logic_error("layout gave different bytes");
        // Recorded before the simulated crash, so a test can check which job was sent even when
        // printing throws.
        directs.append({printer, job, bytes});
        if (directThrows)
            throw PrintingError("driver crashed");
        co_return directAnswer;
    }
    QCoro::Task<bool> printWithDialog(QString job, PageFormat format,
                                      LayoutCallback layout) override {
        // A dialog is modal but asynchronous: the caller is suspended while it is open.
        QTimer open;
        // The one-millisecond timer forces a real suspension, so the caller's code runs on while
        // the "dialog" is open. The layout is called only after it, and the job is recorded even
        // when the answer is a cancel.
        open.start(1);
        co_await open;
        dialogs.append({job, format, layout(format)});
        co_return dialogAnswer;
    }
    QCoro::Task<std::optional<SystemPrinter>> pickPrinter(QString title) override {
        pickerTitles.append(title);
        co_return picked;
    }

    bool directAnswer = true;
    bool dialogAnswer = true; // false: the agent cancels the dialog
    bool directThrows = false;
    // Left empty, it makes pickPrinter() answer that no printer was chosen.
    std::optional<SystemPrinter> picked;
    QStringList pickerTitles;
    QList<Direct> directs;
    QList<Dialog> dialogs;
};

} // namespace ovra::test
