#pragma once

// The sale form's own small widgets: the payment option, the closed-drawer notice, and the
// floors that keep toasts above the main button.

#include "core/models.h"
#include "core/theme/app_context.h"
#include "core/widgets/ink.h"

#include <exception>
#include <functional>

#include <QScrollArea>

namespace ovra::ui {
class Button;
class ErrorState;
class RichLabel;
} // namespace ovra::ui

namespace ovra::features::sale_parts {

// One payment method: icon and label, brand-tinted when chosen, dimmed while the ticket is free.
class PayOption : public ui::InkButton<> {
public:
    explicit PayOption(PayMethod method, QWidget* parent = nullptr);
    void set(bool selected, bool tappable);
    bool isSelected() const { return m_selected; }
    // The focus ring shows (focus reached by Tab).
    bool showsFocus() const { return showsKeyboardFocus(); }
    // As wide as the label needs on two lines at most: the grid takes fewer columns before
    // it cuts "Orange Money", not before it breaks it. The icon comes beside the label where
    // there is room for both (the narrow form beside the seat map at 1100 px has none).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {80, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr qreal kPad = 8;
    static constexpr qreal kIconRoom = 16 + 8; // the icon and its gap to the label

    // The label's width on two lines at most (its widest word when it breaks in two).
    qreal labelWidth(const ui::TextStyle& style) const;
    // The words of `text` gathered into lines of at most `room` wide (a word wider than that
    // has a line of its own).
    static QStringList linesOf(const QString& text, qreal room, const ui::TextStyle& style);

    PayMethod m_method;
    bool m_selected = false;
};

// The seat map's failure; without a network it says what the agent cannot do until it is back.
ui::ErrorState* seatMapError(std::exception_ptr error, std::function<void()> onRetry);

// The warning line above the form when the drawer is closed.
class Notice : public ui::ThemedWidget {
public:
    Notice(const QString& message, ui::Button* action);
    ui::RichLabel* text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::RichLabel* m_text;
};

// What holds the main button: toasts show above it, never over the button.
class ToastFloor : public ui::ThemedWidget {
protected:
    void showEvent(QShowEvent* e) override;
};

// The foot of the compact and medium layouts: surface colour under a top hairline.
class BottomBar : public ToastFloor {
protected:
    void paintEvent(QPaintEvent*) override;
};

// The expanded page: as tall as its window, so that the panels scroll inside themselves and
// the total stays in view; on a window too short even for that, the page scrolls as a whole.
class FillScroll : public ui::Themed<QScrollArea> {
public:
    explicit FillScroll(QWidget* content);
    QSize sizeHint() const override { return widget()->sizeHint(); }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
};

} // namespace ovra::features::sale_parts
