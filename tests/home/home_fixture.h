#pragma once

// The home screen in a window over a scope signed in on the stand-in, and what its cards show.

#include "core/theme/tone.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"
#include "features/home/home_screen.h"
#include "support/office.h"
#include "support/window.h"

#include <memory>

#include <QStringList>

namespace ovra::test {

// One figure card as the agent reads it.
struct ShownCard {
    QString label = {};
    QString value = {};
    QString caption = {};
    QString badge = {};
    ui::Tone tone = ui::Tone::neutral;
    bool operator==(const ShownCard&) const = default;
};

inline void PrintTo(const ShownCard& c, std::ostream* os) {
    *os << c.label.toStdString() << " | " << c.value.toStdString() << " | "
        << c.caption.toStdString() << " | " << c.badge.toStdString();
}

inline QList<ShownCard> shownCards(const features::HomeScreen& screen) {
    QList<ShownCard> out;
    for (ui::Metric* m : screen.metricCards()) {
        ShownCard c{m->labelLabel()->text(), m->valueLabel()->text(),
                    m->captionLabel() ? m->captionLabel()->text() : QString()};
        if (auto* badge = m->findChild<ui::StatusBadge*>()) {
            c.badge = badge->label();
            c.tone = badge->tone();
        }
        out.append(c);
    }
    return out;
}

// The header's shortcuts, in order.
inline QStringList shortcutsOf(const features::HomeScreen& screen) {
    QStringList out;
    if (!screen.header() || !screen.header()->actionsBox())
        return out;
    for (ui::Button* b : screen.header()->actionsBox()->findChildren<ui::Button*>())
        out.append(b->text());
    return out;
}

// The report figures are in, the departures are no longer loading and, with a drawer, the
// cash session is known.
inline bool settled(const features::HomeScreen& screen) {
    const QList<ShownCard> cards = shownCards(screen);
    if (cards.size() != 4 || cards[0].value == QStringLiteral("—"))
        return false;
    if (screen.cashActivity() && cards[3].value == QStringLiteral("—"))
        return false;
    auto* panel = screen.departuresPanel();
    return panel && !qobject_cast<ui::LoadingRows*>(panel->emptyControl());
}

// The movements listed in the cash activity, with their amounts.
inline QList<ui::CellTextView*> shownMovements(QWidget* activity) {
    QList<ui::CellTextView*> out;
    for (auto* row : activity->findChildren<ui::CellTextView*>(QStringLiteral("movement")))
        if (row->isVisibleTo(activity->window()))
            out.append(row);
    return out;
}
inline QList<ui::RichLabel*> shownAmounts(QWidget* activity) {
    QList<ui::RichLabel*> out;
    for (auto* label : activity->findChildren<ui::RichLabel*>(QStringLiteral("amount")))
        if (label->isVisibleTo(activity->window()))
            out.append(label);
    return out;
}

// A home screen of a signed-in agent in a window `width` wide.
struct HomeOnStandin {
    HomeOnStandin(const QString& matricule, const QString& pin, int width = 1280,
                  std::vector<state::Override> extra = {})
        : office(matricule, pin, std::move(extra))
        , window(std::make_unique<TestWindow>(width)) {}
    features::HomeScreen* open() {
        screen = new features::HomeScreen(office.scope);
        window->setContent(screen);
        EXPECT_TRUE(waitUntil([&] { return settled(*screen); }));
        drainEvents(5); // widgets made in a shown parent show on the next pass
        return screen;
    }
    Office office;
    std::unique_ptr<TestWindow> window;
    features::HomeScreen* screen = nullptr;
};

} // namespace ovra::test
