/*
 * Controls the parcels of one departure, from the scan to the verdict. MailControl keeps the
 * watched list, the filter choice and the busy flag, and builds its counters and panel from them.
 * A check ends in showParcelResult, which opens a ParcelResultPage dressed by parcelLook. Whether
 * there is a scan field is settled at construction by the open flag, so a departure that changes
 * state needs a new MailControl.
 */
#pragma once

// The "Courrier" tab of the coach door: every parcel loaded on the coach is scanned before it
// leaves; the server says whether it belongs here, and a full-screen verdict shows it.

#include "core/models_mail.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "features/control/result_page.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class Grid;
class SegmentedBase;
} // namespace ovra::ui

namespace ovra::features {

class ScanField;

struct ParcelLook {
    QColor background;
    QString title;
    QString message;
    // Picks the checked or the refused glyph; true for a VERT result only.
    bool ok = false;
};
ParcelLook parcelLook(const ParcelCheck& check);

class ParcelResultPage : public ResultPage {
    Q_OBJECT
public:
    // Milliseconds a VERT verdict stays up before it closes itself.
    static constexpr int kGreenCloseMs = 1800;
    ParcelResultPage(ParcelCheck check, bool next, QWidget* parent = nullptr);
    ResultButton* closeButton() const { return m_close; }
    // Null unless the page was made with next set.
    ResultButton* nextButton() const { return m_next; }

private:
    ResultButton* m_close;
    ResultButton* m_next = nullptr;
};

// Gives true for "Colis suivant", or for a VERT page that times out with next set; otherwise
// false.
QCoro::Task<bool> showParcelResult(QWidget* context, ParcelCheck check, bool next);

class MailControl : public ui::ThemedWidget {
    Q_OBJECT
public:
    MailControl(state::ProviderScope& scope, QString departureId, bool open,
                QWidget* parent = nullptr);

    bool isOpen() const { return m_open; }
    bool notSeenOnly() const { return m_notSeenOnly; }
    void setNotSeenOnly(bool on);
    bool isBusy() const { return m_busy.on(); }
    // Absent when the departure is not open.
    ScanField* scanField() const { return m_scan; }
    // This grid, the switch and the panel are replaced at every render, so don't hold on to them
    // across a list, filter or theme change.
    ui::Grid* metrics() const { return m_metrics; }
    ui::SegmentedBase* filterSwitch() const { return m_filter; }
    QWidget* listPanel() const { return m_panel; }

    QCoro::Task<> check(QString text);

protected:
    void themeChanged() override { render(); }
    void showEvent(QShowEvent* e) override;

private:
    void render();

    // Held by reference, so the scope must outlive this widget.
    state::ProviderScope& m_scope;
    QString m_id;
    bool m_open;
    bool m_notSeenOnly = true;
    ui::Busy m_busy;
    state::AsyncValue<QList<Parcel>> m_value = state::AsyncValue<QList<Parcel>>::loading();
    ScanField* m_scan = nullptr;
    QWidget* m_metricsBox;
    QWidget* m_listBox;
    QPointer<ui::Grid> m_metrics;
    QPointer<ui::SegmentedBase> m_filter;
    QPointer<QWidget> m_panel;
    bool m_focusedOnce = false;
};

} // namespace ovra::features
