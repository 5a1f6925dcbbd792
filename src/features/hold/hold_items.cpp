// The hold page's items section: the lines drafted for the current owner, their sheet and
// photos, the batch total, the payment method and the register button.

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/boxes.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/panel.h"
#include "core/widgets/proof_photo.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_item_sheet.h"
#include "features/hold/hold_screen.h"
#include "features/hold/hold_widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

QString HoldScreen::registerLabel() const {
    return holdRegisterLabel(batch());
}

HoldLine* HoldScreen::lineById(quint64 id) {
    for (HoldLine& l : m_lines)
        if (l.id == id)
            return &l;
    return nullptr;
}

void HoldScreen::buildItems() {
    Button* add = outlinedButton(u"Ajouter"_s, icons::add);
    add->setObjectName(u"addItem"_s);
    connect(add, &QAbstractButton::clicked, this, [this] { spawn(editItem(std::nullopt)); });
    m_addButton = add;

    // The tile while no line is drafted, then the lines.
    m_itemsBody = new QWidget;
    auto* body = column(m_itemsBody);
    auto* tile =
        new AddTile(icons::luggage, u"Ajouter un bagage"_s, u"Valise, sac, carton, fret…"_s);
    tile->setObjectName(u"addFirstItem"_s);
    connect(tile, &QAbstractButton::clicked, this, [this] { spawn(editItem(std::nullopt)); });
    m_addTile = tile;
    body->addWidget(tile);
    m_lineRows = new RowColumn;
    body->addWidget(m_lineRows);

    auto* footer = new QWidget;
    auto* fl = column(footer, space::md);
    auto* sums = new QHBoxLayout;
    m_countLabel =
        new RichLabel({}, TextLook(TextRole::bodyMedium).color(&AppColors::textSecondary));
    m_countLabel->setObjectName(u"lineCount"_s);
    m_totalLabel = new RichLabel({}, TextLook(TextRole::headlineSmall).weight(700).tnum());
    m_totalLabel->setObjectName(u"batchTotal"_s);
    m_totalLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    sums->addWidget(m_countLabel, 1, Qt::AlignVCenter);
    sums->addWidget(m_totalLabel, 0, Qt::AlignVCenter);
    fl->addLayout(sums);
    auto* methods =
        new Segmented<PayMethod>({.options = {{PayMethod::cash, u"Espèces"_s},
                                              {PayMethod::wave, u"Wave"_s},
                                              {PayMethod::orange, u"Orange"_s},
                                              {PayMethod::mtn, u"MTN"_s}},
                                  .value = m_method,
                                  .onChanged = [this](const PayMethod& m) { setMethod(m); },
                                  .expand = true});
    methods->setObjectName(u"method"_s);
    m_methods = methods;
    fl->addWidget(methods);
    m_attemptNotice = new AttemptNotice;
    fl->addWidget(m_attemptNotice);
    m_register = filledButton({}, icons::printer);
    m_register->setObjectName(u"register"_s);
    m_register->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_register, &QAbstractButton::clicked, this, [this] { spawn(submit()); });
    fl->addWidget(m_register);
    m_itemsPanel = new Panel(
        {.title = u"2. Bagages"_s,
         .subtitle = u"Un prix et une photo par bagage. Une étiquette est imprimée pour chacun."_s,
         .actions = {add},
         .child = m_itemsBody,
         .footer = footer});
    m_itemsPanel->setObjectName(u"itemsPanel"_s);
}

void HoldScreen::syncLines() {
    if (!m_lineRows)
        return;
    m_addTile->setVisible(m_lines.isEmpty());
    m_lineRows->setVisible(!m_lines.isEmpty());
    QStringList keys;
    keys.reserve(m_lines.size());
    for (const HoldLine& l : m_lines)
        keys.append(QString::number(l.id));
    const auto make = [this](qsizetype i) -> QWidget* {
        const quint64 id = m_lines[i].id;
        return new DraftRow(m_lines[i].draft, {.photo = [this, id] { spawn(photo(id)); },
                                               .edit = [this, id] { spawn(editItem(id)); },
                                               .remove = [this, id] { removeLine(id); }});
    };
    const auto update = [this](QWidget* row, qsizetype i) {
        static_cast<DraftRow*>(row)->setDraft(m_lines[i].draft);
    };
    m_lineRows->sync(keys, make, update);
    // Named by their place, which a removal moves.
    const QList<QWidget*> rows = m_lineRows->rows();
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i]->setObjectName(u"line:"_s + QString::number(i));
}

void HoldScreen::refreshFooter() {
    if (!m_register)
        return;
    const HoldFooterView v = holdFooterView(
        batch(), departureOpen(),
        {.submitting = m_submitting.on(), .locked = locked(), .unconfirmed = m_attempt.shown()});
    m_countLabel->setText(v.count);
    m_totalLabel->setText(v.total);
    if (m_methods)
        static_cast<Segmented<PayMethod>*>(m_methods.data())->setValue(m_method);
    m_phone->setError(!ownerPhoneValid());
    if (m_attemptNotice) {
        if (m_attempt.shown()) {
            const SentBatch& b = m_attempt.sent();
            m_attemptNotice->set(
                u"Enregistrement non confirmé par le serveur"_s,
                {{u"Propriétaire"_s, b.owner},
                 {u"Bagages"_s, QString::number(b.count)},
                 {u"Montant"_s, format::money(b.total) + u" · "_s + b.method.label()}},
                AttemptNotice::statusOf(m_attempt));
        }
        m_attemptNotice->setVisible(m_attempt.shown());
    }
    m_register->setText(v.registerLabel);
    m_register->setBusy(v.busy);
    m_register->setEnabled(v.enabled);
}

void HoldScreen::setBusyLook(bool busy) {
    // The form is read-only while its registration runs; the button shows the spinner.
    for (QWidget* w :
         {static_cast<QWidget*>(m_ownerPanel.data()), static_cast<QWidget*>(m_itemsBody.data()),
          static_cast<QWidget*>(m_addButton.data()), static_cast<QWidget*>(m_methods.data())})
        if (w)
            w->setEnabled(!busy);
    refreshFooter();
}

void HoldScreen::setMethod(PayMethod method) {
    if (locked())
        return;
    m_method = method;
    refreshFooter();
}

void HoldScreen::removeLine(quint64 id) {
    if (locked())
        return;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].id == id) {
            m_lines.removeAt(i);
            break;
        }
    syncLines();
    refreshFooter();
}

QCoro::Task<> HoldScreen::editItem(std::optional<quint64> id) {
    if (locked() || m_editing)
        co_return;
    std::optional<CargoDraft> current;
    if (id) {
        const HoldLine* line = lineById(*id);
        if (!line)
            co_return;
        current = line->draft;
    }
    const auto rates = m_scope.read(cargoRatesProvider);
    const QList<CargoRate> list = rates.hasValue() ? rates.value() : QList<CargoRate>();
    bool freePrice = false;
    try {
        freePrice = m_scope.read(agentProvider).cargoFreePrice;
    } catch (const std::exception&) {
        freePrice = false; // signed out meanwhile: the router is leaving this page
    }
    Alive<HoldScreen> alive(this);
    m_editing = true;
    const std::optional<CargoDraft> made = co_await showItemSheet(this, list, freePrice, current);
    if (!alive)
        co_return;
    m_editing = false;
    if (!made || locked())
        co_return;
    if (!id) {
        m_lines.append(HoldLine{m_nextLine++, *made, std::nullopt});
    } else if (HoldLine* line = lineById(*id)) {
        // A changed line is another item: it gets new keys at its next attempt.
        line->draft = *made;
        line->keys.reset();
    }
    syncLines();
    refreshFooter();
}

QCoro::Task<> HoldScreen::photo(quint64 id) {
    if (locked() || m_editing || !lineById(id))
        co_return;
    Alive<HoldScreen> alive(this);
    m_editing = true;
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await takeProofPhoto(this);
    } catch (...) {
        if (alive)
            m_editing = false;
        throw;
    }
    if (!alive)
        co_return;
    m_editing = false;
    HoldLine* line = lineById(id);
    if (!bytes || !line || locked())
        co_return;
    // The same line, the same keys: only its photo changes.
    line->draft.photo = std::move(bytes);
    syncLines();
}

} // namespace ovra::features
