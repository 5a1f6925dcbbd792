#pragma once

// The ticket as a pass on screen, the sheet that shows it after a sale or a reprint with its
// print button, and the reprint of a sold reservation.

#include "core/models.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"

#include <optional>

#include <QPainterPath>
#include <qcoro/qcorotask.h>

namespace ovra::features {

class QrView;

// The ticket as the passenger will hold it: a pass with its tear line and QR code, or a
// plain card in the compact layout.
class TicketPass : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit TicketPass(Receipt receipt, QWidget* parent = nullptr);
    const Receipt& receipt() const { return m_receipt; }
    // The QR code shown in the current layout (none without payload).
    QrView* qrView() const;
    bool isCompactPass() const;

    // Where the tear line cuts the pass, as a share of its width.
    static constexpr qreal kTear = 0.62;
    // The pass outline for a size: rounded corners of 12 and a notch of 10 at the tear on the
    // top and bottom edges.
    static QPainterPath passPath(const QSizeF& size);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void themeChanged() override;

private:
    // Shows the pass of the window's layout class.
    void syncMode();
    Receipt m_receipt;
    QWidget* m_full;
    QWidget* m_compact;
};

// Opens the receipt sheet: true for "Nouveau billet", false for "Terminé", none when the
// sheet was dismissed otherwise.
QCoro::Task<std::optional<bool>> showReceipt(QWidget* context, state::ProviderScope& scope,
                                             Receipt receipt);

// Prints the tickets one after the other under "Billet <code> place <seat>". The first failure
// stops the printing and shows the printer message over `context` (while it lives). The number
// of tickets that went out (a cancelled print dialog prints nothing), or none after a failure.
QCoro::Task<std::optional<int>> printTickets(QWidget* context, state::ProviderScope& scope,
                                             QList<Receipt> receipts);

// Asks the server for duplicates of the reservation (one seat, or all of them) and shows the
// one ticket or prints them all; tells the agent itself. Only a failure that is neither a
// server error nor a print failure reaches the caller.
QCoro::Task<> reprintTicket(QWidget* context, state::ProviderScope& scope, QString reservationId,
                            std::optional<QString> seat = std::nullopt);

} // namespace ovra::features
