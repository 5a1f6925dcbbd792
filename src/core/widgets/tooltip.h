#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace ovra::ui {

class TooltipPopup;

// The application's tooltips: the theme's dark rounded bubble (0xFF101828, radius 8, white
// 12 px text of weight 500) under the hovered control, 400 ms after the pointer came to rest
// on it; in the dark theme with a light outline, as its fill is nearly the page's. Replaces
// Qt's own tooltips for every widget with a tooltip text.
class Tooltips : public QObject {
    Q_OBJECT
public:
    // Installs the tooltips once for the application (needs a QApplication).
    static Tooltips& ensureInstalled();

    // The bubble currently shown, if any (for tests and screenshots).
    QWidget* current() const;
    QString currentText() const;
    // Shows the bubble for `target` at once, as after the delay.
    void showFor(QWidget* target);
    // The bubble of `target` goes at its right, vertically centred, instead of under it (the
    // entries of a vertical bar, which a bubble below would hide).
    static void placeBeside(QWidget* target);
    void hide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Tooltips(QObject* parent);
    static QWidget* targetOf(QWidget* w);

    QTimer m_delay;
    QPointer<QWidget> m_target;
    QPointer<TooltipPopup> m_popup;
};

} // namespace ovra::ui
