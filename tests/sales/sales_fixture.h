/*
 * Gives the sales tests two ways to run a screen. One is a provider scope wired to a scripted
 * loopback server, with preferences in a temporary directory and secrets in memory; the other is a
 * test fixture that borrows its scope, server and printing recorder from an office. Both lean on
 * declaration order: a scope or a reference is built from members declared above it. The free
 * helpers turn a layout class into a width or a name, and a widget or an image into something a
 * test can check.
 */
#pragma once

// A window at a width inside a provider scope whose client talks to the loopback stub server
// and whose printing service records its jobs; screenshots and QR codes read back from them.

#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/theme/app_context.h"
#include "core/widgets/overlay_host.h"
#include "ops/ops_fixture.h"
#include "printing/document_check.h"
#include "support/office.h"
#include "support/print_fixtures.h"
#include "support/run.h"
#include "support/standin.h"
#include "support/stub_server.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <qcoro/qcoronetworkreply.h>

namespace ovra::test {

inline QStringList qrCodesIn(const QImage& image) {
    return readQrCodes(image.convertToFormat(QImage::Format_Grayscale8));
}

// The widget is rendered by grab, so a window kept off the screen can be pictured too; a picture
// of the same name is replaced.
inline QString saveShot(QWidget* w, const QString& name) {
    QString path = QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(name + u".png");
    w->grab().save(path);
    return path;
}

// Window widths of the three layout classes.
inline int widthOf(ui::LayoutSize layout) {
    switch (layout) {
    case ui::LayoutSize::compact:
        return 400;
    case ui::LayoutSize::medium:
        return 900;
    case ui::LayoutSize::expanded:
        return 1280;
    }
    return 1280;
}

inline const char* nameOf(ui::LayoutSize layout) {
    switch (layout) {
    case ui::LayoutSize::compact:
        return "compact";
    case ui::LayoutSize::medium:
        return "medium";
    case ui::LayoutSize::expanded:
        return "expanded";
    }
    return "";
}

struct SalesScope {
    SalesScope()
        : prefs(SettingsPrefs::open(dir.filePath(QStringLiteral("preferences.ini"))))
        , scope({prefsProvider.overrideWithValue(prefs),
                 tokenStoreProvider.overrideWithValue(
                     std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
                 apiConfigProvider.overrideWithValue(config()),
                 printingServiceProvider.overrideWithValue(printing)}) {}

    // Called while the scope is being built, when the server already exists to give its address.
    // The short timeouts keep an unanswered request from holding a test for long.
    ApiConfig config() const {
        ApiConfig c;
        c.baseUrl = server.baseUrl();
        c.connectTimeout = std::chrono::seconds(2);
        c.receiveTimeout = std::chrono::seconds(2);
        return c;
    }

    // Order matters: the server, the directory, the preferences and the printing service must
    // exist before the scope that uses them, and the scope, declared last, is destroyed first.
    StubServer server;
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    std::shared_ptr<FakePrintingService> printing = std::make_shared<FakePrintingService>();
    state::ProviderScope scope;
};

struct Window {
    explicit Window(int width, int height = 800) {
        widget = std::make_unique<QWidget>();
        // Set before show, or the window would appear on the desktop.
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->resize(width, height);
        widget->show();
        drainEvents();
    }
    // Null when the window has no overlay host as well as when nothing is open on it.
    ui::SheetRoute* topSheet() const {
        auto* host = ui::OverlayHost::of(widget.get(), false);
        return host ? host->topRoute() : nullptr;
    }
    ui::SnackBar* toast() const {
        auto* host = ui::OverlayHost::of(widget.get(), false);
        return host ? host->currentToast() : nullptr;
    }
    std::unique_ptr<QWidget> widget;
};

// A signed-out scope whose client talks to a fresh stand-in of its own (the tests stop and
// start it), its printing service recording.
class StandinFixture : public ::testing::Test {
protected:
    StandinFixture()
        : office({.ownServer = true,
                  .connectTimeout = std::chrono::seconds(2),
                  .receiveTimeout = std::chrono::seconds(3)}) {}

    // A read of the stand-in's control surface.
    QJsonObject control(const QString& path) { return office.control(path); }
    qint64 salesOnServer() { return office.standinState()[QStringLiteral("sales")].toInteger(); }

    // Declared first because the references below bind to its members; assigning through one of
    // them changes the office itself.
    Office office;
    Standin& standin = office.server();
    std::shared_ptr<SettingsPrefs>& prefs = office.prefs;
    std::shared_ptr<FakePrintingService>& printing = office.printing;
    state::ProviderScope& scope = office.scope;
};

} // namespace ovra::test
