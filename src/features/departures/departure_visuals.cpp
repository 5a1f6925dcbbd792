#include "features/departures/departure_visuals.h"

#include "core/format.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/hscroll.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

CellBadge departureBadgeCell(const Departure& d) {
    switch (d.status.value()) {
    case DepartureStatus::programme:
        return {QStringLiteral("Prévu ") + format::time(d.departureAt), Tone::info, true};
    case DepartureStatus::embarquement:
        return {QStringLiteral("En chargement"), Tone::success, true};
    case DepartureStatus::retarde:
        return {QStringLiteral("Retardé"), Tone::warning, true};
    case DepartureStatus::parti:
        return {d.departedAt ? QStringLiteral("Parti ") + format::time(*d.departedAt)
                             : QStringLiteral("Parti"),
                Tone::neutral, true};
    case DepartureStatus::arrive:
        return {QStringLiteral("Arrivé"), Tone::neutral, true};
    case DepartureStatus::annule:
        return {QStringLiteral("Annulé"), Tone::danger, true};
    }
    return {QString(), Tone::neutral, true};
}

StatusBadge* departureBadge(const Departure& departure, QWidget* parent) {
    const CellBadge b = departureBadgeCell(departure);
    return new StatusBadge(b.label, b.tone, b.dot, parent);
}

QString departureWhen(const Departure& d) {
    return d.fillMode ? QStringLiteral("Au remplissage")
                      : QStringLiteral("À ") + format::time(d.departureAt);
}

QString departureRoute(const Departure& d) {
    const QString via = d.via();
    return via.isEmpty() ? QStringLiteral("Direct") : QStringLiteral("Via ") + via;
}

qint64 freeSeats(const Departure& d) {
    return std::max<qint64>(0, d.capacity - d.sold);
}

bool canSell(const Departure& d) {
    return d.status.isOpen() && freeSeats(d) > 0;
}

// ---------------------------------------------------------------------------------------

DepartureNo::DepartureNo(const Departure& departure, qreal size, QWidget* parent)
    : ThemedWidget(parent)
    , m_text(departure.number ? QString::number(*departure.number) : QStringLiteral("–"))
    , m_open(departure.status.isOpen())
    , m_size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

QSize DepartureNo::sizeHint() const {
    const int s = int(std::ceil(m_size));
    return QSize(s, s);
}

TextStyle DepartureNo::numberStyle() const {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    TextStyle style = Tnum::tnum(ctx.text().labelLarge)
                          .withSize(0.4 * m_size)
                          .withWeight(700)
                          .withColor(m_open ? c.brandFg : c.textSecondary);
    // A number of four digits or more is set smaller to stay whole inside the tile.
    if (const qreal w = textWidth(m_text, style); w > numberRoom())
        style = style.withSize(0.4 * m_size * numberRoom() / w * 0.98);
    return style;
}

void DepartureNo::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, (height() - m_size) / 2, m_size, m_size);
    drawRoundedBox(p, box, 8, m_open ? c.brandBg : c.surfaceMuted,
                   m_open ? fixed::brandLine() : c.border, 1);
    drawTextLine(p, box, m_text, numberStyle(), Qt::AlignHCenter);
}

// ---------------------------------------------------------------------------------------

qint64 FillCell::percent(qint64 sold, qint64 capacity) {
    if (capacity == 0)
        return 0;
    // std::llround rounds halves away from zero; a half is exact in a double quotient.
    return std::llround(double(sold) * 100.0 / double(capacity));
}

qreal FillCell::ratio(qint64 sold, qint64 capacity) {
    return capacity == 0 ? 0.0 : qreal(sold) / qreal(capacity);
}

FillCell::FillCell(const Departure& d, qreal width, QWidget* parent)
    : ThemedWidget(parent) {
    if (width > 0) {
        setFixedWidth(int(width));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    m_sold = new RichLabel(QString::number(d.sold),
                           TextLook(TextRole::bodyMedium).weight(600).tnum(), this);
    m_capacity = new RichLabel(QStringLiteral(" / ") + QString::number(d.capacity),
                               TextLook(TextRole::bodySmall).tnum(), this);
    m_percent = new RichLabel(QString::number(percent(d.sold, d.capacity)) + QStringLiteral(" %"),
                              TextLook(TextRole::bodySmall).tnum(), this);
    for (RichLabel* l : {m_sold, m_capacity, m_percent})
        l->setMaxLines(1);
    line->addWidget(m_sold, 0, Qt::AlignBottom);
    line->addWidget(m_capacity, 0, Qt::AlignBottom);
    line->addStretch(1);
    line->addSpacing(8);
    line->addWidget(m_percent, 0, Qt::AlignBottom);
    col->addLayout(line);
    col->addSpacing(6);
    m_meter = new Meter(ratio(d.sold, d.capacity), 6, std::nullopt, this);
    col->addWidget(m_meter);
}

QSize FillCell::minimumSizeHint() const {
    const int w = m_sold->sizeHint().width() + m_capacity->sizeHint().width() + 8 +
                  m_percent->sizeHint().width();
    return QSize(w, QWidget::minimumSizeHint().height());
}

QString FillCell::percentText() const {
    return m_percent->text();
}

// ---------------------------------------------------------------------------------------

DepartureTile::DepartureTile(const Departure& d, std::function<void()> onTap,
                             std::function<void()> onSell, QWidget* parent)
    : ThemedWidget(parent)
    , m_ink(new Ink(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    new TapArea(this, m_ink, std::move(onTap));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new DepartureNo(d, 44, this), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* city = new RichLabel(d.toCity, TextLook(TextRole::titleSmall), this);
    city->setMaxLines(1);
    auto* line = new RichLabel(departureRoute(d) + QStringLiteral(" · ") + d.bus.label(),
                               TextLook(TextRole::bodySmall), this);
    line->setMaxLines(1);
    names->addWidget(city);
    names->addWidget(line);
    top->addLayout(names, 1);
    top->addWidget(departureBadge(d, this), 0, Qt::AlignTop);
    col->addLayout(top);

    col->addSpacing(12);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    bottom->addWidget(new FillCell(d, 0, this), 1);
    auto* revenue =
        new RichLabel(format::money(d.revenue), TextLook(TextRole::labelLarge).tnum(), this);
    revenue->setMaxLines(1);
    bottom->addWidget(revenue, 0, Qt::AlignVCenter);
    col->addLayout(bottom);

    if (onSell && canSell(d)) {
        col->addSpacing(12);
        Button* sell = filledButton(QStringLiteral("Vendre · ") + QString::number(freeSeats(d)) +
                                        QStringLiteral(" places libres"),
                                    0, this);
        QObject::connect(sell, &QAbstractButton::clicked, this, std::move(onSell));
        col->addWidget(sell);
        m_sell = sell;
    }
}

void DepartureTile::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    const QPainterPath card = Panel::clipFor(this);
    if (!card.isEmpty())
        shape = shape.intersected(card);
    m_ink->paint(p, shape, ctx.theme().hoverColor, ctx.theme().splashColor);
}

// ---------------------------------------------------------------------------------------

QList<Col> DepartureBoard::columns(bool withSell) {
    QList<Col> cols = {
        {.label = QStringLiteral("N°"), .width = 40},
        {.label = QStringLiteral("Destination"), .flex = 5, .minWidth = 150},
        {.label = QStringLiteral("Car"), .flex = 4, .minWidth = 110},
        {.label = QStringLiteral("Statut"), .width = 150},
        {.label = QStringLiteral("Remplissage"), .width = 140},
        {.label = QStringLiteral("Recette"), .width = 96, .align = Qt::AlignRight},
    };
    if (withSell)
        cols.append({.label = QString(), .width = 88, .align = Qt::AlignRight});
    return cols;
}

CellText DepartureBoard::destinationCell(const Departure& d) {
    return CellText{.text = d.toCity,
                    .sub = departureWhen(d) + QStringLiteral(" · ") + departureRoute(d),
                    .strong = true};
}

DepartureBoard::DepartureBoard(QList<Departure> departures, DepartureAction onOpen,
                               DepartureAction onSell, QWidget* parent)
    : ThemedWidget(parent)
    , m_onOpen(std::move(onOpen))
    , m_onSell(std::move(onSell)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_paged = new Paged<Departure>(
        {.items = std::move(departures),
         .builder = [this](const QList<Departure>& page) { return buildPage(page); },
         .unit = QStringLiteral("départs"),
         .pageSize = 20},
        this);
    col->addWidget(m_paged);
}

void DepartureBoard::setDepartures(QList<Departure> departures) {
    m_paged->setItems(std::move(departures));
}

DataGrid* DepartureBoard::grid() const {
    auto* scroll = qobject_cast<HScroll*>(m_paged->body());
    return scroll ? qobject_cast<DataGrid*>(scroll->widget()) : nullptr;
}

QWidget* DepartureBoard::buildPage(const QList<Departure>& page) {
    QList<TRow> rows;
    rows.reserve(page.size());
    for (const Departure& d : page) {
        TRow row;
        auto* revenue = new RichLabel(format::money(d.revenue),
                                      TextLook(TextRole::bodyMedium).weight(600).tnum());
        revenue->setMaxLines(1);
        revenue->setAlignment(Qt::AlignRight);
        // The fill takes its column up to 140 and gives up room down to its figures.
        auto* fill = new FillCell(d, 0);
        fill->setMaximumWidth(140);
        row.cells = {
            new DepartureNo(d, 36),
            destinationCell(d),
            CellText{.text = d.bus.label(),
                     .sub = d.bus.plate + QStringLiteral(" · ") +
                            (d.driver ? d.driver->name : QStringLiteral("sans chauffeur"))},
            departureBadgeCell(d),
            fill,
            revenue,
        };
        if (m_onSell) {
            if (canSell(d)) {
                Button* sell = outlinedButton(QStringLiteral("Vendre"));
                QObject::connect(sell, &QAbstractButton::clicked, sell,
                                 [onSell = m_onSell, d] { onSell(d); });
                row.cells.append(sell);
            } else {
                row.cells.append(CellText{});
            }
        }
        row.onTap = [onOpen = m_onOpen, d] {
            if (onOpen)
                onOpen(d);
        };
        rows.append(std::move(row));
    }
    auto* grid = new DataGrid(
        {.columns = columns(bool(m_onSell)), .rows = std::move(rows), .wholeColumns = true});
    return new HScroll(grid);
}

// ---------------------------------------------------------------------------------------

namespace {

// The last control of a tile that Tab reaches: its sale button, else the tile.
QWidget* lastFocusable(DepartureTile* tile) {
    return tile->sellButton() ? tile->sellButton() : tile;
}

} // namespace

DepartureTiles::DepartureTiles(QList<Departure> departures, DepartureAction onOpen,
                               DepartureAction onSell, QWidget* parent)
    : ThemedWidget(parent)
    , m_onOpen(std::move(onOpen))
    , m_onSell(std::move(onSell)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setDepartures(std::move(departures));
}

DepartureTiles::~DepartureTiles() {
    for (const QPointer<QWidget>& w : m_watched)
        if (w)
            w->removeEventFilter(this);
}

int DepartureTiles::kindOf(int row) const {
    return m_onSell && canSell(m_departures[row]) ? 1 : 0;
}

QList<DepartureTile*> DepartureTiles::built() const {
    QList<DepartureTile*> out;
    for (const auto& [row, tile] : m_built)
        if (tile)
            out.append(tile);
    return out;
}

QList<int> DepartureTiles::builtRows() const {
    QList<int> out;
    for (const auto& [row, tile] : m_built)
        if (tile)
            out.append(row);
    return out;
}

void DepartureTiles::setDepartures(QList<Departure> departures) {
    if (!m_top.empty() && departures == m_departures)
        return;
    // The keyboard waits on the list while its tiles go, then comes back to its row.
    const int focused = focusedRow();
    if (focused >= 0)
        setFocus(Qt::OtherFocusReason);
    for (auto& [row, tile] : m_built)
        retireWidget(tile);
    m_built.clear();
    m_departures = std::move(departures);
    measure();
    sync();
    if (focused >= 0 && !m_departures.isEmpty())
        tileAt(std::min(focused, count() - 1))->setFocus(Qt::OtherFocusReason);
}

DepartureTile* DepartureTiles::build(int row) {
    const Departure& d = m_departures[row];
    std::function<void()> sell;
    if (m_onSell)
        sell = [onSell = m_onSell, d] { onSell(d); };
    auto* tile = new DepartureTile(
        d,
        [onOpen = m_onOpen, d] {
            if (onOpen)
                onOpen(d);
        },
        std::move(sell), this);
    // Children in the rows' order, as the focus chain: whoever walks them meets the list's
    // order.
    const auto next = m_built.upper_bound(row);
    if (next != m_built.end() && next->second)
        tile->stackUnder(next->second);
    m_built.emplace(row, tile);
    chain(row, tile);
    if (m_top.size() == std::size_t(count()) + 1)
        place(row, tile);
    tile->show();
    return tile;
}

DepartureTile* DepartureTiles::tileAt(int row) {
    if (const auto it = m_built.find(row); it != m_built.end() && it->second)
        return it->second;
    m_built.erase(row);
    return build(row);
}

void DepartureTiles::chain(int row, DepartureTile* tile) {
    QWidget* before = nullptr;
    const auto it = m_built.find(row);
    if (it != m_built.begin() && std::prev(it)->second) {
        before = lastFocusable(std::prev(it)->second);
    } else {
        // The first tile built: after whatever Tab reaches before the list (or the next tile).
        const auto next = std::next(it);
        QWidget* anchor = next != m_built.end() && next->second
                              ? static_cast<QWidget*>(next->second.data())
                              : static_cast<QWidget*>(this);
        for (QWidget* w = anchor->previousInFocusChain(); w && w != anchor;
             w = w->previousInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w != this && !isAncestorOf(w)) {
                before = w;
                break;
            }
        }
    }
    if (!before)
        return;
    QWidget::setTabOrder(before, tile);
    if (QWidget* sell = tile->sellButton())
        QWidget::setTabOrder(tile, sell);
}

void DepartureTiles::measure() {
    for (int kind = 0; kind < 2; ++kind) {
        DepartureTile* sample = nullptr;
        for (const auto& [row, tile] : m_built) {
            if (tile && kindOf(row) == kind) {
                sample = tile;
                break;
            }
        }
        if (!sample) {
            for (int row = 0; row < count() && !sample; ++row)
                if (kindOf(row) == kind)
                    sample = build(row);
        }
        if (!sample) {
            m_height[kind] = 0;
            continue;
        }
        // The sample takes the theme now, before its size is read (it may get the event of a
        // change after this list).
        ThemeController::restyle(sample);
        sample->ensurePolished();
        const QSize hint = sample->sizeHint();
        m_height[kind] = heightAt(sample, width() > 0 ? width() : hint.width());
        m_hint = m_hint.expandedTo(hint);
        m_minWidth = std::max(m_minWidth, sample->minimumSizeHint().width());
    }
    m_top.assign(std::size_t(count()) + 1, 0);
    int y = 0;
    for (int row = 0; row < count(); ++row) {
        m_top[std::size_t(row)] = y;
        y += m_height[std::size_t(kindOf(row))] + 1; // the tile, then a hairline
    }
    m_top.back() = std::max(0, y - 1);
    for (const auto& [row, tile] : m_built)
        if (tile)
            place(row, tile);
    updateGeometry();
    update();
}

void DepartureTiles::place(int row, DepartureTile* tile) const {
    tile->setGeometry(0, m_top[std::size_t(row)], width(), m_height[std::size_t(kindOf(row))]);
}

int DepartureTiles::rowAt(int y) const {
    if (m_departures.isEmpty())
        return -1;
    const auto end = m_top.begin() + count();
    const auto it = std::upper_bound(m_top.begin(), end, y);
    return std::clamp(int(it - m_top.begin()) - 1, 0, count() - 1);
}

QRect DepartureTiles::viewRect() const {
    constexpr int far = 1 << 24;
    QRect view(-far, -far, 2 * far, 2 * far);
    QPoint offset;
    const QWidget* w = this;
    while (!w->isWindow() && w->parentWidget()) {
        offset += w->pos();
        w = w->parentWidget();
        view &= QRect(-offset, w->size());
    }
    return view;
}

int DepartureTiles::focusedRow() const {
    QWidget* f = QApplication::focusWidget();
    // The list itself holds the keyboard while its tiles are replaced: no row then.
    if (!f || f == this || !isAncestorOf(f))
        return -1;
    while (f && f->parentWidget() != this)
        f = f->parentWidget();
    for (const auto& [row, tile] : m_built)
        if (tile == f)
            return row;
    return -1;
}

void DepartureTiles::sync() {
    // Off screen, what is built stays: it is shown again as it was.
    if (m_syncing || !isVisible() || m_departures.isEmpty() ||
        m_top.size() != std::size_t(count()) + 1)
        return;
    const QRect view = viewRect();
    int first = 0, last = -1, keepFirst = 0, keepLast = -1;
    if (!view.isEmpty()) {
        const int screen = std::max(view.height(), 1);
        const int total = m_top.back();
        const auto rows = [&](int top, int bottom, int& from, int& to) {
            if (bottom < 0 || top > total)
                return;
            from = rowAt(std::max(top, 0));
            to = rowAt(std::min(bottom, total));
        };
        rows(view.top() - screen, view.bottom() + screen, first, last);
        rows(view.top() - 3 * screen, view.bottom() + 3 * screen, keepFirst, keepLast);
    }
    m_syncing = true;
    const int focused = focusedRow();
    for (auto it = m_built.begin(); it != m_built.end();) {
        const int row = it->first;
        if (!it->second || ((row < keepFirst || row > keepLast) && row != focused)) {
            retireWidget(it->second);
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last; ++row)
        if (!m_built.count(row))
            build(row);
    m_syncing = false;
}

void DepartureTiles::watchAncestors() {
    for (const QPointer<QWidget>& w : m_watched)
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
        if (w->isWindow())
            break;
    }
}

bool DepartureTiles::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        // A scroll moves the content above the list; a window grows or shrinks.
        sync();
        break;
    case QEvent::ParentChange:
        QMetaObject::invokeMethod(
            this, [this] { watchAncestors(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return ThemedWidget::eventFilter(watched, e);
}

bool DepartureTiles::event(QEvent* e) {
    const bool done = ThemedWidget::event(e);
    switch (e->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        break;
    case QEvent::Show:
        if (m_watched.isEmpty())
            watchAncestors();
        sync();
        break;
    case QEvent::Resize:
        for (const auto& [row, tile] : m_built)
            if (tile)
                place(row, tile);
        sync();
        break;
    case QEvent::Move:
        sync();
        break;
    default:
        break;
    }
    return done;
}

void DepartureTiles::themeChanged() {
    if (m_departures.isEmpty())
        return;
    m_hint = QSize();
    m_minWidth = 0;
    measure();
    sync();
}

QSize DepartureTiles::sizeHint() const {
    return QSize(m_hint.width(), m_top.empty() ? 0 : m_top.back());
}

QSize DepartureTiles::minimumSizeHint() const {
    return QSize(m_minWidth, m_top.empty() ? 0 : m_top.back());
}

void DepartureTiles::paintEvent(QPaintEvent* e) {
    if (m_departures.size() < 2)
        return;
    QPainter p(this);
    const QColor line = AppContext(this).colors().border;
    const int first = std::max(1, rowAt(e->rect().top()));
    const int last = rowAt(e->rect().bottom() + 1);
    for (int row = first; row <= last; ++row)
        p.fillRect(QRect(0, m_top[std::size_t(row)] - 1, width(), 1), line);
}

bool DepartureTiles::focusNextPrevChild(bool next) {
    // Off the last tile built (or the first), the next row is built so that Tab goes on to it.
    const int row = focusedRow();
    if (row >= 0) {
        QWidget* focus = QApplication::focusWidget();
        DepartureTile* tile = m_built[row];
        if (next && row + 1 < count() && focus == lastFocusable(tile))
            tileAt(row + 1);
        else if (!next && row > 0 && focus == tile)
            tileAt(row - 1);
    }
    return ThemedWidget::focusNextPrevChild(next);
}

// ---------------------------------------------------------------------------------------

namespace {

// The width the board of a panel needs to show every column whole, once it has been laid out.
constexpr char kBoardWidth[] = "boardMinimumWidth";

// Calls back after each resize of the widget it watches.
class ResizeWatch : public QObject {
public:
    ResizeWatch(QWidget* watched, std::function<void()> onResize)
        : QObject(watched)
        , m_onResize(std::move(onResize)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize)
            m_onResize();
        return false;
    }

private:
    std::function<void()> m_onResize;
};

// Tiles on a phone; and, in a panel that sells nothing (the pick lists of the hold and the
// coach door), also when it is too narrow for its board, which scrolled sideways would hide
// its last columns. A panel that sells keeps its board, scrolled.
bool showsTiles(const QWidget* panel, const QWidget* body, bool sells) {
    if (AppContext(panel).compact())
        return true;
    const int need = panel->property(kBoardWidth).toInt();
    return !sells && need > 0 && body->width() < need;
}

} // namespace

DeparturesPanel::DeparturesPanel(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_departures(std::move(params.departures))
    , m_onOpen(std::move(params.onOpen))
    , m_onSell(std::move(params.onSell))
    , m_body(new QWidget)
    , m_empty(params.empty) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    if (m_empty) {
        body->addWidget(m_empty);
        m_empty->setVisible(m_departures.isEmpty());
    }
    m_panel = new Panel({.title = params.title,
                         .subtitle = params.subtitle,
                         .actions = params.actions,
                         .child = m_body,
                         .padding = QMargins()},
                        this);
    col->addWidget(m_panel);
    new ResizeWatch(m_body, [this] {
        if (DepartureBoard* b = board())
            if (DataGrid* grid = b->grid())
                setProperty(kBoardWidth, grid->minimumWidth());
        // Not inside the resize: the board may be the sender's child.
        QMetaObject::invokeMethod(
            this, [this] { followLayoutClass(); }, Qt::QueuedConnection);
    });
    rebuildBody();
}

void DeparturesPanel::setDepartures(const QList<Departure>& departures) {
    if (departures == m_departures)
        return;
    m_departures = departures;
    rebuildBody();
}

void DeparturesPanel::setEmptyControl(QWidget* empty) {
    if (empty == m_empty)
        return;
    auto* body = static_cast<QVBoxLayout*>(m_body->layout());
    if (m_empty) {
        body->removeWidget(m_empty);
        retireWidget(m_empty);
    }
    m_empty = empty;
    if (m_empty) {
        body->insertWidget(0, m_empty);
        m_empty->setVisible(m_departures.isEmpty());
    }
}

QList<DepartureTile*> DeparturesPanel::tiles() const {
    const DepartureTiles* list = tileList();
    return list ? list->built() : QList<DepartureTile*>();
}

DepartureTiles* DeparturesPanel::tileList() const {
    return qobject_cast<DepartureTiles*>(m_list.data());
}

DepartureBoard* DeparturesPanel::board() const {
    return qobject_cast<DepartureBoard*>(m_list.data());
}

void DeparturesPanel::themeChanged() {
    followLayoutClass();
}

void DeparturesPanel::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    followLayoutClass();
}

void DeparturesPanel::followLayoutClass() {
    const int tiles = showsTiles(this, m_body, bool(m_onSell)) ? 1 : 0;
    if (tiles != m_builtFor && !m_departures.isEmpty())
        rebuildBody();
}

void DeparturesPanel::rebuildBody() {
    auto* body = static_cast<QVBoxLayout*>(m_body->layout());
    if (m_empty)
        m_empty->setVisible(m_departures.isEmpty());
    if (m_departures.isEmpty()) {
        retireWidget(m_list);
        m_builtFor = -1;
        return;
    }
    const bool compact = showsTiles(this, m_body, bool(m_onSell));
    // The same form keeps what it shows (the board its page, the tiles their scroll).
    if (!compact && m_builtFor == 0 && board()) {
        board()->setDepartures(m_departures);
        return;
    }
    if (compact && m_builtFor == 1 && tileList()) {
        tileList()->setDepartures(m_departures);
        return;
    }
    retireWidget(m_list);
    if (compact)
        m_list = new DepartureTiles(m_departures, m_onOpen, m_onSell, m_body);
    else
        m_list = new DepartureBoard(m_departures, m_onOpen, m_onSell, m_body);
    body->addWidget(m_list);
    m_list->show();
    m_builtFor = compact ? 1 : 0;
}

} // namespace ovra::features
