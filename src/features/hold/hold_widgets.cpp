#include "features/hold/hold_widgets.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/overlay_host.h"

#include <algorithm>
#include <tuple>

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

const char kKeyboardFocus[] = "_holdKeyboardFocus";

class FocusWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            watched->setProperty(kKeyboardFocus,
                                 reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
        } else if (event->type() == QEvent::FocusOut) {
            watched->setProperty(kKeyboardFocus, false);
        }
        return false;
    }
};

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

} // namespace

void trackKeyboardFocus(QWidget* w) {
    w->installEventFilter(new FocusWatch(w));
}

bool hasKeyboardFocus(const QWidget* w) {
    return w->hasFocus() && w->property(kKeyboardFocus).toBool();
}

bool focusInReadingOrder(QWidget* root, bool next,
                         const std::function<int(const QWidget*)>& group) {
    struct Placed {
        QWidget* w;
        int group;
        QRect r;
    };
    QList<Placed> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isEnabled() ||
            !w->isVisibleTo(root->window()) || OverlayHost::isCovered(w))
            continue;
        controls.append({w, group ? group(w) : 0, QRect(w->mapTo(root, QPoint(0, 0)), w->size())});
    }
    std::sort(controls.begin(), controls.end(), [](const Placed& a, const Placed& b) {
        return std::make_tuple(a.group, a.r.top(), a.r.left()) <
               std::make_tuple(b.group, b.r.top(), b.r.left());
    });
    // Controls side by side (their heights overlap) form one row, read from the left.
    for (qsizetype start = 0; start < controls.size();) {
        qsizetype end = start + 1;
        int bottom = controls[start].r.bottom();
        while (end < controls.size() && controls[end].group == controls[start].group &&
               controls[end].r.top() < bottom - 2) {
            bottom = std::max(bottom, controls[end].r.bottom());
            ++end;
        }
        std::sort(controls.begin() + start, controls.begin() + end,
                  [](const Placed& a, const Placed& b) { return a.r.left() < b.r.left(); });
        start = end;
    }
    const QWidget* focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < controls.size() && focus; ++i)
        if (controls[i].w == focus || controls[i].w->isAncestorOf(focus))
            at = i;
    if (at < 0)
        return false;
    const qsizetype to = next ? at + 1 : at - 1;
    if (to < 0 || to >= controls.size())
        return false;
    controls[to].w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void clearBox(QWidget* box) {
    if (QLayout* l = box->layout())
        while (QLayoutItem* item = l->takeAt(0))
            delete item; // spacers and nested layouts; the widgets are handled below
    for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
}

// ---- AddTile ------------------------------------------------------------------------------

AddTile::AddTile(char16_t icon, QString title, QString subtitle, QWidget* parent)
    : InkButton<>(parent)
    , m_icon(icon)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(m_title);
    setAccessibleName(m_title);
    trackKeyboardFocus(this);
}

QSize AddTile::sizeHint() const {
    return {320, 76};
}

QSize AddTile::minimumSizeHint() const {
    return {160, 76};
}

void AddTile::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = rounded(box, 10);
    QPen dashed(c.borderStrong, 1.5, Qt::DashLine);
    p.fillPath(shape, c.surface);
    ink()->paint(p, shape, c.surfaceSubtle, c.surfaceMuted);
    if (hasKeyboardFocus(this))
        p.fillPath(shape, ctx.theme().focusColor);
    p.strokePath(shape, hasKeyboardFocus(this) ? QPen(c.brand, 2) : dashed);
    const QRectF tile(16, (height() - 40) / 2.0, 40, 40);
    drawRoundedBox(p, tile, 10, c.brandBg);
    drawIcon(p, tile, m_icon, 20, c.brandFg);
    const qreal x = tile.right() + 14;
    const QRectF text(x, 0, width() - x - 12, height());
    drawTextLine(p, text.adjusted(0, 0, 0, -height() / 2.0 + 2).translated(0, 8), m_title,
                 ctx.text().titleSmall);
    drawTextLine(p, text.adjusted(0, height() / 2.0 - 2, 0, 0).translated(0, -8), m_subtitle,
                 ctx.text().bodySmall);
}

// ---- TicketHolderRow -------------------------------------------------------------------------

TicketHolderRow::TicketHolderRow(TicketPassenger passenger, QWidget* parent)
    : InkButton<>(parent)
    , m_passenger(std::move(passenger)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(m_passenger.name);
    setAccessibleName(m_passenger.name);
    setObjectName(u"passenger:"_s + m_passenger.seat);
    trackKeyboardFocus(this);
}

QSize TicketHolderRow::sizeHint() const {
    return {360, 60};
}

QSize TicketHolderRow::minimumSizeHint() const {
    return {160, 60};
}

void TicketHolderRow::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    ink()->paint(p, shape, c.surfaceSubtle, c.surfaceMuted);
    if (hasKeyboardFocus(this)) {
        p.fillPath(shape, ctx.theme().focusColor);
        p.strokePath(rounded(QRectF(rect()).adjusted(1, 1, -1, -1), 9),
                     QPen(fixed::focusRing(), metrics::focusRingWidth));
    }
    const QSizeF chip = CodeChip::measure(m_passenger.seat, ctx);
    const QRectF chipBox(12, (height() - chip.height()) / 2, std::max<qreal>(chip.width(), 36),
                         chip.height());
    CodeChip::paint(p, chipBox, m_passenger.seat, ctx);
    const qreal x = chipBox.right() + 14;
    const QRectF text(x, 0, width() - x - 36, height());
    drawTextLine(p, QRectF(text.x(), 10, text.width(), 20), m_passenger.name,
                 ctx.text().titleSmall);
    drawTextLine(p, QRectF(text.x(), 31, text.width(), 18), m_passenger.destination,
                 ctx.text().bodySmall);
    drawIcon(p, QRectF(width() - 32, 0, 20, height()), icons::openMarker, 18, c.textMuted);
}

// ---- TintBox, SeatBox -----------------------------------------------------------------------

TintBox::TintBox(QWidget* parent)
    : ThemedWidget(parent) {}

void TintBox::paintEvent(QPaintEvent*) {
    const AppColors& c = AppContext(this).colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawRoundedBox(p, QRectF(rect()), 12, c.successBg, c.successLine);
}

SeatBox::SeatBox(QString seat, QWidget* parent)
    : ThemedWidget(parent)
    , m_seat(std::move(seat)) {
    setObjectName(u"seatBox"_s);
}

QSize SeatBox::sizeHint() const {
    return {56, 56};
}

void SeatBox::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawRoundedBox(p, QRectF(rect()), 10, c.surface, c.successLine);
    drawTextLine(p, QRectF(0, 6, width(), 14), u"Place"_s,
                 ctx.text().labelSmall.withColor(c.successFg), Qt::AlignHCenter);
    drawTextLine(p, QRectF(2, 20, width() - 4, height() - 24), m_seat,
                 Tnum::tnum(ctx.text().titleLarge).withWeight(700).withColor(c.successFg),
                 Qt::AlignHCenter);
}

// ---- PhotoView ----------------------------------------------------------------------------

PhotoView::PhotoView(const QByteArray& bytes, QWidget* parent)
    : ThemedWidget(parent) {
    m_picture.loadFromData(bytes);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int PhotoView::heightForWidth(int width) const {
    if (m_picture.isNull() || m_picture.width() == 0)
        return 0;
    // Never shown larger than the picture itself.
    const int w = std::min(width, m_picture.width());
    return int(std::lround(double(w) * m_picture.height() / m_picture.width()));
}

QSize PhotoView::sizeHint() const {
    return {480, heightForWidth(480)};
}

void PhotoView::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal scale =
        std::min(double(width()) / m_picture.width(), double(height()) / m_picture.height());
    const QSizeF shown = QSizeF(m_picture.size()) * std::min(scale, 1.0);
    const QRectF target(QPointF((width() - shown.width()) / 2, 0), shown);
    p.setClipPath(rounded(target, 12));
    p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
}

} // namespace ovra::features
