#include "core/widgets/date_picker.h"

#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace ovra::ui {

namespace {
constexpr int kCell = 40;
constexpr int kHead = 28;
constexpr int kRows = 6;
const char16_t* const kWeekdays[] = {u"L", u"M", u"M", u"J", u"V", u"S", u"D"};

QDate monthOf(QDate d) {
    return QDate(d.year(), d.month(), 1);
}
} // namespace

// The painted month: weekday letters, then six weeks of days.
class MonthGrid : public ThemedWidget {
public:
    explicit MonthGrid(DatePicker* picker)
        : ThemedWidget(picker)
        , m_picker(picker) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
    }
    QSize sizeHint() const override { return QSize(7 * kCell, kHead + kRows * kCell); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The first day drawn (the Monday on or before the 1st of the month).
    QDate firstShown() const {
        const QDate m = m_picker->m_month;
        return m.addDays(-(m.dayOfWeek() - 1));
    }
    qreal cellWidth() const { return qreal(width()) / 7; }
    QRect rectOf(QDate day) const {
        const qint64 index = firstShown().daysTo(day);
        if (index < 0 || index >= 7 * kRows || day.month() != m_picker->m_month.month())
            return {};
        const qreal w = cellWidth();
        return QRectF(w * qreal(index % 7), kHead + kCell * qreal(index / 7), w, kCell)
            .toAlignedRect();
    }
    QDate dayAt(QPoint pos) const {
        if (pos.y() < kHead)
            return {};
        const int col = std::clamp(int(pos.x() / cellWidth()), 0, 6);
        const int row = (pos.y() - kHead) / kCell;
        if (row >= kRows)
            return {};
        const QDate d = firstShown().addDays(row * 7 + col);
        return d.month() == m_picker->m_month.month() ? d : QDate();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        const AppColors& c = ctx.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = cellWidth();
        for (int i = 0; i < 7; ++i)
            drawTextLine(p, QRectF(w * i, 0, w, kHead), QString::fromUtf16(kWeekdays[i]),
                         ctx.text().labelSmall, Qt::AlignHCenter, c.textMuted);
        const QDate today = QDate::currentDate();
        for (QDate d = m_picker->m_month; d.month() == m_picker->m_month.month();
             d = d.addDays(1)) {
            const QRectF cell = rectOf(d);
            const QRectF dot = QRectF(0, 0, 36, 36).translated(cell.center() - QPointF(18, 18));
            const bool enabled = d >= m_picker->m_first && d <= m_picker->m_last;
            const bool selected = d == m_picker->m_date;
            QColor fg = enabled ? c.text : c.textMuted;
            if (selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.brand);
                p.drawEllipse(dot);
                fg = Qt::white;
            } else if (d == m_hover && enabled) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.surfaceSubtle);
                p.drawEllipse(dot);
            }
            if (d == today && !selected) {
                p.setPen(QPen(c.brand, 1));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
            }
            p.setOpacity(enabled || selected ? 1 : 0.45);
            drawTextLine(p, cell, QString::number(d.day()), Tnum::tnum(ctx.text().bodyMedium),
                         Qt::AlignHCenter, fg);
            p.setOpacity(1);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QDate d = dayAt(e->position().toPoint());
        if (d != m_hover) {
            m_hover = d;
            update();
        }
    }
    void leaveEvent(QEvent*) override {
        m_hover = QDate();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            m_picker->setDate(dayAt(e->position().toPoint()));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (m_picker->setDate(dayAt(e->position().toPoint())))
            Q_EMIT m_picker->submitted();
    }

private:
    DatePicker* m_picker;
    QDate m_hover;
};

DatePicker::DatePicker(QDate initial, QDate first, QDate last, QWidget* parent)
    : ThemedWidget(parent)
    , m_first(first)
    , m_last(last < first ? first : last) {
    m_date = std::clamp(initial.isValid() ? initial : first, m_first, m_last);
    m_month = monthOf(m_date);
    setFocusPolicy(Qt::StrongFocus);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    m_previous = new IconButton(icons::previousPage, QStringLiteral("Mois précédent"),
                                IconButton::Size::normal, this);
    m_next = new IconButton(icons::nextPage, QStringLiteral("Mois suivant"),
                            IconButton::Size::normal, this);
    m_title = new RichLabel(QString(), TextLook(TextRole::titleMedium), this);
    m_title->setAlignment(Qt::AlignHCenter);
    head->addWidget(m_previous);
    head->addWidget(m_title, 1, Qt::AlignVCenter);
    head->addWidget(m_next);
    col->addLayout(head);
    m_grid = new MonthGrid(this);
    col->addWidget(m_grid, 0, Qt::AlignHCenter);
    connect(m_previous, &QAbstractButton::clicked, this, [this] { showMonth(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { showMonth(1); });
    refresh();
}

QString DatePicker::monthTitle() const {
    return QLocale(QLocale::French).toString(m_month, QStringLiteral("MMMM yyyy"));
}

bool DatePicker::setDate(QDate date) {
    if (!date.isValid() || date < m_first || date > m_last)
        return false;
    const bool changed = date != m_date;
    m_date = date;
    m_month = monthOf(date);
    refresh();
    if (changed)
        Q_EMIT dateChanged(date);
    return true;
}

void DatePicker::showMonth(int delta) {
    const QDate month = m_month.addMonths(delta);
    if (month > monthOf(m_last) || month < monthOf(m_first))
        return;
    m_month = month;
    refresh();
}

QRect DatePicker::dayRect(QDate day) const {
    return static_cast<MonthGrid*>(m_grid)->rectOf(day);
}

void DatePicker::refresh() {
    m_title->setText(monthTitle());
    m_previous->setEnabled(m_month > monthOf(m_first));
    m_next->setEnabled(m_month < monthOf(m_last));
    m_grid->update();
}

void DatePicker::keyPressEvent(QKeyEvent* e) {
    int days = 0;
    switch (e->key()) {
    case Qt::Key_Left:
        days = -1;
        break;
    case Qt::Key_Right:
        days = 1;
        break;
    case Qt::Key_Up:
        days = -7;
        break;
    case Qt::Key_Down:
        days = 7;
        break;
    case Qt::Key_PageUp:
        setDate(std::clamp(m_date.addMonths(-1), m_first, m_last));
        return;
    case Qt::Key_PageDown:
        setDate(std::clamp(m_date.addMonths(1), m_first, m_last));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT submitted();
        return;
    default:
        ThemedWidget::keyPressEvent(e);
        return;
    }
    setDate(std::clamp(m_date.addDays(days), m_first, m_last));
}

QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, QDate initial, QDate first,
                                                 QDate last, QString helpText) {
    // Named first: GCC 12 frees the captures of a lambda written inside a co_await twice.
    const SheetBuilder build = [initial, first, last, helpText] {
        auto* picker = new DatePicker(initial, first, last);
        Button* cancel = outlinedButton(QStringLiteral("Annuler"));
        Button* ok = filledButton(QStringLiteral("OK"));
        auto* sheet = new SheetLayout(
            {.title = helpText.isEmpty() ? QStringLiteral("Choisir la date") : helpText,
             .icon = icons::calendar,
             .body = picker,
             .footer = buttonRow({cancel, ok})});
        const auto pick = [sheet, picker] { closeSheet(sheet, picker->date()); };
        QObject::connect(cancel, &QAbstractButton::clicked, sheet,
                         [sheet] { dismissSheet(sheet); });
        QObject::connect(ok, &QAbstractButton::clicked, sheet, pick);
        QObject::connect(picker, &DatePicker::submitted, sheet, pick);
        QTimer::singleShot(0, picker, [picker] { picker->setFocus(); });
        return sheet;
    };
    co_return co_await showAppSheet<QDate>(context, build, 400);
}

} // namespace ovra::ui
