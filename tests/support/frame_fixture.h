/*
 * Puts up the application's root window for a test, with its providers overridden so that the
 * client talks to a server the test names. Construction goes in one direction: a temporary folder,
 * the preferences file in it, the provider scope built on those preferences, then the window built
 * on the scope and shown. Tests then drive the window through its current page and router. A
 * separate HTTP path, outside the application's own client, posts to the server's control surface
 * and blocks until the answer is in.
 */
#pragma once

// The whole window, pointed at a stand-in server: preferences in a temporary file, tokens in
// memory, the real client, session and router.

#include "app/app_shell.h"
#include "app/root_window.h"
#include "app/router.h"
#include "app/startup.h"
#include "core/providers.h"
#include "core/session.h"
#include "features/auth/login_screen.h"
#include "support/run.h"
#include "support/standin.h"

#include <memory>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <qcoro/qcoronetworkreply.h>

namespace ovra::test {

class FrameFixture {
public:
    explicit FrameFixture(const Standin& standin, QSize size = {1280, 800},
                          std::vector<state::Override> extra = {})
        : FrameFixture(standin.baseUrl(), standin.origin(), size, std::move(extra)) {}
    // Any server answering under `baseUrl`, whose control surface (if any) is at `origin`;
    // `extra` overrides win over the frame's own.
    FrameFixture(const QString& baseUrl, const QString& origin, QSize size = {1280, 800},
                 std::vector<state::Override> extra = {})
        : m_origin(origin)
        , prefs(SettingsPrefs::open(m_dir.filePath(QStringLiteral("preferences.ini"))))
        , scope(withExtra(overrides(baseUrl, prefs), std::move(extra))) {
        // Built in the body because it needs the finished scope, which it uses for as long as it
        // lives.
        window = std::make_unique<app::RootWindow>(scope);
        window->resize(size);
        window->show();
    }

    static std::vector<state::Override> overrides(const QString& baseUrl,
                                                  const std::shared_ptr<SettingsPrefs>& prefs) {
        std::vector<state::Override> all = app::frameOverrides();
        all.push_back(prefsProvider.overrideWithValue(prefs));
        // Each fixture gets a secret store object of its own, so tokens are not written to disk.
        all.push_back(tokenStoreProvider.overrideWithValue(
            std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())));
        all.push_back(apiConfigProvider.overrideWithValue(config(baseUrl)));
        return all;
    }

    // A scope keeps the first override of a provider: the extra ones go first.
    static std::vector<state::Override> withExtra(std::vector<state::Override> own,
                                                  std::vector<state::Override> extra) {
        // With extra {E} and own {A, B} the result is {E, A, B}; the order within each list is
        // kept.
        for (auto& o : own)
            extra.push_back(std::move(o));
        return extra;
    }

    static ApiConfig config(const QString& baseUrl) {
        ApiConfig c;
        c.baseUrl = baseUrl;
        // These limits bound how long a test waits on a silent server. A test that needs a shorter
        // wait passes its own `apiConfigProvider` override in `extra`.
        c.connectTimeout = std::chrono::seconds(3);
        c.receiveTimeout = std::chrono::seconds(5);
        return c;
    }

    // Null when the page now shown is not the login screen, so it also serves to check which page
    // is up.
    features::LoginScreen* login() const {
        return qobject_cast<features::LoginScreen*>(window->currentPage());
    }
    app::Router& router() const { return *window->router(); }
    QString deviceId() { return scope.read(deviceStoreProvider)->ownId(); }

    // A call to the stand-in's control surface.
    QJsonObject control(const QString& path, const QJsonObject& body) {
        return run(post(m_origin + path, body));
    }
    void authorizeDevice() {
        control(QStringLiteral("/_standin/authorize-device"),
                QJsonObject{{QStringLiteral("deviceId"), deviceId()}});
    }

    void shoot(QWidget* w, const QString& name) {
        // Pending layout and paint work has to run first, or the picture would show the widget as
        // it was before the last change.
        drainEvents();
        const QString path = QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(name + u".png");
        EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
    }

private:
    // The parameters are taken by value because the coroutine outlives the caller's temporaries
    // once it suspends. A failed call or a body that is not a JSON object comes back as an empty
    // object.
    static QCoro::Task<QJsonObject> post(QString url, QJsonObject body) {
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(url)};
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        req.setTransferTimeout(3000);
        // Declared after `nam` so that it is deleted first; the manager is its parent and would
        // otherwise delete it a second time.
        std::unique_ptr<QNetworkReply> reply(nam.post(req, QJsonDocument(body).toJson()));
        co_await reply.get();
        co_return QJsonDocument::fromJson(reply->readAll()).object();
    }

    // The order of the members matters: the folder must exist before `prefs` opens a file in it,
    // and `scope` takes `prefs`. Destruction runs backwards, so the window goes before the scope
    // and the folder last.
    QString m_origin;
    QTemporaryDir m_dir;

public:
    std::shared_ptr<SettingsPrefs> prefs;
    state::ProviderScope scope;
    std::unique_ptr<app::RootWindow> window;
};

} // namespace ovra::test
