#include "features/control/boarding_screen.h"

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/navigator.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/ink.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scan_focus.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "features/control/mail_control.h"
#include "features/control/scan_field.h"
#include "features/control/scan_result_page.h"
#include "features/control/validate_control_sheet.h"
#include "features/departures/departure_visuals.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// Puts `with` in the holder `box` in place of what `slot` held.
template <class T>
void place(QWidget* box, QPointer<T>& slot, T* with) {
    replaceLater(slot, with);
    if (with)
        box->layout()->addWidget(with);
    box->setVisible(with != nullptr);
}

// The seat number on a 40 × 40 tile: success colours once aboard.
class SeatTile : public ThemedWidget {
public:
    SeatTile(QString seat, bool boarded)
        : m_seat(std::move(seat))
        , m_boarded(boarded) {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        const AppColors& c = ctx.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        drawRoundedBox(p, r, 8, m_boarded ? c.successBg : c.surfaceSubtle,
                       m_boarded ? c.successLine : c.border, 1);
        const TextStyle st = Tnum::tnum(ctx.text().titleSmall);
        drawTextLine(p, QRectF(rect()), m_seat, st, Qt::AlignHCenter,
                     m_boarded ? c.successFg : c.text);
    }

private:
    QString m_seat;
    bool m_boarded;
};

// The bar under the page in the compact layout: surface with a hairline on top.
class BottomBar : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, 0, width(), 1), c.border);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Row

PassengerRow::PassengerRow(const BoardPassenger& passenger, std::function<void()> onTap,
                           QWidget* parent)
    : ThemedWidget(parent)
    , m_passenger(passenger)
    , m_onTap(std::move(onTap))
    , m_tile(new SeatTile(passenger.seat, passenger.boarded))
    , m_badge(nullptr)
    , m_ink(new Ink(this)) {
    setObjectName(u"passengerRow"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (m_onTap) {
        new TapArea(this, m_ink, m_onTap);
        setCursor(Qt::PointingHandCursor);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, m_onTap ? 40 : 16, 12);
    row->setSpacing(space::md);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new RichLabel(passenger.name, TextLook(TextRole::titleSmall), this);
    name->setMaxLines(1);
    auto* line = new RichLabel(detail(passenger), TextLook(TextRole::bodySmall), this);
    line->setMaxLines(1);
    names->addWidget(name);
    names->addWidget(line);
    row->addLayout(names, 1);

    if (passenger.boarded) {
        const QString at = passenger.boardedAt ? format::time(*passenger.boardedAt) : QString();
        m_badge = new StatusBadge(QString(u"À bord "_s + at).trimmed(), Tone::success, true, this);
    } else if (passenger.balance < 1) {
        m_badge = new StatusBadge(u"À monter"_s, Tone::neutral, true, this);
    } else {
        m_badge = new StatusBadge(u"Reste "_s + format::money(passenger.balance), Tone::warning,
                                  true, this);
    }
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
}

QString PassengerRow::detail(const BoardPassenger& p) {
    QString out = p.destination + u" · "_s + p.code;
    if (p.online)
        out += u" · en ligne"_s;
    return out;
}

void PassengerRow::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_onTap)
        return;
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    const QPainterPath card = Panel::clipFor(this);
    if (!card.isEmpty())
        shape = shape.intersected(card);
    m_ink->paint(p, shape, ctx.theme().hoverColor, ctx.theme().splashColor);
    drawIcon(p, QRectF(width() - 16 - 16, (height() - 16) / 2.0, 16, 16), icons::openMarker, 16,
             ctx.colors().textMuted);
}

// ---------------------------------------------------------------------------------------
// Screen

BoardingScreen::BoardingScreen(state::ProviderScope& scope, QString departureId, QWidget* parent)
    : ThemedWidget(parent)
    , m_id(std::move(departureId))
    , m_scope(scope)
    , m_busy([this](bool on) {
        m_scan->setBusy(on);
        m_scanButton->setBusy(on);
        m_scanButton->setEnabled(!on);
    }) {
    setObjectName(u"boardingScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_headerBox = columnWidget(0);
    m_gapAfterHeader = new QWidget;
    m_stateBox = columnWidget(0);
    m_tabsBox = columnWidget(0);
    m_passengersBox = columnWidget(16);
    m_scan = new ScanField(u"Scannez le ticket ou tapez son code"_s, icons::scanCode);
    m_scanPanel = new Panel({.child = m_scan, .padding = QMargins(16, 16, 16, 16)});
    // Closed summary or scan panel, counters, list: each in its holder, in this order.
    for (int i = 0; i < 4; ++i)
        m_passengersBox->layout()->addWidget(i == 1 ? m_scanPanel : columnWidget(0));
    auto* mailBox = columnWidget(0);
    mailBox->setObjectName(u"mailBox"_s);

    auto* content = columnWidget(0);
    auto* col = static_cast<QVBoxLayout*>(content->layout());
    col->addWidget(m_headerBox);
    col->addWidget(m_gapAfterHeader);
    col->addWidget(m_stateBox);
    col->addWidget(m_tabsBox);
    col->addSpacing(space::lg);
    col->addWidget(m_passengersBox);
    col->addWidget(mailBox);
    const QString id = m_id;
    state::ProviderScope* s = &m_scope;
    m_page = new PageScroll({.children = {content},
                             .onRefresh = [s, id]() -> QCoro::Task<> {
                                 s->invalidate(boardingProvider(id));
                                 try {
                                     co_await s->future(boardingProvider(id));
                                 } catch (...) {
                                     // The failure shows on the page; the pull just ends.
                                 }
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page, 1);

    m_bottom = new BottomBar;
    auto* bar = new QHBoxLayout(m_bottom);
    bar->setContentsMargins(space::lg, space::md, space::lg, space::md);
    bar->setSpacing(space::md);
    m_bottomValidate = outlinedButton(u"Valider"_s);
    m_scanButton = filledButton(u"Scanner un ticket"_s, icons::scan);
    bar->addWidget(m_bottomValidate);
    bar->addWidget(m_scanButton, 1);
    outer->addWidget(m_bottom);
    connect(m_bottomValidate, &QAbstractButton::clicked, this, [this] { spawn(validate()); });
    connect(m_scanButton, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            m_scan->takeFocus();
    });
    connect(m_scan, &ScanField::submitted, this, &BoardingScreen::submitTyped);
    // A ticket read with the focus on nothing that takes text (a filter, a row just boarded,
    // the page) goes into the scan field; after a sheet or an action the field has the keys.
    ScanFocus::attach(this, m_scan->field());

    m_value =
        scope.watch(this, boardingProvider(m_id), [this](const state::AsyncValue<Boarding>& v) {
            m_value = v;
            render();
        });
    render();
}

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
    if (sold == 0)
        return 0;
    return qint64(std::llround(double(boarded) * 100.0 / double(sold)));
}

QString BoardingScreen::closedDetail(const Departure& d, const BoardCounts& counts) {
    if (!d.controlHeadcount)
        return QString::number(counts.boarded) + u" passagers montés · "_s +
               QString::number(counts.absent) + u" absent(s)"_s;
    const qint64 gap = *d.controlHeadcount - counts.boarded;
    QString out = QString::number(*d.controlHeadcount) + u" comptés à bord · "_s +
                  QString::number(counts.boarded) + u" scannés · écart "_s +
                  (gap >= 1 ? u"+"_s : QString()) + QString::number(gap);
    if (d.controlNote && !d.controlNote->isEmpty())
        out += u" · "_s + *d.controlNote;
    return out;
}

bool BoardingScreen::isOpen() const {
    return m_value.hasValue() && m_value.value().departure.status.isOpen();
}

Button* BoardingScreen::validateButton() const {
    if (m_headerValidate && m_headerValidate->isVisibleTo(m_header))
        return m_headerValidate;
    return m_bottom->isVisible() ? m_bottomValidate : nullptr;
}

QList<PassengerRow*> BoardingScreen::rows() const {
    return m_list ? m_list->findChildren<PassengerRow*>() : QList<PassengerRow*>();
}

void BoardingScreen::setFilter(Show show) {
    if (show == m_filter)
        return;
    m_filter = show;
    render();
}

void BoardingScreen::setTab(Tab tab) {
    if (tab == m_tab)
        return;
    m_tab = tab;
    render();
    if (m_tab == Tab::passengers && isOpen())
        m_scan->takeFocus();
}

void BoardingScreen::renderHeader() {
    const bool compact = AppContext(this).compact();
    m_gapAfterHeader->setFixedHeight(compact ? 16 : 24);
    const auto back = [this] { m_scope.read(navigatorProvider)->go(loc::control()); };
    PageHeader* header = nullptr;
    m_headerValidate = nullptr;
    if (!m_value.hasValue()) {
        header = new PageHeader({.title = u"Contrôle"_s, .onBack = back});
    } else {
        const Boarding& b = m_value.value();
        const Departure& d = b.departure;
        QString subtitle = d.fromName + u" → "_s + d.toCity + u" · "_s + d.bus.label();
        if (d.driver)
            subtitle += u" · "_s + d.driver->name;
        QList<QWidget*> actions;
        if (!compact && d.status.isOpen()) {
            Button* validate = filledButton(u"Valider le départ"_s, icons::validateDeparture);
            validate->setEnabled(b.counts.sold != 0);
            connect(validate, &QAbstractButton::clicked, this, [this] { spawn(this->validate()); });
            actions.append(validate);
            m_headerValidate = validate;
        }
        header = new PageHeader({.title = u"Contrôle · "_s + d.title(),
                                 .subtitle = subtitle,
                                 .actions = actions,
                                 .onBack = back,
                                 .badge = departureBadge(d)});
    }
    place(m_headerBox, m_header, header);
}

void BoardingScreen::render() {
    renderHeader();
    const bool compact = AppContext(this).compact();
    auto* mailBox = m_page->findChild<QWidget*>(u"mailBox"_s);

    if (!m_value.hasValue()) {
        const int kind = m_value.hasError() ? 1 : 0;
        if (kind != m_stateKind || !m_state) {
            QWidget* shown = nullptr;
            if (kind == 1) {
                const QString id = m_id;
                shown = errorPanel(m_value.error(),
                                   [this, id] { m_scope.invalidate(boardingProvider(id)); });
            } else {
                shown = loadingPanel(4);
            }
            place(m_stateBox, m_state, shown);
            m_stateKind = kind;
        }
        m_tabsBox->hide();
        m_passengersBox->hide();
        mailBox->hide();
        m_bottom->hide();
        return;
    }
    place(m_stateBox, m_state, static_cast<QWidget*>(nullptr));
    m_stateKind = -1;

    const Boarding& b = m_value.value();
    const bool open = b.departure.status.isOpen();
    auto* tabs = new Segmented<Tab>(
        {.options = {{Tab::passengers, u"Passagers · "_s + QString::number(b.counts.boarded) +
                                           u"/"_s + QString::number(b.counts.sold)},
                     {Tab::mail, u"Courrier"_s}},
         .value = m_tab,
         .onChanged = [this](const Tab& t) { setTab(t); },
         .expand = compact});
    replaceLater(m_tabs, tabs);
    m_tabsBox->layout()->addWidget(tabs);
    m_tabsBox->layout()->setAlignment(tabs, compact ? Qt::Alignment() : Qt::AlignLeft);
    m_tabsBox->show();

    // The mail tab keeps its control (and what is typed in it) while the open flag holds.
    if (m_tab == Tab::mail) {
        if (m_mail && m_mail->isOpen() != open)
            replaceLater(m_mail, nullptr);
        if (!m_mail) {
            m_mail = new MailControl(m_scope, m_id, open, mailBox);
            mailBox->layout()->addWidget(m_mail);
            // A parcel's code read with the focus on nothing goes into the tab's own field.
            QList<QWidget*> others;
            if (m_mail->scanField())
                others.append(m_mail->scanField()->field());
            ScanFocus::attach(this, m_scan->field(), others);
        }
        mailBox->show();
        m_passengersBox->hide();
        m_bottom->hide();
        return;
    }
    mailBox->hide();
    m_passengersBox->show();

    auto* holders = static_cast<QVBoxLayout*>(m_passengersBox->layout());
    QWidget* closedBox = holders->itemAt(0)->widget();
    QWidget* countersBox = holders->itemAt(2)->widget();

    if (!open) {
        const Departure& d = b.departure;
        const bool gapKnown = d.controlHeadcount.has_value();
        const qint64 gap = gapKnown ? *d.controlHeadcount - b.counts.boarded : 0;
        const Tone tone = gapKnown && gap != 0 ? Tone::warning : Tone::success;
        auto* summary = columnWidget(0);
        summary->setObjectName(u"closedSummary"_s);
        auto* sc = static_cast<QVBoxLayout*>(summary->layout());
        sc->addWidget(new FeaturedIcon(icons::validateDeparture, tone, 48), 0, Qt::AlignHCenter);
        sc->addSpacing(space::md);
        auto* title = new RichLabel(d.departedAt ? u"Parti à "_s + format::time(*d.departedAt)
                                                 : u"Départ clôturé"_s,
                                    TextLook(TextRole::titleMedium));
        title->setAlignment(Qt::AlignHCenter);
        sc->addWidget(title);
        sc->addSpacing(space::xs);
        auto* detail =
            new RichLabel(closedDetail(d, b.counts),
                          TextLook(TextRole::bodyMedium).color(&AppColors::textSecondary));
        detail->setAlignment(Qt::AlignHCenter);
        sc->addWidget(detail);
        auto* panel = new Panel({.child = summary});
        place<QWidget>(closedBox, m_closed, panel);
        m_scanPanel->hide();
    } else {
        place<QWidget>(closedBox, m_closed, nullptr);
        m_scanPanel->show();
    }

    const BoardCounts& c = b.counts;
    QList<QWidget*> metrics;
    metrics.append(new Metric(
        {.label = u"À bord"_s,
         .value = QString::number(c.boarded) + u" / "_s + QString::number(c.sold),
         .caption = c.sold != 0
                        ? QString::number(boardedPercent(c.boarded, c.sold)) + u" % montés"_s
                        : u"Aucun ticket"_s,
         .badge = c.sold > 0 && c.boarded == c.sold
                      ? new StatusBadge(u"Complet"_s, Tone::success, true)
                      : nullptr,
         .icon = icons::boarded}));
    metrics.append(new Metric(
        {.label = u"À monter"_s,
         .value = QString::number(c.absent),
         .caption = c.absent != 0 ? u"Tickets pas encore scannés"_s : u"Personne n’attend"_s,
         .icon = icons::notBoarded}));
    metrics.append(new Metric({.label = u"Places libres"_s,
                               .value = QString::number(c.free),
                               .caption = u"sur "_s + QString::number(c.capacity) + u" places"_s,
                               .icon = icons::seat}));
    metrics.append(new Metric(
        {.label = u"Soute"_s,
         .value = QString::number(c.cargoLoaded) + u" / "_s + QString::number(c.cargoItems),
         .caption = QString::number(c.parcels) + u" colis courrier"_s,
         .icon = icons::luggage}));
    auto* grid = new Grid({.children = metrics,
                           .columns = {.compact = 2, .medium = 4, .expanded = 4},
                           .spacing = 16,
                           .compactSpacing = 8});
    QPointer<QWidget> countersSlot = m_counters.data();
    place<QWidget>(countersBox, countersSlot, grid);
    m_counters = grid;

    renderPassengers();

    m_bottom->setVisible(compact && open);
    m_bottomValidate->setEnabled(c.sold != 0);
    if (open && !m_focusedOnce) {
        m_focusedOnce = true;
        m_scan->takeFocus();
    }
}

void BoardingScreen::renderPassengers() {
    const Boarding& b = m_value.value();
    const bool open = b.departure.status.isOpen();
    const bool compact = AppContext(this).compact();
    auto key = std::make_tuple(b.passengers, m_filter, open, compact);
    if (m_list && m_listKey == key)
        return;
    m_listKey = key;
    auto* listBox = static_cast<QVBoxLayout*>(m_passengersBox->layout())->itemAt(3)->widget();

    const QList<BoardPassenger> waiting = listOf(b.passengers, Show::waiting);
    const QList<BoardPassenger> boarded = listOf(b.passengers, Show::boarded);
    auto* body = columnWidget(0);
    auto* col = static_cast<QVBoxLayout*>(body->layout());
    auto* filter = new Segmented<Show>(
        {.options = {{Show::waiting, (open ? u"À monter · "_s : u"Absents · "_s) +
                                         QString::number(waiting.size())},
                     {Show::boarded, u"À bord · "_s + QString::number(boarded.size())},
                     {Show::all, u"Tous · "_s + QString::number(b.passengers.size())}},
         .value = m_filter,
         .onChanged = [this](const Show& s) { setFilter(s); },
         .expand = compact});
    auto* filterRow = new QWidget;
    auto* fr = new QHBoxLayout(filterRow);
    fr->setContentsMargins(space::lg, space::md, space::lg, space::md);
    fr->addWidget(filter, compact ? 1 : 0);
    if (!compact)
        fr->addStretch(1);
    col->addWidget(filterRow);
    col->addWidget(new Divider);
    m_filterSwitch = filter;

    const QList<BoardPassenger> shown = m_filter == Show::waiting   ? waiting
                                        : m_filter == Show::boarded ? boarded
                                                                    : b.passengers;
    if (shown.isEmpty()) {
        const bool none = b.passengers.isEmpty();
        if (m_filter == Show::waiting)
            col->addWidget(new EmptyState(
                {.icon = icons::successCheck,
                 .title = none ? u"Aucun ticket vendu"_s : u"Tout le monde est à bord"_s,
                 .padding = 32}));
        else
            col->addWidget(new EmptyState(
                {.icon = icons::people, .title = u"Personne à bord"_s, .padding = 32}));
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (i > 0)
            col->addWidget(new Divider);
        const BoardPassenger& p = shown[i];
        std::function<void()> tap;
        if (open && !p.boarded)
            tap = [this, p] { spawn(manual(p)); };
        col->addWidget(new PassengerRow(p, std::move(tap)));
    }
    auto* panel = new Panel(
        {.title = u"Passagers"_s,
         .subtitle = open ? u"Touchez un passager pour le faire monter sans scan."_s : QString(),
         .child = body,
         .padding = QMargins()});
    place<QWidget>(listBox, m_list, panel);
}

void BoardingScreen::submitTyped(const QString& typed) {
    const ScannedTicket read = ScannedTicket::of(typed);
    if (!read.isEmpty())
        spawn(check(read.code, read.qr, std::nullopt));
}

QCoro::Task<> BoardingScreen::check(std::optional<QString> code, std::optional<QString> qr,
                                    std::optional<QString> ticketId) {
    state::ProviderScope* scope = &m_scope;
    const QString id = m_id;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    std::function<QCoro::Task<CheckInResult>()> send = [scope, id, repo, code, qr,
                                                        ticketId]() -> QCoro::Task<CheckInResult> {
        CheckInResult result = co_await repo->checkIn(id, code, qr, ticketId);
        scope->invalidate(boardingProvider(id));
        scope->invalidate(departuresProvider);
        co_return result;
    };
    std::function<QCoro::Task<bool>(QWidget*, CheckInResult)> show = [](QWidget* owner,
                                                                        CheckInResult result) {
        return showScanResult(owner, std::move(result), false);
    };
    co_await checkFromField<CheckInResult>(this, m_busy, m_scan, u"boarding check"_s,
                                           std::move(send), std::move(show));
}

QCoro::Task<> BoardingScreen::manual(BoardPassenger p) {
    Alive<BoardingScreen> alive(this);
    const bool yes =
        co_await confirm(this, u"Faire monter"_s, icons::boarded,
                         p.name + u" · place "_s + p.seat + u" · "_s + p.destination +
                             u".\nVérifiez son ticket papier (code "_s + p.code + u")."_s,
                         u"Faire monter sans scan ?"_s);
    if (!yes || !alive)
        co_return;
    co_await check(std::nullopt, std::nullopt, p.ticketId);
}

QCoro::Task<> BoardingScreen::validate() {
    if (!m_value.hasValue())
        co_return;
    Alive<BoardingScreen> alive(this);
    const Boarding boarding = m_value.value();
    state::ProviderScope* scope = &m_scope;
    const bool done = co_await showValidateControl(this, *scope, boarding);
    if (done && alive)
        scope->read(navigatorProvider)->go(loc::departure(boarding.departure.id));
}

} // namespace ovra::features
