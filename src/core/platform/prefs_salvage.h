#pragma once

// What can still be read of a damaged preferences store, read from its bytes rather than
// through SQLite (which refuses the whole file once one page is wrong): the rows of the store's
// tables found whole on the pages the tables still lead to, and, only where a table's pages
// cannot all be reached, on the pages no table and no list of free pages claims.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ovra {

struct SalvagedStore {
    struct Value {
        QString name; // storage name of the key
        QString text; // null for a key that holds a list of records
    };
    struct Record {
        QString name; // storage name of the key
        QString id;
        qint64 position = 0;
        QString text;
    };
    QList<Value> values;
    QList<Record> records;
    // Rows found but not whole (a cut record, a broken chain of pages).
    int brokenRows = 0;
    // Parts of the file that were not there or were no pages of the store: rows may have been
    // lost without a trace.
    bool pagesLost = false;
};

// Reads the rows of the store's file `db` and of its write-ahead log `wal` (the log's committed
// pages replace the file's). A row of the same key (and record id) found twice is taken once.
// The keys of `writtenOnce` (storage names) are written once and never changed: when the
// tables do not give one, any whole copy of its row the bytes still hold is taken, provided
// they hold no other text for it.
SalvagedStore salvageStore(const QByteArray& db, const QByteArray& wal = QByteArray(),
                           const QStringList& writtenOnce = {});

} // namespace ovra
