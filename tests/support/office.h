#pragma once

// A provider scope whose client talks to the stand-in central server: preferences in a
// temporary file, tokens in memory, a printing service that records its jobs and a navigator
// that records where screens went. By default it uses the one stand-in of the test program
// (started on first use, its demo data reset for each scope); a test that stops the server
// or needs its faults gets a stand-in of its own.

#include "core/navigator.h"
#include "core/offline/outbox.h"
#include "core/providers.h"
#include "core/session.h"
#include "support/print_fixtures.h"
#include "support/run.h"
#include "support/standin.h"

#include <chrono>
#include <memory>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

namespace ovra::test {

// The stand-in shared by the tests of this program, started on first use.
Standin& sharedStandin();

// Records the locations screens asked for, in order.
class RecordingNavigator final : public Navigator {
public:
    void go(const QString& location) override { locations.append(location); }
    QString last() const { return locations.isEmpty() ? QString() : locations.last(); }
    QStringList locations;
};

struct OfficeOptions {
    // Signed in at once when not empty; retried while the answer is lost (a stand-in that
    // drops answers).
    QString matricule{};
    QString pin{};
    // Options of a stand-in of the scope's own (e.g. {"--drop-after-commit", "0.3"}); the
    // shared one is used unless `ownServer`.
    bool ownServer = false;
    QStringList serverOptions{};
    // A stand-in the test keeps itself (reset like the shared one).
    Standin* server = nullptr;
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(3);
    std::chrono::milliseconds receiveTimeout = std::chrono::seconds(5);
    // Overrides on top of the fixture's own (a later one wins).
    std::vector<state::Override> extra{};
};

class Office {
public:
    explicit Office(OfficeOptions options = {});
    // Signs `matricule` in on the shared stand-in (nobody when empty).
    Office(const QString& matricule, const QString& pin, std::vector<state::Override> extra = {});
    ~Office();
    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;

    Standin& server() { return *m_server; }
    std::shared_ptr<OpsRepository> repo() { return scope.read(opsRepositoryProvider); }
    std::shared_ptr<SessionController> session() { return scope.notifier(sessionProvider); }
    std::shared_ptr<Outbox> outbox() { return scope.notifier(outboxProvider); }
    // Signs in, trying again while the answer is lost.
    void signIn(const QString& matricule, const QString& pin);

    // The stand-in's control surface: a GET, or a POST when a body is given. An array answer
    // comes back under "items".
    QJsonObject control(const QString& path, const QByteArray& postBody = {});
    // "/_standin/state": counts, "today", "lastRequest".
    QJsonObject standinState() { return control(QStringLiteral("/_standin/state")); }
    // The /v1 calls journalled since the last mark (method, path, query, body...).
    QJsonArray requestsSinceMark();
    void mark();

private:
    std::unique_ptr<Standin> m_own;
    Standin* m_server;
    QTemporaryDir m_dir;
    qint64 m_mark = 0;

public:
    std::shared_ptr<SettingsPrefs> prefs;
    std::shared_ptr<FakePrintingService> printing = std::make_shared<FakePrintingService>();
    std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
    state::ProviderScope scope;
};

// Opens the open-cash dialog over `context` and puts its answer in `out` when it comes.
QCoro::Task<> openInto(QWidget* context, state::ProviderScope* scope, std::optional<bool>* out);

} // namespace ovra::test
