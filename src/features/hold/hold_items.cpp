// The hold page's items section: the lines drafted for the current owner, their sheet and
// photos, the batch total, the payment method and the register button.

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/ink.h"
#include "core/widgets/panel.h"
#include "core/widgets/proof_photo.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_item_sheet.h"
#include "features/hold/hold_screen.h"
#include "features/hold/hold_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// The tappable middle of a line: what it is and what it costs a piece.
class LineBlock : public ThemedWidget {
public:
    LineBlock(const CargoDraft& d, std::function<void()> onTap)
        : m_ink(new Ink(this)) {
        setObjectName(u"editLine"_s);
        new TapArea(this, m_ink, std::move(onTap));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(6, 4, 6, 4);
        col->setSpacing(2);
        auto* first = new QHBoxLayout;
        first->setSpacing(space::sm);
        // Reads for instance "3 × Valise", with the price of a single piece on the line below.
        auto* what = new RichLabel(QString::number(d.quantity) + u" × "_s + d.label,
                                   TextLook(TextRole::titleSmall));
        what->setMaxLines(1);
        first->addWidget(what, 1);
        // The flag comes from HoldItemForm::result: a typed article, or a tariff article at a
        // changed price.
        if (d.freePrice)
            first->addWidget(new StatusBadge(u"Prix libre"_s, Tone::warning, true), 0,
                             Qt::AlignVCenter);
        col->addLayout(first);
        QString second = format::money(d.price) + u" l’unité"_s;
        if (!d.photo)
            second += u" · sans photo"_s;
        auto* each = new RichLabel(second, TextLook(TextRole::bodySmall));
        each->setMaxLines(2);
        col->addWidget(each);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        const AppContext ctx(this);
        m_ink->paint(p, shape, ctx.theme().hoverColor, ctx.theme().splashColor);
    }

private:
    Ink* m_ink;
};

} // namespace

// The tests run in order and the first thing missing names the button, so the agent is led through
// the form one step at a time: owner, phone, items. When all are there, a total of 0 leaves
// nothing to collect and the label counts the tags instead.
QString HoldScreen::registerLabel() const {
    if (ownerName().size() < 2)
        return u"Indiquez le propriétaire"_s;
    if (!ownerPhoneValid())
        return msg::fixPhone.toString();
    if (m_lines.isEmpty())
        return u"Ajoutez au moins un bagage"_s;
    if (total() != 0)
        return u"Encaisser "_s + format::money(total()) + u" et imprimer"_s;
    return u"Enregistrer et imprimer "_s + QString::number(m_lines.size()) + u" étiquette(s)"_s;
}

// The pointer leads into m_lines and holds only until the list changes. Look the line up again
// after each co_await instead of keeping it.
HoldLine* HoldScreen::lineById(quint64 id) {
    for (HoldLine& l : m_lines)
        if (l.id == id)
            return &l;
    return nullptr;
}

// Throws all the rows away and makes them again from m_lines, so it must run after each change to
// the list or to a draft. The count and the total are refreshFooter's part.
void HoldScreen::rebuildItems() {
    if (!m_itemsBody)
        return;
    clearBox(m_itemsBody);
    auto* body = static_cast<QVBoxLayout*>(m_itemsBody->layout());
    if (m_lines.isEmpty()) {
        auto* tile =
            new AddTile(icons::luggage, u"Ajouter un bagage"_s, u"Valise, sac, carton, fret…"_s);
        tile->setObjectName(u"addFirstItem"_s);
        connect(tile, &QAbstractButton::clicked, this, [this] { spawn(editItem(std::nullopt)); });
        body->addWidget(tile);
        return;
    }
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const HoldLine& line = m_lines[i];
        // The handlers below capture this id and not the index or the reference: a removal shifts
        // the indexes, while the id keeps naming the same line.
        const quint64 id = line.id;
        if (i > 0)
            body->addWidget(new Divider);
        auto* row = new QWidget;
        row->setObjectName(u"line:"_s + QString::number(i));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, space::sm, 0, space::sm);
        r->setSpacing(10);
        auto* thumb = new PhotoThumb(line.draft.photo, 44);
        thumb->setObjectName(u"linePhoto"_s);
        connect(thumb, &QAbstractButton::clicked, this, [this, id] { spawn(photo(id)); });
        r->addWidget(thumb, 0, Qt::AlignVCenter);
        r->addWidget(new LineBlock(line.draft, [this, id] { spawn(editItem(id)); }), 1);
        // Price times quantity for this line, 2 pieces at 3000 giving 6000.
        auto* amount = new RichLabel(format::money(line.draft.price * line.draft.quantity),
                                     TextLook(TextRole::titleSmall).tnum());
        amount->setObjectName(u"lineAmount"_s);
        amount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        r->addWidget(amount, 0, Qt::AlignVCenter);
        auto* remove = new IconButton(icons::remove, u"Retirer"_s, IconButton::Size::small);
        remove->setObjectName(u"removeLine"_s);
        connect(remove, &QAbstractButton::clicked, this, [this, id] { removeLine(id); });
        r->addWidget(remove, 0, Qt::AlignVCenter);
        body->addWidget(row);
    }
}

void HoldScreen::refreshFooter() {
    // Does nothing until the register button has been made, so it may be called while the page is
    // still being built.
    if (!m_register)
        return;
    const qsizetype n = m_lines.size();
    if (m_countLabel)
        m_countLabel->setText(n == 0 ? u"Aucun bagage"_s : QString::number(n) + u" bagage(s)"_s);
    if (m_totalLabel)
        m_totalLabel->setText(format::money(total()));
    if (m_methods)
        static_cast<Segmented<PayMethod>*>(m_methods.data())->setValue(m_method);
    m_phone->setError(!ownerPhoneValid());
    if (m_attemptNotice) {
        // The notice shows what was sent, taken from the attempt's own record, and not what the
        // form holds now.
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
    m_register->setText(m_attempt.shown() ? u"Renvoyer l’enregistrement"_s : registerLabel());
    m_register->setBusy(m_submitting.on());
    // A locked form keeps the button enabled whatever valid and departureOpen answer, so that the
    // registration can be sent again.
    m_register->setEnabled((valid() && departureOpen()) || locked());
}

void HoldScreen::setBusyLook(bool busy) {
    // The form is read-only while its registration runs; the button shows the spinner.
    for (QWidget* w :
         {static_cast<QWidget*>(m_ownerPanel.data()), static_cast<QWidget*>(m_itemsBody.data()),
          static_cast<QWidget*>(m_addButton.data()), static_cast<QWidget*>(m_methods.data())})
        if (w)
            w->setEnabled(!busy);
    // The spinner follows m_submitting and not the argument, so m_submitting must already have its
    // new value when this is called.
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
    // Ids are unique in the list, so the search stops at the first match; an unknown id removes
    // nothing.
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].id == id) {
            m_lines.removeAt(i);
            break;
        }
    rebuildItems();
    refreshFooter();
}

// Without an id the sheet adds a line, with one it edits that line. m_editing is shared with
// photo, so one sheet or one camera is open at a time.
QCoro::Task<> HoldScreen::editItem(std::optional<quint64> id) {
    if (locked() || m_editing)
        co_return;
    // A copy, because m_lines may change while the sheet is open.
    std::optional<CargoDraft> current;
    if (id) {
        const HoldLine* line = lineById(*id);
        if (!line)
            co_return;
        current = line->draft;
    }
    const auto rates = m_scope.read(cargoRatesProvider);
    // Without loaded tariffs the sheet still opens, with no rate rows; an agent with free prices
    // can then type the article.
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
    // Tested again after the wait: the form may have been locked while the sheet was open, and the
    // draft is then dropped. Closing without a draft changes nothing either.
    if (!made || locked())
        co_return;
    if (!id) {
        // The counter moves on with each added line and is not wound back here on a removal, so a
        // handler holding an old id cannot reach a newer line.
        m_lines.append(HoldLine{m_nextLine++, *made, std::nullopt});
    } else if (HoldLine* line = lineById(*id)) {
        // A changed line is another item: it gets new keys at its next attempt.
        line->draft = *made;
        // If the line was removed meanwhile, lineById finds nothing and the edit is lost without
        // adding a line.
        line->keys.reset();
    }
    rebuildItems();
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
        // Released on failure too, else neither the sheet nor the camera could be opened again on
        // this page.
        if (alive)
            m_editing = false;
        throw;
    }
    if (!alive)
        co_return;
    m_editing = false;
    // Looked up only now, since a pointer taken before the wait could point into a list that has
    // changed. A line that is gone, a lock or a missing photo leaves everything as it was.
    HoldLine* line = lineById(id);
    if (!bytes || !line || locked())
        co_return;
    // The same line, the same keys: only its photo changes.
    line->draft.photo = std::move(bytes);
    // The footer is left alone: a photo changes neither the count nor the total.
    rebuildItems();
}

} // namespace ovra::features
