#pragma once

// The hold screens against the stand-in: a scope signed in as the hold agent, the screen in a
// window, pictures picked by a picker that names files, and what the stand-in journalled.

#include "core/cargo_control_providers.h"
#include "core/offline/outbox.h"
#include "core/session.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/proof_photo.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_item_sheet.h"
#include "features/hold/hold_screen.h"
#include "support/office.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace ovra::test {

// A picture of one colour with a number on it, as a camera file.
inline QByteArray cameraFile(const QColor& colour, int width = 1600, int height = 1200) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(img);
    return out;
}

inline QColor meanColour(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    const QImage img = QImageReader(&buffer).read();
    if (img.isNull())
        return {};
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

inline bool sameColour(const QColor& a, const QColor& b, int tolerance = 24) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class HoldFixture : public ::testing::Test {
protected:
    explicit HoldFixture(OfficeOptions options = {.ownServer = true,
                                                  .connectTimeout = std::chrono::seconds(2),
                                                  .receiveTimeout = std::chrono::seconds(3)})
        : office(std::move(options)) {
        previousPicker = ui::setPhotoPicker(
            [this](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return nextPick; });
    }
    ~HoldFixture() override {
        // Calls the screen started finish while their scope still lives.
        window.reset();
        QTest::qWait(300);
        ui::setPhotoPicker(previousPicker);
    }

    void signIn(const QString& matricule = QStringLiteral("ADJ-S01"),
                const QString& pin = QStringLiteral("4703")) {
        office.signIn(matricule, pin);
    }
    std::shared_ptr<OpsRepository> repo() { return office.repo(); }

    // Opens the hold page of a departure in a window `width` wide.
    features::HoldScreen* show(const QString& id, int width = 1280, int height = 1000) {
        window = std::make_unique<TestWindow>(width, height);
        auto* screen = new features::HoldScreen(office.scope, id);
        window->setContent(screen);
        EXPECT_TRUE(waitUntil([&] { return screen->registerButton() != nullptr; }, 15000));
        EXPECT_TRUE(waitUntil(
            [&] { return screen->holdPanel() && screen->holdPanel()->subtitleLabel(); }, 15000));
        drainEvents(10);
        return screen;
    }

    // A file the picker names next.
    QString pictureFile(const QString& name, const QByteArray& bytes) {
        QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Types as a keyboard does; letters QTest cannot type (accents) are inserted.
    static void type(ui::TextField* field, const QString& text) {
        QLineEdit* edit = field->lineEdit();
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            edit->del();
        for (const QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(edit, char(c.unicode()));
            else
                edit->insert(QString(c));
        }
    }

    ui::SheetLayout* topSheet() {
        ui::SheetRoute* route = window->topSheet();
        return route ? qobject_cast<ui::SheetLayout*>(route->content()) : nullptr;
    }

    // Adds a line through the item sheet: the rate, the quantity, a photo when a file is named.
    void addLine(features::HoldScreen* screen, const QString& rateId, int quantity = 1,
                 const std::optional<QString>& photoFile = std::nullopt, bool freight = false) {
        const qsizetype before = screen->lines().size();
        click(findByName<QWidget>(screen, QStringLiteral("addItem")));
        ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }));
        QTest::qWait(300);
        auto* form = topSheet()->findChild<features::HoldItemForm*>();
        ASSERT_NE(form, nullptr);
        if (freight)
            form->setFreight(true);
        QWidget* rate = form->findChild<QWidget*>(QStringLiteral("rate:") + rateId);
        ASSERT_NE(rate, nullptr) << rateId.toStdString();
        click(rate);
        for (int i = 1; i < quantity; ++i)
            click(form->plusButton());
        if (photoFile) {
            nextPick = *photoFile;
            click(form->photoThumb());
            ASSERT_TRUE(waitUntil([&] { return form->photo().has_value(); }, 20000));
        }
        click(form->doneButton());
        ASSERT_TRUE(waitUntil([&] { return screen->lines().size() == before + 1; }));
        ASSERT_TRUE(waitUntil([&] { return window->topSheet() == nullptr; }));
        drainEvents(5);
    }

    // Widgets laid out a moment ago show once the queued events ran. Those events may rebuild
    // the root itself (a row of the hold list): then nothing is found.
    template <class T>
    static T* findByName(QWidget* root, const QString& name) {
        const QPointer<QWidget> alive(root);
        drainEvents(2);
        return alive ? shownChild<T>(root, name) : nullptr;
    }

    // The child `name` of the row `row`, both looked up at one moment: a row held across a
    // second lookup's events may be rebuilt under it.
    template <class T>
    static T* findInRow(QWidget* root, const QString& row, const QString& name) {
        drainEvents(2);
        QWidget* r = shownChild<QWidget>(root, row);
        return r ? shownChild<T>(r, name) : nullptr;
    }

    template <class T>
    static T* shownChild(QWidget* root, const QString& name) {
        for (T* w : root->findChildren<T*>(name))
            if (w->isVisibleTo(root->window()))
                return w;
        return nullptr;
    }

    // The /v1 calls journalled since `since` whose method and path end match.
    QList<QJsonObject> calls(const QString& method, const QString& pathEnd, qint64 since = 0) {
        QList<QJsonObject> out;
        const QJsonObject answer =
            office.control(QStringLiteral("/_standin/requests?since=") + QString::number(since));
        for (const auto& r : answer.value(QStringLiteral("requests")).toArray())
            if (r[QStringLiteral("method")].toString() == method &&
                r[QStringLiteral("path")].toString().endsWith(pathEnd))
                out.append(r.toObject());
        return out;
    }
    qint64 lastRequest() {
        return office.standinState()[QStringLiteral("lastRequest")].toInteger();
    }
    static QJsonObject bodyOf(const QJsonObject& call) {
        return QJsonDocument::fromJson(call[QStringLiteral("body")].toString().toUtf8()).object();
    }

    Office office;
    QTemporaryDir files;
    std::unique_ptr<TestWindow> window;
    ui::PhotoPicker previousPicker;
    std::optional<QString> nextPick;
};

} // namespace ovra::test
