/*
 * Shows the camera picture under a dimmed layer and closes itself with the text of the first
 * readable code. The first showEvent starts the scanner, whose detections go to report and whose
 * failure goes to failed, which puts a message where the picture was and leaves the top row
 * usable. The children have no common layout: place sets their geometry by hand, on each resize
 * and once more when the failure box is made. Two flags keep the start and the result to one time
 * each.
 */
#include "features/control/scan_page.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/ink.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "features/control/result_page.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

constexpr qreal kInset = 16;
constexpr qreal kCorner = 12;

// A round button of white at 24 % with a white glyph, over the camera picture.
class GlassButton : public InkButton<> {
public:
    GlassButton(char16_t icon, const QString& name)
        : m_icon(icon) {
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name);
        setToolTip(name);
    }
    void setGlyph(char16_t icon) {
        m_icon = icon;
        update();
    }
    char16_t glyph() const { return m_icon; }

protected:
    // The order matters: the translucent disc first, then the ink of hover and press, then the
    // glyph, so that the ink never tints the glyph. A disabled button is drawn whole at 40 %.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.4);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        p.fillPath(circle, QColor(255, 255, 255, 61));
        ink()->paint(p, circle, QColor(255, 255, 255, 30), QColor(255, 255, 255, 60));
        drawIcon(p, QRectF(rect()), m_icon, 22, Qt::white);
    }

private:
    char16_t m_icon;
};

TextLook whiteText(qreal size, int weight) {
    return TextLook(TextRole::bodyLarge)
        .size(size)
        .weight(weight)
        .lineHeight(std::round(size * 1.35))
        .color(QColor(Qt::white));
}

// Black at 55 % over the picture but a clear square in the middle, framed in #DE9740.
class DimLayer : public QWidget {
public:
    explicit DimLayer(QWidget* parent)
        : QWidget(parent) {
        // The layer covers the whole page, so without this it would take the presses made over the
        // preview.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = ScanPage::cutOutSide(size());
        const QRectF hole((width() - side) / 2, (height() - side) / 2, side, side);
        QPainterPath dim;
        // With the odd-even rule a point inside both shapes counts twice and stays unpainted,
        // which cuts the clear square out of the dimming. The default winding rule could fill it.
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(QRectF(rect()));
        dim.addRoundedRect(hole, kCorner, kCorner);
        p.fillPath(dim, QColor(0, 0, 0, 140));
        p.setPen(QPen(QColor(0xDE, 0x97, 0x40), 3));
        p.drawRoundedRect(hole, kCorner, kCorner);
    }
};

} // namespace

// The children are made from the bottom up, since a later sibling lies over an earlier one:
// preview, dimming, top row, hint. The last call reads the torch once because stateChanged reports
// later changes only.
ScanPage::ScanPage(QString title, const FrameSourceFactory& source, QWidget* parent)
    : ThemedWidget(parent)
    , m_scanner(new CodeScanner(source, this)) {
    setObjectName(u"scanPage"_s);
    m_preview = new ScannerPreview(m_scanner, this);
    m_dim = new DimLayer(this);
    m_top = new QWidget(this);
    auto* row = new QHBoxLayout(m_top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_close = new GlassButton(icons::close, u"Fermer"_s);
    auto* titleLabel = new RichLabel(title, whiteText(18, 600));
    titleLabel->setMaxLines(1);
    m_torch = new GlassButton(icons::torch, u"Lampe"_s);
    row->addWidget(m_close);
    row->addWidget(titleLabel, 1);
    row->addWidget(m_torch);
    m_hint = new RichLabel(u"Placez le QR du ticket dans le cadre"_s, whiteText(16, 500), this);
    m_hint->setAlignment(Qt::AlignHCenter);

    connect(m_close, &QAbstractButton::clicked, this, [this] { dismissSheet(this); });
    connect(m_torch, &QAbstractButton::clicked, m_scanner, &CodeScanner::toggleTorch);
    connect(m_scanner, &CodeScanner::stateChanged, this, &ScanPage::syncTorch);
    connect(m_scanner, &CodeScanner::detected, this, &ScanPage::report);
    connect(m_scanner, &CodeScanner::failed, this, &ScanPage::failed);
    syncTorch();
}

ScanPage::~ScanPage() {
    // Released with the page: the camera stops.
    m_scanner->release();
}

// 68 % of the shorter side, kept between 200 and 340: a page 360 wide and 800 high gives 244.8,
// one 250 wide gives 170 and so 200, one 600 wide gives 408 and so 340. DimLayer and cutOut both
// use it, so the painted square and the reported one agree.
qreal ScanPage::cutOutSide(const QSize& page) {
    return std::clamp<qreal>(0.68 * std::min(page.width(), page.height()), 200, 340);
}

QRectF ScanPage::cutOut() const {
    const qreal side = cutOutSide(size());
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

void ScanPage::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    // A widget gets a show event each time it is shown again, and the scanner must be started once
    // only.
    if (!m_started) {
        m_started = true;
        m_scanner->start(); // the camera starts by itself when the page shows
    }
}

// Codes without text are passed over: a report of "", "A1" and "B2" closes the page with "A1". If
// none has text the page stays open and waits for the next report.
void ScanPage::report(const QList<ScannedCode>& codes) {
    if (m_done)
        return;
    QString first;
    for (const ScannedCode& c : codes)
        if (!c.text.isEmpty()) {
            first = c.text;
            break;
        }
    if (first.isEmpty())
        return; // scanning goes on
    // Set before the release and the closing, so a report that arrives while the page goes away
    // cannot close it a second time.
    m_done = true;
    m_scanner->release();
    closeSheet(this, first);
}

// The box doubles as the mark that a failure was already shown, so a later one changes nothing.
// The scanner is not released here; the destructor does that.
void ScanPage::failed(FrameSource::Failure failure) {
    if (m_failureBox)
        return;
    m_preview->hide();
    m_dim->hide();
    m_hint->hide();
    m_failureBox = new QWidget(this);
    auto* col = new QVBoxLayout(m_failureBox);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(16);
    col->addStretch(1);
    col->addWidget(new GlyphView(icons::cameraOff, 40, Qt::white), 0, Qt::AlignHCenter);
    m_failure = new RichLabel(
        failure == FrameSource::Failure::permissionDenied
            ? u"Autorisez l’appareil photo pour scanner les tickets (Paramètres du téléphone → "
              u"Applications → OVRA Zuzoror)."_s
            : u"Appareil photo indisponible. Tapez le code du ticket à la place."_s,
        whiteText(16, 400));
    m_failure->setAlignment(Qt::AlignHCenter);
    col->addWidget(m_failure);
    col->addStretch(1);
    // A child added to a page already on screen stays hidden until shown, and no resize follows to
    // give it a geometry, hence the call to place as well.
    m_failureBox->show();
    place();
}

// The cast holds because the constructor makes m_torch a GlassButton. The glyph tells what a press
// will do, so a lit torch shows the "off" glyph.
void ScanPage::syncTorch() {
    auto* torch = static_cast<GlassButton*>(m_torch);
    const CodeScanner::Torch state = m_scanner->torch();
    torch->setGlyph(state == CodeScanner::Torch::on ? icons::torchOff : icons::torch);
    torch->setEnabled(state != CodeScanner::Torch::unavailable);
}

// The top row spans 16 to 60, so the failure box starts at 76 and leaves a gap of 16 under it; on
// a page 800 high it is 724 high. The hint grows upwards from 32 above the bottom edge as its text
// wraps.
void ScanPage::place() {
    m_preview->setGeometry(rect());
    m_dim->setGeometry(rect());
    const int inset = int(kInset);
    m_top->setGeometry(inset, inset, width() - 2 * inset, 44);
    const int hintH = m_hint->heightForWidth(width() - 2 * inset);
    m_hint->setGeometry(inset, height() - 32 - hintH, width() - 2 * inset, hintH);
    if (m_failureBox)
        m_failureBox->setGeometry(0, 60 + inset, width(), height() - 60 - inset);
    // The failure box is made last and would lie on top of its siblings; raising keeps the close
    // button within reach.
    m_top->raise();
    m_hint->raise();
}

void ScanPage::resizeEvent(QResizeEvent*) {
    place();
}

void ScanPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

// The title and the factory are taken by value so that they live in the coroutine's own frame.
// QString is the type report hands to closeSheet.
QCoro::Task<std::optional<QString>> scanQr(QWidget* context, QString title,
                                           FrameSourceFactory source) {
    co_return co_await showAppPage<QString>(context, new ScanPage(std::move(title), source));
}

} // namespace ovra::features
