#pragma once

// Online bookings on "/bookings": a ticket or booking found by its code or the client's phone,
// the collection of what is still owed on it (into the agent's drawer) with its tickets, and
// the reprint of the tickets of a paid one.

#include "core/api/attempt.h"
#include "core/models.h"
#include "core/ops_repository.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/theme/tone.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class AttemptNotice;
class Button;
class ChoiceChip;
class IconButton;
class Spinner;
class StatusBadge;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// The two calls of the bookings screen, on the operations repository's client.
class BookingsRepository {
public:
    explicit BookingsRepository(std::shared_ptr<OpsRepository> ops);

    // GET "/ops/reservations" with "q": the bookings in the order received.
    QCoro::Task<QList<OnlineBooking>> findBookings(QString text) const;
    // POST "/ops/reservations/{id}/collect" under the key: the tickets now issued.
    static Attempt collectionAttempt(const QString& id, PayMethod method, qint64 amount,
                                     const QString& idempotencyKey);
    QCoro::Task<QList<Receipt>> collectBooking(Attempt collection) const;
    QCoro::Task<QList<Receipt>> collectBooking(QString id, PayMethod method, qint64 amount,
                                               QString idempotencyKey) const;

private:
    std::shared_ptr<OpsRepository> m_ops;
};

// The badge of a booking's status and whether its balance can be collected.
struct BookingStatusLook {
    QString label;
    ui::Tone tone;
};
BookingStatusLook bookingStatusLook(const OnlineBooking& b);
bool isCollectable(const OnlineBooking& b);
bool isReprintable(const OnlineBooking& b);

// A collection as it went out.
struct SentCollection {
    PayMethod method;
    qint64 amount = 0;
};

// What a booking's card keeps while the screen lives: a search that shows the booking again
// gives its new card the same state, so a collection running under an old card is still seen
// and never started twice, nor under another key; one the server has not confirmed is shown
// as it went and goes again as it went.
struct BookingCardState {
    OnlineBooking booking;
    PayMethod method = PayMethod::cash;
    bool busy = false;
    QString key; // of the next collection
    PendingAttempt<SentCollection> attempt;
};

class BookingsScreen;

class BookingCard : public ui::ThemedWidget {
    Q_OBJECT
public:
    BookingCard(BookingsScreen* screen, std::shared_ptr<BookingCardState> state,
                QWidget* parent = nullptr);

    const OnlineBooking& booking() const { return m_state->booking; }
    const BookingCardState& state() const { return *m_state; }
    // Follows the state's method and busy flag.
    void sync();

    ui::StatusBadge* badge() const { return m_badge; }
    QList<ui::ChoiceChip*> methodChips() const { return m_chips; }
    ui::Button* collectButton() const { return m_collect; }
    ui::Button* reprintButton() const { return m_reprint; }
    ui::AttemptNotice* attemptNotice() const { return m_notice; }

private:
    BookingsScreen* m_screen;
    std::shared_ptr<BookingCardState> m_state;
    ui::StatusBadge* m_badge = nullptr;
    ui::AttemptNotice* m_notice = nullptr;
    QList<ui::ChoiceChip*> m_chips;
    ui::Button* m_collect = nullptr;
    ui::Button* m_reprint = nullptr;
};

class BookingsScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit BookingsScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    // Searches the given text, or the input's, trimmed; nothing under 4 characters. Only the
    // latest search shows its outcome: an earlier one that ends later is dropped.
    QCoro::Task<> search(std::optional<QString> text = std::nullopt);
    // Collects the balance of the booking as its card shows it.
    QCoro::Task<> collect(QString bookingId);
    QCoro::Task<> reprint(QString bookingId);

    bool isBusy() const { return m_busy; }
    const std::optional<QList<OnlineBooking>>& results() const { return m_results; }
    std::exception_ptr error() const { return m_error; }
    ui::TextField* queryField() const { return m_query; }
    ui::IconButton* searchButton() const { return m_go; }
    ui::Spinner* spinner() const { return m_spinner; }
    QWidget* resultsBox() const { return m_resultsBox; }
    QList<BookingCard*> cards() const;
    BookingCard* card(const QString& bookingId) const;
    // The card state of a booking shown once on this screen.
    std::shared_ptr<BookingCardState> cardState(const QString& bookingId) const {
        return m_states.value(bookingId);
    }

    state::ProviderScope& scope() const { return m_scope; }
    void setMethod(const QString& bookingId, PayMethod method);

protected:
    void showEvent(QShowEvent* e) override;
    void themeChanged() override;

private:
    void showBusy();
    void renderResults();
    void syncCards(const QString& bookingId);
    // Brings the cards of the booking up to its state, while the screen lives.
    std::function<void()> cardSync(const QString& bookingId);
    std::shared_ptr<BookingCardState> stateFor(const OnlineBooking& booking);

    state::ProviderScope& m_scope;
    ui::TextField* m_query;
    ui::IconButton* m_go;
    ui::Spinner* m_spinner;
    QWidget* m_resultsBox;
    QPointer<QWidget> m_shown;
    std::optional<QList<OnlineBooking>> m_results;
    std::exception_ptr m_error;
    bool m_busy = false;
    quint64 m_latest = 0; // the number of the last search started
    QHash<QString, std::shared_ptr<BookingCardState>> m_states;
    bool m_focused = false;
    bool m_shownCompact = false;
};

} // namespace ovra::features
