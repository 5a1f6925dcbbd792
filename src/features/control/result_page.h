#pragma once

// The full-screen verdict pages of the coach door (ticket check, parcel check): one surface in
// the result's colour with white content, a row of white buttons, and an optional self-closing
// timer. The page keeps the keyboard to itself: a wedge reader typing the next code while the
// page is up presses none of its buttons; Escape closes it.

#include "core/theme/app_context.h"
#include "core/theme/text_look.h"

#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QTimer>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace ovra::ui {
class RichLabel;
} // namespace ovra::ui

namespace ovra::features {

// A white button on a result colour: outlined (white text, white border) or filled white with
// its text in the result colour. It never takes the keyboard focus.
class ResultButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Params {
        QString text;
        bool filled = false;
        QColor background; // the page colour (the filled button's text)
        qreal height = 56;
        qreal borderWidth = 1.5;
        qreal borderAlpha = 1; // of the outlined border
        char16_t icon = 0;
    };
    explicit ResultButton(Params params, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool isFilled() const { return m_params.filled; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Params m_params;
};

// A glyph of the icon font, centred in a square.
class GlyphView : public QWidget {
    Q_OBJECT
public:
    GlyphView(char16_t glyph, qreal size, QColor color, QWidget* parent = nullptr);
    char16_t glyph() const { return m_glyph; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    char16_t m_glyph;
    qreal m_size;
    QColor m_color;
};

class ResultPage : public ui::ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QColor background;
        int inset = 24;
        // A tap on the surface outside the buttons closes the page with false.
        bool tapCloses = false;
        // Closes the page by itself after this many ms with `timerValue`.
        std::optional<int> selfCloseMs = std::nullopt;
        bool timerValue = false;
    };
    explicit ResultPage(Params params, QWidget* parent = nullptr);
    ~ResultPage() override;

    QColor background() const { return m_params.background; }
    // The column the content goes in (centred, between two flexible spaces).
    QVBoxLayout* content() const { return m_content; }
    // Adds the button row under the lower flexible space.
    void setButtons(const QList<QWidget*>& buttons, const QList<int>& stretches);
    // Closes with a value; stops the timer first.
    void close(bool value);
    bool timerActive() const { return m_timer.isActive(); }

    // A white text line of the page.
    static ui::RichLabel* line(const QString& text, const ui::TextLook& look);
    static ui::TextLook white(qreal size, int weight, qreal alpha = 1);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    Params m_params;
    QVBoxLayout* m_outer;
    QVBoxLayout* m_content;
    QTimer m_timer;
    bool m_started = false;
    bool m_pressed = false;
};

// Opens `page` over the window of `context` and completes with true only when it closed with
// true (a dismissal gives false).
QCoro::Task<bool> presentResult(QWidget* context, ResultPage* page);

} // namespace ovra::features
