#pragma once

// The direction's tariffs on "/admin/rates": the hold tariffs with the company's free-price
// switch, and the parcel price grid from one origin station by destination and size.

#include "core/direction_repository.h"
#include "core/state/async_value.h"
#include "features/direction/admin_pattern.h"

#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QPointer>

class QBoxLayout;

namespace ovra::ui {
class DropDown;
class PageHeader;
class SegmentedBase;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

class ActiveSwitch;

// The parcel grid of one origin: a price box per (active station, size), the origin's own
// included though not shown, and the save of the whole grid.
class ParcelGridEditor : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit ParcelGridEditor(state::ProviderScope& scope, QWidget* parent = nullptr);

    std::optional<QString> origin() const { return m_origin; }
    // By value: callers pass an id of the station list, which a stations update clears.
    void chooseOrigin(QString stationId);
    // The origin whose grid the texts hold.
    std::optional<QString> textsFor() const { return m_textsFor; }
    // The held text of a cell (nothing when the texts hold no such cell).
    std::optional<QString> text(const ParcelGridKey& key) const;
    ui::TextField* box(const ParcelGridKey& key) const;
    void setText(const ParcelGridKey& key, const QString& text);
    ui::Button* saveButton() const { return m_save; }
    ui::DropDown* originMenu() const { return m_originMenu; }
    // Some held price is above 0 and below 100: the save waits until it is mended.
    bool hasLowPrice() const;
    bool canSave() const;
    // What a save sends: every held price of at least 100, then the loaded prices of the
    // stations the page does not show (inactive ones), unchanged.
    ParcelGrid cellsToSend() const;

    QCoro::Task<> save();

protected:
    void themeChanged() override;

private:
    struct Cell {
        ParcelGridKey key;
        QString text;
        QPointer<ui::TextField> box;
    };
    void stationsChanged(const state::AsyncValue<QList<AdminStation>>& v);
    void gridChanged(const QString& origin, const state::AsyncValue<ParcelGrid>& v);
    void load(const QString& origin, const ParcelGrid& grid);
    void render();
    void refresh();

    state::ProviderScope& m_scope;
    QList<AdminStation> m_active;
    std::optional<QString> m_origin;
    std::optional<QString> m_textsFor;
    std::vector<std::unique_ptr<Cell>> m_cells;
    QHash<ParcelGridKey, Cell*> m_index;
    // The grid last read for the origin of the texts, for the cells the page does not show.
    ParcelGrid m_loaded;
    ui::Busy m_saving;
    QPointer<QObject> m_gridWatch;
    ui::Button* m_save;
    QBoxLayout* m_top;
    ui::DropDown* m_originMenu;
    QWidget* m_bodyBox;
    QPointer<QWidget> m_body;
    ui::RichLabel* m_lowNote;
};

class RatesAdminScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    enum class Tab { cargo, parcels };
    explicit RatesAdminScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    ui::PageHeader* header() const;
    ui::SegmentedBase* tabs() const;
    ParcelGridEditor* gridEditor() const { return m_grid; }
    ActiveSwitch* freePriceSwitch() const { return m_freeSwitch; }

    // The tariff sheet, for a new tariff when `rate` is absent.
    QCoro::Task<> editCargo(std::optional<AdminCargoRate> rate);
    QCoro::Task<> setFreePrice(bool on);

    struct CargoValues {
        bool freight = false;
        QString label, price;
        bool active = true;
    };
    static bool valid(const CargoValues& v);
    static json::Ordered body(const CargoValues& v, bool editing);

protected:
    void themeChanged() override;

private:
    void buildTop();
    void buildBody();
    QWidget* cargo(const QList<AdminCargoRate>& rates);
    void showFreePrice();

    state::ProviderScope& m_scope;
    Tab m_tab = Tab::cargo;
    int m_compact = -1;
    QWidget* m_topBox;
    QWidget* m_bodyBox;
    QPointer<ui::PageHeader> m_header;
    QPointer<ui::SegmentedBase> m_tabs;
    QPointer<QWidget> m_body;
    QPointer<ParcelGridEditor> m_grid;
    QPointer<ActiveSwitch> m_freeSwitch;
    state::AsyncValue<bool> m_freePrice = state::AsyncValue<bool>::loading();
    ui::Busy m_editing;
    ui::Busy m_switching;
};

} // namespace ovra::features
