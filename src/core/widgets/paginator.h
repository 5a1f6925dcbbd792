#pragma once

// Long lists a page at a time: the page bar (range, page size, page buttons) and the pager of
// a list held in memory.

#include "core/models.h"
#include "core/theme/app_context.h"

#include <functional>

#include <QAbstractButton>
#include <QList>
#include <QPointer>

namespace ovra::ui {

class DropDown;

class Paginator : public ThemedWidget {
    Q_OBJECT
public:
    struct Params {
        int page = 1;
        int pageSize = 20;
        int total = 0;
        std::function<void(int)> onPage = {};
        std::function<void(int)> onPageSize = {};
        QString unit = {};
        QList<int> sizes = {10, 20, 50, 100};
    };
    explicit Paginator(Params params, QWidget* parent = nullptr);

    // The owner's new page, size or total (the bar keeps nothing of its own).
    void setState(int page, int pageSize, int total);

    static int pageCount(int total, int pageSize);
    // "Aucun résultat", or first–last sur total unit.
    static QString rangeText(int page, int pageSize, int total, const QString& unit);
    // The page numbers to show, 0 standing for a gap ("…").
    static QList<int> numbers(int page, int pages);

    int page() const { return m_p.page; }
    bool isCompactForm() const { return m_compactForm; }
    // The navigation buttons by their label ("Première page", "Page précédente", "Page
    // suivante", "Dernière page"), and the page buttons.
    QAbstractButton* navButton(const QString& label) const;
    QList<QAbstractButton*> pageButtons() const;
    DropDown* sizeMenu() const;

protected:
    void themeChanged() override;

private:
    void rebuild();
    Params m_p;
    bool m_compactForm = false;
    QPointer<DropDown> m_sizeMenu;
};

// Pages a list in memory. With more than 10 items it shows the builder's output for the
// current page, a divider and a Paginator; with 10 or fewer, the whole list and no bar. The
// page and size stay while the owner passes new lists; the page is only clamped. With `fill`,
// the builder's control is made once per layout class and each other page or list is put
// into it.
class PagedBase : public ThemedWidget {
    Q_OBJECT
public:
    explicit PagedBase(QString unit, int pageSize, QWidget* parent = nullptr);
    int storedPage() const { return m_page; }
    int pageSize() const { return m_size; }
    Paginator* paginator() const { return m_bar; }
    QWidget* body() const { return m_body; }

protected:
    virtual int itemCount() const = 0;
    // Builds the control of one page (1-based, already clamped).
    virtual QWidget* buildPage(int page, int pageSize, int* clampedPage) = 0;
    // Puts a page into the control buildPage made; false when it has to be made anew.
    virtual bool fillPage(QWidget* body, int page, int pageSize, int* clampedPage) = 0;
    void rebuild();
    // A page built for another layout class (a list where a table goes) is built again.
    void themeChanged() override;

private:
    // The divider and bar under the page, for the list as it is now.
    void showBar(int shownPage);
    QString m_unit;
    int m_page = 1;
    int m_size;
    int m_builtLayout = -1; // the layout class the shown page was built in
    QWidget* m_body = nullptr;
    QWidget* m_divider = nullptr;
    Paginator* m_bar = nullptr;
};

template <class T>
class Paged : public PagedBase {
public:
    struct Params {
        QList<T> items;
        std::function<QWidget*(const QList<T>&)> builder;
        QString unit = {};
        int pageSize = 20;
        // Puts a page into the control the builder made for an earlier page; false when it
        // cannot and a new one is to be built. Without it every page is built anew.
        std::function<bool(QWidget*, const QList<T>&)> fill = {};
    };
    explicit Paged(Params params, QWidget* parent = nullptr)
        : PagedBase(params.unit, params.pageSize, parent)
        , m_items(std::move(params.items))
        , m_builder(std::move(params.builder))
        , m_fill(std::move(params.fill)) {
        rebuild();
    }
    void setItems(QList<T> items) {
        m_items = std::move(items);
        rebuild();
    }
    const QList<T>& items() const { return m_items; }

protected:
    int itemCount() const override { return int(m_items.size()); }
    QWidget* buildPage(int page, int pageSize, int* clampedPage) override {
        return m_builder(pageItems(page, pageSize, clampedPage));
    }
    bool fillPage(QWidget* body, int page, int pageSize, int* clampedPage) override {
        return m_fill && m_fill(body, pageItems(page, pageSize, clampedPage));
    }

private:
    QList<T> pageItems(int page, int pageSize, int* clampedPage) const {
        if (m_items.size() <= 10) {
            *clampedPage = 1;
            return m_items;
        }
        const PageOf<T> slice = PageOf<T>::slice(m_items, page, pageSize);
        *clampedPage = int(slice.page);
        return slice.items;
    }

    QList<T> m_items;
    std::function<QWidget*(const QList<T>&)> m_builder;
    std::function<bool(QWidget*, const QList<T>&)> m_fill;
};

} // namespace ovra::ui
