/*
 * Turns a picked tariff or a typed article, with its price, quantity and photo, into a CargoDraft.
 * showItemSheet puts a HoldItemForm in a sheet and waits for the value the form closes with. The
 * form's setters change its state and then call refresh, which derives the look of the widgets
 * from that state; the typed article and price live in their text fields alone and are read back
 * by unit, valid and result. m_rate and m_other are never both set: the article comes from the
 * tariff, from the keyboard, or is not chosen yet.
 */
#include "features/hold/hold_item_sheet.h"

#include "core/async.h"
#include "core/format.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/proof_photo.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_widgets.h"

#include <cmath>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

// ---- PhotoThumb ----------------------------------------------------------------------------

PhotoThumb::PhotoThumb(std::optional<QByteArray> photo, qreal side, QWidget* parent)
    : InkButton<>(parent)
    , m_side(side) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setPhoto(std::move(photo));
}

void PhotoThumb::setPhoto(std::optional<QByteArray> photo) {
    // Emptied first, so that without a photo the camera shows again instead of the previous
    // picture.
    m_picture = QPixmap();
    if (photo)
        m_picture.loadFromData(*photo);
    // The wording follows the decoded picture, not the argument: bytes that do not decode count as
    // no photo, as they do in hasPhoto and paintEvent.
    setToolTip(m_picture.isNull() ? u"Prendre une photo"_s : u"Reprendre la photo"_s);
    setAccessibleName(toolTip());
    update();
}

QSize PhotoThumb::sizeHint() const {
    return {int(m_side), int(m_side)};
}

void PhotoThumb::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    const AppColors& c = ctx.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half pixel inset keeps the one pixel border, stroked centred on the path, inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    if (m_picture.isNull()) {
        p.fillPath(shape, c.surfaceSubtle);
        drawIcon(p, box, icons::camera, m_side * 0.42, c.textMuted);
    } else {
        // Cropped to fill the square, centred.
        const QSizeF pic = m_picture.size();
        // The larger ratio fills the box and lets the other dimension overflow. With a 56 side the
        // box is 55 wide: a 400 × 300 photo gives max(0.1375, 0.1833), so it is drawn about 73.3 ×
        // 55 and loses some 9 pixels on the left and on the right.
        const qreal scale = std::max(box.width() / pic.width(), box.height() / pic.height());
        const QSizeF shown = pic * scale;
        const QRectF target(box.center() - QPointF(shown.width(), shown.height()) / 2, shown);
        p.save();
        // The clip cuts the overflow and rounds the corners; restore lifts it, so that the ink and
        // the border below are drawn without it.
        p.setClipPath(shape);
        p.drawPixmap(target, m_picture, QRectF(QPointF(0, 0), pic));
        p.restore();
    }
    ink()->paint(p, shape, QColor::fromRgba(0x14000000), QColor::fromRgba(0x22000000));
    if (showsKeyboardFocus())
        p.strokePath(shape, QPen(fixed::focusRing(), metrics::focusRingWidth));
    else
        p.strokePath(shape, QPen(c.border, 1));
}

// ---- HoldItemForm --------------------------------------------------------------------------

namespace {

QString digits(qint64 n) {
    return QString::number(n);
}

} // namespace

HoldItemForm::HoldItemForm(QList<CargoRate> rates, bool freePrice, std::optional<CargoDraft> draft,
                           QWidget* parent)
    : ThemedWidget(parent)
    , m_rates(std::move(rates))
    , m_freePrice(freePrice)
    , m_editing(draft.has_value()) {
    if (draft) {
        m_freight = draft->freight;
        for (const CargoRate& r : m_rates)
            if (draft->rateId && r.id == *draft->rateId) {
                // Only a rate still in the list is taken up. If the draft's rate has left it,
                // neither m_rate nor m_other is set, and the form stays invalid until an article
                // is picked.
                m_rate = r;
                break;
            }
        m_other = !draft->rateId;
        // A draft with a quantity of 0 or less opens at 1, the floor setQuantity keeps too.
        m_qty = std::max<qint64>(1, draft->quantity);
        m_photo = draft->photo;
    }

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(space::lg);

    auto* kind = new Segmented<bool>({.options = {{false, u"Bagage"_s}, {true, u"Fret"_s}},
                                      .value = m_freight,
                                      .onChanged = [this](const bool& f) { setFreight(f); },
                                      .expand = true});
    kind->setObjectName(u"kind"_s);
    m_kind = kind;
    col->addWidget(kind);

    m_ratesBox = new QWidget;
    auto* ratesCol = new QVBoxLayout(m_ratesBox);
    ratesCol->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_ratesBox);
    buildRates(); // made now, so that the keyboard meets them in the order they show

    m_label = new TextField(u"Ex. Sac de riz 25 kg, glacière…"_s);
    m_label->setObjectName(u"article"_s);
    // Filled only for a typed article; the label of a tariff article is taken from its rate in
    // result.
    if (draft && !draft->rateId)
        m_label->setText(draft->label);
    m_labelBox = new Field({.label = u"Article"_s, .child = m_label});
    col->addWidget(m_labelBox);

    m_price = new TextField(m_freePrice ? u"Prix"_s : u"Choisissez un article"_s);
    m_price->setObjectName(u"price"_s);
    // At most seven digits, so 9999999 is the highest price that can be typed; no sign or
    // separator gets in. The empty text is accepted and unit deals with it.
    m_price->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"\\d{0,7}"_s), m_price));
    m_price->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* unitSuffix =
        new RichLabel(u"F"_s, TextLook(TextRole::bodyLarge).color(&AppColors::textMuted));
    m_price->setSuffix(unitSuffix);
    // The draft's own price, not the rate's, so that a price changed earlier survives a new edit.
    if (draft)
        m_price->setText(digits(draft->price));
    // Without free prices the field only displays what pick writes into it.
    m_price->setEnabled(m_freePrice);

    auto* qty = new QWidget;
    auto* qtyRow = new QHBoxLayout(qty);
    qtyRow->setContentsMargins(0, 0, 0, 0);
    qtyRow->setSpacing(space::xs);
    m_minus = new IconButton(icons::minus, u"Un de moins"_s);
    m_minus->setObjectName(u"minus"_s);
    m_plus = new IconButton(icons::plus, u"Un de plus"_s);
    m_plus->setObjectName(u"plus"_s);
    m_qtyLabel = new RichLabel({}, TextLook(TextRole::titleMedium).tnum());
    m_qtyLabel->setObjectName(u"quantity"_s);
    m_qtyLabel->setAlignment(Qt::AlignHCenter);
    m_qtyLabel->setMinimumWidth(36);
    qtyRow->addWidget(m_minus);
    qtyRow->addWidget(m_qtyLabel, 0, Qt::AlignVCenter);
    qtyRow->addWidget(m_plus);
    qtyRow->addStretch(1);
    connect(m_minus, &QAbstractButton::clicked, this, [this] { setQuantity(m_qty - 1); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { setQuantity(m_qty + 1); });

    auto* priceRow = new QWidget;
    auto* pr = new QHBoxLayout(priceRow);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setSpacing(space::lg);
    pr->addWidget(new Field({.label = u"Prix unitaire"_s, .child = m_price}), 1);
    pr->addWidget(new Field({.label = u"Quantité"_s, .child = qty}), 0);
    col->addWidget(priceRow);

    m_warning =
        new RichLabel({}, TextLook(TextRole::bodySmall).weight(600).color(&AppColors::warningFg));
    m_warning->setObjectName(u"priceWarning"_s);
    col->addWidget(m_warning);

    auto* photoRow = new QWidget;
    auto* ph = new QHBoxLayout(photoRow);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->setSpacing(space::md);
    m_thumb = new PhotoThumb(m_photo, 56);
    m_thumb->setObjectName(u"photo"_s);
    m_photoText = new RichLabel({}, TextLook(TextRole::bodySmall));
    ph->addWidget(m_thumb, 0, Qt::AlignVCenter);
    ph->addWidget(m_photoText, 1, Qt::AlignVCenter);
    col->addWidget(photoRow);
    connect(m_thumb, &QAbstractButton::clicked, this, [this] { spawn(takePhoto()); });

    // Left out of the form's own column: showItemSheet hands it to the sheet layout as the footer.
    m_footer = new QWidget;
    auto* foot = new QHBoxLayout(m_footer);
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(space::lg);
    m_amount = new RichLabel({}, TextLook(TextRole::titleLarge).weight(700).tnum());
    m_amount->setObjectName(u"lineAmount"_s);
    foot->addWidget(m_amount, 1, Qt::AlignVCenter);
    m_done = filledButton(m_editing ? u"Enregistrer"_s : u"Ajouter"_s, m_editing ? 0 : icons::add);
    m_done->setObjectName(u"done"_s);
    foot->addWidget(m_done);
    connect(m_done, &QAbstractButton::clicked, this, [this] { finish(); });

    // Connected after all the widgets are made, because refresh touches nearly all of them, and
    // after the fields got their first texts.
    connect(m_label, &TextField::textChanged, this, [this] { refresh(); });
    connect(m_price, &TextField::textChanged, this, [this] { refresh(); });
    connect(m_label, &TextField::submitted, this, [this] { finish(); });
    connect(m_price, &TextField::submitted, this, [this] { finish(); });

    refresh();
    // The first control takes the keyboard: the article typed by hand, else the kind.
    QWidget* first = m_other ? static_cast<QWidget*>(m_label->lineEdit()) : m_kind;
    // Queued, so that the focus is set once control is back in the event loop, after the caller
    // has placed the form in its sheet. The widget is the context of the call: if it is destroyed
    // before then, the call is dropped.
    QMetaObject::invokeMethod(
        first, [first] { first->setFocus(OverlayHost::movedFocusReason(first)); },
        Qt::QueuedConnection);
}

// The typed text wins, 0 included. With a rate of 5000, "4500" gives 4500 and an emptied field
// gives 5000 again; an emptied field for a typed article gives nothing, which makes valid false.
std::optional<qint64> HoldItemForm::unit() const {
    bool ok = false;
    const qint64 typed = m_price->text().trimmed().toLongLong(&ok);
    if (ok && !m_price->text().trimmed().isEmpty())
        return typed;
    if (m_rate)
        return m_rate->price;
    return std::nullopt;
}

bool HoldItemForm::departs() const {
    // With a rate chosen unit always has a value, so this compares two prices. Retyping the rate's
    // own price, or emptying the field, is no departure.
    return m_other || (m_rate && unit() != m_rate->price);
}

bool HoldItemForm::valid() const {
    // A typed article needs two characters once trimmed; a picked rate needs no text.
    const bool article = m_rate || (m_other && m_label->text().trimmed().size() >= 2);
    return article && unit().has_value() && m_qty >= 1;
}

// Meant to be read once valid holds, as finish does. On an incomplete form it still returns a
// draft, with an empty label or a price of 0 for what is missing.
CargoDraft HoldItemForm::result() const {
    CargoDraft d;
    if (!m_other && m_rate)
        d.rateId = m_rate->id;
    d.label = m_other ? m_label->text().trimmed() : (m_rate ? m_rate->label : QString());
    d.price = unit().value_or(0);
    d.quantity = m_qty;
    d.freight = m_freight;
    // Stored with the line, so the mark also covers a tariff article whose price was changed, not
    // just a typed one.
    d.freePrice = departs();
    d.photo = m_photo;
    return d;
}

// A tap on the kind already chosen returns early and so keeps the picked rate.
void HoldItemForm::setFreight(bool freight) {
    if (freight == m_freight)
        return;
    m_freight = freight;
    // A rate belongs to one kind: kept, it would stay chosen while its row is hidden. A typed
    // article fits both kinds, so m_other, its label and the price text are left alone.
    m_rate.reset();
    refresh();
}

void HoldItemForm::pick(const CargoRate& rate) {
    m_rate = rate;
    m_other = false;
    // Overwrites any price typed before: picking an article starts again from its tariff.
    m_price->setText(digits(rate.price));
    refresh();
}

void HoldItemForm::pickOther() {
    // The row exists only with free prices; the test holds the same rule for direct callers.
    if (!m_freePrice)
        return;
    m_other = true;
    m_rate.reset();
    refresh();
    // After refresh, which is what makes the label field visible.
    m_label->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// The floor of 1 is applied here, so callers may pass m_qty - 1 unchecked.
void HoldItemForm::setQuantity(qint64 quantity) {
    m_qty = std::max<qint64>(1, quantity);
    refresh();
}

QList<ChoiceRow*> HoldItemForm::rateRows() const {
    QList<ChoiceRow*> out;
    for (const auto& [row, r] : m_rateRows)
        if (r.freight == m_freight)
            out.append(row);
    return out;
}

// Every row is made once and the kind shows its own, so that the rows keep their place in the
// keyboard's order.
void HoldItemForm::buildRates() {
    // One column on a compact layout and two on wider ones.
    auto* grid = new Grid({.columns = {.compact = 1, .medium = 2, .expanded = 2}, .spacing = 8});
    m_rateGrid = grid;
    for (const CargoRate& r : m_rates) {
        // The row keeps its own copy of the rate, so the tap does not depend on m_rates or on the
        // row's position.
        auto* row = new ChoiceRow({.title = r.label,
                                   .trailing = format::money(r.price),
                                   .onTap = [this, r] { pick(r); },
                                   .onSubmit = [this] { finish(); }});
        row->setObjectName(u"rate:"_s + r.id);
        grid->addWidget(row);
        m_rateRows.append({row, r});
    }
    if (m_freePrice) {
        m_otherRow = new ChoiceRow({.title = u"Autre article"_s,
                                    .trailing = u"Prix libre"_s,
                                    .onTap = [this] { pickOther(); },
                                    .onSubmit = [this] { finish(); }});
        m_otherRow->setObjectName(u"rate:other"_s);
        grid->addWidget(m_otherRow);
    }
    m_ratesBox->layout()->addWidget(grid);
}

// Called after each change of state and each edit of the two text fields. It reads the state and
// writes to widgets, and leaves the chosen rate, quantity and photo as they are.
void HoldItemForm::refresh() {
    m_kind->setSelectedIndex(m_freight ? 1 : 0);
    for (const auto& [row, r] : m_rateRows) {
        row->setVisible(r.freight == m_freight);
        row->setSelected(!m_other && m_rate && m_rate->id == r.id);
    }
    // Switching the kind changes how many rows show, so the layout is told to ask for the grid's
    // size again.
    m_rateGrid->updateGeometry();
    if (m_otherRow)
        m_otherRow->setSelected(m_other);
    m_labelBox->setVisible(m_other);
    m_qtyLabel->setText(QString::number(m_qty));
    m_minus->setEnabled(m_qty >= 2);

    // The price can depart without free prices too, when an older draft differs from today's
    // tariff; the agent cannot change it then, so the warning is kept for those who can.
    const bool warn = departs() && m_freePrice;
    m_warning->setVisible(warn);
    if (warn)
        m_warning->setText(m_rate ? u"Prix modifié (grille : "_s + format::money(m_rate->price) +
                                        u"). Il sera signalé à la direction."_s
                                  : u"Prix libre : il sera signalé à la direction."_s);
    // The size is rounded to whole units of 1024 bytes: 150000 bytes read as 146 Ko.
    m_photoText->setText(
        m_photo ? u"Photo prise · "_s +
                      QString::number(std::lround(double(m_photo->size()) / 1024)) + u" Ko"_s
                : u"Photo du bagage (preuve en cas de litige). Touchez pour photographier."_s);
    const std::optional<qint64> u = unit();
    // Unit price times quantity, 5000 × 3 giving 15000; blank while there is no unit price.
    m_amount->setText(u ? format::money(*u * m_qty) : QString());
    m_done->setEnabled(valid());
}

QCoro::Task<> HoldItemForm::takePhoto() {
    // A second tap while a photo is being taken is ignored.
    if (m_picking)
        co_return;
    m_picking = true;
    // The sheet may be closed while the photo is taken. Members are touched after the wait only if
    // the form still exists.
    Alive<HoldItemForm> alive(this);
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await takeProofPhoto(this);
    } catch (...) {
        // The flag is cleared on failure as well, else the thumbnail would ignore taps from then
        // on; the exception then goes on to the caller.
        if (alive)
            m_picking = false;
        throw;
    }
    if (!alive)
        co_return;
    m_picking = false;
    // Coming back without a photo keeps the one held before.
    if (bytes) {
        m_photo = std::move(bytes);
        m_thumb->setPhoto(m_photo);
        refresh();
    }
}

void HoldItemForm::finish() {
    // Needed although the button is disabled when the form is invalid: Enter in a field and the
    // submit of a rate row come here directly.
    if (!valid())
        return;
    closeSheet(this, result());
}

QCoro::Task<std::optional<CargoDraft>> showItemSheet(QWidget* context, QList<CargoRate> rates,
                                                     bool freePrice,
                                                     std::optional<CargoDraft> draft) {
    const bool editing = draft.has_value();
    // The builder holds copies of its inputs, so the form it makes does not lean on the caller's
    // objects.
    SheetBuilder builder = [rates, freePrice, draft, editing]() -> QWidget* {
        auto* form = new HoldItemForm(rates, freePrice, draft);
        auto* sheet = new SheetLayout(
            {.title = editing ? u"Modifier le bagage"_s : u"Ajouter un bagage"_s,
             .subtitle = freePrice ? u"Choisissez l’article, ajustez le prix si besoin."_s
                                   : u"Le prix vient de la grille de la compagnie."_s,
             .icon = icons::luggage,
             .tone = Tone::brand,
             .body = form,
             .footer = form->footer()});
        sheet->setObjectName(u"itemSheet"_s);
        return sheet;
    };
    co_return co_await showAppSheet<CargoDraft>(context, builder, 560);
}

} // namespace ovra::features
