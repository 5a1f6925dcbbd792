#pragma once

// One line of the hold: the sheet in which the agent picks the article from the company's
// tariff (or, where allowed, types an article and its price), the quantity and the proof
// photo, and the photo thumbnail the lines share.

#include "core/models.h"
#include "core/models_outbox.h"
#include "core/theme/app_context.h"
#include "core/widgets/ink.h"

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class Button;
class ChoiceRow;
class IconButton;
class RichLabel;
class SegmentedBase;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// A small square: the photo cropped to fill it, or a camera on the subtle surface.
class PhotoThumb : public ui::InkButton<> {
    Q_OBJECT
public:
    explicit PhotoThumb(std::optional<QByteArray> photo, qreal side = 48,
                        QWidget* parent = nullptr);
    void setPhoto(std::optional<QByteArray> photo);
    bool hasPhoto() const { return !m_picture.isNull(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap m_picture;
    qreal m_side;
};

// The form of the item sheet: its own copy of the values until it returns a draft.
class HoldItemForm : public ui::ThemedWidget {
    Q_OBJECT
public:
    HoldItemForm(QList<CargoRate> rates, bool freePrice, std::optional<CargoDraft> draft,
                 QWidget* parent = nullptr);

    // The unit price typed, else the chosen rate's, else none.
    std::optional<qint64> unit() const;
    // A typed article, or a price other than the chosen rate's.
    bool departs() const;
    bool valid() const;
    // The draft the sheet closes with.
    CargoDraft result() const;

    bool freight() const { return m_freight; }
    const std::optional<CargoRate>& rate() const { return m_rate; }
    bool other() const { return m_other; }
    qint64 quantity() const { return m_qty; }
    const std::optional<QByteArray>& photo() const { return m_photo; }

    void setFreight(bool freight);
    void pick(const CargoRate& rate);
    void pickOther();
    void setQuantity(qint64 quantity);

    ui::SegmentedBase* kindControl() const { return m_kind; }
    QList<ui::ChoiceRow*> rateRows() const;
    ui::ChoiceRow* otherRow() const { return m_otherRow; }
    ui::TextField* labelField() const { return m_label; }
    ui::TextField* priceField() const { return m_price; }
    ui::RichLabel* warning() const { return m_warning; }
    ui::RichLabel* amountLabel() const { return m_amount; }
    ui::RichLabel* photoText() const { return m_photoText; }
    ui::IconButton* minusButton() const { return m_minus; }
    ui::IconButton* plusButton() const { return m_plus; }
    PhotoThumb* photoThumb() const { return m_thumb; }
    ui::Button* doneButton() const { return m_done; }
    // The footer of the sheet: the line amount and the button.
    QWidget* footer() const { return m_footer; }

    // Runs takeProofPhoto and keeps what comes back.
    QCoro::Task<> takePhoto();
    // Closes the sheet with the draft when the form is valid.
    void finish();

private:
    void buildRates();
    void refresh();

    QList<CargoRate> m_rates;
    bool m_freePrice;
    bool m_editing;
    bool m_freight = false;
    std::optional<CargoRate> m_rate;
    bool m_other = false;
    qint64 m_qty = 1;
    std::optional<QByteArray> m_photo;

    ui::SegmentedBase* m_kind;
    QWidget* m_ratesBox;
    QWidget* m_rateGrid = nullptr;
    QList<std::pair<ui::ChoiceRow*, CargoRate>> m_rateRows;
    ui::ChoiceRow* m_otherRow = nullptr;
    QWidget* m_labelBox;
    ui::TextField* m_label;
    ui::TextField* m_price;
    ui::RichLabel* m_qtyLabel;
    ui::IconButton* m_minus;
    ui::IconButton* m_plus;
    ui::RichLabel* m_warning;
    PhotoThumb* m_thumb;
    ui::RichLabel* m_photoText;
    QWidget* m_footer;
    ui::RichLabel* m_amount;
    ui::Button* m_done;
    bool m_picking = false;
};

// Opens the item sheet (at most 560 wide) and completes with the draft it was closed with.
QCoro::Task<std::optional<CargoDraft>> showItemSheet(QWidget* context, QList<CargoRate> rates,
                                                     bool freePrice,
                                                     std::optional<CargoDraft> draft);

} // namespace ovra::features
