#pragma once

// The small controls of the hold's pages.

#include "core/models.h"
#include "core/theme/app_context.h"
#include "core/widgets/ink.h"

#include <functional>

#include <QByteArray>
#include <QPixmap>

namespace ovra::features {

// Remembers whether `w` last took the focus from the keyboard (Tab), so that it can show a
// focus mark then and not after a click.
void trackKeyboardFocus(QWidget* w);
bool hasKeyboardFocus(const QWidget* w);

// Moves the keyboard focus to the next (or previous) control under `root` in reading order:
// the controls of a lower group (a column of the page) first, each group from top to bottom
// and left to right. False at either end, where the window's own order goes on.
bool focusInReadingOrder(QWidget* root, bool next,
                         const std::function<int(const QWidget*)>& group = {});

// Empties the layout of `box` and lets its child widgets go once the event that asked for it
// is over (a button may be removing itself).
void clearBox(QWidget* box);

// A tappable outlined tile: an icon, a title and a line under it (the empty list of lines).
class AddTile : public ui::InkButton<> {
    Q_OBJECT
public:
    AddTile(char16_t icon, QString title, QString subtitle, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    char16_t m_icon;
    QString m_title;
    QString m_subtitle;
};

// One holder of a group ticket: the seat, the name and the stop; a tap chooses it.
class TicketHolderRow : public ui::InkButton<> {
    Q_OBJECT
public:
    explicit TicketHolderRow(TicketPassenger passenger, QWidget* parent = nullptr);
    const TicketPassenger& passenger() const { return m_passenger; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TicketPassenger m_passenger;
};

// A tint box in a tone's colours (the card of the passenger found).
class TintBox : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit TintBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The square "Place" box above the seat number.
class SeatBox : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit SeatBox(QString seat, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_seat;
};

// A picture scaled to the width it is given, whole, with rounded corners.
class PhotoView : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit PhotoView(const QByteArray& bytes, QWidget* parent = nullptr);
    bool isNull() const { return m_picture.isNull(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap m_picture;
};

} // namespace ovra::features
