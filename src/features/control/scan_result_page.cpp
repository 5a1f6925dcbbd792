/*
 * Turns the answer of a ticket check into a full-screen verdict. scanLook picks the colour, icon
 * and title, and the constructor stacks them with the passenger, the help text and the counts,
 * leaving out the blocks whose data is absent. Buttons, tap and timer end in one boolean, and
 * `next` decides both whether a second button exists and what the green timer answers.
 * showScanResult opens the page and passes that boolean on.
 */
#include "features/control/scan_result_page.h"

#include "core/format.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/rich_label.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// Black at 14 % with round corners, behind the seat and the name.
class SeatBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawRoundedBox(p, QRectF(rect()), 16, QColor(0, 0, 0, 36));
    }
};

} // namespace

// The reason counts for a red result only. A missing or unlisted reason matches neither comparison
// and keeps the general "Ticket refusé".
ScanLook scanLook(ScanColor color, const std::optional<QString>& reason) {
    switch (color) {
    case ScanColor::vert:
        return {QColor(0x07, 0x94, 0x55), icons::resultOk, u"Bon pour monter"_s};
    case ScanColor::orange:
        return {QColor(0xF7, 0x90, 0x09), icons::resultBalanceDue, u"Reste à payer"_s};
    case ScanColor::rouge:
        break;
    }
    QString title = u"Ticket refusé"_s;
    if (reason == u"ALREADY_BOARDED"_s)
        title = u"Déjà monté"_s;
    else if (reason == u"WRONG_DEPARTURE"_s)
        title = u"Mauvais car"_s;
    return {QColor(0xD9, 0x2D, 0x20), icons::resultRefused, title};
}

QString upperTitle(const QString& title) {
    return QLocale(QLocale::French).toUpper(title);
}

// Without a passenger the line is empty. The balance is added only above zero, and the boarding
// time only when the ticket was refused as already boarded, so a boardedAt that comes with another
// reason is not shown.
QString passengerDetail(const CheckInResult& result) {
    if (!result.passenger)
        return {};
    const BoardPassenger& p = *result.passenger;
    QStringList parts{p.destination};
    if (p.balance > 0)
        parts.append(u"reste "_s + format::money(p.balance));
    if (p.boardedAt && result.reason == u"ALREADY_BOARDED"_s)
        parts.append(u"monté à "_s + format::time(*p.boardedAt));
    return parts.join(u" · "_s);
}

// The base class is built first and still reads `result`; only then is it moved into m_result, so
// the body must use m_result. A green page closes by itself after 2200 ms with the value of
// `next`: true goes on to the next ticket, false just closes. Orange and red get no timer.
ScanResultPage::ScanResultPage(CheckInResult result, bool next, QWidget* parent)
    : ResultPage({.background = scanLook(result.color, result.reason).background,
                  .inset = 24,
                  .tapCloses = true,
                  .selfCloseMs = result.color == ScanColor::vert ? std::optional<int>(kGreenCloseMs)
                                                                 : std::nullopt,
                  .timerValue = next},
                 parent)
    , m_result(std::move(result)) {
    setObjectName(u"scanResultPage"_s);
    const ScanLook look = scanLook(m_result.color, m_result.reason);
    QVBoxLayout* col = content();
    col->addWidget(new GlyphView(look.icon, 112, Qt::white), 0, Qt::AlignHCenter);
    col->addSpacing(16);
    m_title = line(upperTitle(look.title), white(40, 800).lineHeight(44).letterSpacing(-0.5));
    col->addWidget(m_title);

    if (m_result.passenger) {
        const BoardPassenger& p = *m_result.passenger;
        auto* block = new SeatBlock;
        // Lets a tap on the block reach the page, which closes on it; otherwise the largest part
        // of the text would not react.
        block->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* inner = new QVBoxLayout(block);
        inner->setContentsMargins(20, 16, 20, 18);
        inner->setSpacing(4);
        auto* seat = line(u"Place "_s + p.seat, white(56, 800).lineHeight(64).tnum());
        // The seat stays on one line, and a long one is scaled down from 56 instead of being
        // wrapped or cut.
        seat->setMaxLines(1);
        seat->setScaleDown(true);
        inner->addWidget(seat);
        auto* name = line(p.name, white(22, 600));
        name->setMaxLines(2);
        inner->addWidget(name);
        inner->addWidget(line(passengerDetail(m_result), white(17, 400, 0.9)));
        col->addSpacing(20);
        col->addWidget(block);
        m_seat = block;
    }

    col->addSpacing(20);
    col->addWidget(line(m_result.help(), white(18, 500, 0.95)));
    if (m_result.counts) {
        col->addSpacing(12);
        // With 12 boarded and 40 sold it reads "12 / 40 à bord".
        col->addWidget(line(QString::number(m_result.counts->boarded) + u" / "_s +
                                QString::number(m_result.counts->sold) + u" à bord"_s,
                            white(16, 400, 0.85).tnum()));
    }

    m_close = new ResultButton({.text = u"Fermer"_s, .background = look.background});
    connect(m_close, &QAbstractButton::clicked, this, [this] { close(false); });
    // Without `next`, m_next stays null and nextButton returns null. With it, the stretches 1 and
    // 2 pair with the buttons by position, so "Ticket suivant" gets the larger share of the row.
    if (next) {
        m_next = new ResultButton({.text = u"Ticket suivant"_s,
                                   .filled = true,
                                   .background = look.background,
                                   .icon = icons::scan});
        connect(m_next, &QAbstractButton::clicked, this, [this] { close(true); });
        setButtons({m_close, m_next}, {1, 2});
    } else {
        setButtons({m_close}, {1});
    }
}

QString ScanResultPage::titleText() const {
    return m_title->text();
}

QCoro::Task<bool> showScanResult(QWidget* context, CheckInResult result, bool next) {
    // A desktop has no haptics; a refusal still gets the alert sound.
    if (result.color == ScanColor::rouge)
        QApplication::beep();
    // The colour is read above because `result` is moved from here on.
    co_return co_await presentResult(context, new ScanResultPage(std::move(result), next));
}

} // namespace ovra::features
