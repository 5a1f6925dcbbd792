#pragma once

// Shows a future provider's value: the data through a builder, an error as ErrorState,
// placeholder rows while no value is at hand; a reload over earlier data keeps showing the
// data, so a refresh never blanks the page.

#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/widgets/states.h"

#include <concepts>
#include <functional>
#include <optional>

#include <QVBoxLayout>

namespace ovra::ui {

class AsyncBodyBase : public ThemedWidget {
    Q_OBJECT
public:
    enum class Shown { nothing, loading, data, error };
    explicit AsyncBodyBase(QWidget* parent = nullptr);
    Shown shown() const { return m_shown; }
    QWidget* current() const { return m_current; }

protected:
    // Puts `w` in place of what was shown (which is deleted).
    void show(QWidget* w, Shown what);
    Shown m_shown = Shown::nothing;

private:
    QVBoxLayout* m_layout;
    QWidget* m_current = nullptr;
};

template <class T>
class AsyncBody : public AsyncBodyBase {
public:
    struct Params {
        std::function<QWidget*(const T&)> data;
        std::function<void()> onRetry = {};
        std::function<QWidget*()> loading = {};
        // Puts new data into the widget `data` made, in place; false when that widget cannot
        // show it (another kind of body is needed), which makes one anew.
        std::function<bool(QWidget*, const T&)> update = {};
    };

    explicit AsyncBody(Params params, QWidget* parent = nullptr)
        : AsyncBodyBase(parent)
        , m_params(std::move(params)) {}

    // Follows a future provider (or family member) of the scope while this widget lives.
    template <class H>
    void bind(state::ProviderScope& scope, const H& handle) {
        setValue(scope.watch(this, handle, [this](const state::AsyncValue<T>& v) { setValue(v); }));
    }

    void setValue(const state::AsyncValue<T>& v) {
        if (v.hasValue() && !v.isLoading() && !v.hasError()) {
            showData(v.value());
        } else if (v.hasError() && !v.isLoading()) {
            m_built.reset();
            show(new ErrorState(v.error(), m_params.onRetry), Shown::error);
        } else if (!v.hasValue()) {
            m_built.reset();
            show(m_params.loading ? m_params.loading() : new LoadingRows(4), Shown::loading);
        } else if (m_shown != Shown::data) {
            showData(*v.valueOrNull()); // reloading over earlier data: show that data
        }
    }

private:
    void showData(const T& value) {
        if constexpr (std::equality_comparable<T>) {
            // The same data already on screen is kept as it is.
            if (m_shown == Shown::data && m_built && *m_built == value)
                return;
        }
        if (m_shown == Shown::data && m_params.update && m_params.update(current(), value)) {
            m_built.emplace(value);
            return;
        }
        m_built.emplace(value);
        show(m_params.data(value), Shown::data);
    }

    Params m_params;
    std::optional<T> m_built;
};

} // namespace ovra::ui
