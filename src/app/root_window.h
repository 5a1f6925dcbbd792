#pragma once

// The application's one window: it follows the theme mode and shows what the router decides
// (the splash, the login page, the shell with its pages, or the page of an unknown location).

#include "core/async.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"

#include <QPointer>

class QStackedLayout;

namespace ovra::app {

class AppShell;
class Router;

class RootWindow : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit RootWindow(state::ProviderScope& scope, QWidget* parent = nullptr);
    ~RootWindow() override;

    Router* router() const { return m_router.get(); }
    // The page shown now (the shell while signed in).
    QWidget* currentPage() const;
    AppShell* shell() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void sync();
    void showTop(QWidget* page, const void* key);
    void applyThemeMode();

    state::ProviderScope* m_scope;
    std::shared_ptr<Router> m_router;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_top;
    const void* m_topKey = nullptr;
    QPointer<AppShell> m_shell;
    UnexpectedErrorHandler m_previousHandler;
};

} // namespace ovra::app
