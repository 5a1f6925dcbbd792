#pragma once

// A horizontal scrolling strip: its content is as wide as the strip, or wider when it needs to
// be, and the strip is as tall as the content (plus the bar when it shows).

#include "core/theme/app_context.h"

#include <QScrollArea>

namespace ovra::ui {

class HScroll : public Themed<QScrollArea> {
    Q_OBJECT
public:
    // `minContentWidth`: the content is never narrower (0: its own minimum). With `startAtEnd`
    // the strip opens scrolled to its right end.
    explicit HScroll(QWidget* content, int minContentWidth = 0, bool startAtEnd = false,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void themeChanged() override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int contentWidth(int available) const;
    void fit();
    int m_minWidth;
    bool m_startAtEnd;
    bool m_placed = false;
    bool m_atEnd = true; // not scrolled away from the end it opened at
};

} // namespace ovra::ui
