#pragma once

// What the parcel screens show alike: the payment and status badges, the "not before" mark
// of a parcel held back, and the toned banner of the detail and delivery sheets.

#include "core/models_mail.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/theme/tone.h"

#include <QDateTime>
#include <QString>

namespace ovra::ui {
class RichLabel;
class StatusBadge;
} // namespace ovra::ui

namespace ovra::features {

struct BadgeLook {
    QString label;
    ui::Tone tone = ui::Tone::neutral;
    bool operator==(const BadgeLook&) const = default;
};

// "Payé" (success), or "Port dû · " and the price (warning) while the carriage is owed.
BadgeLook paymentLook(const Parcel& parcel);
ui::StatusBadge* paymentBadge(const Parcel& parcel);
// The status badge: "À expédier" warning, "En route" info, "À remettre" brand, "Remis"
// success, "Annulé" danger.
BadgeLook statusLook(ParcelStatus status);

// An instant as the agent reads it against `now`: "HH:mm" on today's local date, else the
// short date, a space and "HH:mm" (a parcel may be held until a later day).
QString dayAndTime(const QDateTime& at, const QDateTime& now);
// "Pas avant " and the parcel's earliest sending time while it is later than `now`; empty
// otherwise.
QString notBefore(const Parcel& parcel, const QDateTime& now);

// After a parcel was registered, delivered, cancelled, loaded or received: every list of
// parcels reloads, those to load on each coach (proposals, banners, loading lists) with the
// counter's lists, counters and expected coaches.
void invalidateParcelLists(state::ProviderScope& scope);

// A line of text on the tone's tint, with the tone's border and a leading icon.
class ToneBanner : public ui::ThemedWidget {
    Q_OBJECT
public:
    ToneBanner(const QString& text, ui::Tone tone, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    ui::Tone tone() const { return m_tone; }

protected:
    void paintEvent(QPaintEvent*) override;
    void themeChanged() override;

private:
    ui::Tone m_tone;
    ui::RichLabel* m_text;
};

} // namespace ovra::features
