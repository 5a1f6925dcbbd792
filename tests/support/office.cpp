#include "support/office.h"

#include "core/api/token_store.h"
#include "core/platform/secrets.h"
#include "core/printing/ticket_printer.h"
#include "features/departures/open_cash_dialog.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

namespace ovra::test {

namespace {

std::unique_ptr<Standin>& standinSlot() {
    static std::unique_ptr<Standin> slot;
    return slot;
}

// Stops the stand-in before the application object goes away.
class StandinEnvironment : public testing::Environment {
public:
    // Runs inside RUN_ALL_TESTS, after the last test, rather than at static destruction.
    void TearDown() override { standinSlot().reset(); }
};
// GoogleTest owns the registered environment and deletes it; the pointer exists only so that
// registration happens during static initialisation.
[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new StandinEnvironment);

// The arguments are taken by value because the coroutine outlives the caller's temporaries.
// Transfer errors are not thrown: without a JSON body the result is an empty object.
QCoro::Task<QJsonObject> call(QString url, QByteArray postBody, bool post) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(3000);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Declared after the manager, so the reply is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(post ? nam.post(req, postBody) : nam.get(req));
    co_await reply.get();
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    co_return doc.isArray() ? QJsonObject{{QStringLiteral("items"), doc.array()}} : doc.object();
}

std::unique_ptr<Standin> ownServer(const OfficeOptions& o) {
    if (!o.ownServer)
        return nullptr;
    QStringList options = o.serverOptions;
    if (!options.contains(QStringLiteral("--authorize-all-devices")))
        options.prepend(QStringLiteral("--authorize-all-devices"));
    return std::make_unique<Standin>(options);
}

// Reads the office's printing service and navigator while the office is still being constructed,
// so both must be declared before `scope` in the class. The extra overrides are moved out of the
// options, which hold nothing usable there afterwards.
std::vector<state::Override> overridesFor(Office& office, const Standin& server,
                                          const std::shared_ptr<SettingsPrefs>& prefs,
                                          OfficeOptions& o) {
    ApiConfig config;
    config.baseUrl = server.baseUrl();
    config.connectTimeout = o.connectTimeout;
    config.receiveTimeout = o.receiveTimeout;
    std::vector<state::Override> all{
        prefsProvider.overrideWithValue(prefs),
        tokenStoreProvider.overrideWithValue(
            std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
        apiConfigProvider.overrideWithValue(config),
        printingServiceProvider.overrideWithValue(office.printing),
        navigatorProvider.overrideWithValue(office.navigator)};
    for (auto& extra : o.extra)
        all.push_back(std::move(extra));
    return all;
}

} // namespace

Standin& sharedStandin() {
    auto& slot = standinSlot();
    if (!slot)
        slot = std::make_unique<Standin>(QStringList{QStringLiteral("--authorize-all-devices")});
    return *slot;
}

// A server of its own takes precedence over `options.server`, and the shared one is started only
// when neither is given.
Office::Office(OfficeOptions options)
    : m_own(ownServer(options))
    , m_server(m_own            ? m_own.get()
               : options.server ? options.server
                                : &sharedStandin())
    , prefs(SettingsPrefs::open(m_dir.filePath(QStringLiteral("preferences.ini"))))
    , scope(overridesFor(*this, *m_server, prefs, options)) {
    if (!m_own)
        control(QStringLiteral("/_standin/reset"), "{}");
    // Let the start-up restore (no tokens here) settle before anyone signs in.
    EXPECT_TRUE(waitUntil(
        [&] { return !std::holds_alternative<SessionLoading>(scope.read(sessionProvider)); }));
    if (!options.matricule.isEmpty())
        signIn(options.matricule, options.pin);
    // Comes last so that the requests of the start-up and the sign-in stay out of
    // requestsSinceMark().
    mark();
}

Office::Office(const QString& matricule, const QString& pin, std::vector<state::Override> extra)
    : Office(OfficeOptions{.matricule = matricule, .pin = pin, .extra = std::move(extra)}) {}

// The destructor body runs before the members go, so queued disposals still find the scope and the
// server alive.
Office::~Office() {
    drainEvents();
}

void Office::signIn(const QString& matricule, const QString& pin) {
    // The login itself may be committed and its answer lost: try again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            run(session()->login(matricule, pin));
            break;
        } catch (const ApiError& e) {
            // Only a lost answer is worth another attempt; a refusal by the server goes straight
            // to the test. After twenty network errors the loop ends without throwing and the
            // check below reports the failure.
            if (!e.isNetwork())
                throw;
        }
    }
    EXPECT_TRUE(std::holds_alternative<SignedIn>(scope.read(sessionProvider)));
}

QJsonObject Office::control(const QString& path, const QByteArray& postBody) {
    return run(call(m_server->origin() + path, postBody, !postBody.isEmpty()));
}

void Office::mark() {
    m_mark = standinState().value(QStringLiteral("lastRequest")).toInteger();
}

QJsonArray Office::requestsSinceMark() {
    const QJsonObject answer =
        control(QStringLiteral("/_standin/requests?since=") + QString::number(m_mark));
    // call() wraps a bare array under "items"; an object answer carries the list under "requests".
    // With neither, the result is an empty array.
    if (answer.contains(QStringLiteral("items")))
        return answer.value(QStringLiteral("items")).toArray();
    return answer.value(QStringLiteral("requests")).toArray();
}

// `*out` keeps its earlier value until the dialog answers, so an empty optional tells a test that
// it is still open. The coroutine holds bare pointers: `scope` and `out` must outlive it.
QCoro::Task<> openInto(QWidget* context, state::ProviderScope* scope, std::optional<bool>* out) {
    *out = co_await features::showOpenCashDialog(context, *scope);
}

} // namespace ovra::test
