/*
 * Lets the direction edit the prices the agents work with: parcel prices by origin, destination
 * and size, and the list of cargo rates with the switch for free baggage prices. Data comes in
 * through watches on the scope's providers; edits go out through the repository inside runAction,
 * and a successful save invalidates the provider so that the stored value is read again. In the
 * parcel editor the typed texts live in cells apart from the grid last read, and m_textsFor tells
 * which origin they belong to. The page keeps its header and its body in separate boxes, so that
 * either can be built again without the other.
 */
#include "features/direction/rates_admin.h"

#include "core/async.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/navigator.h"
#include "core/theme/icons.h"
#include "core/widgets/async_body.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

namespace {

// The head labels and the boxes under them take the same widths and gap. Each row is a layout of
// its own, so these constants are what keeps the columns aligned.
constexpr int kNameColumn = 170;
constexpr int kSizeColumn = 108;
constexpr int kColumnGap = 8;

// A table wider than the page scrolls sideways; its height is the table's.
class SideScroll : public QScrollArea {
public:
    // The content is not resizable, so it keeps its own width when the page is narrower, and the
    // scroll area will not size it: adjustSize() gives it its size here. The area takes ownership
    // of the content.
    explicit SideScroll(QWidget* content) {
        setWidget(content);
        setWidgetResizable(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        content->adjustSize();
    }
    // Room for the horizontal bar is counted even while it is hidden, so that it does not cover
    // the last row when it appears. A table 300 px high with a bar of 14 px asks for 314.
    QSize sizeHint() const override {
        const QSize inner = widget()->sizeHint();
        return QSize(inner.width(), inner.height() + horizontalScrollBar()->sizeHint().height());
    }
    // A minimum width of 0 lets the page get narrower than the table, which then scrolls; the
    // height may not shrink, since there is no vertical bar.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
};

} // namespace

// ---- Parcel grid ------------------------------------------------------------------------------

ParcelGridEditor::ParcelGridEditor(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_save = filledButton(QStringLiteral("Enregistrer la grille"), icons::save);
    connect(m_save, &QAbstractButton::clicked, this, [this] { spawn(save()); });
    // While a save runs neither the texts nor the origin can change, so the page keeps showing
    // what was sent. The body does not exist before the first render, hence the test.
    m_saving.setOnChange([this](bool) {
        if (m_body)
            m_body->setEnabled(!m_saving.on());
        m_originMenu->setEnabled(!m_saving.on());
        refresh();
    });

    QWidget* content = columnWidget(0);
    m_originMenu = new DropDown;
    m_originMenu->setAccessibleName(QStringLiteral("Gare d’envoi"));
    // The menu's index is a position in m_active: stationsChanged() fills both in the same order.
    connect(m_originMenu, &DropDown::activated, this, [this](int i) {
        if (i >= 0 && i < m_active.size())
            chooseOrigin(m_active[i].id);
    });
    auto* originField = new Field({.label = QStringLiteral("Gare d’envoi"), .child = m_originMenu});
    originField->setMaximumWidth(280);
    // The origin and the save side by side; stacked, the save across the width, when narrow.
    m_top = new QBoxLayout(QBoxLayout::LeftToRight);
    m_top->setContentsMargins(0, 0, 0, 0);
    m_top->setSpacing(12);
    m_top->addWidget(originField, 1);
    m_top->addStretch(0);
    m_top->addWidget(m_save, 0, Qt::AlignBottom);
    static_cast<QVBoxLayout*>(content->layout())->addLayout(m_top);
    content->layout()->addItem(new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_bodyBox = columnWidget(0, content);
    content->layout()->addWidget(m_bodyBox);
    m_lowNote = new RichLabel(
        QStringLiteral("Un prix de moins de 100 F n’est pas possible : corrigez ou videz la case."),
        TextLook(TextRole::bodySmall).color(&AppColors::dangerFg), content);
    m_lowNote->hide();
    content->layout()->addItem(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed));
    content->layout()->addWidget(m_lowNote);

    outer->addWidget(new Panel(
        {.title = QStringLiteral("Prix du courrier"),
         .subtitle = QStringLiteral("Choisissez la gare d’envoi, puis le prix par gare d’arrivée "
                                    "et par taille. Case vide = pas d’envoi."),
         .child = content}));

    const auto follow = [this](const state::AsyncValue<QList<AdminStation>>& v) {
        stationsChanged(v);
    };
    // This comes last because the value already held is handled at once, and that path reaches
    // render() and refresh(), which use the menu, the body box, the note and the save button.
    stationsChanged(scope.watch(this, adminStationsProvider, follow));
}

void ParcelGridEditor::themeChanged() {
    const bool compact = AppContext(this).compact();
    m_top->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Stacked, the button must lose its bottom alignment as well as get an expanding policy, since
    // an aligned item keeps its own width instead of filling the column.
    m_top->setAlignment(m_save, compact ? Qt::Alignment() : Qt::AlignBottom);
    m_save->setSizePolicy(compact ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                          QSizePolicy::Fixed);
}

// Rebuilds the origin menu from the active stations and marks the chosen one again by its id, as
// its position may have moved. With no value the list is empty but m_origin stays, so the choice
// survives a reload; -1 marks no item.
void ParcelGridEditor::stationsChanged(const state::AsyncValue<QList<AdminStation>>& v) {
    m_active.clear();
    if (v.hasValue())
        for (const AdminStation& s : v.value())
            if (s.active)
                m_active.append(s);
    QStringList names;
    int current = -1;
    for (qsizetype i = 0; i < m_active.size(); ++i) {
        names.append(m_active[i].name);
        if (m_origin && m_active[i].id == *m_origin)
            current = int(i);
    }
    m_originMenu->setItems(names);
    m_originMenu->setCurrentIndex(current);
    // Only the first list with an active station picks an origin by itself. chooseOrigin() then
    // draws through gridChanged(), so render() is called directly in the other case only.
    if (!m_origin && !m_active.isEmpty())
        chooseOrigin(m_active.first().id);
    else
        render();
}

void ParcelGridEditor::chooseOrigin(QString stationId) {
    // Choosing the current origin again changes nothing: its watch and the typed texts stay.
    if (m_origin == stationId)
        return;
    m_origin = stationId;
    // The choice does not always come from the menu (the first station is picked by code), so the
    // menu is set to match.
    for (qsizetype i = 0; i < m_active.size(); ++i)
        if (m_active[i].id == stationId)
            m_originMenu->setCurrentIndex(int(i));
    // One watch at a time: the previous origin's grid is no longer followed.
    delete m_gridWatch;
    m_gridWatch = new QObject(this);
    // The watch hands back the value it already has and calls the lambda for later ones; both go
    // through gridChanged() with the origin they were asked for.
    gridChanged(stationId, m_scope.watch(m_gridWatch, adminParcelGridProvider(stationId),
                                         [this, stationId](const state::AsyncValue<ParcelGrid>& v) {
                                             gridChanged(stationId, v);
                                         }));
}

// Decides whether a grid fills the boxes or only replaces the record of what is stored. The first
// finished read for an origin goes to load(); a later one for the same origin updates m_loaded
// alone.
void ParcelGridEditor::gridChanged(const QString& origin, const state::AsyncValue<ParcelGrid>& v) {
    if (origin != m_origin)
        return;
    // A value still marked as loading is passed over, so that the texts and m_loaded come from a
    // finished read.
    if (v.hasValue() && !v.isLoading()) {
        if (m_textsFor != origin)
            load(origin, v.value());
        else
            m_loaded = v.value(); // read again after a save: the texts keep what was typed
    }
    render();
}

// Replaces all the texts with those of the given grid. What was typed for the previous origin and
// not saved is dropped here, and not when the origin is chosen: going back before the other grid
// has arrived finds the texts still there.
void ParcelGridEditor::load(const QString& origin, const ParcelGrid& grid) {
    m_cells.clear();
    m_index.clear();
    // The origin gets cells too, although render() gives it no row; a price read for it is
    // therefore sent back from its cell.
    for (const AdminStation& s : m_active) {
        for (ParcelSize size : ParcelSize::values()) {
            // Each cell is allocated on its own so that its address holds while the vector grows:
            // m_index points to it and its price box is given the address of its text.
            auto cell = std::make_unique<Cell>();
            cell->key = {s.id, size};
            // No price in the grid leaves the text empty, which means that this size is not
            // carried to that station.
            if (const qint64* price = grid.find(cell->key))
                cell->text = QString::number(*price);
            m_index.insert(cell->key, cell.get());
            m_cells.push_back(std::move(cell));
        }
    }
    m_loaded = grid;
    m_textsFor = origin;
    replaceLater(m_body, nullptr); // made again for the new texts
}

// Nothing is returned when there is no such cell, which differs from an empty text: that is a cell
// without a price.
std::optional<QString> ParcelGridEditor::text(const ParcelGridKey& key) const {
    if (const Cell* c = m_index.value(key))
        return c->text;
    return std::nullopt;
}

// Null when there is no such cell, and also when the cell has no box on screen, as for the origin
// itself.
TextField* ParcelGridEditor::box(const ParcelGridKey& key) const {
    const Cell* c = m_index.value(key);
    return c ? c->box.data() : nullptr;
}

// Where a box is shown the text goes through it, so that the box and the cell agree; otherwise the
// cell is written directly. An unknown key is ignored.
void ParcelGridEditor::setText(const ParcelGridKey& key, const QString& text) {
    if (Cell* c = m_index.value(key)) {
        if (c->box)
            c->box->setText(text);
        else
            c->text = text;
        refresh();
    }
}

// Low means 1 to 99. "75" blocks the save, while "0", an empty text or one that is not a whole
// number does not: cellsToSend() leaves those out as it does an empty cell.
bool ParcelGridEditor::hasLowPrice() const {
    for (const auto& c : m_cells) {
        const std::optional<qint64> n = wholeNumber(c->text);
        if (n && *n >= 1 && *n < 100)
            return true;
    }
    return false;
}

// The texts must belong to the chosen origin: between the choice of a station and the arrival of
// its grid the cells still hold the previous one's prices, which would otherwise be saved under
// the new origin.
bool ParcelGridEditor::canSave() const {
    return m_origin && m_textsFor == m_origin && !m_saving.on() && !hasLowPrice();
}

// Builds the grid to store from the texts and the last read. If B is shown with "1500" in one size
// and the others cleared, and a closed station D was read at 2000, the result holds B at 1500 and
// D at 2000.
ParcelGrid ParcelGridEditor::cellsToSend() const {
    ParcelGrid grid;
    QSet<QString> held;
    for (const auto& c : m_cells) {
        // The station is noted before its price is looked at, so that one whose cells were all
        // emptied still counts as held. Otherwise the loop over m_loaded would bring the cleared
        // prices back.
        held.insert(c->key.toStationId);
        const std::optional<qint64> n = wholeNumber(c->text);
        if (n && *n >= 100)
            grid.insert(c->key, *n);
    }
    // A save carries the origin's whole grid: what the page does not show goes back as read.
    for (const auto& [key, price] : m_loaded)
        if (!held.contains(key.toStationId))
            grid.insert(key, price);
    return grid;
}

// Builds the body only when its kind changes, from loading rows to table or back; the "table"
// property records which one is shown. In the other cases refresh() is enough, and the boxes keep
// their focus and cursor while a grid is read again.
void ParcelGridEditor::render() {
    const bool ready = m_origin && m_textsFor == m_origin;
    if (ready && m_body && m_body->property("table").toBool()) {
        refresh();
        return;
    }
    if (!ready && m_body && !m_body->property("table").toBool()) {
        refresh();
        return;
    }
    retireWidget(m_body);
    if (!ready) {
        m_body = new LoadingRows(3);
        m_body->setProperty("table", false);
    } else {
        auto* table = new QWidget;
        auto* grid = new QVBoxLayout(table);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(8);
        const auto headRow = [] {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kColumnGap);
            return row;
        };
        QHBoxLayout* head = headRow();
        const auto label = [](const QString& text, int width) {
            auto* l = new RichLabel(text, TextLook(TextRole::labelSmall));
            l->setMaxLines(1);
            l->setFixedWidth(width);
            return l;
        };
        head->addWidget(label(QStringLiteral("Gare d’arrivée"), kNameColumn));
        for (ParcelSize size : ParcelSize::values())
            head->addWidget(label(size.label(), kSizeColumn));
        grid->addLayout(head);
        for (const AdminStation& s : m_active) {
            if (s.id == *m_origin)
                continue;
            QHBoxLayout* row = headRow();
            auto* name = new RichLabel(s.name, TextLook(TextRole::titleSmall));
            name->setMaxLines(2);
            name->setFixedWidth(kNameColumn);
            row->addWidget(name, 0, Qt::AlignVCenter);
            for (ParcelSize size : ParcelSize::values()) {
                Cell* cell = m_index.value(ParcelGridKey{s.id, size});
                // A station that became active after the texts were loaded has no cells yet.
                if (!cell)
                    continue;
                // The box works on the cell's own text, so there is no step that collects the
                // values before a save; each change only calls refresh().
                TextField* box = priceBox(
                    &cell->text, [this] { refresh(); }, QStringLiteral("—"), kSizeColumn);
                box->lineEdit()->setAccessibleName(s.name + u' ' + size.label());
                cell->box = box;
                row->addWidget(box);
            }
            grid->addLayout(row);
        }
        table->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_body = new SideScroll(table);
        m_body->setProperty("table", true);
    }
    // m_saving reports changes only, so a body built during a save has to take the current state
    // here.
    m_body->setEnabled(!m_saving.on());
    m_bodyBox->layout()->addWidget(m_body);
    refresh();
}

// Brings the save button, the note and the red boxes in line with the texts without building any
// widget, which is why it can run at each change of a price.
void ParcelGridEditor::refresh() {
    m_save->setEnabled(canSave());
    m_save->setBusy(m_saving.on());
    const bool low = hasLowPrice();
    // While another origin's grid loads, the cells are still those of the previous one, and a low
    // price among them must not be announced for the new origin.
    m_lowNote->setVisible(low && m_textsFor == m_origin);
    for (const auto& c : m_cells) {
        if (!c->box)
            continue;
        const std::optional<qint64> n = wholeNumber(c->text);
        // The same range as in hasLowPrice(): the two must change together, or the save would be
        // blocked with no box marked.
        c->box->setError(n && *n >= 1 && *n < 100);
    }
}

// The origin and the prices are copied before the first suspension, so the request does not depend
// on the editor, which may be destroyed while it runs. After the wait, the editor is touched only
// if the guard still holds.
QCoro::Task<> ParcelGridEditor::save() {
    if (!canSave())
        co_return;
    const QString origin = *m_origin;
    const ParcelGrid cells = cellsToSend();
    const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);
    ActionBody run = [this, &scope = m_scope, repo, origin,
                      cells](const Guard& alive) -> QCoro::Task<> {
        co_await repo->saveParcelGrid(origin, cells);
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminParcelGridProvider(origin));
        if (alive)
            toast(this, QStringLiteral("Grille courrier enregistrée (") +
                            QString::number(cells.size()) + QStringLiteral(" prix)"));
    };
    co_await runAction(this, m_saving, std::move(run),
                       {.name = QStringLiteral("save parcel grid")});
}

// ---- The page ---------------------------------------------------------------------------------

RatesAdminScreen::RatesAdminScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* content = columnWidget(0);
    m_topBox = columnWidget(0, content);
    m_bodyBox = columnWidget(0, content);
    content->layout()->addWidget(m_topBox);
    content->layout()->addItem(new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed));
    content->layout()->addWidget(m_bodyBox);
    outer->addWidget(new PageScroll({.children = {content}, .maxWidth = 1360}, this));

    m_switching.setOnChange([this](bool) { showFreePrice(); });
    const auto follow = [this](const state::AsyncValue<bool>& v) {
        m_freePrice = v;
        showFreePrice();
    };
    // The setting is taken before the body is built, so that cargo() finds it. No switch exists
    // yet at this point, and showFreePrice() then does nothing.
    follow(scope.watch(this, cargoFreePriceProvider, follow));
    buildTop();
    buildBody();
}

PageHeader* RatesAdminScreen::header() const {
    return m_header;
}

SegmentedBase* RatesAdminScreen::tabs() const {
    return m_tabs;
}

// Only the top depends on the compact layout here. The body is left alone, so prices being typed
// survive a resize, and the top is built again only when the layout class really changes.
void RatesAdminScreen::themeChanged() {
    const int compact = int(AppContext(this).compact());
    if (compact != m_compact)
        buildTop();
}

// Leaving the parcels tab discards its editor and any unsaved text with it; choosing the tab
// already shown returns early and keeps them. The top is built again because its button exists on
// the cargo tab only.
void RatesAdminScreen::setTab(Tab tab) {
    if (tab == m_tab)
        return;
    m_tab = tab;
    buildTop();
    buildBody();
}

void RatesAdminScreen::buildTop() {
    const bool compact = AppContext(this).compact();
    m_compact = int(compact);
    auto* col = static_cast<QVBoxLayout*>(m_topBox->layout());
    // The tab control stands in this column and its own change can lead here through setTab(), so
    // its removal is deferred until it has finished its signal.
    clearLater(col);
    QList<QWidget*> actions;
    if (m_tab == Tab::cargo) {
        Button* add = filledButton(QStringLiteral("Nouveau tarif"), icons::add);
        connect(add, &QAbstractButton::clicked, this, [this] { spawn(editCargo(std::nullopt)); });
        actions.append(add);
    }
    // Left empty in the wide layout, where the header is given no way back.
    std::function<void()> back;
    if (compact)
        back = [this] { m_scope.read(navigatorProvider)->go(loc::admin()); };
    m_header = new PageHeader(
        {.title = QStringLiteral("Tarifs"),
         .subtitle = QStringLiteral(
             "Les agents ne tapent jamais un prix : il vient toujours de ces grilles."),
         .actions = actions,
         .onBack = back});
    col->addWidget(m_header);
    col->addSpacing(compact ? 16 : 24);
    auto* tabs = new Segmented<Tab>({.options = {{Tab::cargo, QStringLiteral("Bagages et fret")},
                                                 {Tab::parcels, QStringLiteral("Courrier")}},
                                     .value = m_tab,
                                     .onChanged = [this](const Tab& t) { setTab(t); },
                                     .expand = compact});
    m_tabs = tabs;
    col->addWidget(tabs, 0, compact ? Qt::Alignment() : Qt::AlignLeft);
}

void RatesAdminScreen::buildBody() {
    retireWidget(m_body);
    if (m_tab == Tab::cargo) {
        auto* body = new AsyncBody<QList<AdminCargoRate>>(
            {.data = [this](const QList<AdminCargoRate>& rates) { return cargo(rates); },
             .onRetry = [this] { m_scope.invalidate(adminCargoRatesProvider); }});
        m_body = body;
        m_bodyBox->layout()->addWidget(body);
        body->bind(m_scope, adminCargoRatesProvider);
    } else {
        // A new editor each time the tab is shown: it starts again from the first station.
        m_grid = new ParcelGridEditor(m_scope);
        m_body = m_grid;
        m_bodyBox->layout()->addWidget(m_grid);
    }
}

// Called with each list of rates to show, it makes the whole cargo tab, the switch included;
// m_freeSwitch then points to the new switch.
QWidget* RatesAdminScreen::cargo(const QList<AdminCargoRate>& rates) {
    QWidget* box = columnWidget(16);
    auto* free = new ActiveSwitch(
        {.value = m_freePrice.hasValue() && m_freePrice.value(),
         .onChanged = [this](bool on) { spawn(setFreePrice(on)); },
         .title = QStringLiteral("Prix libre des bagages"),
         .subtitle = QStringLiteral("Le bagagiste peut changer le prix ou saisir un article hors "
                                    "grille. Chaque prix libre est signalé dans les rapports.")});
    m_freeSwitch = free;
    box->layout()->addWidget(new Panel({.child = free}));
    QList<RowMaker> baggage, freight;
    for (const AdminCargoRate& r : rates) {
        (r.freight ? freight : baggage).append([this, r]() -> QWidget* {
            auto* price =
                new RichLabel(format::money(r.price), TextLook(TextRole::titleSmall).tnum());
            price->setMaxLines(1);
            return new SettingsRow({.title = r.label,
                                    .trailing = price,
                                    .onTap = [this, r] { spawn(editCargo(r)); },
                                    .inactive = !r.active});
        });
    }
    const auto none = [] { return emptyList(icons::priceTag, QStringLiteral("Aucun tarif"), 24); };
    box->layout()->addWidget(
        settingsList({.rows = baggage,
                      .empty = none,
                      .title = QStringLiteral("Bagages en plus"),
                      .subtitle = QStringLiteral("Au-delà du bagage gratuit du voyageur.")}));
    box->layout()->addWidget(
        settingsList({.rows = freight,
                      .empty = none,
                      .title = QStringLiteral("Fret (marchandises)"),
                      .subtitle = QStringLiteral("Prix par article chargé en soute.")}));
    // A switch made while a change of the setting is running must start disabled, which its
    // options above do not say.
    showFreePrice();
    return box;
}

void RatesAdminScreen::showFreePrice() {
    if (!m_freeSwitch)
        return;
    // The stored setting, off while it loads or could not be read.
    m_freeSwitch->setValue(m_freePrice.hasValue() && m_freePrice.value());
    m_freeSwitch->toggle()->setEnabled(!m_switching.on());
}

// With the setting off, a click puts the switch back to off at once; after the call the setting is
// read again as true, and the watch turns the switch on.
QCoro::Task<> RatesAdminScreen::setFreePrice(bool on) {
    // The switch shows the stored setting until it has been read again.
    showFreePrice();
    const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);
    ActionBody run = [this, &scope = m_scope, repo, on](const Guard& alive) -> QCoro::Task<> {
        co_await repo->setCargoFreePrice(on);
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(cargoFreePriceProvider);
        if (alive)
            toast(this, on ? QStringLiteral("Prix libre autorisé (à la prochaine connexion des "
                                            "bagagistes)")
                           : QStringLiteral("Prix libre désactivé"));
    };
    // A refusal is toasted by the action: the setting stays as stored, and now the direction
    // knows it.
    co_await runAction(this, m_switching, std::move(run), {.name = QStringLiteral("free price")});
}

// Spaces around the label do not count, so " A " is one character and is refused. A price that is
// empty or not a whole number counts as 0 and fails the minimum of 100.
bool RatesAdminScreen::valid(const CargoValues& v) {
    return v.label.trimmed().size() >= 2 && wholeNumber(v.price).value_or(0) >= 100;
}

// The kind is sent only when a rate is created and the active flag only when one is changed. The
// values should have passed valid() first: a price that is not a whole number would go out as 0.
json::Ordered RatesAdminScreen::body(const CargoValues& v, bool editing) {
    json::Ordered body = json::Ordered::object();
    if (!editing)
        body.add(QStringLiteral("kind"),
                 v.freight ? QStringLiteral("FRET") : QStringLiteral("BAGAGE"));
    body.add(QStringLiteral("label"), v.label.trimmed())
        .add(QStringLiteral("price"), wholeNumber(v.price).value_or(0));
    if (editing)
        body.add(QStringLiteral("active"), v.active);
    return body;
}

// Opens the sheet for an existing rate, or for a new one when none is given, and reloads the list
// once it has been saved.
QCoro::Task<> RatesAdminScreen::editCargo(std::optional<AdminCargoRate> rate) {
    ActionBody run = [this, &scope = m_scope, rate](const Guard& alive) -> QCoro::Task<> {
        // The form's values are shared by the builder, the check and the save, and the fields hold
        // pointers into them, so they must live as long as any of these callbacks.
        auto v = std::make_shared<CargoValues>();
        if (rate) {
            v->freight = rate->freight;
            v->label = rate->label;
            v->price = QString::number(rate->price);
            v->active = rate->active;
        }
        const std::shared_ptr<DirectionRepository> repo = m_scope.read(directionRepositoryProvider);
        FormSheet sheet{
            .title = rate ? rate->label : QStringLiteral("Nouveau tarif"),
            .icon = icons::priceTag,
            .builder =
                [v, editing = rate.has_value()](FormSheetState& sheet) {
                    auto* body = new QWidget;
                    auto* col = new QVBoxLayout(body);
                    col->setContentsMargins(0, 0, 0, 0);
                    col->setSpacing(0);
                    if (!editing) {
                        col->addWidget(
                            new Segmented<bool>({.options = {{false, QStringLiteral("Bagage")},
                                                             {true, QStringLiteral("Fret")}},
                                                 .value = v->freight,
                                                 .onChanged =
                                                     [v, &sheet](const bool& freight) {
                                                         v->freight = freight;
                                                         sheet.rebuild();
                                                     },
                                                 .expand = true}));
                        col->addSpacing(16);
                    }
                    const auto rebuild = [&sheet] { sheet.rebuild(); };
                    auto* label = new FormText({.label = QStringLiteral("Article"),
                                                .controller = &v->label,
                                                .caps = Caps::sentences,
                                                .onChanged = rebuild});
                    col->addWidget(label);
                    // Digits only and at most six of them, so the highest price that can be typed
                    // is 999999.
                    col->addWidget(new FormText({.label = QStringLiteral("Prix (F)"),
                                                 .controller = &v->price,
                                                 .digits = true,
                                                 .maxLength = 6,
                                                 .onChanged = rebuild}));
                    if (editing)
                        col->addWidget(formFlag(
                            &v->active, sheet, QStringLiteral("Actif"),
                            QStringLiteral("Un tarif désactivé n’est plus proposé au bagagiste.")));
                    // The example in the label field follows the chosen kind. The field is held
                    // weakly because this callback belongs to the sheet and may run after the
                    // field is gone.
                    sheet.onRebuild([v, field = QPointer<TextField>(label->field())] {
                        if (field)
                            field->setHint(v->freight ? QStringLiteral("Ex. Sac de riz 50 kg")
                                                      : QStringLiteral("Ex. Valise en plus"));
                    });
                    return body;
                },
            .valid = [v] { return valid(*v); },
            .save = [v, repo, rate]() -> QCoro::Task<> {
                // No id means a new rate; body() is told the same thing, so the id and the fields
                // sent always agree.
                const std::optional<QString> id = rate ? std::optional(rate->id) : std::nullopt;
                co_await repo->saveCargoRate(id, body(*v, rate.has_value()));
            },
            .name = QStringLiteral("save cargo rate")};
        const bool saved = co_await showFormSheet(this, std::move(sheet));
        // A sheet closed without saving changed nothing, so there is neither a reload nor a
        // message.
        if (!saved)
            co_return;
        // Through the scope, which outlives the screen: the list reloads even if it is gone.
        scope.invalidate(adminCargoRatesProvider);
        if (alive)
            toast(this, QStringLiteral("Tarif enregistré"));
    };
    // The action covers the time the sheet is open as well as the save, since the sheet is awaited
    // inside it.
    co_await runAction(this, m_editing, std::move(run),
                       {.name = QStringLiteral("edit cargo rate")});
}

} // namespace ovra::features
