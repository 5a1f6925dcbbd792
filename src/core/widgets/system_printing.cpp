/*
 * Prints PDF documents by rendering each page to an image and painting it onto a printer, and lets
 * the user pick a printer from a list. Page sizes travel in points while Qt's page objects are
 * filled in millimetres, so the helpers convert between the two. Both printing coroutines have the
 * callback lay the document out, open it, fix the printer's page and only then paint. Direct
 * printing takes the format from the printer, whereas the dialog route lays out for the caller's
 * format before a printer is chosen.
 */
#include "core/widgets/system_printing.h"

#include "core/platform/pdf_pages.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPageLayout>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace ovra::ui {

namespace {

// A point is 1/72 inch and an inch is 25.4 mm: multiplying turns points into millimetres, dividing
// turns them back.
constexpr double kMmPerPt = 25.4 / 72.0;
// Rendering at a driver's full resolution (1200 dpi and more) costs memory for nothing on
// receipt and office printers.
constexpr int kMaxPaintDpi = 300;

// ExactMatch keeps a custom size from being taken for a standard paper that is merely close to it.
QPageSize pageSizeMm(QSizeF pt, const QString& name = {}) {
    return QPageSize(QSizeF(pt.width() * kMmPerPt, pt.height() * kMmPerPt), QPageSize::Millimeter,
                     name, QPageSize::ExactMatch);
}

// The printer's current paper in points: 80 mm of width becomes about 226.8. Of the four margins
// only the left one is passed on.
PageFormat formatOf(const QPrinter& printer) {
    const QPageLayout layout = printer.pageLayout();
    const QSizeF size = layout.pageSize().size(QPageSize::Millimeter) / kMmPerPt;
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter) / kMmPerPt;
    return PageFormat{size.width(), size.height(), margins.left()};
}

QWidget* dialogParent() {
    return QApplication::activeWindow();
}

} // namespace

bool QtPrintingService::paintPages(QPrinter& printer, const PdfPages& pages) {
    printer.setFullPage(true); // the PDF carries its own margins
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // A 203 dpi printer renders at 203 and a 1200 dpi one at 300. The image is stretched to the
    // target rectangle below, so the cap affects sharpness and not printed size.
    const int dpi = std::clamp(printer.resolution(), 72, kMaxPaintDpi);
    for (int i = 0; i < pages.pageCount(); ++i) {
        // Beginning the painter already opened the first page, so asking for one at index 0 would
        // put a blank sheet in front.
        if (i > 0 && !printer.newPage())
            throw PrintingError("the printer refused a new page");
        const QImage image = pages.renderRgba(i, dpi);
        const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
        const QSizeF pt = pages.pointSize(i);
        // The smaller ratio fits the whole page without distorting it. A 200 × 400 pt page on 1000
        // × 1600 px paper gives min(5, 4) = 4, so it is drawn 800 × 1600, 100 px from the left.
        // Spare height stays at the bottom.
        const double scale = std::min(paper.width() / pt.width(), paper.height() / pt.height());
        const QSizeF target = pt * scale;
        const QRectF rect(paper.left() + (paper.width() - target.width()) / 2, paper.top(),
                          target.width(), target.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, image);
    }
    if (!painter.end())
        throw PrintingError("the print job could not be finished");
    return true;
}

QCoro::Task<bool> QtPrintingService::printDirect(SystemPrinter target, QString job,
                                                 LayoutCallback layout) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(target.url);
    // The lookup uses the system name that installedPrinters() stores. An unknown printer ends
    // here, before any layout work is done.
    if (info.isNull())
        co_return false;
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(job);
    auto pages = co_await PdfPages::open(layout(formatOf(printer)));
    // The first page sets the paper for the whole job, before painting begins; later pages of
    // another size are scaled to it.
    printer.setPageSize(pageSizeMm(pages->pointSize(0)));
    co_return paintPages(printer, *pages);
}

QCoro::Task<bool> QtPrintingService::printWithDialog(QString job, PageFormat format,
                                                     LayoutCallback layout) {
    auto pages = co_await PdfPages::open(layout(format));
    // The driver needs a finite page: an unbounded roll takes the document's own length.
    const double heightPt =
        format.unboundedHeight() ? pages->pointSize(0).height() : format.heightPt;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(job);
    const double marginMm = format.marginPt * kMmPerPt;
    // The name carries the width rounded to whole millimetres: 226.8 pt is 80.01 mm, hence
    // "Rouleau 80 mm".
    const QPageLayout roll(
        pageSizeMm(QSizeF(format.widthPt, heightPt),
                   QStringLiteral("Rouleau %1 mm").arg(std::lround(format.widthPt * kMmPerPt))),
        QPageLayout::Portrait, QMarginsF(marginMm, marginMm, marginMm, marginMm),
        QPageLayout::Millimeter);
    printer.setPageLayout(roll);

    QPrintDialog dialog(&printer, dialogParent());
    dialog.setWindowTitle(QStringLiteral("Imprimer : ") + job);
    // open() returns at once and the coroutine sleeps until the dialog finishes, so no nested
    // event loop runs. The printer and dialog live in the coroutine's frame meanwhile.
    dialog.open();
    const int result = co_await qCoro(&dialog, &QDialog::finished);
    if (result != QDialog::Accepted)
        co_return false;
    // The dialog puts its printer's default paper (Letter, A4) in place of the custom one as it
    // sets the chosen printer or file up: the document keeps its own page.
    printer.setPageLayout(roll);
    // This becomes an exception because false already means that the dialog was not accepted.
    if (!paintPages(printer, *pages))
        throw PrintingError("the chosen printer could not be opened");
    co_return true;
}

QList<SystemPrinter> QtPrintingService::installedPrinters() const {
    QList<SystemPrinter> out;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
        const QString name = info.description().trimmed();
        // A description that is empty or only spaces falls back to the system name.
        out.append(SystemPrinter{info.printerName(), name.isEmpty() ? info.printerName() : name});
    }
    return out;
}

QCoro::Task<std::optional<SystemPrinter>> QtPrintingService::pickPrinter(QString title) {
    // Read once: rows are added in this order, so a row number is also an index into this list.
    const QList<SystemPrinter> printers = installedPrinters();

    QDialog dialog(dialogParent());
    dialog.setWindowTitle(title);
    dialog.setMinimumWidth(360);
    auto* column = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("printers"));
    for (const SystemPrinter& p : printers)
        list->addItem(p.name);
    if (printers.isEmpty()) {
        auto* none =
            new QLabel(QStringLiteral("Aucune imprimante n’est installée sur ce poste."), &dialog);
        none->setWordWrap(true);
        column->addWidget(none);
        list->hide();
    }
    column->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* choose =
        buttons->addButton(QStringLiteral("Choisir"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    column->addWidget(buttons);
    QObject::connect(list, &QListWidget::currentRowChanged, choose,
                     [choose](int row) { choose->setEnabled(row >= 0); });
    list->setCurrentRow(printers.isEmpty() ? -1 : 0);
    // An empty list is already at row -1, so setting -1 again emits no signal and the button has
    // to be disabled here.
    choose->setEnabled(!printers.isEmpty());
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    dialog.open();
    const int result = co_await qCoro(&dialog, &QDialog::finished);
    const int row = list->currentRow();
    if (result != QDialog::Accepted || row < 0 || row >= printers.size())
        co_return std::nullopt;
    co_return printers[row];
}

} // namespace ovra::ui
