// The dashboard's exports as the direction reaches them through the route table: the second
// click of a double click writes nothing (even when the file of the first is already made),
// and a later export of the same period replaces its file rather than add "(2)" beside it.

#include "core/widgets/buttons.h"
#include "features/direction/dashboard_screen.h"
#include "support/app_frame.h"
#include "support/downloads.h"
#include "support/office.h"

#include <gtest/gtest.h>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The double-click interval of the application for the test's time, the usual one after.
struct DoubleClickInterval {
    explicit DoubleClickInterval(int ms)
        : usual(QApplication::doubleClickInterval()) {
        QApplication::setDoubleClickInterval(ms);
    }
    ~DoubleClickInterval() { QApplication::setDoubleClickInterval(usual); }
    DoubleClickInterval(const DoubleClickInterval&) = delete;
    DoubleClickInterval& operator=(const DoubleClickInterval&) = delete;
    const int usual;
};

TEST(DashboardExportRoute, ADoubleClickWritesOneFileAndALaterExportReplacesIt) {
    TempDownloads downloads;
    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::direction));
    auto* screen = qobject_cast<DashboardScreen*>(f.page());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return screen->pdfButton() && screen->pdfButton()->isEnabled(); }, 10000));
    // The button as the screen shows it now (its header is made again as the export goes).
    const auto press = [&] {
        ui::Button* pdf = screen->pdfButton();
        ASSERT_NE(pdf, nullptr);
        QTest::mouseClick(pdf, Qt::LeftButton, {}, pdf->rect().center());
    };

    // The first click's file made before the second click comes, as a quick export is: a
    // slow hand's double click, so that a loaded machine's export still ends within it.
    std::optional<DoubleClickInterval> slowHand(5000);
    const int usual = slowHand->usual;
    press();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !downloads.files().isEmpty(); }, 5000));
    const QStringList files = downloads.files();
    ASSERT_EQ(files.size(), 1) << files.join(u", "_s).toStdString();
    // What the file holds is marked: a second export, even over the same file, would show.
    const QString path = QDir(downloads.folder()).filePath(files.first());
    const auto mark = [&] {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
    };
    mark();
    press();
    QTest::qWait(300);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, 30000));
    slowHand.reset();
    EXPECT_EQ(downloads.files(), files);
    EXPECT_EQ(QFileInfo(path).size(), 3) << "the second click wrote the file again";

    // Later, the same period again: the same file, written anew over what it held.
    mark();
    QTest::qWait(usual);
    press();
    ASSERT_TRUE(waitUntil(
        [&] {
            return !screen->busy() && (QFileInfo(path).size() != 3 || downloads.files().size() > 1);
        },
        30000))
        << "no second export";
    EXPECT_EQ(downloads.files(), files);
    EXPECT_GT(QFileInfo(path).size(), 3);
}

} // namespace
