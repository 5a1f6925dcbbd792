#pragma once

// The page frame: the header with its back link and actions, the scrolling page body with
// its width limit and pull-to-refresh, and the grid of equal cells.

#include "core/theme/app_context.h"
#include "core/widgets/scroll.h"

#include <functional>
#include <type_traits>

#include <QLayout>
#include <QPointer>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QSpacerItem;
class QVBoxLayout;

namespace ovra::ui {

class FlowLayout;
class RichLabel;
class Spinner;
class StatusBadge;

// A column layout for `owner`: no margins, `spacing` between its items.
QVBoxLayout* columnOf(QWidget* owner, int spacing = 0);
// A new widget holding such a column.
QWidget* columnWidget(int spacing = 0, QWidget* parent = nullptr);
// Empties the layout; its widgets go once the event loop is back (one may be the sender of
// what brought us here).
void clearLater(QLayout* layout);
// Takes `w` (if any) off the screen now and deletes it once the event loop is back: hidden at
// once so it neither shares the layout nor paints until then, deleted later as it may be the
// sender of what brought us here.
void retireWidget(QWidget* w);
// Retires the widget `slot` holds (a QPointer or a plain pointer), then puts `with` in it.
template <class Slot>
void replaceLater(Slot& slot, std::type_identity_t<Slot> with) {
    retireWidget(slot);
    slot = with;
}

// One child, at most `maxWidth` wide and centred, inside margins. Heights follow widths.
class CenteredLayout : public QLayout {
    Q_OBJECT
public:
    explicit CenteredLayout(QWidget* parent = nullptr, int maxWidth = QWIDGETSIZE_MAX);
    ~CenteredLayout() override;
    void setMaxWidth(int w);
    int maxWidth() const { return m_maxWidth; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& r) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int innerWidth(int outer) const;
    QLayoutItem* m_item = nullptr;
    int m_maxWidth;
};

// A widget laying its children out with a FlowLayout.
class FlowBox : public QWidget {
    Q_OBJECT
public:
    explicit FlowBox(int hSpacing, int vSpacing, QWidget* parent = nullptr);
    FlowLayout* flow() const { return m_flow; }
    void add(QWidget* w);

private:
    FlowLayout* m_flow;
};

// The title block of a page: optional "Retour" link, title (displaySmall when expanded,
// headlineMedium otherwise, at most two lines) with an optional badge, optional subtitle, and
// the actions: on the title's row outside the compact class, below it across the width in
// the compact class and wherever on one row they would leave the title less than
// kMinTitleWidth.
class PageHeader : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QString title = {};
        QString subtitle = {};
        QList<QWidget*> actions = {};
        std::function<void()> onBack = {};
        StatusBadge* badge = nullptr;
    };
    explicit PageHeader(Params params, QWidget* parent = nullptr);

    RichLabel* titleLabel() const { return m_title; }
    RichLabel* subtitleLabel() const { return m_subtitle; }
    // The line under the title; an empty text hides it.
    void setSubtitle(const QString& subtitle);
    QWidget* backLink() const { return m_back; }
    QWidget* actionsBox() const { return m_actions; }
    // True when the actions share the title's row.
    bool actionsBeside() const { return m_beside; }
    // Places the actions again after the owner showed or hid some of them: a header whose
    // actions are all hidden is laid out as one without actions.
    void actionsChanged();

    static constexpr int kMinTitleWidth = 280;

protected:
    void themeChanged() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void arrange();
    RichLabel* m_title;
    RichLabel* m_subtitle = nullptr;
    QWidget* m_subtitleGap = nullptr;
    QWidget* m_back = nullptr;
    QWidget* m_titleBlock;
    FlowBox* m_actions = nullptr;
    QSpacerItem* m_actionsGap = nullptr;
    bool m_beside = false;
    bool m_anyAction = false;
    QBoxLayout* m_box = nullptr;
};

// The scrolling body of a page: children stacked and stretched in a column at most `maxWidth`
// wide, centred, with the page margins of the layout class. With `onRefresh`, pulling past
// the top (wheel or drag down while at the top) runs it and shows the refresh indicator until
// it completes.
class PageScroll : public VScroll {
    Q_OBJECT
public:
    struct Params {
        QList<QWidget*> children = {};
        std::function<QCoro::Task<>()> onRefresh = {};
        int maxWidth = 1360;
    };
    explicit PageScroll(Params params, QWidget* parent = nullptr);

    void addWidget(QWidget* w);
    void addSpacing(int px);
    QWidget* column() const { return m_column; }
    bool isRefreshing() const { return m_refreshing; }
    QWidget* refreshIndicator() const;
    // How far the pull has gone (0 … 1 = enough to refresh).
    qreal pullProgress() const { return m_pull / kPullDistance; }

    static constexpr qreal kPullDistance = 80;

protected:
    void themeChanged() override;
    void wheelEvent(QWheelEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void pullBy(qreal dy);
    void endPull();
    void startRefresh();
    void placeIndicator();

    QWidget* m_page;
    CenteredLayout* m_centred;
    QWidget* m_column;
    std::function<QCoro::Task<>()> m_onRefresh;
    class RefreshIndicator* m_indicator = nullptr;
    qreal m_pull = 0;
    bool m_refreshing = false;
    bool m_dragging = false;
    qreal m_dragFrom = 0;
    QTimer* m_wheelEnd = nullptr;
};

// Children in rows of n equal cells, n by layout class, `spacing` between cells and rows.
class Grid : public ThemedWidget {
    Q_OBJECT
public:
    struct Columns {
        int compact = 1;
        int medium = 2;
        int expanded = 3;
    };
    struct Params {
        QList<QWidget*> children = {};
        Columns columns = {};
        int spacing = 16;
        int compactSpacing = -1; // when given, the spacing of the compact class
        // Fewer columns than the class gives when a cell would be narrower than the widest
        // preferred width of the children (labels that must not be cut).
        bool fitChildren = false;
    };
    explicit Grid(Params params, QWidget* parent = nullptr);
    void addWidget(QWidget* w);
    int columnCount() const;
    // The columns in an area `width` wide.
    int columnsFor(int width) const;
    int spacing() const;
    // Width of one cell in an area `width` wide.
    qreal cellWidth(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void themeChanged() override;
    bool event(QEvent* e) override;

private:
    int place(int width, bool apply) const;
    QList<QPointer<QWidget>> m_children;
    Columns m_columns;
    int m_spacing;
    int m_compactSpacing;
    bool m_fitChildren;
};

} // namespace ovra::ui
