// The gallery of the theme's controls: buttons, fields, toggles, drop-downs, icon tiles,
// snack bars, tooltips, navigation bar, progress, text styles, sheets and dialogs.

#include "core/async.h"
#include "core/theme/icons.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/divider.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/navigation_bar.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "core/widgets/tooltip.h"
#include "gallery.h"
#include "support/run.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

using namespace ovra::ui;
namespace icons = ovra::icons;
using ovra::test::drainEvents;

namespace {

// The items arrive without a parent and are handed to the flow in list order, which is the order
// they appear in. With no parent given, the box belongs to the caller until a layout takes it in.
QWidget* section(const QString& title, const QList<QWidget*>& items, QWidget* parent = nullptr) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    // The side margins of 24 are repeated on the box of text styles in controls(), which keeps its
    // lines aligned with the sections.
    col->setContentsMargins(24, 16, 24, 8);
    col->setSpacing(10);
    col->addWidget(new RichLabel(title, TextLook(TextRole::labelSmall)));
    // The box already has the column as its layout, so the flow gets a widget of its own. The
    // column then sees all the items, however many rows they wrap into, as one entry.
    auto* flowHost = new QWidget;
    auto* flow = new FlowLayout(flowHost, 12, 12);
    for (QWidget* w : items)
        flow->addWidget(w);
    col->addWidget(flowHost);
    return box;
}

// Builds a new page on each call and returns it without a parent. The test passes the function
// itself to renderGallery, so the page must not depend on anything left over from an earlier call.
QWidget* controls() {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 8, 0, 16);
    // The sections bring their own distance: 8 below one and 16 above the next make 24 between
    // them.
    col->setSpacing(0);

    // Buttons that need a state set are made beforehand, while the ones shown as they come are
    // created inside the list below.
    Button* disabledFilled = filledButton(QStringLiteral("Désactivé"));
    disabledFilled->setEnabled(false);
    Button* busy = filledButton(QStringLiteral("Se connecter"));
    busy->setBusy(true);
    Button* disabledOutlined = outlinedButton(QStringLiteral("Désactivé"), icons::printer);
    disabledOutlined->setEnabled(false);
    col->addWidget(
        section(QStringLiteral("Boutons"),
                {filledButton(QStringLiteral("Encaisser")),
                 filledButton(QStringLiteral("Imprimer"), icons::printer), disabledFilled, busy,
                 outlinedButton(QStringLiteral("Annuler")),
                 outlinedButton(QStringLiteral("Réimprimer"), icons::printer), disabledOutlined,
                 textButton(QStringLiteral("Cet appareil"), icons::device),
                 new IconButton(icons::close, QStringLiteral("Fermer")),
                 new IconButton(icons::nextPage, QStringLiteral("Page suivante"),
                                IconButton::Size::small)}));

    // One field for each state: empty, with text, with text and an error, and disabled. The error
    // is set by hand, as nothing here validates the amount.
    auto* plain = new TextField(QStringLiteral("Ex. OVRA-G001"), icons::staff);
    auto* filled = new TextField(QStringLiteral("Nom du passager"), icons::person);
    filled->setText(QStringLiteral("Awa Koné"));
    auto* error = new TextField(QStringLiteral("Montant"));
    error->setText(QStringLiteral("12 000"));
    error->setError(true);
    auto* disabled = new TextField(QStringLiteral("Désactivé"));
    disabled->setEnabled(false);
    // One width for all four, so that the state is what tells them apart in the picture.
    for (TextField* f : QList<TextField*>{plain, filled, error, disabled})
        f->setFixedWidth(260);
    col->addWidget(section(QStringLiteral("Champs"), {plain, filled, error, disabled}));

    auto* on = new CheckBox(QStringLiteral("Coché"));
    on->setChecked(true);
    auto* off = new CheckBox(QStringLiteral("Non coché"));
    auto* sw1 = new Switch;
    sw1->setChecked(true);
    auto* sw2 = new Switch;
    auto* dd = new DropDown(DropDown::Look::field);
    // The items go in before the index, which only means something once there is a list to point
    // into.
    dd->setItems({QStringLiteral("Koffi Yao"), QStringLiteral("Traoré Ali")});
    dd->setCurrentIndex(0);
    dd->setFixedWidth(220);
    auto* small = new DropDown(DropDown::Look::compact);
    small->setItems(
        {QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100")});
    // Counted from zero, so this picks 20.
    small->setCurrentIndex(1);
    col->addWidget(section(QStringLiteral("Choix"), {on, off, sw1, sw2, dd, small}));
    auto* chipOff = new ChoiceChip(QStringLiteral("Wave"));
    auto* chipDisabled = new ChoiceChip(QStringLiteral("MTN"));
    chipDisabled->setEnabled(false);
    col->addWidget(section(QStringLiteral("Puces"),
                           {new ChoiceChip(QStringLiteral("Espèces"), true), chipOff,
                            new ChoiceChip(QStringLiteral("Orange Money")), chipDisabled}));

    // Six tiles at 48, one per tone, then a seventh at 36 to show the smaller size beside them.
    QList<QWidget*> tiles;
    for (Tone t :
         {Tone::neutral, Tone::brand, Tone::success, Tone::warning, Tone::danger, Tone::info})
        tiles.append(new FeaturedIcon(icons::coach, t, 48));
    tiles.append(new FeaturedIcon(icons::ticket, Tone::brand, 36));
    col->addWidget(section(QStringLiteral("Tuiles"), tiles));

    auto* spin = new Spinner(24, 2.5);
    auto* bar = new LinearProgress;
    bar->setValue(0.6);
    bar->setFixedWidth(200);
    col->addWidget(section(QStringLiteral("Progression"), {spin, bar}));

    auto* nav = new NavigationBar;
    nav->setItems({{icons::dashboard, QStringLiteral("Accueil")},
                   {icons::coach, QStringLiteral("Départs")},
                   {icons::ticket, QStringLiteral("Vendre")},
                   {icons::cashDrawer, QStringLiteral("Caisse")},
                   {icons::chart, QStringLiteral("Rapports")}});
    // Counted from zero: the third of the five entries, Vendre, is the current one.
    nav->setCurrentIndex(2);
    nav->setFixedWidth(340);
    col->addWidget(section(QStringLiteral("Navigation"), {nav}));

    QList<QWidget*> styles;
    // An enumerator cannot give its own name, so each role is paired with it. The names are plain
    // ASCII, which fromLatin1 converts without loss.
    const std::pair<TextRole, const char*> roles[] = {
        {TextRole::displaySmall, "displaySmall"},   {TextRole::headlineMedium, "headlineMedium"},
        {TextRole::headlineSmall, "headlineSmall"}, {TextRole::titleLarge, "titleLarge"},
        {TextRole::titleMedium, "titleMedium"},     {TextRole::titleSmall, "titleSmall"},
        {TextRole::bodyLarge, "bodyLarge"},         {TextRole::bodyMedium, "bodyMedium"},
        {TextRole::bodySmall, "bodySmall"},         {TextRole::labelLarge, "labelLarge"},
        {TextRole::labelMedium, "labelMedium"},     {TextRole::labelSmall, "labelSmall"}};
    // Not a section(): the styles need one line each, and a flow would put short ones side by
    // side. With no spacing, the distance between lines comes from the styles alone.
    auto* styleBox = new QWidget;
    auto* styleCol = new QVBoxLayout(styleBox);
    styleCol->setContentsMargins(24, 16, 24, 8);
    styleCol->setSpacing(0);
    for (const auto& [role, name] : roles)
        styleCol->addWidget(new RichLabel(
            QString::fromLatin1(name) + QStringLiteral(" — Départs 12 000 F"), TextLook(role)));
    // Both amounts have seven digits and the same gaps, so with tabular digits they come out
    // equally wide.
    styleCol->addWidget(new RichLabel(QStringLiteral("tnum — 1 111 111 F · 0 000 000 F"),
                                      TextLook(TextRole::bodyMedium).tnum()));
    col->addWidget(new Divider);
    col->addWidget(styleBox);
    return page;
}

TEST(Gallery, ThemeControls) {
    const QList<QImage> shots = ovra::test::renderGallery(QStringLiteral("controls"), controls);
    // The count comes first because the loop below would pass on an empty list. It is fatal, while
    // a null picture is not and leaves the others to be checked.
    ASSERT_EQ(shots.size(), 6);
    for (const QImage& img : shots)
        EXPECT_FALSE(img.isNull());
}

// A window showing a page with a sheet, a dialog or a snack bar above it.
// `check` looks at the window once what `open` put over it is in place, before the picture.
QImage overlayShot(Brightness b, LayoutSize layout, const QString& name,
                   const std::function<void(QWidget*)>& open,
                   const std::function<void(QWidget*)>& check) {
    // Declared before the window, so it is destroyed after it, and the widgets live entirely under
    // one brightness.
    ovra::test::BrightnessScope scope(b);
    QWidget window;
    window.setAutoFillBackground(true);
    auto* col = new QVBoxLayout(&window);
    col->addWidget(
        new RichLabel(QStringLiteral("Départs du jour"), TextLook(TextRole::headlineMedium)));
    col->addWidget(new RichLabel(QStringLiteral("La page sous le voile reste visible."),
                                 TextLook(TextRole::bodyLarge)));
    col->addStretch(1);
    // The width selects the theme class, since the widgets take theirs from the window they are
    // in.
    window.resize(ovra::test::galleryWidth(layout), 720);
    window.show();
    drainEvents(3);
    // Opened only once the window is shown and laid out, because what comes over it is placed
    // against its real size.
    open(&window);
    // The condition never holds, so the wait runs to its limit while events are handled. Checking
    // or grabbing earlier could catch a sheet halfway in.
    ovra::test::waitUntil([] { return false; }, 400); // entrance animations
    {
        // The same checks run for several brightnesses and widths, and the trace tells which
        // picture a failure belongs to. The braces end it right after the check.
        SCOPED_TRACE(ovra::test::galleryName(name, b, layout).toStdString());
        // A fatal assertion in here leaves only the check, so the picture is still taken and can
        // be looked at after a failure.
        check(&window);
    }
    QImage shot = window.grab().toImage();
    if (QWidget* bubble = Tooltips::ensureInstalled().current()) {
        // The bubble is a window of its own: lay it over the shot where it shows.
        QPainter p(&shot);
        // Both positions are on the screen, and their difference is the place inside the shot: a
        // bubble at (300, 250) over a window whose corner is at (180, 40) is drawn at (120, 210).
        p.drawImage(bubble->pos() - window.mapToGlobal(QPoint(0, 0)), bubble->grab().toImage());
    }
    shot.save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
                  .filePath(ovra::test::galleryName(name, b, layout)));
    return shot;
}

// Given to openAppSheet as a function, so each opening gets a sheet of its own. Its title and its
// second button carry the same text. buttonsInView searches among buttons only, so the title
// cannot be taken for the button.
QWidget* sampleSheet() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(
        new RichLabel(QStringLiteral("Montant d’ouverture"), TextLook(TextRole::labelMedium)));
    auto* field = new TextField(QStringLiteral("0"), icons::banknotes);
    col->addWidget(field);
    col->addWidget(new RichLabel(
        QStringLiteral("Comptez les billets et pièces présents dans le tiroir avant l’ouverture."),
        TextLook(TextRole::bodySmall)));
    Button* cancel = outlinedButton(QStringLiteral("Annuler"));
    Button* ok = filledButton(QStringLiteral("Ouvrir la caisse"));
    // Designated initialisers have to follow the order in which the fields are declared.
    return new SheetLayout(
        {.title = QStringLiteral("Ouvrir la caisse"),
         .subtitle = QStringLiteral("Indiquez la monnaie présente dans le tiroir."),
         .icon = icons::cashDrawer,
         .tone = Tone::neutral,
         .body = body,
         .footer = buttonRow({cancel, ok})});
}

// What the pictures of what comes over a page are for: the sheet's and the dialog's buttons in
// view and whole, the toasts inside the window and read whole, the tooltip on the screen.
void buttonsInView(QWidget* window, const QStringList& labels) {
    // The route opened last is on top, so the check has to run before anything else opens. The
    // assertions return from this helper only, not from the test that led here.
    SheetRoute* route = OverlayHost::of(window)->topRoute();
    ASSERT_NE(route, nullptr);
    for (const QString& label : labels) {
        QAbstractButton* found = nullptr;
        // isVisibleTo asks whether the button would show along with the route, which passes over
        // buttons hidden inside it. If several match, the last one is kept.
        for (QAbstractButton* b : route->findChildren<QAbstractButton*>())
            if (b->text() == label && b->isVisibleTo(route))
                found = b;
        ASSERT_NE(found, nullptr) << label.toStdString();
        EXPECT_TRUE(ovra::test::wholeInView(found)) << label.toStdString();
        // A button can lie wholly in view and still be squeezed. Narrower than its size hint, it
        // no longer has the room it asks for to show its label.
        EXPECT_GE(found->width(), found->sizeHint().width()) << label.toStdString();
    }
    // Covers the whole route, so a title or a paragraph cut short fails here as well as a button.
    EXPECT_EQ(ovra::test::textsCutOff(route), QStringList());
}

void toastInView(QWidget* window) {
    // There is a toast to find only while it is up, so the wait in overlayShot has to stay shorter
    // than the time a toast remains.
    SnackBar* bar = OverlayHost::of(window)->currentToast();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(ovra::test::wholeInView(bar));
    EXPECT_EQ(ovra::test::textsCutOff(bar), QStringList());
}

// Five pictures for each of two brightnesses and two width classes, 20 in all; the medium class is
// not drawn. Each picture has a window of its own, and brightness and class go into the file name
// along with the kind, which keeps the files apart.
TEST(Gallery, SheetsDialogsAndToasts) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        for (LayoutSize layout : {LayoutSize::compact, LayoutSize::expanded}) {
            overlayShot(
                b, layout, QStringLiteral("sheet"),
                [](QWidget* w) { openAppSheet(w, sampleSheet, 460); },
                [](QWidget* w) {
                    buttonsInView(w,
                                  {QStringLiteral("Annuler"), QStringLiteral("Ouvrir la caisse")});
                });
            overlayShot(
                b, layout, QStringLiteral("confirm"),
                [](QWidget* w) {
                    // confirm waits for an answer that nobody gives here, so it is spawned and the
                    // opening step returns at once. The window is passed as a parameter and not
                    // captured: parameters are copied into the coroutine's frame, while captures
                    // live in the lambda object, which is gone once this statement ends.
                    ovra::spawn([](QWidget* w) -> QCoro::Task<> {
                        co_await confirm(w, QStringLiteral("Annuler le colis"), icons::cancel,
                                         QStringLiteral("Le colis sera annulé et remboursé. Cette "
                                                        "action est définitive."),
                                         QStringLiteral("Annuler ce colis ?"), Tone::danger);
                    }(w));
                },
                [](QWidget* w) { buttonsInView(w, {QStringLiteral("Annuler le colis")}); });
            overlayShot(
                b, layout, QStringLiteral("toast"),
                [](QWidget* w) { toast(w, QStringLiteral("Numéro copié")); }, toastInView);
            overlayShot(
                b, layout, QStringLiteral("toast-error"),
                [](QWidget* w) {
                    // Much longer than the other toast, so this is the one that shows whether the
                    // text still fits at the compact width.
                    toast(w,
                          QStringLiteral("Impression impossible. Vérifiez l’imprimante dans "
                                         "Réglages."),
                          true);
                },
                toastInView);
            overlayShot(
                b, layout, QStringLiteral("tooltip"),
                [](QWidget* w) {
                    auto* button = new IconButton(icons::printer, QStringLiteral("Imprimer"));
                    button->setParent(w);
                    // The button is in no layout, so it is placed by hand and takes its size from
                    // its hint.
                    button->setGeometry(QRect(QPoint(120, 200), button->sizeHint()));
                    // A child added to a window already on screen stays hidden until it is shown,
                    // and the tooltip needs a visible button to point at.
                    button->show();
                    Tooltips::ensureInstalled().showFor(button);
                },
                [](QWidget* w) {
                    QWidget* bubble = Tooltips::ensureInstalled().current();
                    ASSERT_NE(bubble, nullptr);
                    EXPECT_TRUE(bubble->isVisible());
                    // Measured against the screen and not the window, because the bubble is a
                    // window of its own and may reach past the edge of the one below.
                    EXPECT_TRUE(w->screen()->geometry().contains(bubble->geometry()));
                });
            // Clear whatever the shot left open.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->windowType() == Qt::ToolTip)
                    top->close();
            // Lets the closing take effect before the next round. overlayShot draws whatever
            // bubble is current, so one left over would end up in the picture of the next sheet.
            drainEvents(3);
        }
    }
}

} // namespace
