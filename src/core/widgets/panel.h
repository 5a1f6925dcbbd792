#pragma once

// Cards: the panel (optional header with actions, body, optional footer, optional tap) and
// the figure card built on it.

#include "core/theme/app_context.h"

#include <functional>

#include <QMargins>
#include <QPainterPath>

class QHBoxLayout;
class QVBoxLayout;

namespace ovra::ui {

class Ink;
class RichLabel;
class StatusBadge;
class VBoxHost;

// A `surface` card, radius 12, 1 px `border`, the light card shadow; its content kept inside
// the rounded shape.
class Panel : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QString title = {};
        QString subtitle = {};
        QList<QWidget*> actions = {};
        QWidget* child = nullptr;
        QMargins padding = QMargins(20, 20, 20, 20);
        QWidget* footer = nullptr;
        std::function<void()> onTap = {};
    };
    explicit Panel(Params params, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    void setChild(QWidget* child);
    void setPadding(const QMargins& padding);
    RichLabel* titleLabel() const { return m_title; }
    // The line under the title; an empty text hides it. Only for a panel with a title.
    void setSubtitle(const QString& subtitle);
    RichLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* header() const { return m_header; }
    QWidget* footer() const { return m_footer; }
    bool isTappable() const { return bool(m_onTap); }

    static constexpr qreal kRadius = 12;
    // The card's inner rounded shape in the coordinates of `w` (a widget inside a panel), for
    // controls that fill to the card's edges; empty when `w` is in no panel.
    static QPainterPath clipFor(const QWidget* w);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* m_header = nullptr;
    RichLabel* m_title = nullptr;
    RichLabel* m_subtitle = nullptr;
    QWidget* m_subtitleGap = nullptr;
    QVBoxLayout* m_titles = nullptr;
    QWidget* m_childBox;
    QWidget* m_child = nullptr;
    QWidget* m_footer = nullptr;
    std::function<void()> m_onTap;
    Ink* m_ink;
};

// A figure card: label (and icon outside the compact class), the value in large tabular
// figures scaled down to fit, and an optional badge and caption.
class Metric : public Panel {
    Q_OBJECT
public:
    struct Params {
        QString label = {};
        QString value = {};
        QString caption = {};
        StatusBadge* badge = nullptr;
        char16_t icon = 0;
        std::function<void()> onTap = {};
    };
    explicit Metric(Params params, QWidget* parent = nullptr);
    void setValue(const QString& value);
    // Only for a figure made with a caption.
    void setCaption(const QString& caption);
    // Shows or hides the badge it was made with, and the gap after it.
    void setBadgeShown(bool shown);

    RichLabel* labelLabel() const { return m_label; }
    RichLabel* valueLabel() const { return m_value; }
    RichLabel* captionLabel() const { return m_caption; }
    QWidget* iconWidget() const { return m_icon; }

protected:
    void themeChanged() override;

private:
    QWidget* m_body;
    RichLabel* m_label;
    QWidget* m_icon = nullptr;
    RichLabel* m_value;
    RichLabel* m_caption = nullptr;
    StatusBadge* m_badge = nullptr;
    QWidget* m_footRow = nullptr;
    QVBoxLayout* m_column;
};

} // namespace ovra::ui
