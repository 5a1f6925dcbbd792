/*
 * Shows the offline queue as a sheet and lets the agent send it by hand. The subscription to
 * outboxProvider hands each new OutboxState to showState, which rewrites the header, sets the
 * footer buttons and rebuilds the rows of the body from nothing. The footer buttons act on the
 * shared Outbox and leave the rows alone. Sending and reprinting run as coroutines started by a
 * click, so the sheet may be redrawn, or closed, before they end. m_printing lives outside the
 * rows, which lets reprint buttons made during a print start out disabled.
 */
#include "core/offline/outbox_sheet.h"

#include "core/async.h"
#include "core/format.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/theme/tone.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::ui {

namespace {

// One queued item: a first line with the amount at its right, a detail line and, when the
// server refused it, the refusal.
class ItemCard : public ThemedWidget {
public:
    // `note`: why the item is still here when it is not refused (another agent's, or waiting
    // for the server).
    ItemCard(const QString& title, qint64 amount, const QString& detail,
             const std::optional<QString>& error, const QString& note = {})
        : m_refused(error.has_value()) {
        // The refusal is fixed at construction: it picks the object name here and the colours in
        // paintEvent. A card never changes state; showState makes a new one.
        setObjectName(m_refused ? u"refusedCard"_s : u"waitingCard"_s);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(12, 12, 12, 12);
        col->setSpacing(0);
        auto* top = new QHBoxLayout;
        auto* name = new RichLabel(title, TextLook(TextRole::labelLarge).weight(600));
        // One line, with a stretch of 1 in the row: the title takes the width the amount leaves,
        // and a long name cannot make the row taller.
        name->setMaxLines(1);
        top->addWidget(name, 1);
        top->addWidget(new RichLabel(format::money(amount),
                                     TextLook(TextRole::labelLarge).weight(600).tnum()));
        col->addLayout(top);
        col->addSpacing(2);
        auto* small =
            new RichLabel(detail, TextLook(TextRole::bodySmall).color(&AppColors::textSecondary));
        col->addWidget(small);
        // Tested for presence, as m_refused is: the red colours and this line come together, even
        // for an empty text.
        if (error) {
            col->addSpacing(4);
            auto* why = new RichLabel(
                *error, TextLook(TextRole::bodySmall).weight(600).color(&AppColors::dangerFg));
            why->setObjectName(u"refusal"_s);
            col->addWidget(why);
        }
        // Independent of the refusal: a refused item of another agent shows both lines, the
        // refusal first.
        if (!note.isEmpty()) {
            col->addSpacing(4);
            auto* line = new RichLabel(
                note, TextLook(TextRole::bodySmall).weight(600).color(&AppColors::textSecondary));
            line->setObjectName(u"itemNote"_s);
            col->addWidget(line);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Looked up at each paint instead of being kept, so a repaint is enough to follow the
        // current palette.
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawRoundedBox(p, rect(), 8, m_refused ? c.dangerBg : c.surfaceSubtle,
                       m_refused ? c.dangerLine : c.border);
    }

private:
    bool m_refused;
};

// Hour and minute in the device's time zone: 14:30 UTC reads 15:30 on a device at UTC+1. The date
// is not shown.
QString hhmm(const QDateTime& t) {
    return t.toLocalTime().toString(u"HH:mm"_s);
}

const QString kAnotherAgent = u"un autre agent"_s;

// Items without a label all get the same name, so showState counts them together on one line.
QString agentOf(const std::optional<QString>& label) {
    return label.value_or(kAnotherAgent);
}

} // namespace

// Builds the body, the footer and the frame, then subscribes. The order matters: showState uses
// m_layout, m_body, m_send and m_seen without checking that they are set.
OutboxSheet::OutboxSheet(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_outbox(scope.notifier(outboxProvider)) {
    setObjectName(u"outboxSheet"_s);

    m_body = new QWidget;
    // showState casts this layout back to QVBoxLayout, so it has to stay one.
    new QVBoxLayout(m_body);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    m_seen = textButton(u"Vu"_s);
    m_seen->setObjectName(u"seen"_s);
    connect(m_seen, &QAbstractButton::clicked, this, [this] { m_outbox->clearMoved(); });
    row->addWidget(m_seen);
    row->addStretch(1);
    m_send = filledButton(u"Envoyer maintenant"_s, icons::retry);
    m_send->setObjectName(u"sendNow"_s);
    connect(m_send, &QAbstractButton::clicked, this, [this] { send(); });
    row->addWidget(m_send);

    // While a ticket prints, its buttons wait.
    m_printing.setOnChange([this](bool on) {
        // Searched by name at the moment of the change, since each showState replaces the buttons
        // and a kept pointer would dangle.
        for (QWidget* b : m_body->findChildren<QWidget*>(u"reprintRecoded"_s))
            b->setEnabled(!on);
    });

    // Subtitle, icon and tone are only starting values: the showState call that ends this
    // constructor sets them from the real state.
    m_layout = new SheetLayout({.title = u"Opérations hors ligne"_s,
                                .subtitle = u" "_s,
                                .icon = icons::connected,
                                .tone = Tone::success,
                                .body = m_body,
                                .footer = footer});
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_layout);

    // The value returned by watch draws the first state, the callback the later ones.
    showState(scope.watch(this, outboxProvider, [this](const OutboxState& s) { showState(s); }));
}

// Draws the whole sheet from one state. The body goes from notices to queue: other agents' counts,
// unreadable storage, changed codes, moved seats, hold items, then sales. No row survives from the
// previous state, so a new kind of row needs adding here but no code to remove it.
void OutboxSheet::showState(const OutboxState& s) {
    m_layout->subtitleLabel()->setText(
        s.online ? u"Connecté au serveur."_s
                 : u"Pas de réseau : les ventes restent sur cet appareil, rien n’est perdu."_s);
    if (auto* tile = m_layout->iconTile()) {
        tile->setIcon(s.online ? icons::connected : icons::noNetwork);
        tile->setTone(s.online ? Tone::success : Tone::warning);
    }
    // What the agent has to take note of, apart from the queue. It shows the "Vu" button and,
    // further down, keeps "Tout est envoyé" away.
    const bool changed = !s.moved.isEmpty() || !s.recoded.isEmpty() || !s.setAside.isEmpty();
    m_seen->setVisible(changed);
    // Only what this session may send: another agent's takings go to that agent's drawer.
    // Outside a session nothing is sent, and nobody's items are told apart.
    const bool session = m_outbox->signedInAgent().has_value();
    // Only ownership counts here, not refusals. With two items of this agent and one of another,
    // own is 2 and the button works unless a run is under way; with the other agent's item alone
    // it is 0 and the button is disabled.
    qsizetype own = 0;
    for (const PendingSale& sale : s.sales)
        own += m_outbox->ownItem(sale) ? 1 : 0;
    for (const PendingCargo& c : s.cargo)
        own += m_outbox->ownItem(c) ? 1 : 0;
    m_send->setEnabled(!s.syncing && own > 0);

    // Why an item that is not refused is still here.
    const auto noteFor = [&](const auto& item) -> QString {
        // Ownership is tested first, so another agent's item gets this note even when it is also
        // in waitingForServer.
        if (session && !m_outbox->ownItem(item))
            return u"À envoyer par "_s + agentOf(item.agentLabel) +
                   u" : part à sa prochaine connexion sur ce poste."_s;
        // A refused item gets no waiting note: its card already carries the refusal.
        if (!item.error && s.waitingForServer.contains(item.clientId))
            return u"En attente du serveur : nouvel essai automatique."_s;
        return {};
    };

    // The lists are small (what one device queued during an outage): rebuilt on each change.
    auto* col = static_cast<QVBoxLayout*>(m_body->layout());
    // takeAt gives null once the layout is empty. Spacings have no widget, and deleting null does
    // nothing. The layout gives up each item it returns, so the item is deleted here too.
    while (QLayoutItem* item = col->takeAt(0)) {
        delete item->widget(); // cards hold no control that could be mid-click
        delete item;
    }
    // Whose items this session cannot send, named, so that a chief can call them back.
    QStringList others;
    // The hash has no order of its own; the list keeps the order of first appearance. Sales of A
    // and B followed by a hold item of A give A, B in the list, with counts 2 and 1.
    QHash<QString, int> othersCount;
    const auto countOther = [&](const auto& item) {
        if (!session || m_outbox->ownItem(item))
            return;
        const QString who = agentOf(item.agentLabel);
        // Must come before the increment, which creates the key and would make every name look
        // already listed.
        if (!othersCount.contains(who))
            others.append(who);
        ++othersCount[who];
    };
    for (const PendingSale& sale : s.sales)
        countOther(sale);
    for (const PendingCargo& c : s.cargo)
        countOther(c);
    for (const QString& who : others) {
        auto* line =
            new RichLabel(QString::number(othersCount.value(who)) + u" opération(s) de "_s + who +
                              u" attendent sa connexion sur ce poste : seule sa session "
                              u"les envoie (sa caisse)."_s,
                          TextLook(TextRole::bodyMedium).weight(600));
        line->setObjectName(u"othersWaiting"_s);
        col->addWidget(line);
        col->addSpacing(8);
    }
    // One message however many entries were set aside.
    if (!s.setAside.isEmpty()) {
        auto* unreadable = new RichLabel(
            u"Des opérations enregistrées sur cet appareil n’ont pas pu être lues. Une copie en "
            u"est gardée ; prévenez le support."_s,
            TextLook(TextRole::bodyMedium).weight(600).color(&AppColors::dangerFg));
        unreadable->setObjectName(u"unreadableStored"_s);
        col->addWidget(unreadable);
        col->addSpacing(8);
    }
    for (const CodeChange& c : s.recoded) {
        auto* row = new QWidget;
        row->setObjectName(u"recodedTicket"_s);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(
            new KeyValue(u"Code changé"_s, c.passenger + u" : "_s + c.from + u" → "_s + c.to, 140),
            1);
        // Without a receipt there is nothing to print, so the row only tells the change.
        if (c.receipt) {
            Button* again = textButton(u"Réimprimer"_s, icons::printer);
            again->setObjectName(u"reprintRecoded"_s);
            // A rebuild during a print makes new buttons after the busy callback has run; without
            // this line they would be clickable until the next change.
            again->setEnabled(!m_printing.on());
            // The handler holds its own copy of the receipt, because `c` belongs to the state
            // passed in, which need not outlive this call.
            connect(again, &QAbstractButton::clicked, this,
                    [this, receipt = *c.receipt] { reprint(receipt); });
            line->addWidget(again);
        }
        col->addWidget(row);
        col->addSpacing(8);
    }
    for (const SeatMove& m : s.moved) {
        auto* kv = new KeyValue(u"Place changée"_s,
                                m.passenger + u" : "_s + m.from + u" → "_s + m.to, 140);
        kv->setObjectName(u"movedSeat"_s);
        col->addWidget(kv);
        col->addSpacing(8);
    }
    for (const PendingCargo& c : s.cargo) {
        col->addWidget(new ItemCard(
            QString::number(c.quantity) + u" × "_s + c.label + u" · "_s + c.ownerName, c.amount(),
            c.departureTitle + u" · "_s + c.destination + u" · "_s + c.code + u" · "_s +
                hhmm(c.recordedAt),
            c.error, noteFor(c)));
        col->addSpacing(8);
    }
    // Needs an empty queue and nothing to take note of. With one moved seat and no queued item,
    // the other branch runs and adds no card.
    if (s.isEmpty() && !changed) {
        auto* empty = new EmptyState(
            {.icon = icons::successCheck, .title = u"Tout est envoyé"_s, .padding = 24});
        empty->setObjectName(u"allSent"_s);
        col->addWidget(empty);
    } else {
        for (const PendingSale& sale : s.sales) {
            col->addWidget(new ItemCard(sale.passengerName + u" · place "_s + sale.seat,
                                        sale.amount,
                                        sale.departureTitle + u" · "_s + sale.destination +
                                            u" · "_s + sale.code + u" · "_s + hhmm(sale.soldAt),
                                        sale.error, noteFor(sale)));
            col->addSpacing(8);
        }
    }
    // From the inside out: the body, the area around it, then the frame, so that none answers with
    // a size remembered from the old rows.
    m_body->updateGeometry();
    if (m_layout->bodyArea())
        m_layout->bodyArea()->updateGeometry();
    m_layout->updateGeometry();
    // The sheet sized itself on the first content: let it take the new height.
    if (SheetRoute* route = sheetOf(this))
        QMetaObject::invokeMethod(
            route,
            [route = QPointer<SheetRoute>(route)] {
                // Runs from the event loop, after showState has returned. The route may be
                // destroyed by then, which the guarded pointer shows as null.
                if (route)
                    route->relayout();
            },
            Qt::QueuedConnection);
}

// The outer column has no margins, so the frame gets the full width and its height needs no
// correction.
int OutboxSheet::heightForWidth(int width) const {
    return m_layout->heightForWidth(width);
}

// Gives the text and the error flag. Three sent and one refused give "3 opération(s) envoyée(s) ·
// 1 opération(s) refusée(s)" and false, since something went through.
std::pair<QString, bool> OutboxSheet::runMessage(const ReplayReport& run) {
    if (!run.ran)
        return {u"Rien à envoyer pour votre session."_s, false};
    const QString refused = QString::number(run.refused) + u" opération(s) refusée(s)"_s;
    const QString waiting = QString::number(run.waitingForServer) +
                            u" opération(s) en attente du serveur, nouvel essai automatique"_s;
    QStringList parts;
    if (run.sent > 0)
        parts << QString::number(run.sent) + u" opération(s) envoyée(s)"_s;
    if (run.refused > 0)
        parts << refused;
    if (run.waitingForServer > 0)
        parts << waiting;
    // A single part with refused above 0 means that nothing was sent and nothing waits, so the
    // sentence can speak of refusals alone.
    if (parts.size() == 1 && run.refused > 0 && !run.offline && !run.signedOut)
        return {refused + u" par le serveur. Voir le détail."_s, true};
    // The same reasoning for a run in which items only waited.
    if (parts.size() == 1 && run.waitingForServer > 0 && !run.offline && !run.signedOut)
        return {u"Le serveur ne répond pas pour l’instant : "_s + waiting + u'.', true};
    // The wording depends on what came before: with no part yet the network was never there,
    // otherwise it failed after some result.
    if (run.offline)
        parts << (parts.isEmpty() ? u"Toujours pas de réseau"_s : u"puis la connexion a coupé"_s);
    if (run.signedOut)
        parts << u"Session terminée : reconnectez-vous pour envoyer la suite"_s;
    // The run took place but counted nothing and met no cut; without this the toast would be
    // blank.
    if (parts.isEmpty())
        parts << u"Aucune opération envoyée"_s;
    // Two sent before a cut is not an error; a cut with nothing sent is.
    return {parts.join(u" · "_s), run.sent == 0};
}

void OutboxSheet::reprint(const Receipt& receipt) {
    // The action and the maker each copy the receipt, as the clicked row may be rebuilt before the
    // printing ends.
    ActionBody body = [this, receipt](const Guard&) -> QCoro::Task<> {
        DocumentMaker make = [receipt](const TicketPrinter& p) { return p.ticket(receipt); };
        const QString job = u"Billet "_s + receipt.code;
        PrintOptions options{.sentToast = job + u" imprimé"_s};
        auto printing = printDocument(this, m_scope, job, std::move(make), std::move(options));
        co_await printing;
    };
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame, so
    // `body` is moved into runAction rather than left to die with this function. m_printing goes
    // along to disable the reprint buttons meanwhile.
    spawn(runAction(this, m_printing, std::move(body), {.name = u"reprint recoded ticket"_s}));
}

void OutboxSheet::send() {
    // Everything is passed as parameters, which live in the coroutine frame, and nothing is
    // captured. The shared pointer keeps the outbox alive during the run, while the QPointer does
    // not keep the sheet.
    spawn([](QPointer<OutboxSheet> self, std::shared_ptr<Outbox> outbox) -> QCoro::Task<> {
        const ReplayReport run = co_await outbox->replay(true);
        // The sheet was closed during the run: the run itself has finished, only its toast is
        // dropped.
        if (!self)
            co_return;
        const auto [text, error] = runMessage(run);
        toast(self, text, error);
    }(this, m_outbox));
}

} // namespace ovra::ui
