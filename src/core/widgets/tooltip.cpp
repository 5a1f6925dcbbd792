/*
 * Shows the application's own tooltips through an event filter on qApp. Entering a widget looks up
 * the nearest one with a tooltip text, stores it in m_target and starts a single-shot delay, at
 * whose end showFor places and opens a bubble. hide() stops the delay and closes the bubble but
 * keeps m_target, so a bubble dismissed by a click or a key does not come back while the pointer
 * stays on the same control.
 */
#include "core/widgets/tooltip.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_context.h"
#include "core/theme/paint.h"
#include "core/theme/text_style.h"
#include "core/theme/theme.h"

#include <cmath>
#include <optional>

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace ovra::ui {

namespace {
TextStyle tooltipStyle() {
    return TextStyle{12, 500, 16, 0, Qt::white, false};
}
constexpr qreal kPadH = 8;
constexpr qreal kPadV = 4;
constexpr qreal kMinHeight = 24;
constexpr qreal kBelowCentre = 24; // the bubble's top, below the control's centre
constexpr qreal kBesideGap = 8;
// A dynamic property on the target itself, set by placeBeside and read by showFor; a widget
// without it reads as false and gets its bubble below.
constexpr const char* kBesideProperty = "ovraTooltipBeside";
} // namespace

class TooltipPopup : public QWidget {
public:
    TooltipPopup(const QString& text, std::optional<QColor> outline)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
        , m_text(text)
        , m_outline(outline) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // The pointer passes through the bubble; otherwise a bubble under the pointer could take
        // the hover from its control and so close itself.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The popup has no parent to free it: the close() in hide() is what deletes it.
        setAttribute(Qt::WA_DeleteOnClose);
        const qreal w = textWidth(text, tooltipStyle()) + 2 * kPadH;
        // The 16 is the line height given in tooltipStyle; with the padding it makes 24, just the
        // minimum.
        resize(int(std::ceil(w)), int(std::max(kMinHeight, 16 + 2 * kPadV)));
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawRoundedBox(p, QRectF(rect()), metrics::tooltipRadius, fixed::tooltipBg(),
                       m_outline.value_or(QColor()));
        drawTextLine(p, QRectF(rect()).adjusted(kPadH, 0, -kPadH, 0), m_text, tooltipStyle(),
                     Qt::AlignHCenter);
    }

private:
    QString m_text;
    std::optional<QColor> m_outline;
};

// The instance is a child of qApp and goes with it; the guarded pointer then reads null, and a
// later call makes a new one.
Tooltips& Tooltips::ensureInstalled() {
    static QPointer<Tooltips> instance;
    if (!instance)
        instance = new Tooltips(qApp);
    return *instance;
}

Tooltips::Tooltips(QObject* parent)
    : QObject(parent) {
    m_delay.setSingleShot(true);
    m_delay.setInterval(metrics::tooltipDelayMs);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        // During the delay the target may have been destroyed or hidden, or the pointer may have
        // left it.
        if (m_target && m_target->isVisible() && m_target->underMouse())
            showFor(m_target);
    });
    qApp->installEventFilter(this);
}

QWidget* Tooltips::current() const {
    return m_popup;
}
QString Tooltips::currentText() const {
    return m_popup ? m_popup->text() : QString();
}

// Climbs from the hovered widget, so an icon inside a button finds the button's text. The window's
// own text still counts, but the search does not go on to the window's parent.
QWidget* Tooltips::targetOf(QWidget* w) {
    for (QWidget* cur = w; cur; cur = cur->parentWidget()) {
        if (!cur->toolTip().isEmpty())
            return cur;
        if (cur->isWindow())
            break;
    }
    return nullptr;
}

// Closes the previous bubble first, so one is open at a time, and a null target or an empty text
// simply leaves none.
void Tooltips::showFor(QWidget* target) {
    hide();
    if (!target || target->toolTip().isEmpty())
        return;
    m_target = target;
    const AppContext ctx(target);
    std::optional<QColor> outline;
    if (ctx.theme().brightness == Brightness::dark)
        outline = ctx.colors().borderStrong;
    auto* popup = new TooltipPopup(target->toolTip(), outline);
    const QPoint centre = target->mapToGlobal(target->rect().center());
    QPoint topLeft(centre.x() - popup->width() / 2, centre.y() + int(kBelowCentre));
    const bool beside = target->property(kBesideProperty).toBool();
    if (beside)
        topLeft = QPoint(target->mapToGlobal(QPoint(target->width(), 0)).x() + int(kBesideGap),
                         centre.y() - popup->height() / 2);
    if (QScreen* screen = target->screen()) {
        const QRect area = screen->availableGeometry();
        // Kept on the screen sideways; below the control it flips above if it would cross the
        // bottom. With the centre at y 1000, a height of 24 and a bottom of 1039, the top would be
        // 1024 and the end 1048, so it moves to 1000 - 24 - 24 = 952.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), area.right() - popup->width()));
        if (beside)
            topLeft.setY(std::clamp(topLeft.y(), area.top(), area.bottom() - popup->height()));
        else if (topLeft.y() + popup->height() > area.bottom())
            topLeft.setY(centre.y() - int(kBelowCentre) - popup->height());
    }
    popup->move(topLeft);
    popup->show();
    m_popup = popup;
}

void Tooltips::placeBeside(QWidget* target) {
    target->setProperty(kBesideProperty, true);
}

void Tooltips::hide() {
    m_delay.stop();
    if (m_popup)
        m_popup->close();
    m_popup = nullptr;
}

// Sees the events of every object in the application, so it consumes nothing but Qt's ToolTip
// event.
bool Tooltips::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // Qt's own tooltip is replaced by ours
    case QEvent::Enter:
        if (watched->isWidgetType()) {
            QWidget* target = targetOf(static_cast<QWidget*>(watched));
            // Moving between the children of one target finds the same target again and does not
            // restart the delay.
            if (target && target != m_target) {
                hide();
                m_target = target;
                m_delay.start();
            } else if (!target && !m_popup) {
                // Only a pending delay is dropped here; an open bubble waits for its own target's
                // Leave.
                m_target = nullptr;
                m_delay.stop();
            }
        }
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        if (watched == m_target) {
            hide();
            m_target = nullptr;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        if (m_popup || m_delay.isActive())
            hide();
        break;
    default:
        break;
    }
    return false;
}

} // namespace ovra::ui
