#include "features/reports/report_files.h"

using namespace Qt::StringLiterals;

namespace ovra::features {

QCoro::Task<QString> saveAsNewFile(const FileSaver& saver, QString name, QString extension,
                                   QByteArray bytes) {
    constexpr int kMaxCopies = 999;
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        const QString candidate = copy == 1 ? name : name + u" ("_s + QString::number(copy) + u')';
        try {
            co_return co_await saver.save(candidate, extension, bytes, FileSaver::IfExists::refuse);
        } catch (const FileExistsError&) {
            // Taken: try the next number.
        }
    }
    throw SaveError("no free file name");
}

} // namespace ovra::features
