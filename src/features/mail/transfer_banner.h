#pragma once

// The banner that tells a departure's station whether parcels wait to go on that coach, and
// leads to its loading screen. It takes no room at all when it has nothing to say: the
// departure is not open, the agent does not load parcels, the proposal is not loaded (or
// failed), or it has nothing ready and nothing for later. Place it under a page header; it
// keeps its own bottom margin.

#include "core/models.h"
#include "core/models_mail.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"

#include <optional>

#include <QPointer>

namespace ovra::ui {
class Button;
class RichLabel;
} // namespace ovra::ui

namespace ovra::features {

// Goes to the departure's parcel loading screen.
void openTransfer(state::ProviderScope& scope, const Departure& departure);

class TransferBanner : public ui::ThemedWidget {
    Q_OBJECT
public:
    // For a page that holds the departure: give it again with setDeparture when it changes.
    TransferBanner(state::ProviderScope& scope, Departure departure, QWidget* parent = nullptr);
    // For a page that knows only the id: follows departureProvider(id) itself.
    TransferBanner(state::ProviderScope& scope, QString departureId, QWidget* parent = nullptr);

    void setDeparture(const Departure& departure);

    // What is shown; empty and no button while hidden.
    QString title() const;
    QString line() const;
    ui::Button* loadButton() const { return m_button; }

protected:
    void themeChanged() override;

private:
    void refresh();
    void render(const std::optional<ParcelProposal>& proposal);

    state::ProviderScope& m_scope;
    std::optional<Departure> m_departure;
    // The proposal is watched only while the first two tests pass; replaced to stop.
    QPointer<QObject> m_watch;
    QString m_watchedId;
    std::optional<ParcelProposal> m_proposal;
    QWidget* m_box = nullptr;
    ui::RichLabel* m_title = nullptr;
    ui::RichLabel* m_line = nullptr;
    ui::Button* m_button = nullptr;
};

} // namespace ovra::features
