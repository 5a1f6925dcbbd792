#pragma once

// Loading a departing coach by scanning each parcel's label ("/departures/:id/mail-load") and
// receiving an arriving one ("/mail/arrival/:depId"), with the scan bar, the feedback of an
// answered scan and the progress and list panels they show. The receive screen also gives the
// coach's reception acknowledgement, printed or saved as an A4 PDF.

#include "core/models_mail.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"
#include "core/widgets/buttons.h"

#include <exception>
#include <functional>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class TextField;
} // namespace ovra::ui

namespace ovra::features {

class ParcelScanPage;

// One text field fed by a keyboard-wedge reader or typed: Enter hands the trimmed code over,
// clears the field at once and takes the focus back once the scan is handled.
class ScanBar : public ui::ThemedWidget {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>(QString code)>;
    ScanBar(Action action, const QString& hint, QWidget* parent = nullptr);
    ui::TextField* field() const { return m_field; }
    void setBusy(bool busy);
    void submit();

protected:
    void showEvent(QShowEvent* e) override;

private:
    Action m_action;
    ui::TextField* m_field;
    QWidget* m_go;
    QWidget* m_spinner;
};

// The haptics, sound and toast of an answered scan.
void scanFeedback(QWidget* context, const ParcelScan& scan, const QString& scannedCode);

// What the loading and the receiving screens share: a scan bar that follows the busy state of
// its scan, over a page whose lists are rebuilt without moving the bar.
class ParcelScanScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    ScanBar* scanBar() const { return m_bar; }
    bool busy() const { return m_busy.on(); }

    virtual QCoro::Task<> _scan(QString code) = 0;
    virtual void _refresh() = 0;

protected:
    ParcelScanScreen(state::ProviderScope& scope, QString departureId, QWidget* parent);

    state::ProviderScope& m_scope;
    QString m_id;
    ui::Busy m_busy;
    QPointer<ScanBar> m_bar;
    ParcelScanPage* m_page = nullptr;
};

class ParcelLoadScreen : public ParcelScanScreen {
    Q_OBJECT
public:
    ParcelLoadScreen(state::ProviderScope& scope, QString departureId, QWidget* parent = nullptr);

    QCoro::Task<> _scan(QString code) override;
    void _refresh() override;

protected:
    void themeChanged() override;

private:
    void rebuild();
};

class ParcelReceiveScreen : public ParcelScanScreen {
    Q_OBJECT
public:
    ParcelReceiveScreen(state::ProviderScope& scope, QString departureId,
                        QWidget* parent = nullptr);
    // "Imprimer" and "Accusé de réception" as shown now.
    ui::Button* printButton() const { return m_print; }
    ui::Button* saveButton() const { return m_save; }

    QCoro::Task<> _scan(QString code) override;
    void _refresh() override;
    // Prints the acknowledgement of `sheet` through the print dialog, or saves it into
    // Downloads; a file of that name already there is only replaced when the agent says so.
    QCoro::Task<> _acknowledgement(ArrivalSheet sheet, bool print);

protected:
    void themeChanged() override;

private:
    void rebuild(bool always = false);
    void startAcknowledgement(bool print);
    void updateDocumentButtons();

    ui::Busy m_documentBusy;
    QPointer<ui::Button> m_print;
    QPointer<ui::Button> m_save;
    // What the page shows: the sheet, or the failure to read it (loading otherwise).
    struct Shown {
        std::optional<ArrivalSheet> sheet;
        std::exception_ptr failure;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_shown;
};

} // namespace ovra::features
