// The agent's cash drawer: open, movements, expenses, close with its gap.
#include "cash.h"

#include "util.h"

namespace standin {

namespace {

constexpr unsigned kCashRoles = kAllRoles & ~roleBit(Role::Controleur);
// The refusal text in open spells out this limit, so change both together.
constexpr qint64 kMaxFloat = 9'999'999;

} // namespace

// Splits entries by type and by means of payment. Unlike Figures::add, a type outside the known
// ones goes to adjustments, which keeps total() equal to cash plus mobileMoney.
CashTotals cashTotals(const std::vector<CashEntry>& entries) {
    CashTotals t;
    for (const CashEntry& e : entries) {
        if (e.type == u"DEPENSE") {
            t.expenses += e.amount;
            // Only expenses not paid by mobile money take notes out of the drawer, so they are
            // summed apart for expectedCash.
            if (!isMobileMoney(e.method))
                t.cashExpenses += e.amount;
            continue;
        }
        if (e.type == u"TICKET")
            t.tickets += e.amount;
        else if (e.type == u"BAGAGE")
            t.luggage += e.amount;
        else if (e.type == u"FRET")
            t.freight += e.amount;
        else if (e.type == u"COLIS")
            t.parcels += e.amount;
        else
            t.adjustments += e.amount;
        (isMobileMoney(e.method) ? t.mobileMoney : t.cash) += e.amount;
    }
    return t;
}

// What should physically be in the drawer. A float of 20 000 with 45 000 of cash sales, 10 000 of
// mobile money and 3 000 of cash expenses gives 62 000; the mobile money never enters it.
qint64 expectedCash(const CashSession& s) {
    const CashTotals t = cashTotals(s.entries);
    return s.openingFloat + t.cash - t.cashExpenses;
}

// Adjustments have no field of their own but are part of total, so total can differ from the sum
// of the four categories sent.
QJsonObject cashTotalsJson(const CashTotals& t) {
    return {{QStringLiteral("tickets"), t.tickets},         {QStringLiteral("luggage"), t.luggage},
            {QStringLiteral("freight"), t.freight},         {QStringLiteral("parcels"), t.parcels},
            {QStringLiteral("expenses"), t.expenses},       {QStringLiteral("cash"), t.cash},
            {QStringLiteral("mobileMoney"), t.mobileMoney}, {QStringLiteral("total"), t.total()}};
}

QJsonObject cashSessionJson(const CashSession& s) {
    return {
        {QStringLiteral("id"), s.id},
        {QStringLiteral("openedAt"), isoUtc(s.openedAt)},
        {QStringLiteral("openingFloat"), s.openingFloat},
        {QStringLiteral("expectedCash"), expectedCash(s)},
        {QStringLiteral("totals"), cashTotalsJson(cashTotals(s.entries))},
        {QStringLiteral("closedAt"), s.closedAt ? QJsonValue(isoUtc(*s.closedAt)) : QJsonValue()}};
}

// The reference points into the store: use it within the request, and do not add sessions while
// holding it.
CashSession& requireOpenCash(Ctx& ctx) {
    CashSession* s = ctx.store.openSession(ctx.agent->id);
    if (!s)
        noOpenCash();
    return *s;
}

// Zero and negative amounts are dropped silently. A caller that reads entries.back() afterwards
// must have checked the amount first, or it gets an older entry.
void addEntry(CashSession& s, const QString& type, const QString& method, qint64 amount,
              const QString& label, const QDateTime& at) {
    if (amount <= 0)
        return;
    s.entries.push_back(CashEntry{type, method, label, amount, at});
}

namespace {

QJsonObject entryJson(const CashEntry& e) {
    return {{QStringLiteral("type"), e.type},
            {QStringLiteral("method"), textOrNull(e.method)},
            {QStringLiteral("amount"), e.amount},
            {QStringLiteral("label"), textOrNull(e.label)},
            {QStringLiteral("createdAt"), isoUtc(e.createdAt)}};
}

Reply open(Ctx& ctx) {
    const Station& station = ctx.requireStation();
    const qint64 opening = reqInt(ctx.body, "openingFloat");
    if (opening < 0 || opening > kMaxFloat)
        invalid(QStringLiteral("Le fond de caisse doit être compris entre 0 et 9 999 999 F."));
    // An agent has at most one open drawer, which lets the other handlers find it from the agent
    // alone.
    if (ctx.store.openSession(ctx.agent->id))
        fail(409, QStringLiteral("CASH_SESSION_ALREADY_OPEN"),
             QStringLiteral("Votre caisse est déjà ouverte."));
    CashSession s;
    s.id = ctx.store.newId("cs");
    s.agentId = ctx.agent->id;
    s.stationId = station.id;
    s.openedAt = ctx.now;
    s.openingFloat = opening;
    // The store receives a copy. The answer is built from the local one, which still has the same
    // content.
    ctx.store.cashSessions.push_back(s);
    return Reply(cashSessionJson(s), 201);
}

Reply expense(Ctx& ctx) {
    const qint64 amount = reqInt(ctx.body, "amount");
    const QString label = reqStr(ctx.body, "label").trimmed();
    // The label is trimmed before its length is tested, so spaces do not make up the three
    // characters. The amount test also guarantees that addEntry really adds the line returned
    // below.
    if (amount < 1 || label.size() < 3)
        invalid(QStringLiteral("Indiquez le montant et le motif."));
    CashSession& s = requireOpenCash(ctx);
    // Compared with the notes in the drawer, not with total takings, because the expense is
    // recorded as CASH. Spending exactly what is left is allowed and brings the drawer to zero.
    if (amount > expectedCash(s))
        fail(409, QStringLiteral("CASH_INSUFFICIENT"),
             QStringLiteral("Pas assez d’espèces dans la caisse."));
    addEntry(s, QStringLiteral("DEPENSE"), QStringLiteral("CASH"), amount, label, ctx.now);
    return Reply(QJsonObject{{QStringLiteral("entry"), entryJson(s.entries.back())},
                             {QStringLiteral("session"), cashSessionJson(s)}},
                 201);
}

Reply close(Ctx& ctx) {
    const QString id = ctx.arg(1);
    CashSession* s = nullptr;
    // The agent must match as well, so someone else's session is reported as not found.
    for (auto& candidate : ctx.store.cashSessions)
        if (candidate.id == id && candidate.agentId == ctx.agent->id)
            s = &candidate;
    if (!s)
        notFound(QStringLiteral("CASH_SESSION_NOT_FOUND"),
                 QStringLiteral("Session de caisse introuvable."));
    if (s->closedAt)
        fail(409, QStringLiteral("CASH_SESSION_CLOSED"),
             QStringLiteral("Cette caisse est déjà clôturée."));
    const qint64 declared = reqInt(ctx.body, "declaredCash");
    if (declared < 0)
        invalid(QStringLiteral("Le montant compté ne peut pas être négatif."));
    const QString reason = optStr(ctx.body, "gapReason").value_or(QString()).trimmed();
    const qint64 expected = expectedCash(*s);
    // Negative when money is missing: 61 500 counted against 62 000 expected gives -500. A surplus
    // is positive and needs a reason just the same.
    const qint64 gap = declared - expected;
    if (gap != 0 && reason.size() < 3)
        fail(422, QStringLiteral("CASH_GAP_REASON_REQUIRED"),
             QStringLiteral("Il y a un écart. Expliquez pourquoi."));
    // Nothing is written until all the checks have passed, so after a refusal the drawer is still
    // open and the agent can send the count again.
    s->closedAt = ctx.now;
    s->declaredCash = declared;
    // A reason sent with an exact count is discarded.
    s->gapReason = gap != 0 ? reason : QString();
    return Reply(QJsonObject{{QStringLiteral("id"), s->id},
                             {QStringLiteral("expectedCash"), expected},
                             {QStringLiteral("declaredCash"), declared},
                             {QStringLiteral("gap"), gap},
                             {QStringLiteral("gapReason"), textOrNull(s->gapReason)},
                             {QStringLiteral("totals"), cashTotalsJson(cashTotals(s->entries))},
                             {QStringLiteral("closedAt"), isoUtc(ctx.now)}});
}

} // namespace

void registerCash(Api& api) {
    const RouteOpts opts = forRoles(kCashRoles);
    api.get("/ops/cash", opts,
            [](Ctx& ctx) { return Reply(cashSessionJson(requireOpenCash(ctx))); });
    api.get("/ops/cash/entries", opts, [](Ctx& ctx) {
        const CashSession& s = requireOpenCash(ctx);
        // Walks backwards to list the latest movement first.
        QJsonArray out;
        for (auto it = s.entries.rbegin(); it != s.entries.rend(); ++it)
            out.append(entryJson(*it));
        return Reply(out);
    });
    api.post("/ops/cash/open", opts, open);
    api.post("/ops/cash/expenses", opts, expense);
    // The captured group is the session id that close reads with ctx.arg(1).
    api.post("/ops/cash/([^/]+)/close", opts, close);
}

} // namespace standin
