#pragma once

// The sheet "Opérations hors ligne": stored operations that could not be read, the ticket codes
// and seats the server changed (a changed code's ticket can be printed again), every queued hold
// item and sale with its refusal, "Vu" for what changed and "Envoyer maintenant" for the queue.

#include "core/offline/outbox.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"

#include <memory>

namespace ovra::ui {

class Button;
class SheetLayout;

class OutboxSheet : public ThemedWidget {
    Q_OBJECT
public:
    // Follows `outbox` (the application's when none is given).
    explicit OutboxSheet(state::ProviderScope& scope, QWidget* parent = nullptr);

    void showState(const OutboxState& state);
    SheetLayout* layoutFrame() const { return m_layout; }
    Button* sendButton() const { return m_send; }
    Button* seenButton() const { return m_seen; }
    QWidget* body() const { return m_body; }

    // As tall as its frame says at that width (the frame's own layout would take the scroll
    // area's hint instead of the whole body).
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The toast after a run: what it did, and whether that is an error to show as one.
    static std::pair<QString, bool> runMessage(const ReplayReport& run);

private:
    void send();
    void reprint(const Receipt& receipt);

    state::ProviderScope& m_scope;
    std::shared_ptr<Outbox> m_outbox;
    Busy m_printing;
    SheetLayout* m_layout;
    QWidget* m_body;
    Button* m_send;
    Button* m_seen;
};

} // namespace ovra::ui
