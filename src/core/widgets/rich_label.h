#pragma once

#include "core/theme/app_context.h"
#include "core/theme/text_look.h"

#include <vector>

#include <QFont>
#include <QString>
#include <QStringList>

namespace ovra::ui {

// A text with the theme's line heights and letter spacing, which Qt's label lacks: wraps at
// word boundaries, may stop after a number of lines with an ellipsis, or stay on one line
// scaled down (never up) until it fits its width.
class RichLabel : public ThemedWidget {
    Q_OBJECT
public:
    explicit RichLabel(const QString& text = {}, TextLook look = TextLook(),
                       QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    TextLook look() const { return m_look; }
    void setLook(const TextLook& look);

    // 0: as many lines as the text needs. 1: one line (no wrapping).
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    // One line, painted smaller when wider than the label.
    void setScaleDown(bool on);
    // Horizontal alignment of each line.
    void setAlignment(Qt::Alignment align);

    // The resolved style in the theme in force.
    TextStyle style() const;
    // Lines the text takes at `width` (after the line limit).
    int lineCount(qreal width) const;
    // Whether the text was cut at the current width.
    bool isElided() const;
    // The lines shown at the current width, as they are painted.
    QStringList shownLines() const;
    // The scale applied to fit (1 when it fits or scaling is off).
    qreal fitScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void themeChanged() override;

private:
    struct Line {
        QString text;
        qreal width;
    };
    struct Layout {
        qreal width = -1;
        std::vector<Line> lines;
        bool elided = false;
    };
    void ensureStyle() const;
    const Layout& layoutFor(qreal width) const;
    void invalidate();
    qreal naturalWidth() const;

    QString m_text;
    TextLook m_look;
    int m_maxLines = 0;
    bool m_scaleDown = false;
    Qt::Alignment m_align = Qt::AlignLeft;

    mutable int m_styleKey = -1;
    mutable TextStyle m_style;
    mutable QFont m_font;
    mutable qreal m_ascent = 0;
    mutable qreal m_descent = 0;
    mutable qreal m_natural = -1;
    mutable Layout m_layout;
};

} // namespace ovra::ui
