// When the application cannot start on its preferences, it still opens a window: it says in
// French what is wrong and what the agent can do, and tries the start again from there. Seen
// in the window itself, then with the application started on a folder where its store should
// be and on a profile folder it cannot write.

#include "app/store_notice.h"
#include "core/theme/app_context.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "support/app_process.h"
#include "support/run.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const QString kStore = u"/home/agent/.local/share/OVRA/OVRA Zuzoror/preferences.db"_s;
const QString kFolder = u"/home/agent/.local/share/OVRA/OVRA Zuzoror"_s;

// Every problem the window can show.
QList<std::pair<QString, app::StartProblem>> everyProblem() {
    using Cause = StorageError::Cause;
    return {
        {u"folder"_s,
         app::storeProblem(StorageError("the preferences store is not a file", Cause::notAFile),
                           kStore)},
        {u"access"_s, app::storeProblem(StorageError("unable to open database file: access "
                                                     "permission denied",
                                                     Cause::access),
                                        kStore)},
        {u"disk-full"_s,
         app::storeProblem(StorageError("database or disk is full", Cause::diskFull), kStore)},
        {u"other"_s, app::storeProblem(StorageError("disk I/O error"), kStore)},
        {u"unanswered"_s,
         app::profileProblem(SingleInstance::Claim::unanswered, kFolder,
                             u"QLocalSocket::connectToServer: Connection refused"_s)},
        {u"cannot-write"_s, app::profileProblem(SingleInstance::Claim::cannotWrite, kFolder,
                                                u"cannot create " + kFolder + u"/instance.lock")},
    };
}

QString shownText(QWidget* w, const char* name) {
    auto* label = w->findChild<ui::RichLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

TEST(StartProblemWindow, SaysWhatIsWrongAndWhatToDoAndTriesAgain) {
    const auto problems = everyProblem();
    int tries = 0;
    app::StartProblemWindow window(problems[0].second, [&]() -> std::optional<app::StartProblem> {
        if (++tries == 1)
            return problems[1].second; // still not: the problem that stands now
        return std::nullopt;           // started
    });
    window.resize(720, 560);
    window.show();
    drainEvents();
    EXPECT_EQ(shownText(&window, "startProblemWhat"), problems[0].second.what);
    EXPECT_EQ(shownText(&window, "startProblemTodo"), problems[0].second.todo);
    EXPECT_TRUE(shownText(&window, "startProblemDetail").contains(kStore));
    auto* retry = window.findChild<ui::Button*>(u"startProblemRetry"_s);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(window.focusWidget(), retry); // Enter tries again
    QTest::mouseClick(retry, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(shownText(&window, "startProblemWhat"), problems[1].second.what);
    QTest::mouseClick(retry, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(tries, 2);
    EXPECT_FALSE(window.isVisible()); // the application's window took its place
}

TEST(StartProblemWindow, EveryProblemIsReadWholeAtEveryWidth) {
    const ui::Brightness before = ui::ThemeController::instance().brightness();
    for (const auto& [name, problem] : everyProblem()) {
        // Each problem says what is wrong and what to do, in French, and names what it is about.
        EXPECT_FALSE(problem.what.isEmpty()) << name.toStdString();
        EXPECT_TRUE(problem.todo.contains(u"Réessayer"_s)) << name.toStdString();
        EXPECT_TRUE(problem.detail.contains(kFolder)) << name.toStdString();
        for (ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
            ui::ThemeController::instance().setBrightness(b);
            for (int width : kCheckedWidths) {
                app::StartProblemWindow window(problem, [] { return std::nullopt; });
                window.resize(width, width < 600 ? 640 : 720);
                window.show();
                drainEvents();
                const std::string where =
                    name.toStdString() + " at " + std::to_string(width) + " px";
                EXPECT_TRUE(textsCutOff(&window).isEmpty())
                    << where << ": " << textsCutOff(&window).join(u" | "_s).toStdString();
                for (const char* button : {"startProblemRetry", "startProblemQuit"}) {
                    auto* w = window.findChild<QWidget*>(QString::fromLatin1(button));
                    ASSERT_NE(w, nullptr);
                    EXPECT_TRUE(uncut(w)) << where << ": " << button;
                }
                const QString file = u"start-problem-%1-%2-%3%4.png"_s.arg(
                    name, b == ui::Brightness::dark ? u"dark"_s : u"light"_s,
                    QString::number(width), pixelRatioSuffix());
                EXPECT_TRUE(
                    window.grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(file)));
            }
        }
    }
    ui::ThemeController::instance().setBrightness(before);
}

#ifdef OVRA_APP_EXE

// What the application writes to its log until it says `text`, or 30 s.
QByteArray logUntil(QProcess& app, const QByteArray& text) {
    QByteArray told;
    waitUntil(
        [&] {
            told += app.readAllStandardError();
            return told.contains(text) || app.state() == QProcess::NotRunning;
        },
        30000);
    return told + app.readAllStandardError();
}

// The names in a folder, without those the application makes at every start.
QStringList entriesOf(const QString& folder) {
    QStringList out =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    out.removeAll(u"instance.lock"_s);
    return out;
}

TEST(StartProblemAtStartUp, AFolderWhereTheStoreShouldBeIsSaidAndLeftAlone) {
    QTemporaryDir home;
    const QString folder = home.filePath(u"data/OVRA/OVRA Zuzoror"_s);
    ASSERT_TRUE(QDir().mkpath(folder + u"/preferences.db"_s));
    QFile inside(folder + u"/preferences.db/notes.txt"_s);
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("left by someone");
    inside.close();

    QProcess app;
    startApplication(app, home);
    ASSERT_TRUE(app.waitForStarted());
    const QByteArray told =
        logUntil(app, u"Un dossier porte le nom du fichier des préférences"_s.toUtf8());
    EXPECT_TRUE(told.contains(u"L’application ne peut pas démarrer"_s.toUtf8()) ||
                told.contains("the application cannot start"))
        << told.toStdString();
    EXPECT_TRUE(told.contains(u"Un dossier porte le nom du fichier des préférences"_s.toUtf8()))
        << told.toStdString();
    EXPECT_TRUE(told.contains(u"ce dossier doit être renommé ou déplacé"_s.toUtf8()));
    QTest::qWait(500); // the window is up, and stays
    EXPECT_EQ(app.state(), QProcess::Running) << told.toStdString();
    stopApplication(app);
    // The folder is as it was, nothing set aside nor made beside it.
    EXPECT_TRUE(QFileInfo(folder + u"/preferences.db"_s).isDir());
    EXPECT_EQ(QDir(folder + u"/preferences.db"_s)
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"notes.txt"_s});
    EXPECT_EQ(entriesOf(folder), QStringList{u"preferences.db"_s});
}

// A profile folder this user cannot write: the start says so, and does not take it for an
// instance already open.
TEST(StartProblemAtStartUp, AProfileFolderThatCannotBeWrittenIsNotTakenForAnOpenInstance) {
    QTemporaryDir home;
    const QString folder = home.filePath(u"data/OVRA/OVRA Zuzoror"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList launcher;
    if (::geteuid() == 0) {
        // root writes anywhere: the application runs as a user who does not own the folder.
        const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
        if (setpriv.isEmpty())
            GTEST_SKIP() << "run as root without setpriv";
        launcher = {setpriv, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s};
        for (const QString& dir :
             {home.path(), home.filePath(u"data"_s), home.filePath(u"data/OVRA"_s)})
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                           QFile::ExeGroup);
    }
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther |
                                                  QFile::ReadGroup | QFile::ExeGroup));

    QProcess app;
    startApplication(app, home, launcher);
    ASSERT_TRUE(app.waitForStarted());
    const QByteArray said =
        u"L’application ne peut pas écrire dans le dossier de ses données"_s.toUtf8();
    const QByteArray told = logUntil(app, said);
    EXPECT_TRUE(told.contains(said)) << told.toStdString();
    EXPECT_TRUE(told.contains(u"votre compte doit pouvoir modifier ce dossier"_s.toUtf8()));
    EXPECT_FALSE(told.contains("already open")) << told.toStdString();
    EXPECT_FALSE(told.contains(u"déjà ouverte"_s.toUtf8())) << told.toStdString();
    QTest::qWait(500);
    EXPECT_EQ(app.state(), QProcess::Running) << told.toStdString();
    stopApplication(app);
    EXPECT_TRUE(entriesOf(folder).isEmpty()) << entriesOf(folder).join(u", "_s).toStdString();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

#endif

} // namespace
