#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ovra::state {

// What a future provider holds: loading, a value or an error. A reload keeps the last value,
// and so does a failed reload, so screens can keep showing what they had.
template <class T>
class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue{}; }
    static AsyncValue data(T v) {
        AsyncValue a;
        a.m_loading = false;
        a.m_value.emplace(std::move(v));
        return a;
    }
    static AsyncValue failure(std::exception_ptr e, std::optional<T> previous = std::nullopt) {
        AsyncValue a;
        a.m_loading = false;
        a.m_error = std::move(e);
        a.m_value = std::move(previous);
        return a;
    }

    // The same value and error, marked as loading again.
    AsyncValue reloading() const {
        AsyncValue a = *this;
        a.m_loading = true;
        return a;
    }

    bool isLoading() const { return m_loading; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return static_cast<bool>(m_error); }

    const T& value() const {
        if (!m_value) {
            if (m_error)
                std::rethrow_exception(m_error);
            throw std::logic_error("AsyncValue has no value yet");
        }
        return *m_value;
    }
    const std::optional<T>& valueOrNull() const { return m_value; }
    std::exception_ptr error() const { return m_error; }

    // Rethrows the error, if any, so callers can catch it by type.
    void rethrowIfError() const {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    AsyncValue() = default;
    bool m_loading = true;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

} // namespace ovra::state
