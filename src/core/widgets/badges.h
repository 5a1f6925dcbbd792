#pragma once

// Small marks: status badge, code chip, fill meter, label-value row, brand mark.

#include "core/theme/app_context.h"
#include "core/theme/tone.h"

#include <optional>

#include <QPixmap>

namespace ovra::ui {

class RichLabel;

// A pill as wide as its content in a tone's colours, with an optional leading dot.
class StatusBadge : public ThemedWidget {
    Q_OBJECT
public:
    explicit StatusBadge(const QString& label, Tone tone = Tone::neutral, bool dot = true,
                         QWidget* parent = nullptr);
    void set(const QString& label, Tone tone, bool dot = true);
    QString label() const { return m_label; }
    Tone tone() const { return m_tone; }
    bool hasDot() const { return m_dot; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Painting and measure shared with the cells of the data grid.
    static QSizeF measure(const QString& label, bool dot);
    // The style of the label, and the badge's width around a label `labelWidth` wide.
    static TextStyle labelStyle();
    static qreal widthAround(qreal labelWidth, bool dot);
    // The height of measure() alone, the same for every label (no text to shape).
    static qreal boxHeight();
    static void paint(QPainter& p, const QRectF& box, const QString& label, Tone tone, bool dot,
                      const AppColors& colors);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    Tone m_tone;
    bool m_dot;
};

// A code in tabular letters on a small bordered chip.
class CodeChip : public ThemedWidget {
    Q_OBJECT
public:
    explicit CodeChip(const QString& code, QWidget* parent = nullptr);
    void setCode(const QString& code);
    QString code() const { return m_code; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QSizeF measure(const QString& code, const AppContext& ctx);
    // The style of the code, and the chip's width around a code `codeWidth` wide.
    static TextStyle codeStyle(const AppContext& ctx);
    static qreal widthAround(qreal codeWidth);
    static qreal boxHeight(const AppContext& ctx);
    static void paint(QPainter& p, const QRectF& box, const QString& code, const AppContext& ctx);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_code;
};

// A horizontal fill bar for a ratio. Without a tone: danger from 1, warning from 0.85,
// brand below (decided before clamping the ratio to 0..1).
class Meter : public ThemedWidget {
    Q_OBJECT
public:
    explicit Meter(qreal value = 0, qreal height = 6, std::optional<Tone> tone = std::nullopt,
                   QWidget* parent = nullptr);
    void setValue(qreal value);
    void setTone(std::optional<Tone> tone);
    qreal value() const { return m_value; }
    Tone effectiveTone() const;
    // The fill colour in the current palette, and the filled fraction.
    QColor fillColor() const;
    qreal fillRatio() const;
    static Tone toneFor(qreal value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_value;
    qreal m_height;
    std::optional<Tone> m_tone;
};

// A label in a fixed-width box beside its value, aligned at the top, 8 above and below.
class KeyValue : public ThemedWidget {
    Q_OBJECT
public:
    explicit KeyValue(const QString& label, const QString& value, int labelWidth = 140,
                      QWidget* parent = nullptr);
    void setValue(const QString& value);
    RichLabel* labelLabel() const { return m_label; }
    RichLabel* valueLabel() const { return m_value; }

private:
    RichLabel* m_label;
    RichLabel* m_value;
};

// The emblem on its brand gradient tile, optionally with the word "OVRA" and a caption.
class BrandMark : public ThemedWidget {
    Q_OBJECT
public:
    explicit BrandMark(qreal size, bool withWord = false, const QString& caption = {},
                       QWidget* parent = nullptr);
    qreal tileSize() const { return m_size; }
    QRect tileRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSizeF wordBlock() const;
    qreal m_size;
    bool m_withWord;
    QString m_caption;
    mutable QPixmap m_scaled;
    mutable QSize m_scaledFor; // the size m_scaled was made for
};

} // namespace ovra::ui
