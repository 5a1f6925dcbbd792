/*
 * Checks the parcels of one departure: a scanned or typed code goes to the repository, the
 * departure's parcel list is invalidated, and a full-screen page shows the answer. MailControl
 * watches that list, and each change makes render build the counters and the panel afresh. Its
 * check method prepares the send and show steps and hands them to checkFromField with the busy
 * flag and the scan field. parcelLook turns an answer into colour and wording, and
 * ParcelResultPage lays these out on ResultPage, which handles closing and the timer.
 */
#include "features/control/mail_control.h"

#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/theme/icons.h"
#include "core/widgets/badges.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "features/control/scan_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// One parcel of the coach: code chip, destination and recipient, size and nature, seen badge.
QWidget* parcelRow(const Parcel& p) {
    // Made without a parent; the layout that render adds it to gives it one.
    auto* row = new QWidget;
    row->setObjectName(u"parcelRow"_s);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(12);
    h->addWidget(new CodeChip(p.code), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* who =
        new RichLabel(p.to.city + u" · "_s + p.recipientName, TextLook(TextRole::titleSmall));
    // One line for each label keeps a long name from making the row taller.
    who->setMaxLines(1);
    auto* what = new RichLabel(p.size.label() + u" · "_s + p.nature, TextLook(TextRole::bodySmall));
    what->setMaxLines(1);
    names->addWidget(who);
    names->addWidget(what);
    // The names take the spare width, which pushes the badge to the right edge.
    h->addLayout(names, 1);
    h->addWidget(p.checkedAt ? new StatusBadge(u"Vu "_s + format::time(*p.checkedAt), Tone::success)
                             : new StatusBadge(u"Pas vu"_s, Tone::warning),
                 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// Reads the result first and the reason second. Whatever is neither VERT nor ORANGE ends in red, a
// result unknown here included, and the reason then only picks the wording.
ParcelLook parcelLook(const ParcelCheck& check) {
    const QColor green(0x15, 0x80, 0x3D), orange(0xC2, 0x41, 0x0C), red(0xB9, 0x1C, 0x1C);
    // A parcel already checked stays green with ok set; only the title differs.
    if (check.result == u"VERT"_s)
        return {green, check.reason == u"ALREADY_CHECKED"_s ? u"DÉJÀ CONTRÔLÉ"_s : u"COLIS OK"_s,
                u"Bien chargé sur ce car."_s, true};
    // ok keeps its default of false, so an orange verdict gets the refused glyph, as a red one
    // does.
    if (check.result == u"ORANGE"_s)
        return {orange, u"PAS CHARGÉ"_s,
                u"Ce colis va sur cette ligne mais n’a pas été chargé. Prévenez le courrier."_s};
    if (check.reason == u"WRONG_DEPARTURE"_s)
        return {red, u"MAUVAIS CAR"_s, u"Ce colis est enregistré sur un autre car : retirez-le."_s};
    return {red, u"COLIS REFUSÉ"_s, u"Étiquette inconnue ou colis annulé : ne pas le charger."_s};
}

// Only a VERT answer gets a timeout; the others stay until a button or Escape, since a tap does
// not close this page. On timeout the page gives back next, so when a next parcel is offered,
// letting a green page run out equals pressing "Colis suivant". The base class needs the colour
// before this body runs, hence the second parcelLook call below.
ParcelResultPage::ParcelResultPage(ParcelCheck check, bool next, QWidget* parent)
    : ResultPage({.background = parcelLook(check).background,
                  .inset = 32,
                  .tapCloses = false,
                  .selfCloseMs =
                      check.result == u"VERT"_s ? std::optional<int>(kGreenCloseMs) : std::nullopt,
                  .timerValue = next},
                 parent) {
    setObjectName(u"parcelResultPage"_s);
    const ParcelLook look = parcelLook(check);
    QVBoxLayout* col = content();
    col->addWidget(
        new GlyphView(look.ok ? icons::parcelChecked : icons::parcelRefused, 96, Qt::white), 0,
        Qt::AlignHCenter);
    col->addSpacing(16);
    col->addWidget(line(look.title, white(40, 800).lineHeight(44)));
    col->addSpacing(8);
    col->addWidget(line(look.message, white(18, 400)));
    // The answer may come without a parcel; the page then goes straight from the message to the
    // count.
    if (check.parcel) {
        col->addSpacing(20);
        col->addWidget(
            line(check.parcel->code + u" · "_s + check.parcel->to.city, white(22, 700).tnum()));
        col->addSpacing(4);
        col->addWidget(line(check.parcel->recipientName + u" · "_s + check.parcel->size.label(),
                            white(16, 400, 0.7)));
    }
    col->addSpacing(16);
    col->addWidget(line(QString::number(check.checked) + u" / "_s + QString::number(check.onBoard) +
                            u" colis contrôlés"_s,
                        white(16, 400).tnum()));
    m_close = new ResultButton({.text = u"Fermer"_s,
                                .background = look.background,
                                .height = 52,
                                .borderWidth = 1,
                                .borderAlpha = 0.7});
    connect(m_close, &QAbstractButton::clicked, this, [this] { close(false); });
    // Without next, m_next stays null and "Fermer" fills the whole row.
    if (next) {
        m_next = new ResultButton({.text = u"Colis suivant"_s,
                                   .filled = true,
                                   .background = look.background,
                                   .height = 52});
        connect(m_next, &QAbstractButton::clicked, this, [this] { close(true); });
        setButtons({m_close, m_next}, {1, 1});
    } else {
        setButtons({m_close}, {1});
    }
}

// Beeps for any answer but VERT before the page goes up, so a refusal is also heard. The check is
// taken by value, since a coroutine keeps only a reference to a reference argument, and is moved
// into the page. The task ends with the value the page closed with.
QCoro::Task<bool> showParcelResult(QWidget* context, ParcelCheck check, bool next) {
    if (check.result != u"VERT"_s)
        QApplication::beep();
    co_return co_await presentResult(context, new ParcelResultPage(std::move(check), next));
}

// ---------------------------------------------------------------------------------------

MailControl::MailControl(state::ProviderScope& scope, QString departureId, bool open,
                         QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_id(std::move(departureId))
    , m_open(open)
    , m_busy([this](bool on) {
        // Passes each busy change on to the scan field, when there is one.
        if (m_scan)
            m_scan->setBusy(on);
    }) {
    setObjectName(u"mailControl"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    // On a departure that is not open m_scan stays null; check, showEvent and the busy callback
    // each test for that.
    if (m_open) {
        m_scan = new ScanField(u"Scannez l’étiquette ou tapez son code"_s, icons::parcel);
        col->addWidget(new Panel({.child = m_scan, .padding = QMargins(16, 16, 16, 16)}));
        // A slot cannot await the task that check returns, so spawn runs it.
        connect(m_scan, &ScanField::submitted, this,
                [this](const QString& text) { spawn(check(text)); });
    }
    // These two boxes stay for the widget's whole life and render swaps only their contents, so
    // they must exist before the watch below, whose callback renders.
    m_metricsBox = columnWidget(0);
    m_listBox = columnWidget(0);
    col->addWidget(m_metricsBox);
    col->addWidget(m_listBox);
    // The returned value feeds the first render below; later ones come through the callback.
    m_value = scope.watch(this, departureParcelsProvider(m_id),
                          [this](const state::AsyncValue<QList<Parcel>>& v) {
                              m_value = v;
                              render();
                          });
    render();
}

void MailControl::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    // Only the first show takes the focus; showing the tab again leaves it where it is.
    if (m_scan && !m_focusedOnce) {
        m_focusedOnce = true;
        m_scan->takeFocus();
    }
}

void MailControl::setNotSeenOnly(bool on) {
    // render rebuilds the whole panel, the switch included, so an unchanged choice stops here.
    if (on == m_notSeenOnly)
        return;
    m_notSeenOnly = on;
    render();
}

void MailControl::render() {
    // Without a value the counters read 0, while the panel below shows loading rows or the error.
    const QList<Parcel> all = m_value.hasValue() ? m_value.value() : QList<Parcel>();
    qint64 seen = 0;
    for (const Parcel& p : all)
        seen += p.checkedAt ? 1 : 0;
    // With 12 parcels and 9 seen, the third figure reads 3. The "Tout est là" badge needs at least
    // one parcel, so an empty coach does not get it.
    const qint64 total = all.size();
    auto* grid = new Grid(
        {.children = {new Metric({.label = u"Colis à bord"_s,
                                  .value = QString::number(total),
                                  .icon = icons::parcel}),
                      new Metric({.label = u"Contrôlés"_s,
                                  .value = QString::number(seen),
                                  .icon = icons::successCheck}),
                      new Metric({.label = u"Pas encore vus"_s,
                                  .value = QString::number(total - seen),
                                  .badge = total > 0 && seen == total
                                               ? new StatusBadge(u"Tout est là"_s, Tone::success)
                                               : nullptr,
                                  .icon = icons::notSeen})},
         .columns = {.compact = 3, .medium = 3, .expanded = 3},
         .spacing = 8});
    replaceLater(m_metrics, grid);
    m_metricsBox->layout()->addWidget(grid);

    // The switch is new at each render, so the choice lives in m_notSeenOnly and is fed back in
    // here.
    auto* filter =
        new Segmented<bool>({.options = {{true, u"Pas vus"_s}, {false, u"Tous"_s}},
                             .value = m_notSeenOnly,
                             .onChanged = [this](const bool& on) { setNotSeenOnly(on); }});
    m_filter = filter;
    auto* body = columnWidget(0);
    // The cast is unchecked: it relies on columnWidget giving its widget a QVBoxLayout.
    auto* bc = static_cast<QVBoxLayout*>(body->layout());
    if (!m_value.hasValue()) {
        if (m_value.hasError())
            bc->addWidget(new ErrorState(
                m_value.error(), [this] { m_scope.invalidate(departureParcelsProvider(m_id)); }));
        else
            bc->addWidget(new LoadingRows(4));
    } else {
        QList<Parcel> shown;
        for (const Parcel& p : all)
            if (!m_notSeenOnly || !p.checkedAt)
                shown.append(p);
        // If parcels exist and none is shown, the filter has hidden them all as seen, hence the
        // second title.
        if (shown.isEmpty())
            bc->addWidget(
                new EmptyState({.icon = icons::parcelChecked,
                                .title = all.isEmpty() ? u"Aucun colis sur ce car"_s
                                                       : u"Tous les colis ont été contrôlés"_s,
                                .padding = 32}));
        // A divider goes before each row but the first: three rows get two.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (i > 0)
                bc->addWidget(new Divider);
            bc->addWidget(parcelRow(shown[i]));
        }
    }
    auto* panel = new Panel({.title = u"Courrier du car"_s,
                             .subtitle = u"Chaque colis chargé doit être scanné avant le départ."_s,
                             .actions = {filter},
                             .child = body,
                             .padding = QMargins()});
    // render may be running inside the onChanged of the switch in the old panel, so that panel
    // must outlive this call.
    replaceLater(m_panel, panel);
    m_listBox->layout()->addWidget(panel);
}

QCoro::Task<> MailControl::check(QString typed) {
    const QString text = scannedText(typed);
    // Drops the input while another check runs, when no text is left, or when the departure has no
    // scan field.
    if (m_busy || text.isEmpty() || !m_scan)
        co_return;
    // The send step captures these copies instead of this, so it does not touch the widget if the
    // request outlasts it. The scope is a bare pointer and must still live when the answer comes.
    state::ProviderScope* scope = &m_scope;
    const QString id = m_id;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    // Every scan is a parcel code, whatever its length.
    std::function<QCoro::Task<ParcelCheck>()> send = [scope, id, repo,
                                                      text]() -> QCoro::Task<ParcelCheck> {
        // The captures live in the function object, not in the coroutine's frame, so send must be
        // kept alive until its task ends.
        ParcelCheck result = co_await repo->checkParcel(id, text);
        // Runs before the verdict is shown, so the list can refresh behind it; if checkParcel
        // throws, this is skipped and the list stays as it was.
        scope->invalidate(departureParcelsProvider(id));
        co_return result;
    };
    std::function<QCoro::Task<bool>(QWidget*, ParcelCheck)> show = [](QWidget* owner,
                                                                      ParcelCheck result) {
        // Passes no next parcel: the page has "Fermer" alone, and the result is false however it
        // closes.
        return showParcelResult(owner, std::move(result), false);
    };
    co_await checkFromField<ParcelCheck>(this, m_busy, m_scan, u"parcel check"_s, std::move(send),
                                         std::move(show));
}

} // namespace ovra::features
