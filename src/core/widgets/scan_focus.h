#pragma once

// The scan field of a page whose job is scanning. A code reader types as a keyboard does,
// into whatever has the focus: the field takes the focus back whenever the agent is done
// with something else on the page, so that the next code always lands in it.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ovra::ui {

class OverlayHost;

// Gives the focus back to `field` (a TextField or any focusable widget inside `page`) when the
// page is shown again (a return to it), when an action of the page ends (runAction), and when
// a sheet or dialog over it closes, unless the focus went back to another text field of the
// page the agent was typing in. It never takes the focus while the field is hidden or
// disabled, while a sheet covers it or a popup is open. Owned by the page.
class ScanFocus : public QObject {
    Q_OBJECT
public:
    static ScanFocus* attach(QWidget* page, QWidget* field);
    // The keeper of the page holding `inside`, if any.
    static ScanFocus* of(const QWidget* inside);
    // Asks the keeper of the page holding `inside`, if any, to give the focus back.
    static void restoreIn(const QWidget* inside);

    QWidget* field() const { return m_field; }
    // Gives the focus back from the event loop, once what ends now is over.
    void restore();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScanFocus(QWidget* page, QWidget* field);
    enum class Ask { none, unlessTyping, always };
    void follow(OverlayHost* host);
    void ask(Ask how);
    void take(Ask how);
    bool typingElsewhere() const;

    QWidget* m_page;
    QPointer<QWidget> m_field;
    QPointer<OverlayHost> m_host;
    Ask m_pending = Ask::none;
};

} // namespace ovra::ui
