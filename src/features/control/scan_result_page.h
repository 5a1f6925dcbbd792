#pragma once

// The verdict of one ticket check at the coach door, full screen in the result's colour:
// green closes by itself after 2200 ms, orange and red wait for the controller.

#include "core/models_control.h"
#include "features/control/result_page.h"

#include <qcoro/qcorotask.h>

namespace ovra::features {

struct ScanLook {
    QColor background;
    char16_t icon;
    QString title; // as written; shown upper-cased
};

// The colour, icon and title of a result (the title of a red one by its reason).
ScanLook scanLook(ScanColor color, const std::optional<QString>& reason);
// "Ticket refusé" → "TICKET REFUSÉ", in French.
QString upperTitle(const QString& title);
// The passenger's detail line: destination, the balance due, the time of a first boarding.
QString passengerDetail(const CheckInResult& result);

class ScanResultPage : public ResultPage {
    Q_OBJECT
public:
    static constexpr int kGreenCloseMs = 2200;

    ScanResultPage(CheckInResult result, bool next, QWidget* parent = nullptr);
    const CheckInResult& result() const { return m_result; }
    ResultButton* closeButton() const { return m_close; }
    ResultButton* nextButton() const { return m_next; }
    // The seat block, when the result has a passenger.
    QWidget* seatBlock() const { return m_seat; }
    QString titleText() const;

private:
    CheckInResult m_result;
    ui::RichLabel* m_title;
    QWidget* m_seat = nullptr;
    ResultButton* m_close;
    ResultButton* m_next = nullptr;
};

// Opens the verdict over the window of `context`; true only through "Ticket suivant" or the
// green timer when `next`.
QCoro::Task<bool> showScanResult(QWidget* context, CheckInResult result, bool next);

} // namespace ovra::features
