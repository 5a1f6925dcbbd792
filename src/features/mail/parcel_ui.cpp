/*
 * Turns a parcel's payment, status and earliest sending time into short labels with a tone, and
 * draws the tinted text banner that goes with them. The looks are plain comparable values, so a
 * page can compute them first and build or update its widgets afterwards. The time phrases take
 * the current instant from the caller and never read the clock. After a change to a parcel, the
 * caller invalidates the shared providers here so that dependent lists stop showing the old state.
 */
#include "features/mail/parcel_ui.h"

#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/rich_label.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

void invalidateParcelLists(state::ProviderScope& scope) {
    scope.invalidate(parcelProposalProvider);
    scope.invalidate(departureParcelsProvider);
    scope.invalidate(arrivalSheetProvider);
    scope.invalidate(parcelArrivalsProvider);
    scope.invalidate(parcelsProvider);
    scope.invalidate(mailOverviewProvider);
}

BadgeLook paymentLook(const Parcel& parcel) {
    if (parcel.dueOnDelivery())
        return {u"Port dû · "_s + format::money(parcel.price), Tone::warning};
    return {u"Payé"_s, Tone::success};
}

// No parent is passed to the badge, so the caller must take it over, for instance by adding it to
// a layout.
StatusBadge* paymentBadge(const Parcel& parcel) {
    const BadgeLook look = paymentLook(parcel);
    return new StatusBadge(look.label, look.tone, false);
}

BadgeLook statusLook(ParcelStatus status) {
    switch (status.value()) {
    case ParcelStatus::enregistre:
        return {u"À expédier"_s, Tone::warning};
    case ParcelStatus::charge:
        return {u"En route"_s, Tone::info};
    case ParcelStatus::arrive:
        return {u"À remettre"_s, Tone::brand};
    case ParcelStatus::retire:
        return {u"Remis"_s, Tone::success};
    case ParcelStatus::annule:
        return {u"Annulé"_s, Tone::danger};
    }
    // Reached only by a value outside the five cases; the result is then an empty label with the
    // neutral tone.
    return {};
}

QString dayAndTime(const QDateTime& at, const QDateTime& now) {
    // Both instants are converted to local time before their dates are compared, since the same
    // instant can fall on different days in UTC and locally.
    if (at.toLocalTime().date() == now.toLocalTime().date())
        return format::time(at);
    return format::shortDate(at) + u' ' + format::time(at);
}

QString notBefore(const Parcel& parcel, const QDateTime& now) {
    // A sending time equal to now already counts as reached, so the mark disappears at that exact
    // instant.
    if (!parcel.sendAfter || *parcel.sendAfter <= now)
        return {};
    return u"Pas avant "_s + dayAndTime(*parcel.sendAfter, now);
}

ToneBanner::ToneBanner(const QString& text, Tone tone, QWidget* parent)
    : ThemedWidget(parent)
    , m_tone(tone)
    , m_text(new RichLabel(text, TextLook(TextRole::bodyMedium))) {
    auto* row = new QHBoxLayout(this);
    // The left margin of 44 is the icon's offset (14), its width (20) and a gap (10). It must stay
    // in step with the rectangle drawn in paintEvent, or the text would run over the icon.
    row->setContentsMargins(14 + 20 + 10, 12, 14, 12);
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The label was created without a colour; this first call gives it the tone's foreground.
    themeChanged();
}

QString ToneBanner::text() const {
    return m_text->text();
}

void ToneBanner::setText(const QString& text) {
    m_text->setText(text);
}

void ToneBanner::themeChanged() {
    m_text->setLook(TextLook(TextRole::bodyMedium).weight(500).color(ToneColors::fg(this, m_tone)));
}

void ToneBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawRoundedBox(p, QRectF(rect()), 10, ToneColors::bg(this, m_tone),
                   ToneColors::line(this, m_tone), 1);
    const char16_t icon = m_tone == Tone::danger ? icons::errorAlert : icons::info;
    drawIcon(p, QRectF(14, 12, 20, 20), icon, 20, ToneColors::fg(this, m_tone));
}

} // namespace ovra::features
