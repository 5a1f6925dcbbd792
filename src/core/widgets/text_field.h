#pragma once

#include "core/theme/app_context.h"
#include "core/theme/text_look.h"

#include <QLineEdit>

namespace ovra::ui {

// The theme's single-line text field: a `surface` box with radius 8 and a border that tells
// its state (enabled, disabled, focused, in error), an optional leading icon, a hint that
// never floats and an optional trailing control. The Qt line edit inside keeps the text, so a
// theme change re-styles the field without touching what was typed.
class TextField : public ThemedWidget {
    Q_OBJECT
public:
    explicit TextField(const QString& hint = {}, char16_t prefixIcon = 0,
                       QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    void setText(const QString& text) { m_edit->setText(text); }
    void setHint(const QString& hint);
    QString hint() const { return m_hint; }
    void setPrefixIcon(char16_t icon);
    // A control at the right end (an icon button, a unit); owned by the field.
    void setSuffix(QWidget* suffix);
    void setError(bool error);
    bool hasError() const { return m_error; }
    // The style of the typed text (bodyLarge in `text` when not given).
    void setTextLook(const TextLook& look);

    enum class Ring { enabled, disabled, focused, error, focusedError };
    Ring ring() const;
    QColor ringColor() const;
    qreal ringWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString& text);
    void submitted();

protected:
    void paintEvent(QPaintEvent*) override;
    void themeChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyStyle();
    void relayout();
    qreal inputLineHeight() const;

    QLineEdit* m_edit;
    QWidget* m_suffix = nullptr;
    QString m_hint;
    char16_t m_prefix = 0;
    bool m_error = false;
    TextLook m_look;
};

// A field for an amount in whole francs: digits only (nothing else goes in), at most
// `maxDigits` of them, a numeric keyboard, the typed text in `look` and "F CFA" at its end.
TextField* moneyField(int maxDigits, const TextLook& look, const QString& accessibleName,
                      QWidget* parent = nullptr);

// Digits typed as a whole number of francs; 0 when the text is no such number (empty, or too
// long for 64 bits).
qint64 wholeFrancs(const QString& text);

} // namespace ovra::ui
