#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace ovra {

// The preferences could not be read from or written to disk.
class StorageError : public std::runtime_error {
public:
    // What stands in the way, as far as it is known: what the agent is told.
    enum class Cause {
        other,
        notAFile, // something other than a file (a folder) where the store should be
        access,   // the store or its folder cannot be read or written by this user
        diskFull,
    };
    explicit StorageError(const std::string& what, Cause cause = Cause::other)
        : std::runtime_error(what)
        , m_cause(cause) {}
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

// An ordered list of records held under one key (each record a JSON text with an id): a record
// is put or removed on its own, and the key reads as the JSON array of its records in order.
class RecordList {
public:
    struct Record {
        QString id;
        QString text;
    };

    // Puts the record in its place when the list has its id, else at the end; returns its
    // position key (the order of the list).
    qint64 put(const QString& id, const QString& text);
    // Puts a record at a position key read back from storage.
    void restore(qint64 position, const QString& id, const QString& text);
    bool remove(const QString& id);
    bool contains(const QString& id) const { return m_positions.contains(id); }
    qsizetype size() const { return qsizetype(m_records.size()); }
    QList<Record> records() const;
    // "[" + the records' texts joined by "," + "]".
    QString text() const;

private:
    std::map<qint64, Record> m_records; // by position key
    QHash<QString, qint64> m_positions; // position key of each id
    qint64 m_next = 1;
};

// What the store did with a file it found damaged (SQLite reads it as malformed, or not as a
// database; an empty or missing file beside a log that holds pages; a file cut short): the file
// and its log went aside as they were found, under a name of their own, and a new store holds
// whatever rows of them could still be read.
struct StoreRecovery {
    QString damagedPath; // the name the damaged file is kept under
    QStringList kept;    // the files kept aside: the file and its log, each when there was one
    QHash<QString, QList<RecordList::Record>> records; // records read back, by key (the queues)
    QStringList values;                                // keys whose one text was read back
    int brokenRows = 0;     // rows found but not whole, or that their reader cannot use
    bool pagesLost = false; // parts of the file were not there or were no pages
    // Everything the file held was read back.
    bool complete() const { return brokenRows == 0 && !pagesLost; }
};

// What the store is told of its keys for a recovery from a damaged file.
struct RecoveryRules {
    // Of the records read back under a key, in their order, those its reader will use; the
    // others are not brought back (the damaged file keeps them) and count as broken. Called on
    // the store's thread. None: every record is brought back.
    std::function<QList<RecordList::Record>(const QString& key, QList<RecordList::Record>)> usable;
    // Keys written once and never changed (the device identifier): when the tables do not give
    // one, a whole copy of its row still in the file is taken.
    QStringList writtenOnce;
};

// The key-value store of strings kept on disk. A write is visible to reads at once and its task
// completes once the value is on disk (it throws StorageError if it could not be written).
// Writes reach the disk in the order they were made.
//
// A key holds either one text or a list of records (RecordList): the records of a long list
// that changes often (the outbox's queues) are written one by one, and getString reads the list
// as the JSON array of its records.
//
// A store may keep some of its keys on disk only (SettingsPrefs: the read cache and the lists'
// records): readString and readRecords read those off the caller's thread, while getString,
// records, holdsRecords and keys wait for the disk then (fine for tests and tools, never for the
// UI thread).
class Prefs {
public:
    virtual ~Prefs() = default;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    // A key that held records holds this one text from then on.
    virtual QCoro::Task<> setString(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;

    virtual bool holdsRecords(const QString& key) const = 0;
    // The records under `key` in order; none when it holds one text or nothing.
    virtual QList<RecordList::Record> records(const QString& key) const = 0;
    // Writes one record of the list under `key` (see RecordList::put). A key that held one text
    // holds a list from then on, without that text.
    virtual QCoro::Task<> putRecord(const QString& key, const QString& id,
                                    const QString& record) = 0;
    // The list stays when its last record goes: it reads "[]".
    virtual QCoro::Task<> removeRecord(const QString& key, const QString& id) = 0;
    // Replaces whatever `key` holds by these records, in this order, in one write.
    virtual QCoro::Task<> setRecords(const QString& key, QList<RecordList::Record> records) = 0;

    // What getString gives, read without waiting on the caller's thread.
    virtual QCoro::Task<std::optional<QString>> readString(const QString& key);
    // The records under `key` in order, read likewise; none when it holds one text or nothing.
    virtual QCoro::Task<std::optional<QList<RecordList::Record>>> readRecords(const QString& key);
};

// Prefs in one SQLite database (Qt SQL, write-ahead log, full sync), written by a thread of its
// own so the UI never waits on the disk. Every write is one transaction that changes only its
// own rows: a text is a row, a record list is a row per record. Writes made while the disk is
// busy go together in the next transaction. A kill at any moment leaves every write whose task
// had completed.
//
// What it holds in memory is the settings: the texts of keys outside the read cache and the keys
// that hold lists. The read cache's texts ("cache:…") and the records of the lists stay on disk,
// so that neither opening the store nor its memory grows with them. The store also keeps, for
// every key, when it was last written, by which old entries go without being read
// (removeWrittenBefore).
//
// On POSIX systems the folder the store creates is private to the user (0700) and its files
// are 0600; on Windows the store lives in the user's own profile.
class SettingsPrefs final : public Prefs {
public:
    // The time a write is stamped with (the current time, unless a test says otherwise).
    using Clock = std::function<QDateTime()>;

    // Loads the store at `path` (a missing store is an empty one); throws StorageError when it
    // cannot be opened or read. A damaged store is moved aside ("preferences.damaged-1.db",
    // the next free number, never one already there, with its log, both as they were found)
    // and replaced by a new one holding what could be read of it by `rules`: checked() says
    // what. When `legacyIni` names a preferences file of the earlier form (QSettings INI) that
    // was never imported, its keys are imported in one transaction first; the file is deleted
    // only once that transaction is committed.
    //
    // Before SQLite opens them, the files are looked at (their sizes, the file's header, and the
    // log when one was left by a start that did not end cleanly): a file that is empty or
    // missing beside a log that holds pages, that is not a store, or that is shorter than its
    // pages, goes aside before anything opens it.
    //
    // The opening checks what it reads (the settings) and hands the store over; the rest of the
    // file (the queues, the read cache) is checked on the store's thread right after, before it
    // serves any read or write, and damage found then is recovered from at once, in the same way.
    // A store whose files are larger than kCheckedAtOpening (a read cache nobody pruned) has its
    // settings checked then too.
    static std::shared_ptr<SettingsPrefs> open(const QString& path,
                                               const QString& legacyIni = QString(),
                                               Clock clock = {}, RecoveryRules rules = {});

    // The same, started on the store's thread and waited for later, so that the store opens
    // while the caller does something else. Dropping it unawaited closes the store.
    //
    // Admission::later: the thread loads the database driver (some milliseconds of plugin
    // loading) but touches none of the store's files until admit() or wait(), so that it can be
    // started before the caller knows the store is its own; dropped before, it never opened them.
    enum class Admission { now, later };
    class Opening {
    public:
        Opening(Opening&&) noexcept;
        ~Opening();
        // Lets the thread open the files (when started with Admission::later).
        void admit();
        // The store once it is open (admitted first); throws StorageError as open() does.
        std::shared_ptr<SettingsPrefs> wait();

    private:
        friend class SettingsPrefs;
        struct State;
        explicit Opening(std::unique_ptr<State> state);
        std::unique_ptr<State> m_state;
    };
    static Opening startOpening(const QString& path, const QString& legacyIni = QString(),
                                Clock clock = {}, RecoveryRules rules = {},
                                Admission admission = Admission::now);

    // Beyond this size (the store's file and its log), the settings are checked after the
    // opening rather than before.
    static constexpr qint64 kCheckedAtOpening = 16 * 1024 * 1024;

    ~SettingsPrefs() override;

    std::optional<QString> getString(const QString& key) const override;
    QCoro::Task<> setString(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;
    QStringList keys() const override;

    bool holdsRecords(const QString& key) const override;
    QList<RecordList::Record> records(const QString& key) const override;
    QCoro::Task<> putRecord(const QString& key, const QString& id, const QString& record) override;
    QCoro::Task<> removeRecord(const QString& key, const QString& id) override;
    QCoro::Task<> setRecords(const QString& key, QList<RecordList::Record> records) override;

    QCoro::Task<std::optional<QString>> readString(const QString& key) override;
    QCoro::Task<std::optional<QList<RecordList::Record>>> readRecords(const QString& key) override;

    // Which keys removeWrittenBefore removes.
    struct Pruning {
        QStringList prefixes; // keys beginning with one of these…
        QDateTime before;     // …last written before this
        // Keys made of this prefix and a day ("yyyy-MM-dd"). A key stored by a version that kept
        // no write times counts as written on the latest of these days among the keys first
        // stored up to it (itself included), or now when there is none.
        QString dayPrefix;
    };
    // Removes those keys, by what the store keeps of them (their names and write times), never
    // reading their texts; completes with how many went, once it is on disk. When that leaves
    // more than a quarter of the file unused, the file is compacted (VACUUM) on the store's
    // thread right after, before the next write.
    QCoro::Task<int> removeWrittenBefore(Pruning pruning);

    // Completes once the whole file has been checked, which comes before any other read or
    // write; with what was done with a damaged file, found at the opening or by that check.
    QCoro::Task<std::optional<StoreRecovery>> checked();

    // Waits until every write made so far is on disk.
    QCoro::Task<> flush();
    const QString& path() const { return m_path; }

    // The name a key is stored under, and back: characters other than a–z, 0–9, "_", "-" and
    // "." become "~" and the hex digits of each UTF-8 byte of their code point ("~u" and four
    // hex digits for a surrogate without its pair), so no two keys share a name, "/" never
    // separates groups and case never matters (as QSettings on Windows needs).
    static QString storageKey(const QString& key);
    static QString keyFromStorage(const QString& stored);

    // Whether the store keeps `key` on disk only.
    static bool keptOnDisk(const QString& key);

    // What the store's thread is asked (a write, or a read in its place among the writes) and
    // what it answers (prefs_engine.h).
    struct Request;
    struct Answer;

private:
    struct Engine;
    SettingsPrefs(QString path, std::shared_ptr<Engine> engine, Clock clock);
    Request request(int kind, const QString& key) const;
    QCoro::Task<Answer> submit(Request request);
    // Waits on this thread for the store's thread to answer: for keys kept on disk only.
    Answer wait(Request request) const;

    QString m_path;
    QHash<QString, QString> m_values; // texts held in memory
    QSet<QString> m_lists;            // keys held in memory that hold lists
    Clock m_clock;
    std::shared_ptr<Engine> m_engine;
};

// Creates `folder` when missing and makes it private to the user (0700) on POSIX systems;
// for the application's own folder. Elsewhere the user's profile keeps it private.
void makePrivateFolder(const QString& folder);

} // namespace ovra
