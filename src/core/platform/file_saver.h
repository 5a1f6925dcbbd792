#pragma once

// Saving a document for the agent: the bytes go into one file of the user's Downloads folder.
// The name given is made into one safe file name there (no folder part, nothing Windows
// refuses), and a file already there is only replaced when the caller says so, after asking.

#include "core/state/provider.h"

#include <memory>
#include <stdexcept>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// The file could not be written (folder missing and not creatable, disk full...).
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file of that name is already there and the caller did not allow replacing it.
class FileExistsError : public SaveError {
public:
    explicit FileExistsError(QString path)
        : SaveError("file exists")
        , m_path(std::move(path)) {}
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

class FileSaver {
public:
    // Saves into `folder`; the user's Downloads folder when empty.
    explicit FileSaver(QString folder = {});

    QString folder() const;
    // `name` "." `extension` as one file name: path separators, control characters and the
    // characters Windows refuses become "-", leading and trailing dots and spaces go, a name
    // left empty or naming a Windows device is made harmless; the extension keeps letters and
    // digits only.
    static QString fileName(const QString& name, const QString& extension);
    QString pathFor(const QString& name, const QString& extension) const;

    enum class IfExists { refuse, replace };
    // Writes the bytes off the UI thread; answers the path written. With `refuse`, a file of
    // that name stays as it was and FileExistsError is thrown; with `replace` the old file is
    // replaced in one step (never left half written). Throws SaveError on any other failure.
    QCoro::Task<QString> save(QString name, QString extension, QByteArray bytes,
                              IfExists ifExists = IfExists::refuse) const;

private:
    QString m_folder;
};

// The Downloads saver; tests point HOME (and the XDG folders) at a temporary folder.
inline const state::Provider<std::shared_ptr<FileSaver>>
    fileSaverProvider("fileSaverProvider",
                      [](state::Ref) { return std::make_shared<FileSaver>(); });

} // namespace ovra
