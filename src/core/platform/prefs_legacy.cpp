#include "core/logging.h"
#include "core/platform/prefs_engine.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace ovra {

using namespace prefs_internal;

// Copies the keys of the earlier INI file in once; the file goes once the copy is committed.
QString SettingsPrefs::Engine::importLegacy(QSqlDatabase& db) {
    if (legacyIni.isEmpty() || !QFileInfo(legacyIni).isFile())
        return {};
    QSqlQuery q(db);
    if (!q.exec(u"SELECT value FROM meta WHERE name = 'imported'"_s))
        return describe(q.lastError());
    if (!q.next()) {
        QSettings ini(legacyIni, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            qCWarning(lcStorage) << "the earlier preferences file reads with errors";
        if (!q.exec(u"BEGIN IMMEDIATE"_s))
            return describe(q.lastError());
        bool ok = true;
        // INI names were made by storageKey: decoded and stored again under today's names.
        for (const QString& stored : ini.allKeys())
            ok = ok && exec(queries->setValue,
                            {storageKey(keyFromStorage(stored)), ini.value(stored).toString()});
        QSqlQuery mark(db);
        ok = ok && mark.prepare(u"INSERT INTO meta(name, value) VALUES('imported', ?)"_s) &&
             exec(mark, {legacyIni});
        if (!ok || !q.exec(u"COMMIT"_s)) {
            QString error = describe(ok ? q.lastError() : queries->setValue.lastError());
            q.exec(u"ROLLBACK"_s);
            return error;
        }
        qCInfo(lcStorage) << "imported" << ini.allKeys().size()
                          << "keys of the earlier preferences file";
    }
    // It holds the device identifier readable by others: it goes once it is in the store.
    QFile::remove(legacyIni);
    QFile::remove(legacyIni + u".lock"_s);
    return {};
}

} // namespace ovra
