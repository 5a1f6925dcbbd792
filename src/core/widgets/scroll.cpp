#include "core/widgets/scroll.h"

#include "core/widgets/overlay_host.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

namespace ovra::ui {

int heightAt(const QWidget* w, int width) {
    if (!w)
        return 0;
    if (w->hasHeightForWidth())
        return w->heightForWidth(width);
    return w->sizeHint().height();
}

VScroll::VScroll(QWidget* content, QWidget* parent)
    : Themed<QScrollArea>(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content's height follows its width (wrapping text), which a resizable scroll area
    // does not handle: it is sized here.
    setWidgetResizable(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Not a stop of the Tab chain (it would be one that shows nothing): the keyboard goes to
    // its controls, and the page keys they leave still scroll it.
    setFocusPolicy(Qt::NoFocus);
    // A control Tab reaches from outside the scroll (from the sidebar into the page) is
    // brought into view, as Qt does only for moves within it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !widget() || !widget()->isAncestorOf(now) || !OverlayHost::lastInputWasTab())
            return;
        // A field draws the ring around the line edit it hands the focus to: all of it shows.
        QWidget* shown = now;
        for (QWidget* up = now->parentWidget(); up && up != widget(); up = up->parentWidget())
            if (up->focusProxy() == now || up->focusProxy() == shown)
                shown = up;
        ensureWidgetVisible(shown, 0, 16);
    });
    if (content) {
        setWidget(content);
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
    }
}

int VScroll::contentHeight(int width) const {
    return heightAt(widget(), width);
}

QSize VScroll::sizeHint() const {
    const QWidget* w = widget();
    if (!w)
        return QSize(100, 100);
    const int width = std::max(viewport()->width(), w->sizeHint().width());
    return QSize(w->sizeHint().width(), contentHeight(width));
}

QSize VScroll::minimumSizeHint() const {
    return QSize(0, 0);
}

void VScroll::fitContent() {
    QWidget* w = widget();
    if (!w)
        return;
    // Measured at the whole width first: a scroll bar left over from taller content would
    // otherwise keep itself, the narrower text wrapping onto the lines it needs. When the
    // content needs the bar, its room is left now so the text does not wrap twice.
    const QScrollBar* bar = verticalScrollBar();
    int width = viewport()->width() + (bar->isVisible() ? bar->width() : 0);
    int h = contentHeight(width);
    if (h > viewport()->height()) {
        width = std::max(0, width - bar->sizeHint().width());
        h = contentHeight(width);
    }
    w->resize(width, h);
}

void VScroll::resizeEvent(QResizeEvent* e) {
    Themed<QScrollArea>::resizeEvent(e);
    fitContent();
    // The height it asks for follows its width (text wraps): a scroll that is not the whole
    // page (a panel's body) lets its parent lay it out again.
    if (e->oldSize().width() != e->size().width())
        updateGeometry();
}

bool VScroll::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        fitContent();
        updateGeometry();
    }
    return Themed<QScrollArea>::eventFilter(watched, event);
}

void VScroll::themeChanged() {
    const AppColors& c = AppContext(this).colors();
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 10px; background: transparent; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                       " min-height: 32px; }"
                       "QScrollBar::handle:vertical:hover { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: transparent; }")
            .arg(c.borderStrong.name(), c.textMuted.name()));
    fitContent();
}

} // namespace ovra::ui
