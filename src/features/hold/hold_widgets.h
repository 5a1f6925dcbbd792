#pragma once

// The small controls of the hold's pages, and the rows of its lists.

#include "core/models.h"
#include "core/models_outbox.h"
#include "core/state/async_value.h"
#include "core/theme/app_context.h"
#include "core/widgets/ink.h"

#include <exception>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QVBoxLayout;

namespace ovra::ui {
class CodeChip;
class EmptyState;
class ErrorState;
class LoadingRows;
class RichLabel;
class StatusBadge;
} // namespace ovra::ui

namespace ovra::features {

class PhotoThumb;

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
    void setSeat(const QString& seat);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_seat;
};

// The card of the passenger found: the seat box, the name, the ticket line and "Changer".
class PassengerCard : public TintBox {
    Q_OBJECT
public:
    explicit PassengerCard(std::function<void()> onChange, QWidget* parent = nullptr);
    void setPassenger(const TicketPassenger& passenger);

private:
    SeatBox* m_seat;
    ui::RichLabel* m_name;
    ui::RichLabel* m_line;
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

// ---- Rows kept by key ---------------------------------------------------------------------

// A widget shown for one record, under the record's key.
struct KeyedWidget {
    QString key;
    QWidget* widget = nullptr;
};

// The widgets for `keys`, in their order: the one `held` has under a key, given its record
// again by `update(widget, index)`, else a new one from `make(index)`. A key given twice gets
// a widget for each. The widgets of keys gone are retired.
QList<KeyedWidget> reuseByKey(const QList<KeyedWidget>& held, const QStringList& keys,
                              const std::function<QWidget*(qsizetype)>& make,
                              const std::function<void(QWidget*, qsizetype)>& update);

// Rows one under the other with a divider between two, fed from records: a row whose key stays
// is the same widget after every sync, so nothing held on it goes stale; only the rows of new
// keys are made.
class RowColumn : public QWidget {
    Q_OBJECT
public:
    explicit RowColumn(QWidget* parent = nullptr);
    void sync(const QStringList& keys, const std::function<QWidget*(qsizetype)>& make,
              const std::function<void(QWidget*, qsizetype)>& update);
    // The rows in order.
    QList<QWidget*> rows() const;

private:
    QVBoxLayout* m_column;
    QList<KeyedWidget> m_rows;
    QList<QWidget*> m_dividers;
};

// One item of the hold: its code, stop and price mark, what it is, whose and its amount; then
// the photo when the server has one, the tag's reprint, and "Charger" or the "Chargé" badge.
// Narrow, the actions go under the text. A new record of the item changes the row in place.
class CargoRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const CargoItem&)> photo;
        std::function<void(const CargoItem&)> reprint;
        std::function<void(const QString& id)> load;
    };
    CargoRow(const CargoItem& item, bool compact, Actions actions, QWidget* parent = nullptr);
    void setItem(const CargoItem& item);
    const CargoItem& item() const { return m_item; }

private:
    CargoItem m_item;
    Actions m_actions;
    ui::CodeChip* m_code;
    ui::RichLabel* m_destination;
    ui::StatusBadge* m_free;
    ui::RichLabel* m_what;
    ui::RichLabel* m_who;
    QWidget* m_photo;
    ui::StatusBadge* m_loaded;
    QHBoxLayout* m_buttons;
    QPointer<QWidget> m_load;
};

// The hold's list, fed from the value of the departure's items: placeholder rows while no value
// is at hand, the failure (without a retry), "Soute vide", or one row per item. A reload over
// earlier items keeps showing them; a new value changes the rows of the items that changed.
class CargoList : public ui::ThemedWidget {
    Q_OBJECT
public:
    CargoList(bool compact, CargoRow::Actions actions, QWidget* parent = nullptr);
    void setValue(const state::AsyncValue<QList<CargoItem>>& value);
    RowColumn* rows() const { return m_rows; }

private:
    enum class Shown { nothing, loading, data, error };
    void showItems(const QList<CargoItem>& items);
    void showOnly(QWidget* w, Shown what);

    bool m_compact;
    CargoRow::Actions m_actions;
    Shown m_shown = Shown::nothing;
    std::optional<QList<CargoItem>> m_items;
    std::exception_ptr m_error;
    QVBoxLayout* m_column;
    ui::LoadingRows* m_loading;
    ui::EmptyState* m_empty;
    RowColumn* m_rows;
    QPointer<ui::ErrorState> m_errorView;
};

// A drafted line: its photo, what it is and its unit price (a tap edits it), its amount and
// the button that removes it.
class DraftRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> photo;
        std::function<void()> edit;
        std::function<void()> remove;
    };
    DraftRow(const CargoDraft& draft, Actions actions, QWidget* parent = nullptr);
    void setDraft(const CargoDraft& draft);

private:
    CargoDraft m_draft;
    PhotoThumb* m_thumb;
    ui::RichLabel* m_what;
    ui::StatusBadge* m_free;
    ui::RichLabel* m_each;
    ui::RichLabel* m_amount;
};

} // namespace ovra::features
