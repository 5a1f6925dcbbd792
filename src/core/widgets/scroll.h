#pragma once

#include "core/theme/app_context.h"

#include <QScrollArea>

namespace ovra::ui {

// Height of `w` laid out `width` wide: its height for that width when it has one, else its
// preferred height.
int heightAt(const QWidget* w, int width);

// A vertical scrolling area with the theme's thin scroll bar, transparent over its parent.
// Its content is stretched to the width.
class VScroll : public Themed<QScrollArea> {
    Q_OBJECT
public:
    explicit VScroll(QWidget* content = nullptr, QWidget* parent = nullptr);

    // The height the content needs at the area's width.
    int contentHeight(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void themeChanged() override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitContent();
};

} // namespace ovra::ui
