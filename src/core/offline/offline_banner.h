#pragma once

// The strip above every signed-in page that tells what the outbox is doing: refused items,
// seats the server changed, items being sent, or the offline state. Hidden when there is
// nothing to tell; a tap opens the sheet "Opérations hors ligne".

#include "core/offline/outbox.h"
#include "core/theme/app_context.h"
#include "core/theme/tone.h"

#include <optional>

#include <QVariantAnimation>
#include <qcoro/qcorotask.h>

namespace ovra::ui {

class RichLabel;
class Spinner;
class Ink;

// What the banner shows for a state; `visible` false hides it.
struct BannerLook {
    bool visible = false;
    QString text;
    Tone tone = Tone::neutral;
    char16_t icon = 0;
    bool operator==(const BannerLook&) const = default;
};
BannerLook bannerLookFor(const OutboxState& state);
// The items of `state` that the session of `agent` sends (its own, and those stored before
// agents were recorded), with the rest of the state as it is; all of them without an agent.
OutboxState sessionShare(const OutboxState& state, const std::optional<QString>& agent);

class OfflineBanner : public ThemedWidget {
    Q_OBJECT
public:
    explicit OfflineBanner(state::ProviderScope& scope, QWidget* parent = nullptr);

    const BannerLook& look() const { return m_look; }
    bool showsProgress() const;
    // Opens the outbox sheet and completes when it closes.
    QCoro::Task<> details();

    // Shows a state (the outbox's, on every change).
    void showState(const OutboxState& state);

protected:
    void paintEvent(QPaintEvent*) override;
    void themeChanged() override;

private:
    BannerLook m_look;
    RichLabel* m_text;
    Spinner* m_spinner;
    QWidget* m_chevron;
    state::ProviderScope* m_scope;
    std::optional<QString> m_agent; // the signed-in agent's identifier
    Ink* m_ink;
    QVariantAnimation m_fade;
    QColor m_bg;
};

} // namespace ovra::ui
