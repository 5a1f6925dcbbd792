#pragma once

// Driving the administration pages in a window against the stand-in: the form sheet on top,
// its fields by label, typing as an agent types, and the calls the stand-in journalled.

#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/popup_menu.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "features/direction/admin_pattern.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>
#include <ostream>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTest>

// Failures show texts as text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace ovra::test {

// The form of the sheet on top, once it stands still.
inline features::FormSheetState* topForm(TestWindow& window) {
    features::FormSheetState* form = nullptr;
    waitUntil([&] {
        ui::SheetRoute* route = window.topSheet();
        if (!route || route->isClosed())
            return false;
        form = route->findChild<features::FormSheetState*>();
        return form && route->frame()->geometry() == route->targetFrameGeometry();
    });
    drainEvents();
    return form;
}

// Waits until the sheet on top has closed (true when it did).
inline bool sheetClosed(TestWindow& window) {
    return waitUntil([&] {
        ui::SheetRoute* route = window.topSheet();
        return !route || route->isClosed();
    });
}

// The text input of the field labelled `label` (with or without "  facultatif").
inline features::FormText* formText(QWidget* root, const QString& label) {
    for (features::FormText* f : root->findChildren<features::FormText*>())
        if (f->isVisibleTo(root->window()) &&
            (f->frame()->labelText() == label || f->frame()->labelText().startsWith(label + u' ')))
            return f;
    return nullptr;
}

// The control of the Field labelled `label`.
template <class W>
W* fieldControl(QWidget* root, const QString& label) {
    for (ui::Field* f : root->findChildren<ui::Field*>())
        if (f->isVisibleTo(root->window()) && f->labelText().startsWith(label))
            if (auto* w = qobject_cast<W*>(f->child()))
                return w;
    return nullptr;
}

// Replaces the text as typed from the keyboard (the field's filters apply).
inline void typeInto(ui::TextField* field, const QString& text) {
    QLineEdit* edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : text) {
        // QTest maps ASCII only; other letters go as key events that carry their text.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }
    drainEvents(1);
}
inline void typeInto(QWidget* root, const QString& label, const QString& text) {
    features::FormText* f = formText(root, label);
    ASSERT_TRUE(f) << label.toStdString();
    typeInto(f->field(), text);
}

// Chooses the entry `label` of a drop-down as a tap on it would.
inline void choose(ui::DropDown* menu, const QString& label) {
    ASSERT_TRUE(menu);
    const int i = int(menu->items().indexOf(label));
    ASSERT_GE(i, 0) << label.toStdString() << " in " << menu->items().join(u'|').toStdString();
    menu->setCurrentIndex(i);
    Q_EMIT menu->activated(i);
    drainEvents(1);
}

// The switch of the flag row titled `title`.
inline ui::Switch* flagSwitch(QWidget* root, const QString& title) {
    for (ui::Switch* s : root->findChildren<ui::Switch*>())
        if (s->isVisibleTo(root->window()) && s->accessibleName() == title)
            return s;
    return nullptr;
}

// The rows shown under `root`.
inline QList<features::SettingsRow*> rowsOf(QWidget* root) {
    QList<features::SettingsRow*> out;
    for (features::SettingsRow* r : root->findChildren<features::SettingsRow*>())
        if (r->isVisibleTo(root->window()))
            out.append(r);
    return out;
}
inline features::SettingsRow* rowTitled(QWidget* root, const QString& title) {
    for (features::SettingsRow* r : rowsOf(root))
        if (r->title() == title)
            return r;
    return nullptr;
}

// The journalled calls of one method whose path is `path`, oldest first.
inline QJsonArray callsTo(Office& office, const QString& method, const QString& path) {
    QJsonArray out;
    for (const auto& c : office.requestsSinceMark())
        if (c[QStringLiteral("method")].toString() == method &&
            c[QStringLiteral("path")].toString() == path)
            out.append(c);
    return out;
}
// The raw body of the last such call ("" when none).
inline QString lastBody(Office& office, const QString& method, const QString& path) {
    const QJsonArray calls = callsTo(office, method, path);
    return calls.isEmpty() ? QString() : calls.last()[QStringLiteral("body")].toString();
}
// The path of the last call of `method` whose path starts with `prefix`.
inline QString lastPath(Office& office, const QString& method, const QString& prefix) {
    QString out;
    for (const auto& c : office.requestsSinceMark())
        if (c[QStringLiteral("method")].toString() == method &&
            c[QStringLiteral("path")].toString().startsWith(prefix))
            out = c[QStringLiteral("path")].toString();
    return out;
}

// Arranges a refusal of the next call of `method` on `path` (see the stand-in's README).
inline void refuseNext(Office& office, const QString& method, const QString& path,
                       const QString& title, int status = 503,
                       const QString& code = QStringLiteral("SERVICE_UNAVAILABLE")) {
    const QJsonObject body{{QStringLiteral("method"), method},
                           {QStringLiteral("path"), path},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("code"), code},
                           {QStringLiteral("title"), title}};
    office.control(QStringLiteral("/_standin/refuse"),
                   QJsonDocument(body).toJson(QJsonDocument::Compact));
}

inline QString toastText(TestWindow& window) {
    ui::SnackBar* t = window.toast();
    return t && !t->isLeaving() ? t->message() : QString();
}
inline bool toastShows(TestWindow& window, const QString& message, bool error = false) {
    return waitUntil([&] {
        ui::SnackBar* t = window.toast();
        return t && !t->isLeaving() && t->message() == message && t->isError() == error;
    });
}

} // namespace ovra::test
