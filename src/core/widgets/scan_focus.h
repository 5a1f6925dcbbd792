#pragma once

// The scan field of a page whose job is scanning. A code reader types as a keyboard does,
// into whatever has the focus: the field takes the focus back whenever the agent is done
// with something else on the page, and what the reader types while the focus is on nothing
// that takes text goes into the field, so that no code is ever typed into nothing.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QKeyEvent;

namespace ovra::ui {

class OverlayHost;

// Gives the focus back to `field` (a TextField or any focusable widget inside `page`) when the
// page is shown again (a return to it), when an action of the page ends (runAction), and when
// a sheet or dialog over it closes, unless the focus went back to another text field of the
// page the agent was typing in. It never takes the focus while the field is hidden or
// disabled, while a sheet covers it or a popup is open.
//
// While the page is shown, a printable key or Enter that no widget of its window took (the
// focus on a button, on the page, or on nothing once the focused row went away) is typed into
// the first of `field` and `others` that is shown and enabled, which gets the focus (what it
// held selected, to give way to the new code), so the rest of the code follows it. Keys typed into
// a text field are that field's; nothing is taken while a sheet, a dialog or a popup is over the
// page. Owned by the page.
class ScanFocus : public QObject {
    Q_OBJECT
public:
    static ScanFocus* attach(QWidget* page, QWidget* field, QList<QWidget*> others = {});
    // The keeper of the page holding `inside`, if any.
    static ScanFocus* of(const QWidget* inside);
    // Asks the keeper of the page holding `inside`, if any, to give the focus back.
    static void restoreIn(const QWidget* inside);

    QWidget* field() const { return m_field; }
    // Where a stray key of the page goes now (null when no field is shown).
    QWidget* keyTarget() const;
    // Gives the focus back from the event loop, once what ends now is over.
    void restore();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScanFocus(QWidget* page, QWidget* field);
    enum class Ask { none, unlessTyping, always };
    void follow(OverlayHost* host);
    void watchWindow();
    void ask(Ask how);
    void take(Ask how);
    bool typingElsewhere() const;
    bool route(QKeyEvent* key);

    QWidget* m_page;
    QPointer<QWidget> m_field;
    QList<QPointer<QWidget>> m_others;
    QPointer<OverlayHost> m_host;
    QPointer<QWidget> m_window;
    Ask m_pending = Ask::none;
    bool m_routing = false;
};

} // namespace ovra::ui
