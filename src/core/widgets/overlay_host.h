#pragma once

// The layer above a window's pages that holds its modal sheets and dialogs (stacked, each
// awaited for its result) and its snack bars. It lives inside the window and covers it, so
// overlays never leave the window and outlive the page that opened them.

#include "core/theme/app_context.h"

#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace ovra::ui {

class OverlayHost;
class RichLabel;

// What a waiting caller learns of a sheet: the value it was closed with, or none.
struct SheetState {
    bool done = false;
    std::optional<std::any> result;
    std::coroutine_handle<> waiter;
};

// Awaits the end of a sheet; resumes from the event loop, never inside the click that closed
// the sheet.
struct SheetResult {
    std::shared_ptr<SheetState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    std::optional<std::any> await_resume() const { return state->result; }
};

// The surface of one sheet: rounded `surface` box holding the content.
class SheetFrame : public ThemedWidget {
    Q_OBJECT
public:
    SheetFrame(bool bottomSheet, QWidget* parent);
    bool isBottomSheet() const { return m_bottom; }
    // A full page paints its own surface: the frame paints nothing.
    void setBare(bool bare) { m_bare = bare; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_bottom;
    bool m_bare = false;
    bool m_dragging = false;
    QPointF m_pressAt;
    QElapsedTimer m_pressTime;
};

// One open sheet: its scrim over everything beneath and its frame, placed as a bottom sheet
// (compact layout) or a centred dialog; or a full page over the whole window that fades in.
class SheetRoute : public ThemedWidget {
    Q_OBJECT
public:
    SheetRoute(OverlayHost* host, QWidget* content, bool bottomSheet, qreal maxWidth,
               bool fullPage = false);
    ~SheetRoute() override;

    bool isBottomSheet() const { return m_bottom; }
    bool isFullPage() const { return m_fullPage; }
    qreal maxWidth() const { return m_maxWidth; }
    QWidget* content() const { return m_content; }
    SheetFrame* frame() const { return m_frame; }
    std::shared_ptr<SheetState> state() const { return m_state; }
    bool isClosed() const { return m_state->done; }
    // Where the frame rests once its entrance is over.
    QRect targetFrameGeometry() const;

    // Ends the sheet with a value, or with none (a dismissal).
    void finish(std::optional<std::any> value);
    // While false, the agent cannot dismiss the sheet (tap outside, Escape, drag, close
    // button): content whose request is running keeps its sheet until the answer is in.
    void setDismissible(bool on);
    bool isDismissible() const { return m_dismissible; }
    // A dismissal asked by the agent; ignored while the sheet is not dismissible.
    void dismiss();

    // Drag of a bottom sheet: moves it down by `dy`; released, it closes or returns.
    void dragBy(qreal dy);
    void endDrag(qreal velocity);

    void relayout();
    // Height covered by an on-screen keyboard at the bottom of the window (0 on desktops).
    int keyboardInset() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    OverlayHost* m_host;
    SheetFrame* m_frame;
    QPointer<QWidget> m_content;
    bool m_bottom;
    bool m_fullPage;
    qreal m_maxWidth;
    std::shared_ptr<SheetState> m_state;
    QPointer<QWidget> m_focusBefore;
    QVariantAnimation m_appear;
    qreal m_progress = 0;
    qreal m_drag = 0;
    bool m_pressOutside = false;
    bool m_dismissible = true;
};

// What a snack bar tells: a success (check), an error (alert), or a plain fact that is
// neither, such as a code read twice (information mark).
enum class ToastTone { success, error, neutral };

// A floating snack bar: icon, gap of 12, wrapping message in white on the dark background.
class SnackBar : public ThemedWidget {
    Q_OBJECT
public:
    SnackBar(const QString& message, ToastTone tone, QWidget* parent);
    QString message() const;
    ToastTone tone() const { return m_tone; }
    bool isError() const { return m_tone == ToastTone::error; }
    bool isLeaving() const { return m_leaving; }
    // Fades out and deletes itself.
    void leave();
    int heightFor(int width) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void setOpacity(qreal o);
    RichLabel* m_label;
    ToastTone m_tone;
    bool m_leaving = false;
    qreal m_opacity = 0;
    QVariantAnimation m_fade;
    QTimer m_life;
};

class OverlayHost : public ThemedWidget {
    Q_OBJECT
public:
    // The host of the window `context` is in (popups count as their owner's window); made on
    // first use unless `create` is false.
    static OverlayHost* of(const QWidget* context, bool create = true);
    ~OverlayHost() override;

    // Opens a sheet with `content` (owned by the sheet from now on). The layout class is read
    // once, now: a later resize does not turn a dialog into a bottom sheet.
    SheetRoute* open(QWidget* content, qreal maxWidth);
    // Opens `content` as a page over the whole window (it paints its own background).
    SheetRoute* openPage(QWidget* content);
    QList<SheetRoute*> routes() const;
    SheetRoute* topRoute() const;
    // Ends every open sheet with no value, held ones included, newest first (the session
    // ended: nothing of the last agent stays over the sign-in page).
    void closeAll();
    // True when `w` is covered by an open sheet of its window (it lies outside the top one).
    static bool isCovered(const QWidget* w);
    // The reason to give the focus to `to` with when it is moved there for the agent: after a
    // key (not a click or a touch) it wears its ring, as when Tab brings it there; a text
    // field takes it as it is, its text left unselected.
    static Qt::FocusReason movedFocusReason(const QWidget* to);
    // Whether the agent's last press was Tab or Shift+Tab (not another key, a click or a touch).
    static bool lastInputWasTab();

    SnackBar* showToast(const QString& message, ToastTone tone);
    SnackBar* currentToast() const { return m_toast; }
    // Room kept free under the snack bars (a bottom tab bar).
    void setToastInset(int bottom);
    // Snack bars stay above `bar` while it is shown (a page's own bottom bar with its main
    // button, which a toast must not cover).
    void keepToastsAbove(QWidget* bar);
    // How long a snack bar stays.
    static constexpr int kToastMs = 4000;
    // True for a moment after a sheet closed, and after one opened within a double click's
    // time of a press: presses then fall on nothing, so the second click of the double click
    // that closed (or opened) a sheet does not land on what lies under it.
    bool isShielding() const;

Q_SIGNALS:
    // A sheet or page over the window ended, and the focus went back to what it had before.
    void sheetClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void themeChanged() override;

private:
    explicit OverlayHost(QWidget* window);
    friend class SheetRoute;
    SheetRoute* push(SheetRoute* route);
    void routeClosed(SheetRoute* route);
    void updateInteractivity();
    void placeToast();
    void keepOnTop();
    void focusChanged(QWidget* old, QWidget* now);

    // Presses fall on nothing for `ms` (or longer when they already do).
    void shieldClicks(int ms);
    // Enter and Space meant for the page (not for a text field of it) fall on nothing for `ms`,
    // or until another key is pressed.
    void shieldKeys(int ms);
    bool shieldsKey(QObject* watched, QEvent* event);

    QWidget* m_window;
    QWidget* m_shield;
    QTimer m_shieldTime;
    QTimer m_keyShieldTime;
    QList<QPointer<SheetRoute>> m_routes;
    QPointer<SnackBar> m_toast;
    int m_toastInset = 0;
    QList<QPointer<QWidget>> m_toastFloors;
};

} // namespace ovra::ui
