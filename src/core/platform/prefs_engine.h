#pragma once

// The preferences store's own thread, shared by the files that make up SettingsPrefs (private
// to core/platform): the requests the store hands its thread, their answers, and what runs on
// the thread (opening, serving, recovery, the earlier INI file's import, pruning).

#include "core/platform/prefs.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <QAtomicInteger>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace ovra {

// One request to the store's thread: a write, or a read served in its place among the writes.
struct SettingsPrefs::Request {
    enum Kind {
        // Writes: one transaction with the other writes of their batch.
        value,
        removal,
        record,
        recordRemoval,
        records,
        pruning,
        // Reads, in their place among the writes of their batch.
        readText,
        readList,
        readNames,
        checked,
        flush
    };
    Kind kind = flush;
    QString name; // storage name of the key
    QString text; // the value, or the record
    QString id;
    qint64 at = 0; // when it was made, in milliseconds since the epoch
    struct Row {
        QString id;
        QString text;
    };
    QList<Row> rows; // for `records`
    // For `pruning`: the storage names of the prefixes as ranges [from, to), the keys written
    // before `before` go, and the storage name of the day prefix. For `readNames`: one range.
    QList<std::pair<QString, QString>> ranges;
    qint64 before = 0;
    QString dayPrefix;

    bool writes() const { return kind < readText; }
};

struct SettingsPrefs::Answer {
    QString error; // empty when it went through
    std::optional<QString> text;
    std::optional<QList<RecordList::Record>> records;
    QStringList names;
    int removed = 0;
    std::optional<StoreRecovery> recovery; // for `checked`
};

namespace prefs_internal {

// What the opening checks before it reads the store; the rest is checked right after, on the
// store's thread, before any read or write is served.
enum class OpeningCheck {
    whole,     // a new store, or one whose last check could not end
    settings,  // the tables read at opening (the settings) and the store's own small ones
    ownTables, // beyond kCheckedAtOpening (a read cache nobody pruned): the small ones alone
};

// What the opening gives the caller.
struct Loaded {
    QString error;
    StorageError::Cause cause = StorageError::Cause::other;
    QList<std::pair<QString, QString>> values;
    QSet<QString> lists;
    bool damaged = false;    // the error says the file is not (or no longer) a sound store
    bool checkLater = false; // checked in part: the rest is checked right after the opening
    std::optional<StoreRecovery> recovery;
};

Loaded withError(QString error, StorageError::Cause cause = StorageError::Cause::other);
Loaded failure(const QSqlError& e);
QString describe(const QSqlError& e);

// The storage names of the keys that begin with `prefix`: [from, to).
std::pair<QString, QString> storageRange(const QString& prefix);
// The read cache's range: the keys the store keeps on disk only.
const std::pair<QString, QString>& onDiskRange();
bool storedOnDisk(const QString& name);

// Beside the store: the check that followed an opening could not end, or the damage it found
// could not be recovered from; the next opening checks the store whole before anything else.
QString uncheckedMark(const QString& path);
// The store's file and its log, in bytes.
qint64 storeSize(const QString& path);
QString logPath(const QString& path);
QString logIndexPath(const QString& path);

// The store's file, created private, or made private when it exists.
void preparePrivateStore(const QString& path);
// A file the store made, private to the user.
void makePrivateFile(const QString& path);

// What the store's files say before SQLite opens them.
struct Inspection {
    enum Kind {
        usable,   // a store as far as its sizes and header tell, or none yet
        damaged,  // to move aside before anything opens it
        notAFile, // something other than a file stands where the store should be
    } kind = usable;
    QString reason;
};
// Reads the sizes of the file and its log and the file's header; the log itself only when it
// is there, which a start that ended cleanly does not leave.
Inspection inspectStore(const QString& path);

bool exec(QSqlQuery& q, std::initializer_list<QVariant> values);

} // namespace prefs_internal

struct SettingsPrefs::Engine {
    using Loaded = prefs_internal::Loaded;
    using OpeningCheck = prefs_internal::OpeningCheck;

    struct Job {
        Request request;
        std::function<void(Answer)> done; // called on the store's thread
    };

    // The statements the thread keeps prepared.
    struct Queries {
        explicit Queries(const QSqlDatabase& db);
        bool prepare();
        // A key's row in prefs holds its text, or null for a list (then its records are rows of
        // their own), so that a list stays a list when its last record goes. `written` holds
        // when each key was last written.
        QSqlQuery setValue, markList, dropValue, putRecord, putRecordAt, dropRecord, dropRecords,
            stamp, unstamp;
        QSqlQuery value, records, names; // reads
    };

    Engine(QString path, QString legacyIni, RecoveryRules rules);
    ~Engine();

    // `admitted`: the files may be opened at once; else the thread loads the driver and waits
    // for admit() (or the end) before it touches them.
    std::future<Loaded> start(bool admitted = true);
    void admit();
    // From any thread but the store's.
    void push(Request request, std::function<void(Answer)> done);

    // ---- On the thread (prefs_thread.cpp) ----
    void run(std::promise<Loaded>& loaded);
    void serve(QSqlDatabase& db);
    QString apply(const Request& r);
    Answer read(const Request& r);
    // The records under `name` in order; none when it holds one text, or nothing at all.
    std::optional<QList<RecordList::Record>> listAt(const QString& name, QString& error);

    // ---- Opening (prefs_opening.cpp) ----
    // Looks at the files, then opens them, or recovers from them when they are damaged.
    Loaded openFiles(QSqlDatabase& db, OpeningCheck check);
    Loaded openStore(QSqlDatabase& db, OpeningCheck check);
    Loaded readStore(QSqlDatabase& db);
    void checkRest(QSqlDatabase& db);

    // ---- Recovery from a damaged file (prefs_recovery.cpp) ----
    // `opened`: SQLite has the files open (it found the damage), else nothing has opened them.
    Loaded recover(QSqlDatabase& db, const QString& reason, bool opened);

    // ---- The earlier INI file (prefs_legacy.cpp) ----
    QString importLegacy(QSqlDatabase& db);

    // ---- Pruning (prefs_pruning.cpp) ----
    QString prune(QSqlDatabase& db, const Request& r, int& removed);
    void compact(QSqlDatabase& db);

    static inline QAtomicInteger<int> nextConnection{0};

    const QString path;
    const QString legacyIni;
    const RecoveryRules rules;
    const QString connection;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    bool admitted = true; // the thread may open the files
    // The batch being written clears pages freed with its rows (secure_delete ON).
    bool clearingFreedPages = false;
    QString broken; // the damage found after the opening could not be recovered from
    std::optional<StoreRecovery> recovery; // what the opening or checkRest recovered
    std::unique_ptr<Queries> queries;      // the thread's own
};

} // namespace ovra
