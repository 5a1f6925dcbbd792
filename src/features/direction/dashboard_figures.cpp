// The dashboard's figures: its cards, its panels of stations, lines, agents and controls, the
// bars of the days and the line labels of its tables.

#include "core/format.h"
#include "core/json.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/divider.h"
#include "core/widgets/hscroll.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "features/direction/dashboard_screen.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;
using json::doubleOrZero;
using json::intOrZero;

namespace {

// Shared by the legend's second square and the upper part of each bar, so the two always match.
const QColor kAmber = QColor::fromRgba(0xFFDE9740);

// Indexed by month() - 1, so January must stay first and the list must keep its twelve entries.
const QStringList kShortMonths = {u"janv."_s, u"févr."_s, u"mars"_s,  u"avr."_s,
                                  u"mai"_s,   u"juin"_s,  u"juil."_s, u"août"_s,
                                  u"sept."_s, u"oct."_s,  u"nov."_s,  u"déc."_s};

// "d MMM" of a calendar day, in French.
QString shortDay(QDate d) {
    // The 3rd of February reads index 1 and gives "3 févr.". The date must be valid: month() of an
    // invalid one is 0, which would index before the list.
    return QString::number(d.day()) + u' ' + kShortMonths[d.month() - 1];
}

// Whole percents for the table cells; the average on the card keeps a tenth through
// fillRateText().
qint64 roundedRate(double rate) {
    return qint64(std::round(rate)); // halves away from zero
}

// Plain digits with no thousands separator: 12500 gives "12500". Also handed to format::figure as
// the writer in countOf().
QString count(qint64 n) {
    return QString::number(n);
}

// The figures as the screen writes them; "—" for one the answer holds in another type, the
// rest of the dashboard as usual.
template <class Read>
QString moneyOf(Read&& read) {
    // The read comes as a callable and not as a value, so that it runs inside format::figure,
    // where a figure of the wrong type can be turned into the dash.
    return format::figure(std::forward<Read>(read), [](qint64 v) { return format::money(v); });
}
template <class Read>
QString countOf(Read&& read) {
    return format::figure(std::forward<Read>(read), count);
}
// The lambda holds the row and the key by reference, which is sound because it runs before this
// call returns.
QString moneyAt(const QJsonObject& r, const QString& key) {
    return moneyOf([&] { return intOrZero(r, key); });
}
QString countAt(const QJsonObject& r, const QString& key) {
    return countOf([&] { return intOrZero(r, key); });
}
// An absent text becomes an empty string, which callers test to leave out a whole fragment with
// its separator.
QString textAt(const QJsonObject& r, const QString& key) {
    return format::figure([&] { return json::optString(r, key).value_or(QString()); },
                          [](QString t) { return t; });
}
// Works for any row type with a name() method; here the stations and the agents.
template <class Row>
QString nameOf(const Row& row) {
    return format::figure([&] { return row.name(); }, [](QString t) { return t; });
}

// A stored rate of 62.5 gives "63 %".
QString rateText(const QJsonObject& row) {
    return format::figure(
        [&] { return doubleOrZero(row, u"fillRate"_s); },
        [](double rate) -> QString { return QString::number(roundedRate(rate)) + u" %"_s; });
}

// A 10 px colour square, 6 px, a small text.
class Legend : public ThemedWidget {
public:
    // No colour: the theme's brand colour.
    Legend(std::optional<QColor> color, const QString& text, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_color(color) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 0, 0);
        row->setSpacing(6);
        // Keeps the place of the square, which is no child widget: paintEvent() draws it at x =
        // 16, the left margin above. Margin, spacing and square must change together.
        row->addSpacing(10);
        auto* label = new RichLabel(text, TextLook(TextRole::bodySmall));
        label->setMaxLines(1);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    // Looked up at each call, so a legend without its own colour follows a change of theme.
    QColor color() const { return m_color.value_or(AppContext(this).colors().brand); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        // Centred on the height of the row: 20 px high puts the top of the square at 5.
        square.addRoundedRect(QRectF(16, (height() - 10) / 2.0, 10, 10), 2, 2);
        p.fillPath(square, color());
    }

private:
    std::optional<QColor> m_color;
};

// The highest income of a day sets the scale, so that day's bar is the tallest: incomes of 0,
// 120000 and 80000 give 120000. Starting from 0, the scale also stays 0 for an empty list or days
// without income, and the empty state then replaces the chart.
QWidget* dayBars(const QList<DashDay>& days) {
    qint64 scale = 0;
    for (const DashDay& d : days)
        scale = std::max(scale, d.income);
    if (scale == 0)
        return new EmptyState({.icon = icons::chart, .title = u"Aucune recette sur la période"_s});
    auto* box = columnWidget(16);
    auto* legend = new QWidget;
    auto* legendRow = new QHBoxLayout(legend);
    legendRow->setContentsMargins(0, 0, 0, 0);
    legendRow->setSpacing(0);
    legendRow->addWidget(new Legend(std::nullopt, u"Billets"_s));
    legendRow->addWidget(new Legend(kAmber, u"Bagages, fret, courrier"_s));
    legendRow->addStretch(1);
    // States the amount that the full bar height stands for, as the chart has no axis.
    auto* max = new RichLabel(u"max "_s + format::money(scale), TextLook(TextRole::bodySmall));
    max->setMaxLines(1);
    legendRow->addWidget(max);
    box->layout()->addWidget(legend);
    // DayBars is as wide as its columns need and does not shrink, so a long period has to scroll
    // sideways.
    box->layout()->addWidget(new HScroll(new DayBars(days, scale), 0, true));
    return box;
}

// Only the controls card passes a badge, and it leaves its caption empty.
Metric* card(const QString& label, const QString& value, const QString& caption, char16_t icon,
             StatusBadge* badge = nullptr) {
    return new Metric(
        {.label = label, .value = value, .caption = caption, .badge = badge, .icon = icon});
}

// Each figure is read in a lambda of its own, so one that cannot be read costs its own place and
// not the card or the grid. The sum of luggage, freight and parcels is a single read: one bad part
// replaces the whole sum.
QWidget* metrics(const Dashboard& d) {
    const DashTotals& t = d.totals;
    const bool gaps = !d.controls.isEmpty();
    QList<QWidget*> cards{
        card(u"Recette totale"_s, moneyOf([&] { return t.income(); }),
             u"Espèces "_s + moneyOf([&] { return t.cash(); }) + u" · Mobile "_s +
                 moneyOf([&] { return t.mobileMoney(); }),
             icons::income),
        card(u"Billets"_s, moneyOf([&] { return t.tickets(); }),
             countOf([&] { return t.passengers(); }) + u" passagers · "_s +
                 countOf([&] { return t.freeTickets(); }) + u" gratuit(s)"_s,
             icons::ticket),
        card(u"Bagages, fret, courrier"_s,
             moneyOf([&] { return t.luggage() + t.freight() + t.parcels(); }),
             u"Courrier "_s + moneyOf([&] { return t.parcels(); }) + u" · "_s +
                 countOf([&] { return t.parcelsSent(); }) + u" colis"_s,
             icons::parcel),
        card(u"Net après dépenses"_s, moneyOf([&] { return t.net(); }),
             u"Dépenses "_s + moneyOf([&] { return t.expenses(); }), icons::netIncome),
        card(u"Départs"_s, countOf([&] { return t.departures(); }),
             countOf([&] { return t.departed(); }) + u" partis"_s, icons::coach),
        card(u"Remplissage moyen"_s, format::figure([&] { return t.fillRate(); }, fillRateText),
             u"des cars partis"_s, icons::seat),
        card(u"Colis remis"_s, countOf([&] { return t.parcelsDelivered(); }),
             countOf([&] { return t.parcelsWaiting(); }) + u" en attente de retrait"_s,
             icons::parcelDelivered),
        card(u"Écarts au contrôle"_s, count(d.controls.size()), QString(), icons::boardingCheck,
             gaps ? new StatusBadge(u"À vérifier"_s, Tone::warning)
                  : new StatusBadge(u"Aucun"_s, Tone::success)),
    };
    // Eight cards make two full rows of four when expanded and four rows of two otherwise; a card
    // added or removed leaves a row uneven.
    return new Grid({.children = cards,
                     .columns = {.compact = 2, .medium = 2, .expanded = 4},
                     .spacing = 16,
                     .compactSpacing = 8});
}

// On a phone each station is a row of a list, with passengers, departures and filling folded into
// the second line and only the income at the right. Wider layouts get the grid, which adds
// tickets, luggage, parcels and expenses.
QWidget* stationsPanel(const QList<DashStation>& rows, bool compact) {
    QWidget* body;
    if (compact) {
        auto* list = columnWidget(0);
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject& r = rows[i].raw;
            // The divider goes before every row but the first, so none hangs above or below the
            // list.
            if (i > 0)
                list->layout()->addWidget(new Divider);
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 10, 0, 10);
            line->addWidget(
                new CellTextView({.text = nameOf(rows[i]),
                                  .sub = countAt(r, u"passengers"_s) + u" passagers · "_s +
                                         countAt(r, u"departures"_s) + u" départs · "_s +
                                         rateText(r),
                                  .strong = true}),
                1);
            line->addWidget(
                new RichLabel(moneyAt(r, u"income"_s), TextLook(TextRole::titleSmall).tnum()));
            list->layout()->addWidget(row);
        }
        body = list;
    } else {
        QList<TRow> table;
        const auto money = [](const QJsonObject& r, const QString& key) {
            return CellText{.text = moneyAt(r, key), .tnum = true};
        };
        for (const DashStation& s : rows) {
            const QJsonObject& r = s.raw;
            // Cells are matched to the columns of the grid below by position: name, tickets,
            // luggage, parcels, expenses, departures, filling, income. A change to one list needs
            // the same change in the other.
            table.append(
                TRow{.cells = {
                         CellText{.text = nameOf(s),
                                  .sub = countAt(r, u"passengers"_s) + u" passagers"_s,
                                  .strong = true},
                         money(r, u"tickets"_s),
                         money(r, u"luggage"_s),
                         money(r, u"parcels"_s),
                         money(r, u"expenses"_s),
                         CellText{.text = countAt(r, u"departures"_s), .tnum = true},
                         CellText{.text = rateText(r), .tnum = true},
                         CellText{.text = moneyAt(r, u"income"_s), .tnum = true, .strong = true},
                     }});
        }
        body = new DataGrid(
            {.columns = {{.label = u"Gare"_s, .flex = 3},
                         {.label = u"Billets"_s, .flex = 2, .align = Qt::AlignRight},
                         {.label = u"Bagages / fret"_s, .flex = 2, .align = Qt::AlignRight},
                         {.label = u"Courrier"_s, .flex = 2, .align = Qt::AlignRight},
                         {.label = u"Dépenses"_s, .flex = 2, .align = Qt::AlignRight},
                         {.label = u"Départs"_s, .flex = 1, .align = Qt::AlignRight},
                         {.label = u"Remplissage"_s, .flex = 2, .align = Qt::AlignRight},
                         {.label = u"Recette"_s, .flex = 2, .align = Qt::AlignRight}},
             .rows = table,
             .empty = new EmptyState(
                 {.icon = icons::station, .title = u"Aucune activité sur la période"_s})});
    }
    // The list rows have no side margins of their own, so the panel pads them by 20 px; the grid
    // gets no padding.
    return new Panel({.title = u"Par gare"_s,
                      .child = body,
                      .padding = compact ? QMargins(20, 20, 20, 20) : QMargins()});
}

// The least width that shows a figures column whole (its heading and its widest figure) in the
// grid's styles of the layout class: on a phone the route names give way to the figures.
qreal figuresWidth(bool compact, const QString& heading, const QList<CellText>& cells) {
    // No widget exists yet to take a context from, so the styles are asked of the theme by layout
    // class. The brightness is fixed because only widths are read here, not colours.
    const TextStyles& text = ThemeController::instance().theme(Brightness::light, compact).text;
    qreal w = textWidth(heading, text.labelSmall);
    for (const CellText& c : cells) {
        // Must follow the way the grid draws a cell, weight 500 for strong and 400 otherwise, with
        // tabular digits where asked; a different style here would measure the wrong width.
        TextStyle style = text.bodyMedium.withWeight(c.strong ? 500 : 400);
        if (c.tnum)
            style = Tnum::tnum(style);
        w = std::max(w, textWidth(c.text, style));
    }
    // Rounded up with a spare pixel, so that a fraction does not cut the widest text: 61.2 gives
    // 63.
    return std::ceil(w) + 1;
}

QWidget* routesPanel(const QList<DashRoute>& rows, bool compact) {
    QList<TRow> table;
    // The figure cells are kept a second time, by column, for figuresWidth() to measure once all
    // rows are built.
    QList<CellText> passengers, rates, revenues;
    for (const DashRoute& route : rows) {
        const QJsonObject& r = route.raw;
        // emplace_back() returns the cell it has just stored, so the text shown and the text
        // measured come from one expression. The reference is used at once, before a later append
        // can move the list's storage.
        table.append(TRow{.cells = {
                              new RouteLabelCell(textAt(r, u"label"_s),
                                                 countAt(r, u"departures"_s) + u" départ(s)"_s),
                              passengers.emplace_back(
                                  CellText{.text = countAt(r, u"passengers"_s), .tnum = true}),
                              rates.emplace_back(CellText{.text = rateText(r), .tnum = true}),
                              revenues.emplace_back(CellText{
                                  .text = moneyAt(r, u"revenue"_s), .tnum = true, .strong = true}),
                          }});
    }
    // The figures take what they need, the route names the rest: a name cut short loses the
    // origin that tells two lines apart.
    auto* grid =
        new DataGrid({.columns = {{.label = u"Ligne"_s, .flex = 1},
                                  {.label = u"Passagers"_s,
                                   .width = figuresWidth(compact, u"Passagers"_s, passengers),
                                   .align = Qt::AlignRight,
                                   .whole = true},
                                  {.label = u"Rempl."_s,
                                   .width = figuresWidth(compact, u"Rempl."_s, rates),
                                   .align = Qt::AlignRight,
                                   .whole = true},
                                  {.label = u"Recette"_s,
                                   .width = figuresWidth(compact, u"Recette"_s, revenues),
                                   .align = Qt::AlignRight,
                                   .whole = true}},
                      .rows = table,
                      .empty = new EmptyState({.icon = icons::route, .title = u"Aucun départ"_s})});
    // The rows appear in the order received; nothing here sorts them, so the ranking in the
    // subtitle rests on the data.
    return new Panel({.title = u"Lignes"_s,
                      .subtitle = u"Classées par recette billets"_s,
                      .child = grid,
                      .padding = QMargins()});
}

QWidget* agentsPanel(const QList<DashAgent>& rows) {
    QList<TRow> table;
    // Shows the first twelve agents at most, in the order received: of 30, the last 18 are left
    // out.
    for (int i = 0; i < std::min<qsizetype>(rows.size(), 12); ++i) {
        const QJsonObject& r = rows[i].raw;
        QString second = AgentRole::parse(textAt(r, u"role"_s)).label();
        // Without a station the second line is the role alone, with no dangling separator.
        if (const QString station = textAt(r, u"station"_s); !station.isEmpty())
            second += u" · "_s + station;
        table.append(
            TRow{.cells = {
                     CellText{.text = nameOf(rows[i]), .sub = second, .strong = true},
                     CellText{.text = countAt(r, u"operations"_s), .tnum = true},
                     CellText{.text = moneyAt(r, u"income"_s), .tnum = true, .strong = true},
                 }});
    }
    auto* grid = new DataGrid(
        {.columns = {{.label = u"Agent"_s, .flex = 4},
                     {.label = u"Opérations"_s, .flex = 2, .align = Qt::AlignRight},
                     {.label = u"Encaissé"_s, .flex = 3, .align = Qt::AlignRight}},
         .rows = table,
         .empty = new EmptyState({.icon = icons::users, .title = u"Aucun encaissement"_s})});
    return new Panel({.title = u"Agents"_s,
                      .subtitle = u"Encaissements par agent"_s,
                      .child = grid,
                      .padding = QMargins()});
}

// Two panels side by side (expanded) or one above the other.
QWidget* twoUp(QWidget* left, QWidget* right, bool sideBySide) {
    // Adding the panels to the layout makes them children of the box, which then owns them.
    auto* box = new QWidget;
    // The casts give both branches of the conditional one common type, which the language
    // requires.
    QBoxLayout* lay = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(box))
                                 : static_cast<QBoxLayout*>(new QVBoxLayout(box));
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(16);
    // Equal stretch gives the panels equal shares. Side by side, the top alignment leaves the
    // shorter panel at its own height instead of stretching it to match its neighbour; stacked, no
    // alignment is needed.
    lay->addWidget(left, 1, sideBySide ? Qt::AlignTop : Qt::Alignment());
    lay->addWidget(right, 1, sideBySide ? Qt::AlignTop : Qt::Alignment());
    return box;
}

// One row per control: a warning icon, the departure and its counts, and the signed gap as a
// badge. dashboardFigures() calls this only when there is a control to show, so there is no empty
// state.
QWidget* controlsPanel(const QList<DashControl>& rows) {
    auto* list = columnWidget(0);
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject& r = rows[i].raw;
        if (i > 0)
            list->layout()->addWidget(new Divider);
        // Only the first ten characters are parsed, so a time after the day does no harm. Text
        // that is no day gives an invalid date, which the title below leaves out instead of
        // passing to shortDay().
        const QDate day = QDate::fromString(textAt(r, u"day"_s).left(10), u"yyyy-MM-dd"_s);
        // Read as optional, so a departure without a number leaves the place blank and does not
        // pass for departure 0.
        const QString number =
            format::figure([&] { return json::optInt(r, u"number"_s); },
                           [](std::optional<qint64> n) { return n ? count(*n) : QString(); });
        const QString title = (day.isValid() ? shortDay(day) : QString()) + u" · "_s +
                              textAt(r, u"station"_s) + u" · Départ "_s + number + u" → "_s +
                              textAt(r, u"to"_s);
        QString sub =
            countAt(r, u"headcount"_s) + u" comptés, "_s + countAt(r, u"boarded"_s) + u" scannés"_s;
        if (const QString note = textAt(r, u"note"_s); !note.isEmpty())
            sub += u" · "_s + note;
        // The plus sign is added by hand, as number formatting writes only the minus: 3 gives
        // "+3", 0 gives "0" and -2 gives "-2".
        const QString gap = format::figure(
            [&] { return intOrZero(r, u"gap"_s); },
            [](qint64 g) -> QString { return (g >= 1 ? u"+"_s : QString()) + count(g); });
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(12);
        line->addWidget(new FeaturedIcon(icons::warning, Tone::warning, 36));
        // The stretch of 1 gives the text all the width that the icon and the badge leave.
        line->addWidget(new CellTextView({.text = title, .sub = sub, .strong = true}), 1);
        line->addWidget(new StatusBadge(gap, Tone::warning, true));
        list->layout()->addWidget(row);
    }
    return new Panel({.title = u"Écarts au contrôle"_s,
                      .subtitle = u"Passagers comptés à bord ≠ tickets scannés"_s,
                      .child = list});
}

// The label's style in the table: the cell text's, medium weight.
TextStyle routeStyle(const AppContext& ctx) {
    // Used both to measure and to paint the label; fitted() would cut at the wrong place if the
    // two styles differed.
    return ctx.text().bodyMedium.withColor(ctx.colors().text).withWeight(500);
}

} // namespace

// The scale is at least 1 because segments() divides by it. The bar narrows as days are added: 44
// px up to 7 days, 26 up to 14, 16 beyond. It is chosen from m_days, since the parameter has been
// moved from, so m_days has to be declared before m_bar.
DayBars::DayBars(QList<DashDay> days, qint64 scale, QWidget* parent)
    : ThemedWidget(parent)
    , m_days(std::move(days))
    , m_scale(std::max<qint64>(1, scale))
    , m_bar(m_days.size() <= 7    ? 44
            : m_days.size() <= 14 ? 26
                                  : 16) {
    // Up to seven days the label has room for the month, "3 févr."; beyond that it is the day
    // number alone, "3".
    const bool dayNumbers = m_days.size() > 7;
    m_labels.reserve(m_days.size());
    for (const DashDay& d : m_days)
        m_labels.append(dayNumbers ? QString::number(d.day.date().day()) : shortDay(d.day.date()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// No cached width is reset here: measure() sees the new theme key by itself when the layout next
// asks for the size.
void DayBars::themeChanged() {
    // The strip around it refits to the new widths.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

// Fills the left edge of each column and the total width, cached although the method is const.
// sizeHint(), columnRect() and columnAt() call it first; leftOffset() does not, and relies on its
// caller having done so.
void DayBars::measure() const {
    // Measured in the theme it is seen in, which it knows once in its window.
    const int key = AppContext(this).key();
    // The labels and the bar width are set in the constructor, so the theme key is all that can
    // make the cached widths stale.
    if (key == m_measuredKey)
        return;
    m_measuredKey = key;
    // Each column is as wide as its bar or its label, with 4 px on each side.
    const QFontMetricsF fm(TextLook(TextRole::bodySmall).resolve(this).font());
    m_left.assign(m_days.size(), 0);
    int x = 0;
    for (qsizetype i = 0; i < m_days.size(); ++i) {
        m_left[size_t(i)] = x;
        // With a 16 px bar and a label 12.3 px wide, the column takes max(16, 13) + 8 = 24 px, so
        // the columns start at 0, 24, 48 and so on.
        x += std::max(m_bar, int(std::ceil(fm.horizontalAdvance(m_labels[i])))) + 8;
    }
    m_contentWidth = x;
}

// Bars, a gap of 6 px and one line of labels; paintEvent() places the labels with the same 6 px.
QSize DayBars::sizeHint() const {
    measure();
    const TextStyle small = TextLook(TextRole::bodySmall).resolve(this);
    return QSize(m_contentWidth, kHeight + 6 + int(std::ceil(small.lineHeight)));
}

int DayBars::leftOffset() const {
    // Wider than its columns, the strip keeps them at its right end.
    return std::max(0, width() - m_contentWidth);
}

// A column ends where the next begins, the last one at the content width, so the columns leave no
// gap between them. An index out of range gives an empty rectangle.
QRect DayBars::columnRect(int i) const {
    measure();
    if (i < 0 || i >= dayCount())
        return {};
    const int right = i + 1 < dayCount() ? m_left[size_t(i) + 1] : m_contentWidth;
    return QRect(leftOffset() + m_left[size_t(i)], 0, right - m_left[size_t(i)], height());
}

int DayBars::columnAt(int x) const {
    measure();
    const int at = x - leftOffset();
    if (at < 0 || at >= m_contentWidth)
        return -1;
    // Finds the first column that starts beyond the point; the one before it holds the point. With
    // left edges 0, 24 and 48, x = 30 stops at index 2 and gives column 1. The check above ensures
    // a column exists at or before the point, so the result is never negative here.
    const auto it = std::upper_bound(m_left.begin(), m_left.end(), at);
    return int(std::distance(m_left.begin(), it)) - 1;
}

// value() gives an empty string for an index out of range, where the subscript would not be
// allowed.
QString DayBars::label(int i) const {
    return m_labels.value(i);
}

// The index must be valid; event() checks it first. Noon is used because a clock change can make
// midnight a time that does not exist in some zones.
QString DayBars::toolTipOf(int i) const {
    const DashDay& d = m_days[i];
    return format::longDate(QDateTime(d.day.date(), QTime(12, 0))) + u'\n' +
           format::money(d.income) + u" · "_s + count(d.passengers) + u" passagers"_s;
}

// Pixel heights of the tickets and of the other income. With a scale of 200000, 150000 of tickets
// and 50000 of other income take three quarters and one quarter of kHeight.
std::pair<qreal, qreal> DayBars::segments(int i) const {
    const DashDay& d = m_days[i];
    return {qreal(d.tickets) * kHeight / qreal(m_scale), qreal(d.other) * kHeight / qreal(m_scale)};
}

// The bars are painted and are not widgets, so the day under the pointer is worked out from its x
// position. Outside the columns, a tip still on show is hidden.
bool DayBars::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = columnAt(help->pos().x());
        if (i < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), toolTipOf(i), this);
        return true;
    }
    return ThemedWidget::event(e);
}

void DayBars::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const AppColors& c = AppContext(this).colors();
    const TextStyle small = TextLook(TextRole::bodySmall).resolve(this);
    p.setFont(small.font());
    p.setPen(small.color);
    // Only the columns crossing the area to repaint: a year is wider than any window.
    const int first = std::max(0, columnAt(e->rect().left()));
    // In the blank space left of the columns columnAt() gives -1, hence the start at 0. Columns
    // run from left to right, so the first one past the area ends the loop.
    for (int i = first; i < dayCount(); ++i) {
        const QRect col = columnRect(i);
        if (col.left() > e->rect().right())
            break;
        // Centres the bar in a column that its label may have widened: 40 px with a 16 px bar
        // leaves 12 on each side.
        const qreal x = col.left() + (col.width() - m_bar) / 2.0;
        const auto [tickets, other] = segments(i);
        // y grows downwards, so a bar starts at kHeight minus its height. The tickets stand on the
        // base line and the other income is stacked on top of them.
        p.fillRect(QRectF(x, kHeight - tickets, m_bar, tickets), c.brand);
        p.fillRect(QRectF(x, kHeight - tickets - other, m_bar, other), kAmber);
        p.drawText(QRectF(col.left(), kHeight + 6, col.width(), small.lineHeight), Qt::AlignCenter,
                   m_labels[i]);
    }
}

RouteLabelCell::RouteLabelCell(QString label, QString sub, QWidget* parent)
    : ThemedWidget(parent)
    , m_label(std::move(label))
    , m_sub(std::move(sub)) {
    // The width is whatever the grid leaves after the figures; the height stays that of the two
    // lines.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The accessible name keeps the full label even when the painted one is cut.
    setAccessibleName(m_label);
}

// Shortens the origin and keeps the destination whole. If a label takes 100 px, its end 40, and 70
// are available, the origin is cut to 30: "Ori… → Ville".
QString RouteLabelCell::fitted(const QString& label, const QFont& font, qreal width) {
    const QFontMetricsF fm(font);
    if (fm.horizontalAdvance(label) <= width)
        return label;
    const QString arrow = u" → "_s;
    // The last arrow counts, so "A → B → C" keeps " → C" and treats "A → B" as the origin.
    const qsizetype at = label.lastIndexOf(arrow);
    if (at > 0) {
        const QString end = label.mid(at); // " → " and the destination
        const qreal room = width - fm.horizontalAdvance(end);
        // Without room for even an ellipsis, the origin cannot be shown, and the fallback below
        // cuts the whole label.
        if (room >= fm.horizontalAdvance(u"…"_s)) {
            const QString origin = fm.elidedText(label.left(at), Qt::ElideRight, room);
            if (!origin.isEmpty())
                return origin + end;
        }
    }
    // Reached with no arrow or too little room. Cutting from the left keeps the end of the text,
    // where the destination stands.
    return fm.elidedText(label, Qt::ElideLeft, width);
}

QString RouteLabelCell::shownText() const {
    return fitted(m_label, routeStyle(AppContext(this)).font(), width());
}

// Asks for the width of the full, uncut texts; the cutting happens only when the layout gives
// less.
QSize RouteLabelCell::sizeHint() const {
    const AppContext ctx(this);
    const qreal w =
        std::max(textWidth(m_label, routeStyle(ctx)), textWidth(m_sub, ctx.text().bodySmall));
    return QSize(int(std::ceil(w)),
                 int(std::ceil(cellTextHeight(CellText{.text = m_label, .sub = m_sub}, ctx))));
}

// A minimum width of 0 lets the column become narrower than the name, which fitted() then
// shortens. The height does not give way.
QSize RouteLabelCell::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void RouteLabelCell::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    const TextStyle main = routeStyle(ctx);
    const TextStyle& small = ctx.text().bodySmall;
    const qreal h = main.lineHeight + small.lineHeight;
    // Centres the two lines as one block: lines of 20 and 16 px in a 50 px cell start at 7.
    const qreal top = (height() - h) / 2;
    drawTextLine(p, QRectF(0, top, width(), main.lineHeight), shownText(), main);
    drawTextLine(p, QRectF(0, top + main.lineHeight, width(), small.lineHeight), m_sub, small);
}

QString fillRateText(double rate) {
    // Rounds to a tenth and drops a zero decimal: 62.46 gives "62.5 %", while 61.97 rounds to 62
    // and gives "62 %".
    const double tenths = std::round(rate * 10) / 10;
    const bool whole = tenths == std::floor(tenths);
    return QString::number(tenths, 'f', whole ? 0 : 1) + u" %"_s;
}

// Stacks the cards, the bars and the panels in reading order. Two layout tests apply: compact
// alone turns the stations into a list, while only expanded puts lines and agents side by side, so
// medium has the station grid with stacked panels.
QWidget* dashboardFigures(const Dashboard& d, LayoutSize layout) {
    const bool compact = layout == LayoutSize::compact;
    auto* body = columnWidget(16);
    body->layout()->addWidget(metrics(d));
    body->layout()->addWidget(
        new Panel({.title = u"Recette par jour"_s,
                   .subtitle = u"Billets et autres recettes (bagages, fret, courrier)"_s,
                   .child = dayBars(d.byDay)}));
    body->layout()->addWidget(stationsPanel(d.byStation, compact));
    body->layout()->addWidget(twoUp(routesPanel(d.byRoute, compact), agentsPanel(d.byAgent),
                                    layout == LayoutSize::expanded));
    // The controls card above always gives the count, zero included; the panel with the details
    // appears only when there are some.
    if (!d.controls.isEmpty())
        body->layout()->addWidget(controlsPanel(d.controls));
    return body;
}

} // namespace ovra::features
