/*
 * Builds a station's mail page: counters, transfers ready for the open departures, coaches
 * expected with mail, and the parcels of a tab or a search. Provider callbacks store the new value
 * and redraw the sections that depend on it. Tab, page, page size and submitted search text are
 * the state behind the list: query() turns them into a request, watchList() serves it from the
 * answer in hand or follows a new list, and renderList() draws the result. Sections are swapped in
 * place within one column, so their placeholders must be in that column before the first render.
 */
#include "features/mail/mail_screen.h"

#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/navigator.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/divider.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/form.h"
#include "core/widgets/ink.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scan_focus.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/mail/parcel_list.h"
#include "features/mail/parcel_ui.h"
#include "features/mail/transfer_banner.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// The order the tabs are drawn in. renderControls() builds the options from this array and also
// takes the index of the chosen tab from it, so both must keep using the same array.
constexpr MailTab kTabs[] = {MailTab::send, MailTab::transit, MailTab::deliver, MailTab::overdue,
                             MailTab::all};

// Used when a page came back without parcels and no search is in force; a search without results
// has its own message in renderList().
QString emptyMessage(MailTab tab) {
    switch (tab) {
    case MailTab::send:
        return u"Aucun colis en attente de chargement."_s;
    case MailTab::transit:
        return u"Aucun colis en route."_s;
    case MailTab::deliver:
        return u"Aucun colis en attente de retrait."_s;
    case MailTab::overdue:
        return u"Aucun colis oublié. Bravo !"_s;
    case MailTab::all:
        return u"Aucun colis pour cette gare."_s;
    }
    return {};
}

// The tabs in a strip that scrolls sideways when the window is too narrow for them; the
// wheel's vertical turns go on to the page.
class TabStrip : public Themed<QScrollArea> {
public:
    // Wraps the content in a box with a margin of kShadow on each side, which reveal() has to add
    // back. fitHeight() comes last because it measures the widget given to setWidget().
    explicit TabStrip(QWidget* content, QWidget* parent = nullptr)
        : Themed<QScrollArea>(parent) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(kShadow, kShadow, kShadow, kShadow);
        row->addWidget(content);
        row->addStretch(1);
        box->setAutoFillBackground(false);
        setWidget(box);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        fitHeight();
    }
    // The preferred width is what the content needs, while the minimum is just 120, so a layout
    // may squeeze the strip below its content and make it scroll. The height in both is the one
    // fitHeight() has fixed.
    QSize sizeHint() const override { return QSize(widget()->minimumSizeHint().width(), height()); }
    QSize minimumSizeHint() const override { return QSize(120, height()); }
    // Keeps the chosen tab in view (after a key press).
    void reveal(const QRect& inContent) {
        // The rectangle is in the content's coordinates, so kShadow moves it into those of the
        // box. The margin of half the width plus 8 brings the whole tab in, not just its centre: a
        // tab at x 100, 80 wide, has its centre at 139, giving 142 with a margin of 48, so 94 to
        // 190 is kept in view.
        ensureVisible(inContent.center().x() + kShadow, 0, inContent.width() / 2 + 8, 0);
    }

protected:
    void themeChanged() override {
        const AppColors& c = AppContext(this).colors();
        // The height of 8px here is the same 8 that fitHeight() adds for the bar; change both
        // together.
        horizontalScrollBar()->setStyleSheet(
            QStringLiteral(
                "QScrollBar:horizontal { height: 8px; background: transparent; margin: 1px; }"
                "QScrollBar::handle:horizontal { background: %1; border-radius: 3px;"
                " min-width: 32px; }"
                "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal"
                " { width: 0px; }"
                "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal"
                " { background: transparent; }")
                .arg(c.borderStrong.name()));
        fitHeight();
    }
    void resizeEvent(QResizeEvent* e) override {
        Themed<QScrollArea>::resizeEvent(e);
        fitHeight();
    }
    // An ignored wheel event goes on to the parent widget, which lets the page scroll while the
    // pointer is over the tabs. A turn of (0, 120) is passed on; (120, 0) scrolls the strip, as
    // does a tie between the two.
    void wheelEvent(QWheelEvent* e) override {
        if (std::abs(e->angleDelta().y()) > std::abs(e->angleDelta().x()))
            e->ignore();
        else
            Themed<QScrollArea>::wheelEvent(e);
    }

private:
    // Makes room for the scroll bar only when the content is wider than the strip: content 500
    // wide and 36 high gets 44 in a strip of 400 and 36 in one of 600. Setting the height causes
    // another resize event, which calls this again; the comparison with the present height ends
    // that loop.
    void fitHeight() {
        const QSize s = widget()->minimumSizeHint();
        const bool bar = s.width() > width();
        const int h = s.height() + (bar ? 8 : 0);
        if (h != height())
            setFixedHeight(h);
    }
    static constexpr int kShadow = 3;
};

// The search box: 340 wide, or the whole line in the compact layout.
class SearchBox : public TextField {
public:
    using TextField::TextField;
    // 100000 is wider than any real line, so the box asks for all the width there is; the minimum
    // of 160 is what it can be narrowed to.
    QSize sizeHint() const override {
        const QSize s = TextField::sizeHint();
        return QSize(AppContext(this).compact() ? 100000 : 340, s.height());
    }
    QSize minimumSizeHint() const override { return QSize(160, TextField::sizeHint().height()); }
};

// One open departure with parcels ready: its caption and its transfer banner. It shows
// nothing while the proposal is not loaded or has nothing ready.
class TransferRow : public ThemedWidget {
public:
    // The caller's callback runs each time the row appears or disappears, not on each new
    // proposal. It can run during construction, before the row is in a layout, so it must not rely
    // on that.
    TransferRow(state::ProviderScope& scope, const Departure& d, std::function<void()> changed,
                QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_changed(std::move(changed)) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        auto* caption = new RichLabel(d.title() + u" · "_s + d.toCity + u" · "_s + d.bus.label(),
                                      TextLook(TextRole::labelMedium), this);
        col->addWidget(caption);
        col->addWidget(new TransferBanner(scope, d, this));
        const auto follow = [this](const state::AsyncValue<ParcelProposal>& v) {
            // A proposal kept from before still counts while a reload is running, but no longer
            // once that reload has ended in an error.
            const bool show =
                v.hasValue() && !(v.hasError() && !v.isLoading()) && !v.value().ready.isEmpty();
            if (show == m_shown)
                return;
            m_shown = show;
            setVisible(show);
            if (m_changed)
                m_changed();
        };
        // The row must be hidden by hand first: m_shown starts as false, so follow() returns early
        // when there is nothing to show and would leave the visibility untouched. watch() returns
        // the present value and the callback brings later ones, hence the direct call to follow().
        setVisible(false);
        follow(scope.watch(this, parcelProposalProvider(d.id), follow));
    }
    bool shown() const { return m_shown; }

private:
    std::function<void()> m_changed;
    bool m_shown = false;
};

// A coach on its way with mail for this station.
QWidget* arrivalRow(const ParcelArrival& a, bool compact, std::function<void()> open) {
    // The texts are put together from what is known. With number 3 the title reads "Départ 3 de
    // …", without one "Car de …"; the bus and the departure time are added only when present.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(20, 14, 20, 14);
    h->setSpacing(14);
    h->addWidget(new FeaturedIcon(icons::coach, Tone::brand, 40), 0, Qt::AlignVCenter);
    QString title = a.number ? u"Départ "_s + QString::number(*a.number) : u"Car"_s;
    title += u" de "_s + a.fromName;
    if (a.bus && !a.bus->isEmpty())
        title += u" · car "_s + *a.bus;
    QString sub = QString::number(a.parcels.size()) + u" colis"_s;
    if (a.departureAt)
        sub += u" · parti à "_s + format::time(*a.departureAt);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new RichLabel(title, TextLook(TextRole::titleSmall)));
    texts->addWidget(new RichLabel(sub, TextLook(TextRole::bodySmall)));
    h->addLayout(texts, 1);
    Button* scan = filledButton(compact ? u"Scanner"_s
                                        : u"Scanner et réceptionner ("_s +
                                              QString::number(a.parcels.size()) + u')',
                                icons::scan);
    // Without a departure there is no arrival page to open, so the button stays visible but
    // disabled. The row is the context of the connection, which ends with it.
    scan->setEnabled(a.departureId.has_value());
    QObject::connect(scan, &QAbstractButton::clicked, row, std::move(open));
    h->addWidget(scan, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

QString mailTabLabel(MailTab tab) {
    switch (tab) {
    case MailTab::send:
        return u"À expédier"_s;
    case MailTab::transit:
        return u"En route"_s;
    case MailTab::deliver:
        return u"À remettre"_s;
    case MailTab::overdue:
        return u"En souffrance"_s;
    case MailTab::all:
        return u"Tous"_s;
    }
    return {};
}

// Gives the overdue flag, the parcel status and the direction to ask the server for. Overdue
// parcels are chosen by the flag and have no status; parcels on their way are asked for in both
// directions, in step with mailTabCount(), which adds the two.
MailTabFilter mailTabFilter(MailTab tab) {
    switch (tab) {
    case MailTab::send:
        return {false, u"ENREGISTRE"_s, u"outgoing"_s};
    case MailTab::transit:
        return {false, u"CHARGE"_s, u"all"_s};
    case MailTab::deliver:
        return {false, u"ARRIVE"_s, u"incoming"_s};
    case MailTab::overdue:
        return {true, std::nullopt, u"incoming"_s};
    case MailTab::all:
        return {false, std::nullopt, u"all"_s};
    }
    return {};
}

namespace {

// The count of a tab, none when the server sent one of its counters in another type.
std::optional<qint64> readableCount(MailTab tab, const MailOverview& o) {
    // The counters throw when they are read, so each tab is tried on its own and one bad counter
    // leaves the other tabs their numbers. The transit tab reads two counters, and either one can
    // cost it its count. Other exceptions pass through.
    try {
        return mailTabCount(tab, o);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

} // namespace

// Parcels on their way are those sent from here plus those coming here: 3 out and 2 in give 5. The
// tab of all parcels has no counter, so it gets none rather than 0. A counter of the wrong type
// throws FormatError; readableCount() is the form that catches it.
std::optional<qint64> mailTabCount(MailTab tab, const MailOverview& o) {
    switch (tab) {
    case MailTab::send:
        return o.toSend();
    case MailTab::transit:
        return o.inTransitOut() + o.incoming();
    case MailTab::deliver:
        return o.toDeliver();
    case MailTab::overdue:
        return o.overdue();
    case MailTab::all:
        return std::nullopt;
    }
    return std::nullopt;
}

// The widgets come first, then the watches, then the first drawing. The render methods look up
// their section's place in the column, so they cannot run before the placeholders have been added.
MailScreen::MailScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    setObjectName(u"mailScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_column = columnWidget(20);
    m_scroll = new PageScroll({.children = {m_column},
                               .onRefresh = [this]() -> QCoro::Task<> { co_await _refresh(); },
                               .maxWidth = 1360},
                              this);
    outer->addWidget(m_scroll);
    auto* col = static_cast<QVBoxLayout*>(m_column->layout());

    Button* create = filledButton(u"Nouvel envoi"_s, icons::newParcel);
    connect(create, &QAbstractButton::clicked, this, [this] { go(loc::mailNew()); });
    col->addWidget(new PageHeader(
        {.title = u"Courrier"_s,
         .subtitle = u"Envoi, transfert, réception et remise des colis contre code de retrait."_s,
         .actions = {create}}));

    // An empty placeholder that marks the section's place until renderMetrics() swaps in the
    // cards; the arrivals and the list start the same way.
    m_metrics = new QWidget;
    col->addWidget(m_metrics);
    m_transfers = columnWidget(16);
    m_transfers->hide();
    col->addWidget(m_transfers);
    m_arrivalsPanel = new QWidget;
    m_arrivalsPanel->hide();
    col->addWidget(m_arrivalsPanel);

    m_controls = new FlowBox(12, 12);
    m_search = new SearchBox(u"Code, nom ou téléphone"_s, icons::search);
    m_search->setObjectName(u"mailSearch"_s);
    m_search->lineEdit()->installEventFilter(this);
    // The column's width decides between table and blocks, so its resize events are followed in
    // eventFilter().
    m_column->installEventFilter(this);
    m_clear = new IconButton(icons::clear, u"Effacer la recherche"_s, IconButton::Size::small);
    // Clicking the button must not take the keyboard from the search box, where the next code is
    // typed or scanned.
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_search->setSuffix(m_clear);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { clearSearch(); });
    connect(m_search, &TextField::submitted, this, [this] { _submitSearch(m_search->text()); });
    col->addWidget(m_controls);
    m_listPanel = new QWidget;
    col->addWidget(m_listPanel);
    col->addStretch(1);

    // Each watch returns the present value, and its callback brings the later ones. The first
    // drawing is therefore done by hand below, once all three values are stored.
    m_overview =
        m_scope.watch(this, mailOverviewProvider, [this](const state::AsyncValue<MailOverview>& v) {
            m_overview = v;
            renderMetrics();
            renderControls();
        });
    m_departures = m_scope.watch(this, departuresProvider,
                                 [this](const state::AsyncValue<QList<Departure>>& v) {
                                     m_departures = v;
                                     renderTransfers();
                                 });
    m_arrivals = m_scope.watch(this, parcelArrivalsProvider,
                               [this](const state::AsyncValue<QList<ParcelArrival>>& v) {
                                   m_arrivals = v;
                                   renderArrivals();
                               });
    renderMetrics();
    renderControls();
    renderTransfers();
    renderArrivals();
    watchList();
    // The search box has the focus once the page is shown, and again on a return to it and
    // after a sheet over it: a scanned code goes straight in.
    QTimer::singleShot(0, m_search->lineEdit(),
                       [edit = m_search->lineEdit()] { edit->setFocus(); });
    ScanFocus::attach(this, m_search);
}

Panel* MailScreen::listPanel() const {
    // Null as long as the constructor's plain placeholder stands in the list's place.
    return qobject_cast<Panel*>(m_listPanel.data());
}

SegmentedBase* MailScreen::tabs() const {
    // m_tabs is the scrolling strip, so the control is looked up inside it. Null during a search,
    // when there are no tabs.
    return m_tabs ? m_tabs->findChild<SegmentedBase*>() : nullptr;
}

// A search replaces the tab's filter instead of narrowing it: on the transit tab the request is
// for status CHARGE, but once a text is submitted it is for that text in every direction, with no
// status. Page and page size apply to both.
ParcelQuery MailScreen::query() const {
    ParcelQuery q;
    q.page = m_page;
    q.pageSize = m_pageSize;
    if (m_searchText.isEmpty()) {
        const MailTabFilter f = mailTabFilter(m_tab);
        q.overdue = f.overdue;
        q.status = f.status;
        q.view = f.view;
    } else {
        q.view = u"all"_s;
        q.q = m_searchText;
    }
    return q;
}

QDateTime MailScreen::now() const {
    return m_scope.read(clockProvider)();
}

void MailScreen::go(const QString& location) {
    m_scope.read(navigatorProvider)->go(location);
}

// The page returns to 1 because the new tab may have fewer pages than the old one.
void MailScreen::setTab(MailTab tab) {
    m_tab = tab;
    m_page = 1;
    renderControls();
    watchList();
}

void MailScreen::setPage(int page) {
    if (page == m_page)
        return;
    m_page = page;
    watchList();
}

// A page number means other parcels under another size: page 3 holds 41 to 60 at 20 a page, but
// 101 to 150 at 50. The list therefore starts again from page 1.
void MailScreen::setPageSize(int size) {
    m_pageSize = size;
    m_page = 1;
    watchList();
}

// A text with a parcel code in it opens that parcel and leaves no search behind: the box is
// emptied, ready for the next scan, and a search in force is dropped. Any other text becomes the
// search, from page 1; a blank one trims to nothing and brings the tab's list back.
void MailScreen::_submitSearch(const QString& text) {
    if (const std::optional<QString> code = parcelCodeIn(text)) {
        m_search->setText(QString());
        if (!m_searchText.isEmpty()) {
            m_searchText.clear();
            renderControls();
            watchList();
        }
        go(loc::parcel(*code));
        return;
    }
    m_searchText = text.trimmed();
    m_page = 1;
    renderControls();
    watchList();
}

// Acts on the submitted search, not on what is being typed: until a text has been submitted,
// nothing happens and the box keeps its content.
void MailScreen::clearSearch() {
    if (m_searchText.isEmpty())
        return;
    m_search->setText(QString());
    m_searchText.clear();
    m_page = 1;
    renderControls();
    watchList();
}

// Returns at once, without waiting for the new answers; they arrive through the watches, which
// redraw their sections.
QCoro::Task<> MailScreen::_refresh() {
    m_scope.invalidate(parcelsProvider);
    m_scope.invalidate(mailOverviewProvider);
    m_scope.invalidate(parcelArrivalsProvider);
    co_return;
}

// Escape is consumed only when it ends a search; otherwise it goes on as usual. A resize redraws
// the list only when it has to change between table and blocks, not at each new width.
bool MailScreen::eventFilter(QObject* watched, QEvent* event) {
    // Escape in the search box returns the list to its tab.
    if (watched == m_search->lineEdit() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_searchText.isEmpty()) {
        clearSearch();
        return true;
    }
    if (watched == m_column && event->type() == QEvent::Resize && m_listPanel &&
        tableFits() != m_tableShown)
        renderList();
    return ThemedWidget::eventFilter(watched, event);
}

void MailScreen::themeChanged() {
    // The compact layout shows the list as blocks, the others as a table where it has room.
    if (m_listPanel)
        renderList();
    if (m_arrivalsPanel)
        renderArrivals();
}

// The answer in hand was given for m_listKey, which may differ from q; pageFromAnswer() decides
// whether q's page can be taken from it. Empty as long as no answer has come.
std::optional<PageOf<Parcel>> MailScreen::pageOf(const ParcelQuery& q) const {
    const std::optional<PageOf<Parcel>>& answer = m_list.valueOrNull();
    if (!answer || !m_listKey)
        return std::nullopt;
    return pageFromAnswer(*answer, *m_listKey, q);
}

// Call after any change to what query() reads. If the list followed is already the right one, or
// its answer holds the page wanted, it is only redrawn and m_listKey stays as it was. Say page 1
// is followed and page 2 is shown from its answer: if a reload then no longer holds page 2, the
// callback comes back here and page 2 is requested by itself.
void MailScreen::watchList(bool fromItsCallback) {
    const ParcelQuery q = query();
    if (m_listKey == q || pageOf(q)) {
        renderList();
        return;
    }
    QPointer<QObject> previous = m_listWatch;
    m_listWatch = new QObject(this);
    // The key must be set before the watch starts, because the callback drops any value whose
    // query differs from it. That also silences the previous watch while it awaits its delayed
    // deletion.
    m_listKey = q;
    m_list = m_scope.watch(m_listWatch.data(), parcelsProvider(q),
                           [this, q](const state::AsyncValue<PageOf<Parcel>>& v) {
                               if (m_listKey != q)
                                   return; // a list followed no more
                               m_list = v;
                               // A reload that no longer holds the page in view asks for it.
                               watchList(true);
                           });
    // Watched no more, the previous list is released; from its own callback, once that is over.
    if (fromItsCallback && previous)
        previous->deleteLater();
    else
        delete previous.data();
    renderList();
}

// Draws the four cards anew from the overview. Until it is known, or once a reload has failed,
// they show "…" without caption or badge.
void MailScreen::renderMetrics() {
    const auto thousands = [](qint64 v) { return format::thousands(v); };
    const bool known = m_overview.hasValue() && !(m_overview.hasError() && !m_overview.isLoading());
    // The value comes in as a function for two reasons: it is not called while the overview is
    // unknown, when o is empty, and a counter that throws does so inside format::figure(), which
    // can then show a dash. A badge that is not used has no parent yet, so it is deleted here.
    auto metric = [&](const QString& label, auto value, const QString& caption,
                      StatusBadge* badge = nullptr) {
        if (!known) {
            delete badge;
            return new Metric({.label = label, .value = u"…"_s});
        }
        return new Metric({.label = label,
                           .value = format::figure(value, thousands),
                           .caption = caption,
                           .badge = badge});
    };
    std::optional<MailOverview> o;
    if (known)
        o = m_overview.value();
    QString c1, c2, c3, c4;
    StatusBadge* late = nullptr;
    if (o) {
        // A counter the server sent in another type reads "—"; the others as usual.
        const auto number = [](qint64 v) { return QString::number(v); };
        c1 = format::figure([&] { return o->readyToSend(); }, number) + u" prêt(s) à partir"_s;
        c2 = format::figure([&] { return o->inTransitOut(); }, number) + u" parti(s) d’ici"_s;
        c3 =
            u"Port dû à encaisser : "_s + format::figure([&] { return o->dueToCollect(); },
                                                         [](qint64 v) { return format::money(v); });
        c4 = u"Aujourd’hui : "_s + format::figure([&] { return o->sentToday(); }, number) +
             u" envoyé(s), "_s + format::figure([&] { return o->deliveredToday(); }, number) +
             u" remis"_s;
        // An unreadable overdue counter is taken as 0 and gives no badge. With parcels overdue and
        // a limit of 7 days the badge reads "+7 jours".
        if (readableCount(MailTab::overdue, *o).value_or(0) != 0)
            late = new StatusBadge(
                u"+"_s + format::figure([&] { return o->overdueDays(); }, number) + u" jours"_s,
                Tone::danger, true);
    }
    auto grid =
        new Grid({.children = {metric(
                                   u"À expédier"_s, [&] { return o->toSend(); }, c1),
                               metric(
                                   u"En route vers ici"_s, [&] { return o->incoming(); }, c2),
                               metric(
                                   u"À remettre"_s, [&] { return o->toDeliver(); }, c3),
                               metric(
                                   u"En souffrance"_s, [&] { return o->overdue(); }, c4, late)},
                  .columns = {.compact = 2, .medium = 2, .expanded = 4},
                  .spacing = 16,
                  .compactSpacing = 12});
    auto* col = static_cast<QVBoxLayout*>(m_column->layout());
    // The place is read while the old cards are still in the column, so the new ones go in at the
    // same index.
    const int at = col->indexOf(m_metrics);
    replaceLater(m_metrics, grid);
    col->insertWidget(at, grid);
}

// Makes the tabs anew with their counts, or leaves them out during a search. The search box is one
// lasting widget that is only taken out and added back, which puts it after the tabs without
// losing its text.
void MailScreen::renderControls() {
    replaceLater(m_tabs, nullptr);
    m_controls->flow()->removeWidget(m_search);
    if (m_searchText.isEmpty()) {
        const bool known =
            m_overview.hasValue() && !(m_overview.hasError() && !m_overview.isLoading());
        QList<std::pair<MailTab, QString>> options;
        for (MailTab t : kTabs) {
            QString label = mailTabLabel(t);
            // A count of 0 is left out like an unknown one: 4 parcels give "À remettre · 4", none
            // just "À remettre".
            if (known)
                if (const auto n = readableCount(t, m_overview.value()); n && *n != 0)
                    label += u" · "_s + QString::number(*n);
            options.append({t, label});
        }
        auto* segmented = new Segmented<MailTab>(
            {.options = options, .value = m_tab, .onChanged = [this](const MailTab& t) {
                 // Rebuilt after the tap has been handled.
                 QTimer::singleShot(0, this, [this, t] {
                     setTab(t);
                     // setTab() has replaced the control that was tapped, so the keyboard focus is
                     // handed to the new one.
                     if (SegmentedBase* seg = tabs())
                         seg->setFocus();
                 });
             }});
        segmented->setObjectName(u"mailTabs"_s);
        auto* strip = new TabStrip(segmented);
        m_tabs = strip;
        m_controls->add(strip);
        const int index = int(std::find(std::begin(kTabs), std::end(kTabs), m_tab) - kTabs);
        // Put off to the next turn of the event loop, when the new strip can have its layout and
        // the segment its real place. With the strip as context, the call is dropped if the strip
        // is gone by then.
        QTimer::singleShot(
            0, strip, [strip, segmented, index] { strip->reveal(segmented->segmentRect(index)); });
    }
    m_controls->add(m_search);
    m_clear->setEnabled(!m_searchText.isEmpty());
    m_clear->setVisible(!m_searchText.isEmpty());
    // The tabs are newer than the search box and would follow it in the tab order; this puts them
    // before it, as on screen.
    if (SegmentedBase* seg = tabs())
        setTabOrder(seg, m_search->lineEdit());
}

void MailScreen::updateTransfersVisibility() {
    bool any = false;
    // isHidden() tells whether the row itself was hidden. isVisible() would be false for each row
    // while the container is hidden, and the container would then never come back.
    for (auto* row : m_transfers->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        any = any || (!row->isHidden());
    m_transfers->setVisible(any);
}

// Makes one row for each open departure. The rows follow their own proposals and may all be
// hidden, so the container is checked once more at the end; that also hides it when there is no
// row at all.
void MailScreen::renderTransfers() {
    for (QWidget* old : m_transfers->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        retireWidget(old);
    if (m_departures.hasValue()) {
        for (const Departure& d : m_departures.value()) {
            if (!d.status.isOpen())
                continue;
            auto* row = new TransferRow(
                m_scope, d, [this] { updateTransfersVisibility(); }, m_transfers);
            m_transfers->layout()->addWidget(row);
        }
    }
    updateTransfersVisibility();
}

// Without arrivals to show, a hidden empty widget takes the panel's place, so the next call still
// finds the index to insert at.
void MailScreen::renderArrivals() {
    auto* col = static_cast<QVBoxLayout*>(m_column->layout());
    const int at = col->indexOf(m_arrivalsPanel);
    replaceLater(m_arrivalsPanel, nullptr);
    QWidget* slot = nullptr;
    const bool shown = m_arrivals.hasValue() &&
                       !(m_arrivals.hasError() && !m_arrivals.isLoading()) &&
                       !m_arrivals.value().isEmpty();
    if (!shown) {
        slot = new QWidget;
        slot->hide();
    } else {
        const bool compact = AppContext(this).compact();
        QWidget* rows = columnWidget(0);
        bool first = true;
        for (const ParcelArrival& a : m_arrivals.value()) {
            if (!first)
                rows->layout()->addWidget(new Divider);
            first = false;
            std::function<void()> open;
            if (a.departureId)
                open = [this, id = *a.departureId] { go(loc::mailArrival(id)); };
            // Calling an empty std::function throws, so an arrival without a departure gets a
            // function that does nothing.
            rows->layout()->addWidget(arrivalRow(
                a, compact, open ? open : [] {}));
        }
        slot = new Panel({.title = u"Cars attendus avec du courrier"_s,
                          .subtitle = u"À l’arrivée du car, réceptionnez tout le courrier en un "
                                      u"geste."_s,
                          .child = rows,
                          .padding = QMargins(0, 0, 0, 0)});
    }
    col->insertWidget(at, slot);
    m_arrivalsPanel = slot;
}

LazyColumn* MailScreen::parcelRows() const {
    return m_rows;
}

// The table comes up at kTableWidth and goes only below kTableWidth - 16. The answer thus depends
// on m_tableShown, which renderList() updates last, after having asked once for the whole drawing.
bool MailScreen::tableFits() const {
    if (AppContext(this).compact())
        return false;
    // A little slack once the table is up, so a scroll bar coming and going cannot flip it.
    return m_column->width() >= kTableWidth - (m_tableShown ? 16 : 0);
}

// Either updates the shown parcels in place or builds a new panel holding the page, an error or
// loading rows. A held page comes first, so a running or failed reload does not take the list
// away.
void MailScreen::renderList() {
    // Only the parcels of the page in view are built, however many the server sent.
    const std::optional<PageOf<Parcel>> shown = pageOf(query());
    const bool hasPage = shown.has_value();
    // Counts as failed only when no earlier answer is left to show.
    const bool failed = m_list.hasError() && !m_list.isLoading() && !m_list.hasValue();
    const auto pagerFor = [this](const PageOf<Parcel>& page) {
        return new Paginator({.page = int(page.page),
                              .pageSize = int(page.pageSize),
                              .total = int(page.total),
                              .onPage = [this](int n) { setPage(n); },
                              .onPageSize = [this](int n) { setPageSize(n); },
                              .unit = u"colis"_s});
    };
    // The same page again in the same form (a reload): the parcels take their new values in
    // place, so the scroll and the parcel with the keyboard stay; a table whose badge columns
    // would change width is made again.
    const bool asTable = tableFits();
    const AppContext ctx(this);
    QList<ParcelLine> lines = hasPage ? parcelLines(shown->items, now()) : QList<ParcelLine>();
    // The view on screen must still be bound to m_lines, or new values set there would not show.
    // For a table the columns computed from the new lines must also equal the present ones.
    const bool built = asTable ? m_grid && m_grid->model() == m_lines &&
                                     m_grid->columns() == parcelColumns(lines, ctx)
                               : m_rows && m_rows->model() == m_lines;
    // Another query, another form or an empty page needs a new panel: another page should not
    // inherit the scroll position, and an empty one shows a message instead of rows.
    if (hasPage && built && m_lines && m_rowsPager && !lines.isEmpty() && m_rowsQuery == query() &&
        asTable == m_tableShown) {
        m_lines->set(std::move(lines));
        listPanel()->setSubtitle(QString::number(shown->total) + u" colis"_s);
        // The pager is made anew even here, since a reload can change the total and with it the
        // number of pages.
        auto* bodyCol = static_cast<QBoxLayout*>(m_rowsPager->parentWidget()->layout());
        const int pagerAt = bodyCol->indexOf(m_rowsPager);
        Paginator* pager = pagerFor(*shown);
        replaceLater(m_rowsPager, pager);
        bodyCol->insertWidget(pagerAt, pager);
        return;
    }
    QWidget* body = nullptr;
    LazyColumn* rows = nullptr;
    DataGrid* grid = nullptr;
    ParcelLines* model = nullptr;
    Paginator* rowsPager = nullptr;
    QString subtitle;
    if (hasPage) {
        const PageOf<Parcel>& page = *shown;
        subtitle = QString::number(page.total) + u" colis"_s;
        body = columnWidget(0);
        if (page.items.isEmpty()) {
            body->layout()->addWidget(new EmptyState(
                {.icon = icons::parcel,
                 .title = u"Rien ici"_s,
                 .message = m_searchText.isEmpty() ? emptyMessage(m_tab)
                                                   : u"Aucun colis ne correspond."_s}));
        } else {
            // The parcel's code identifies its line in the model. The body owns the model, so the
            // model goes with the panel it serves.
            model = new ParcelLines([](const ParcelLine& l) { return l.parcel.code; }, body);
            model->set(std::move(lines));
            const auto open = [this](const QString& code) { go(loc::parcel(code)); };
            if (asTable)
                grid = parcelTable(model, ctx, open);
            else
                rows = parcelBlocks(model, open);
            body->layout()->addWidget(asTable ? static_cast<QWidget*>(grid) : rows);
        }
        body->layout()->addWidget(new Divider);
        rowsPager = pagerFor(page);
        body->layout()->addWidget(rowsPager);
    } else if (failed) {
        // Retrying invalidates the parcel lists; the watch already in place then brings the new
        // state, so nothing is followed anew here.
        body = new ErrorState(m_list.error(), [this] { m_scope.invalidate(parcelsProvider); });
    } else {
        body = new LoadingRows(4);
    }
    const QString title = m_searchText.isEmpty() ? mailTabLabel(m_tab)
                                                 : u"Résultats pour « "_s + m_searchText + u" »"_s;
    auto* panel = new Panel(
        {.title = title, .subtitle = subtitle, .child = body, .padding = QMargins(0, 0, 0, 0)});
    panel->setObjectName(u"mailList"_s);
    auto* col = static_cast<QVBoxLayout*>(m_column->layout());
    const int at = col->indexOf(m_listPanel);
    replaceLater(m_listPanel, panel);
    col->insertWidget(at, panel);
    // These describe the panel just put in and are null for what it does not have. The next call
    // compares against them to decide whether it can update in place, so they must be set together
    // with the panel.
    m_rows = rows;
    m_grid = grid;
    m_lines = model;
    m_rowsPager = rowsPager;
    m_rowsQuery = query();
    m_tableShown = asTable;
}

} // namespace ovra::features
