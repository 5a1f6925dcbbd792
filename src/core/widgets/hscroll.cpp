/*
 * Lets wide content scroll sideways while the widget takes on the content's full height, leaving
 * vertical scrolling to the page around it. fit does the work: it sizes the content, fixes the
 * height and, if asked to, keeps the view at the right end. It runs again on resize, show, theme
 * change and a layout request from the content.
 */
#include "core/widgets/hscroll.h"

#include "core/widgets/scroll.h"

#include <QEvent>
#include <QScrollBar>

namespace ovra::ui {

HScroll::HScroll(QWidget* content, int minContentWidth, bool startAtEnd, QWidget* parent)
    : Themed<QScrollArea>(parent)
    , m_minWidth(minContentWidth)
    , m_startAtEnd(startAtEnd) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // fit sizes the content itself, so the scroll area must not do it as well.
    setWidgetResizable(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The content takes the keyboard (a table's rows), not the scroller around it: a Tab stop
    // there would show nothing.
    setFocusPolicy(Qt::NoFocus);
    setWidget(content);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    // Opened at its end, it stays there while the page around it settles, until it is scrolled.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_atEnd = value == horizontalScrollBar()->maximum(); });
}

int HScroll::contentWidth(int available) const {
    const QWidget* w = widget();
    // With 300 available, a set minimum of 480 and a content minimum of 520, the content is 520
    // wide and scrolls; with 600 available it fills the 600.
    const int needed = std::max(m_minWidth, w->minimumSizeHint().width());
    return std::max(available, needed);
}

QSize HScroll::sizeHint() const {
    const int width = contentWidth(viewport()->width());
    // The bar's height is added only when the content overflows, otherwise a blank strip would
    // stay below it.
    const bool bar = width > viewport()->width();
    return QSize(std::max(m_minWidth, widget()->sizeHint().width()),
                 heightAt(widget(), width) +
                     (bar ? horizontalScrollBar()->sizeHint().height() : 0));
}

QSize HScroll::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void HScroll::fit() {
    QWidget* w = widget();
    const int width = contentWidth(viewport()->width());
    w->resize(width, heightAt(w, width));
    const int h = sizeHint().height();
    // Setting the height causes a resize, which calls fit again; this test ends the loop once the
    // height is right.
    if (height() != h) {
        setFixedHeight(h);
        updateGeometry();
    }
    // Waits until the widget is visible, so the first jump to the end is not spent on a layout
    // that is not final. Content that grows leaves the scroll value alone, so m_atEnd stays true
    // and the view follows the new end.
    if (m_startAtEnd && (!m_placed || m_atEnd) && isVisible()) {
        m_placed = true;
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        // Set by hand because setValue emits nothing when the value does not change.
        m_atEnd = true;
    }
}

void HScroll::resizeEvent(QResizeEvent* e) {
    Themed<QScrollArea>::resizeEvent(e);
    fit();
}

void HScroll::showEvent(QShowEvent* e) {
    Themed<QScrollArea>::showEvent(e);
    fit();
}

bool HScroll::eventFilter(QObject* watched, QEvent* event) {
    // Only listens: the event still goes on to the content.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        fit();
    return Themed<QScrollArea>::eventFilter(watched, event);
}

void HScroll::themeChanged() {
    const AppColors& c = AppContext(this).colors();
    horizontalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:horizontal { height: 10px; background: transparent; margin: 2px; }"
            "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 24px; }"
            "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }")
            .arg(c.borderStrong.name()));
    // The style can change the bar's height, which is part of the widget's own.
    fit();
}

} // namespace ovra::ui
