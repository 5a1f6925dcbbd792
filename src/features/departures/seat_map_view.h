#pragma once

// The seats of one departure's coach inside a bus outline, coloured by what each seat is,
// and the legend of those colours. The sale screen picks a seat on it; the departure page
// shows the occupation.

#include "core/models.h"
#include "core/theme/app_context.h"
#include "core/widgets/ink.h"

#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QList>
#include <QVariantAnimation>

namespace ovra::features {

enum class SeatKind { free, selected, sold, online, unpaid };

// The fill, border and number colours of a kind.
struct SeatColors {
    QColor fill;
    QColor border;
    QColor number;
    static SeatColors of(SeatKind kind, const ui::AppColors& c);
};

// One seat place: a square of the cell size, its number centred.
class SeatCell : public ui::InkButton<> {
    Q_OBJECT
public:
    SeatCell(QString number, qreal size, QWidget* parent = nullptr);

    QString number() const { return m_number; }
    SeatKind kind() const { return m_kind; }
    // Animates to the colours of the new kind.
    void setKind(SeatKind kind);
    // A place whose number has no seat cannot be tapped.
    void setTappable(bool on);
    bool isTappable() const { return m_tappable; }
    // The colours painted at this moment.
    SeatColors currentColors() const;
    // The keyboard's ring: the place the arrows are on while the map has the keyboard.
    void setRing(bool on);
    bool hasRing() const { return m_ring; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPainterPath shape(const QRectF& r) const;
    QString m_number;
    qreal m_size;
    SeatKind m_kind = SeatKind::free;
    SeatKind m_from = SeatKind::free;
    bool m_tappable = false;
    bool m_ring = false;
    qreal m_progress = 1;
    QVariantAnimation m_anim;
};

// A map whose places can be tapped is one stop of Tab: the arrows then go from place to
// place (up and down to the nearest place of the next row), Enter or Space taps the one ringed.
// A click never takes the keyboard from the field the agent is typing in.
class SeatMapView : public ui::ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        SeatMap map = {};
        std::optional<QString> selected = std::nullopt;
        std::function<void(const Seat&)> onTap = {};
        qreal cellSize = 46;
    };
    explicit SeatMapView(Params params, QWidget* parent = nullptr);

    // A new map keeps the places that did not move and only recolours them.
    void setMap(const SeatMap& map);
    void setSelected(const std::optional<QString>& number);
    // Draws the map again at another cell size (the departure page fits it to its panel).
    void setCellSize(qreal size);
    const SeatMap& map() const { return m_map; }
    std::optional<QString> selected() const { return m_selected; }

    int columnCount() const;
    qreal cellSize() const { return m_cell; }
    // The size of the coach outline this map takes at a cell size.
    QSizeF outlineAt(qreal cellSize) const { return geometryAt(cellSize).outline; }
    // The seat places in row order (blank places have none).
    QList<SeatCell*> cells() const { return m_cells; }
    SeatCell* cell(const QString& number) const;
    // The place the keyboard is on (empty before the map first had it).
    QString current() const { return m_current; }

    // The kind of the place `number`, whose seat is `seat` when the map has one.
    static SeatKind kindOf(const Seat* seat, const QString& number,
                           const std::optional<QString>& selected);
    static QString tooltipOf(const Seat* seat, const QString& number);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    struct Geometry {
        qreal gap, gridWidth, padSide, padTop, frontHeight, gridTop;
        QSizeF outline;
    };
    Geometry geometry() const { return geometryAt(m_cell); }
    Geometry geometryAt(qreal cellSize) const;
    void build();
    void refresh();
    void place();
    // The tappable place the arrow `key` leads to from `from`, or null.
    SeatCell* toward(const SeatCell* from, int key) const;
    void setCurrent(SeatCell* cell, bool scroll = true);
    // Rings the current place while the map has the keyboard.
    void ring();

    SeatMap m_map;
    std::optional<QString> m_selected;
    QElapsedTimer m_lastTap;
    QString m_lastTapped;
    std::function<void(const Seat&)> m_onTap;
    qreal m_cell;
    QList<QList<std::optional<QString>>> m_builtRows;
    QList<SeatCell*> m_cells;
    QString m_current;
};

// A seat map scaled down to fit the width it is given, never up: the largest cell size up to
// the one asked at which the whole coach shows, centred (a 5-wide coach in a narrow panel or a
// phone's picker sheet).
class FittedSeatMap : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit FittedSeatMap(SeatMapView::Params params, QWidget* parent = nullptr);
    SeatMapView* view() const { return m_view; }
    void setMap(const SeatMap& map);
    // The cell size at `width` (half pixels, so a small resize does not draw the map again).
    qreal cellFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void fit();
    SeatMapView* m_view;
    qreal m_maxCell;
};

// The colours of the seat map, explained; "Choisie" only with `withSelected`.
class SeatLegend : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit SeatLegend(bool withSelected = false, QWidget* parent = nullptr);
    QStringList labels() const { return m_labels; }

private:
    QStringList m_labels;
};

} // namespace ovra::features
