/*
 * Takes the agent's entry of a new parcel from a blank form to a registered parcel with its
 * withdrawal code. The controls write into one draft and then call refresh(), which recomputes
 * selection, visibility, price and the submit button from that draft and the state of the current
 * attempt. The form is built once, when the rates first arrive, and the size rows are made again
 * at each choice of destination. Submitting freezes a copy of the draft with its request, so a
 * resend after a lost answer repeats what was sent rather than what the form holds. After success
 * the photo is uploaded, the mail and cash providers are invalidated, and a sheet offers the
 * receipt and the label before the parcel's page opens.
 */
#include "features/mail/parcel_form.h"

#include "core/api/api_error.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/identifiers.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/phone.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/divider.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/proof_photo.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "core/widgets/time_picker.h"
#include "features/departures/open_cash_dialog.h"
#include "features/mail/parcel_ui.h"

#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

RichLabel* caption(const QString& text) {
    return new RichLabel(text, TextLook(TextRole::labelMedium).color(&AppColors::textSecondary));
}

// The proof photo's square: the picture cropped to fill, or a camera.
class PhotoTile : public InkButton<> {
public:
    explicit PhotoTile(QWidget* parent = nullptr)
        : InkButton<>(parent) {
        // A fixed square: the row's spare width goes to the text beside the tile, and the crop
        // below is computed for equal sides.
        setFixedSize(56, 56);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // The tile draws no text of its own, so assistive tools need this name to announce it.
        setAccessibleName(u"Photo du colis"_s);
    }
    // No photo, or bytes that do not decode, both leave a null image, which paintEvent turns into
    // the camera icon.
    void setPhoto(const std::optional<QByteArray>& jpeg) {
        m_image = jpeg ? QImage::fromData(*jpeg) : QImage();
        update();
    }

protected:
    // The order of drawing matters: picture or icon, then the border, then the hover and press ink
    // over both, and the focus ring last so that nothing covers it.
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        const AppColors& c = ctx.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r(rect());
        QPainterPath shape;
        shape.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        if (!m_image.isNull()) {
            // The clip is undone by the restore below; otherwise it would also cut the border,
            // which is drawn right at the edge of the shape.
            p.save();
            p.setClipPath(shape);
            // Scales until the shorter side fills the tile and lets the longer one overflow. A
            // 1600 by 1200 picture becomes about 74.7 by 56, is centred, and loses some 9.3 on the
            // left and on the right to the clip.
            const QSizeF s =
                QSizeF(m_image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(r.center() - QPointF(s.width() / 2, s.height() / 2), s), m_image);
            p.restore();
            drawRoundedBox(p, r, 10, QColor(), c.border, 1);
        } else {
            drawRoundedBox(p, r, 10, c.surfaceSubtle, c.borderStrong, 1);
            drawIcon(p, r, icons::camera, 22, c.textSecondary);
        }
        ink()->paint(p, shape, ctx.theme().hoverColor, ctx.theme().splashColor);
        if (hasFocus())
            drawRoundedBox(p, r, 10, QColor(), fixed::focusRing(), 2);
    }

private:
    QImage m_image;
};

// One line of the registered sheet: a label 110 wide, then its value.
QWidget* line(const QString& label, const QString& value) {
    return new KeyValue(label, value, 110);
}

} // namespace

// ---- The draft and its checks ----

bool ParcelDraft::phoneOk(const QString& text) {
    return Phone::fromTenDigits(text).has_value();
}

// Compares the parsed numbers, so spacing makes no difference. The test on sender is needed
// because two empty optionals compare equal: without it a blank form, where neither number parses,
// would already report identical phones.
bool ParcelDraft::samePhone() const {
    const std::optional<Phone> sender = Phone::fromTenDigits(senderPhone);
    return sender && sender == Phone::fromTenDigits(recipientPhone);
}

// Gives nothing in two cases, no destination yet or a size missing from that destination's prices.
// Callers that must tell "no price" from a price of zero use this one and not price().
std::optional<qint64> ParcelDraft::priceFor(ParcelSize s) const {
    if (!destination)
        return std::nullopt;
    if (const qint64* p = destination->prices.find(s))
        return *p;
    return std::nullopt;
}

// For display: a missing price reads as 0 here, so whether the parcel can be registered is decided
// by valid() through priceFor().
qint64 ParcelDraft::price() const {
    return priceFor(size).value_or(0);
}

// The gate of a first submission; a resend skips it. Names are measured after trimming, so " A "
// counts as one character and fails while "Al" passes. Nature, content, declared value, photo and
// departure time are not checked.
bool ParcelDraft::valid() const {
    if (samePhone() || !destination || !priceFor(size))
        return false;
    if (senderName.trimmed().size() < 2 || !phoneOk(senderPhone))
        return false;
    return recipientName.trimmed().size() >= 2 && phoneOk(recipientPhone);
}

// The first matching case wins: with no destination the button asks for one even if the two phones
// are also identical.
QString ParcelDraft::submitLabel() const {
    if (!destination)
        return u"Choisissez la destination"_s;
    if (samePhone())
        return u"Numéros identiques : corrigez"_s;
    if (valid())
        return u"Enregistrer le colis"_s;
    return u"Complétez les contacts"_s;
}

// Turns the draft into what is sent. It does not validate: a missing destination or an unusable
// phone becomes an empty string, so valid() has to hold before the call.
NewParcel ParcelDraft::request(const QString& idempotencyKey) const {
    NewParcel p;
    p.toStationId = destination ? destination->station.id : QString();
    p.size = size;
    p.nature = nature;
    p.description = content;
    bool ok = false;
    // An empty field fails the conversion and "0" fails the second test; both leave the declared
    // value absent instead of sending zero. The field's limit of 12 digits stays far below the
    // range of qint64.
    const qint64 declared = declaredValue.toLongLong(&ok);
    if (ok && declared > 0)
        p.declaredValue = declared;
    p.senderName = senderName.trimmed();
    p.senderPhone = Phone::sent(senderPhone).value_or(QString());
    p.recipientName = recipientName.trimmed();
    p.recipientPhone = Phone::sent(recipientPhone).value_or(QString());
    p.portDu = portDu;
    p.method = method;
    // The time was picked in the agent's local time and leaves in UTC. When unset, the field stays
    // absent, which is the "Prochain car" choice.
    if (sendAfter)
        p.sendAfter = sendAfter->toUTC();
    p.idempotencyKey = idempotencyKey;
    return p;
}

// ---- The screen ----

ParcelFormScreen::ParcelFormScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    setObjectName(u"parcelForm"_s);
    // Each change of the busy flag redraws the form. Code that changes both the attempt and the
    // flag must therefore update the attempt first, or this refresh shows its old state. Before
    // the form exists refresh() returns at once.
    m_busy.setOnChange([this](bool) { refresh(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* content = columnWidget(24);
    auto* page = new PageScroll({.children = {content}, .maxWidth = 1360}, this);
    outer->addWidget(page);
    content->layout()->addWidget(
        new PageHeader({.title = u"Nouvel envoi"_s,
                        .subtitle = u"Le prix vient de la grille courrier de la gare."_s,
                        .onBack = [this] { m_scope.read(navigatorProvider)->go(loc::mail()); }}));
    m_body = columnWidget(0);
    content->layout()->addWidget(m_body);
    static_cast<QVBoxLayout*>(content->layout())->addStretch(1);
    // The watch returns the present value, rendered here straight away, and the callback brings
    // the later ones. m_body has to exist before this line, since renderRates() fills it.
    renderRates(m_scope.watch(
        this, parcelRatesProvider,
        [this](const state::AsyncValue<QList<ParcelDestination>>& v) { renderRates(v); }));
}

QDateTime ParcelFormScreen::now() const {
    return m_scope.read(clockProvider)();
}

QList<ChoiceRow*> ParcelFormScreen::destinationRows() const {
    QList<ChoiceRow*> out;
    for (const auto& [row, id] : m_destinationRows)
        out.append(row);
    return out;
}

QList<ChoiceRow*> ParcelFormScreen::sizeRows() const {
    QList<ChoiceRow*> out;
    for (const auto& [row, size] : m_sizeRows)
        out.append(row);
    return out;
}

// Gives null for an unknown name, and for any name until the form has been built.
TextField* ParcelFormScreen::field(const QString& name) const {
    return m_fields.value(name);
}

void ParcelFormScreen::renderRates(const state::AsyncValue<QList<ParcelDestination>>& rates) {
    // The form, once built, stays: a reload never resets what was typed.
    if (m_form)
        return;
    // The loading or error panel of the previous value goes first, whichever of the three outcomes
    // follows.
    retireWidget(m_shownState);
    // A value is usable unless a settled error comes with it. A value still being reloaded builds
    // the form, even with an earlier error attached; a value whose reload has failed shows the
    // error and its retry instead.
    if (rates.hasValue() && !(rates.hasError() && !rates.isLoading())) {
        buildForm(rates.value());
        return;
    }
    QWidget* state = nullptr;
    // Retrying invalidates the provider, and the watch set up in the constructor then brings the
    // new state back here.
    if (rates.hasError() && !rates.isLoading())
        state = new ErrorState(rates.error(), [this] { m_scope.invalidate(parcelRatesProvider); });
    else
        state = new LoadingRows(4);
    auto* panel = new Panel({.child = state});
    m_shownState = panel;
    m_body->layout()->addWidget(panel);
}

// Makes a field bound to one string of the draft. The name serves as object name, accessible name
// and key in m_fields, so it must be unique in the form. The slot is kept as a raw pointer by the
// connection and has to live as long as the screen, which holds for members of m_draft.
TextField* ParcelFormScreen::textField(const QString& name, const QString& hint, QString* slot) {
    auto* f = new TextField(hint);
    f->setObjectName(name);
    f->lineEdit()->setAccessibleName(name);
    m_fields.insert(name, f);
    connect(f, &TextField::textChanged, this, [this, slot](const QString& text) {
        *slot = text;
        refresh();
    });
    // Enter in any field registers once the form is complete.
    connect(f, &TextField::submitted, this, [this] { spawn(_submit()); });
    return f;
}

// Builds one contact panel, and the key prefixes the field names: "sender" gives "senderName" and
// "senderPhone". The key "recipient" also creates the identical-number message. refresh() uses
// that message and the "recipientPhone" field without a null check, so renaming the key means
// changing refresh() too.
QWidget* ParcelFormScreen::person(const QString& title, QString* name, QString* phone,
                                  const QString& key) {
    QWidget* body = columnWidget(16);
    TextField* nameField = textField(key + u"Name"_s, QString(), name);
    TextField* phoneField = textField(key + u"Phone"_s, u"07 07 07 07 07"_s, phone);
    // Ten digits in pairs with four spaces, as in the hint, make exactly 14 characters. The
    // validator keeps letters and signs out but accepts incomplete input; whether the number is
    // usable is decided by phoneOk().
    phoneField->lineEdit()->setMaxLength(14);
    phoneField->lineEdit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(u"[0-9 ]{0,14}"_s), phoneField->lineEdit()));
    phoneField->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    body->layout()->addWidget(new Field({.label = u"Nom complet"_s, .child = nameField}));
    auto* phoneBox = new Field({.label = u"Téléphone"_s, .child = phoneField});
    body->layout()->addWidget(phoneBox);
    if (key == u"recipient") {
        m_samePhoneError =
            new RichLabel(u"Même numéro que l’expéditeur"_s,
                          TextLook(TextRole::bodySmall).weight(500).color(&AppColors::dangerFg));
        m_samePhoneError->hide();
        body->layout()->addWidget(m_samePhoneError);
    }
    return new Panel({.title = title, .child = body});
}

QWidget* ParcelFormScreen::sendAfterRow() {
    QWidget* box = columnWidget(8);
    auto* chips = new FlowBox(8, 8);
    m_nextCoach = new ChoiceChip(u"Prochain car"_s);
    m_fromTime = new ChoiceChip(u"À partir de…"_s);
    // "Prochain car" is the absence of a time, so choosing it clears the draft instead of storing
    // one.
    connect(m_nextCoach, &QAbstractButton::clicked, this, [this] {
        m_draft.sendAfter.reset();
        refresh();
    });
    // This chip changes nothing by itself: the draft gets its time at the end of the two pickers,
    // and refresh() then marks the chip as selected.
    connect(m_fromTime, &QAbstractButton::clicked, this, [this] { spawn(_pickSendAfter()); });
    chips->add(m_nextCoach);
    chips->add(m_fromTime);
    box->layout()->addWidget(caption(u"Départ du colis"_s));
    box->layout()->addWidget(chips);
    m_sendAfterHint =
        new RichLabel(u"Le colis ne sera proposé au chargement qu’à partir de cette heure."_s,
                      TextLook(TextRole::bodySmall));
    box->layout()->addWidget(m_sendAfterHint);
    return box;
}

// The tile, text and remove button start without their state; refresh() fills them from the
// draft's photo, so taking and removing a photo both end there.
QWidget* ParcelFormScreen::photoRow() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* tile = new PhotoTile;
    m_photoTile = tile;
    connect(tile, &QAbstractButton::clicked, this, [this] { spawn(takePhoto()); });
    h->addWidget(tile);
    m_photoText = new RichLabel(QString(), TextLook(TextRole::bodySmall));
    h->addWidget(m_photoText, 1, Qt::AlignVCenter);
    m_photoRemove = new IconButton(icons::remove, u"Retirer la photo"_s);
    connect(m_photoRemove, &QAbstractButton::clicked, this, [this] {
        m_draft.photo.reset();
        refresh();
    });
    h->addWidget(m_photoRemove, 0, Qt::AlignVCenter);
    return row;
}

// Builds the payment panel and stores it in m_paymentPanel, from where arrange() places it. It
// also creates the summary, price, notice and submit button that refresh() writes to, so it must
// run before the first refresh() of a built form.
QWidget* ParcelFormScreen::payment() {
    QWidget* body = columnWidget(12);
    auto* mode = new Segmented<bool>({.options = {{false, u"Port payé"_s}, {true, u"Port dû"_s}},
                                      .value = m_draft.portDu,
                                      .onChanged = [this](const bool& v) { setPortDu(v); },
                                      .expand = true});
    mode->setObjectName(u"portDu"_s);
    m_portDu = mode;
    body->layout()->addWidget(mode);
    m_payNote = new RichLabel(QString(), TextLook(TextRole::bodySmall));
    body->layout()->addWidget(m_payNote);
    auto* methods = new FlowBox(8, 8);
    for (PayMethod m :
         {PayMethod::cash, PayMethod::wave, PayMethod::orange, PayMethod::mtn, PayMethod::moov}) {
        auto* chip = new ChoiceChip(m.label());
        connect(chip, &QAbstractButton::clicked, this, [this, m] {
            // The method stays in the draft when "Port dû" hides these chips, so going back to
            // "Port payé" finds the earlier choice again.
            m_draft.method = m;
            refresh();
        });
        methods->add(chip);
        m_methodChips.append({chip, m});
    }
    m_methods = methods;
    body->layout()->addWidget(methods);

    QWidget* footer = columnWidget(14);
    auto* sums = new QHBoxLayout;
    sums->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_summaryTitle = new RichLabel(QString(), TextLook(TextRole::labelMedium));
    m_summaryLine = new RichLabel(QString(), TextLook(TextRole::bodySmall));
    texts->addWidget(m_summaryTitle);
    texts->addWidget(m_summaryLine);
    sums->addLayout(texts, 1);
    m_price = new RichLabel(QString(), TextLook(TextRole::headlineSmall).weight(700).tnum());
    m_price->setObjectName(u"price"_s);
    m_price->setMaxLines(1);
    sums->addWidget(m_price, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(footer->layout())->addLayout(sums);
    m_notice = new AttemptNotice;
    footer->layout()->addWidget(m_notice);
    // Created without text: refresh() names it, either from the draft's submitLabel() or as a
    // resend.
    m_submit = filledButton(QString(), icons::done);
    m_submit->setObjectName(u"register"_s);
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_submit, &QAbstractButton::clicked, this, [this] { spawn(_submit()); });
    footer->layout()->addWidget(m_submit);
    auto* panel = new Panel({.title = u"Paiement"_s, .child = body, .footer = footer});
    m_paymentPanel = panel;
    return panel;
}

// Runs once per screen. The panels are made first, then arrange() lays them out, and refresh()
// comes last because it dereferences widgets created by the helpers called here.
void ParcelFormScreen::buildForm(const QList<ParcelDestination>& rates) {
    m_form = new QWidget;
    m_body->layout()->addWidget(m_form);

    // Destination.
    auto* destinations =
        new Grid({.columns = {.compact = 1, .medium = 2, .expanded = 3}, .spacing = 10});
    for (const ParcelDestination& d : rates) {
        // The row's callback holds its own copy of the destination, prices included, so it does
        // not depend on the list passed in, which may be gone by the time of the tap.
        auto* row =
            new ChoiceRow({.title = d.station.city, .subtitle = d.station.name, .onTap = [this, d] {
                               chooseDestination(d);
                           }});
        destinations->addWidget(row);
        m_destinationRows.append({row, d.station.id});
    }
    auto* destinationPanel = new Panel({.title = u"Destination"_s, .child = destinations});

    // The parcel.
    QWidget* parcel = columnWidget(18);
    m_sizeBox = columnWidget(8);
    m_sizeBox->layout()->addWidget(caption(u"Taille"_s));
    parcel->layout()->addWidget(m_sizeBox);
    rebuildSizes();

    QWidget* natures = columnWidget(8);
    natures->layout()->addWidget(caption(u"Nature"_s));
    auto* chips = new FlowBox(8, 8);
    for (const QString& n : kParcelNatures) {
        auto* chip = new ChoiceChip(n);
        connect(chip, &QAbstractButton::clicked, this, [this, n] {
            m_draft.nature = n;
            refresh();
        });
        chips->add(chip);
        m_natureChips.append(chip);
    }
    natures->layout()->addWidget(chips);
    parcel->layout()->addWidget(natures);

    TextField* content = textField(u"content"_s, u"Ex. vêtements, documents"_s, &m_draft.content);
    TextField* declared = textField(u"declaredValue"_s, QString(), &m_draft.declaredValue);
    declared->lineEdit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(u"[0-9]{0,12}"_s), declared->lineEdit()));
    declared->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* unit = new RichLabel(u"F CFA"_s, TextLook(TextRole::bodyMedium));
    unit->setMaxLines(1);
    // The suffix gets its measured width, rounded up, plus 4 pixels, so that "F CFA" fits on its
    // single line.
    unit->setFixedWidth(int(std::ceil(textWidth(u"F CFA"_s, AppContext(this).text().bodyMedium))) +
                        4);
    declared->setSuffix(unit);
    parcel->layout()->addWidget(new Grid(
        {.children = {new Field({.label = u"Contenu"_s, .optional = true, .child = content}),
                      new Field(
                          {.label = u"Valeur déclarée"_s, .optional = true, .child = declared})},
         .columns = {.compact = 1, .medium = 2, .expanded = 2},
         .spacing = 16}));
    parcel->layout()->addWidget(sendAfterRow());
    parcel->layout()->addWidget(photoRow());
    auto* parcelPanel = new Panel({.title = u"Colis"_s, .child = parcel});

    auto* contacts = new Grid({.children = {person(u"Expéditeur"_s, &m_draft.senderName,
                                                   &m_draft.senderPhone, u"sender"_s),
                                            person(u"Destinataire"_s, &m_draft.recipientName,
                                                   &m_draft.recipientPhone, u"recipient"_s)},
                               .columns = {.compact = 1, .medium = 2, .expanded = 2},
                               .spacing = 16});

    // These are kept in display order, and refresh() disables them as a whole. The payment panel
    // is left out because its submit button must stay usable for a resend while the rest is
    // locked.
    m_leftPanels = {destinationPanel, parcelPanel, contacts};
    // The returned panel is not needed here, since payment() has already stored it for arrange().
    payment();
    arrange();
    refresh();
    // The first destination has the focus: the form is filled from the keyboard top down.
    if (!m_destinationRows.isEmpty())
        QTimer::singleShot(0, m_destinationRows.first().first,
                           [row = QPointer<QWidget>(m_destinationRows.first().first)] {
                               // The timer runs after control returns to the event loop, and the
                               // row may have been destroyed by then.
                               if (row)
                                   row->setFocus(Qt::TabFocusReason);
                           });
}

// Makes the size rows again because their prices and their right to be tapped depend on the
// destination. The row list is cleared along with the old grid, so refresh() cannot reach retired
// rows.
void ParcelFormScreen::rebuildSizes() {
    retireWidget(m_sizeGrid);
    m_sizeRows.clear();
    // A tile too narrow for its label and hint takes fewer columns rather than break a word.
    auto* grid = new Grid({.columns = {.compact = 1, .medium = 2, .expanded = 3},
                           .spacing = 10,
                           .fitChildren = true});
    // Goes through the values 0 to 4 of ParcelSizeValue; a size added to the enumeration needs
    // this bound raised to appear.
    for (int i = 0; i < 5; ++i) {
        const ParcelSize s = ParcelSize(static_cast<ParcelSizeValue>(i));
        const std::optional<qint64> price = m_draft.priceFor(s);
        QString trailing;
        // Before a destination is chosen the price column stays empty; afterwards a size without a
        // price shows a dash.
        if (m_draft.destination)
            trailing = price ? format::money(*price) : u"—"_s;
        std::function<void()> tap;
        // A size can be chosen before the destination, when no price is known yet. Once there is
        // one, a size it has no price for gets an empty callback.
        if (!m_draft.destination || price)
            tap = [this, s] { chooseSize(s); };
        auto* row = new ChoiceRow({.selected = s == m_draft.size,
                                   .title = s.label(),
                                   .subtitle = s.hint(),
                                   .trailing = trailing,
                                   .onTap = std::move(tap)});
        grid->addWidget(row);
        m_sizeRows.append({row, s});
    }
    m_sizeGrid = grid;
    m_sizeBox->layout()->addWidget(grid);
}

// Places the same panels in two columns or one, for the layout class in force. It runs again at
// each themeChanged(), so it must neither create panels nor touch the draft.
void ParcelFormScreen::arrange() {
    if (!m_form)
        return;
    // A widget keeps its first layout and refuses a second, so the old one has to go. Deleting a
    // layout does not delete the widgets in it: they remain children of m_form, and what was typed
    // survives. On the first call there is none, and deleting null does nothing.
    delete m_form->layout();
    const bool expanded = AppContext(this).expanded();
    if (expanded) {
        auto* row = new QHBoxLayout(m_form);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(24);
        auto* left = new QVBoxLayout;
        left->setSpacing(24);
        for (QWidget* w : m_leftPanels)
            left->addWidget(w);
        left->addStretch(1);
        auto* right = new QVBoxLayout;
        right->addWidget(m_paymentPanel);
        right->addStretch(1);
        // The spare width is shared 7 to 4: of 1100 pixels after spacing, the form takes about 700
        // and the payment about 400, as far as their minimum widths allow.
        row->addLayout(left, 7);
        row->addLayout(right, 4);
    } else {
        auto* col = new QVBoxLayout(m_form);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(16);
        for (QWidget* w : m_leftPanels)
            col->addWidget(w);
        col->addWidget(m_paymentPanel);
    }
}

void ParcelFormScreen::themeChanged() {
    arrange();
}

// Brings the widgets in line with the draft, the busy flag and the attempt. It can be called at
// any time and as often as needed, and does nothing until the form exists. Code that changes the
// draft ends with a call to it.
void ParcelFormScreen::refresh() {
    if (!m_form)
        return;
    const bool busy = m_busy.on();
    // Read-only while the registration runs, and while the server has not confirmed it:
    // nothing typed or chosen can change under it.
    const bool locked = busy || m_attempt.unresolved();
    for (QWidget* w : m_leftPanels)
        w->setEnabled(!locked);
    // The payment panel is locked piece by piece, since disabling it whole would also disable the
    // submit button needed for a resend.
    m_portDu->setEnabled(!locked);
    m_methods->setEnabled(!locked);
    for (const auto& [row, id] : m_destinationRows)
        row->setSelected(m_draft.destination && m_draft.destination->station.id == id);
    for (const auto& [row, size] : m_sizeRows)
        row->setSelected(size == m_draft.size);
    for (ChoiceChip* chip : m_natureChips)
        chip->setSelected(chip->text() == m_draft.nature);
    for (const auto& [chip, method] : m_methodChips)
        chip->setSelected(method == m_draft.method);
    m_nextCoach->setSelected(!m_draft.sendAfter);
    m_fromTime->setSelected(m_draft.sendAfter.has_value());
    m_fromTime->setText(m_draft.sendAfter
                            ? u"À partir de "_s + dayAndTime(*m_draft.sendAfter, now())
                            : u"À partir de…"_s);
    // The chip's text grows when it carries a date, for instance from "À partir de…" to a day and
    // time, so the flow layout has to be asked to measure it again.
    m_fromTime->updateGeometry();
    m_sendAfterHint->setVisible(m_draft.sendAfter.has_value());
    static_cast<PhotoTile*>(m_photoTile)->setPhoto(m_draft.photo);
    // The size is given in units of 1024 bytes, rounded to the nearest: 150000 bytes read as 146
    // Ko.
    m_photoText->setText(
        m_draft.photo
            ? u"Photo prise · "_s +
                  QString::number(std::lround(double(m_draft.photo->size()) / 1024.0)) + u" Ko"_s
            : u"Photo du colis (facultative) : preuve de son état à l’envoi."_s);
    m_photoRemove->setVisible(m_draft.photo.has_value());

    const bool same = m_draft.samePhone();
    m_samePhoneError->setVisible(same);
    m_fields.value(u"recipientPhone"_s)->setError(same);
    static_cast<Segmented<bool>*>(m_portDu)->setValue(m_draft.portDu);
    m_payNote->setText(m_draft.portDu ? u"Le destinataire paie au retrait du colis."_s
                                      : u"L’expéditeur paie maintenant."_s);
    m_methods->setVisible(!m_draft.portDu);
    m_summaryTitle->setText(m_draft.portDu ? u"À encaisser au retrait"_s
                                           : u"À encaisser maintenant"_s);
    m_summaryLine->setText((m_draft.destination ? m_draft.destination->station.city : u"—"_s) +
                           u" · "_s + m_draft.size.label() + u" · "_s + m_draft.nature);
    m_price->setText(format::money(m_draft.price()));
    if (m_attempt.shown()) {
        // The notice describes the draft that was sent, not the one in the form, because the sent
        // one is what a resend repeats.
        const ParcelDraft& d = m_attempt.sent();
        m_notice->set(u"Enregistrement non confirmé par le serveur"_s,
                      {{u"Destination"_s, d.destination ? d.destination->station.city : u"—"_s},
                       {u"Colis"_s, d.size.label() + u" · "_s + d.nature},
                       {u"Expéditeur"_s, d.senderName.trimmed()},
                       {u"Destinataire"_s, d.recipientName.trimmed()},
                       {u"Montant"_s, format::money(d.price()) + u" · "_s +
                                          (d.portDu ? u"port dû"_s : d.method.label())}},
                      AttemptNotice::statusOf(m_attempt));
    }
    m_notice->setVisible(m_attempt.shown());
    m_submit->setText(m_attempt.shown() ? u"Renvoyer l’enregistrement"_s : m_draft.submitLabel());
    // An unresolved attempt can be sent again whatever valid() says, since it carries its own
    // request. While a call is running, neither case enables the button.
    m_submit->setEnabled((m_draft.valid() || m_attempt.unresolved()) && !busy);
    m_submit->setBusy(busy);
}

// Also rebuilds the size rows, which refresh() alone would leave with the previous destination's
// prices. The chosen size is kept; if the new destination has no price for it, valid() fails until
// another size is taken.
void ParcelFormScreen::chooseDestination(const ParcelDestination& d) {
    m_draft.destination = d;
    rebuildSizes();
    refresh();
}

void ParcelFormScreen::chooseSize(ParcelSize size) {
    m_draft.size = size;
    refresh();
}

void ParcelFormScreen::setPortDu(bool portDu) {
    m_draft.portDu = portDu;
    refresh();
}

// The agent may leave the screen while the photo is being taken, so the guard is tested before any
// member is touched.
QCoro::Task<> ParcelFormScreen::takePhoto() {
    Alive<ParcelFormScreen> alive(this);
    const std::optional<QByteArray> jpeg = co_await takeProofPhoto(this);
    if (!alive || !jpeg)
        co_return; // a cancelled pick keeps the photo there was
    m_draft.photo = *jpeg;
    refresh();
}

// Asks for a day and then a time, and writes the draft once both are known. Cancelling either
// picker leaves the earlier choice as it was.
QCoro::Task<> ParcelFormScreen::_pickSendAfter() {
    Alive<ParcelFormScreen> alive(this);
    const QDateTime current = now().toLocalTime();
    const QDate first = current.date();
    // 2,592,000 seconds are 30 days of 86,400, so the last day offered is 30 days after today.
    const QDate last = current.addSecs(2'592'000).date();
    const QDate initialDay = m_draft.sendAfter ? m_draft.sendAfter->date() : first;
    const std::optional<QDate> day =
        co_await showDatePicker(this, initialDay, first, last, u"Envoyer à partir du"_s);
    if (!alive || !day)
        co_return;
    // Without an earlier choice the picker proposes one hour from now: at 14:20 it opens on 15:20.
    // Seconds are dropped here and in the stored value.
    const QTime initialTime =
        m_draft.sendAfter ? m_draft.sendAfter->time() : current.addSecs(3600).time();
    const std::optional<QTime> at = co_await showTimePicker(
        this, QTime(initialTime.hour(), initialTime.minute()), u"À partir de quelle heure ?"_s);
    if (!alive || !at)
        co_return;
    m_draft.sendAfter = QDateTime(*day, QTime(at->hour(), at->minute()), Qt::LocalTime);
    refresh();
}

// Registers the parcel, then sends its photo, refreshes the lists and shows the sheet. The screen
// can be destroyed during any of the awaits, so members are used after them under the guard, while
// the work that must still finish goes through local copies.
QCoro::Task<> ParcelFormScreen::_submit() {
    const bool again = m_attempt.unresolved();
    // Enter in a text field comes here without passing through the button, so its disabled state
    // protects nothing and the conditions are checked again.
    if (m_busy || (!again && !m_draft.valid()))
        co_return;
    Alive<ParcelFormScreen> alive(this);
    // Made once for this registration; a retry after a lost answer sends that very attempt
    // again, so the server answers the parcel it already has instead of registering another.
    if (again) {
        m_attempt.resend();
    } else {
        // A key is still there after a refusal for want of an open cash session, and is then used
        // again. After a success or a definite refusal it is empty and a new one is made.
        if (m_key.isEmpty())
            m_key = newKey();
        // The attempt keeps a copy of the draft beside the request, which is where the notice and
        // the photo below are taken from.
        m_attempt.start(m_draft, OpsRepository::parcelAttempt(m_draft.request(m_key)));
    }
    m_busy.set(true);
    // The photo, the scope pointer and the shared repository are taken before the first await, so
    // that the upload and the invalidations can run even if the screen is gone by then. The scope
    // itself has to outlive the call.
    const std::optional<QByteArray> photo = m_attempt.sent().photo;
    state::ProviderScope* scope = &m_scope;
    const std::shared_ptr<OpsRepository> repo = scope->read(opsRepositoryProvider);

    std::optional<Parcel> parcel;
    std::optional<ApiError> refused;
    try {
        parcel = co_await repo->registerParcel(m_attempt.attempt());
    } catch (const ApiError& e) {
        refused = e;
    } catch (...) {
        if (alive) {
            // The attempt is marked first, because clearing the busy flag runs refresh(), which
            // reads it. The exception is then passed on, whether or not the screen still exists.
            m_attempt.failedUnexpectedly();
            m_busy.set(false);
        }
        throw;
    }
    if (refused) {
        qCWarning(lcUi).noquote() << "parcel registration refused:" << refused->toString();
        if (!alive)
            co_return;
        // The result tells whether the outcome remains unknown. It must be recorded before the
        // busy flag is cleared, as that redraws the notice and the button from the attempt.
        const bool unknown = m_attempt.failed(*refused);
        m_busy.set(false);
        if (refused->code() == errc::noOpenCashSession) {
            // Nothing was registered: the same key goes with the retry once the drawer opens.
            const bool opened = co_await showOpenCashDialog(this, m_scope);
            // Submits again from the start without another tap. This works because the busy flag
            // was cleared above; otherwise the nested call would return at its first check.
            if (opened && alive)
                co_await _submit();
            co_return;
        }
        // A definite refusal ends the use of this key, so a corrected form goes out as a new
        // registration. With the outcome unknown the key is kept, as the server may already hold a
        // parcel under it.
        if (!unknown)
            m_key.clear();
        toast(this, refused->message(), true);
        co_return;
    }
    if (alive)
        m_attempt.settle();

    // The upload needs the identifier returned by the registration, so it cannot come earlier. The
    // form stays busy during it, which keeps a second submission out although the attempt is
    // settled.
    if (photo) {
        bool sent = false;
        try {
            co_await repo->uploadParcelPhoto(parcel->id, *photo);
            sent = true;
        } catch (const std::exception& e) {
            // Whatever went wrong, the parcel is registered: it goes on without its photo.
            qCWarning(lcUi).noquote() << "parcel photo not sent:" << e.what();
        }
        if (!sent && alive)
            toast(this, u"Colis enregistré, mais la photo n’a pas pu être envoyée."_s, true);
    }
    // Done through the local scope pointer and before the guard: the parcel exists even if the
    // agent has left, and the lists, the cash and the report must show it.
    invalidateParcelLists(*scope);
    scope->invalidate(cashProvider);
    scope->invalidate(cashEntriesProvider);
    scope->invalidate(reportProvider);
    if (!alive)
        co_return;
    m_key.clear();
    m_busy.set(false);
    // The parcel's page opens once the sheet has closed, however it was closed, since its result
    // is not used.
    co_await showRegistered(this, m_scope, *parcel);
    if (alive)
        m_scope.read(navigatorProvider)->go(loc::parcel(parcel->code));
}

// ---- The registered-parcel sheet ----

QCoro::Task<> showRegistered(QWidget* context, state::ProviderScope& scope, Parcel parcel) {
    // The builder and the button handlers keep this pointer, not the caller's reference, so the
    // scope must live as long as the sheet. The parcel is copied into each of them.
    state::ProviderScope* s = &scope;
    // Named first: GCC 12 frees the captures of a lambda written inside a co_await twice.
    const SheetBuilder build = [s, parcel] {
        QWidget* body = columnWidget(16);
        auto* frame = new Panel({.padding = QMargins(20, 18, 20, 18)});
        frame->setObjectName(u"withdrawal"_s);
        QWidget* inner = columnWidget(6);
        auto* title = caption(u"Code de retrait"_s);
        title->setAlignment(Qt::AlignHCenter);
        auto* code =
            new RichLabel(parcel.withdrawalCode.value_or(u"—"_s),
                          TextLook(TextRole::displaySmall).weight(700).tnum().letterSpacing(10));
        code->setObjectName(u"withdrawalCode"_s);
        code->setAlignment(Qt::AlignHCenter);
        auto* sms = new RichLabel(u"Envoyé par SMS au "_s + format::phone(parcel.recipientPhone) +
                                      u". Imprimé sur le reçu de l’expéditeur."_s,
                                  TextLook(TextRole::bodySmall));
        sms->setAlignment(Qt::AlignHCenter);
        inner->layout()->addWidget(title);
        inner->layout()->addWidget(code);
        inner->layout()->addWidget(sms);
        frame->setChild(inner);
        body->layout()->addWidget(frame);
        QWidget* lines = columnWidget(0);
        lines->layout()->addWidget(line(
            u"Paiement"_s, parcel.portDu ? QString(u"Port dû : "_s + format::money(parcel.price) +
                                                   u" au retrait"_s)
                                         : QString(u"Payé : "_s + format::money(parcel.price))));
        lines->layout()->addWidget(
            line(u"Colis"_s, parcel.size.label() + u" · "_s + parcel.nature));
        body->layout()->addWidget(lines);

        Button* receipt = outlinedButton(u"Reçu expéditeur"_s, icons::printer);
        Button* label = filledButton(u"Imprimer l’étiquette"_s, icons::printer);
        Button* done = textButton(u"Terminé"_s);
        auto* footer = new FlowBox(8, 8);
        footer->flow()->setLineAlignment(Qt::AlignRight);
        footer->add(receipt);
        footer->add(label);
        footer->add(done);
        auto* sheet = new SheetLayout({.title = u"Colis enregistré"_s,
                                       .subtitle = parcel.code + u" · pour "_s +
                                                   parcel.recipientName + u" à "_s + parcel.to.city,
                                       .icon = icons::parcelDelivered,
                                       .tone = Tone::success,
                                       .body = body,
                                       .footer = footer});
        // No busy flag: each tap prints once more, and the sheet stays for the other one.
        QObject::connect(receipt, &QAbstractButton::clicked, sheet, [sheet, s, parcel] {
            const DocumentMaker make = [parcel](const TicketPrinter& p) {
                return p.parcelReceipt(parcel);
            };
            // The coroutine takes what it needs as parameters, which are copied into its frame.
            // Captures would belong to the temporary lambda, destroyed at the end of this
            // statement while printing may still be suspended.
            spawn([](QWidget* w, state::ProviderScope* sc, QString job,
                     DocumentMaker m) -> QCoro::Task<> {
                co_await printDocument(w, *sc, job, m);
            }(sheet, s, u"Reçu "_s + parcel.code, make));
        });
        QObject::connect(label, &QAbstractButton::clicked, sheet, [sheet, s, parcel] {
            const DocumentMaker make = [parcel](const TicketPrinter& p) {
                return p.parcelLabel(parcel);
            };
            // Parameters instead of captures here too, for the same lifetime reason as with the
            // receipt.
            spawn([](QWidget* w, state::ProviderScope* sc, QString job,
                     DocumentMaker m) -> QCoro::Task<> {
                co_await printDocument(w, *sc, job, m);
            }(sheet, s, u"Étiquette "_s + parcel.code, make));
        });
        QObject::connect(done, &QAbstractButton::clicked, sheet,
                         [sheet] { closeSheet(sheet, true); });
        // The focus waits for the event loop, when the sheet has been returned and can be shown;
        // the label button gets it, so the keyboard starts on printing the label. The pointer
        // covers a sheet closed before that.
        QTimer::singleShot(0, label, [label = QPointer<QWidget>(label)] {
            if (label)
                label->setFocus();
        });
        return sheet;
    };
    co_await showAppSheet<bool>(context, build, 500);
}

} // namespace ovra::features
