#pragma once

// The baggage hold. "/hold" picks the coach being loaded; "/departures/:id/hold" is the work
// page of one departure: whose bags these are and where they leave the coach, the items
// drafted for that owner, their registration (online, else through the outbox) with one tag
// printed per line, and the hold of the departure with loading by scan, photos and reprints.

#include "core/api/attempt.h"
#include "core/models.h"
#include "core/models_outbox.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/quay_pick_screen.h"

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class ChoiceChip;
class Spinner;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// The open departures of the day, one of which the agent opens to load its hold.
class HoldPickScreen : public QuayPickScreen {
    Q_OBJECT
public:
    explicit HoldPickScreen(state::ProviderScope& scope, QWidget* parent = nullptr);
};

// The client identifier and label code of one drafted line, kept across a retry and into the
// outbox so that the server recognises an item it may already have.
struct HoldKeys {
    QString clientId;
    QString code;
    bool operator==(const HoldKeys&) const = default;
};

// One drafted line: the item, and the keys it gets at its first attempt.
struct HoldLine {
    quint64 id = 0; // the line's identity while it lives
    CargoDraft draft;
    std::optional<HoldKeys> keys;
};

// A registration as it went out: what the page shows of it while the server has not
// confirmed it, and the photos that follow it, each with the label code of its line.
struct SentBatch {
    QString owner;
    qsizetype count = 0;
    qint64 total = 0;
    PayMethod method;
    QList<std::pair<QString, QByteArray>> photos;
};

class HoldScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    HoldScreen(state::ProviderScope& scope, QString departureId, QWidget* parent = nullptr);
    ~HoldScreen() override;

    const QString& departureId() const { return m_id; }

    // What the sections show.
    const std::optional<TicketPassenger>& passenger() const { return m_passenger; }
    bool noTicket() const { return m_noTicket; }
    bool looking() const { return m_looking; }
    const std::optional<QString>& lookupError() const { return m_lookupError; }
    const std::optional<QString>& stop() const { return m_stop; }
    const QList<HoldLine>& lines() const { return m_lines; }
    PayMethod method() const { return m_method; }
    bool submitting() const { return m_submitting.on(); }
    // The registration the server has not confirmed: the page shows it as it went, read-only,
    // and the register button sends that same attempt again.
    const PendingAttempt<SentBatch>& attempt() const { return m_attempt; }
    ui::AttemptNotice* attemptNotice() const { return m_attemptNotice; }
    // The passenger's name, else the owner typed in "Pas de ticket" mode, trimmed.
    QString ownerName() const;
    // The sum of the line amounts.
    qint64 total() const;
    // Lines, a stop, an owner of two characters at least and a phone typed for them that the
    // server takes (or none): an item queued with another would be refused on replay after its
    // tag was printed.
    bool valid() const;
    // The phone typed in "Pas de ticket" mode is empty or a number (a found passenger's is the
    // server's own).
    bool ownerPhoneValid() const;
    // The register button's label.
    QString registerLabel() const;

    // The controls.
    ui::TextField* ticketField() const { return m_ticket; }
    ui::TextField* ownerField() const { return m_owner; }
    ui::TextField* phoneField() const { return m_phone; }
    ui::TextField* scanField() const { return m_scan; }
    ui::Button* registerButton() const { return m_register; }
    ui::Panel* ownerPanel() const { return m_ownerPanel; }
    ui::Panel* itemsPanel() const { return m_itemsPanel; }
    ui::Panel* holdPanel() const { return m_holdPanel; }
    ui::PageScroll* page() const { return m_page; }
    QList<ui::ChoiceChip*> stopChips() const;

    // The owner.
    QCoro::Task<> lookup(std::optional<QString> code, std::optional<QString> qr);
    void setNoTicket(bool on);
    void clearPassenger();
    void focusTicket();
    void chooseStop(const QString& name);
    // The lines.
    QCoro::Task<> editItem(std::optional<quint64> line);
    QCoro::Task<> photo(quint64 line);
    void removeLine(quint64 line);
    void setMethod(PayMethod method);
    // The registration and what follows it.
    QCoro::Task<> submit();
    void reset();
    void refreshData();
    // The hold.
    QCoro::Task<> load(QString codeOrId);
    QCoro::Task<> printTag(CargoItem item);

protected:
    void themeChanged() override;
    // Tab follows the page as it reads: the owner and the lines, then the hold.
    bool focusNextPrevChild(bool next) override;

private:
    void render();
    void buildWaiting();
    void buildPage(const Departure& departure);
    void rebuildOwner();
    void rebuildItems();
    void refreshFooter();
    void refreshStops();
    void setHoldValue(const state::AsyncValue<QList<CargoItem>>& value);
    QWidget* passengerCard(const TicketPassenger& p);
    QWidget* holdList(const QList<CargoItem>& items);
    QCoro::Task<std::optional<TicketPassenger>> pickPassenger(QList<TicketPassenger> found);
    HoldKeys keyOf(HoldLine& line);
    HoldLine* lineById(quint64 id);
    PendingCargo pending(const Departure& d, HoldLine& line);
    QCoro::Task<> registerOnline(Departure departure, ui::Guard alive);
    QCoro::Task<> recordOffline(Departure departure, ui::Guard alive);
    QString ownerPhone() const;
    void setBusyLook(bool busy);
    bool departureOpen() const;
    // Nothing of the owner and the lines changes: a registration runs or is not confirmed.
    bool locked() const { return m_submitting.on() || m_attempt.unresolved(); }

    state::ProviderScope& m_scope;
    QString m_id;

    state::AsyncValue<Departure> m_departure = state::AsyncValue<Departure>::loading();
    state::AsyncValue<QList<CargoRate>> m_rates = state::AsyncValue<QList<CargoRate>>::loading();
    std::optional<Departure> m_shown;
    int m_shownLayout = -1;
    bool m_waitingShown = false;

    std::optional<TicketPassenger> m_passenger;
    bool m_noTicket = false;
    bool m_looking = false;
    std::optional<QString> m_lookupError;
    std::optional<QString> m_stop;
    QList<HoldLine> m_lines;
    quint64 m_nextLine = 1;
    PayMethod m_method = PayMethod::cash;
    ui::Busy m_submitting;
    PendingAttempt<SentBatch> m_attempt;
    bool m_editing = false;

    // Kept from one build of the page to the next, so nothing typed is lost.
    ui::TextField* m_ticket;
    ui::TextField* m_owner;
    ui::TextField* m_phone;
    ui::TextField* m_scan;

    QPointer<QWidget> m_pageBox;
    QPointer<ui::PageScroll> m_page;
    QPointer<ui::Panel> m_ownerPanel;
    QPointer<ui::Panel> m_itemsPanel;
    QPointer<ui::Panel> m_holdPanel;
    QPointer<QWidget> m_ownerBody;
    QPointer<QWidget> m_itemsBody;
    QPointer<QWidget> m_workColumn;
    QPointer<QWidget> m_addButton;
    QPointer<QWidget> m_stopsBox;
    QPointer<ui::SegmentedBase> m_methods;
    QPointer<ui::Button> m_register;
    QPointer<ui::AttemptNotice> m_attemptNotice;
    QPointer<ui::RichLabel> m_countLabel;
    QPointer<ui::RichLabel> m_totalLabel;
    ui::IconButton* m_search = nullptr;
    ui::Spinner* m_lookupSpinner = nullptr;
};

// The photo sheet of a registered item: the picture the server keeps, fetched when it opens.
QCoro::Task<> showCargoPhoto(QWidget* context, state::ProviderScope& scope, CargoItem item);

} // namespace ovra::features
