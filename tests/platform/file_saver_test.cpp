/*
 * Checks how a suggested title becomes a single file name and how the bytes reach the downloads
 * folder. The name cases touch no disk; the saving tests work in a temporary home and go through
 * the same cleaning, so their expected paths depend on it.
 */
#include "core/platform/file_saver.h"
#include "support/downloads.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace ovra;
using namespace Qt::StringLiterals;
using ovra::test::run;
using ovra::test::TempDownloads;

namespace {

// Gives empty bytes for a file that cannot be opened too, so compare only with contents that are
// not empty.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `name` becomes part of the test's name, so it must be unique and hold only ASCII letters and
// digits.
struct NameCase {
    const char* name;
    QString given;
    QString extension;
    QString file;
};

class FileSaverName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileSaverName, IsOneSafeFileName) {
    EXPECT_EQ(FileSaver::fileName(GetParam().given, GetParam().extension), GetParam().file);
}

// Refused characters become dashes first, then dots and spaces are cut from the ends:
// "../../etc/passwd" turns into "..-..-etc-passwd" and then "-..-etc-passwd". If nothing is left,
// the name is "document". Windows device names get an underscore in front, whatever their case and
// even with more text after a dot, as in "COM3.tar".
INSTANTIATE_TEST_SUITE_P(
    Names, FileSaverName,
    ::testing::Values(
        NameCase{"plain", u"OVRA-accuse-reception-depart-12-2026-12-14"_s, u"pdf"_s,
                 u"OVRA-accuse-reception-depart-12-2026-12-14.pdf"_s},
        NameCase{"folderPartsFlattened", u"../../etc/passwd"_s, u"pdf"_s, u"-..-etc-passwd.pdf"_s},
        NameCase{"windowsSeparatorsAndDrive", u"C:\\Users\\x"_s, u"pdf"_s, u"C--Users-x.pdf"_s},
        NameCase{"refusedCharacters", u"a<b>c:d\"e|f?g*h"_s, u"pdf"_s, u"a-b-c-d-e-f-g-h.pdf"_s},
        NameCase{"controlCharacters", u"a\nb\tc"_s, u"pdf"_s, u"a-b-c.pdf"_s},
        NameCase{"dotsAndSpacesAtTheEnds", u" .rapport. "_s, u"pdf"_s, u"rapport.pdf"_s},
        NameCase{"onlyDots", u".."_s, u"pdf"_s, u"document.pdf"_s},
        NameCase{"empty", u""_s, u"xlsx"_s, u"document.xlsx"_s},
        NameCase{"windowsDevice", u"con"_s, u"pdf"_s, u"_con.pdf"_s},
        NameCase{"windowsPort", u"COM3.tar"_s, u"pdf"_s, u"_COM3.tar.pdf"_s},
        NameCase{"accentsKept", u"Accusé Bouaké"_s, u"pdf"_s, u"Accusé Bouaké.pdf"_s},
        NameCase{"extensionCleaned", u"x"_s, u"/p.d f"_s, u"x.pdf"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileSaver, SavesIntoDownloadsAndNeverReplacesUnasked) {
    TempDownloads downloads;
    // Stops before the first save if the folder is not inside the temporary home, so that no real
    // downloads folder is written to.
    ASSERT_TRUE(downloads.folder().startsWith(downloads.home()));
    const FileSaver saver;
    const QString path = run(saver.save(u"../rapport"_s, u"pdf"_s, "first"));
    EXPECT_EQ(path, QDir(downloads.folder()).filePath(u"-rapport.pdf"_s));
    EXPECT_EQ(read(path), "first");
    EXPECT_EQ(downloads.files(), QStringList{u"-rapport.pdf"_s});

    try {
        run(saver.save(u"../rapport"_s, u"pdf"_s, "second"));
        // Does not end the test, so the contents are still checked below.
        ADD_FAILURE() << "an existing file was replaced unasked";
    } catch (const FileExistsError& e) {
        EXPECT_EQ(e.path(), path);
    }
    EXPECT_EQ(read(path), "first");

    EXPECT_EQ(run(saver.save(u"../rapport"_s, u"pdf"_s, "second", FileSaver::IfExists::replace)),
              path);
    EXPECT_EQ(read(path), "second");
    // Still one file: replacing leaves neither a second copy nor a temporary file behind.
    EXPECT_EQ(downloads.files(), QStringList{u"-rapport.pdf"_s});
}

TEST(FileSaver, AFolderThatCannotBeMadeIsASaveError) {
    TempDownloads downloads;
    // A plain file where a parent folder is needed makes creating "blocked/inside" fail whatever
    // the user's rights, which a read-only folder would not do for root.
    QFile blocker(QDir(downloads.home()).filePath(u"blocked"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const FileSaver saver(QDir(downloads.home()).filePath(u"blocked/inside"_s));
    EXPECT_THROW(run(saver.save(u"x"_s, u"pdf"_s, "bytes")), SaveError);
}

} // namespace
