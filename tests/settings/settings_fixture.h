#pragma once

// The settings screen in a window over a scope signed in on the stand-in, serial printers
// behind the test's PowerShell program and system printers behind the recording service.

#include "core/printing/printer_settings.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "features/settings/settings_screen.h"
#include "printing/fake_powershell.h"
#include "support/office.h"
#include "support/window.h"

#include <memory>

#include <QTest>

namespace ovra::test {

struct SettingsOnStandin {
    explicit SettingsOnStandin(int width = 1280,
                               const QString& matricule = QStringLiteral("ADJ-G01"),
                               const QString& pin = QStringLiteral("1470"))
        : office(matricule, pin)
        , window(std::make_unique<TestWindow>(width, 900)) {}

    features::SettingsScreen* open() {
        screen = new features::SettingsScreen(office.scope);
        window->setContent(screen);
        return screen;
    }
    PrinterSettings settings() { return office.scope.read(printerSettingsProvider); }
    std::shared_ptr<PrinterSettingsController> printer() {
        return office.scope.notifier(printerSettingsProvider);
    }
    std::optional<QString> pref(const QString& key) const { return office.prefs->getString(key); }
    // The toast shown now, if any.
    QString toastText() const {
        auto* t = window->toast();
        return t && !t->isLeaving() ? t->message() : QString();
    }
    bool toastIsError() const { return window->toast() && window->toast()->isError(); }
    // The sheet on top once its entrance is over.
    ui::SheetLayout* sheet() {
        if (!waitUntil([&] { return window->topSheet() != nullptr; }, 8000))
            return nullptr;
        QTest::qWait(350);
        return qobject_cast<ui::SheetLayout*>(window->topSheet()->content());
    }
    QList<ui::ChoiceRow*> sheetRows() {
        ui::SheetRoute* route = window->topSheet();
        return route ? route->findChildren<ui::ChoiceRow*>() : QList<ui::ChoiceRow*>();
    }
    // Runs the serial printer choice from the button and picks the printer on `port`.
    void chooseRaw(const QString& port) {
        click(screen->rawButton());
        ASSERT_TRUE(sheet());
        ui::ChoiceRow* row = nullptr;
        for (ui::ChoiceRow* r : sheetRows())
            if (r->objectName() == QStringLiteral("printer:") + port)
                row = r;
        ASSERT_TRUE(row) << port.toStdString();
        click(row);
        ASSERT_TRUE(waitUntil([&] { return settings().rawPrinterId == port; }));
        ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    }

    // PowerShell first on the search path before anything starts it.
    FakePowerShell powershell;
    Office office;
    std::unique_ptr<TestWindow> window;
    features::SettingsScreen* screen = nullptr;
};

} // namespace ovra::test
