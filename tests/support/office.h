#pragma once

// A provider scope signed in against the stand-in central server (one server for the whole
// program, its demo data reset before each test), and a window of a given width to put
// screens in.

#include "core/providers.h"
#include "core/session.h"
#include "support/run.h"
#include "support/standin.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace ovra::test {

// The stand-in shared by the tests of this program, started on first use.
Standin& sharedStandin();

class Office {
public:
    // Resets the stand-in's data and signs `matricule` in (no sign-in when empty); `server`
    // is the shared stand-in unless given.
    explicit Office(const QString& matricule = {}, const QString& pin = {},
                    Standin* server = nullptr, std::vector<state::Override> extra = {});
    ~Office();

    std::shared_ptr<OpsRepository> repo() { return scope.read(opsRepositoryProvider); }
    // The stand-in's control surface.
    QJsonObject control(const QString& path, const QByteArray& postBody = {});
    // The /v1 calls journalled since the last mark (method, path, body...).
    QJsonArray requestsSinceMark();
    void mark();

private:
    Standin& m_server;
    QTemporaryDir m_dir;
    qint64 m_mark = 0;

public:
    std::shared_ptr<Prefs> prefs;
    state::ProviderScope scope;
};

// A top-level window `width` wide holding one widget.
class TestWindow {
public:
    explicit TestWindow(int width, int height = 800);
    ~TestWindow();
    QWidget* widget() const { return m_window.get(); }
    void setContent(QWidget* content);
    // Saves a picture of the window under the test output folder.
    QImage shoot(const QString& fileName);

private:
    std::unique_ptr<QWidget> m_window;
};

// Builds the content afresh in a window of each layout class (400, 900 and 1280 wide) in the
// light and the dark theme, and saves "<base>-<light|dark>-<class>.png".
void shootEach(const QString& base, const std::function<QWidget*()>& build, int height = 800);

// Opens the open-cash dialog over `context` and puts its answer in `out` when it comes.
QCoro::Task<> openInto(QWidget* context, state::ProviderScope* scope, std::optional<bool>* out);

// Finds the visible button (any QAbstractButton) whose text is exactly `text`.
QAbstractButton* findButton(QWidget* root, const QString& text);
// True when a RichLabel showing exactly `text` is visible under `root`.
bool showsText(QWidget* root, const QString& text);
// Every visible RichLabel text under `root`, in tree order.
QStringList shownTexts(QWidget* root);
// Clicks the centre of `w`.
void click(QWidget* w);

} // namespace ovra::test
