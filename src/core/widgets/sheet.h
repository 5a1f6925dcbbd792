#pragma once

// Modal content, questions and feedback: showAppSheet opens content as a bottom sheet in the
// compact layout and as a centred dialog otherwise, and is awaited for the value the content
// closes it with; SheetLayout is the common frame of that content; confirm asks a yes/no
// question; toast shows a one-line snack bar.

#include "core/theme/tone.h"
#include "core/widgets/overlay_host.h"

#include <any>
#include <functional>
#include <optional>

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace ovra::ui {

class RichLabel;
class VScroll;

inline constexpr qreal kSheetMaxWidth = 560;

// Builds the content of a sheet; the sheet owns what it returns.
using SheetBuilder = std::function<QWidget*()>;

// Opens the sheet without waiting (the route tells when and how it ends).
SheetRoute* openAppSheet(QWidget* context, const SheetBuilder& builder,
                         qreal maxWidth = kSheetMaxWidth);

// Opens the sheet and completes with the value it was closed with, or nothing when it was
// dismissed (tap outside, drag down, Escape, close button) or closed with a value of another
// type.
template <class R>
QCoro::Task<std::optional<R>> awaitRoute(SheetRoute* route) {
    // A named awaiter: GCC 12 may destroy a temporary awaiter twice.
    SheetResult awaiter{route->state()};
    const std::optional<std::any> result = co_await awaiter;
    if (!result || !result->has_value())
        co_return std::nullopt;
    if (const R* value = std::any_cast<R>(&*result))
        co_return *value;
    co_return std::nullopt;
}

template <class R>
QCoro::Task<std::optional<R>> showAppSheet(QWidget* context, SheetBuilder builder,
                                           qreal maxWidth = kSheetMaxWidth) {
    co_return co_await awaitRoute<R>(openAppSheet(context, builder, maxWidth));
}

// Opens `page` over the whole window of `context` (the page paints its own surface; Escape
// dismisses it) and completes like showAppSheet.
SheetRoute* openAppPage(QWidget* context, QWidget* page);
template <class R>
QCoro::Task<std::optional<R>> showAppPage(QWidget* context, QWidget* page) {
    co_return co_await awaitRoute<R>(openAppPage(context, page));
}

// Closes the sheet that holds `inside` with a value (what the content does when done).
void closeSheet(QWidget* inside, std::any value);
template <class R>
void closeSheet(QWidget* inside, R value) {
    closeSheet(inside, std::any(std::move(value)));
}
// Closes the sheet that holds `inside` without a value, unless it is kept from dismissal.
void dismissSheet(QWidget* inside);
// The sheet holding `inside`, if any.
SheetRoute* sheetOf(const QWidget* inside);
// While `hold`, the agent cannot dismiss the sheet holding `inside`: its close button is
// disabled and taps outside, Escape and drags are ignored (a request of its content runs).
void holdSheet(QWidget* inside, bool hold);

// Square toned icon tile: radius 10, 1 px border, icon at 0.46 of the side. Neutral tiles are
// `surface` with the card shadow; other tones take the tone's fill, border and colour.
class FeaturedIcon : public ThemedWidget {
    Q_OBJECT
public:
    explicit FeaturedIcon(char16_t icon, Tone tone = Tone::neutral, qreal size = 48,
                          QWidget* parent = nullptr);
    void setIcon(char16_t icon);
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }
    char16_t icon() const { return m_icon; }
    qreal side() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    char16_t m_icon;
    Tone m_tone;
    qreal m_size;
};

// The frame of sheet content: a header (icon tile, title, subtitle, close button), a body
// that scrolls when taller than the room left, and an optional footer under a divider.
class SheetLayout : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        QString title = {};
        QString subtitle = {};
        char16_t icon = 0;
        Tone tone = Tone::neutral;
        QWidget* body = nullptr;
        QWidget* footer = nullptr;
    };
    explicit SheetLayout(Params params, QWidget* parent = nullptr);

    RichLabel* titleLabel() const { return m_title; }
    RichLabel* subtitleLabel() const { return m_subtitle; }
    FeaturedIcon* iconTile() const { return m_tile; }
    QWidget* closeButton() const { return m_close; }
    VScroll* bodyArea() const { return m_scroll; }
    QWidget* body() const { return m_body; }
    QWidget* footer() const { return m_footer; }
    QWidget* header() const { return m_header; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    QWidget* m_header;
    FeaturedIcon* m_tile = nullptr;
    RichLabel* m_title;
    RichLabel* m_subtitle = nullptr;
    QWidget* m_close;
    VScroll* m_scroll;
    QWidget* m_bodyBox;
    QWidget* m_body;
    QWidget* m_footerBox = nullptr;
    QWidget* m_footer;
};

// A row of buttons sharing the width equally, 12 apart (the footer of most sheets); a button
// whose label needs more than its share takes what it needs, the others sharing the rest.
QWidget* buttonRow(const QList<QWidget*>& buttons, int gap = 12);
// The widths of a row of controls sharing `room` as buttonRow does, given what each needs.
QList<int> shareWidths(const QList<int>& needs, int room);

// Asks a yes/no question in a sheet of at most 440 wide: "Annuler" (outlined) and a filled
// button labelled `confirmLabel`. True only when the confirming button was pressed.
QCoro::Task<bool> confirm(QWidget* context, QString confirmLabel, char16_t icon, QString message,
                          QString title, Tone tone = Tone::brand);

// Shows a snack bar with the message at once, replacing the one shown; with `error`, the
// error icon instead of the success check. It stays 4 s and survives the navigation that
// follows.
void toast(QWidget* context, const QString& message, bool error = false);
// The same in a tone of its own: `neutral` for what is neither a success nor a failure.
void toast(QWidget* context, const QString& message, ToastTone tone);

} // namespace ovra::ui
