// A roll document printed through the system's print dialog, as the agent reaches it from the
// settings without a chosen printer: the dialog's output keeps the roll's own page, not the
// dialog's default paper.

#include "core/locations.h"
#include "core/printing/ticket_printer.h"
#include "core/widgets/buttons.h"
#include "core/widgets/system_printing.h"
#include "features/settings/settings_screen.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

QPrintDialog* shownPrintDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QPrintDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

TEST(PrintDialogRoute, TheTestTicketPrintedToAFileKeepsItsRollPage) {
    AppFrame f(sharedStandin(), {1280, 800},
               {printingServiceProvider.overrideWithValue(
                   std::shared_ptr<PrintingService>(std::make_shared<ui::QtPrintingService>()))});
    ASSERT_TRUE(f.signIn(agents::guichet));
    auto* screen = f.open<SettingsScreen>(loc::settings());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->testButton(), nullptr);
    screen->testButton()->click();
    QPrintDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownPrintDialog()) != nullptr; }, 10000));

    // To a PDF file, as a desk without a printer does.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ticket.pdf"_s);
    auto* file = dialog->findChild<QLineEdit*>(u"filename"_s);
    ASSERT_NE(file, nullptr) << "the dialog offers no file output here";
    file->setText(path);
    dialog->printer()->setOutputFileName(path);
    dialog->accept();
    ASSERT_TRUE(waitUntil([&] { return QFile(path).size() > 0 && !shownPrintDialog(); }, 10000));
    drainEvents();

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    ASSERT_TRUE(waitUntil([&] { return pdf.status() == QPdfDocument::Status::Ready; }));
    ASSERT_GE(pdf.pageCount(), 1);
    const QSizeF page = pdf.pagePointSize(0);
    // 80 mm wide (the default roll), in points, and not a sheet of Letter or A4.
    EXPECT_NEAR(page.width(), 80 / 25.4 * 72, 2.0);
    EXPECT_LT(page.height(), 612);
}

} // namespace
