#pragma once

// Theme access from any widget: the palette, the text styles and the layout class of the
// window the widget is in. One ThemeController per application holds the brightness; the
// compact variant follows each window's width. A change re-styles the live widgets in place
// (a ThemeEvent to every widget of the window), so no screen is rebuilt and nothing typed is
// lost.

#include "core/theme/theme.h"

#include <array>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ovra::ui {

class ThemeController : public QObject {
    Q_OBJECT
public:
    // The application's controller, made on first use (a QApplication must exist).
    static ThemeController& instance();

    Brightness brightness() const { return m_brightness; }
    // Re-styles every window; does nothing when the brightness is already in force.
    void setBrightness(Brightness brightness);

    const AppTheme& theme(Brightness brightness, bool compact) const;
    // The theme a widget sees: the current brightness, compact while its window is narrower
    // than 720 logical pixels.
    const AppTheme& themeFor(const QWidget* widget) const;

    // The layout class of the widget's window (popups and tooltips count as their owner's
    // window). Computed on every call from the current width.
    static LayoutSize layoutOf(const QWidget* widget);
    // The window whose width decides the layout class of `widget`.
    static const QWidget* layoutWindow(const QWidget* widget);

    // Sends a ThemeEvent to `root` and every widget below it.
    static void restyle(QWidget* root);

Q_SIGNALS:
    void brightnessChanged(Brightness brightness);
    // A window crossed a layout-class bound.
    void layoutChanged(QWidget* window, LayoutSize layout);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ThemeController(QObject* parent);
    Brightness m_brightness = Brightness::light;
    std::array<AppTheme, 4> m_themes;
    QPointer<QWidget> m_shownWindow;
};

// What a widget reads of its theme. Cheap to make; read it where it is used (paint, size
// hints), never keep it: the theme and the layout class change under a live widget.
class AppContext {
public:
    explicit AppContext(const QWidget* widget);

    const AppTheme& theme() const { return *m_theme; }
    const AppColors& colors() const { return m_theme->colors; }
    const TextStyles& text() const { return m_theme->text; }
    LayoutSize layout() const { return m_layout; }
    bool compact() const { return m_layout == LayoutSize::compact; }
    bool expanded() const { return m_layout == LayoutSize::expanded; }

    // Identifies what the widget sees (brightness and layout class), to tell a change.
    int key() const;

private:
    const AppTheme* m_theme;
    LayoutSize m_layout;
};

// Sent to every widget of a window when the brightness or its layout class changed.
class ThemeEvent : public QEvent {
public:
    ThemeEvent()
        : QEvent(type()) {}
    static QEvent::Type type();
};

// Base for the application's widgets: themeChanged() runs once before the first show and
// again whenever what the widget sees of the theme changes; then the widget is repainted and
// its size hints are asked again.
template <class Base>
class Themed : public Base {
public:
    using Base::Base;

protected:
    // Re-applies what the widget keeps of the theme (child visibility, spacings, fonts of Qt
    // widgets inside). Widgets that read the theme while painting need nothing here.
    virtual void themeChanged() {}

    // A widget moved to another window after being styled (a page built, and polished, before
    // it joined the shown window) is styled again by the controller, with all below it.
    bool event(QEvent* e) override {
        if (e->type() == ThemeEvent::type()) {
            syncTheme();
            return true;
        }
        if (e->type() == QEvent::Polish)
            syncTheme();
        return Base::event(e);
    }

    void syncTheme() {
        const int key = AppContext(this).key();
        if (key == m_seenKey)
            return;
        m_seenKey = key;
        themeChanged();
        this->updateGeometry();
        this->update();
    }

private:
    int m_seenKey = -1;
};

using ThemedWidget = Themed<QWidget>;

} // namespace ovra::ui
