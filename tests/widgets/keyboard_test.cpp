// The kit's tappable rows answer the keyboard: Tab reaches them, Space or Enter taps them.

#include "core/widgets/form.h"
#include "core/widgets/text_field.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

struct Column {
    explicit Column(const QList<QWidget*>& widgets)
        : window(400, 500) {
        auto* box = new QWidget;
        auto* col = new QVBoxLayout(box);
        for (QWidget* w : widgets)
            col->addWidget(w);
        window.setContent(box);
        window.widget()->activateWindow();
        drainEvents(5);
    }
    TestWindow window;
};

TEST(KitKeyboard, ARowIsReachedByTabAndTappedWithSpaceOrEnter) {
    int taps = 0;
    auto* field = new TextField(u"Nom"_s);
    auto* row = new ChoiceRow({.title = u"Valise"_s, .onTap = [&] { ++taps; }});
    Column column({field, row});
    field->lineEdit()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->lineEdit()->hasFocus(); }));
    // Enter in a field is the field's, even with a tappable row around.
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(taps, 0);
    QTest::keyClick(field->lineEdit(), Qt::Key_Tab);
    ASSERT_TRUE(row->hasFocus());
    QTest::keyClick(row, Qt::Key_Space);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(taps, 2);
    QTest::keyClick(row, Qt::Key_A);
    QTest::keyClick(row, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(taps, 2);
}

} // namespace
