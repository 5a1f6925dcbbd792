#include "core/platform/modules.h"

#include "core/logging.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>
#include <QMutex>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

// Where the build puts the modules, for the programs that do not sit beside them (tests,
// benchmarks), as a build tree's run path finds its libraries; empty in a build without them.
constexpr const char* kBuildModuleDir = OVRA_MODULE_DIR;

std::unique_ptr<QLibrary> load(const QString& file) {
    QStringList dirs;
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath();
    if (*kBuildModuleDir)
        dirs << QString::fromUtf8(kBuildModuleDir);
    QString errors;
    for (const QString& dir : dirs) {
        auto library = std::make_unique<QLibrary>(QDir(dir).filePath(file));
        if (library->load())
            return library;
        errors += library->errorString() + u'\n';
    }
    qCWarning(lcUi).noquote() << "module" << file << "not loaded:" << errors.trimmed();
    return nullptr;
}

} // namespace

QFunctionPointer moduleFunction(const char* name, const char* symbol) {
    static QMutex mutex;
    // Never unloaded, nor freed at exit: code of a module may still be running or referenced.
    static auto* const loaded = new QHash<QByteArray, QLibrary*>;
    const QMutexLocker lock(&mutex);
    const QByteArray key(name);
    auto it = loaded->find(key);
    if (it == loaded->end())
        it = loaded->insert(key, load(u"ovra_"_s + QString::fromLatin1(name)).release());
    if (!*it)
        return nullptr;
    const QFunctionPointer f = (*it)->resolve(symbol);
    if (!f)
        qCWarning(lcUi) << "module" << name << "has no" << symbol;
    return f;
}

} // namespace ovra
