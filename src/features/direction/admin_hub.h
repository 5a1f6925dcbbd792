#pragma once

// The direction's administration hub on "/admin": one row per administration page.

#include "core/state/provider.h"
#include "core/theme/app_context.h"

#include <QList>
#include <QString>

namespace ovra::ui {
class PageHeader;
}

namespace ovra::features {

class SettingsRow;

struct HubEntry {
    QString path;
    QString title;
    QString subtitle;
    char16_t icon;
};

// The eight pages, in the order the hub lists them.
QList<HubEntry> hubEntries();

class AdminHubScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit AdminHubScreen(state::ProviderScope& scope, QWidget* parent = nullptr);
    QList<SettingsRow*> rows() const;
    ui::PageHeader* header() const { return m_header; }

protected:
    void themeChanged() override;

private:
    state::ProviderScope& m_scope;
    ui::PageHeader* m_header;
    QWidget* m_gap;
};

} // namespace ovra::features
