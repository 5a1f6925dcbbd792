// One source of rows for the lazy column and the grid: which new lists change rows in place and
// which reset them; a changed record touches its own row only, in the column and in the grid;
// the grid makes its rows' controls near the view only.

#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/row_model.h"
#include "core/widgets/scroll.h"
#include "support/run.h"

#include <gtest/gtest.h>
#include <memory>

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace ovra::ui;
using namespace ovra::test;

namespace {

struct Item {
    QString id;
    int value = 0;
    bool operator==(const Item&) const = default;
};

using Items = Records<Item>;

Items* newItems(QObject* parent = nullptr) {
    return new Items([](const Item& i) { return i.id; }, parent);
}

QList<Item> itemsOf(int n) {
    QList<Item> out;
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("r%1").arg(i), i});
    return out;
}

// A scroll `height` high holding `content`, shown in a window.
struct Scrolled {
    Scrolled(QWidget* content, int height) {
        area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        auto* box = new QWidget;
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(content);
        col->addStretch(1);
        area->setWidget(box);
        area->resize(700, height);
        area->show();
        drainEvents(5);
    }
    std::unique_ptr<QScrollArea> area;
};

// Records: a list with the same keys in the same order changes the rows whose values differ,
// in runs; any other list resets them all.
TEST(Records, SameKeysChangeTheRowsThatDifferAndOthersReset) {
    struct Case {
        const char* name;
        QList<Item> after;
        bool reset;
        QList<std::pair<int, int>> changed;
    };
    const QList<Item> before = itemsOf(6);
    auto with = [&](std::initializer_list<std::pair<int, int>> values) {
        QList<Item> out = before;
        for (const auto& [row, value] : values)
            out[row].value = value;
        return out;
    };
    QList<Item> reordered = before;
    std::swap(reordered[1], reordered[2]);
    QList<Item> renamed = before;
    renamed[3].id = QStringLiteral("other");
    const QList<Case> cases = {
        {"the same list", before, false, {}},
        {"one value", with({{3, 30}}), false, {{3, 3}}},
        {"two runs", with({{0, 9}, {1, 9}, {4, 9}}), false, {{0, 1}, {4, 4}}},
        {"the last row", with({{5, 50}}), false, {{5, 5}}},
        {"every row", with({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}), false, {{0, 5}}},
        {"a row more", itemsOf(7), true, {}},
        {"a row less", itemsOf(5), true, {}},
        {"two rows swapped", reordered, true, {}},
        {"another key", renamed, true, {}},
        {"nothing", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Items> items(newItems());
        items->set(before);
        QSignalSpy resets(items.get(), &RowModel::rowsReset);
        QSignalSpy changes(items.get(), &RowModel::rowsChanged);
        items->set(c.after);
        EXPECT_EQ(resets.size(), c.reset ? 1 : 0);
        QList<std::pair<int, int>> changed;
        for (const QList<QVariant>& args : changes)
            changed.append({args[0].toInt(), args[1].toInt()});
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(items->items(), c.after);
        EXPECT_EQ(items->rowCount(), c.after.size());
    }
}

QWidget* itemRow(const Item& item) {
    auto* label = new RichLabel(QStringLiteral("%1 · %2").arg(item.id).arg(item.value),
                                TextLook(TextRole::bodyMedium));
    label->setObjectName(item.id);
    return label;
}

// A changed record builds its own row again, or refreshes it with `update`: every other row
// keeps its widget, and nothing else is built.
TEST(LazyColumn, AChangedRecordTouchesItsOwnRowOnly) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "updated in place" : "built again");
        std::unique_ptr<Items> items(newItems());
        items->set(itemsOf(200));
        int builds = 0;
        QList<int> updated;
        LazyColumn::Params params{.build = [&](int row) {
            ++builds;
            return itemRow(items->at(row));
        }};
        if (inPlace)
            params.update = [&](int row, QWidget* w) {
                updated.append(row);
                static_cast<RichLabel*>(w)->setText(
                    QStringLiteral("%1 · %2").arg(items->at(row).id).arg(items->at(row).value));
            };
        auto* column = new LazyColumn(params, items.get());
        Scrolled shown(column, 400);
        const QList<int> rows = column->builtRows();
        ASSERT_GT(rows.size(), 4);
        ASSERT_LT(rows.size(), 100) << "the rows in view and about, not the 200";
        QList<QPointer<QWidget>> before;
        for (int row : rows)
            before.append(column->builtWidget(row));
        const int builtBefore = builds;

        QList<Item> next = items->items();
        next[2].value = 1000;
        next[150].value = 1000; // far from view: nothing built for it
        items->set(next);
        drainEvents(5);

        EXPECT_EQ(column->builtRows(), rows);
        EXPECT_EQ(builds - builtBefore, inPlace ? 0 : 1);
        EXPECT_EQ(updated, inPlace ? QList<int>{2} : QList<int>{});
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i] == 2 && !inPlace) {
                EXPECT_NE(column->builtWidget(2), before[i].data());
                continue;
            }
            ASSERT_TRUE(before[i]) << rows[i];
            EXPECT_EQ(column->builtWidget(rows[i]), before[i].data()) << rows[i];
        }
        auto* two = static_cast<RichLabel*>(column->builtWidget(2));
        EXPECT_EQ(two->text(), QStringLiteral("r2 · 1000"));
        EXPECT_FALSE(column->builtWidget(150));

        // Another list resets the rows, as reset(count) does.
        items->set(itemsOf(3));
        drainEvents(5);
        EXPECT_EQ(column->count(), 3);
        EXPECT_EQ(column->builtRows(), (QList<int>{0, 1, 2}));
        for (const QPointer<QWidget>& w : before)
            EXPECT_TRUE(!w || w->isHidden());
    }
}

// The rows of a grid from a model, each with a button: the grid makes the buttons of the rows
// in view and a screenful either side only, scrolled it makes those it comes to and retires
// those far behind; a changed record makes its own row's control again and repaints that row.
TEST(DataGrid, MakesControlsNearTheViewOnlyAndAChangedRowAlone) {
    constexpr int kRows = 10000;
    std::unique_ptr<Items> items(newItems());
    items->set(itemsOf(kRows));
    int made = 0;
    int asked = 0;
    auto* grid =
        new DataGrid({.columns = {Col{.label = QStringLiteral("Ligne")},
                                  Col{.label = QString(), .width = 120, .align = Qt::AlignRight}},
                      .model = items.get(),
                      .row = [&](int row) {
                          ++asked;
                          const Item& item = items->at(row);
                          return TRow{.cells = {CellText{.text = item.id + QStringLiteral(" ") +
                                                                 QString::number(item.value)},
                                                CellControl{.make = [&made, id = item.id] {
                                                    ++made;
                                                    Button* b =
                                                        outlinedButton(QStringLiteral("Voir"));
                                                    b->setObjectName(id);
                                                    return static_cast<QWidget*>(b);
                                                }}}};
                      }});
    Scrolled shown(grid, 600);
    EXPECT_EQ(grid->rowCount(), kRows);
    const QList<int> first = grid->madeRows();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first(), 0);
    EXPECT_LT(first.size(), 40) << "a screenful and the ones about it";
    EXPECT_LT(made, 50) << "no button for each of the 10,000 rows";
    EXPECT_EQ(grid->findChildren<QAbstractButton*>().size(), first.size());
    // Each button sits in its row, whole.
    for (int row : first) {
        QWidget* b = grid->madeControls(row).value(0);
        ASSERT_TRUE(b);
        EXPECT_TRUE(grid->rowRect(row).contains(b->geometry())) << row;
        EXPECT_GE(b->width(), b->sizeHint().width());
    }

    QScrollBar* bar = shown.area->verticalScrollBar();
    bar->setValue(grid->rowRect(5000).top());
    drainEvents(5);
    const QList<int> middle = grid->madeRows();
    ASSERT_FALSE(middle.isEmpty());
    EXPECT_LE(middle.first(), 5000);
    EXPECT_GE(middle.last(), 5005);
    EXPECT_GT(middle.first(), 4900) << "the rows far above have no control";
    EXPECT_LT(middle.size(), 60);
    EXPECT_LT(made, 120);
    EXPECT_FALSE(grid->madeControls(0).value(0)) << "the first rows' buttons went";
    const Cell made5001 = grid->rows()[5001].cells[1];
    ASSERT_TRUE(std::holds_alternative<QWidget*>(made5001));
    EXPECT_EQ(std::get<QWidget*>(made5001), grid->madeControls(5001).value(0))
        << "rows() gives the control made in its cell";

    // One record changes: its row is asked for again and its button made again, nothing else.
    QList<QPointer<QWidget>> before;
    for (int row : middle)
        before.append(grid->madeControls(row).value(0));
    const int askedBefore = asked;
    const int madeBefore = made;
    QList<Item> next = items->items();
    next[5002].value = -1;
    items->set(next);
    drainEvents(5);
    EXPECT_EQ(asked - askedBefore, 1);
    EXPECT_EQ(made - madeBefore, 1);
    EXPECT_EQ(grid->madeRows(), middle);
    for (qsizetype i = 0; i < middle.size(); ++i) {
        if (middle[i] == 5002) {
            EXPECT_NE(grid->madeControls(5002).value(0), before[i].data());
            continue;
        }
        ASSERT_TRUE(before[i]) << middle[i];
        EXPECT_EQ(grid->madeControls(middle[i]).value(0), before[i].data()) << middle[i];
    }
    EXPECT_EQ(std::get<CellText>(grid->rows()[5002].cells[0]).text, QStringLiteral("r5002 -1"));

    // A whole new list makes the rows again.
    items->set(itemsOf(3));
    drainEvents(5);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->madeRows(), (QList<int>{0, 1, 2}));
    for (const QPointer<QWidget>& w : before)
        EXPECT_TRUE(!w || w->isHidden());
}

// Tab walks the controls of a grid in the rows' order, those made as the rows come included.
TEST(DataGrid, TabReachesTheControlsMadeAsTheirRowsCome) {
    std::unique_ptr<Items> items(newItems());
    items->set(itemsOf(60));
    auto* grid =
        new DataGrid({.columns = {Col{.label = QStringLiteral("Ligne")},
                                  Col{.label = QString(), .width = 120, .align = Qt::AlignRight}},
                      .model = items.get(),
                      .row = [&](int row) {
                          return TRow{.cells = {CellText{.text = items->at(row).id},
                                                CellControl{.make = [id = items->at(row).id] {
                                                    Button* b =
                                                        outlinedButton(QStringLiteral("Voir"));
                                                    b->setObjectName(id);
                                                    return static_cast<QWidget*>(b);
                                                }}}};
                      }});
    Scrolled shown(grid, 300);
    ASSERT_LT(grid->madeRows().size(), 60);
    grid->madeControls(0).value(0)->setFocus(Qt::TabFocusReason);
    QStringList reached;
    for (int step = 0; step < 70; ++step) {
        QWidget* f = QApplication::focusWidget();
        if (!f || !grid->isAncestorOf(f))
            break;
        reached.append(f->objectName());
        shown.area->ensureWidgetVisible(f);
        drainEvents(2);
        QTest::keyClick(f, Qt::Key_Tab);
    }
    QStringList expected;
    for (int i = 0; i < 60; ++i)
        expected.append(QStringLiteral("r%1").arg(i));
    EXPECT_EQ(reached, expected);
}

} // namespace
