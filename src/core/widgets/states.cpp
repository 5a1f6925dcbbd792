/*
 * Placeholders stand in for content that is loading, empty or failed. Skeleton blocks join a
 * shared clock when shown and leave it when hidden, so they pulse in step and the timer runs only
 * while at least one is registered; the loading rows are made of such blocks. An error is first
 * reduced to a code and a text, then turned into the parameters of an empty state, with a retry
 * button if a callback was given. The panel functions wrap these widgets for direct use.
 */
#include "core/widgets/states.h"

#include "core/api/api_error.h"
#include "core/api/error_codes.h"
#include "core/messages.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <cmath>
#include <set>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::ui {

// Rethrowing is how the stored exception's type is found, so `error` must not be null. An ApiError
// keeps its own code and message, even with the unknown code; anything else goes through
// ApiError::from, and only there does an unknown code get the generic text.
ShownError describeError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return {e.code(), e.message()};
    } catch (...) {
    }
    const ApiError e = ApiError::from(error);
    // A failure of our own (not an answer of the server) is no text for the agent.
    if (e.code() == errc::unknown)
        return {e.code(), msg::genericError.toString()};
    return {e.code(), e.message()};
}

// ---------------------------------------------------------------------------------------
// One clock for every skeleton block.

namespace {

constexpr int kPulseHalfMs = 1100;
constexpr qreal kPulseLow = 0.45;

class PulseClock : public QObject {
public:
    static PulseClock& instance() {
        static PulseClock* clock = new PulseClock(qApp);
        return *clock;
    }
    void add(Skeleton* s) {
        // The first block restarts the clock, so a pulse begins at its faintest. Blocks added
        // later join it at its current point, and adding one twice changes nothing.
        if (m_blocks.empty()) {
            m_start.start();
            m_timer.start();
        }
        m_blocks.insert(s);
    }
    // Safe to repeat: a block that was hidden and is then destroyed comes here twice, and erasing
    // an absent one does nothing.
    void remove(Skeleton* s) {
        m_blocks.erase(s);
        if (m_blocks.empty())
            m_timer.stop();
    }
    bool running() const { return m_timer.isActive(); }
    // Opacity climbs from 0.45 to 1 in 1100 ms and falls back in the same time. At 550 ms x is
    // 0.5, which eases to 0.5 and gives 0.725; 1100 ms gives 1 and 1650 ms gives 0.725 again.
    // Before any block was added it stays at the low end.
    qreal opacity() const {
        if (!m_start.isValid())
            return kPulseLow;
        const qint64 t = m_start.elapsed() % (2 * kPulseHalfMs);
        const qreal x = t < kPulseHalfMs ? t / qreal(kPulseHalfMs)
                                         : 1 - (t - kPulseHalfMs) / qreal(kPulseHalfMs);
        const qreal eased = x * x * (3 - 2 * x); // ease in and out
        return kPulseLow + (1 - kPulseLow) * eased;
    }

private:
    explicit PulseClock(QObject* parent)
        : QObject(parent) {
        m_timer.setInterval(33);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (Skeleton* s : m_blocks)
                s->update(); // each block repaints only itself
        });
    }
    std::set<Skeleton*> m_blocks;
    QTimer m_timer;
    QElapsedTimer m_start;
};

} // namespace

Skeleton::Skeleton(qreal height, qreal width, qreal radius, QWidget* parent)
    : ThemedWidget(parent)
    , m_height(height)
    , m_width(width)
    , m_radius(radius) {
    // A negative width means the block stretches with its layout; otherwise both sides are pinned,
    // rounded up to whole pixels.
    setSizePolicy(width < 0 ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(height)));
    if (width >= 0)
        setFixedWidth(int(std::ceil(width)));
}

Skeleton::~Skeleton() {
    // By the time the base destructor hides the widget, this class's hideEvent no longer applies.
    // A block destroyed while visible has to leave the set here, or the next tick would call
    // update() on a dead pointer.
    PulseClock::instance().remove(this);
}

qreal Skeleton::pulseOpacity() {
    return PulseClock::instance().opacity();
}
bool Skeleton::isPulsing() {
    return PulseClock::instance().running();
}

QSize Skeleton::sizeHint() const {
    return QSize(int(std::ceil(m_width < 0 ? 80 : m_width)), int(std::ceil(m_height)));
}

void Skeleton::showEvent(QShowEvent*) {
    PulseClock::instance().add(this);
}
void Skeleton::hideEvent(QHideEvent*) {
    PulseClock::instance().remove(this);
}

void Skeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(pulseOpacity());
    drawRoundedBox(p, QRectF(rect()), m_radius, AppContext(this).colors().surfaceMuted);
}

// ---------------------------------------------------------------------------------------

LoadingRows::LoadingRows(int count, QWidget* parent)
    : ThemedWidget(parent)
    , m_count(count) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
    col->setSpacing(0);
    for (int i = 0; i < count; ++i) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, space::md, 0, space::md);
        row->setSpacing(0);
        row->addWidget(new Skeleton(40, 40, 8), 0, Qt::AlignVCenter);
        row->addSpacing(space::lg);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(space::sm);
        lines->setContentsMargins(0, 0, 0, 0);
        // The text lines give way when the row is narrow; the square and the figure do not.
        for (auto [h, w] : {std::pair<qreal, qreal>{16, i % 2 == 0 ? 180 : 240}, {12, 120}}) {
            auto* line = new Skeleton(h, w, 6);
            // The constructor fixed this width as both minimum and maximum. Lifting the minimum
            // lets the line shrink, while the maximum and the policy stop it growing past `w`.
            line->setMinimumWidth(0);
            line->setMaximumWidth(int(w));
            line->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            lines->addWidget(line, 0, Qt::AlignLeft);
        }
        row->addLayout(lines, 1);
        row->addWidget(new Skeleton(16, 80, 6), 0, Qt::AlignVCenter);
        col->addLayout(row);
    }
}

// ---------------------------------------------------------------------------------------

EmptyState::EmptyState(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_icon(new FeaturedIcon(params.icon, Tone::neutral, 48))
    , m_title(new RichLabel(params.title, TextLook(TextRole::titleMedium)))
    , m_action(params.action) {
    // The column's height follows its 380 pixels, not the panel's width: a message that wraps
    // there must not squeeze the icon.
    auto* outer = new CenteredLayout(this, 380);
    outer->setContentsMargins(24, params.padding, 24, params.padding);
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(m_icon, 0, Qt::AlignHCenter);
    col->addSpacing(space::lg);
    m_title->setAlignment(Qt::AlignHCenter);
    col->addWidget(m_title);
    // Without a message neither the label nor its gap is created, and m_message keeps its initial
    // value.
    if (!params.message.isEmpty()) {
        col->addSpacing(space::xs);
        m_message = new RichLabel(params.message,
                                  TextLook(TextRole::bodyMedium).color(&AppColors::textMuted));
        m_message->setAlignment(Qt::AlignHCenter);
        col->addWidget(m_message);
    }
    if (m_action) {
        col->addSpacing(space::xxl);
        col->addWidget(m_action, 0, Qt::AlignHCenter);
    }
    outer->addWidget(column);
}

// ---------------------------------------------------------------------------------------

namespace {
// Runs before the EmptyState base is constructed, so the button is made without a parent and is
// adopted when the state adds it to its column.
EmptyState::Params errorParams(std::exception_ptr error, const std::function<void()>& onRetry) {
    const ShownError shown = describeError(error);
    const bool network = shown.code == errc::network;
    Button* retry = nullptr;
    if (onRetry) {
        retry = outlinedButton(QStringLiteral("Réessayer"), icons::retry);
        // The button is the context of its own connection, so the callback is copied into it and
        // released with it.
        QObject::connect(retry, &QAbstractButton::clicked, retry, onRetry);
    }
    return EmptyState::Params{
        .icon = network ? icons::connectionLost : icons::errorAlert,
        .title = network ? QStringLiteral("Connexion impossible")
                         : QStringLiteral("Une erreur est survenue"),
        .message = shown.message,
        .action = retry,
        .padding = 48,
    };
}
} // namespace

ErrorState::ErrorState(std::exception_ptr error, std::function<void()> onRetry, QWidget* parent)
    : EmptyState(errorParams(error, onRetry), parent) {}

// Null when the state was built without a retry callback, since there is then no action to cast.
Button* ErrorState::retryButton() const {
    return qobject_cast<Button*>(action());
}

QWidget* errorPanel(std::exception_ptr error, std::function<void()> onRetry) {
    return new Panel({.child = new ErrorState(std::move(error), std::move(onRetry))});
}

// The panel's own padding is set to zero because LoadingRows already brings margins on all four
// sides; otherwise the two would add up.
QWidget* loadingPanel(int rows) {
    return new Panel({.child = new LoadingRows(rows), .padding = QMargins()});
}

} // namespace ovra::ui
