#pragma once

// The hold page's tests against the stand-in: the hold fixture with what they do over and over
// (the toast read, an owner typed without ticket, a double press, an item read back by code).

#include "core/models.h"
#include "core/widgets/overlay_host.h"
#include "features/hold/hold_screen.h"
#include "hold/hold_fixture.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QTest>

namespace ovra::test {

class HoldScreenTest : public HoldFixture {
protected:
    using HoldFixture::HoldFixture;
    QString toastText() {
        ui::SnackBar* bar = window->toast();
        return bar && !bar->isLeaving() ? bar->message() : QString();
    }
    bool waitToast(const QString& start, int ms = 15000) {
        return waitUntil([&] { return toastText().startsWith(start); }, ms);
    }
    void ownerWithoutTicket(features::HoldScreen* screen, const QString& name,
                            const QString& phone = {}) {
        click(findByName<QWidget>(screen, QStringLiteral("noTicket")));
        type(screen->ownerField(), name);
        if (!phone.isEmpty())
            type(screen->phoneField(), phone);
    }
    // Presses the register button twice in a row, as an impatient agent does.
    void doublePress(features::HoldScreen* screen) {
        QTest::mouseClick(screen->registerButton(), Qt::LeftButton);
        QTest::mouseClick(screen->registerButton(), Qt::LeftButton);
    }
    QList<QString> lineCodes(features::HoldScreen* screen) {
        QList<QString> out;
        for (const features::HoldLine& l : screen->lines())
            out.append(l.keys ? l.keys->code : QString());
        return out;
    }
    CargoItem itemByCode(const QString& id, const QString& code) {
        for (const CargoItem& c : run(repo()->departureCargo(id)))
            if (c.code == code)
                return c;
        ADD_FAILURE() << "no item " << code.toStdString();
        return {};
    }
};

} // namespace ovra::test
