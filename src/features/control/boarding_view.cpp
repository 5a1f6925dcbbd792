/*
 * Turns a boarding into the strings, tones and flags that the screen's widgets show.
 * BoardingView::of takes the figures from the departure's counts, the filter labels and the shown
 * list from the passengers, and the empty state from the filter. It relies on three static
 * functions of BoardingScreen, which hold the rules for filtering, for rounding and for the closed
 * line. Nothing is kept between calls, so a new boarding or another filter means a new view.
 */
#include "features/control/boarding_view.h"

#include "core/format.h"
#include "features/departures/departure_visuals.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ovra::features {

QList<BoardPassenger> BoardingScreen::listOf(const QList<BoardPassenger>& all, Show show) {
    QList<BoardPassenger> out;
    switch (show) {
    case Show::waiting:
        for (const BoardPassenger& p : all)
            if (!p.boarded)
                out.append(p);
        break;
    case Show::boarded:
        for (const BoardPassenger& p : all)
            if (p.boarded)
                out.append(p);
        // Latest first; those without a time last.
        std::stable_sort(out.begin(), out.end(),
                         [](const BoardPassenger& a, const BoardPassenger& b) {
                             // A missing time decides by presence alone: timed against untimed is
                             // true, untimed against timed or untimed is false. This keeps the
                             // strict ordering that std::stable_sort requires and leaves untimed
                             // passengers in their incoming order.
                             if (!a.boardedAt || !b.boardedAt)
                                 return a.boardedAt.has_value() && !b.boardedAt.has_value();
                             return *a.boardedAt > *b.boardedAt;
                         });
        break;
    case Show::all:
        out = all;
        break;
    }
    return out;
}

qint64 BoardingScreen::boardedPercent(qint64 boarded, qint64 sold) {
    // With nothing sold the answer is 0, which avoids a division by zero.
    if (sold == 0)
        return 0;
    // For example, 2 boarded of 3 sold is 66.67 and gives 67, and 1 of 8 is 12.5 and gives 13.
    return qint64(std::llround(double(boarded) * 100.0 / double(sold)));
}

QString BoardingScreen::closedDetail(const Departure& d, const BoardCounts& counts) {
    if (!d.controlHeadcount)
        return QString::number(counts.boarded) + u" passagers montés · "_s +
               QString::number(counts.absent) + u" absent(s)"_s;
    // Positive when more people were counted than scanned: 42 counted and 40 boarded read "écart
    // +2". With 39 counted it is "écart -1", the minus coming from QString::number, and a zero gap
    // gets no sign.
    const qint64 gap = *d.controlHeadcount - counts.boarded;
    QString out = QString::number(*d.controlHeadcount) + u" comptés à bord · "_s +
                  QString::number(counts.boarded) + u" scannés · écart "_s +
                  (gap >= 1 ? u"+"_s : QString()) + QString::number(gap);
    if (d.controlNote && !d.controlNote->isEmpty())
        out += u" · "_s + *d.controlNote;
    return out;
}

// Sets the title alone; the member defaults leave no badge and keep open and canValidate false.
BoardingView BoardingView::waiting() {
    BoardingView v;
    v.title = u"Contrôle"_s;
    return v;
}

BoardingView BoardingView::of(const Boarding& b, BoardingScreen::Show filter) {
    using Show = BoardingScreen::Show;
    const Departure& d = b.departure;
    const BoardCounts& c = b.counts;
    BoardingView v;
    v.title = u"Contrôle · "_s + d.title();
    v.subtitle = d.fromName + u" → "_s + d.toCity + u" · "_s + d.bus.label();
    if (d.driver)
        v.subtitle += u" · "_s + d.driver->name;
    v.badge = departureBadgeCell(d);
    v.open = d.status.isOpen();
    // Says only that something was sold; whether the boarding still runs is carried apart in open.
    v.canValidate = c.sold != 0;
    v.passengersTab =
        u"Passagers · "_s + QString::number(c.boarded) + u"/"_s + QString::number(c.sold);

    // Without a headcount there is no gap to judge, so the closed summary keeps the success tone.
    const bool gapKnown = d.controlHeadcount.has_value();
    const qint64 gap = gapKnown ? *d.controlHeadcount - c.boarded : 0;
    v.closedTone = gapKnown && gap != 0 ? ui::Tone::warning : ui::Tone::success;
    v.closedTitle =
        d.departedAt ? u"Parti à "_s + format::time(*d.departedAt) : u"Départ clôturé"_s;
    v.closedDetail = BoardingScreen::closedDetail(d, c);

    v.figures[0] = {QString::number(c.boarded) + u" / "_s + QString::number(c.sold),
                    c.sold != 0
                        ? QString::number(BoardingScreen::boardedPercent(c.boarded, c.sold)) +
                              u" % montés"_s
                        : u"Aucun ticket"_s};
    // Requires a sale, so 0 / 0 does not earn the badge.
    v.complete = c.sold > 0 && c.boarded == c.sold;
    v.figures[1] = {QString::number(c.absent),
                    c.absent != 0 ? u"Tickets pas encore scannés"_s : u"Personne n’attend"_s};
    v.figures[2] = {QString::number(c.free),
                    u"sur "_s + QString::number(c.capacity) + u" places"_s};
    v.figures[3] = {QString::number(c.cargoLoaded) + u" / "_s + QString::number(c.cargoItems),
                    QString::number(c.parcels) + u" colis courrier"_s};

    // Both lists are built whatever the filter, because the labels show all the sizes at once.
    const QList<BoardPassenger> waitingList = BoardingScreen::listOf(b.passengers, Show::waiting);
    const QList<BoardPassenger> boarded = BoardingScreen::listOf(b.passengers, Show::boarded);
    v.listSubtitle = v.open ? u"Touchez un passager pour le faire monter sans scan."_s : QString();
    v.filterLabels = {(v.open ? u"À monter · "_s : u"Absents · "_s) +
                          QString::number(waitingList.size()),
                      u"À bord · "_s + QString::number(boarded.size()),
                      u"Tous · "_s + QString::number(b.passengers.size())};
    v.shown = filter == Show::waiting   ? waitingList
              : filter == Show::boarded ? boarded
                                        : b.passengers;
    // An empty waiting list means either no passenger at all or everyone aboard; the other two
    // filters share one empty state.
    if (v.shown.isEmpty()) {
        if (filter != Show::waiting)
            v.empty = Empty::nobodyAboard;
        else
            v.empty = b.passengers.isEmpty() ? Empty::noTicket : Empty::allAboard;
    }
    return v;
}

} // namespace ovra::features
