#include "features/reports/report_files.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace ovra::features {

QCoro::Task<QString> saveAsNewFile(const FileSaver& saver, QString name, QString extension,
                                   QByteArray bytes) {
    constexpr int kMaxCopies = 999;
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        const QString candidate = copy == 1 ? name : name + u" ("_s + QString::number(copy) + u')';
        // The task is named and the result taken out of the try: GCC 12 destroyed the
        // arguments of an awaited temporary twice when it threw inside the loop.
        std::optional<QString> saved;
        try {
            QCoro::Task<QString> saving =
                saver.save(candidate, extension, bytes, FileSaver::IfExists::refuse);
            saved = co_await std::move(saving);
        } catch (const FileExistsError&) {
            // Taken: try the next number.
        }
        if (saved)
            co_return *saved;
    }
    throw SaveError("no free file name");
}

} // namespace ovra::features
