#pragma once

// The one pattern of the administration pages: a list page that follows one collection, its
// panel of rows, the small text tile of a row, and the form sheet that creates or edits one
// record, with its text field and its flag row.

#include "core/json.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/theme/tone.h"
#include "core/widgets/action.h"
#include "core/widgets/states.h"

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QVBoxLayout;

namespace ovra::ui {
class Button;
class Field;
class Ink;
class PageHeader;
class PageScroll;
class RichLabel;
class Switch;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// The administration forms' phones, by the rules of every phone field (core/phone.h): the
// typed text as sent, and a stored number as it is edited, without its leading "+225".
std::optional<QString> cleanPhone(const QString& text);
QString phoneForEditing(const std::optional<QString>& stored);

// An optional text of an edit: its value when there is one; an explicit null when the record
// held one and the field was emptied (a key left out would keep the old value on the
// server); nothing when there was nothing and still is.
void addOptional(json::Ordered& body, const QString& key, const std::optional<QString>& value,
                 bool hadValue);

// A short text (a code, a number, initials) on a 44 × 40 tile in a tone's colours.
class Monogram : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit Monogram(QString text, ui::Tone tone = ui::Tone::brand, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    ui::Tone tone() const { return m_tone; }
    QSize sizeHint() const override { return QSize(44, 40); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    ui::Tone m_tone;
};

// One row of an administration list: leading control, title over subtitle, the "Désactivé"
// badge of an inactive record, trailing control and the open marker of a tappable row. A
// tappable row takes the keyboard focus and opens with Enter or Space.
class SettingsRow : public ui::ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QString title;
        QString subtitle = {};
        QWidget* leading = nullptr;
        QWidget* trailing = nullptr;
        std::function<void()> onTap = {};
        bool inactive = false;
    };
    explicit SettingsRow(Params params, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    bool isInactive() const { return m_inactive; }
    bool isTappable() const { return bool(m_onTap); }
    // 0.55 when inactive, else 1.
    qreal contentOpacity() const { return m_inactive ? 0.55 : 1.0; }
    QWidget* leading() const { return m_leading; }
    QWidget* trailing() const { return m_trailing; }
    void tap();

    // True while the trailing control sits under the texts (a row too narrow for both).
    bool isStacked() const { return m_stacked; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void arrange(int width);

    QHBoxLayout* m_row;
    QVBoxLayout* m_texts;
    QWidget* m_badge = nullptr;
    bool m_stacked = false;
    ui::RichLabel* m_title;
    ui::RichLabel* m_subtitle = nullptr;
    QWidget* m_leading;
    QWidget* m_trailing;
    std::function<void()> m_onTap;
    bool m_inactive;
    ui::Ink* m_ink;
};

// Makes one row; a list page gives the makers so that each page of rows is built when shown.
using RowMaker = std::function<QWidget*()>;

struct SettingsListParams {
    QList<RowMaker> rows;
    // Shown instead of rows when there are none.
    std::function<QWidget*()> empty = {};
    QString title = {};
    QString subtitle = {};
};
// A panel without padding: the rows paged by 20 ("lignes") with 1 px dividers between them,
// or the empty control.
QWidget* settingsList(SettingsListParams params);

// The empty state of a list: the page's icon and title, 48 above and below (or `padding`).
QWidget* emptyList(char16_t icon, const QString& title, int padding = 48);

// ---- The list page ----------------------------------------------------------------------------

// The frame of a list page: header (with "Retour" to the hub in the compact layout and the add
// button), the page's extra controls, and the data slot.
class SettingsPageBase : public ui::ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QString title;
        QString subtitle;
        QString addLabel = {};
        std::function<void()> onAdd = {};
        std::function<void()> onRefresh = {};
        QList<QWidget*> extra = {};
    };
    SettingsPageBase(state::ProviderScope& scope, Params params, QWidget* parent = nullptr);

    ui::PageHeader* header() const;
    ui::Button* addButton() const;
    ui::PageScroll* page() const { return m_page; }
    // What the data slot shows: the builder's output, the error panel or the loading panel.
    QWidget* dataWidget() const { return m_data; }
    enum class Shown { loading, data, error };
    Shown shown() const { return m_shown; }

protected:
    void themeChanged() override;
    void showData(QWidget* w, Shown what);
    // Waits for the list after a pull to refresh.
    virtual QCoro::Task<> settled() = 0;
    state::ProviderScope& m_scope;

private:
    void buildHeader();

    Params m_params;
    ui::PageScroll* m_page;
    QVBoxLayout* m_headerBox;
    QWidget* m_gap;
    QVBoxLayout* m_dataBox;
    QPointer<ui::PageHeader> m_header;
    QPointer<ui::Button> m_add;
    QPointer<QWidget> m_data;
    Shown m_shown = Shown::loading;
    int m_compact = -1;
};

// A list page over one future provider: data first (also data kept while reloading or after a
// failed reload), else the error panel, else the loading rows.
template <class T>
class SettingsPage : public SettingsPageBase {
public:
    using Builder = std::function<QWidget*(const T&)>;
    template <class H>
    SettingsPage(state::ProviderScope& scope, const H& handle, Params params, Builder builder,
                 QWidget* parent = nullptr)
        : SettingsPageBase(scope, std::move(params), parent)
        , m_builder(std::move(builder))
        , m_value(state::AsyncValue<T>::loading()) {
        // Providers live for the whole program (they are defined at namespace scope).
        const H* h = &handle;
        m_settle = [this, h]() -> QCoro::Task<> { co_await m_scope.future(*h); };
        m_retry = [this, h] { m_scope.invalidate(*h); };
        m_watch = [this, h] {
            m_value = m_scope.watch(this, *h, [this](const state::AsyncValue<T>& v) {
                m_value = v;
                render(false);
            });
        };
    }

    const state::AsyncValue<T>& value() const { return m_value; }
    // Builds the data again (a filter of the page changed).
    void rerender() { render(true); }

protected:
    QCoro::Task<> settled() override { return m_settle(); }
    // Follows the list; the screen calls it last in its constructor, once the state its
    // builder reads is made.
    void start() {
        m_watch();
        render(false);
    }

private:
    void render(bool force) {
        if (m_value.hasValue()) {
            if (!force && shown() == Shown::data && m_built && *m_built == m_value.value())
                return;
            m_built = m_value.value();
            showData(m_builder(*m_built), Shown::data);
        } else if (m_value.hasError() && !m_value.isLoading()) {
            m_built.reset();
            showData(ui::errorPanel(m_value.error(), m_retry), Shown::error);
        } else if (shown() != Shown::loading || !dataWidget()) {
            m_built.reset();
            showData(ui::loadingPanel(), Shown::loading);
        }
    }

    Builder m_builder;
    state::AsyncValue<T> m_value;
    std::optional<T> m_built;
    std::function<QCoro::Task<>()> m_settle;
    std::function<void()> m_retry;
    std::function<void()> m_watch;
};

// ---- Form fields ------------------------------------------------------------------------------

// What an on-screen keyboard capitalises (no change of case is applied to what is typed).
enum class Caps { none, characters, words, sentences };

// A labelled single-line input over a text the form owns, then 12 px of space. Filters, in
// order: digits only, phone characters ("[0-9 +]"), the length limit.
class FormText : public ui::ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QString label;
        // The edited text, owned by the calling form; kept in step with every change.
        QString* controller = nullptr;
        QString hint = {};
        bool optional = false;
        bool digits = false;
        bool phone = false;
        bool obscure = false;
        Caps caps = Caps::none;
        std::optional<int> maxLength = std::nullopt;
        std::function<void()> onChanged = {};
    };
    explicit FormText(Params params, QWidget* parent = nullptr);

    ui::TextField* field() const { return m_field; }
    ui::Field* frame() const { return m_frame; }
    QString text() const;
    void setText(const QString& text);
    // Keeps only what the filters let through.
    static QString filtered(const QString& text, bool digits, bool phone,
                            std::optional<int> maxLength);

private:
    Params m_p;
    ui::Field* m_frame;
    ui::TextField* m_field;
};

// The whole number a typed amount reads as (nothing for an empty or unreadable text).
std::optional<qint64> wholeNumber(const QString& text);

// A price box of the grids: digits only, at most 6, right-aligned, small, hint "—", unit "F".
ui::TextField* priceBox(QString* controller, std::function<void()> onChanged,
                        const QString& hint = QStringLiteral("—"), int width = -1);

// The title over an optional caption, filling the width, and a switch at the right.
class ActiveSwitch : public ui::ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        bool value;
        std::function<void(bool)> onChanged;
        QString title;
        QString subtitle = {};
    };
    explicit ActiveSwitch(Params params, QWidget* parent = nullptr);
    ui::Switch* toggle() const { return m_switch; }
    bool value() const;
    void setValue(bool on);

private:
    ui::Switch* m_switch;
};

// ---- The form sheet ---------------------------------------------------------------------------

class FormSheetState;

// The switch of a record's flag in a form: it sets `*value` and refreshes the sheet.
ActiveSwitch* formFlag(bool* value, FormSheetState& sheet, const QString& title,
                       const QString& caption);

struct FormSheet {
    QString title;
    char16_t icon = 0;
    // Builds the body once; the form calls `sheet.rebuild()` after a change that bears on
    // validity or on what the body shows, and registers with `sheet.onRebuild` what follows it.
    std::function<QWidget*(FormSheetState& sheet)> builder;
    std::function<bool()> valid;
    // Completes once the server has accepted the record; throws ApiError when it refuses.
    std::function<QCoro::Task<>()> save;
    QString subtitle = {};
    QString saveLabel = {};
    // What the save is, for the log.
    QString name = {};
};

// The sheet's body, its error banner and its footer ("Annuler", the save button). While the
// save runs the sheet is held (no close, no dismissal, "Annuler" disabled) and the form is
// read-only, so a created record is never hidden by a closed sheet nor made twice.
class FormSheetState : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit FormSheetState(FormSheet sheet, QWidget* parent = nullptr);

    void rebuild();
    void onRebuild(std::function<void()> follow);
    bool isBusy() const { return m_busy.on(); }
    std::optional<QString> error() const { return m_error; }
    ui::Button* saveButton() const { return m_save; }
    ui::Button* cancelButton() const { return m_cancel; }
    ui::RichLabel* errorBanner() const { return m_banner; }
    QWidget* body() const { return m_body; }
    QWidget* footer() const { return m_footer; }
    // Starts the save when the form is valid and no save runs.
    void trySave();
    // Enter in `field` saves the form (the fields built with the body are already followed).
    void submitsWith(ui::TextField* field);

private:
    QCoro::Task<> save();
    void setError(std::optional<QString> error);

    FormSheet m_sheet;
    ui::Busy m_busy;
    std::optional<QString> m_error;
    QWidget* m_body = nullptr;
    QWidget* m_bannerBox = nullptr;
    ui::RichLabel* m_banner = nullptr;
    QWidget* m_footer = nullptr;
    ui::Button* m_cancel = nullptr;
    ui::Button* m_save = nullptr;
    QList<std::function<void()>> m_follow;
    QPointer<QWidget> m_focusBefore;
};

// Opens the form in a sheet (bottom sheet in the compact layout, else a dialog of 560); true
// only when it closed itself after a successful save.
QCoro::Task<bool> showFormSheet(QWidget* context, FormSheet sheet);

} // namespace ovra::features
