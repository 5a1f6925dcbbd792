#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace ovra::ui {

class TooltipPopup;

// The application's tooltips: the theme's dark rounded bubble (0xFF101828, radius 8, white
// 12 px text of weight 500) under the hovered control, 400 ms after the pointer came to rest
// on it. Replaces Qt's own tooltips for every widget with a tooltip text.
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
