#include "core/widgets/scan_focus.h"

#include "core/widgets/overlay_host.h"
#include "core/widgets/text_field.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

namespace ovra::ui {

ScanFocus::ScanFocus(QWidget* page, QWidget* field)
    : QObject(page)
    , m_page(page)
    , m_field(field) {
    setObjectName(QStringLiteral("ovraScanFocus"));
    page->installEventFilter(this);
    follow(OverlayHost::of(page, false));
}

ScanFocus* ScanFocus::attach(QWidget* page, QWidget* field) {
    if (ScanFocus* existing = page->findChild<ScanFocus*>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->m_field = field;
        return existing;
    }
    return new ScanFocus(page, field);
}

ScanFocus* ScanFocus::of(const QWidget* inside) {
    for (const QWidget* w = inside; w; w = w->parentWidget())
        if (auto* keeper = w->findChild<ScanFocus*>(QString(), Qt::FindDirectChildrenOnly))
            return keeper;
    return nullptr;
}

void ScanFocus::restoreIn(const QWidget* inside) {
    if (ScanFocus* keeper = of(inside))
        keeper->restore();
}

void ScanFocus::follow(OverlayHost* host) {
    if (!host || host == m_host)
        return;
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    m_host = host;
    connect(host, &OverlayHost::sheetClosed, this, [this] { ask(Ask::unlessTyping); });
}

bool ScanFocus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_page && event->type() == QEvent::Show) {
        // In a window by now: the sheets that close over the page are its window's.
        follow(OverlayHost::of(m_page));
        restore();
    }
    return QObject::eventFilter(watched, event);
}

void ScanFocus::restore() {
    ask(Ask::always);
}

void ScanFocus::ask(Ask how) {
    const bool queued = m_pending != Ask::none;
    m_pending = std::max(m_pending, how);
    if (queued)
        return;
    QTimer::singleShot(0, this, [this] { take(std::exchange(m_pending, Ask::none)); });
}

bool ScanFocus::typingElsewhere() const {
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return edit && !edit->isReadOnly() && m_page->isAncestorOf(edit) &&
           !(m_field && (edit == m_field || m_field->isAncestorOf(edit)));
}

void ScanFocus::take(Ask how) {
    QWidget* field = m_field;
    if (!field || !m_page->isVisible() || !field->isVisible() || !field->isEnabled())
        return;
    if (QApplication::activePopupWidget() || OverlayHost::isCovered(field))
        return;
    if (how == Ask::unlessTyping && typingElsewhere())
        return;
    if (auto* text = qobject_cast<TextField*>(field))
        field = text->lineEdit();
    if (!field->hasFocus())
        field->setFocus(Qt::OtherFocusReason);
}

} // namespace ovra::ui
