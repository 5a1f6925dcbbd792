#pragma once

// Loading a departing coach by scanning each parcel's label ("/departures/:id/mail-load"), with
// the scan bar, the feedback of an answered scan and the progress and list panels it shows.

#include "core/models_mail.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"

#include <functional>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class TextField;
} // namespace ovra::ui

namespace ovra::features {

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

class ParcelLoadScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    ParcelLoadScreen(state::ProviderScope& scope, QString departureId, QWidget* parent = nullptr);
    ScanBar* scanBar() const { return m_bar; }
    bool busy() const { return m_busy.on(); }

    QCoro::Task<> _scan(QString code);
    void _refresh();

protected:
    void themeChanged() override;

private:
    void rebuild();

    state::ProviderScope& m_scope;
    QString m_id;
    ui::Busy m_busy;
    QPointer<ScanBar> m_bar;
    QWidget* m_page = nullptr;
    QList<QObject*> m_watches;
};

} // namespace ovra::features
