#include "support/office.h"

#include "core/api/token_store.h"
#include "features/departures/open_cash_dialog.h"
#include "core/platform/secrets.h"
#include "core/theme/app_context.h"
#include "core/widgets/rich_label.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QVBoxLayout>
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
    void TearDown() override { standinSlot().reset(); }
};
[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new StandinEnvironment);

ApiConfig configFor(const Standin& standin) {
    ApiConfig c;
    c.baseUrl = standin.baseUrl();
    c.connectTimeout = std::chrono::seconds(3);
    c.receiveTimeout = std::chrono::seconds(5);
    return c;
}

QCoro::Task<QJsonObject> call(QString url, QByteArray postBody, bool post) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(3000);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(post ? nam.post(req, postBody) : nam.get(req));
    co_await reply.get();
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    co_return doc.isArray() ? QJsonObject{{QStringLiteral("items"), doc.array()}} : doc.object();
}

} // namespace

Standin& sharedStandin() {
    auto& slot = standinSlot();
    if (!slot)
        slot = std::make_unique<Standin>(QStringList{QStringLiteral("--authorize-all-devices")});
    return *slot;
}

namespace {
std::vector<state::Override> withExtra(std::vector<state::Override> base,
                                       std::vector<state::Override> extra) {
    for (auto& o : extra)
        base.push_back(std::move(o));
    return base;
}
} // namespace

Office::Office(const QString& matricule, const QString& pin, Standin* server,
               std::vector<state::Override> extra)
    : m_server(server ? *server : sharedStandin())
    , prefs(SettingsPrefs::open(m_dir.filePath(QStringLiteral("preferences.ini"))))
    , scope(withExtra({prefsProvider.overrideWithValue(prefs),
                       tokenStoreProvider.overrideWithValue(
                           std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
                       apiConfigProvider.overrideWithValue(configFor(m_server))},
                      std::move(extra))) {
    control(QStringLiteral("/_standin/reset"), "{}");
    EXPECT_TRUE(waitUntil(
        [&] { return !std::holds_alternative<SessionLoading>(scope.read(sessionProvider)); }));
    if (!matricule.isEmpty())
        run(scope.notifier(sessionProvider)->login(matricule, pin));
    mark();
}

Office::~Office() {
    drainEvents();
}

QJsonObject Office::control(const QString& path, const QByteArray& postBody) {
    return run(call(m_server.origin() + path, postBody, !postBody.isEmpty()));
}

void Office::mark() {
    m_mark =
        control(QStringLiteral("/_standin/state")).value(QStringLiteral("lastRequest")).toInteger();
}

QJsonArray Office::requestsSinceMark() {
    const QJsonObject answer =
        control(QStringLiteral("/_standin/requests?since=") + QString::number(m_mark));
    if (answer.contains(QStringLiteral("items")))
        return answer.value(QStringLiteral("items")).toArray();
    return answer.value(QStringLiteral("requests")).toArray();
}

// ---------------------------------------------------------------------------------------

TestWindow::TestWindow(int width, int height)
    : m_window(std::make_unique<QWidget>()) {
    m_window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_window->resize(width, height);
    m_window->show();
    drainEvents();
}

TestWindow::~TestWindow() {
    m_window.reset();
    drainEvents();
}

void TestWindow::setContent(QWidget* content) {
    m_window->layout()->addWidget(content);
    drainEvents(5);
}

QImage TestWindow::shoot(const QString& fileName) {
    drainEvents(5);
    const QImage shot = m_window->grab().toImage();
    shot.save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(fileName));
    return shot;
}

void shootEach(const QString& base, const std::function<QWidget*()>& build, int height) {
    const ui::Brightness before = ui::ThemeController::instance().brightness();
    for (ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
        ui::ThemeController::instance().setBrightness(b);
        for (auto [name, width] :
             {std::pair{"compact", 400}, std::pair{"medium", 900}, std::pair{"expanded", 1280}}) {
            TestWindow window(width, height);
            window.setContent(build());
            window.shoot(QStringLiteral("%1-%2-%3.png")
                             .arg(base,
                                  b == ui::Brightness::dark ? QStringLiteral("dark")
                                                            : QStringLiteral("light"),
                                  QString::fromLatin1(name)));
        }
    }
    ui::ThemeController::instance().setBrightness(before);
}

QCoro::Task<> openInto(QWidget* context, state::ProviderScope* scope, std::optional<bool>* out) {
    *out = co_await features::showOpenCashDialog(context, *scope);
}

QAbstractButton* findButton(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(root->window()) && b->text() == text)
            return b;
    return nullptr;
}

bool showsText(QWidget* root, const QString& text) {
    return shownTexts(root).contains(text);
}

QStringList shownTexts(QWidget* root) {
    QStringList out;
    for (ui::RichLabel* l : root->findChildren<ui::RichLabel*>())
        if (l->isVisibleTo(root->window()))
            out.append(l->text());
    return out;
}

void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    drainEvents();
}

} // namespace ovra::test
