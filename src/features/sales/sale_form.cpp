#include "features/sales/sale_form.h"

#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/format.h"
#include "core/messages.h"
#include "core/platform/haptics.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/boxes.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/form.h"
#include "core/widgets/ink.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "features/departures/seat_map_view.h"

#include <cmath>

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// One payment method: icon and label, brand-tinted when chosen, dimmed while the ticket is free.
class PayOption : public InkButton<> {
public:
    PayOption(PayMethod method, QWidget* parent = nullptr)
        : InkButton<>(parent)
        , m_method(method) {
        setObjectName(u"pay:"_s + method.label());
        setCursor(Qt::PointingHandCursor);
    }
    void set(bool selected, bool tappable) {
        m_selected = selected;
        setEnabled(tappable);
        update();
    }
    bool isSelected() const { return m_selected; }
    // The focus ring shows (focus reached by Tab).
    bool showsFocus() const { return m_keyboardFocus && hasFocus(); }
    // As wide as the label needs on two lines at most: the grid takes fewer columns before
    // it cuts "Orange Money", not before it breaks it. The icon comes beside the label where
    // there is room for both (the narrow form beside the seat map at 1100 px has none).
    QSize sizeHint() const override {
        const AppContext ctx(this);
        return {int(std::ceil(2 * kPad + labelWidth(ctx.text().labelLarge))),
                ctx.compact() ? 52 : 46};
    }
    QSize minimumSizeHint() const override { return {80, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppContext ctx(this);
        const AppColors& c = ctx.colors();
        if (!isEnabled())
            p.setOpacity(0.5);
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        p.fillPath(shape, m_selected ? c.brandBg : c.surface);
        p.strokePath(shape, QPen(m_selected ? c.brand : c.borderStrong, m_selected ? 1.5 : 1));
        ink()->paint(p, shape, c.surfaceSubtle, c.border);
        if (showsFocus())
            drawRoundedBox(p, box, 10, QColor(), fixed::focusRing(), metrics::fieldFocusWidth);
        const QColor fg = m_selected ? c.brandFg : c.text;
        TextStyle style = ctx.text().labelLarge;
        const QString label = m_method.label();
        const bool withIcon = width() >= 2 * kPad + kIconRoom + labelWidth(style);
        const qreal icon = withIcon ? kIconRoom : 0;
        // One line when it fits, else broken between words.
        const QStringList lines = linesOf(label, width() - 2 * kPad - icon, style);
        qreal textW = 0;
        for (const QString& line : lines)
            textW = std::max(textW, textWidth(line, style));
        const qreal w = icon + textW;
        const qreal x = std::max(kPad, (width() - w) / 2);
        if (withIcon) {
            const bool cash = m_method == PayMethod::cash;
            drawIcon(p, QRectF(x, 0, 16, height()), cash ? icons::banknotes : icons::phone, 16, fg);
        }
        const qreal lineH = style.lineHeight;
        const qreal top = (height() - lineH * lines.size()) / 2;
        for (qsizetype i = 0; i < lines.size(); ++i)
            drawTextLine(p, QRectF(x + icon, top + i * lineH, width() - x - icon - 4, lineH),
                         lines[i], style, Qt::AlignLeft, fg);
    }

    static constexpr qreal kPad = 8;
    static constexpr qreal kIconRoom = 16 + 8; // the icon and its gap to the label

    // The label's width on two lines at most (its widest word when it breaks in two).
    qreal labelWidth(const TextStyle& style) const {
        qreal word = 0;
        for (const QString& w : m_method.label().split(u' '))
            word = std::max(word, textWidth(w, style));
        return linesOf(m_method.label(), word, style).size() <= 2
                   ? word
                   : textWidth(m_method.label(), style);
    }

    // The words of `text` gathered into lines of at most `room` wide (a word wider than that
    // has a line of its own).
    static QStringList linesOf(const QString& text, qreal room, const TextStyle& style) {
        QStringList lines;
        for (const QString& word : text.split(u' ')) {
            if (!lines.isEmpty() && textWidth(lines.last() + u' ' + word, style) <= room)
                lines.last() += u' ' + word;
            else
                lines.append(word);
        }
        return lines;
    }

    void focusInEvent(QFocusEvent* e) override {
        m_keyboardFocus =
            e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
        update();
        InkButton<>::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        m_keyboardFocus = false;
        update();
        InkButton<>::focusOutEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        m_keyboardFocus = false;
        InkButton<>::mousePressEvent(e);
    }

private:
    PayMethod m_method;
    bool m_selected = false;
    bool m_keyboardFocus = false;
};

// The seat map's failure; without a network it says what the agent cannot do until it is back.
ErrorState* seatMapError(std::exception_ptr error, std::function<void()> onRetry) {
    auto* state = new ErrorState(error, std::move(onRetry));
    if (describeError(error).code == errc::network && state->messageLabel())
        state->messageLabel()->setText(u"Plan des places indisponible sans réseau."_s);
    return state;
}

// The warning line above the form when the drawer is closed.
class Notice : public ThemedWidget {
public:
    Notice(const QString& message, Button* action) {
        setObjectName(u"cashNotice"_s);
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(16, 10, 10, 10);
        l->setSpacing(space::md);
        m_text =
            new RichLabel(message, TextLook(TextRole::bodyMedium).color(&AppColors::warningFg));
        l->addSpacing(space::xxl); // the drawer icon is painted there
        l->addWidget(m_text, 1, Qt::AlignVCenter);
        l->addWidget(action, 0, Qt::AlignVCenter);
    }
    RichLabel* text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors& c = AppContext(this).colors();
        drawRoundedBox(p, QRectF(rect()), 10, c.warningBg, c.warningLine);
        drawIcon(p, QRectF(16, 0, 18, height()), icons::cashDrawer, 18, c.warningFg);
    }

private:
    RichLabel* m_text;
};

// What holds the main button: toasts show above it, never over the button.
class ToastFloor : public ThemedWidget {
protected:
    void showEvent(QShowEvent* e) override {
        ThemedWidget::showEvent(e);
        OverlayHost::of(window())->keepToastsAbove(this);
    }
};

// The foot of the compact and medium layouts: surface colour under a top hairline.
class BottomBar : public ToastFloor {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const AppColors& c = AppContext(this).colors();
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, 0, width(), 1), c.border);
    }
};

// The expanded page: as tall as its window, so that the panels scroll inside themselves and
// the total stays in view; on a window too short even for that, the page scrolls as a whole.
class FillScroll : public Themed<QScrollArea> {
public:
    explicit FillScroll(QWidget* content) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(false);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setWidget(content);
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
    }
    QSize sizeHint() const override { return widget()->sizeHint(); }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        Themed<QScrollArea>::resizeEvent(e);
        fit();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fit();
        return Themed<QScrollArea>::eventFilter(watched, event);
    }

private:
    void fit() {
        QWidget* w = widget();
        const int least = w->minimumSizeHint().height();
        const int h = std::max(viewport()->height(), least);
        w->setGeometry(0, 0, viewport()->width(), h);
    }
};

} // namespace

SaleFormView::SaleFormView(SaleFlow* flow, Hooks hooks, QWidget* parent)
    : ThemedWidget(parent)
    , m_flow(flow)
    , m_hooks(std::move(hooks)) {
    m_name = new TextField(u"Ex. Kouassi Aya Marie"_s, icons::person);
    m_name->setObjectName(u"name"_s);
    m_phone = new TextField(u"07 07 07 07 07"_s, icons::phone);
    m_phone->setObjectName(u"phone"_s);
    m_phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_reason = new TextField(u"Raison : ex. agent en mission"_s);
    m_reason->setObjectName(u"reason"_s);
    m_free = new Switch;
    m_free->setObjectName(u"free"_s);

    connect(m_name, &TextField::textChanged, this,
            [this](const QString& t) { m_flow->edit([&](SaleForm& f) { f.passengerName = t; }); });
    // Typed or pasted, only digits, spaces and "+" stay, at most 14 of them.
    connect(m_phone->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) {
        QString kept;
        for (const QChar ch : t)
            if ((ch >= u'0' && ch <= u'9') || ch == u' ' || ch == u'+')
                kept.append(ch);
        kept.truncate(14);
        if (kept != t) {
            m_phone->lineEdit()->setText(kept);
            return;
        }
        m_flow->edit([&](SaleForm& f) { f.phone = kept; });
    });
    connect(m_phone, &TextField::submitted, this, [this] { sell(); });
    connect(m_reason, &TextField::textChanged, this,
            [this](const QString& t) { m_flow->edit([&](SaleForm& f) { f.freeReason = t; }); });
    m_free->setCheckable(true);
    connect(m_free, &QAbstractButton::toggled, this,
            [this](bool on) { m_flow->edit([&](SaleForm& f) { f.free = on; }); });
    connect(m_flow, &SaleFlow::changed, this, [this] { refresh(); });
    connect(m_flow, &SaleFlow::nextSale, this, [this] { focusName(); });
    column(this);
}

bool SaleFormView::canSell() const {
    if (!m_departure.hasValue() || m_flow->busy())
        return false;
    // A sale the server has not confirmed goes again as it went, whatever came since.
    if (m_flow->unresolved())
        return true;
    return m_flow->form().valid() && m_departure.value().status.isOpen();
}

void SaleFormView::sell() {
    if (!canSell())
        return;
    spawn(m_flow->_sell(m_departure.value()));
}

void SaleFormView::setDeparture(const state::AsyncValue<Departure>& value) {
    m_departure = value;
    if (value.hasValue() && !value.value().destinations.isEmpty() && !m_flow->form().destination)
        m_flow->edit([&](SaleForm& f) { f.destination = value.value().destinations.last(); });
    const std::optional<Departure> shown =
        value.hasValue() ? std::optional<Departure>(value.value()) : std::nullopt;
    // Without a departure the page is its loading rows or its failure: a failure after the
    // loading (or a retry after the failure) changes the page as much as a new departure does.
    if (shown != m_shownDeparture || (m_page && !shown && stateOf(value) != m_shownState)) {
        m_arrangedFor = -1;
        arrange();
    }
}

SaleFormView::Shown SaleFormView::stateOf(const state::AsyncValue<Departure>& value) {
    if (value.hasValue())
        return Shown::departure;
    return value.hasError() && !value.isLoading() ? Shown::error : Shown::loading;
}

void SaleFormView::setSeatMap(const state::AsyncValue<SeatMap>& value) {
    m_seats = value;
    rebuildSeatPanel();
}

void SaleFormView::setCash(const state::AsyncValue<std::optional<CashSession>>& value) {
    m_cash = value;
    if (m_notice) {
        const bool closed = value.hasValue() && !value.isLoading() && !value.value();
        m_notice->setVisible(closed);
    }
}

void SaleFormView::setBrokers(const QList<Broker>& brokers) {
    if (brokers == m_brokers)
        return;
    m_brokers = brokers;
    rebuildBrokers();
    refresh();
}

void SaleFormView::themeChanged() {
    if (m_arrangedFor != int(AppContext(this).layout()))
        arrange();
}

QWidget* SaleFormView::section(const QString& title, QWidget* content, bool last) {
    auto* box = new QWidget;
    auto* l = column(box);
    l->addWidget(new RichLabel(title, TextLook(TextRole::titleSmall)));
    l->addSpacing(space::md);
    l->addWidget(content);
    if (!last)
        l->addSpacing(space::xxl);
    return box;
}

void SaleFormView::focusName() {
    QLineEdit* edit = m_name->lineEdit();
    if (edit->isVisibleTo(window()) && !OverlayHost::isCovered(edit))
        edit->setFocus(Qt::OtherFocusReason);
}

// Builds the page for the current layout class and departure value. The text fields and the
// switch move from one build to the next, so nothing typed is lost.
void SaleFormView::arrange() {
    const AppContext ctx(this);
    m_arrangedFor = int(ctx.layout());
    // A field that had the focus has it again in the new page.
    QWidget* focused = QApplication::focusWidget();
    QWidget* refocus = nullptr;
    for (TextField* f : {m_name, m_phone, m_reason})
        if (focused == f->lineEdit())
            refocus = focused;
    if (focused == m_free)
        refocus = m_free;
    for (QWidget* kept : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_phone),
                          static_cast<QWidget*>(m_reason), static_cast<QWidget*>(m_free)})
        kept->setParent(this), kept->hide();
    // The old page may be re-styled by the walk that brought us here: it goes later, not now.
    if (m_page)
        layout()->removeWidget(m_page);
    replaceLater(m_page, nullptr);
    m_destinations = m_brokerBox = m_payBox = m_seatBody = m_notice = m_reasonBox = nullptr;
    m_seatPanel = nullptr;
    m_seatMap = nullptr;
    m_seatFit = nullptr;
    m_clearSeat = m_button = nullptr;
    m_formBox = nullptr;
    m_attemptNotice = nullptr;
    m_phoneField = nullptr;
    m_seatText = m_total = m_detail = m_brokerLine = nullptr;
    m_shownDeparture.reset();
    m_shownState = stateOf(m_departure);

    if (!m_departure.hasValue()) {
        QWidget* body = m_departure.hasError() && !m_departure.isLoading()
                            ? static_cast<QWidget*>(new ErrorState(m_departure.error(),
                                                                   [this] {
                                                                       if (m_hooks.retryDeparture)
                                                                           m_hooks.retryDeparture();
                                                                   }))
                            : new LoadingRows(4);
        m_page = new PageScroll({.children = {new Panel({.child = body})}});
        layout()->addWidget(m_page);
        return;
    }
    const Departure& d = m_departure.value();
    m_shownDeparture = d;
    const bool expanded = ctx.expanded();

    PageHeader* header = new PageHeader(
        {.title = u"Vente · "_s + d.title(),
         .subtitle = d.fromName + u" → "_s + d.toCity + u" · "_s + d.bus.label() + u" · "_s +
                     QString::number(std::max<qint64>(0, d.capacity - d.sold)) +
                     u" place(s) libre(s)"_s,
         .onBack = m_hooks.back,
         .badge = m_hooks.badge ? m_hooks.badge(d) : nullptr});

    Button* openCash = textButton(u"Ouvrir la caisse"_s);
    connect(openCash, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.openCash)
            m_hooks.openCash();
    });
    m_notice =
        new Notice(u"Votre caisse est fermée. Ouvrez-la pour encaisser les billets."_s, openCash);
    setCash(m_cash);

    // Destination.
    m_destinations = new QWidget;
    rebuildDestinations();

    // Passenger.
    auto* passenger = new QWidget;
    auto* pl = column(passenger);
    pl->addWidget(new Field({.label = u"Nom complet"_s, .child = m_name}));
    pl->addSpacing(space::md);
    m_phoneField = new Field({.label = u"Téléphone"_s, .optional = true, .child = m_phone});
    pl->addWidget(m_phoneField);
    m_name->show();
    m_phone->show();

    // Payment.
    auto* pay = new QWidget;
    auto* payL = column(pay);
    m_payBox = new Grid({.columns = {2, 3, 3}, .spacing = 8, .fitChildren = true});
    for (const PayMethod m : PayMethod::values()) {
        auto* option = new PayOption(m);
        connect(option, &QAbstractButton::clicked, this,
                [this, m] { m_flow->edit([&](SaleForm& f) { f.method = m; }); });
        static_cast<Grid*>(m_payBox)->addWidget(option);
    }
    payL->addWidget(m_payBox);
    payL->addSpacing(space::lg);
    auto* freeRow = new QWidget;
    auto* fr = new QHBoxLayout(freeRow);
    fr->setContentsMargins(0, 0, 0, 0);
    auto* freeText = new QWidget;
    auto* ft = column(freeText);
    ft->addWidget(new RichLabel(u"Billet gratuit"_s, TextLook(TextRole::titleSmall)));
    ft->addWidget(new RichLabel(u"Raison obligatoire, visible dans le rapport."_s,
                                TextLook(TextRole::bodySmall)));
    fr->addWidget(freeText, 1);
    fr->addWidget(m_free, 0, Qt::AlignVCenter);
    m_free->show();
    payL->addWidget(freeRow);
    m_brokerBox = new QWidget;
    column(m_brokerBox);
    payL->addWidget(m_brokerBox);
    m_reasonBox = new QWidget;
    auto* rl = column(m_reasonBox);
    rl->addSpacing(space::md);
    rl->addWidget(m_reason);
    m_reason->show();
    payL->addWidget(m_reasonBox);
    rebuildBrokers();

    auto* form = new QWidget;
    form->setObjectName(u"ticketForm"_s);
    m_formBox = form;
    auto* fl = column(form);
    fl->addWidget(section(u"Destination"_s, m_destinations));
    if (!expanded) {
        auto* seatRow = new QWidget;
        auto* sr = new QHBoxLayout(seatRow);
        sr->setContentsMargins(0, 0, 0, 0);
        m_seatText = new RichLabel({}, TextLook(TextRole::bodyLarge).weight(600));
        m_seatText->setObjectName(u"seatText"_s);
        sr->addWidget(m_seatText, 1, Qt::AlignVCenter);
        Button* choose = outlinedButton(u"Choisir"_s, icons::seat);
        choose->setObjectName(u"chooseSeat"_s);
        connect(choose, &QAbstractButton::clicked, this, [this] { pickSeat(); });
        sr->addWidget(choose);
        fl->addWidget(section(u"Place"_s, seatRow));
    }
    fl->addWidget(section(u"Passager"_s, passenger));
    fl->addWidget(section(u"Paiement"_s, pay, true));

    if (expanded) {
        m_clearSeat = textButton(u"Effacer"_s);
        connect(m_clearSeat, &QAbstractButton::clicked, this,
                [this] { m_flow->edit([](SaleForm& f) { f.seat.reset(); }); });
        m_seatBody = new QWidget;
        column(m_seatBody);
        m_seatPanel = new Panel({.title = u"Place"_s,
                                 .subtitle = u"Automatique : première place libre"_s,
                                 .actions = {m_clearSeat},
                                 .child = new VScroll(m_seatBody)});
        m_seatPanel->setObjectName(u"seatPanel"_s);

        auto* totalBox = new ToastFloor;
        totalBox->setObjectName(u"totalBox"_s);
        auto* tl = column(totalBox);
        m_attemptNotice = new AttemptNotice;
        tl->addWidget(boxedNotice(m_attemptNotice, QMargins(0, 0, 0, 12)));
        auto* totalRow = new QHBoxLayout;
        auto* totalText = new QVBoxLayout;
        totalText->addWidget(new RichLabel(u"Total à encaisser"_s, TextLook(TextRole::titleSmall)));
        m_detail = new RichLabel({}, TextLook(TextRole::bodySmall));
        m_detail->setObjectName(u"totalDetail"_s);
        totalText->addWidget(m_detail);
        totalRow->addLayout(totalText, 1);
        m_total = new RichLabel({}, TextLook(TextRole::displaySmall).weight(700).tnum());
        m_total->setObjectName(u"total"_s);
        m_total->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        totalRow->addWidget(m_total, 0, Qt::AlignVCenter);
        tl->addLayout(totalRow);
        tl->addSpacing(space::lg);
        m_button = filledButton({}, icons::printer);
        m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // the full width
        tl->addWidget(m_button);
        // Both panels scroll inside themselves: the total and its button stay in view at
        // every window height.
        auto* ticket = new Panel({.title = u"Billet"_s,
                                  .subtitle = d.title(),
                                  .child = new VScroll(form),
                                  .footer = totalBox});
        ticket->setObjectName(u"ticketPanel"_s);

        auto* row = new QWidget;
        auto* rowL = new QHBoxLayout(row);
        rowL->setContentsMargins(0, 0, 0, 0);
        rowL->setSpacing(space::xxl);
        rowL->addWidget(m_seatPanel, 6, Qt::AlignTop);
        rowL->addWidget(ticket, 5, Qt::AlignTop);
        auto* page = new QWidget;
        page->setObjectName(u"expandedPage"_s);
        auto* centred = new CenteredLayout(page, 1360);
        centred->setContentsMargins(32, 32, 32, 24);
        auto* inner = columnWidget(0);
        centred->addWidget(inner);
        auto* col = static_cast<QVBoxLayout*>(inner->layout());
        col->addWidget(header);
        col->addSpacing(32);
        col->addWidget(m_notice);
        col->addSpacing(space::lg);
        col->addWidget(row, 1);
        m_page = new FillScroll(page);
        rebuildSeatPanel();
    } else {
        auto* page = new QWidget;
        auto* col = column(page);
        auto* scroll = new PageScroll({.children = {header}, .maxWidth = 1360});
        scroll->addSpacing(space::xl);
        scroll->addWidget(m_notice);
        scroll->addSpacing(space::lg);
        scroll->addWidget(new Panel({.child = form}));
        col->addWidget(scroll, 1);
        // Above the bar and its button, in view whatever the form's scroll.
        m_attemptNotice = new AttemptNotice;
        col->addWidget(boxedNotice(m_attemptNotice, QMargins(16, 8, 16, 8)));

        // The bottom bar.
        auto* bar = new BottomBar;
        bar->setObjectName(u"bottomBar"_s);
        auto* bl = new QHBoxLayout(bar);
        bl->setContentsMargins(space::lg, space::md, space::lg, space::md);
        bl->setSpacing(space::lg);
        auto* totals = new QVBoxLayout;
        totals->setSpacing(0);
        totals->addWidget(new RichLabel(u"Total"_s, TextLook(TextRole::labelSmall)));
        m_total = new RichLabel({}, TextLook(TextRole::titleLarge).weight(700).tnum());
        m_total->setObjectName(u"total"_s);
        totals->addWidget(m_total);
        bl->addLayout(totals);
        m_button = filledButton({});
        m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        bl->addWidget(m_button, 1);
        col->addWidget(bar);
        m_page = page;
    }
    m_button->setObjectName(u"sell"_s);
    connect(m_button, &QAbstractButton::clicked, this, [this] { sell(); });
    layout()->addWidget(m_page);
    refresh();
    if (refocus) {
        refocus->setFocus(Qt::OtherFocusReason);
    } else if (!m_focusedOnce) {
        // The first field takes the keyboard once the page is laid out.
        m_focusedOnce = true;
        QTimer::singleShot(0, this, [this] { focusName(); });
    }
}

void SaleFormView::rebuildDestinations() {
    if (!m_destinations || !m_shownDeparture)
        return;
    delete m_destinations->layout();
    qDeleteAll(m_destinations->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* l = column(m_destinations, 8);
    for (const Destination& dest : m_shownDeparture->destinations) {
        auto* row = new ChoiceRow(
            {.title = dest.name, .trailing = format::money(dest.price), .onTap = [this, dest] {
                 m_flow->edit([&](SaleForm& f) { f.destination = dest; });
             }});
        row->setObjectName(u"destination:"_s + dest.name);
        l->addWidget(row);
    }
}

void SaleFormView::rebuildBrokers() {
    if (!m_brokerBox)
        return;
    qDeleteAll(m_brokerBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* l = static_cast<QVBoxLayout*>(m_brokerBox->layout());
    m_brokerLine = nullptr;
    if (m_brokers.isEmpty())
        return;
    auto* box = new QWidget;
    auto* bl = column(box);
    bl->addSpacing(space::lg);
    bl->addWidget(new RichLabel(u"Client apporté par"_s, TextLook(TextRole::titleSmall)));
    bl->addSpacing(space::sm);
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* none = new ChoiceChip(u"Personne"_s);
    none->setObjectName(u"broker:none"_s);
    connect(none, &QAbstractButton::clicked, this,
            [this] { m_flow->edit([](SaleForm& f) { f.broker.reset(); }); });
    flow->addWidget(none);
    QList<ChoiceChip*> all{none};
    for (const Broker& b : m_brokers) {
        auto* chip = new ChoiceChip(b.place ? b.name + u" ("_s + *b.place + u")"_s : b.name);
        chip->setObjectName(u"broker:"_s + b.id);
        connect(chip, &QAbstractButton::clicked, this,
                [this, b] { m_flow->edit([&](SaleForm& f) { f.broker = b; }); });
        flow->addWidget(chip);
        all.append(chip);
    }
    // One answer to one question: a single Tab stop, the arrows among the brokers.
    ChoiceChip::groupForTab(all);
    bl->addWidget(chips);
    m_brokerLine = new RichLabel({}, TextLook(TextRole::bodySmall).weight(600));
    m_brokerLine->setObjectName(u"brokerLine"_s);
    bl->addSpacing(6);
    bl->addWidget(m_brokerLine);
    l->addWidget(box);
}

void SaleFormView::rebuildSeatPanel() {
    if (!m_seatBody)
        return;
    // A new map of the same coach only recolours the seats on screen.
    if (m_seatFit && m_seats.hasValue()) {
        m_seatFit->setMap(m_seats.value());
        m_seatMap->setSelected(m_flow->form().seat);
        return;
    }
    qDeleteAll(m_seatBody->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    m_seatMap = nullptr;
    m_seatFit = nullptr;
    auto* l = static_cast<QVBoxLayout*>(m_seatBody->layout());
    l->addWidget(new SeatLegend(true));
    l->addSpacing(space::xl);
    if (m_seats.hasValue()) {
        // Scaled down to fit the panel, never up.
        m_seatFit = new FittedSeatMap({.map = m_seats.value(),
                                       .selected = m_flow->form().seat,
                                       .onTap = [this](const Seat& s) { tapSeat(s); }});
        m_seatMap = m_seatFit->view();
        l->addWidget(m_seatFit);
    } else if (m_seats.hasError() && !m_seats.isLoading()) {
        l->addWidget(seatMapError(m_seats.error(), [this] {
            if (m_hooks.retrySeats)
                m_hooks.retrySeats();
        }));
    } else {
        l->addWidget(new LoadingRows(4));
    }
}

void SaleFormView::tapSeat(const Seat& seat) {
    if (!seat.isFree()) {
        toast(this, u"Place "_s + seat.number + u" déjà prise"_s, true);
        return;
    }
    haptics::selectionClick();
    m_flow->edit([&](SaleForm& f) {
        if (f.seat == seat.number)
            f.seat.reset();
        else
            f.seat = seat.number;
    });
}

void SaleFormView::pickSeat() {
    const std::optional<SeatMap> map =
        m_seats.hasValue() ? std::optional<SeatMap>(m_seats.value()) : std::nullopt;
    SheetBuilder builder = [this, map]() -> QWidget* {
        auto* body = new QWidget;
        auto* l = column(body);
        l->addWidget(new SeatLegend(true));
        l->addSpacing(space::lg);
        if (map) {
            // Scaled down to fit the sheet (a 5-wide coach in a phone's sheet), never up.
            l->addWidget(new FittedSeatMap({.map = *map,
                                            .selected = m_flow->form().seat,
                                            .onTap = [this, body](const Seat& s) {
                                                if (!s.isFree())
                                                    return;
                                                m_flow->edit(
                                                    [&](SaleForm& f) { f.seat = s.number; });
                                                closeSheet(body, true);
                                            }}));
        } else if (m_seats.hasError()) {
            l->addWidget(seatMapError(m_seats.error(), {}));
        } else {
            l->addWidget(new LoadingRows(4));
        }
        return new SheetLayout({.title = u"Choisir la place"_s,
                                .subtitle = u"Touchez une place libre."_s,
                                .body = body});
    };
    openAppSheet(this, builder);
}

// The sale the server has not confirmed, as it went.
void SaleFormView::refreshAttempt() {
    QWidget* box = m_attemptNotice->parentWidget();
    const PendingAttempt<SentSale>& a = m_flow->attempt();
    if (!a.shown()) {
        box->hide();
        return;
    }
    const SaleForm& f = a.sent().form;
    const QString method = f.free ? u"Gratuit"_s : f.method.label();
    m_attemptNotice->set(u"Vente non confirmée par le serveur"_s,
                         {{u"Passager"_s, f.passengerName.trimmed()},
                          {u"Destination"_s, f.destination ? f.destination->name : u"—"_s},
                          {u"Place"_s, f.seat ? *f.seat : u"automatique"_s},
                          {u"Montant"_s, format::money(f.price()) + u" · "_s + method}},
                         AttemptNotice::statusOf(a));
    box->show();
}

// Follows the form: texts, selections, price, validity and the button's label.
void SaleFormView::refresh() {
    if (!m_button)
        return;
    const SaleForm& f = m_flow->form();
    if (m_name->text() != f.passengerName)
        m_name->setText(f.passengerName);
    if (m_phone->text() != f.phone)
        m_phone->setText(f.phone);
    if (m_reason->text() != f.freeReason)
        m_reason->setText(f.freeReason);
    if (m_free->isChecked() != f.free) {
        const QSignalBlocker block(m_free);
        m_free->setChecked(f.free);
    }
    for (ChoiceRow* row : m_destinations->findChildren<ChoiceRow*>())
        row->setSelected(f.destination &&
                         row->objectName() == u"destination:"_s + f.destination->name);
    const auto methods = PayMethod::values();
    const auto options = m_payBox->findChildren<QAbstractButton*>();
    for (int i = 0; i < options.size() && i < int(methods.size()); ++i)
        static_cast<PayOption*>(options[i])->set(!f.free && f.method == methods[i], !f.free);
    m_reasonBox->setVisible(f.free);
    if (m_brokerBox)
        m_brokerBox->setVisible(!f.free && !m_brokers.isEmpty());
    for (ChoiceChip* chip : m_brokerBox->findChildren<ChoiceChip*>())
        chip->setSelected(f.broker ? chip->objectName() == u"broker:"_s + f.broker->id
                                   : chip->objectName() == u"broker:none"_s);
    if (m_brokerLine) {
        const bool both = f.broker && f.destination;
        m_brokerLine->setVisible(both);
        if (both) {
            if (const auto price = f.brokerPrice()) {
                m_brokerLine->setText(f.broker->name + u" reverse "_s + format::money(*price) +
                                      u" (prix normal "_s + format::money(f.destination->price) +
                                      u")."_s);
                m_brokerLine->setLook(
                    TextLook(TextRole::bodySmall).weight(600).color(&AppColors::textSecondary));
            } else {
                m_brokerLine->setText(u"Pas de prix "_s + f.broker->name + u" pour "_s +
                                      f.destination->name +
                                      u" : à ajouter par la direction (Apporteurs)."_s);
                m_brokerLine->setLook(
                    TextLook(TextRole::bodySmall).weight(600).color(&AppColors::dangerFg));
            }
        }
    }
    if (m_seatText)
        m_seatText->setText(f.seat ? u"Place "_s + *f.seat : u"Automatique (première libre)"_s);
    if (m_seatPanel) {
        m_seatPanel->setSubtitle(f.seat ? u"Place "_s + *f.seat + u" sélectionnée"_s
                                        : u"Automatique : première place libre"_s);
        m_clearSeat->setVisible(f.seat.has_value());
        if (m_seatMap)
            m_seatMap->setSelected(f.seat);
    }
    m_total->setText(format::money(f.price()));
    refreshAttempt();
    const bool expanded = m_seatPanel != nullptr;
    if (expanded) {
        m_detail->setText((f.destination ? f.destination->name : u"—"_s) + u" · "_s +
                          (f.seat ? u"place "_s + *f.seat : u"place auto"_s) + u" · "_s +
                          (f.free ? u"gratuit"_s : f.method.label()));
        m_button->setText(f.passengerName.trimmed().size() < 2 ? u"Saisissez le nom du passager"_s
                          : !f.phoneValid()                    ? msg::fixPhone.toString()
                          : f.free                             ? u"Valider et imprimer"_s
                                                               : u"Encaisser et imprimer"_s);
    } else {
        m_button->setText(f.free ? u"Valider le billet gratuit"_s : u"Encaisser"_s);
    }
    if (m_flow->unresolved())
        m_button->setText(u"Renvoyer la vente"_s);
    // A number that keeps the sale from going says why at once, not only once left.
    const bool phoneError = !f.phoneValid();
    m_phone->setError(phoneError);
    m_phoneField->setHelp(phoneError ? u"Numéro de téléphone invalide (10 chiffres)."_s
                                     : QString());
    if (RichLabel* help = m_phoneField->helpLabel())
        help->setLook(TextLook(TextRole::bodySmall).color(&AppColors::dangerFg));
    // Nothing of the sale changes while it is sent, nor while the server has not confirmed
    // it: the seat, the fields, the choices.
    const bool busy = m_flow->busy();
    const bool locked = busy || m_flow->unresolved();
    m_formBox->setEnabled(!locked);
    if (m_seatBody)
        m_seatBody->setEnabled(!locked);
    if (m_clearSeat)
        m_clearSeat->setEnabled(!locked);
    m_button->setBusy(busy);
    m_button->setEnabled(canSell() || busy);
}

} // namespace ovra::features
