/*
 * Saves bytes under a cleaned file name, in the given folder or else in Downloads. save works out
 * the path on the caller's thread, then a pool thread runs write, which reports by a Written
 * value. After the await, save returns the path or throws FileExistsError or SaveError. pathFor
 * uses the same naming, so it tells beforehand where save would write.
 */
#include "core/platform/file_saver.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

// Applies to the base name alone, before the underscore or extension is added.
constexpr qsizetype kMaxNameLength = 150;

bool refusedByWindows(QChar c) {
    return c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' ||
           c == u'"' || c == u'<' || c == u'>' || c == u'|' || c.unicode() == 0x7F;
}

// Device names Windows opens instead of a file, whatever the extension.
bool isDeviceName(const QString& base) {
    static const QStringList devices = {u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s};
    const QString upper = base.toUpper();
    if (devices.contains(upper))
        return true;
    // COM1 and LPT9 match; COM10 has five characters and does not.
    return upper.size() == 4 && (upper.startsWith(u"COM"_s) || upper.startsWith(u"LPT"_s)) &&
           upper[3].isDigit();
}

QString trimDotsAndSpaces(QString s) {
    while (!s.isEmpty() && (s.front() == u'.' || s.front().isSpace()))
        s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u'.' || s.back().isSpace()))
        s.chop(1);
    return s;
}

// What the worker did; errors cross back as values, rethrown on the caller's thread.
struct Written {
    enum { ok, exists, failed } outcome = ok;
    QString why;
};

Written write(const QString& folder, const QString& path, const QByteArray& bytes,
              FileSaver::IfExists ifExists) {
    if (!QDir().mkpath(folder))
        return {Written::failed, u"cannot create "_s + folder};
    if (ifExists == FileSaver::IfExists::refuse) {
        // NewOnly makes the check and the creation one step, so a file that appears in between is
        // not overwritten.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return {QFile::exists(path) ? Written::exists : Written::failed, file.errorString()};
        // The flush brings out an error, such as a full disk, that buffered writing would hide
        // until the close.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            const QString why = file.errorString();
            file.close();
            file.remove(); // never leave half a document under its name
            return {Written::failed, why};
        }
        return {};
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves the earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {Written::failed, file.errorString()};
    if (file.write(bytes) != bytes.size() || !file.commit())
        return {Written::failed, file.errorString()};
    return {};
}

} // namespace

FileSaver::FileSaver(QString folder)
    : m_folder(std::move(folder)) {}

QString FileSaver::folder() const {
    if (!m_folder.isEmpty())
        return m_folder;
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString FileSaver::fileName(const QString& name, const QString& extension) {
    QString base;
    base.reserve(name.size());
    for (QChar c : name)
        base += refusedByWindows(c) ? u'-' : c;
    base = trimDotsAndSpaces(base).left(kMaxNameLength);
    // Trimmed again because the cut at 150 may leave a dot or space at the end.
    base = trimDotsAndSpaces(base);
    if (base.isEmpty())
        base = u"document"_s;
    // Only the part before the first dot counts: "con.report" becomes "_con.report".
    if (isDeviceName(base.section(u'.', 0, 0)))
        base.prepend(u'_');
    QString ext;
    // Drops a leading dot too, so ".pdf" and "pdf" give the same name.
    for (QChar c : extension)
        if (c.unicode() < 0x80 && c.isLetterOrNumber())
            ext += c;
    return ext.isEmpty() ? base : base + u'.' + ext;
}

QString FileSaver::pathFor(const QString& name, const QString& extension) const {
    return QDir(folder()).filePath(fileName(name, extension));
}

QCoro::Task<QString> FileSaver::save(QString name, QString extension, QByteArray bytes,
                                     IfExists ifExists) const {
    const QString dir = folder();
    if (dir.isEmpty())
        throw SaveError("no Downloads folder");
    const QString path = QDir(dir).filePath(fileName(name, extension));
    // Everything is captured by value, so the worker does not depend on this coroutine or on the
    // saver.
    auto work = [dir, path, bytes = std::move(bytes), ifExists] {
        return write(dir, path, bytes, ifExists);
    };
    QFuture<Written> pending = QtConcurrent::run(std::move(work));
    const Written done = co_await pending;
    if (done.outcome == Written::exists)
        throw FileExistsError(path);
    if (done.outcome == Written::failed)
        throw SaveError(done.why.toStdString());
    co_return path;
}

} // namespace ovra
