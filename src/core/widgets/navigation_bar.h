#pragma once

#include "core/theme/app_context.h"

#include <QList>

namespace ovra::ui {

// The bottom navigation bar of the compact layout: 68 high on `surface`; each destination an
// icon of 22 over a label of 12, with a `brandBg` indicator behind the selected icon.
class NavigationBar : public ThemedWidget {
    Q_OBJECT
public:
    struct Item {
        char16_t icon;
        QString label;
    };
    explicit NavigationBar(QWidget* parent = nullptr);

    void setItems(const QList<Item>& items);
    const QList<Item>& items() const { return m_items; }
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    // The area of a destination (for tests).
    QRect itemRect(int index) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void selected(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    int indexAt(const QPoint& pos) const;
    QList<Item> m_items;
    int m_current = 0;
    int m_hover = -1;
    int m_pressed = -1;
};

} // namespace ovra::ui
