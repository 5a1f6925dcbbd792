#pragma once

#include "core/theme/app_context.h"

#include <functional>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>

namespace ovra::ui {

class Ink;

// The PIN entry: a row of boxes showing how many digits are in (never the digits), and a
// keypad 1–9, 0 and backspace. While it is on screen it also takes digits and Backspace from
// the physical keyboard, unless the keyboard focus is in a text field. It never submits: its
// owner decides what a complete entry means, and sets the value again (an empty one clears it).
class PinPad : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QString value = {};
        std::function<void(const QString&)> onChanged = {};
        int length = 4;
        bool enabled = true;
        bool error = false;
    };
    explicit PinPad(Params params, QWidget* parent = nullptr);
    ~PinPad() override;

    // What the owner passes on each rebuild; the pad's copy of the digits follows it.
    void setValue(const QString& value);
    void setEnabled(bool enabled);
    void setError(bool error);
    QString value() const { return m_value; }
    bool isPadEnabled() const { return m_enabled; }
    bool hasError() const { return m_error; }

    // One key of the pad, as pressed on screen or on the keyboard.
    void typeDigit(QChar digit);
    void backspace();

    // Geometry and colours, for tests and screenshots.
    QRect boxRect(int index) const;
    // Keys in reading order: "1"…"9", "" (empty slot), "0", "⌫".
    QRect keyRect(int index) const;
    QColor boxOutline(int index) const;
    qreal boxOutlineWidth(int index) const;
    bool isListening() const { return m_listening; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    struct BoxLook {
        QColor outline;
        qreal width;
    };
    BoxLook targetLook(int index) const;
    void lookChanged();
    void listen(bool on);
    bool focusInTextField() const;
    int keyAt(const QPoint& pos) const;
    qreal keyHeight() const;
    qreal boxHeight() const;

    QString m_value;
    std::function<void(const QString&)> m_onChanged;
    int m_length;
    bool m_enabled;
    bool m_error;
    bool m_listening = false;
    int m_hoverKey = -1;
    int m_pressedKey = -1;
    Ink* m_ink;
    // The box outlines animate from what was shown to what is due over 120 ms.
    std::vector<BoxLook> m_from;
    QElapsedTimer m_since;
    QTimer m_anim;
};

} // namespace ovra::ui
