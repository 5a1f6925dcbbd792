/*
 * Shows how many parcels are ready for a departure and offers a button to the loading screen.
 * Every change of departure or agent goes through refresh, which decides whether the banner
 * applies and keeps one subscription to that departure's proposal. Each result of that
 * subscription is stored and passed to render, which discards the old box and builds a new one or
 * hides the widget. The stored proposal lets a theme change redraw without asking for the data
 * again.
 */
#include "features/mail/transfer_banner.h"

#include "core/cargo_control_providers.h"
#include "core/locations.h"
#include "core/navigator.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// The rounded box: brand tint with a brand border when parcels are ready, else the subtle
// surface with the ordinary border.
class BannerBox : public ThemedWidget {
public:
    explicit BannerBox(bool ready, QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_ready(ready) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The translucent brand colour, at 35% opacity, serves only as the border of the ready
        // state.
        QColor line = c.brand;
        line.setAlphaF(0.35);
        drawRoundedBox(p, QRectF(rect()), 12, m_ready ? c.brandBg : c.surfaceSubtle,
                       m_ready ? line : c.border, 1);
    }

private:
    bool m_ready;
};

} // namespace

void openTransfer(state::ProviderScope& scope, const Departure& departure) {
    scope.read(navigatorProvider)->go(loc::mailLoad(departure.id));
}

TransferBanner::TransferBanner(state::ProviderScope& scope, Departure departure, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_departure(std::move(departure)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(0);
    // This stretch stays the last item for the widget's whole life; render inserts each new box at
    // index 0, above it.
    col->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A change of agent (another sign-in) re-tests the role.
    const auto agentChanged = [this](const Agent&) { refresh(); };
    try {
        m_scope.watch(this, agentProvider, agentChanged);
    } catch (const std::exception&) {
        // Nobody signed in: nothing to show.
    }
    refresh();
}

// The delegated constructor sets up the layout and the agent subscription with a placeholder
// departure, which the body then drops so that nothing applies until a real one has loaded.
TransferBanner::TransferBanner(state::ProviderScope& scope, QString departureId, QWidget* parent)
    : TransferBanner(scope, Departure{}, parent) {
    m_departure.reset();
    const auto follow = [this](const state::AsyncValue<Departure>& v) {
        // While loading without a value, or on an error, the last departure received stays in
        // place.
        if (v.hasValue() && !v.hasError())
            setDeparture(v.value());
    };
    // The callback handles later changes; the value already available is returned by watch and
    // passed through the same function.
    follow(m_scope.watch(this, departureProvider(departureId), follow));
    // Needed when no departure was available yet: it clears whatever the placeholder had set up
    // and hides the banner.
    refresh();
}

void TransferBanner::setDeparture(const Departure& departure) {
    m_departure = departure;
    refresh();
}

QString TransferBanner::title() const {
    return m_title ? m_title->text() : QString();
}

QString TransferBanner::line() const {
    return m_line ? m_line->text() : QString();
}

void TransferBanner::refresh() {
    bool applies = m_departure && m_departure->status.isOpen();
    if (applies) {
        try {
            // The role is read afresh at each refresh. Reading throws when nobody is signed in,
            // which counts as not being allowed to load.
            applies = m_scope.read(agentProvider).role.loadsParcels();
        } catch (const std::exception&) {
            applies = false;
        }
    }
    if (!applies) {
        // The subscription is tied to this object, so deleting it ends the updates. The QPointer
        // then becomes null, which makes the next applicable refresh subscribe again.
        delete m_watch;
        m_watchedId.clear();
        m_proposal.reset();
        render(std::nullopt);
        return;
    }
    // A new subscription is made only for a different departure. The same departure given again
    // with other details keeps its proposal and is just redrawn, without a flash of empty content.
    if (!m_watch || m_watchedId != m_departure->id) {
        delete m_watch;
        // The old proposal belongs to another departure and must not appear while the new one
        // loads.
        m_proposal.reset();
        m_watch = new QObject(this);
        m_watchedId = m_departure->id;
        const auto take = [this](const state::AsyncValue<ParcelProposal>& v) {
            // A failed or first load hides the banner; a reload keeps what it showed.
            if (v.hasError() && !v.isLoading())
                m_proposal.reset();
            else if (v.hasValue())
                m_proposal = v.value();
            render(m_proposal);
        };
        // The current value is rendered at once by take, so the function returns without a second
        // render.
        take(m_scope.watch(m_watch.data(), parcelProposalProvider(m_departure->id), take));
        return;
    }
    render(m_proposal);
}

void TransferBanner::themeChanged() {
    // Colours and compactness are settled when the box is built, so it is rebuilt; before the
    // first box there is nothing to redo.
    if (m_box)
        render(m_proposal);
}

void TransferBanner::render(const std::optional<ParcelProposal>& proposal) {
    if (m_box) {
        replaceLater(m_box, nullptr);
        // These widgets belong to the discarded box. Clearing the pointers makes the accessors
        // report nothing if the function stops at the test below.
        m_title = m_line = nullptr;
        m_button = nullptr;
    }
    if (!proposal || (proposal->ready.isEmpty() && proposal->later.isEmpty())) {
        setVisible(false);
        return;
    }
    const bool ready = !proposal->ready.isEmpty();
    // With 3 loaded, 2 for later and some ready, the line reads "3 déjà chargé(s) · 2 à envoyer
    // plus tard · destination sur la ligne, heure de départ atteinte". Loaded parcels alone do not
    // show the banner, since the test above looks only at ready and later.
    QStringList parts;
    if (proposal->loaded > 0)
        parts << QString::number(proposal->loaded) + u" déjà chargé(s)"_s;
    if (!proposal->later.isEmpty())
        parts << QString::number(proposal->later.size()) + u" à envoyer plus tard"_s;
    if (ready)
        parts << u"destination sur la ligne, heure de départ atteinte"_s;

    const bool compact = AppContext(this).compact();
    m_box = new BannerBox(ready, this);
    auto* col = new QVBoxLayout(m_box);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new FeaturedIcon(icons::parcel, ready ? Tone::brand : Tone::neutral, 40, m_box),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new RichLabel(ready ? QString::number(proposal->ready.size()) +
                                        u" colis prêt(s) pour ce car"_s
                                  : u"Aucun colis prêt pour l’instant"_s,
                            TextLook(TextRole::titleSmall), m_box);
    m_line = new RichLabel(parts.join(u" · "_s), TextLook(TextRole::bodySmall), m_box);
    texts->addWidget(m_title);
    texts->addWidget(m_line);
    row->addLayout(texts, 1);
    col->addLayout(row);
    if (ready) {
        m_button = filledButton(u"Scanner et charger"_s, icons::scan, m_box);
        // The click handler keeps its own copy, so it opens the departure this box was built for
        // and does not depend on m_departure still being set.
        const Departure departure = *m_departure;
        connect(m_button, &QAbstractButton::clicked, this,
                [this, departure] { openTransfer(m_scope, departure); });
        // In a compact layout the button takes its own line under the texts; otherwise it sits at
        // the right end of the row, centred vertically.
        if (compact)
            col->addWidget(m_button);
        else
            row->addWidget(m_button, 0, Qt::AlignVCenter);
    }
    // Above a stretch: given more height than it needs, the box keeps its own.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_box);
    setVisible(true);
}

} // namespace ovra::features
