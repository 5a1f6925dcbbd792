// The gallery of the page frame, cards, marks, states, tables and form controls.

#include "core/theme/icons.h"
#include "core/widgets/async_body.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/pin_pad.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "gallery.h"
#include "support/run.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace ovra::ui;
namespace icons = ovra::icons;

namespace {

// Builds three pages of sample widgets and has each one rendered to a set of images. The small
// helpers make spacers, rows and columns, the builders compose them with kit widgets into a
// PageScroll, and each test passes its builder as a function to renderGallery. A builder creates a
// fresh widget tree on every call and keeps no state between calls. The tests assert only the
// number of images, so a change in how a widget looks does not fail them by itself.
QWidget* gap(int h) {
    auto* w = new QWidget;
    w->setFixedHeight(h);
    return w;
}

// The one spacing value is given for both of the FlowBox's spacing arguments. Items are added in
// list order.
QWidget* row(const QList<QWidget*>& items, int spacing = 12) {
    auto* box = new FlowBox(spacing, spacing);
    for (QWidget* w : items)
        box->add(w);
    return box;
}

// Stacks the items from top to bottom in list order. The layout makes them children of the
// returned box, so the caller has only the box to place.
QWidget* column(const QList<QWidget*>& items, int spacing = 12) {
    auto* box = new QWidget;
    auto* c = new QVBoxLayout(box);
    // A layout set on a widget otherwise takes the style's margins, which would indent nested
    // columns and add to the spacing asked for.
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    for (QWidget* w : items)
        c->addWidget(w);
    return box;
}

// Makes five sample departures. The rows depend only on the index, so repeated calls give the same
// table.
DataGrid* departuresGrid() {
    QList<TRow> rows;
    // The cities, tones and states are parallel arrays read with the same index. Adding a
    // departure means extending all three and the loop's literal bound of 5.
    const char* cities[] = {"Bouaké", "Yamoussoukro", "Korhogo", "San-Pédro", "Man"};
    const Tone tones[] = {Tone::success, Tone::warning, Tone::brand, Tone::neutral, Tone::danger};
    const char* states[] = {"Embarquement", "Retardé", "Programmé", "Arrivé", "Annulé"};
    for (int i = 0; i < 5; ++i) {
        // The cells follow the order of the columns declared below: code, time, destination,
        // seats, status. Both numbers of the time are padded to two digits, so i = 0 gives 07:00
        // and i = 3 gives 10:30. The seats taken grow by 9 a row, from 20 to 56, and stay under
        // 63. The callback does nothing but is set, which is what makes a row count as tappable.
        rows.append(TRow{
            .cells = {CellCode{QStringLiteral("D-%1").arg(101 + i)},
                      CellText{.text = QStringLiteral("%1:%2")
                                           .arg(7 + i, 2, 10, QLatin1Char('0'))
                                           .arg(i * 10, 2, 10, QLatin1Char('0')),
                               .tnum = true},
                      CellText{.text = QString::fromUtf8(cities[i]),
                               .sub = QStringLiteral("Abidjan → ") + QString::fromUtf8(cities[i]),
                               .strong = true},
                      CellText{.text = QStringLiteral("%1 / 63").arg(20 + i * 9), .tnum = true},
                      CellBadge{QString::fromUtf8(states[i]), tones[i]}},
            .onTap = [] {}});
    }
    // Code, time and status have fixed widths, while destination and seats are given flex 3 and 1.
    // The headers must stay in step with the cells built above, as nothing here ties one to the
    // other by name.
    return new DataGrid(
        {.columns = {Col{.label = QStringLiteral("N°"), .width = 72},
                     Col{.label = QStringLiteral("Heure"), .width = 72},
                     Col{.label = QStringLiteral("Destination"), .flex = 3},
                     Col{.label = QStringLiteral("Places"), .flex = 1, .align = Qt::AlignRight},
                     Col{.label = QStringLiteral("Statut"), .width = 150}},
         .rows = rows});
}

QWidget* pageGallery() {
    // Despite its name this is the header's status badge; the way back is the separate onBack
    // callback.
    auto* back = new StatusBadge(QStringLiteral("Embarquement"), Tone::success);
    auto* header = new PageHeader(
        {.title = QStringLiteral("Départ D-104 vers Korhogo"),
         .subtitle = QStringLiteral("Car 12 · AB 1234 CI · départ prévu à 10:30"),
         .actions = {outlinedButton(QStringLiteral("Feuille de route"), icons::routeSheet),
                     outlinedButton(QStringLiteral("Soute"), icons::luggage),
                     filledButton(QStringLiteral("Vendre"), icons::ticket)},
         .onBack = [] {},
         .badge = back});
    // The four cards differ in their optional parts: the first has both caption and badge, the
    // second no badge, the third no caption, and the last is the only one with a tap. With four
    // cards, the column counts 2, 2 and 4 give either two rows of two or a single row.
    auto* metrics = new Grid(
        {.children = {new Metric({.label = QStringLiteral("Recette du jour"),
                                  .value = QStringLiteral("1 245 000 F"),
                                  .caption = QStringLiteral("contre 1 090 000 F hier"),
                                  .badge = new StatusBadge(QStringLiteral("+14 %"), Tone::success),
                                  .icon = icons::income}),
                      new Metric({.label = QStringLiteral("Billets vendus"),
                                  .value = QStringLiteral("312"),
                                  .caption = QStringLiteral("dont 24 hors ligne"),
                                  .icon = icons::ticket}),
                      new Metric({.label = QStringLiteral("Taux de remplissage des cars"),
                                  .value = QStringLiteral("87 %"),
                                  .badge = new StatusBadge(QStringLiteral("Élevé"), Tone::warning),
                                  .icon = icons::seat}),
                      new Metric({.label = QStringLiteral("Caisse"),
                                  .value = QStringLiteral("Fermée"),
                                  .badge = new StatusBadge(QStringLiteral("Fermée"), Tone::warning),
                                  .icon = icons::cashDrawer,
                                  .onTap = [] {}})},
         .columns = {2, 2, 4},
         .spacing = 16,
         .compactSpacing = 12});
    // The empty margins let the table reach the panel's edges. The pager's numbers are samples of
    // their own, not derived from the five rows: with 57 items at 20 a page there are three pages,
    // and page 2 covers items 21 to 40.
    auto* table = new Panel({.title = QStringLiteral("Départs du jour"),
                             .subtitle = QStringLiteral("5 départs · Gare d’Adjamé"),
                             .actions = {textButton(QStringLiteral("Tout voir"))},
                             .child = departuresGrid(),
                             .padding = QMargins(),
                             .footer = new Paginator({.page = 2,
                                                      .pageSize = 20,
                                                      .total = 57,
                                                      .onPage = [](int) {},
                                                      .onPageSize = [](int) {},
                                                      .unit = QStringLiteral("départs")})});
    // This grid gets columns but no rows, so its empty state is what there is to show. The panel
    // has no title, subtitle or footer, unlike the one above.
    auto* emptyGrid = new Panel(
        {.child = new DataGrid(
             {.columns = {Col{.label = QStringLiteral("Code")},
                          Col{.label = QStringLiteral("Montant"), .align = Qt::AlignRight}},
              .empty =
                  new EmptyState({.icon = icons::parcel,
                                  .title = QStringLiteral("Aucun colis"),
                                  .message = QStringLiteral("Les colis enregistrés aujourd’hui "
                                                            "apparaîtront ici."),
                                  .padding = 32})}),
         .padding = QMargins()});
    // The spacers are ordinary children, so the 24 pixels between blocks come from the list
    // itself. A new block needs its own gap next to it.
    auto* page = new PageScroll(
        {.children = {header, gap(24), metrics, gap(24), table, gap(24), emptyGrid}});
    return page;
}

TEST(Gallery, PageFrameCardsAndTable) {
    // The builder is passed uncalled, so the renderer decides when to create the page.
    const QList<QImage> shots = ovra::test::renderGallery(QStringLiteral("page"), pageGallery, 400);
    EXPECT_EQ(shots.size(), 6);
}

QWidget* marksGallery() {
    QList<QWidget*> badges;
    // Only the first pair is spelled out, because the list's element type is deduced from it; the
    // braces after it convert to that type. The labels stay plain char pointers, hence the
    // fromUtf8 below for their accents.
    for (auto [tone, label] : {std::pair{Tone::neutral, "Guichet"},
                               {Tone::brand, "Brouillon"},
                               {Tone::success, "Payé"},
                               {Tone::warning, "Solde dû"},
                               {Tone::danger, "Annulé"},
                               {Tone::info, "En ligne"}})
        badges.append(new StatusBadge(QString::fromUtf8(label), tone));
    // Repeats the info tone with the third argument off, so it can be compared with the badge just
    // before it.
    badges.append(new StatusBadge(QStringLiteral("Sans point"), Tone::info, false));
    QList<QWidget*> meters;
    // The last two values lie outside 0 to 1 on purpose of display: 1.3 is over full and -0.2
    // under empty. The neighbours 0.84 and 0.85 would reveal a change of look between them.
    for (qreal v : {0.3, 0.84, 0.85, 1.0, 1.3, -0.2}) {
        auto* m = new Meter(v, 8);
        // One width for all the meters keeps their fills comparable: at 140 pixels, 0.3
        // corresponds to 42.
        m->setFixedWidth(140);
        meters.append(m);
    }
    // The second value is much longer than its neighbours, which shows how a pair copes with text
    // that may not fit on one line. The third passes an extra argument of 110 that the others
    // leave at its default. The column's spacing is 0, so any distance between the pairs is their
    // own.
    auto* kv = new Panel(
        {.title = QStringLiteral("Colis KEL-7Q2MX"),
         .child = column({new KeyValue(QStringLiteral("Expéditeur"),
                                       QStringLiteral("Awa Koné · 07 08 09 10 11")),
                          new KeyValue(QStringLiteral("Destinataire"),
                                       QStringLiteral("Yao Kouassi, retrait à la "
                                                      "gare de Bouaké, contre le "
                                                      "code de retrait")),
                          new KeyValue(QStringLiteral("Poids"), QStringLiteral("12 kg"), 110)},
                         0)});
    // The sizes fall from 44 to 24. The first two marks also carry a text, the other three are
    // given a size alone.
    auto* brand = row({new BrandMark(44, true, QStringLiteral("Zuzoror de gare")),
                       new BrandMark(36, true, QStringLiteral("Zuzoror de gare")),
                       new BrandMark(32), new BrandMark(30), new BrandMark(24)},
                      24);
    // The loading, error and empty panels are built separately, then set in one grid so the three
    // states can be compared.
    auto* loading = new Panel({.child = new LoadingRows(3), .padding = QMargins()});
    // The exception pointer is made directly, without a throw and catch, as the widget takes a
    // stored exception and not a message.
    auto* error = new Panel(
        {.child = new ErrorState(std::make_exception_ptr(std::runtime_error("boom")), [] {}),
         .padding = QMargins()});
    // Unlike the empty state in the page gallery's grid, this one offers an action button and uses
    // a padding of 24 instead of 32.
    auto* empty = new Panel(
        {.child = new EmptyState({.icon = icons::ticket,
                                  .title = QStringLiteral("Aucune vente"),
                                  .message = QStringLiteral("Les billets "
                                                            "vendus "
                                                            "s’afficheront "
                                                            "ici."),
                                  .action = outlinedButton(QStringLiteral("Nouvelle vente")),
                                  .padding = 24}),
         .padding = QMargins()});
    // The page has a single child, a column with a spacing of 20, so no spacer widgets are needed
    // here. The three state panels go one above the other, two and then one, or all in one row,
    // for column counts of 1, 2 and 3.
    return new PageScroll(
        {.children = {column(
             {row(badges, 8),
              row({new CodeChip(QStringLiteral("KEL-7Q2MX")),
                   new CodeChip(QStringLiteral("BG-23XY9Z")), new CodeChip(QStringLiteral("12"))},
                  8),
              row(meters, 16), kv, brand,
              new Grid({.children = {loading, error, empty}, .columns = {1, 2, 3}, .spacing = 16})},
             20)}});
}

TEST(Gallery, MarksAndStates) {
    const QList<QImage> shots =
        ovra::test::renderGallery(QStringLiteral("marks"), marksGallery, 400);
    EXPECT_EQ(shots.size(), 6);
}

QWidget* formGallery() {
    auto* name = new TextField(QStringLiteral("Nom et prénom"), icons::person);
    auto* phone = new TextField(QStringLiteral("07 00 00 00 00"), icons::phone);
    // The second field adds a help text and the optional mark, so when two columns are used a
    // plain field stands beside a fuller one.
    auto* fields =
        new Grid({.children = {new Field({.label = QStringLiteral("Passager"), .child = name}),
                               new Field({.label = QStringLiteral("Téléphone"),
                                          .help = QStringLiteral("Sans l’indicatif 225."),
                                          .optional = true,
                                          .child = phone})},
                  .columns = {1, 2, 2},
                  .spacing = 16});
    // The value names an option by its key, not by its label: "open" picks the second segment.
    auto* seg =
        new Segmented<QString>({.options = {{QStringLiteral("all"), QStringLiteral("Tous")},
                                            {QStringLiteral("open"), QStringLiteral("Ouverts")},
                                            {QStringLiteral("gone"), QStringLiteral("Partis")}},
                                .value = QStringLiteral("open")});
    // The same control with integer keys and expand set. It goes straight into the page's column
    // below, while the other one is wrapped in a row.
    auto* segWide = new Segmented<int>(
        {.options = {{58, QStringLiteral("58 mm")}, {80, QStringLiteral("80 mm")}},
         .value = 80,
         .expand = true});
    // The four rows combine the two states: selected with a tap, tappable only, neither, and
    // selected without a tap. Leaving out onTap is what makes the last two inert; the word
    // "complet" in a title has no effect.
    auto* choices =
        column({new ChoiceRow({.selected = true,
                               .title = QStringLiteral("Bouaké"),
                               .subtitle = QStringLiteral("Arrêt 3 · 4 h 30"),
                               .trailing = QStringLiteral("6 000 F"),
                               .onTap = [] {}}),
                new ChoiceRow({.title = QStringLiteral("Yamoussoukro"),
                               .subtitle = QStringLiteral("Arrêt 2 · 2 h 50"),
                               .trailing = QStringLiteral("4 500 F"),
                               .onTap = [] {}}),
                new ChoiceRow({.title = QStringLiteral("Korhogo (complet)"),
                               .subtitle = QStringLiteral("Aucune place"),
                               .trailing = QStringLiteral("9 000 F")}),
                new ChoiceRow({.selected = true, .title = QStringLiteral("Choisi sans tap")})},
               8);
    // This pad is partly filled, with two digits entered, while the other shows the error state
    // with nothing entered.
    auto* pin = new PinPad({.value = QStringLiteral("12")});
    // Both pads get the same width. Side by side they need 340 + 24 + 340 = 704 pixels, which fits
    // in the page's maximum of 880.
    pin->setFixedWidth(340);
    auto* pinError = new PinPad({.value = QString(), .error = true});
    pinError->setFixedWidth(340);
    // Only this gallery sets a maximum width on its page; the other two leave it at the default.
    return new PageScroll(
        {.children = {column(
             {fields, row({seg}), segWide, choices,
              row({new Field({.label = QStringLiteral("Code PIN"), .child = pin}),
                   new Field({.label = QStringLiteral("Code PIN (erreur)"), .child = pinError})},
                  24)},
             20)},
         .maxWidth = 880});
}

TEST(Gallery, FormControls) {
    const QList<QImage> shots = ovra::test::renderGallery(QStringLiteral("form"), formGallery, 400);
    EXPECT_EQ(shots.size(), 6);
}

} // namespace
