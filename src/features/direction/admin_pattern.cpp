/*
 * The shared parts of the administration screens: rows and lists, the page frame, form fields and
 * the form sheet. A page keeps its header and its data in separate boxes, so either can be
 * replaced alone. Lists take row makers and build widgets one page at a time. In a form, fields
 * write straight into the caller's values and then call FormSheetState::rebuild(), which runs the
 * followers, asks the sheet's valid function and updates Save. Saving runs under a Busy whose
 * change handler locks the form; success closes the sheet with true, and an API error leaves it
 * open with a message.
 */
#include "features/direction/admin_pattern.h"

#include "core/api/api_error.h"
#include "core/async.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/navigator.h"
#include "core/phone.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/ink.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

std::optional<QString> cleanPhone(const QString& text) {
    return Phone::sent(text);
}

QString phoneForEditing(const std::optional<QString>& stored) {
    return Phone::forEditing(stored);
}

// Keeps a typed zero apart from a text that is no number: "0" gives 0, while "", "4.5" or a value
// too large for 64 bits gives nullopt.
std::optional<qint64> wholeNumber(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

void addOptional(json::Ordered& body, const QString& key, const std::optional<QString>& value,
                 bool hadValue) {
    // Three outcomes: a value is written, a value that was removed becomes an explicit null, and
    // one that never existed leaves no key. The null is what tells a removal from a field that was
    // simply not filled in.
    if (value)
        body.add(key, *value);
    else if (hadValue)
        body.add(key, nullptr);
}

// ---- Monogram ---------------------------------------------------------------------------------

Monogram::Monogram(QString text, Tone tone, QWidget* parent)
    : ThemedWidget(parent)
    , m_text(std::move(text))
    , m_tone(tone) {
    // Fixed both ways because paintEvent draws a box of constant size, 44 by 40, whatever the
    // widget's own size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Monogram::paintEvent(QPaintEvent*) {
    const AppContext ctx(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 44, 40);
    drawRoundedBox(p, box, 8, ToneColors::bg(ctx.colors(), m_tone),
                   ToneColors::line(ctx.colors(), m_tone), 1);
    const TextStyle st = Tnum::tnum(ctx.text().labelMedium)
                             .withWeight(700)
                             .withColor(ToneColors::fg(ctx.colors(), m_tone));
    // The inset of 3 px on both sides leaves 38 px of the 44 for the text.
    drawTextLine(p, box.adjusted(3, 0, -3, 0), m_text, st, Qt::AlignHCenter);
}

// ---- SettingsRow ------------------------------------------------------------------------------

namespace {

// The open marker of a tappable row.
class OpenMarker : public ThemedWidget {
public:
    OpenMarker() {
        setFixedSize(16, 16);
        // Lets a click on the marker reach the row beneath it, so the whole row responds.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawIcon(p, QRectF(rect()), icons::openMarker, 16, AppContext(this).colors().textMuted);
    }
};

} // namespace

// Places the parts from left to right: leading widget, texts, badge, trailing control, open
// marker. arrange() relies on this order when it puts the trailing control back, and on these
// margins and spacings when it measures.
SettingsRow::SettingsRow(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_leading(params.leading)
    , m_trailing(params.trailing)
    , m_onTap(std::move(params.onTap))
    , m_inactive(params.inactive)
    , m_ink(new Ink(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    m_row = row;
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(14);
    if (m_leading)
        row->addWidget(m_leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    m_texts = texts;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new RichLabel(params.title, TextLook(TextRole::titleSmall), this);
    texts->addWidget(m_title);
    if (!params.subtitle.isEmpty()) {
        m_subtitle = new RichLabel(params.subtitle, TextLook(TextRole::bodySmall), this);
        m_subtitle->setMaxLines(2);
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);
    if (m_inactive) {
        m_badge = new StatusBadge(QStringLiteral("Désactivé"), Tone::neutral, true, this);
        row->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    if (m_trailing)
        row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    // A row without a tap handler gets no marker, no tap area and no keyboard focus, and
    // paintEvent draws nothing for it.
    if (m_onTap) {
        row->addWidget(new OpenMarker, 0, Qt::AlignVCenter);
        new TapArea(this, m_ink, [this] { tap(); });
        setFocusPolicy(Qt::StrongFocus);
    }
    if (m_inactive) {
        // The effect is set on the row itself, so it dims everything inside, the badge and
        // trailing control included.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(contentOpacity());
        setGraphicsEffect(effect);
    }
}

void SettingsRow::resizeEvent(QResizeEvent* e) {
    arrange(e->size().width());
    ThemedWidget::resizeEvent(e);
}

// Moves the trailing control under the texts when the row is narrow, and back when it widens. With
// a 44 px leading widget, a 50 px control and a marker, used is 40 + 64 + 58 + 30 = 192, so the
// control drops below the texts under a width of 352.
void SettingsRow::arrange(int width) {
    if (!m_trailing)
        return;
    // What the texts keep beside the trailing control; below this they take the row's width
    // and the control goes under them.
    constexpr int kTextsMin = 160;
    // 40 is the left and right margins together, and each 14 is the row spacing that comes with
    // one more item. These repeat the constructor's numbers and must change with them.
    int used = 40 + m_trailing->sizeHint().width() + 14;
    if (m_leading)
        used += m_leading->sizeHint().width() + 14;
    if (m_badge)
        used += m_badge->sizeHint().width() + 14;
    if (m_onTap)
        used += 16 + 14;
    const bool stack = width - used < kTextsMin;
    // Stops resizes that change nothing from touching the layouts. It also keeps each branch from
    // running twice in a row, which matters because the branch below deletes the spacing that
    // stacking added.
    if (stack == m_stacked)
        return;
    m_stacked = stack;
    if (stack) {
        m_row->removeWidget(m_trailing);
        m_texts->addSpacing(8);
        m_texts->addWidget(m_trailing, 0, Qt::AlignLeft);
    } else {
        m_texts->removeWidget(m_trailing);
        // With the control removed, the last item is the spacing added when stacking. takeAt()
        // hands over ownership, hence the delete. Anything appended to m_texts after the control
        // would be deleted in its place.
        delete m_texts->takeAt(m_texts->count() - 1); // the spacing
        // Back before the open marker, which stays last.
        m_row->insertWidget(m_row->count() - (m_onTap ? 1 : 0), m_trailing, 0, Qt::AlignVCenter);
    }
    // Stacking changes the height the row asks for, so the parent layout has to measure it again.
    updateGeometry();
}

QString SettingsRow::title() const {
    return m_title->text();
}

QString SettingsRow::subtitle() const {
    // The label does not exist when the row was built with an empty subtitle.
    return m_subtitle ? m_subtitle->text() : QString();
}

void SettingsRow::tap() {
    if (!m_onTap)
        return;
    // The tap may rebuild the list this row is in: run a copy and touch nothing after.
    const std::function<void()> run = m_onTap;
    run();
}

void SettingsRow::paintEvent(QPaintEvent*) {
    if (!m_onTap)
        return;
    const AppContext ctx(this);
    QPainter p(this);
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    const QPainterPath clip = Panel::clipFor(this);
    // An empty clip leaves the full rectangle; intersecting with it would leave nothing to paint.
    if (!clip.isEmpty())
        shape = shape.intersected(clip);
    // Filled before the ink, so that hover and splash show on top of the focus colour.
    if (hasFocus())
        p.fillPath(shape, ctx.theme().focusColor);
    m_ink->paint(p, shape, ctx.theme().hoverColor, ctx.theme().splashColor);
}

void SettingsRow::keyPressEvent(QKeyEvent* e) {
    if (m_onTap &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        // Returns straight after the tap, since the handler may have removed this row. Other keys,
        // and all keys on a row without a handler, go to the base class.
        tap();
        return;
    }
    ThemedWidget::keyPressEvent(e);
}

void SettingsRow::focusInEvent(QFocusEvent* e) {
    // The focus fill is drawn in paintEvent, so gaining or losing focus needs a repaint.
    update();
    ThemedWidget::focusInEvent(e);
}

void SettingsRow::focusOutEvent(QFocusEvent* e) {
    update();
    ThemedWidget::focusOutEvent(e);
}

// ---- SettingsList -----------------------------------------------------------------------------

QWidget* settingsList(SettingsListParams params) {
    QWidget* child = nullptr;
    // With no rows and no empty builder a blank widget is used, so the panel receives a child in
    // every case.
    if (params.rows.isEmpty()) {
        child = params.empty ? params.empty() : new QWidget;
    } else {
        // The pager holds the makers and the builder calls them for the page it is given: 45 rows
        // make pages of 20, 20 and 5.
        child = new Paged<RowMaker>({.items = params.rows,
                                     .builder =
                                         [](const QList<RowMaker>& page) {
                                             auto* column = new QWidget;
                                             auto* col = new QVBoxLayout(column);
                                             col->setContentsMargins(0, 0, 0, 0);
                                             col->setSpacing(0);
                                             for (qsizetype i = 0; i < page.size(); ++i) {
                                                 // Dividers go between rows, not around them, so a
                                                 // page of 20 rows has 19.
                                                 if (i > 0)
                                                     col->addWidget(new Divider);
                                                 col->addWidget(page[i]());
                                             }
                                             return column;
                                         },
                                     .unit = QStringLiteral("lignes"),
                                     .pageSize = 20});
    }
    // No padding in the panel: the rows bring their own margins, and their hover fill and dividers
    // can reach its edges.
    return new Panel({.title = params.title,
                      .subtitle = params.subtitle,
                      .child = child,
                      .padding = QMargins()});
}

QWidget* emptyList(char16_t icon, const QString& title, int padding) {
    return new EmptyState({.icon = icon, .title = title, .padding = padding});
}

// ---- SettingsPage -----------------------------------------------------------------------------

SettingsPageBase::SettingsPageBase(state::ProviderScope& scope, Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_params(std::move(params)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Header and data each sit in a box of their own, so a replacement lands in the same place,
    // above or below the gap and the extra widgets.
    m_headerBox = new QVBoxLayout;
    m_headerBox->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_headerBox);
    m_gap = new QWidget(content);
    col->addWidget(m_gap);
    for (QWidget* w : m_params.extra)
        col->addWidget(w);
    m_dataBox = new QVBoxLayout;
    m_dataBox->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_dataBox);
    m_page = new PageScroll({.children = {content},
                             .onRefresh = [this]() -> QCoro::Task<> {
                                 // The reload is requested before settled() is awaited; the other
                                 // way round, the wait could end before the reload had been asked
                                 // for.
                                 if (m_params.onRefresh)
                                     m_params.onRefresh();
                                 try {
                                     co_await settled();
                                 } catch (...) {
                                     // The failure shows in the page; the pull just ends.
                                 }
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page);
    // Comes last because it fills m_headerBox and sets the height of m_gap.
    buildHeader();
}

PageHeader* SettingsPageBase::header() const {
    return m_header;
}

Button* SettingsPageBase::addButton() const {
    return m_add;
}

// Runs at construction and on each theme change, but builds a new header only when there is none
// or when compact mode has flipped. The add button is made anew with it, so a pointer from
// addButton() should not be kept across such a change.
void SettingsPageBase::buildHeader() {
    const bool compact = AppContext(this).compact();
    if (m_compact == int(compact) && m_header)
        return;
    m_compact = int(compact);
    QList<QWidget*> actions;
    if (m_params.onAdd) {
        m_add = filledButton(m_params.addLabel.isEmpty() ? QStringLiteral("Ajouter")
                                                         : m_params.addLabel,
                             icons::add);
        connect(m_add, &QAbstractButton::clicked, this, [this] { m_params.onAdd(); });
        actions.append(m_add);
    }
    // Left empty outside compact mode, where the header is given no way back to the administration
    // hub.
    std::function<void()> back;
    if (compact)
        back = [this] { m_scope.read(navigatorProvider)->go(loc::admin()); };
    auto* header = new PageHeader({.title = m_params.title,
                                   .subtitle = m_params.subtitle,
                                   .actions = actions,
                                   .onBack = back});
    replaceLater(m_header, header);
    m_headerBox->addWidget(header);
    m_gap->setFixedHeight(compact ? 16 : 24);
}

void SettingsPageBase::themeChanged() {
    buildHeader();
}

void SettingsPageBase::showData(QWidget* w, Shown what) {
    replaceLater(m_data, w);
    // Recorded together with the widget, so the kind of content and what is on screen stay in
    // step.
    m_shown = what;
    m_dataBox->addWidget(w);
}

// ---- FormText ---------------------------------------------------------------------------------

namespace {

// Obscured fields show "•" for each character, at once.
class BulletStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        // A delay of zero masks a character as soon as it is typed, whatever the platform style
        // would do.
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

QStyle* bulletStyle() {
    // One style serves all obscured fields, since setStyle() does not take ownership. The
    // application owns it, and the QPointer becomes null when it is destroyed, so a later
    // application would get a new one.
    static QPointer<QStyle> style;
    if (!style) {
        style = new BulletStyle;
        style->setParent(qApp);
    }
    return style;
}

// Hints steer on-screen keyboards and do not restrict the text; filterEdits does that. digits wins
// over phone, and obscure wins over caps.
Qt::InputMethodHints hintsFor(const FormText::Params& p) {
    Qt::InputMethodHints hints;
    if (p.digits)
        hints |= Qt::ImhDigitsOnly;
    else if (p.phone)
        hints |= Qt::ImhDialableCharactersOnly;
    if (p.obscure)
        hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    else if (p.caps == Caps::characters)
        hints |= Qt::ImhPreferUppercase;
    else if (p.caps == Caps::none)
        hints |= Qt::ImhNoAutoUppercase;
    return hints;
}

// Applies the filters to what was typed or pasted, keeping the cursor after the kept text.
void filterEdits(QLineEdit* edit, bool digits, bool phone, std::optional<int> maxLength) {
    // textEdited fires for the user's edits and not for setText(), so the correction below does
    // not call itself, and text set by code is not filtered here.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [=](const QString& typed) {
        const QString kept = FormText::filtered(typed, digits, phone, maxLength);
        if (kept == typed)
            return;
        const int cursor = edit->cursorPosition();
        // The new cursor is the count of kept characters before the old one. In a digits field,
        // "12a3" with the cursor after the "a" becomes "123" with the cursor at 2. The length
        // limit is left out here and applied by the min below.
        const int before = int(FormText::filtered(typed.left(cursor), digits, phone, {}).size());
        edit->setText(kept);
        edit->setCursorPosition(std::min<int>(before, int(kept.size())));
    });
}

} // namespace

QString FormText::filtered(const QString& text, bool digits, bool phone,
                           std::optional<int> maxLength) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Compared against ASCII digits, so digits of other scripts are dropped. A phone also
        // keeps spaces and "+": "07-07 08" becomes "0707 08".
        const bool digit = c >= u'0' && c <= u'9';
        if (digits && !digit)
            continue;
        if (phone && !digit && c != u' ' && c != u'+')
            continue;
        out.append(c);
    }
    // Cut after filtering, so dropped characters do not use up the limit: "1a2b3" as digits with a
    // limit of 2 gives "12".
    if (maxLength && out.size() > *maxLength)
        out.truncate(*maxLength);
    return out;
}

FormText::FormText(Params params, QWidget* parent)
    : ThemedWidget(parent)
    , m_p(std::move(params)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 12);
    col->setSpacing(0);
    m_field = new TextField(m_p.hint);
    QLineEdit* edit = m_field->lineEdit();
    edit->setInputMethodHints(hintsFor(m_p));
    if (m_p.maxLength)
        edit->setMaxLength(*m_p.maxLength);
    if (m_p.obscure) {
        edit->setStyle(bulletStyle());
        edit->setEchoMode(QLineEdit::Password);
    }
    filterEdits(edit, m_p.digits, m_p.phone, m_p.maxLength);
    // The stored text goes in before textChanged is connected, so filling the field neither writes
    // back to the controller nor calls onChanged while the form is still being built.
    if (m_p.controller) {
        edit->setText(*m_p.controller);
        edit->setCursorPosition(0); // a long stored text shows its beginning
    }
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) {
        // The controller is updated before onChanged, whose callback usually validates it. It is a
        // raw pointer, so the caller's string must outlive the field.
        if (m_p.controller)
            *m_p.controller = t;
        if (m_p.onChanged)
            m_p.onChanged();
    });
    m_frame = new Field({.label = m_p.label, .optional = m_p.optional, .child = m_field});
    col->addWidget(m_frame);
}

QString FormText::text() const {
    return m_field->text();
}

void FormText::setText(const QString& text) {
    m_field->setText(text);
}

TextField* priceBox(QString* controller, std::function<void()> onChanged, const QString& hint,
                    int width) {
    auto* box = new TextField(hint);
    QLineEdit* edit = box->lineEdit();
    edit->setAlignment(Qt::AlignRight);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setMaxLength(6);
    // Digits only and at most six, so the largest price that can be typed is 999999.
    filterEdits(edit, true, false, 6);
    box->setTextLook(TextLook(TextRole::bodyMedium).color(&AppColors::text).tnum());
    auto* unit = new RichLabel(QStringLiteral("F"),
                               TextLook(TextRole::bodySmall).color(&AppColors::textMuted));
    unit->setMaxLines(1);
    auto* unitBox = new QWidget;
    auto* unitRow = new QHBoxLayout(unitBox);
    unitRow->setContentsMargins(2, 0, 10, 0);
    unitRow->addWidget(unit);
    box->setSuffix(unitBox);
    // A width of zero or less leaves the size to the surrounding layout.
    if (width > 0)
        box->setFixedWidth(width);
    // Filled before the connection below, so the starting price does not trigger onChanged.
    if (controller)
        edit->setText(*controller);
    QObject::connect(edit, &QLineEdit::textChanged, box,
                     [controller, onChanged = std::move(onChanged)](const QString& t) {
                         if (controller)
                             *controller = t;
                         if (onChanged)
                             onChanged();
                     });
    return box;
}

// ---- ActiveSwitch -----------------------------------------------------------------------------

ActiveSwitch::ActiveSwitch(Params params, QWidget* parent)
    : ThemedWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(new RichLabel(params.title, TextLook(TextRole::titleSmall), this));
    if (!params.subtitle.isEmpty())
        texts->addWidget(new RichLabel(params.subtitle, TextLook(TextRole::bodySmall), this));
    row->addLayout(texts, 1);
    m_switch = new Switch(this);
    m_switch->setChecked(params.value);
    m_switch->setAccessibleName(params.title);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // clicked answers the user alone: setValue() changes the switch without calling onChanged.
    connect(m_switch, &QAbstractButton::clicked, this,
            [this, onChanged = std::move(params.onChanged)](bool on) {
                if (onChanged)
                    onChanged(on);
            });
}

bool ActiveSwitch::value() const {
    return m_switch->isChecked();
}

void ActiveSwitch::setValue(bool on) {
    m_switch->setChecked(on);
}

// ---- Form sheet -------------------------------------------------------------------------------

ActiveSwitch* formFlag(bool* value, FormSheetState& sheet, const QString& title,
                       const QString& caption) {
    // Both the flag and the sheet are held by address in the callback, so they must outlive the
    // switch. The flag is written before the rebuild that may read it.
    return new ActiveSwitch({.value = *value,
                             .onChanged =
                                 [value, &sheet](bool on) {
                                     *value = on;
                                     sheet.rebuild();
                                 },
                             .title = title,
                             .subtitle = caption});
}

namespace {

// The error banner's box: danger fill, 1 px danger line, radius 8, padding 12.
class DangerBox : public ThemedWidget {
public:
    explicit DangerBox(QWidget* child) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(12, 12, 12, 12);
        l->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = AppContext(this).colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawRoundedBox(p, QRectF(rect()), 8, c.dangerBg, c.dangerLine, 1);
    }
};

} // namespace

FormSheetState::FormSheetState(FormSheet sheet, QWidget* parent)
    : ThemedWidget(parent)
    , m_sheet(std::move(sheet)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The builder receives this sheet while m_save is not yet set, so a rebuild() it triggers
    // returns at once. The sheet is moved into m_sheet first, because the functions used later are
    // read from there.
    m_body = m_sheet.builder ? m_sheet.builder(*this) : new QWidget;
    col->addWidget(m_body);

    m_bannerBox = new QWidget(this);
    auto* bannerCol = new QVBoxLayout(m_bannerBox);
    bannerCol->setContentsMargins(0, 16, 0, 0);
    m_banner = new RichLabel(QString(),
                             TextLook(TextRole::bodySmall).weight(600).color(&AppColors::dangerFg));
    bannerCol->addWidget(new DangerBox(m_banner));
    m_bannerBox->hide();
    col->addWidget(m_bannerBox);

    // The footer is not added to this layout: showFormSheet passes it to SheetLayout, which places
    // it apart from the body.
    m_footer = new QWidget;
    auto* row = new QHBoxLayout(m_footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_cancel = outlinedButton(QStringLiteral("Annuler"));
    m_save = filledButton(m_sheet.saveLabel.isEmpty() ? QStringLiteral("Enregistrer")
                                                      : m_sheet.saveLabel);
    m_save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_cancel);
    row->addWidget(m_save, 1);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            closeSheet(this, false);
    });
    connect(m_save, &QAbstractButton::clicked, this, [this] { trySave(); });

    // Enter in any text field of the form saves it.
    for (TextField* field : m_body->findChildren<TextField*>())
        submitsWith(field);

    m_busy.setOnChange([this](bool on) {
        // While a save runs, the sheet is held and the body and Cancel are disabled, so the values
        // being sent cannot be edited.
        holdSheet(this, on);
        m_cancel->setEnabled(!on);
        // Noted before the body is disabled, because disabling a widget takes the focus away from
        // it. On the way back the body is enabled first, as a disabled field cannot receive focus.
        if (on)
            m_focusBefore = QApplication::focusWidget();
        m_body->setEnabled(!on);
        if (!on && m_focusBefore && m_focusBefore->isEnabled())
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        rebuild();
    });
    // The first rebuild that takes effect. It sets Save from the starting values, so an empty form
    // with required fields opens with Save disabled.
    rebuild();

    // The first field takes the keyboard as the sheet opens.
    QTimer::singleShot(0, this, [this] {
        for (QWidget* w : m_body->findChildren<QWidget*>()) {
            // isVisibleTo() ignores whether the sheet itself is shown yet. Widgets with a focus
            // proxy are passed over in favour of the control that really takes the keys.
            if (w->isVisibleTo(m_body) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                !w->focusProxy()) {
                w->setFocus(Qt::PopupFocusReason);
                break;
            }
        }
    });
}

void FormSheetState::submitsWith(TextField* field) {
    // A unique connection keeps a field passed twice from saving twice. It requires a member
    // function as the slot and would not work with a lambda.
    connect(field, &TextField::submitted, this, &FormSheetState::trySave, Qt::UniqueConnection);
}

void FormSheetState::onRebuild(std::function<void()> follow) {
    m_follow.append(std::move(follow));
}

void FormSheetState::rebuild() {
    if (!m_save)
        return; // still building the body: the first rebuild follows
    // Followers run before validation, in the order they were added, so what they change counts in
    // the same rebuild. A follower that calls rebuild() would recurse without end.
    for (const auto& follow : m_follow)
        follow();
    const bool valid = !m_sheet.valid || m_sheet.valid();
    // A sheet without a valid function can be saved at once, except while a save is running.
    m_save->setEnabled(!m_busy.on() && valid);
    m_save->setBusy(m_busy.on());
}

void FormSheetState::setError(std::optional<QString> error) {
    m_error = std::move(error);
    m_banner->setText(m_error.value_or(QString()));
    m_bannerBox->setVisible(m_error.has_value());
}

void FormSheetState::trySave() {
    // Enter in a field comes here without passing through the Save button, so the button's
    // disabled state is not enough and both conditions are tested again.
    if (m_busy.on() || (m_sheet.valid && !m_sheet.valid()))
        return;
    spawn(save());
}

QCoro::Task<> FormSheetState::save() {
    // Removes the message of the previous attempt before trying again.
    setError(std::nullopt);
    ActionBody body = [this](const Guard& alive) -> QCoro::Task<> {
        // If this throws, closeSheet() is skipped and the form stays open with its values, ready
        // for another attempt.
        co_await m_sheet.save();
        // The sheet may have been destroyed while the save was awaited, and there is then nothing
        // to close.
        if (alive)
            closeSheet(this, true);
    };
    co_await runAction(
        this, m_busy, std::move(body),
        {.name = m_sheet.name.isEmpty() ? QStringLiteral("admin save") : m_sheet.name,
         .onApiError = [this](const ApiError& e) {
             setError(e.message());
             return true;
         }});
}

QCoro::Task<bool> showFormSheet(QWidget* context, FormSheet sheet) {
    // The sheet is captured by reference, which holds because it is a parameter of this coroutine
    // and lives in its frame until the end.
    const std::optional<bool> result = co_await showAppSheet<bool>(context, [&sheet] {
        // The texts and icon are copied out first, since the sheet is moved into FormSheetState
        // before SheetLayout needs them.
        const QString title = sheet.title;
        const QString subtitle = sheet.subtitle;
        const char16_t icon = sheet.icon;
        auto* state = new FormSheetState(std::move(sheet));
        return new SheetLayout({.title = title,
                                .subtitle = subtitle,
                                .icon = icon,
                                .tone = Tone::brand,
                                .body = state,
                                .footer = state->footer()});
    });
    // A sheet closed without a result counts as not saved.
    co_return result.value_or(false);
}

} // namespace ovra::features
