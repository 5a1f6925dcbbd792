/*
 * Shows one parcel, named by m_ref, with its state, contacts, journey, photo and the actions its
 * agent may take. The provider watched in the constructor hands each new value to render(), which
 * keeps the page, fills it or swaps it for a loading or error state. build() makes the widgets for
 * one layout class and notes them in a ParcelPage; apply() then puts the values of m_parcel into
 * them, so a reload changes texts without making the page again. The actions are coroutines: they
 * wait for a sheet, a question or the server, check that the screen still exists, then call
 * refresh(), and the new parcel comes back through render().
 */
#include "features/mail/parcel_detail.h"

#include "core/api/api_error.h"
#include "core/api/api_path.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/cargo_control_providers.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/printing/ticket_printer.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/action.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/image_viewer.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/popup_menu.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/departures/open_cash_dialog.h"
#include "features/mail/parcel_sheets_p.h"
#include "features/mail/parcel_ui.h"
#include "features/mail/parcel_view.h"

#include <exception>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// One step of the journey: a circle with its icon, the line down to the next one, its words.
class TimelineStep : public ThemedWidget {
public:
    explicit TimelineStep(bool last)
        : m_last(last) {
        auto* row = new QHBoxLayout(this);
        // The words start at 44: the 32 px circle painted at the left edge, then a 12 px gap. The
        // 14 px below separate a step from the next one, so the last step has none.
        row->setContentsMargins(44, 4, 0, last ? 0 : 14);
        QWidget* words = columnWidget(2);
        m_title = new RichLabel(QString(), TextLook(TextRole::bodyMedium).weight(500));
        m_at = new RichLabel(QString(),
                             TextLook(TextRole::bodySmall).color(&AppColors::textSecondary));
        m_note = new RichLabel(QString(),
                               TextLook(TextRole::bodySmall).color(&AppColors::textSecondary));
        for (RichLabel* l : {m_title, m_at, m_note})
            words->layout()->addWidget(l);
        row->addWidget(words, 1);
        // A step with only a title is still high enough for its whole circle, and leaves at least
        // 4 px for the line under it (40 - 36).
        setMinimumHeight(40);
    }
    // Takes the new state of this step; one equal to the step already held costs neither a new
    // layout nor a repaint.
    void set(const ParcelView::Step& step) {
        if (m_step == step)
            return;
        m_step = step;
        m_title->setText(step.title);
        m_title->setLook(TextLook(TextRole::bodyMedium)
                             .weight(500)
                             .color(step.state == ParcelView::StepState::later
                                        ? &AppColors::textMuted
                                        : &AppColors::text));
        m_at->setText(step.at ? format::dateTime(*step.at) : QString());
        // A step without a time or a note hides that label, so the step shrinks instead of keeping
        // an empty line.
        m_at->setVisible(step.at.has_value());
        m_note->setText(step.note);
        m_note->setVisible(!step.note.isEmpty());
        // The circle and its line are painted from m_step, not held in a child widget, so changing
        // the labels is not enough to redraw them.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 0, 32, 32);
        // One pixel wide and centred on x = 16, the middle of the circle. It runs from 2 px under
        // the circle to 2 px above the bottom: in a step 80 px high, from 34 to 78.
        if (!m_last)
            p.fillRect(QRectF(15.5, 34, 1, height() - 36), c.border);
        // These are the colours of a step still to come; the two branches below replace them. A
        // done step also trades its own icon for the done mark, while the current one keeps its
        // icon.
        QColor fill = c.surfaceSubtle, border = c.border, ink = c.textMuted;
        char16_t icon = m_step.icon;
        if (m_step.state == ParcelView::StepState::done) {
            fill = c.successBg;
            border = c.successLine;
            ink = c.successFg;
            icon = icons::done;
        } else if (m_step.state == ParcelView::StepState::current) {
            fill = c.brand;
            border = fixed::brandLine();
            ink = Qt::white;
        }
        // The half pixel inset gives a box of 31 px, so that a 1 px outline centred on its edge
        // stays within the 32 px circle.
        drawRoundedBox(p, circle.adjusted(0.5, 0.5, -0.5, -0.5), 16, fill, border, 1);
        drawIcon(p, circle, icon, 16, ink);
    }

private:
    bool m_last;
    ParcelView::Step m_step;
    RichLabel* m_title;
    RichLabel* m_at;
    RichLabel* m_note;
};

// Label and value rows, one for each label a panel may show; the lines given show, in order.
class KeyRows : public QWidget {
public:
    // Makes a hidden row for each label at once. set() then only fills and shows or hides them, so
    // the order on screen is that of the labels, whatever the order of the lines.
    explicit KeyRows(const QStringList& labels) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        for (const QString& label : labels) {
            auto* row = new KeyValue(label, QString(), 140);
            row->hide();
            col->addWidget(row);
            m_rows.append({label, row});
        }
    }
    void set(const KeyLines& lines) {
        for (const auto& [label, row] : m_rows) {
            // Lines are matched by their label's text: a line whose label was not given to the
            // constructor shows nowhere, and of two lines with the same label the first counts.
            const auto line =
                std::find_if(lines.cbegin(), lines.cend(),
                             [&key = label](const auto& l) { return l.first == key; });
            if (line != lines.cend())
                row->setValue(line->second);
            row->setVisible(line != lines.cend());
        }
    }

private:
    QList<QPair<QString, KeyValue*>> m_rows;
};

// The proof photo taken at registration: a spinner while it loads, the picture cropped to fill
// 220 px high, or "Photo indisponible".
class ParcelPhoto : public ThemedWidget {
public:
    ParcelPhoto(state::ProviderScope& scope, const QString& parcelId) {
        setObjectName(u"parcelPhoto"_s);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new Spinner(28);
        spinner->setFixedHeight(160);
        col->addWidget(spinner, 0, Qt::AlignCenter);
        // Must be set before load() starts, since load() deletes whatever m_state holds when the
        // answer comes.
        m_state = spinner;
        spawn(load(scope.read(opsRepositoryProvider), parcelId));
    }
    // False while the photo loads, and also once it has failed.
    bool loaded() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r(rect());
        QPainterPath shape;
        shape.addRoundedRect(r, 10, 10);
        // The clip rounds the corners and also cuts off the part of the scaled picture that falls
        // outside the widget.
        p.setClipPath(shape);
        // Scales until both sides are covered, keeping the proportions. An 800 x 600 photo in a
        // 400 x 220 widget becomes 400 x 300; centred, it loses 40 px at the top and 40 px at the
        // bottom.
        const QSizeF size = QSizeF(m_image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size),
                    m_image);
        if (hasFocus())
            drawRoundedBox(p, r.adjusted(1, 1, -1, -1), 9, Qt::transparent,
                           AppContext(this).colors().brand, 2);
    }
    // A tap, Enter or Space shows the whole picture, to zoom and pan.
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a release inside the widget counts: dragging out before letting go gives up the
        // tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            openViewer();
        ThemedWidget::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
            openViewer();
            return;
        }
        ThemedWidget::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        ThemedWidget::focusInEvent(e);
        // The focus ring is drawn by paintEvent(), so gaining or losing the focus has to ask for a
        // repaint.
        update();
    }
    void focusOutEvent(QFocusEvent* e) override {
        ThemedWidget::focusOutEvent(e);
        update();
    }

private:
    // The repository and the id are taken by value: the coroutine goes on after the constructor
    // has returned, and needs its own copies.
    QCoro::Task<> load(std::shared_ptr<OpsRepository> repo, QString id) {
        QPointer<ParcelPhoto> alive(this);
        QImage image;
        try {
            image = QImage::fromData(co_await repo->parcelPhoto(id));
        } catch (const std::exception& e) {
            // A failed read is logged and goes on with a null image, so it ends in the same empty
            // state as bytes that QImage cannot decode.
            qCWarning(lcUi).noquote() << "parcel photo not read:" << e.what();
        }
        // The page may have been closed or rebuilt during the wait; no member may be touched
        // before this check.
        if (!alive)
            co_return;
        delete m_state;
        if (image.isNull()) {
            auto* empty = new EmptyState({.icon = icons::photo, .title = u"Photo indisponible"_s});
            layout()->addWidget(empty);
            m_state = empty;
            co_return;
        }
        m_image = image;
        m_state = nullptr;
        // The height, the focus, the hand cursor and the tooltip come only with a picture: the
        // spinner and the empty state offer nothing to open, so the keyboard does not stop on
        // them.
        setFixedHeight(220);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(u"Agrandir la photo"_s);
        update();
    }

    void openViewer() {
        // Mouse releases reach this while the spinner or the empty state shows; they open nothing.
        if (!m_image.isNull())
            spawn(showImageViewer(this, m_image, u"Photo du colis"_s));
    }

    // The spinner, then the empty state if there is no picture; null once the picture is painted.
    QPointer<QWidget> m_state;
    QImage m_image;
};

} // namespace

// The parcel's page as made for one layout class: what each value of the parcel is put into.
struct ParcelPage {
    // The layout class the page was built for, as an int; themeChanged() compares it with the
    // current one to decide whether to rebuild.
    int layout = -1;
    // The pointers in this struct own nothing: the widgets belong to the Qt tree under the screen.
    // The struct must be dropped or replaced whenever that tree is cleared, or they would dangle.
    PageScroll* scroll = nullptr;
    PageHeader* header = nullptr;
    StatusBadge* status = nullptr;
    Button* label = nullptr;
    Button* receive = nullptr;
    Button* deliver = nullptr;
    IconButton* more = nullptr;
    ToneBanner* overdue = nullptr;
    ToneBanner* locked = nullptr;
    StatusBadge* payment = nullptr;
    KeyRows* parcelRows = nullptr;
    KeyRows* contactRows = nullptr;
    // The four steps from top to bottom; apply() pairs them by index with those of the ParcelView.
    QList<TimelineStep*> steps;
    QWidget* photoSlot = nullptr; // the photo's panel goes in once the parcel has one
};

ParcelDetailScreen::ParcelDetailScreen(state::ProviderScope& scope, QString ref, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_ref(std::move(ref)) {
    setObjectName(u"parcelDetail"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The value watch() returns is rendered at once and later ones come through the callback. The
    // layout has to exist by now, since render() adds the page to it.
    render(m_scope.watch(this, parcelProvider(m_ref),
                         [this](const state::AsyncValue<Parcel>& v) { render(v); }));
}

// Defined here, where ParcelPage is complete: the unique_ptr that holds it cannot delete an
// incomplete type.
ParcelDetailScreen::~ParcelDetailScreen() = default;

IconButton* ParcelDetailScreen::menuButton() const {
    // isHidden() looks at the button's own state, so the answer does not depend on the screen
    // itself being on show.
    return m_page && !m_page->more->isHidden() ? m_page->more : nullptr;
}

// Empty when the agent has no station. It is read again at each call, and decides with the parcel
// which actions are offered.
QString ParcelDetailScreen::agentStation() const {
    const Agent agent = m_scope.read(agentProvider);
    return agent.station ? agent.station->id : QString();
}

// Marks this parcel and the parcel lists as stale. The page is not touched here: render() keeps it
// while the reload runs, then applies what arrives.
void ParcelDetailScreen::refresh() {
    m_scope.invalidate(parcelProvider(m_ref));
    invalidateParcelLists(m_scope);
}

// Called after a delivery or a cancellation that went through, not after sending a new code.
void ParcelDetailScreen::invalidateCash() {
    // The drawer moved: its session, its movements and the day report are stale alike.
    m_scope.invalidate(cashProvider);
    m_scope.invalidate(cashEntriesProvider);
    m_scope.invalidate(reportProvider);
}

void ParcelDetailScreen::render(const state::AsyncValue<Parcel>& value) {
    // A value counts unless it comes with a settled error. So an old value whose reload is still
    // running stays on show even if it carries an error, but once the reload has failed the error
    // replaces the page.
    if (value.hasValue() && !(value.hasError() && !value.isLoading())) {
        // A shown parcel stays while it reloads.
        if (m_parcel && *m_parcel == value.value() && m_page)
            return;
        m_parcel = value.value();
        // A page is built only for the first parcel, or after a waiting state took its place;
        // later parcels are poured into the widgets already there.
        if (!m_page)
            build();
        apply();
        return;
    }
    // Loading without a value, while a parcel is shown, changes nothing: the page does not flash
    // back to the loading rows.
    if (m_parcel && value.isLoading())
        return;
    // The parcel goes together with its page, so the actions, which test m_parcel first, do
    // nothing while an error or the loading rows show.
    m_parcel.reset();
    showWaiting(value);
}

void ParcelDetailScreen::showWaiting(const state::AsyncValue<Parcel>& value) {
    if (m_page) {
        clearLater(layout()); // hidden now: the old page would share the layout until deleted
        // Its pointers lead to the widgets just given up for deletion. With m_page null, the next
        // parcel makes render() build a new page.
        m_page.reset();
    }
    QWidget* state =
        value.hasError() && !value.isLoading()
            ? static_cast<QWidget*>(new ErrorState(
                  value.error(), [this] { m_scope.invalidate(parcelProvider(m_ref)); }))
            : new LoadingRows(4);
    if (m_waiting) {
        // The same page: only its state changes.
        replaceLater(m_waitingState, state);
        m_waitingBox->layout()->addWidget(state);
        return;
    }
    m_waitingState = state;
    // A box of its own for the state, so that going from loading to error and back leaves the
    // header and the panel in place.
    m_waitingBox = columnWidget(0);
    m_waitingBox->layout()->addWidget(state);
    QWidget* content = columnWidget(space::xxl);
    content->layout()->addWidget(new PageHeader(
        {.title = m_ref, .onBack = [this] { m_scope.read(navigatorProvider)->go(loc::mail()); }}));
    content->layout()->addWidget(new Panel({.child = m_waitingBox}));
    m_waiting = new PageScroll({.children = {content}, .maxWidth = 1360});
    layout()->addWidget(m_waiting);
}

// Makes every action the header may need; apply() decides which of them show. It reads m_parcel,
// which must be set, and fills the page given, since m_page still holds the old one, or nothing.
QWidget* ParcelDetailScreen::buildHeader(ParcelPage& page) {
    Button* label = outlinedButton(u"Étiquette"_s, icons::printer);
    connect(label, &QAbstractButton::clicked, this, [this] { spawn(_printLabel()); });
    page.label = label;
    page.receive = filledButton(u"Réceptionner (scan)"_s, icons::scan);
    connect(page.receive, &QAbstractButton::clicked, this, [this] {
        // Reception happens on the arrival page of the departure, not here. The parcel is read at
        // the time of the click, and one without a departure leads nowhere.
        if (m_parcel && m_parcel->departureId)
            m_scope.read(navigatorProvider)->go(loc::mailArrival(*m_parcel->departureId));
    });
    page.deliver = filledButton(u"Remettre au destinataire"_s, icons::parcelDelivered);
    connect(page.deliver, &QAbstractButton::clicked, this, [this] { spawn(_deliver()); });
    auto* more = new IconButton(icons::moreActions, u"Plus d’actions"_s);
    connect(more, &QAbstractButton::clicked, this, [this, more] {
        // A new menu for each click, deleted when it closes: its entries follow the parcel as it
        // is now, not as it was when the header was made.
        auto* menu = new PopupMenu(more);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const auto& [value, text] : menuEntries()) {
            QAction* a = menu->addAction(text);
            connect(a, &QAction::triggered, this, [this, value = value] {
                // menuEntries() gives two values, "cancel" and "code"; whatever is not "cancel"
                // sends a new code.
                spawn(value == u"cancel"_s ? _cancel() : _resendCode());
            });
        }
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    page.more = more;
    page.status = new StatusBadge(QString(), Tone::neutral);
    page.header =
        new PageHeader({.title = m_parcel->code,
                        .subtitle = u" "_s, // set with the parcel; its line is always there
                        .actions = {label, page.receive, page.deliver, more},
                        .onBack = [this] { m_scope.read(navigatorProvider)->go(loc::mail()); },
                        .badge = page.status});
    return page.header;
}

// Makes the whole page, then swaps it in at the end. It needs m_parcel for the header and leaves
// the texts empty, so apply() has to follow.
void ParcelDetailScreen::build() {
    auto page = std::make_unique<ParcelPage>();
    const AppContext ctx(this);
    page->layout = int(ctx.layout());
    QWidget* content = columnWidget(space::lg);
    auto* col = static_cast<QVBoxLayout*>(content->layout());
    col->addWidget(buildHeader(*page));
    page->overdue = new ToneBanner(QString(), Tone::warning);
    col->addWidget(page->overdue);
    page->locked = new ToneBanner(
        u"Trop de codes de retrait incorrects : le colis est bloqué. Le chef de gare doit "
        u"vérifier l’identité."_s,
        Tone::danger);
    col->addWidget(page->locked);
    col->addSpacing(ctx.compact() ? space::xs : space::lg);
    page->parcelRows = new KeyRows(ParcelView::kParcelLabels);
    page->payment = new StatusBadge(QString(), Tone::neutral, false);
    auto* parcel =
        new Panel({.title = u"Colis"_s, .actions = {page->payment}, .child = page->parcelRows});
    page->contactRows = new KeyRows(ParcelView::kContactLabels);
    auto* contacts = new Panel({.title = u"Contacts"_s, .child = page->contactRows});
    QWidget* timeline = columnWidget(0);
    timeline->setObjectName(u"timeline"_s);
    // Four steps, from 0 to 3; the one at index 3 is the last and draws no line below it.
    for (int i = 0; i < 4; ++i) {
        page->steps.append(new TimelineStep(i == 3));
        timeline->layout()->addWidget(page->steps.last());
    }
    auto* follow = new Panel({.title = u"Suivi"_s, .child = timeline});
    page->photoSlot = columnWidget(0);
    page->photoSlot->hide();
    // With enough room, two columns share the width 3 to 2: of 1000 px, 600 go to the parcel and
    // contacts, 400 to the photo and the journey. Otherwise there is one column, with the photo
    // right after the parcel.
    if (ctx.expanded()) {
        auto* two = new QWidget;
        auto* row = new QHBoxLayout(two);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(space::xxl);
        auto* left = new QVBoxLayout;
        left->setSpacing(space::xxl);
        left->addWidget(parcel);
        left->addWidget(contacts);
        // The stretch takes the spare height, so the panels of the shorter column stay at the top
        // instead of spreading out.
        left->addStretch(1);
        auto* right = new QVBoxLayout;
        right->setSpacing(space::xxl);
        right->addWidget(page->photoSlot);
        right->addWidget(follow);
        right->addStretch(1);
        row->addLayout(left, 3);
        row->addLayout(right, 2);
        col->addWidget(two);
    } else {
        col->addWidget(parcel);
        col->addWidget(page->photoSlot);
        col->addWidget(contacts);
        col->addWidget(follow);
    }
    const auto onRefresh = [this]() -> QCoro::Task<> {
        refresh();
        co_return;
    };
    page->scroll =
        new PageScroll({.children = {content}, .onRefresh = onRefresh, .maxWidth = 1360});
    clearLater(layout()); // hidden now: the old page would share the layout until deleted
    // A waiting page went with the layout's content. Were these not cleared, showWaiting() would
    // later put its state into a page that is gone.
    m_waiting = nullptr;
    m_waitingBox = nullptr;
    m_page = std::move(page);
    layout()->addWidget(m_page->scroll);
}

// Puts the values of m_parcel into the widgets of m_page; both must be set. It can run any number
// of times on the same page.
void ParcelDetailScreen::apply() {
    const ParcelView v = ParcelView::of(*m_parcel, agentStation());
    ParcelPage& page = *m_page;
    page.header->titleLabel()->setText(v.title);
    page.header->subtitleLabel()->setText(v.subtitle);
    page.status->set(v.status.label, v.status.tone);
    // Noted before the buttons change, because Qt moves the focus away from a widget as it is
    // hidden.
    QWidget* focused = QApplication::focusWidget();
    const bool onAction =
        focused == page.receive || focused == page.deliver || focused == page.more;
    page.receive->setVisible(v.can.receive);
    page.deliver->setVisible(v.can.deliver);
    // Delivery can be shown and yet disabled: visible says it belongs to this parcel's state,
    // enabled whether it can be done now.
    page.deliver->setEnabled(v.can.deliverEnabled);
    page.more->setVisible(v.can.menu);
    // The action the keyboard was on went with the parcel's new state: the keyboard stays in
    // the header, on the label, rather than falling out of the page.
    if (onAction && !focused->isVisibleTo(this))
        page.label->setFocus(OverlayHost::movedFocusReason(page.label));
    page.header->actionsChanged();
    page.overdue->setText(v.overdue);
    page.overdue->setVisible(!v.overdue.isEmpty());
    page.locked->setVisible(v.locked);
    page.payment->set(v.payment.label, v.payment.tone, false);
    page.parcelRows->set(v.parcelLines);
    page.contactRows->set(v.contactLines);
    // Stops at the shorter of the two lists, so neither is read past its end.
    for (qsizetype i = 0; i < page.steps.size() && i < v.steps.size(); ++i)
        page.steps[i]->set(v.steps[i]);
    // The empty slot tells that this page has no photo panel yet. It is filled once, so a reload
    // of the parcel does not fetch the picture again; a page rebuilt for another layout starts
    // with a new slot and does fetch it.
    if (v.photo && page.photoSlot->layout()->isEmpty())
        page.photoSlot->layout()->addWidget(
            new Panel({.title = u"Photo du colis"_s,
                       .subtitle = u"Prise à l’envoi"_s,
                       .child = new ParcelPhoto(m_scope, m_parcel->id)}));
    page.photoSlot->setVisible(v.photo);
}

void ParcelDetailScreen::themeChanged() {
    // Another layout class arranges the panels otherwise; a theme only repaints them.
    if (!m_page || m_page->layout == int(AppContext(this).layout()))
        return;
    // Read before build(), which replaces the scroll area.
    const int scrolled = m_page->scroll->verticalScrollBar()->value();
    build();
    apply();
    // The new page has not been laid out yet and its scroll bar would clamp the value to its
    // present range; the next turn of the event loop restores it. With the scroll area as context,
    // the call is dropped if that page is deleted first.
    QTimer::singleShot(0, m_page->scroll, [scroll = m_page->scroll, scrolled] {
        scroll->verticalScrollBar()->setValue(scrolled);
    });
}

// Pairs of an action's value and its text, worked out anew from the parcel and the agent's
// station; empty when there is no parcel or neither action is allowed.
QList<QPair<QString, QString>> ParcelDetailScreen::menuEntries() const {
    QList<QPair<QString, QString>> out;
    if (!m_parcel)
        return out;
    const ParcelActions can = ParcelActions::of(*m_parcel, agentStation());
    // Unlocking and sending a new code are the same action under two names: both go through
    // _resendCode().
    if (can.newCode)
        out.append({u"code"_s, m_parcel->locked ? u"Débloquer (nouveau code)"_s
                                                : u"Envoyer un nouveau code"_s});
    if (can.cancel)
        out.append({u"cancel"_s, u"Annuler l’envoi"_s});
    return out;
}

QCoro::Task<> ParcelDetailScreen::_printLabel() {
    if (!m_parcel)
        co_return;
    // A copy, also held by the maker: printing can take a while, and a reload may replace m_parcel
    // meanwhile.
    const Parcel p = *m_parcel;
    const DocumentMaker make = [p](const TicketPrinter& printer) { return printer.parcelLabel(p); };
    co_await printDocument(this, m_scope, u"Étiquette "_s + p.code, make);
}

QCoro::Task<> ParcelDetailScreen::_deliver() {
    if (!m_parcel)
        co_return;
    QPointer<ParcelDetailScreen> alive(this);
    const std::optional<bool> done = co_await showDeliverSheet(this, m_scope, *m_parcel);
    // No answer and a false one both end here with nothing changed; only true means the parcel was
    // handed over.
    if (!done || !*done || !alive)
        co_return;
    refresh();
    invalidateCash();
    toast(this, u"Colis remis à son destinataire."_s);
}

QCoro::Task<> ParcelDetailScreen::_cancel() {
    if (!m_parcel)
        co_return;
    QPointer<ParcelDetailScreen> alive(this);
    // The parcel as it was before the cancellation: its id, its code and the refund announced at
    // the end are taken from this copy, whatever a reload puts into m_parcel.
    const Parcel p = *m_parcel;
    // The sheet only asks for the reason; without one nothing is sent.
    const std::optional<QString> reason = co_await showCancelSheet(this, p);
    if (!reason || !alive)
        co_return;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and what follows has to wait for the server or a dialog.
    std::optional<ApiError> refused;
    try {
        QCoro::Task<> cancelling = repo->send(OpsRepository::cancellationAttempt(p.id, *reason));
        co_await std::move(cancelling);
    } catch (const ApiError& e) {
        refused = e;
    }
    if (!alive)
        co_return;
    if (refused && refused->mayHaveCommitted()) {
        // It has no key: never sent again before the parcel the server holds says whether it
        // was cancelled; the agent starts again from the menu if it was not.
        qCWarning(lcUi).noquote() << "parcel cancellation outcome unknown:" << refused->toString();
        // Stays empty if the check fails too, which is told apart below from a parcel found not
        // cancelled.
        std::optional<Parcel> now;
        try {
            now = co_await repo->parcel(p.code);
        } catch (const ApiError& e) {
            qCWarning(lcUi).noquote() << "parcel cancellation check failed:" << e.toString();
        }
        if (!alive)
            co_return;
        refresh();
        // Three outcomes. Found cancelled, it goes on as a success; found in another state, the
        // agent is told it can be done again; not found out, the agent is asked to check the
        // parcel first.
        if (!now || now->status != ParcelStatus::annule) {
            toast(this,
                  now ? u"Le serveur n’a pas enregistré l’annulation : vous pouvez la refaire."_s
                      : u"Le serveur n’a pas confirmé l’annulation. Vérifiez l’état du colis "
                        u"avant de la refaire."_s,
                  true);
            co_return;
        }
        // The cancellation did go through although its answer was lost: with the error cleared,
        // the code below treats it like any other success.
        refused.reset();
    }
    if (refused) {
        qCWarning(lcUi).noquote() << "parcel cancellation refused:" << refused->toString();
        // Without an open cash session the agent gets the dialog to open one instead of a message.
        // The cancellation is not sent again afterwards: it has to be started anew from the menu.
        if (refused->code() == errc::noOpenCashSession)
            co_await showOpenCashDialog(this, m_scope);
        else
            toast(this, refused->message(), true);
        co_return;
    }
    invalidateCash();
    refresh();
    // The amount is named only when there is something to give back; a refund of 0 gives the plain
    // "Envoi annulé".
    const qint64 refund = p.refundOnCancel();
    toast(this, refund > 0 ? u"Envoi annulé · "_s + format::money(refund) + u" remboursés"_s
                           : u"Envoi annulé"_s);
}

QCoro::Task<> ParcelDetailScreen::_resendCode() {
    if (!m_parcel)
        co_return;
    QPointer<ParcelDetailScreen> alive(this);
    const Parcel p = *m_parcel;
    const QString phone = format::phone(p.recipientPhone);
    bool ok = false;
    // Only the question differs: a locked parcel asks for an identity check first, another one
    // warns that the old code stops working. The request sent is the same.
    if (p.locked)
        ok = co_await confirm(this, u"Débloquer"_s, icons::unlock,
                              u"Vérifiez d’abord la pièce d’identité du destinataire. Un nouveau "
                              u"code lui est envoyé par SMS au "_s +
                                  phone + u"."_s,
                              u"Débloquer "_s + p.code + u" ?"_s);
    else
        ok = co_await confirm(this, u"Envoyer"_s, icons::sendCode,
                              u"Un nouveau code de retrait est envoyé par SMS au "_s + phone +
                                  u". L’ancien ne marchera plus."_s,
                              u"Envoyer un nouveau code ?"_s);
    if (!ok || !alive)
        co_return;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    try {
        QCoro::Task<> resending = repo->resendParcelCode(p.id);
        co_await std::move(resending);
    } catch (const ApiError& e) {
        // After a failure the message shows only if the screen is still there, and nothing is
        // reloaded.
        if (alive)
            toast(this, e.message(), true);
        co_return;
    }
    if (!alive)
        co_return;
    // The parcel is read again, so that a lock lifted by the new code also leaves the banner and
    // the menu.
    refresh();
    toast(this, u"Nouveau code envoyé à "_s + p.recipientName);
}

} // namespace ovra::features
