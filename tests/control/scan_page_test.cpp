/*
 * Tests the QR scanning page without a camera: generated pictures are saved to files, and
 * FilePlayer emits them as frames in the camera's place. The fixture's open starts scanQr with a
 * factory for that player and hands back the page, while a coroutine stores the outcome in
 * m_result and then raises m_finished, which the tests wait for. A test that opens a second page
 * lowers m_finished first, or its wait would end on the earlier outcome. Some tests pass reports
 * straight to the page or listen to a CodeScanner of their own, so that the timing of frames plays
 * no part or can be counted.
 */
#include "core/printing/qr_code.h"
#include "core/widgets/code_scanner.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "features/control/scan_page.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A picture of QR codes made by the application's own generator, side by side on white.
QImage qrPicture(const QStringList& payloads, int module = 6) {
    // With the default module of 6 a code is 174 pixels wide and the margin 24, so two codes make
    // a picture of 420 by 222. An empty list still gives a white strip of 24 by 222, which serves
    // as the blank frame.
    const int side = 29 * module; // room for the codes used here
    // QR readers need a light margin around a code; four modules is the width the standard asks
    // for.
    const int quiet = 4 * module;
    QImage img(int(payloads.size()) * (side + quiet) + quiet, side + 2 * quiet,
               QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (qsizetype i = 0; i < payloads.size(); ++i) {
        p.save();
        // Moves before scaling, so that the offset stays in pixels: the codes start at 24, 222 and
        // so on. After the scaling it would be multiplied by 174.
        p.translate(quiet + double(i) * (side + quiet), quiet);
        p.scale(side, side);
        p.fillPath(qrModulePath(payloads[i]), Qt::black);
        p.restore();
    }
    return img;
}

// Plays image files as camera frames, one every `intervalMs`, and then the last one again.
class FilePlayer final : public FrameSource {
public:
    // The stop count is behind a shared pointer because the options are copied into the factory
    // and the player. Every copy adds to the same number, and a test can read it after the player
    // is gone.
    struct Options {
        QStringList files = {};
        int intervalMs = 30;
        bool torch = true;
        std::optional<Failure> failure = std::nullopt;
        std::shared_ptr<int> stops = std::make_shared<int>(0);
    };
    explicit FilePlayer(Options o)
        : m_options(std::move(o)) {
        m_timer.setInterval(m_options.intervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_options.files.isEmpty())
                return;
            // The index stops at the last file while m_next goes on: two files play as 0, 1, 1, 1.
            // An empty list has returned above, since its last index would be -1.
            const qsizetype i = std::min(m_next++, m_options.files.size() - 1);
            Q_EMIT frameReady(QImage(m_options.files[i]));
        });
    }
    void start() override {
        // A failing player reports and leaves its timer stopped, so isRunning stays false and no
        // frame follows.
        if (m_options.failure) {
            Q_EMIT failed(*m_options.failure);
            return;
        }
        m_timer.start();
        Q_EMIT stateChanged();
    }
    void stop() override {
        m_timer.stop();
        // Counts every call, also one made while the timer is not running, so a double stop shows
        // up as 2.
        ++*m_options.stops;
        Q_EMIT stateChanged();
    }
    bool isRunning() const override { return m_timer.isActive(); }
    bool hasTorch() const override { return m_options.torch; }
    bool isTorchOn() const override { return m_torchOn; }
    void setTorch(bool on) override {
        m_torchOn = on;
        Q_EMIT stateChanged();
    }

private:
    Options m_options;
    QTimer m_timer;
    qsizetype m_next = 0;
    bool m_torchOn = false;
};

class ScanQr : public testing::Test {
protected:
    QString save(const QString& name, const QImage& img) {
        QString path = QDir(m_dir.path()).filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    }
    // Opens the page over a window with the player, and collects what scanQr gives.
    ScanPage* open(FilePlayer::Options o) {
        // A second open in the same test replaces the window, and the earlier one is destroyed
        // with whatever it still holds.
        m_window = std::make_unique<TestWindow>(400, 800);
        // Captures the options by value, as the factory may be called after open has returned.
        auto factory = [o]() -> std::unique_ptr<FrameSource> {
            return std::make_unique<FilePlayer>(o);
        };
        spawnInto(scanQr(m_window->widget(), u"Scanner le ticket"_s, factory));
        ScanPage* page = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] { return (page = m_window->widget()->findChild<ScanPage*>()) != nullptr; }));
        drainEvents();
        return page;
    }
    void spawnInto(QCoro::Task<std::optional<QString>> task) {
        // The lambda captures nothing and takes the task and the fixture as parameters, because
        // parameters are kept in the coroutine's frame. Captures would live in the temporary
        // lambda, which is gone once this statement ends, while the coroutine may still be
        // suspended.
        [](QCoro::Task<std::optional<QString>> t, ScanQr* self) -> QCoro::Task<> {
            self->m_result = co_await std::move(t);
            // Raised after the result is stored, so whoever sees the flag can read m_result.
            self->m_finished = true;
        }(std::move(task), this);
    }

    // Before the window: a page taken away with it still completes into these.
    std::optional<QString> m_result;
    bool m_finished = false;
    QTemporaryDir m_dir;
    std::unique_ptr<TestWindow> m_window;
};

TEST_F(ScanQr, ReturnsTheFirstCodeOfTwoInView) {
    const QImage two = qrPicture({u"KEL-AB12C"_s, u"KEL-ZZ99Y"_s});
    const QList<ScannedCode> read = decodeQrCodes(two);
    // Decoding the picture directly proves that it holds two readable codes; otherwise the page
    // might return one simply because the other was unreadable.
    ASSERT_EQ(read.size(), 2); // both are read in the one frame
    ScanPage* page =
        open({.files = {save(u"blank.png"_s, qrPicture({})), save(u"two.png"_s, two)}});
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return m_finished; }));
    ASSERT_TRUE(m_result);
    // The expected code is the first in the decoder's own order, which need not be left to right.
    EXPECT_EQ(*m_result, read.first().text);
    EXPECT_TRUE(m_result == u"KEL-AB12C"_s || m_result == u"KEL-ZZ99Y"_s);
    // The page is gone and the camera with it.
    drainEvents(5);
    EXPECT_FALSE(m_window->widget()->findChild<ScanPage*>());
}

TEST_F(ScanQr, AnEmptyReportDoesNotCloseAndScanningGoesOn) {
    ScanPage* page = open({.files = {save(u"blank.png"_s, qrPicture({}))}});
    ASSERT_TRUE(page);
    // The reader's report of a code without text (libqrencode makes no empty QR code).
    page->report({ScannedCode{QString()}});
    // A report with no codes at all must leave the page open too.
    page->report({});
    drainEvents(5);
    EXPECT_FALSE(m_finished);
    EXPECT_FALSE(page->isDone());
    // A code with text in the same report after an empty one is the one returned.
    page->report({ScannedCode{QString()}, ScannedCode{u"KEL-00001"_s}});
    ASSERT_TRUE(waitUntil([&] { return m_finished; }));
    EXPECT_EQ(m_result, u"KEL-00001"_s);
}

TEST_F(ScanQr, ReportsInQuickSuccessionReturnOneTextOnly) {
    // Frames of six codes, one a millisecond: the first code read is the one returned.
    QStringList files;
    for (int i = 0; i < 6; ++i)
        files << save(u"c%1.png"_s.arg(i), qrPicture({u"KEL-0000%1"_s.arg(i)}));
    ScanPage* page = open({.files = files, .intervalMs = 1});
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return m_finished; }));
    ASSERT_TRUE(m_result);
    // Which of the six frames is read first depends on timing, so the test fixes the common prefix
    // and then checks that the text stays the same.
    const QString first = *m_result;
    EXPECT_TRUE(first.startsWith(u"KEL-0000"_s));
    QTest::qWait(50);
    EXPECT_EQ(m_result, first); // the later frames change nothing

    // Straight from the reader, several reports at once.
    m_finished = false;
    // Without files the player emits no frames, so the reports below are the only ones.
    ScanPage* second = open({});
    ASSERT_TRUE(second);
    QPointer<ScanPage> alive(second);
    second->report({ScannedCode{u"KEL-AAAAA"_s}});
    second->report({ScannedCode{u"KEL-BBBBB"_s}});
    second->report({ScannedCode{u"KEL-CCCCC"_s}});
    ASSERT_TRUE(waitUntil([&] { return m_finished; }));
    // Carries out pending deleteLater calls now, so that the guarded pointer has gone null by the
    // time it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents(10);
    EXPECT_EQ(m_result, u"KEL-AAAAA"_s);
    EXPECT_FALSE(alive);
}

TEST_F(ScanQr, EachCodeIsReportedOnceWhileItStaysInView) {
    const QString file = save(u"one.png"_s, qrPicture({u"KEL-11111"_s}));
    // The factory refers to the local file name, which is declared before the scanner and so
    // outlives it.
    CodeScanner scanner([&]() -> std::unique_ptr<FrameSource> {
        return std::make_unique<FilePlayer>(FilePlayer::Options{.files = {file}, .intervalMs = 5});
    });
    int reports = 0;
    QObject::connect(&scanner, &CodeScanner::detected, &scanner, [&](const QList<ScannedCode>& c) {
        ++reports;
        EXPECT_EQ(c, (QList<ScannedCode>{{u"KEL-11111"_s}}));
    });
    scanner.start();
    // At one frame every 5 ms this is up to 80 frames, against the single report expected.
    QTest::qWait(400); // dozens of frames of the same code
    EXPECT_EQ(reports, 1);
    scanner.release();
    EXPECT_FALSE(scanner.isRunning());
}

TEST_F(ScanQr, CloseButtonGivesNothingAndStopsTheCamera) {
    auto stops = std::make_shared<int>(0);
    ScanPage* page = open({.files = {save(u"blank.png"_s, qrPicture({}))}, .stops = stops});
    ASSERT_TRUE(page);
    QTest::qWait(100);
    m_window->shoot(u"control-scanner-light-compact.png"_s);
    EXPECT_TRUE(page->scanner()->isRunning());
    click(page->closeButton());
    ASSERT_TRUE(waitUntil([&] { return m_finished; }));
    // An empty optional is how the caller learns that the page was closed without a code.
    EXPECT_FALSE(m_result);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents(5);
    // Exactly one stop: closing the page and then destroying it must not stop the camera twice.
    EXPECT_EQ(*stops, 1);
}

TEST_F(ScanQr, TorchFollowsTheScanner) {
    ScanPage* page = open({.files = {save(u"blank.png"_s, qrPicture({}))}});
    ASSERT_TRUE(page);
    // The button is not taken to be enabled from the start; the test waits for it before the first
    // click.
    ASSERT_TRUE(waitUntil([&] { return page->torchButton()->isEnabled(); }));
    EXPECT_EQ(page->scanner()->torch(), CodeScanner::Torch::off);
    click(page->torchButton());
    EXPECT_EQ(page->scanner()->torch(), CodeScanner::Torch::on);
    click(page->torchButton());
    EXPECT_EQ(page->scanner()->torch(), CodeScanner::Torch::off);
    click(page->closeButton());
    ASSERT_TRUE(waitUntil([&] { return m_finished; }));

    m_finished = false;
    ScanPage* dark = open({.files = {save(u"blank2.png"_s, qrPicture({}))}, .torch = false});
    ASSERT_TRUE(dark);
    drainEvents(5);
    EXPECT_FALSE(dark->torchButton()->isEnabled());
    // A click on the disabled button changes nothing, and the scanner reports the torch as
    // unavailable rather than off.
    click(dark->torchButton());
    EXPECT_EQ(dark->scanner()->torch(), CodeScanner::Torch::unavailable);
}

TEST_F(ScanQr, FailuresShowTheirMessageAndTheCloseStaysUsable) {
    const struct {
        FrameSource::Failure failure;
        QString text;
    } cases[] = {
        {FrameSource::Failure::unavailable,
         u"Appareil photo indisponible. Tapez le code du ticket à la place."_s},
        {FrameSource::Failure::permissionDenied,
         u"Autorisez l’appareil photo pour scanner les tickets (Paramètres du téléphone → "
         u"Applications → OVRA Zuzoror)."_s},
    };
    for (const auto& c : cases) {
        // Lowered for each case, as the close of the previous page has raised it.
        m_finished = false;
        ScanPage* page = open({.failure = c.failure});
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitUntil([&] { return page->failureLabel() != nullptr; }));
        EXPECT_EQ(page->failureLabel()->text(), c.text);
        click(page->closeButton());
        ASSERT_TRUE(waitUntil([&] { return m_finished; }));
        EXPECT_FALSE(m_result);
    }
}

TEST_F(ScanQr, NoCameraAtAllShowsTheUnavailableView) {
    // The machine's own camera road: this machine has none.
    m_window = std::make_unique<TestWindow>(900, 700);
    // No factory is passed, so scanQr uses its default source instead of the player.
    spawnInto(scanQr(m_window->widget()));
    ScanPage* page = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (page = m_window->widget()->findChild<ScanPage*>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return page->failureLabel() != nullptr; }, 5000));
    EXPECT_EQ(page->failureLabel()->text(),
              u"Appareil photo indisponible. Tapez le code du ticket à la place."_s);
    m_window->shoot(u"control-scanner-nocamera.png"_s);
    // Escape goes to the focused widget, or to the page itself when nothing has the focus, as
    // keyClick needs a widget to send to.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page,
                    Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return m_finished; }));
    EXPECT_FALSE(m_result);
}

TEST(ScanPageGeometry, CutOutIsAClampedShareOfTheShorterSide) {
    // 272 is 0.68 of the shorter side, 400. The same share of 250 is 170, raised to the minimum of
    // 200, and of 900 it is 612, cut to the maximum of 340.
    EXPECT_DOUBLE_EQ(ScanPage::cutOutSide(QSize(400, 800)), 272);
    EXPECT_DOUBLE_EQ(ScanPage::cutOutSide(QSize(250, 800)), 200);
    EXPECT_DOUBLE_EQ(ScanPage::cutOutSide(QSize(1280, 900)), 340);
}

} // namespace
