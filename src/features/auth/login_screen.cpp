/*
 * Lays out the sign-in page and runs the attempt to sign in. The matricule is cleaned as it is
 * typed and the PIN comes from the pad; Enter, the button and the fourth digit all lead to
 * submit(), which checks both and starts the attempt coroutine. When the login ends, the coroutine
 * frees the form and shows any failure, unless the page has gone meanwhile. The watched session
 * state feeds a separate information alert, and themeChanged switches between the wide and the
 * narrow arrangement.
 */
#include "features/auth/login_screen.h"

#include "core/api/api_error.h"
#include "core/async.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/theme/tone.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/pin_pad.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/auth/device_sheet.h"
#include "features/auth/showcase.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

// A toned message box: icon and wrapping text.
class LoginAlert : public ui::ThemedWidget {
public:
    LoginAlert(ui::Tone tone, char16_t icon)
        : m_tone(tone)
        , m_icon(icon) {
        auto* row = new QHBoxLayout(this);
        // The left margin of 40 leaves room for the icon, which is no child widget but is painted
        // from x 12 to 30.
        row->setContentsMargins(40, 10, 12, 10);
        m_text = new ui::RichLabel({}, ui::TextLook(ui::TextRole::bodyMedium).weight(500));
        row->addWidget(m_text);
        hide();
    }
    // The box shows whenever there is a message, even an empty one, and hides on nullopt.
    void setMessage(const std::optional<QString>& message) {
        m_text->setText(message.value_or(QString()));
        m_text->setLook(ui::TextLook(ui::TextRole::bodyMedium)
                            .weight(500)
                            .color(ui::ToneColors::fg(this, m_tone)));
        setVisible(message.has_value());
    }
    QString message() const { return m_text->text(); }

protected:
    // The text's look holds a fixed colour, so it has to be set again when the theme changes; the
    // box and the icon read theirs at each paint.
    void themeChanged() override {
        m_text->setLook(ui::TextLook(ui::TextRole::bodyMedium)
                            .weight(500)
                            .color(ui::ToneColors::fg(this, m_tone)));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::drawRoundedBox(p, rect(), 10, ui::ToneColors::bg(this, m_tone),
                           ui::ToneColors::line(this, m_tone));
        // Placed from the top and not centred, so the icon stays beside the first line when the
        // text wraps.
        ui::drawIcon(p, QRectF(12, 10, 18, 20), m_icon, 18, ui::ToneColors::fg(this, m_tone));
    }

private:
    ui::Tone m_tone;
    char16_t m_icon;
    ui::RichLabel* m_text;
};

namespace {

// The brand banner, at most `maxWidth` wide, with rounded corners.
class BannerImage : public ui::ThemedWidget {
public:
    explicit BannerImage(int maxWidth)
        // Decoded no larger than it is ever drawn (at the screen's pixel ratio).
        : m_image(ui::bundledImage(u":/assets/brand/ovra_logo_banner.jpg"_s, "jpg",
                                   QSize(maxWidth, maxWidth) *
                                       std::max<qreal>(1, qGuiApp->devicePixelRatio())))
        , m_maxWidth(maxWidth) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool hasHeightForWidth() const override { return true; }
    // Keeps the image's proportions up to the maximum width: an 800 by 300 image gets 120 at a
    // width of 320, and 150 at 400 or more. An image that failed to load takes no height, which
    // also avoids a division by its zero width.
    int heightForWidth(int w) const override {
        if (m_image.isNull())
            return 0;
        return qRound(std::min(w, m_maxWidth) * qreal(m_image.height()) / m_image.width());
    }
    QSize sizeHint() const override { return {m_maxWidth, heightForWidth(m_maxWidth)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull())
            return;
        // The same limit as in heightForWidth, so the picture fills the height it asked for; in a
        // wider widget it is centred, at x 100 for a width of 600.
        const int w = std::min(width(), m_maxWidth);
        const QRectF box((width() - w) / 2.0, 0, w, heightForWidth(w));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath round;
        round.addRoundedRect(box, 14, 14);
        p.setClipPath(round);
        p.drawPixmap(box, m_image, m_image.rect());
    }

private:
    QPixmap m_image;
    int m_maxWidth;
};

} // namespace

// Keeps ASCII letters, digits and hyphens, in upper case, and drops the rest. The cursor, if
// given, is moved to stand after the same kept characters: "ab c" with the cursor at 4 becomes
// "ABC" with the cursor at 3. A null `cursor` is allowed.
QString LoginScreen::cleanMatricule(const QString& text, int* cursor) {
    QString out;
    out.reserve(text.size());
    int keptBeforeCursor = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // Explicit ranges instead of Qt's letter test, which would let accented letters through.
        const bool ok = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') ||
                        (ch >= u'0' && ch <= u'9') || ch == u'-';
        if (!ok)
            continue;
        out.append(ch.toUpper());
        if (cursor && i < *cursor)
            ++keptBeforeCursor;
    }
    if (cursor)
        *cursor = keptBeforeCursor;
    return out;
}

LoginScreen::LoginScreen(state::ProviderScope& scope, QWidget* parent)
    : ui::ThemedWidget(parent)
    , m_scope(scope) {
    setObjectName(u"loginScreen"_s);
    using ui::TextLook;
    using ui::TextRole;

    // The form, at most 400 wide.
    auto* form = new QWidget;
    form->setObjectName(u"loginForm"_s);
    form->setMaximumWidth(400);
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new ui::RichLabel(u"Connexion"_s, TextLook(TextRole::displaySmall)));
    col->addSpacing(8);
    col->addWidget(
        new ui::RichLabel(u"Entrez votre matricule puis votre code PIN à 4 chiffres."_s,
                          TextLook(TextRole::bodyLarge).color(&ui::AppColors::textSecondary)));
    col->addSpacing(16);
    m_infoAlert = new LoginAlert(ui::Tone::info, icons::info);
    m_infoAlert->setObjectName(u"infoAlert"_s);
    col->addWidget(m_infoAlert);
    // The gaps around an alert go with it: a short window keeps its room for the pad.
    m_infoGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    col->addItem(m_infoGap);

    m_matricule = new ui::TextField(u"Ex. OVRA-G001"_s, icons::staff);
    m_matricule->setObjectName(u"matricule"_s);
    m_matricule->setTextLook(TextLook(TextRole::bodyMedium).weight(500).letterSpacing(0.4));
    QLineEdit* edit = m_matricule->lineEdit();
    // textEdited is sent for the user's edits but not for setText, so the correction does not call
    // this again. setText puts the cursor at the end, hence the cursor set after it; without that,
    // a letter typed in the middle would throw the cursor to the end.
    connect(edit, &QLineEdit::textEdited, this, [edit](const QString& text) {
        int cursor = edit->cursorPosition();
        const QString clean = cleanMatricule(text, &cursor);
        if (clean != text) {
            edit->setText(clean);
            edit->setCursorPosition(cursor);
        }
    });
    connect(edit, &QLineEdit::returnPressed, this, [this] { submit(); });
    col->addWidget(new ui::Field({.label = u"Matricule"_s, .child = m_matricule}));
    col->addSpacing(16);

    m_pad = new ui::PinPad(
        {.value = {}, .onChanged = [this](const QString& pin) { setPin(pin); }, .length = 4});
    m_pad->setObjectName(u"pinPad"_s);
    col->addWidget(new ui::Field({.label = u"Code PIN"_s, .child = m_pad}));
    m_errorGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    col->addItem(m_errorGap);
    m_errorAlert = new LoginAlert(ui::Tone::danger, icons::errorAlert);
    m_errorAlert->setObjectName(u"errorAlert"_s);
    col->addWidget(m_errorAlert);
    col->addSpacing(16);

    m_submit = ui::filledButton(u"Se connecter"_s);
    m_submit->setObjectName(u"submit"_s);
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_submit, &QAbstractButton::clicked, this, [this] { submit(); });
    col->addWidget(m_submit);
    col->addSpacing(8);
    m_device = ui::textButton(u"Cet appareil"_s, icons::device);
    m_device->setObjectName(u"deviceButton"_s);
    connect(m_device, &QAbstractButton::clicked, this, [this] { openDeviceSheet(); });
    col->addWidget(m_device, 0, Qt::AlignHCenter);

    // The scrolling centre: banner (medium and compact) above the form, each at most 400
    // wide and centred, their heights taken at the width they get.
    auto* centre = new QWidget;
    auto* centred = new QVBoxLayout(centre);
    m_centred = centred;
    centred->setSpacing(24);
    // With the stretch after the form, this centres the content vertically when there is room to
    // spare; both shrink to nothing when there is none.
    centred->addStretch(1);
    m_banner = new QWidget;
    m_banner->setObjectName(u"banner"_s);
    (new ui::CenteredLayout(m_banner, 400))->addWidget(new BannerImage(400));
    centred->addWidget(m_banner);
    auto* formBox = new QWidget;
    (new ui::CenteredLayout(formBox, 400))->addWidget(form);
    centred->addWidget(formBox);
    centred->addStretch(1);
    auto* scroll = new ui::VScroll(centre);

    // The left half: brand on top, the form, the footer.
    auto* left = new QWidget;
    auto* leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(0, 0, 0, 0);
    leftCol->setSpacing(0);
    m_brandRow = new ui::BrandMark(36, true, u"Zuzoror de gare"_s);
    auto* brandBox = new QWidget;
    auto* brandLay = new QHBoxLayout(brandBox);
    brandLay->setContentsMargins(40, 24, 40, 0);
    brandLay->addWidget(m_brandRow, 0, Qt::AlignLeft);
    // From here on the member points to the box around the mark, so that hiding it in themeChanged
    // takes the margins away too.
    m_brandRow = brandBox;
    leftCol->addWidget(brandBox);
    leftCol->addWidget(scroll, 1);
    m_footer = new QWidget;
    auto* foot = new QHBoxLayout(m_footer);
    foot->setContentsMargins(40, 0, 40, 16);
    foot->addStretch(1);
    foot->addWidget(
        new ui::RichLabel(u"Assistance : votre chef de gare"_s,
                          TextLook(TextRole::bodySmall).color(&ui::AppColors::textMuted)));
    leftCol->addWidget(m_footer);

    m_showcase = new Showcase;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Equal stretches give each side half of the window; with the showcase hidden, the form's side
    // takes it all.
    row->addWidget(left, 1);
    row->addWidget(m_showcase, 1);

    // The signed-out message of the session, as long as it lasts.
    auto showMessage = [this](const SessionState& s) {
        // Any state other than SignedOut clears the message.
        const auto* out = std::get_if<SignedOut>(&s);
        setInfo(out ? out->message : std::nullopt);
    };
    // The state returned by watch is shown at once and later ones come through the callback. This
    // needs the information alert and its gap, so it stands after the layout is built.
    showMessage(scope.watch(this, sessionProvider, showMessage));
    // Called by hand to set the first arrangement; it uses the showcase, the brand, the footer and
    // the banner, so all of them must exist by now.
    themeChanged();
}

LoginScreen::~LoginScreen() = default;

// The showcase, brand and footer belong to the expanded width and the banner to the others, so the
// banner and the showcase are not shown together.
void LoginScreen::themeChanged() {
    const bool expanded = ui::AppContext(this).expanded();
    m_showcase->setVisible(expanded);
    m_brandRow->setVisible(expanded);
    m_footer->setVisible(expanded);
    m_banner->setVisible(!expanded);
    // Beside the showcase, between the brand and the footer, the form keeps its button in
    // view on a laptop's short window (1280 by 700).
    m_centred->setContentsMargins(24, expanded ? 8 : 16, 24, expanded ? 8 : 16);
}

void LoginScreen::showEvent(QShowEvent* e) {
    ui::ThemedWidget::showEvent(e);
    // Typing starts in the matricule: a digit typed elsewhere would go into the PIN.
    if (!m_focusGiven) {
        m_focusGiven = true;
        // Waits for the event loop, when the showing is done. The line edit is the timer's
        // context, so nothing runs if it is destroyed first; it may also have been disabled by an
        // attempt begun in between.
        QTimer::singleShot(0, m_matricule->lineEdit(), [edit = m_matricule->lineEdit()] {
            if (edit->isEnabled())
                edit->setFocus(Qt::OtherFocusReason);
        });
    }
}

void LoginScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::AppContext(this).colors().surface);
}

// The fourth digit submits by itself. Shorter values are only stored, including the empty one
// after a deletion.
void LoginScreen::setPin(const QString& pin) {
    m_pin = pin;
    if (m_pin.size() == 4)
        submit();
}

// The matricule is checked first: four digits without one give the message and keep the PIN, so
// that Enter or the button can submit once the matricule is typed. An incomplete PIN is passed
// over without a message.
void LoginScreen::submit() {
    const QString typed = m_matricule->text();
    if (typed.trimmed().isEmpty()) {
        setError(u"Saisissez votre matricule."_s);
        return;
    }
    // m_busy keeps a second attempt from starting while one is waiting for its answer.
    if (m_pin.size() != 4 || m_busy)
        return;
    // Must come before the coroutine starts: a QCoro task runs at once up to its first suspension,
    // and an attempt that ended there would otherwise have its setBusy(false) and its error undone
    // by these two lines.
    setBusy(true);
    setError(std::nullopt);
    spawn(attempt(typed, m_pin));
}

// Takes its strings by value, as the coroutine goes on after submit() has returned and its locals
// are gone.
QCoro::Task<> LoginScreen::attempt(QString matricule, QString pin) {
    // Taken before the wait, during which the page may be destroyed; after it no member may be
    // touched until `self` has been checked.
    QPointer<LoginScreen> self = this;
    auto session = m_scope.notifier(sessionProvider);
    // The handlers only note the failure, so success and every kind of error go through the same
    // check of `self` and the same clean-up below.
    std::optional<QString> failure;
    try {
        co_await session->login(std::move(matricule), std::move(pin));
    } catch (const ApiError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        // Not a refusal of the server: the agent still gets a message and a usable screen.
        qWarning("sign-in failed: %s", e.what());
        failure = kGenericError;
    } catch (...) {
        failure = kGenericError;
    }
    if (!self)
        co_return; // signed in: the router has replaced the page
    self->setBusy(false);
    // Both the member and the pad are emptied, so another attempt needs four new digits; the
    // matricule stays as typed.
    self->m_pin.clear();
    self->m_pad->setValue({});
    if (failure)
        self->setError(failure);
}

// Locks the whole form or frees it; the device button stays usable during an attempt.
void LoginScreen::setBusy(bool busy) {
    m_busy = busy;
    m_matricule->setEnabled(!busy);
    m_pad->setEnabled(!busy);
    m_submit->setBusy(busy);
    m_submit->setEnabled(!busy);
}

// Keeps the alert, the gap above it and the pad's error mark in step; nullopt clears all three.
void LoginScreen::setError(std::optional<QString> error) {
    m_error = std::move(error);
    m_errorAlert->setMessage(m_error);
    m_errorGap->changeSize(0, m_error ? 12 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // changeSize on a spacer does not tell its layout, which would keep the old gap until
    // something else made it compute again.
    m_errorAlert->parentWidget()->layout()->invalidate();
    m_pad->setError(m_error.has_value());
}

// The counterpart of setError for the session's message, with its gap below the alert; the two are
// independent and can show together.
void LoginScreen::setInfo(std::optional<QString> info) {
    m_info = std::move(info);
    m_infoAlert->setMessage(m_info);
    m_infoGap->changeSize(0, m_info ? 16 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_infoAlert->parentWidget()->layout()->invalidate();
}

void LoginScreen::openDeviceSheet() {
    // Read before the coroutine starts, so the sheet's builder needs the number alone and not the
    // page.
    const QString id = m_scope.read(deviceStoreProvider)->ownId();
    // The lambda takes parameters instead of captures: parameters are copied into the coroutine's
    // frame, while captures would go with the temporary lambda at the end of this statement, with
    // the sheet still open.
    spawn([](QPointer<LoginScreen> self, QString id) -> QCoro::Task<> {
        if (!self)
            co_return;
        // Named first: GCC 12 frees the captures of a lambda made inside a co_await twice.
        ui::SheetBuilder builder = [id] { return buildDeviceSheet(id); };
        co_await ui::showAppSheet<bool>(self, std::move(builder));
    }(this, id));
}

} // namespace ovra::features
