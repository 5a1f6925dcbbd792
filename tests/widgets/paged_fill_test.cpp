// The pager of a list in memory, when it fills the control of its page instead of making it
// for each page.

#include "core/widgets/paginator.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

using namespace ovra::ui;
using ovra::test::drainEvents;

namespace {

// With `fill`, the page's control is made once per layout class: new lists, pages and the bar
// coming or going put their items into it.
TEST(Paged, AFilledPageKeepsItsControlUntilTheLayoutClassChanges) {
    int built = 0;
    QList<int> filled;
    auto make = [](int count) {
        QList<int> items;
        for (int i = 1; i <= count; ++i)
            items.append(i);
        return items;
    };
    auto* paged = new Paged<int>({.items = make(5),
                                  .builder =
                                      [&](const QList<int>& slice) {
                                          ++built;
                                          filled = slice;
                                          return new QWidget;
                                      },
                                  .unit = QStringLiteral("mouvements"),
                                  .fill =
                                      [&](QWidget*, const QList<int>& slice) {
                                          filled = slice;
                                          return true;
                                      }});
    QWidget window;
    (new QVBoxLayout(&window))->addWidget(paged);
    window.resize(900, 700);
    window.show();
    drainEvents();
    // Made once more if it was made before the window gave it its class.
    const int builtShown = built;
    const QPointer<QWidget> body = paged->body();
    paged->setItems(make(57));
    ASSERT_NE(paged->paginator(), nullptr);
    QTest::mouseClick(paged->paginator()->navButton(QStringLiteral("Dernière page")),
                      Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(filled.first(), 41);
    EXPECT_EQ(paged->paginator()->page(), 3);
    paged->setItems(make(8));
    drainEvents();
    EXPECT_EQ(paged->paginator(), nullptr);
    EXPECT_EQ(filled.size(), 8);
    EXPECT_EQ(paged->body(), body.data());
    EXPECT_TRUE(body);
    EXPECT_EQ(built, builtShown);

    window.resize(400, 700);
    drainEvents();
    EXPECT_EQ(built, builtShown + 1);
    EXPECT_NE(paged->body(), body.data());
}

} // namespace
