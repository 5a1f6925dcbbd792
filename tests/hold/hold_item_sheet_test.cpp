// The item sheet on its own: what a new line starts as, what the rates and a typed price make
// of it, the quantity, the kind, the photo's size, and an edited line whose rate is gone.

#include "core/format.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_item_sheet.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Builds HoldItemForm directly on three fixed rates, drives it with clicks and key presses, and
// checks both what it shows and the CargoDraft that result() gives back. Each test makes its own
// Sheet, so no choice carries over to the next. Two rates are baggage and one is freight, so the
// form offers two rows at first and one after setFreight(true). The tests pick rows by position,
// which ties them to the order of this list.
const QList<CargoRate> kRates = {
    {u"rt-val"_s, u"Valise"_s, false, 1000},
    {u"rt-mal"_s, u"Grosse malle"_s, false, 2500},
    {u"rt-riz"_s, u"Sac de riz 50 kg"_s, true, 2000},
};

// Without a draft the form starts a new line; with one it edits that line. Events are drained so
// that the form is laid out before a test clicks on it.
struct Sheet {
    explicit Sheet(bool freePrice, std::optional<CargoDraft> draft = std::nullopt)
        : window(900, 800)
        , form(new HoldItemForm(kRates, freePrice, std::move(draft))) {
        window.setContent(form);
        drainEvents(5);
    }
    void typePrice(const QString& text) {
        // A chosen rate has already filled the field, so it is emptied first: typing 3000 straight
        // after 2500 would make a longer number. An empty text leaves the field cleared, which one
        // of the price cases relies on.
        form->priceField()->lineEdit()->selectAll();
        form->priceField()->lineEdit()->del();
        QTest::keyClicks(form->priceField()->lineEdit(), text);
    }
    // A hidden label counts as no warning, whatever text it still holds, so a case that expects
    // none compares with an empty string.
    QString warning() const {
        return form->warning()->isVisible() ? form->warning()->text() : QString();
    }
    TestWindow window;
    HoldItemForm* form;
};

TEST(HoldItemSheet, ANewLineStartsAsBaggageOfOneWithoutRate) {
    Sheet s(false);
    EXPECT_FALSE(s.form->freight());
    EXPECT_EQ(s.form->quantity(), 1);
    EXPECT_FALSE(s.form->rate());
    EXPECT_FALSE(s.form->doneButton()->isEnabled());
    EXPECT_TRUE(s.form->amountLabel()->text().isEmpty());
    EXPECT_FALSE(s.form->minusButton()->isEnabled());
    EXPECT_EQ(s.form->doneButton()->text(), u"Ajouter"_s);
    // Only the baggage rates, and no typed article without the right to free prices.
    EXPECT_EQ(s.form->rateRows().size(), 2);
    EXPECT_EQ(s.form->otherRow(), nullptr);
    EXPECT_FALSE(s.form->priceField()->isEnabled());
    EXPECT_EQ(s.form->priceField()->hint(), u"Choisissez un article"_s);
}

TEST(HoldItemSheet, ARateFillsThePriceAndTheQuantityCounts) {
    Sheet s(false);
    click(s.form->rateRows()[1]);
    EXPECT_EQ(s.form->priceField()->text(), u"2500"_s);
    click(s.form->plusButton());
    click(s.form->plusButton());
    EXPECT_EQ(s.form->quantity(), 3);
    EXPECT_TRUE(s.form->minusButton()->isEnabled());
    // Two presses on plus take the quantity from 1 to 3, and 3 × 2500 = 7500.
    EXPECT_EQ(s.form->amountLabel()->text(), format::money(7500));
    EXPECT_TRUE(s.form->warning()->isHidden());
    const CargoDraft d = s.form->result();
    EXPECT_EQ(d.rateId, u"rt-mal"_s);
    EXPECT_EQ(d.label, u"Grosse malle"_s);
    EXPECT_EQ(d.price, 2500);
    EXPECT_EQ(d.quantity, 3);
    EXPECT_FALSE(d.freePrice);
    // Freight: the rate is cleared and only freight rates are offered.
    s.form->setFreight(true);
    EXPECT_FALSE(s.form->rate());
    ASSERT_EQ(s.form->rateRows().size(), 1);
    EXPECT_EQ(s.form->rateRows()[0]->objectName(), u"rate:rt-riz"_s);
    EXPECT_EQ(s.form->kindControl()->selectedIndex(), 1);
}

// One price typed over the 2500 rate. departs is expected of both departs() and
// result().freePrice, and name ends the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct PriceCase {
    const char* name;
    QString typed;
    bool departs;
    QString warning;
};

class HoldItemPrice : public ::testing::TestWithParam<PriceCase> {};

TEST_P(HoldItemPrice, ATypedPriceIsFlaggedWhenItLeavesTheGrid) {
    const PriceCase& c = GetParam();
    Sheet s(true);
    click(s.form->rateRows()[1]); // 2 500 F
    s.typePrice(c.typed);
    EXPECT_EQ(s.form->departs(), c.departs);
    EXPECT_EQ(s.form->result().freePrice, c.departs);
    EXPECT_EQ(s.warning(), c.warning);
    // A price off the grid is reported, not refused, so the line can be saved in every case, 0 and
    // a cleared field included.
    EXPECT_TRUE(s.form->doneButton()->isEnabled());
}

// An empty field and 0 are different: the first goes back to 2500 and raises no warning, the
// second is a price of its own and is flagged.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoldItemPrice,
    ::testing::Values(PriceCase{"Raised", u"3000"_s, true,
                                u"Prix modifié (grille : "_s + format::money(2500) +
                                    u"). Il sera signalé à la direction."_s},
                      PriceCase{"BackToTheGrid", u"2500"_s, false, QString()},
                      PriceCase{"ClearedFallsBackToTheGrid", QString(), false, QString()},
                      PriceCase{"Zero", u"0"_s, true,
                                u"Prix modifié (grille : "_s + format::money(2500) +
                                    u"). Il sera signalé à la direction."_s},
                      PriceCase{"EightDigitsKeepSeven", u"12345678"_s, true,
                                u"Prix modifié (grille : "_s + format::money(2500) +
                                    u"). Il sera signalé à la direction."_s}),
    [](const ::testing::TestParamInfo<PriceCase>& info) { return std::string(info.param.name); });

TEST(HoldItemSheet, AnArticleTypedByHandNeedsTwoLettersAndAPrice) {
    Sheet s(true);
    ASSERT_NE(s.form->otherRow(), nullptr);
    click(s.form->otherRow());
    EXPECT_TRUE(s.form->other());
    EXPECT_TRUE(s.form->labelField()->isVisibleTo(s.window.widget()));
    QTest::keyClicks(s.form->labelField()->lineEdit(), u"G"_s);
    s.typePrice(u"1200"_s);
    EXPECT_FALSE(s.form->doneButton()->isEnabled());
    QTest::keyClicks(s.form->labelField()->lineEdit(), u"la"_s);
    EXPECT_TRUE(s.form->doneButton()->isEnabled());
    EXPECT_EQ(s.warning(), u"Prix libre : il sera signalé à la direction."_s);
    const CargoDraft d = s.form->result();
    EXPECT_FALSE(d.rateId);
    EXPECT_EQ(d.label, u"Gla"_s);
    EXPECT_EQ(d.price, 1200);
    EXPECT_TRUE(d.freePrice);
    EXPECT_EQ(s.form->priceField()->text(), u"1200"_s);
}

TEST(HoldItemSheet, ThePhotoSizeIsShownInRoundedKilobytes) {
    // A kilobyte is 1024 bytes here and the result goes to the nearest one: 30700 gives 29.98,
    // shown as 30, 30800 gives 30.08, also 30, and 31300 gives 30.57, shown as 31. Cutting off the
    // fraction would show 29 for the first.
    for (const auto& [bytes, shown] :
         {std::pair{30700, u"Photo prise · 30 Ko"_s}, std::pair{30800, u"Photo prise · 30 Ko"_s},
          std::pair{31300, u"Photo prise · 31 Ko"_s}}) {
        CargoDraft d{u"rt-val"_s, u"Valise"_s, 1000, 1, false, false, QByteArray(bytes, 'x')};
        Sheet s(false, d);
        EXPECT_EQ(s.form->photoText()->text(), shown) << bytes;
        EXPECT_EQ(s.form->doneButton()->text(), u"Enregistrer"_s);
    }
    Sheet none(false);
    EXPECT_EQ(none.form->photoText()->text(),
              u"Photo du bagage (preuve en cas de litige). Touchez pour photographier."_s);
}

TEST(HoldItemSheet, AnEditedLineWhoseRateIsGoneCannotBeSavedUntilOneIsChosen) {
    // No entry of kRates has this id, so the form opens with no rate chosen but keeps the quantity
    // of 2.
    CargoDraft d{u"rt-old"_s, u"Ancien tarif"_s, 800, 2, false, false, std::nullopt};
    Sheet s(false, d);
    EXPECT_FALSE(s.form->rate());
    EXPECT_FALSE(s.form->other());
    EXPECT_EQ(s.form->quantity(), 2);
    // The old price alone does not make a line.
    EXPECT_FALSE(s.form->doneButton()->isEnabled());
    click(s.form->rateRows()[0]);
    EXPECT_TRUE(s.form->doneButton()->isEnabled());
    EXPECT_EQ(s.form->result().rateId, u"rt-val"_s);
}

} // namespace
