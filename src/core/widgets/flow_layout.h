#pragma once

#include <QLayout>
#include <QList>

namespace ovra::ui {

// Lays its items out left to right at their preferred widths and wraps onto new lines when
// they do not fit (Qt has no wrapping layout). Lines may be aligned to the end.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    void setSpacings(int horizontal, int vertical);
    int horizontalSpacing() const { return m_h; }
    int verticalSpacing() const { return m_v; }
    // Qt::AlignLeft (default), Qt::AlignRight or Qt::AlignHCenter for each line.
    void setLineAlignment(Qt::Alignment align);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int doLayout(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_h;
    int m_v;
    Qt::Alignment m_lineAlign = Qt::AlignLeft;
};

} // namespace ovra::ui
