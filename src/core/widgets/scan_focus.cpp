#include "core/widgets/scan_focus.h"

#include "core/widgets/overlay_host.h"
#include "core/widgets/text_field.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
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

ScanFocus* ScanFocus::attach(QWidget* page, QWidget* field, QList<QWidget*> others) {
    ScanFocus* keeper = page->findChild<ScanFocus*>(QString(), Qt::FindDirectChildrenOnly);
    if (keeper)
        keeper->m_field = field;
    else
        keeper = new ScanFocus(page, field);
    keeper->m_others.clear();
    for (QWidget* w : others)
        keeper->m_others.append(w);
    return keeper;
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

void ScanFocus::watchWindow() {
    QWidget* window = m_page->window();
    if (window == m_page || window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // A key reaches the window only when the widget that had the focus (or nothing) and every
    // parent of it left it: no widget of the page took it.
    window->installEventFilter(this);
}

bool ScanFocus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_page && event->type() == QEvent::Show) {
        // In a window by now: the sheets that close over the page are its window's.
        follow(OverlayHost::of(m_page));
        watchWindow();
        restore();
    } else if (watched == m_window && event->type() == QEvent::KeyPress) {
        if (route(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// Keys a code reader types: letters, digits and signs, or its closing Enter. Shortcuts and
// lone blanks are not codes.
bool isScanKey(const QKeyEvent* k) {
    const Qt::KeyboardModifiers mods = k->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
        return mods == Qt::NoModifier;
    // AltGr comes as Ctrl+Alt on Windows and types signs such as "@" or "#".
    if (mods != Qt::NoModifier && mods != (Qt::ControlModifier | Qt::AltModifier))
        return false;
    const QString text = k->text();
    if (text.trimmed().isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

// A widget that takes typed text (a line edit, a text area, a spin box's editor).
bool takesText(const QWidget* w) {
    return w && w->testAttribute(Qt::WA_InputMethodEnabled);
}

QWidget* editorOf(QWidget* field) {
    if (auto* text = qobject_cast<TextField*>(field))
        return text->lineEdit();
    if (QWidget* proxy = field->focusProxy())
        return proxy;
    return field;
}

} // namespace

QWidget* ScanFocus::keyTarget() const {
    const auto usable = [this](QWidget* w) {
        return w && w->isVisibleTo(m_page) && w->isEnabled();
    };
    if (usable(m_field))
        return m_field;
    for (const QPointer<QWidget>& w : m_others)
        if (usable(w))
            return w;
    return nullptr;
}

bool ScanFocus::route(QKeyEvent* key) {
    if (!m_page->isVisible() || !isScanKey(key))
        return false;
    // A text field that let a key through (a line edit passes Enter on) keeps what it had.
    if (takesText(QApplication::focusWidget()))
        return false;
    QWidget* field = keyTarget();
    if (m_routing || !field || QApplication::activePopupWidget() || OverlayHost::isCovered(field))
        return false;
    QWidget* editor = editorOf(field);
    // A field that takes no typing now (read-only while its code is sent) would pass the key
    // back up to the window.
    if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && edit->isReadOnly())
        return false;
    const QScopedValueRollback<bool> routing(m_routing, true);
    editor->setFocus(Qt::OtherFocusReason);
    // A reader types whole codes: what the field still holds (a code refused, a search) gives
    // way to the new one, as when the field takes the focus back after a scan.
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->selectAll();
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                   key->count());
    QCoreApplication::sendEvent(editor, &copy);
    return true;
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
