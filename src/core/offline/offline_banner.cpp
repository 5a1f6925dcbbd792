/*
 * Shows the outbox's state as one coloured strip and opens the outbox sheet on a tap. Each change
 * of the outbox or of the session ends in showState(), which narrows the queues to the signed-in
 * agent, lets bannerLookFor() choose the text, tone and icon, and hands the colours to
 * themeChanged(). The chosen look is kept in m_look, so a theme change can recolour the strip
 * without reading the outbox again. The background has its own path: a fade writes m_bg step by
 * step and paintEvent() draws whatever it holds.
 */
#include "core/offline/offline_banner.h"

#include "core/async.h"
#include "core/offline/outbox_sheet.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/ink.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"

#include <variant>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace ovra::ui {

namespace {

template <class T>
QList<T> sentBy(const QList<T>& items, const QString& agent) {
    QList<T> out;
    for (const T& item : items)
        // Items stored before agents were recorded go with whoever is signed in.
        if (!item.agentId || *item.agentId == agent)
            out.append(item);
    return out;
}

// Every session state other than SignedIn gives nothing, and sessionShare() then passes the whole
// outbox through.
std::optional<QString> agentOf(const SessionState& session) {
    if (const auto* in = std::get_if<SignedIn>(&session))
        return in->agent.id;
    return std::nullopt;
}

} // namespace

// Only the two queues are narrowed. The waiting and refused counts are worked out from those
// lists, so they follow: of 5 queued items with 2 from another agent, the banner counts 3. Moves,
// changed codes, set-aside rows and the online and syncing flags stay common to all agents.
OutboxState sessionShare(const OutboxState& s, const std::optional<QString>& agent) {
    if (!agent)
        return s;
    OutboxState mine = s;
    mine.sales = sentBy(s.sales, *agent);
    mine.cargo = sentBy(s.cargo, *agent);
    return mine;
}

// The order of the tests is the priority, and the first match hides the rest. With 1 item refused
// and 4 waiting, only the refusal is told; once it is gone, the same 4 give the sending text
// online or the kept-on-device text offline.
BannerLook bannerLookFor(const OutboxState& s) {
    const QString n = QString::number(s.waiting());
    if (const int refused = s.refused(); refused >= 1)
        return {true,
                QString::number(refused) +
                    u" opération(s) hors ligne refusée(s) par le serveur. Voir le détail."_s,
                Tone::danger, icons::errorAlert};
    if (!s.setAside.isEmpty())
        return {true, u"Des opérations enregistrées n’ont pas pu être lues. Voir le détail."_s,
                Tone::danger, icons::errorAlert};
    // A single change fits in the strip with its passenger and both codes; from two on, only their
    // number is shown and the sheet gives the detail.
    if (s.recoded.size() == 1) {
        const CodeChange& c = s.recoded.front();
        return {true, u"Code changé pour "_s + c.passenger + u" : "_s + c.from + u" → "_s + c.to,
                Tone::warning, icons::printer};
    }
    if (s.recoded.size() >= 2)
        return {true,
                QString::number(s.recoded.size()) +
                    u" codes de ticket changés pendant la coupure. Voir le détail."_s,
                Tone::warning, icons::printer};
    if (s.moved.size() == 1) {
        const SeatMove& m = s.moved.front();
        return {true,
                u"Place changée pour "_s + m.passenger + u" : "_s + m.from + u" → "_s + m.to +
                    u" (place prise pendant la coupure)."_s,
                Tone::warning, icons::seat};
    }
    if (s.moved.size() >= 2)
        return {true,
                QString::number(s.moved.size()) +
                    u" places changées pendant la coupure. Voir le détail."_s,
                Tone::warning, icons::seat};
    // Refusals were ruled out above, so waiting() now covers the whole queue. Online with an empty
    // queue is the one case that returns the default look, which hides the banner.
    if (s.online) {
        if (s.waiting() == 0)
            return {};
        return {true, u"Envoi de "_s + n + u" opération(s) faite(s) hors ligne…"_s, Tone::info,
                icons::retry};
    }
    if (s.waiting() >= 1)
        return {true, u"Hors ligne · "_s + n + u" opération(s) gardée(s) sur cet appareil."_s,
                Tone::warning, icons::noNetwork};
    return {true,
            u"Hors ligne. Vous pouvez continuer : billets et bagages seront envoyés au retour du "
            u"réseau."_s,
            Tone::warning, icons::noNetwork};
}

namespace {

class Glyph : public ThemedWidget {
public:
    explicit Glyph(char16_t icon)
        : m_icon(icon) {
        setFixedSize(16, 16);
    }
    void set(char16_t icon, const QColor& color) {
        m_icon = icon;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawIcon(p, rect(), m_icon, 16, m_color);
    }

private:
    char16_t m_icon;
    QColor m_color;
};

} // namespace

OfflineBanner::OfflineBanner(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(&scope)
    , m_ink(new Ink(this)) {
    setObjectName(u"offlineBanner"_s);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 9);
    row->setSpacing(8);
    // themeChanged() finds this widget by its object name and casts it to Glyph, so the name and
    // the type must stay in step with that lookup.
    auto* lead = new Glyph(0);
    lead->setObjectName(u"bannerIcon"_s);
    row->addWidget(lead);
    m_text = new RichLabel({}, TextLook(TextRole::bodySmall).weight(600));
    m_text->setObjectName(u"bannerText"_s);
    row->addWidget(m_text, 1);
    m_spinner = new Spinner(14, 2);
    row->addWidget(m_spinner);
    m_chevron = new Glyph(icons::nextPage);
    row->addWidget(m_chevron);
    new TapArea(this, m_ink, [this] { spawn(details()); });
    m_fade.setDuration(200);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_bg = v.value<QColor>();
        update();
    });
    hide();

    // The session is watched before the outbox because showState() filters by m_agent, which must
    // be set by the first call below. A change of agent alters the share without any change in the
    // outbox, so the callback reads the outbox again.
    m_agent = agentOf(scope.watch(this, sessionProvider, [this](const SessionState& session) {
        m_agent = agentOf(session);
        showState(m_scope->read(outboxProvider));
    }));
    showState(scope.watch(this, outboxProvider, [this](const OutboxState& s) { showState(s); }));
    // It counts the stored queues: they are read now, if nothing needed them before.
    spawn(scope.notifier(outboxProvider)->loaded());
}

// Asks for the spinner's own hidden flag, not isVisible(), which would also be false whenever the
// banner or its window is not shown.
bool OfflineBanner::showsProgress() const {
    return !m_spinner->isHidden();
}

void OfflineBanner::showState(const OutboxState& all) {
    // What this session sends: another agent's queued items go out under that agent's next
    // session, so they are neither counted nor shown as being sent here (the sheet lists them).
    const OutboxState state = sessionShare(all, m_agent);
    // The look comes first because themeChanged() reads its tone and icon, and the visibility
    // before the colours because themeChanged() fades only on a visible banner.
    m_look = bannerLookFor(state);
    setVisible(m_look.visible);
    m_text->setText(m_look.text);
    m_spinner->setVisible(state.syncing);
    m_chevron->setVisible(!state.syncing);
    themeChanged();
}

void OfflineBanner::themeChanged() {
    const QColor fg = ToneColors::fg(this, m_look.tone);
    m_text->setLook(TextLook(TextRole::bodySmall).weight(600).color(fg));
    static_cast<Glyph*>(findChild<QWidget*>(u"bannerIcon"_s))->set(m_look.icon, fg);
    static_cast<Glyph*>(m_chevron)->set(icons::nextPage, fg);
    m_spinner->setColor(fg);
    const QColor bg = ToneColors::bg(this, m_look.tone);
    // The first colour, or one set while the banner is hidden, is taken at once. Otherwise the
    // fade starts from m_bg, the colour on screen at that moment, so a change in the middle of a
    // fade goes on without a jump.
    if (!m_bg.isValid() || !isVisible()) {
        m_bg = bg;
    } else if (bg != m_bg) {
        m_fade.stop();
        m_fade.setStartValue(m_bg);
        m_fade.setEndValue(bg);
        m_fade.start();
    }
    update();
}

void OfflineBanner::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.fillRect(rect(), m_bg);
    QPainterPath shape;
    shape.addRect(rect());
    m_ink->paint(p, shape, ctx.theme().hoverColor, ctx.theme().splashColor);
    // Drawn last, so that neither the background nor the ink covers it. It takes the bottom pixel
    // row: y 39 for a height of 40.
    p.fillRect(QRect(0, height() - 1, width(), 1), ToneColors::line(this, m_look.tone));
}

QCoro::Task<> OfflineBanner::details() {
    // The builder is named first: GCC 12 frees a co_await temporary lambda's captures twice.
    SheetBuilder builder = [scope = m_scope] { return new OutboxSheet(*scope); };
    co_await showAppSheet<bool>(this, std::move(builder));
}

} // namespace ovra::ui
