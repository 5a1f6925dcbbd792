#pragma once

// The sheet "Opérations hors ligne": the seats the server changed, every queued hold item and
// sale with its refusal, "Vu" for the changed seats and "Envoyer maintenant" for the queue.

#include "core/offline/outbox.h"
#include "core/theme/app_context.h"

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

    // The toast after a run that sent `sent` items, given the state it ended in.
    static std::pair<QString, bool> runMessage(int sent, const OutboxState& after);

private:
    void send();

    std::shared_ptr<Outbox> m_outbox;
    SheetLayout* m_layout;
    QWidget* m_body;
    Button* m_send;
    Button* m_seen;
};

} // namespace ovra::ui
