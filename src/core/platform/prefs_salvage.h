#pragma once

// What can still be read of a damaged preferences store, read from its bytes rather than
// through SQLite (which refuses the whole file once one page is wrong): every row of the
// store's tables found whole on a page that is still there.

#include <QByteArray>
#include <QList>
#include <QString>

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
SalvagedStore salvageStore(const QByteArray& db, const QByteArray& wal = QByteArray());

} // namespace ovra
