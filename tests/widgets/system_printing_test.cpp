/*
 * Exercises the printing service end to end without paper, by sending a generated two-page PDF
 * through it and reading the resulting file back as pages. Dialogs block the code that opens them,
 * so each interactive case first arms a timer callback, then makes the service call, and the
 * callback drives the dialog from inside its event loop. Values noted in the callback go into
 * locals that are checked once the call has returned. A small subclass swaps the machine's
 * printers for a fixed list, which makes the picker cases independent of the host.
 */
#include "core/platform/pdf_pages.h"
#include "core/widgets/system_printing.h"
#include "printing/pdf_fixture.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace ovra;
using ovra::test::run;

namespace {

// The pages are 80 mm wide and 40 and 60 mm tall. Their black blocks sit on opposite sides, so a
// swapped, repeated or missing page shows up in a few pixel probes.
QByteArray twoPages() {
    return ovra::test::makePdf(80, {40, 60}, [](QPainter& p, int page) {
        p.fillRect(QRectF(page == 0 ? 0 : 150, 0, 70, 30), Qt::black);
    });
}

// Calls `act` with the first modal dialog that opens.
template <class F>
void whenDialogOpens(F act) {
    // Arm this before the call that opens the dialog, and only when one will open: the timer
    // belongs to qApp, so it goes on polling after the test's locals are gone and would act on a
    // later dialog.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopping first keeps `act` from running twice if it spins the event loop itself.
            // Deletion is deferred because this code runs inside the timer's own signal.
            poll->stop();
            poll->deleteLater();
            act(w);
        }
    });
    poll->start(10);
}

// Fractions make the probe independent of resolution, but must stay below 1, since 1.0 would index
// one past the last pixel. The alpha check is needed because a fully transparent pixel can have
// lightness 0 and would otherwise pass as black.
bool darkAt(const QImage& img, double xFrac, double yFrac) {
    const QColor c = img.pixelColor(int(xFrac * img.width()), int(yFrac * img.height()));
    return c.alpha() > 128 && c.lightness() < 100;
}

TEST(QtPrintingService, PaintsEveryPageOfThePdfOntoThePrinter) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    // The paper has exactly the first page's size, so only the 60 mm second page has to shrink, by
    // 40/60.
    printer.setPageSize(
        QPageSize(QSizeF(80, 40), QPageSize::Millimeter, {}, QPageSize::ExactMatch));
    auto pages = run(PdfPages::open(twoPages()));
    ASSERT_TRUE(ui::QtPrintingService::paintPages(printer, *pages));

    // `printer` is still alive here, so the file is complete only if paintPages has ended its
    // painting before returning.
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto printed = run(PdfPages::open(file.readAll()));
    ASSERT_EQ(printed->pageCount(), 2);
    const QImage first = printed->renderRgba(0, 72);
    const QImage second = printed->renderRgba(1, 72);
    EXPECT_TRUE(darkAt(first, 0.05, 0.2));
    EXPECT_FALSE(darkAt(first, 0.9, 0.2));
    // The second page keeps its content at the right, scaled into the same paper.
    EXPECT_TRUE(darkAt(second, 0.8, 0.1));
    EXPECT_FALSE(darkAt(second, 0.05, 0.1));
}

TEST(QtPrintingService, AnUnknownPrinterIsAJobNotPrinted) {
    ui::QtPrintingService service;
    int asked = 0;
    const bool printed = run(service.printDirect(
        SystemPrinter{QStringLiteral("ovra-no-such-printer"), QStringLiteral("Nulle part")},
        QStringLiteral("Billet KEL-ABCDE"), [&](const PageFormat&) {
            ++asked;
            return twoPages();
        }));
    EXPECT_FALSE(printed);
    // The document callback must not run when the printer can't be found.
    EXPECT_EQ(asked, 0);
}

TEST(QtPrintingService, TheDialogOpensOnTheRollAndPrintsWhatWasChosen) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("dialog.pdf"));
    ui::QtPrintingService service;
    // Lengths are in points: 80 mm becomes 80 * 72 / 25.4, about 226.8. The infinite height stands
    // for a roll with no fixed end.
    PageFormat roll{80 * 72 / 25.4, std::numeric_limits<double>::infinity(), 4 * 72 / 25.4};
    QString title;
    QSizeF paperMm;
    QString docName;
    whenDialogOpens([&](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        paperMm = dialog->printer()->pageLayout().pageSize().size(QPageSize::Millimeter);
        docName = dialog->printer()->docName();
        dialog->reject();
    });
    EXPECT_FALSE(run(service.printWithDialog(QStringLiteral("Billet KEL-ABCDE"), roll,
                                             [](const PageFormat&) { return twoPages(); })));
    EXPECT_EQ(title, QStringLiteral("Imprimer : Billet KEL-ABCDE"));
    EXPECT_EQ(docName, QStringLiteral("Billet KEL-ABCDE"));
    EXPECT_NEAR(paperMm.width(), 80, 0.01);
    // The 40 comes from the first page, not the 60 of the second or their sum, so the document has
    // to be produced before the dialog is shown.
    EXPECT_NEAR(paperMm.height(), 40, 0.01); // an unbounded roll takes the document's length
    EXPECT_FALSE(QFile::exists(out));

    // Printing from the dialog, here to a file.
    whenDialogOpens([&](QWidget* w) {
        auto* dialog = static_cast<QPrintDialog*>(w);
        // Qt's own dialog: its printer list ends with "Print to File (PDF)".
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        // These lookups rely on object names inside Qt's own dialog. A native dialog has no such
        // children, and the check then fails instead of dereferencing null.
        ASSERT_NE(printers, nullptr);
        printers->setCurrentIndex(printers->count() - 1);
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_NE(fileName, nullptr);
        fileName->setText(out);
        dialog->accept();
    });
    EXPECT_TRUE(run(service.printWithDialog(QStringLiteral("Billet KEL-ABCDE"), roll,
                                            [](const PageFormat&) { return twoPages(); })));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(run(PdfPages::open(file.readAll()))->pageCount(), 2);
}

class ListedPrinters : public ui::QtPrintingService {
public:
    // May be changed between calls; the override hands out a copy of its current content.
    QList<SystemPrinter> printers;
    QList<SystemPrinter> installedPrinters() const override { return printers; }
};

TEST(QtPrintingService, ThePickerGivesTheChosenPrinterOrNone) {
    ListedPrinters service;
    service.printers = {{QStringLiteral("HP_LaserJet"), QStringLiteral("HP LaserJet (bureau)")},
                        {QStringLiteral("EPSON_TM"), QStringLiteral("Epson TM-T20 (guichet)")}};
    QStringList shown;
    QString title;
    whenDialogOpens([&](QWidget* w) {
        title = w->windowTitle();
        auto* list = w->findChild<QListWidget*>(QStringLiteral("printers"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        auto* box = w->findChild<QDialogButtonBox*>();
        QAbstractButton* choose = box->buttons().value(0);
        EXPECT_EQ(list->currentRow(), 0); // Enter takes the first one
        w->grab().save(QStringLiteral(OVRA_TEST_OUTPUT_DIR "/printer-picker.png"));
        // Moving off the preselected row proves that the selection is what gets returned, not just
        // the first entry.
        list->setCurrentRow(1);
        choose->click();
    });
    EXPECT_EQ(run(service.pickPrinter(QStringLiteral("Imprimante des billets"))),
              service.printers[1]);
    EXPECT_EQ(title, QStringLiteral("Imprimante des billets"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("HP LaserJet (bureau)"),
                                  QStringLiteral("Epson TM-T20 (guichet)")}));

    // Row 0 is preselected here too, yet cancelling must give no printer.
    whenDialogOpens([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(run(service.pickPrinter(QStringLiteral("Imprimante des billets"))), std::nullopt);

    // Without printers there is nothing to choose.
    service.printers.clear();
    // Starts as true so that the final check also fails if the callback never ran.
    bool chooseEnabled = true;
    whenDialogOpens([&](QWidget* w) {
        chooseEnabled = w->findChild<QDialogButtonBox*>()->buttons().value(0)->isEnabled();
        w->grab().save(QStringLiteral(OVRA_TEST_OUTPUT_DIR "/printer-picker-empty.png"));
        // Calling accept() directly bypasses the disabled button, so even an accepted dialog must
        // yield nullopt when no row exists.
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_EQ(run(service.pickPrinter(QStringLiteral("Imprimante des billets"))), std::nullopt);
    EXPECT_FALSE(chooseEnabled);
}

} // namespace
