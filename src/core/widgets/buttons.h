#pragma once

#include "core/theme/app_context.h"
#include "core/widgets/ink.h"

#include <QAbstractButton>

namespace ovra::ui {

class Spinner;

// The application's push button in the theme's three kinds. Height follows the theme's
// control height (48 compact, else 40). While busy it shows a spinner in place of its label
// and ignores clicks. Focused, it is pressed with Space or Enter.
class Button : public InkButton<> {
    Q_OBJECT
public:
    enum class Kind { filled, outlined, text };

    explicit Button(Kind kind, const QString& text, char16_t icon = 0, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setIcon(char16_t icon);
    char16_t iconGlyph() const { return m_icon; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The small form for table rows and lists: 32 high, 4 less padding on each side.
    void setSmall(bool small);
    bool isSmall() const { return m_small; }
    // The palette colour of the label while enabled, in place of the kind's own (a text
    // button that withdraws an access reads in `dangerFg`).
    void setForegroundRole(QColor AppColors::*role);
    // A filled button of a destructive action (cancelling a sending, a refund): the theme's
    // danger colour in place of the brand.
    void setDanger(bool danger);
    bool isDanger() const { return m_danger; }

    // The colours in the current state, as painted.
    QColor backgroundColor() const;
    QColor foregroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    qreal paddingH() const;
    qreal minWidth() const;
    qreal controlHeight() const;
    QColor iconColor() const;

    Kind m_kind;
    char16_t m_icon;
    bool m_busy = false;
    bool m_small = false;
    bool m_danger = false;
    QColor AppColors::*m_foreground = nullptr;
    Spinner* m_spinner;
};

Button* filledButton(const QString& text, char16_t icon = 0, QWidget* parent = nullptr);
Button* outlinedButton(const QString& text, char16_t icon = 0, QWidget* parent = nullptr);
Button* textButton(const QString& text, char16_t icon = 0, QWidget* parent = nullptr);
// A filled button in the danger colour (see Button::setDanger).
Button* dangerButton(const QString& text, char16_t icon = 0, QWidget* parent = nullptr);

// A square icon button: 40 (or 32 when compact-sized) with a 20 (or 18) icon in the
// secondary text colour; its label goes in the tooltip.
class IconButton : public InkButton<> {
    Q_OBJECT
public:
    enum class Size { normal, small };
    explicit IconButton(char16_t icon, const QString& tooltip = {}, Size size = Size::normal,
                        QWidget* parent = nullptr);

    void setIcon(char16_t icon);
    char16_t iconGlyph() const { return m_icon; }
    // An invalid colour means the theme's icon colour.
    void setIconColor(const QColor& color);
    void setIconSize(qreal size);
    void setSide(qreal side);

    QColor currentIconColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    char16_t m_icon;
    qreal m_side;
    qreal m_iconSize;
    QColor m_color;
};

} // namespace ovra::ui
