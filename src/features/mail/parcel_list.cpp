/*
 * Turns the mail counter's parcels into rows and shows them either as a table or as a column of
 * compact blocks. Both views are given the same ParcelLines pointer and look a record up by its
 * index when a row or block is built, so they hold no list of their own. The table's column widths
 * are measured from the records present when it is created. In both views a tap ends in the
 * caller's open function, which gets the parcel's code.
 */
#include "features/mail/parcel_list.h"

#include "core/format.h"
#include "core/theme/app_colors.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/ink.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "features/mail/parcel_ui.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// One parcel of the compact list, opened by a tap, Enter or Space.
class ParcelBlock : public ThemedWidget {
public:
    ParcelBlock(const ParcelLine& parcel, std::function<void()> onTap, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_ink(new Ink(this)) {
        const Parcel& p = parcel.parcel;
        // Also Enter and Space, without their repeats while the key is held.
        new TapArea(this, m_ink, std::move(onTap));
        // Focus is accepted by Tab but not by a click.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(20, 14, 20, 14);
        col->setSpacing(6);
        auto* top = new QHBoxLayout;
        top->addWidget(new CodeChip(p.code, this));
        top->addStretch(1);
        const BadgeLook status = statusLook(p.status);
        top->addWidget(new StatusBadge(status.label, status.tone, true, this));
        col->addLayout(top);
        col->addWidget(new RichLabel(p.recipientName, TextLook(TextRole::titleSmall), this));
        auto* line = new RichLabel(p.from.city + u" → "_s + p.to.city + u" · "_s + p.size.label() +
                                       u" · "_s + p.nature,
                                   TextLook(TextRole::bodySmall), this);
        col->addWidget(line);
        auto* badges = new FlowBox(8, 6, this);
        badges->add(paymentBadge(p));
        // The mark comes on top of the status badge above, whereas the table's status cell shows
        // one or the other.
        if (!parcel.later.isEmpty())
            badges->add(new StatusBadge(parcel.later, Tone::info, true));
        col->addWidget(badges);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        QPainter p(this);
        QPainterPath shape;
        shape.addRect(QRectF(rect()));
        m_ink->paint(p, shape, ctx.theme().hoverColor, ctx.theme().splashColor);
        // The 2 px pen straddles the rectangle's edge, so the inset keeps the whole ring inside
        // the widget. In a 100 by 50 block the rectangle runs from 2 to 98 and from 1 to 49, and
        // the stroke covers 1 to 99 and 0 to 50.
        if (hasFocus()) {
            p.setPen(QPen(fixed::focusRing(), 2));
            p.drawRect(QRectF(rect()).adjusted(2, 1, -2, -1));
        }
    }
    // The ring is painted from hasFocus(), so gaining or losing the focus asks for a repaint.
    void focusInEvent(QFocusEvent* e) override {
        ThemedWidget::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent* e) override {
        ThemedWidget::focusOutEvent(e);
        update();
    }

private:
    // Made before the constructor's body runs, because TapArea takes it there; paintEvent draws
    // it.
    Ink* m_ink;
};

} // namespace

// Keeps the order of the parcels. The mark is worked out once against now and counts in
// ParcelLine's equality, so a mark that has changed makes the line differ even when its parcel is
// the same.
QList<ParcelLine> parcelLines(const QList<Parcel>& parcels, const QDateTime& now) {
    QList<ParcelLine> out;
    out.reserve(parcels.size());
    for (const Parcel& p : parcels)
        out.append({.parcel = p, .later = notBefore(p, now)});
    return out;
}

namespace {

// A non-empty mark takes the place of the status. parcelColumns measures the label returned here,
// so the column fits whichever is shown.
CellBadge statusCell(const ParcelLine& line) {
    if (!line.later.isEmpty())
        return CellBadge{line.later, Tone::info, true};
    return CellBadge{statusLook(line.parcel.status).label, statusLook(line.parcel.status).tone,
                     true};
}

TRow parcelRow(const ParcelLine& line, const std::function<void(const QString&)>& open) {
    const Parcel& p = line.parcel;
    // The second line of the route is the destination's name until a departure number is set.
    // Number 12 with car B7 gives "Départ 12 · car B7"; a car without a number is not shown.
    QString route = p.to.name;
    if (p.departureNumber) {
        route = u"Départ "_s + QString::number(*p.departureNumber);
        if (p.departureBus && !p.departureBus->isEmpty())
            route += u" · car "_s + *p.departureBus;
    }
    const BadgeLook pay = paymentLook(p);
    // The tap handler holds its own copies of the code and of open, since line is only a
    // reference.
    return {.cells = {CellCode{p.code},
                      CellText{.text = p.recipientName,
                               .sub = format::phone(p.recipientPhone),
                               .strong = true},
                      CellText{.text = p.from.city + u" → "_s + p.to.city, .sub = route},
                      CellText{.text = p.size.label(), .sub = p.nature},
                      CellBadge{pay.label, pay.tone, false}, statusCell(line),
                      CellText{.text = format::shortDate(p.createdAt),
                               .sub = format::time(p.createdAt)}},
            .onTap = [open, code = p.code] { open(code); }};
}

} // namespace

QList<Col> parcelColumns(const QList<ParcelLine>& lines, const AppContext& ctx) {
    // The badge columns take what their widest mark needs, and leave the rest to the route and
    // the recipient, which would be cut first.
    const auto header = [&](const QString& label) {
        return std::ceil(textWidth(label, ctx.text().labelSmall));
    };
    // Starting from the headers keeps them readable when the list is empty or its badges are
    // short. A header of 45 with badges of 60.3 and 52 gives 61, rounded up so that no fraction is
    // cut off.
    qreal statusWidth = header(u"Statut"_s);
    qreal payWidth = header(u"Paiement"_s);
    for (const ParcelLine& line : lines) {
        // The flag passed to measure is the one the cell's badge is built with: true for the
        // status, false for the payment.
        statusWidth = std::max(
            statusWidth, std::ceil(StatusBadge::measure(statusCell(line).label, true).width()));
        payWidth = std::max(
            payWidth,
            std::ceil(StatusBadge::measure(paymentLook(line.parcel).label, false).width()));
    }
    // The route reads whole (cut, "Abidjan → Bo…" no longer tells Bouaké from Bondoukou); the
    // code and the date take what they need, the recipient and the parcel share the rest.
    return {Col{.label = u"Code"_s, .flex = 0},
            Col{u"Destinataire"_s, 3},
            Col{.label = u"Trajet"_s, .flex = 3, .whole = true},
            Col{u"Colis"_s, 2},
            Col{u"Paiement"_s, 1, payWidth},
            Col{u"Statut"_s, 1, statusWidth},
            Col{.label = u"Date"_s, .flex = 0, .align = Qt::AlignRight, .whole = true}};
}

// The row builder keeps the raw pointer, so lines must live as long as the grid may ask for rows.
DataGrid* parcelTable(ParcelLines* lines, const AppContext& ctx,
                      std::function<void(const QString& code)> open) {
    return new DataGrid(
        {.columns = parcelColumns(lines->items(), ctx),
         .model = lines,
         .row = [lines, open = std::move(open)](int i) { return parcelRow(lines->at(i), open); }});
}

// As with the table, lines must outlive the list's use of the builder. Each block gets its own
// copy of open and of the code, and needs neither the record nor the builder when tapped.
LazyColumn* parcelBlocks(ParcelLines* lines, std::function<void(const QString& code)> open) {
    auto* rows = new LazyColumn({.build = [lines, open = std::move(open)](int i) -> QWidget* {
                                    const ParcelLine& line = lines->at(i);
                                    return new ParcelBlock(
                                        line, [open, code = line.parcel.code] { open(code); });
                                }},
                                lines);
    rows->setObjectName(u"parcelList"_s);
    return rows;
}

} // namespace ovra::features
