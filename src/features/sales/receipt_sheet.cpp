/*
 * Shows an issued ticket as a pass in a sheet, and prints one or several tickets. showReceipt
 * opens the sheet, whose body is a TicketPass and whose footer closes it or prints. The pass holds
 * a wide and a compact form of the same receipt and shows the one that fits the layout class.
 * reprintTicket fetches the receipts first, then opens that sheet for a single ticket or hands
 * several to printTickets. The coroutines may resume after their widget is gone, so they test a
 * guard before touching it again.
 */
#include "features/sales/receipt_sheet.h"

#include "core/api/api_error.h"
#include "core/async.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/messages.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/action.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "features/sales/qr_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// One glyph of the icon font in the muted text colour.
class Glyph : public ThemedWidget {
public:
    Glyph(char16_t icon, qreal size, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_icon(icon)
        , m_size(size) {
        setFixedSize(qRound(size), qRound(size));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is looked up at each paint rather than stored, so a repaint is enough to
        // follow a change of theme.
        drawIcon(p, rect(), m_icon, m_size, AppContext(this).colors().textMuted);
    }

private:
    char16_t m_icon;
    qreal m_size;
};

// The layout is installed on the owner, which then owns it. Spacing is zero so that the gaps come
// from the explicit addSpacing calls.
QVBoxLayout* paddedColumn(QWidget* owner, int margin = 0) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(0);
    return l;
}

// The row has no owner yet: the caller must add it to a layout or set it on a widget.
QHBoxLayout* row() {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

// A label over its value; the label upper-cased in small spaced letters.
QWidget* cell(const QString& label, const QString& value, Qt::Alignment align = Qt::AlignLeft) {
    auto* box = new QWidget;
    // The name keeps the label as passed, before the upper-casing: the cell titled "DÉPART" is
    // found as "cell:Départ".
    box->setObjectName(u"cell:"_s + label);
    auto* l = paddedColumn(box);
    auto* title = new RichLabel(
        label.toUpper(),
        TextLook(TextRole::labelSmall).size(11).letterSpacing(0.6).color(&AppColors::textMuted));
    title->setMaxLines(1);
    title->setAlignment(align);
    auto* shown = new RichLabel(
        value, TextLook(TextRole::bodyMedium).weight(600).tnum().color(&AppColors::text));
    shown->setObjectName(u"value"_s);
    shown->setAlignment(align);
    l->addWidget(title);
    l->addSpacing(2);
    l->addWidget(shown);
    return box;
}

// Keeps each part of a " · "-joined value on one line ("Car 21 · 1192 FD 01" breaks at the
// dot or not at all), and a phone number whole.
QString unbroken(const QString& text) {
    QStringList parts = text.split(u" · "_s);
    for (QString& part : parts)
        part.replace(u' ', QChar::Nbsp);
    // The separator returns with its ordinary spaces, which stay as break points. A text without
    // the separator is a single part, so all its spaces become non-breaking.
    return parts.join(u" · "_s);
}

// The test is for presence, not value: a number of 0 shows as "N° 0", and a missing one as a dash.
QString departureNumber(const Receipt& r) {
    return r.number ? u"N° "_s + QString::number(*r.number) : u"—"_s;
}

// The free flag wins over the amount, so a free ticket never shows a sum, whatever its amount
// field holds.
QString amountText(const Receipt& r) {
    return r.free ? u"Gratuit"_s : format::money(r.amount);
}

// The number and the seat are short: they keep their width and the coach (name and plate)
// takes the rest of the row.
QHBoxLayout* tripCells(const Receipt& r) {
    auto* l = row();
    l->setSpacing(16);
    l->addWidget(cell(u"Départ"_s, departureNumber(r)));
    l->addWidget(cell(u"Place"_s, r.seat.value_or(u"Libre"_s)));
    l->addWidget(cell(u"Car"_s, unbroken(r.bus)), 1);
    return l;
}

RichLabel* codeLabel(const Receipt& r) {
    auto* code = new RichLabel(
        r.code, TextLook(TextRole::labelLarge).tnum().color(&AppColors::textSecondary));
    code->setObjectName(u"code"_s);
    code->setMaxLines(1);
    // The fixed policy holds the code at its size hint, so the stretching neighbour in the row
    // absorbs a change of width.
    code->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return code;
}

RichLabel* amountLabel(const Receipt& r, Qt::Alignment align) {
    auto* amount =
        new RichLabel(amountText(r), TextLook(TextRole::headlineSmall).weight(700).tnum());
    amount->setObjectName(u"amount"_s);
    amount->setAlignment(align);
    return amount;
}

RichLabel* issuedLabel(const Receipt& r, Qt::Alignment align) {
    auto* issued =
        new RichLabel(format::dateTime(r.issuedAt), TextLook(TextRole::bodySmall).tnum());
    issued->setAlignment(align);
    return issued;
}

// The pass split at the tear: the trip on the left, the code and amount on the right.
class FullPass : public QWidget {
public:
    // The two halves are plain children without a common layout. resizeEvent places them, so their
    // border falls at the same fraction, kTear, where TicketPass draws the notches and the dashes.
    explicit FullPass(const Receipt& r) {
        m_left = new QWidget(this);
        auto* left = paddedColumn(m_left, 20);
        auto* header = row();
        header->addWidget(new BrandMark(24));
        header->addSpacing(8);
        auto* company = new RichLabel(r.companyName, TextLook(TextRole::titleSmall));
        company->setMaxLines(1);
        header->addWidget(company, 1);
        header->addSpacing(8);
        header->addWidget(codeLabel(r));
        left->addLayout(header);
        left->addSpacing(20);
        auto* trip = row();
        trip->addWidget(cell(u"De"_s, r.stationName), 1);
        trip->addSpacing(8);
        trip->addWidget(new Glyph(icons::routeArrow, 16), 0, Qt::AlignBottom);
        trip->addSpacing(8);
        trip->addWidget(cell(u"Pour"_s, r.destination, Qt::AlignRight), 1);
        left->addLayout(trip);
        left->addSpacing(20);
        left->addLayout(tripCells(r));
        left->addSpacing(20);
        QStringList who;
        // Name and phone are each left out when empty, so the dot appears only between two parts.
        // With neither of them the cell stays, with a blank value.
        if (r.passengerName && !r.passengerName->isEmpty())
            who << *r.passengerName;
        if (const QString phone = format::phone(r.phone); !phone.isEmpty())
            who << unbroken(phone);
        left->addWidget(cell(u"Passager"_s, who.join(u" · "_s)));
        // When the right half is the taller one, the extra height collects here and the trip stays
        // at the top.
        left->addStretch(1);

        m_right = new QWidget(this);
        auto* right = paddedColumn(m_right, 20);
        right->addStretch(1);
        // Without a QR payload m_qr stays null and qr() returns null, so callers must test it. The
        // amount and the date then stand alone, centred between the two stretches.
        if (r.qr) {
            m_qr = new QrView(*r.qr, 104 + 2 * QrView::kPadding);
            right->addWidget(m_qr, 0, Qt::AlignHCenter);
            right->addSpacing(12);
        }
        right->addWidget(amountLabel(r, Qt::AlignHCenter));
        right->addWidget(issuedLabel(r, Qt::AlignHCenter));
        right->addStretch(1);
    }

    QrView* qr() const { return m_qr; }
    // The pass is as tall as its taller half, each measured at the width that resizeEvent will
    // give it. Both go through widths(), so the measured and the placed widths can't drift apart.
    int heightFor(int width) const {
        const auto [l, rw] = widths(width);
        return std::max(heightOf(m_left, l), heightOf(m_right, rw));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const auto [l, r] = widths(width());
        m_left->setGeometry(0, 0, l, height());
        m_right->setGeometry(l, 0, r, height());
    }

private:
    static std::pair<int, int> widths(int width) {
        const int left = qRound(width * TicketPass::kTear);
        // The right half is the remainder rather than a rounding of its own, so the two always add
        // up to the full width.
        return {left, width - left};
    }
    static int heightOf(QWidget* w, int width) {
        // A layout with wrapping labels needs the width to know its height; one without any such
        // item reports no height for width, so its size hint is used.
        return w->layout()->hasHeightForWidth() ? w->layout()->heightForWidth(width)
                                                : w->layout()->sizeHint().height();
    }
    QWidget* m_left;
    QWidget* m_right;
    QrView* m_qr = nullptr;
};

// The pass of the compact layout: a plain rounded card, one block under the other.
class CompactPass : public ThemedWidget {
public:
    explicit CompactPass(const Receipt& r) {
        auto* l = paddedColumn(this, 16);
        // This replaces the zero spacing of paddedColumn: the blocks of the card are evenly 16 px
        // apart, without explicit gaps.
        l->setSpacing(16);
        auto* top = row();
        top->addWidget(cell(u"Pour"_s, r.destination), 1);
        top->addSpacing(8);
        top->addWidget(codeLabel(r), 0, Qt::AlignTop);
        l->addLayout(top);
        l->addLayout(tripCells(r));
        // A missing name and an empty one both show a dash. Unlike the wide pass, this one leaves
        // out the phone.
        l->addWidget(cell(u"Passager"_s, r.passengerName && !r.passengerName->isEmpty()
                                             ? *r.passengerName
                                             : u"—"_s));
        l->addWidget(new Divider);
        auto* bottom = row();
        if (r.qr) {
            m_qr = new QrView(*r.qr, 96 + 2 * QrView::kPadding);
            bottom->addWidget(m_qr);
        }
        // The stretch keeps the figures at the right edge even when there is no QR code at the
        // left.
        bottom->addStretch(1);
        auto* figures = new QVBoxLayout;
        figures->setSpacing(0);
        figures->addWidget(amountLabel(r, Qt::AlignRight));
        figures->addWidget(issuedLabel(r, Qt::AlignRight));
        bottom->addLayout(figures);
        l->addLayout(bottom);
    }
    QrView* qr() const { return m_qr; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppContext ctx(this);
        drawRoundedBox(p, QRectF(rect()), 12, ctx.colors().surfaceSubtle, ctx.colors().border);
    }

private:
    QrView* m_qr = nullptr;
};

// The buttons of the receipt's footer on one line where they fit at their natural widths, the
// print button at the right (or taking the rest of the line); on a narrower sheet (a dialog
// opened wide, then the window narrowed) the others share the first line and the print button
// takes the whole of the second.
class ReceiptFooter : public QWidget {
public:
    // The buttons become children of the footer, which then owns them. No layout manages them:
    // place() sets their geometry, and the size methods below must describe the same arrangement.
    ReceiptFooter(QList<QWidget*> others, QWidget* print, bool printFills)
        : m_others(std::move(others))
        , m_print(print)
        , m_printFills(printFills) {
        for (QWidget* w : m_others)
            w->setParent(this);
        print->setParent(this);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag the parent layout would not ask heightForWidth, and the second line
        // would get no room.
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // With buttons 40 px high, the footer needs 40 px on one line and 2 * 40 + 8 = 88 px on
        // two.
        return fitsOneLine(width) ? lineHeight() : 2 * lineHeight() + kGap;
    }
    QSize sizeHint() const override { return {oneLineWidth(), lineHeight()}; }
    QSize minimumSizeHint() const override {
        int widest = m_print->minimumSizeHint().width();
        int others = 0;
        for (QWidget* w : m_others)
            others += w->minimumSizeHint().width() + kGap;
        // The sum carries one gap too many, taken off here: minimum widths of 80 and 100 give 88 +
        // 108 - 8 = 188. The height is that of two lines, since at this width the buttons may not
        // fit on one.
        return {std::max(widest, others - kGap), 2 * lineHeight() + kGap};
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* e) override {
        // A label that changes ("Réimprimer") may need the other arrangement.
        if (e->type() == QEvent::LayoutRequest) {
            // updateGeometry makes the parent layout ask for the sizes again. place() is still
            // called directly, because a new label may leave the footer's own size unchanged and
            // then no resize event comes.
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }

private:
    static constexpr int kGap = 8;
    int lineHeight() const {
        int h = m_print->sizeHint().height();
        for (QWidget* w : m_others)
            h = std::max(h, w->sizeHint().height());
        return h;
    }
    int oneLineWidth() const {
        int w = m_print->sizeHint().width();
        for (QWidget* o : m_others)
            w += o->sizeHint().width() + kGap;
        return w;
    }
    bool fitsOneLine(int width) const { return oneLineWidth() <= width; }
    void place() {
        const int h = lineHeight();
        const int W = width();
        if (fitsOneLine(W)) {
            int x = 0;
            for (QWidget* o : m_others) {
                o->setGeometry(x, 0, o->sizeHint().width(), h);
                x += o->sizeHint().width() + kGap;
            }
            // After the loop x already includes the gap before the print button. In a footer 400
            // px wide with one other button of 100, x is 108 and a filling print button gets 292.
            const int pw = m_printFills ? W - x : m_print->sizeHint().width();
            m_print->setGeometry(W - pw, 0, pw, h);
            return;
        }
        const int n = int(m_others.size());
        QList<int> needs;
        for (QWidget* o : m_others)
            needs.append(o->sizeHint().width());
        // Only the gaps between the buttons come off the width, n - 1 of them; the max keeps an
        // empty list from adding a gap.
        const QList<int> widths = shareWidths(needs, W - std::max(0, n - 1) * kGap);
        int x = 0;
        for (int i = 0; i < n; ++i) {
            // The last button runs to the right edge instead of using its computed share, so a
            // rounding difference leaves no strip beside it.
            m_others[i]->setGeometry(x, 0, i == n - 1 ? W - x : widths[i], h);
            x += widths[i] + kGap;
        }
        m_print->setGeometry(0, h + kGap, W, h);
    }

    QList<QWidget*> m_others;
    QWidget* m_print;
    bool m_printFills;
};

// The receipt sheet's footer: "Terminé", "Nouveau billet" outside the compact layout, and the
// print button that knows whether a print went out on this sheet, which has the keyboard as
// the sheet opens: Enter prints.
class ReceiptSheet : public SheetLayout {
public:
    // Construction takes two steps. The base class needs the footer widget in its parameters, but
    // the buttons in it connect to the sheet, which must exist first; so an empty footer goes in
    // and is filled afterwards.
    static ReceiptSheet* make(state::ProviderScope& scope, Receipt receipt, bool compact) {
        auto* footer = new QWidget;
        auto* sheet = new ReceiptSheet(scope, std::move(receipt), footer);
        sheet->buildFooter(footer, compact);
        return sheet;
    }

private:
    // The base is initialised before the members, so params() reads the receipt while it is still
    // whole; the move into m_receipt comes after it.
    ReceiptSheet(state::ProviderScope& scope, Receipt receipt, QWidget* footer)
        : SheetLayout(params(receipt, footer))
        , m_scope(scope)
        , m_receipt(std::move(receipt)) {}

    // Static because it runs before the sheet is constructed. The offline case comes first: a free
    // ticket issued offline gets the offline title and the warning tone, not the free one.
    static Params params(const Receipt& r, QWidget* footer) {
        Params p;
        if (r.offline) {
            p.title = u"Billet émis hors ligne"_s;
            p.subtitle = u"Gardé sur cet appareil : il sera envoyé dès le retour du réseau."_s;
            p.icon = icons::noNetwork;
            p.tone = Tone::warning;
        } else {
            p.title = r.free ? u"Billet gratuit émis"_s : u"Billet émis"_s;
            // The explicit QString gives both branches of the conditional the same type, even
            // where joining strings with + yields a builder object.
            p.subtitle = r.free ? QString(u"Raison : "_s + r.freeReason.value_or(QString()))
                                : QString(format::money(r.amount) + u" encaissés · "_s +
                                          (r.method ? r.method->label() : QString()));
            p.icon = icons::successCheck;
            p.tone = Tone::success;
        }
        p.body = new TicketPass(r);
        p.footer = footer;
        return p;
    }

    void buildFooter(QWidget* footer, bool compact) {
        auto* l = row();
        footer->setLayout(l);
        auto* done = outlinedButton(u"Terminé"_s);
        done->setObjectName(u"done"_s);
        // The value passed to closeSheet is the sheet's bool result: false here, true from
        // "Nouveau billet". showReceipt returns it to its caller, who can start another ticket on
        // true.
        connect(done, &QAbstractButton::clicked, this, [this] { closeSheet(this, false); });
        QList<QWidget*> others{done};
        // The layout class is read once, when the sheet opens, as the sheet's own form is.
        if (!compact) {
            auto* again = outlinedButton(u"Nouveau billet"_s);
            again->setObjectName(u"newTicket"_s);
            connect(again, &QAbstractButton::clicked, this, [this] { closeSheet(this, true); });
            others.append(again);
        }
        m_print = filledButton(u"Imprimer"_s, icons::printer);
        m_print->setObjectName(u"print"_s);
        // A clicked slot can't await, so the coroutine is started on its own and print() runs
        // through runAction.
        connect(m_print, &QAbstractButton::clicked, this, [this] { spawn(print()); });
        l->addWidget(new ReceiptFooter(others, m_print, compact));
        // Once the sheet is up (it takes the focus as it opens): Enter prints, and the print
        // button shows it has the keyboard.
        QTimer::singleShot(0, m_print, [print = QPointer<Button>(m_print)] {
            // By the time the timer fires another overlay may lie over the sheet; the focus is
            // then left where it is.
            if (print && !OverlayHost::isCovered(print))
                print->setFocus(Qt::TabFocusReason);
        });
    }

    // m_print is used without a test, so this must not run before buildFooter has created the
    // button.
    void setPrinting(bool on) {
        m_print->setBusy(on);
        m_print->setEnabled(!on);
    }

    QCoro::Task<> print() {
        // The receipt is copied so that the print job depends on no member of the sheet, which may
        // be closed while the print dialog is still open.
        const Receipt receipt = m_receipt;
        ActionBody body = [this, receipt](const Guard& alive) -> QCoro::Task<> {
            DocumentMaker make = [receipt](const TicketPrinter& p) { return p.ticket(receipt); };
            // A cancelled dialog printed nothing: the button keeps saying so.
            const bool wentOut =
                co_await printDocument(this, m_scope, u"Billet "_s + receipt.code, std::move(make));
            // The guard is tested first: once the sheet is gone, m_print must not be touched.
            // Printing again stays possible, under the new label.
            if (alive && wentOut)
                m_print->setText(u"Réimprimer"_s);
        };
        co_await runAction(this, m_printing, std::move(body), {.name = u"print ticket"_s});
    }

    state::ProviderScope& m_scope;
    Receipt m_receipt;
    Button* m_print = nullptr;
    Busy m_printing{[this](bool on) { setPrinting(on); }};
};

} // namespace

// Both forms are built at once from the same receipt and the compact one starts hidden. A change
// of layout class then swaps visibility and rebuilds nothing.
TicketPass::TicketPass(Receipt receipt, QWidget* parent)
    : ThemedWidget(parent)
    , m_receipt(std::move(receipt)) {
    setObjectName(u"ticketPass"_s);
    m_full = new FullPass(m_receipt);
    m_full->setParent(this);
    m_compact = new CompactPass(m_receipt);
    m_compact->setParent(this);
    m_compact->hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// isHidden tells whether the card itself was hidden, whatever its parents' state. isVisible would
// be false for both forms until the window shows, and the size methods are needed before that.
bool TicketPass::isCompactPass() const {
    return !m_compact->isHidden();
}

// Returns the QR view of the form now in use, so a pointer kept from before a change of layout
// class belongs to the hidden one. It is null when the receipt has no QR payload.
QrView* TicketPass::qrView() const {
    return isCompactPass() ? static_cast<CompactPass*>(m_compact)->qr()
                           : static_cast<FullPass*>(m_full)->qr();
}

int TicketPass::heightForWidth(int width) const {
    if (isCompactPass())
        return m_compact->layout()->heightForWidth(width);
    return static_cast<FullPass*>(m_full)->heightFor(width);
}

QSize TicketPass::sizeHint() const {
    // Nominal widths for the two forms; the height follows from them, so width and height of the
    // hint belong together.
    const int w = isCompactPass() ? 340 : 480;
    return {w, heightForWidth(w)};
}

void TicketPass::themeChanged() {
    syncMode();
}

// The pass may be styled before its sheet is in the window, so the class is checked again
// once it is shown.
void TicketPass::showEvent(QShowEvent*) {
    syncMode();
}

void TicketPass::syncMode() {
    const bool compact = AppContext(this).compact();
    // Nothing changes when the compact form already matches the class and the wide one is its
    // opposite. Checking both keeps the rule that exactly one form is shown.
    if (compact == isCompactPass() && m_full->isHidden() == compact)
        return;
    m_compact->setVisible(compact);
    m_full->setVisible(!compact);
    // The two forms differ in height at the same width, so the parent layout has to measure again.
    updateGeometry();
}

void TicketPass::resizeEvent(QResizeEvent*) {
    // The hidden form gets the geometry too, so it already has the right size when syncMode shows
    // it, even if no resize follows.
    m_full->setGeometry(rect());
    m_compact->setGeometry(rect());
}

// Traces the outline clockwise from the top left, with corners of radius 12 and half-circle
// notches of radius 10 centred on the tear. In arcTo, angles grow counter-clockwise from three
// o'clock, so the corners need negative sweeps and the notches, which curve inwards, positive
// ones.
QPainterPath TicketPass::passPath(const QSizeF& size) {
    const qreal w = size.width(), h = size.height();
    const qreal tear = kTear * w;
    constexpr qreal r = 12, n = 10;
    QPainterPath path;
    path.moveTo(r, 0);
    path.lineTo(tear - n, 0);
    // Notches bite into the pass: the top one dips downwards, the bottom one rises.
    path.arcTo(QRectF(tear - n, -n, 2 * n, 2 * n), 180, 180);
    path.lineTo(w - r, 0);
    path.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 90, -90);
    path.lineTo(w, h - r);
    path.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(tear + n, h);
    path.arcTo(QRectF(tear - n, h - n, 2 * n, 2 * n), 0, 180);
    path.lineTo(r, h);
    path.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 270, -90);
    path.lineTo(0, r);
    path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 180, -90);
    path.closeSubpath();
    return path;
}

void TicketPass::paintEvent(QPaintEvent*) {
    if (isCompactPass())
        return; // the card paints itself
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppContext ctx(this);
    const QRectF box(rect());
    const QPainterPath outline = passPath(box.size());
    p.setClipPath(outline);
    p.fillPath(outline, ctx.colors().surface);
    // The subtle colour goes over the plain surface, so if it is translucent it blends with that
    // and not with what lies behind the pass.
    p.fillPath(outline, ctx.colors().surfaceSubtle);
    // The border is centred on the outline. With the clip still on, its outer half would be cut
    // away along the corners and notches.
    p.setClipping(false);
    const QPen pen(ctx.colors().border, 1);
    p.strokePath(outline, pen);
    p.setPen(pen);
    // The tear line: 4 px dashes, 9 px apart, clear of the notches.
    const qreal x = box.left() + kTear * box.width();
    // For a pass 200 px high the dashes start at 16, 25 and so on up to 178; the last ends at 182,
    // short of the bottom notch, which begins at 190.
    for (qreal y = box.top() + 16; y < box.bottom() - 16; y += 9)
        p.drawLine(QPointF(x, y), QPointF(x, y + 4));
}

// The layout class is read from the context before the sheet exists and stays fixed for it. The
// scope is kept by reference, here and in the sheet, so it must outlive both.
QCoro::Task<std::optional<bool>> showReceipt(QWidget* context, state::ProviderScope& scope,
                                             Receipt receipt) {
    const bool compact = AppContext(context).compact();
    // The builder is made in a statement of its own: GCC 12 destroys the captures of a lambda
    // that is a temporary of a co_await expression twice.
    SheetBuilder builder = [&scope, receipt, compact] {
        return ReceiptSheet::make(scope, receipt, compact);
    };
    co_return co_await showAppSheet<bool>(context, std::move(builder), 520);
}

// One receipt opens the sheet, where the user starts the print; several go straight to the
// printer, with a toast for the count. An ApiError from the fetch ends in a toast, while other
// exceptions pass on to the caller.
QCoro::Task<> reprintTicket(QWidget* context, state::ProviderScope& scope, QString reservationId,
                            std::optional<QString> seat) {
    Alive<QWidget> alive(context);
    QList<Receipt> receipts;
    try {
        const std::shared_ptr<OpsRepository> repo = scope.read(opsRepositoryProvider);
        receipts = co_await repo->reprint(reservationId, seat);
    } catch (const ApiError& e) {
        if (alive)
            toast(context, e.message(), true);
        co_return;
    }
    // The context may have been destroyed during the request, so it is tested before it is used.
    // An empty answer ends here without a message.
    if (!alive || receipts.isEmpty())
        co_return;
    if (receipts.size() == 1) {
        co_await showReceipt(context, scope, receipts.first());
        co_return;
    }
    const std::optional<int> printed = co_await printTickets(context, scope, receipts);
    // No value means that printTickets failed and has already reported it; 0 means that every
    // dialog was cancelled. Neither gets the success toast.
    if (alive && printed && *printed > 0)
        toast(context, QString::number(*printed) + u" tickets réimprimés (DUPLICATA)"_s);
}

// Prints the tickets one after the other and returns how many went out. The first exception stops
// the loop and yields no value, even if earlier tickets were printed. Of three tickets with the
// second cancelled, the result is 2; if the third throws, it is nullopt.
QCoro::Task<std::optional<int>> printTickets(QWidget* context, state::ProviderScope& scope,
                                             QList<Receipt> receipts) {
    Alive<QWidget> alive(context);
    // Only tickets that went out count: a cancelled print dialog printed nothing.
    int printed = 0;
    std::optional<QString> failure;
    try {
        const TicketPrinter printer = scope.read(ticketPrinterProvider);
        for (const Receipt& r : receipts) {
            ThermalDoc doc = co_await printer.ticket(r);
            const QString job = u"Billet "_s + r.code + u" place "_s + r.seat.value_or(QString());
            if (co_await printer.print(std::move(doc), job))
                ++printed;
        }
    } catch (const std::exception& e) {
        // Both handlers just record the text, so logging and the toast happen in one place after
        // the try block.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = u"unknown failure"_s;
    }
    if (!failure)
        co_return printed;
    // The log comes before the guard, so a failure is recorded even when the widget is gone and no
    // toast can be shown.
    qCWarning(lcPrinting).noquote() << "ticket print failed:" << *failure;
    if (alive)
        toast(context, msg::printFailed.toString(), true);
    co_return std::nullopt;
}

} // namespace ovra::features
