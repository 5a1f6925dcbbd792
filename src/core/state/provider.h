#pragma once

// A small reactive state container: providers are lazily computed shared values owned by one
// scope. A provider may watch others (and is recomputed when they change) or read them (and is
// not). Future providers hold the outcome of a coroutine and are disposed when nothing watches
// them any more; families hold one future provider per key. The graph's nodes are in node.h,
// the kinds of provider in provider_kinds.h; this file holds the scope that owns them.

#include "core/async.h"
#include "core/state/node.h"
#include "core/state/provider_kinds.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::state {

// ---------------------------------------------------------------------------------------
// The scope

// A listener registration. Released with the owner object, or by cancel().
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<Node> node, std::function<void()> cancel)
        : m_node(std::move(node))
        , m_cancel(std::move(cancel)) {}
    void cancel() {
        if (m_cancel && !m_node.expired())
            m_cancel();
        m_cancel = nullptr;
    }

private:
    std::weak_ptr<Node> m_node;
    std::function<void()> m_cancel;
};

class ProviderScope : public QObject {
    Q_OBJECT
public:
    explicit ProviderScope(std::vector<Override> overrides = {}, QObject* parent = nullptr);
    ~ProviderScope() override;

    template <class H>
    auto read(const H& handle) {
        auto node = nodeFor(handle);
        auto value = node->get();
        node->scheduleDisposeCheck();
        return value;
    }

    // Returns the current value and calls `cb` with every later one, while `owner` lives.
    template <class H, class F>
    auto watch(QObject* owner, const H& handle, F&& cb) {
        auto node = nodeFor(handle);
        auto value = node->get();
        node->addListener(owner, std::forward<F>(cb));
        return value;
    }

    // Calls `cb(previous, next)` on every change, while `owner` lives.
    template <class H, class F>
    Subscription listen(QObject* owner, const H& handle, F&& cb, bool fireImmediately = false) {
        auto node = nodeFor(handle);
        using V = std::decay_t<decltype(node->get())>;
        auto previous = std::make_shared<std::optional<V>>(node->get());
        if (fireImmediately)
            cb(std::optional<V>{}, **previous);
        auto callback = std::function<void(const std::optional<V>&, const V&)>(std::forward<F>(cb));
        quint64 id = node->addListener(owner, [previous, callback](const V& next) {
            std::optional<V> prev = std::move(*previous);
            *previous = next;
            callback(prev, next);
        });
        std::weak_ptr<Node> weak = node;
        return Subscription(weak, [weak, id] {
            if (auto n =
                    std::static_pointer_cast<typename decltype(node)::element_type>(weak.lock()))
                n->removeListener(id);
        });
    }

    // The value of a future provider once it settles (its error is thrown).
    // The provider stays alive until it settles, even when nothing watches it.
    template <class H>
    QCoro::Task<typename H::Result> future(const H& handle) {
        return pinnedResult(nodeFor(handle));
    }

    template <class N>
    std::shared_ptr<N> notifier(const NotifierProvider<N>& provider) {
        return nodeFor(provider)->notifierPtr();
    }

    template <class H>
    void invalidate(const H& handle);

    // While a batch lives, a future provider that several changes reach starts again once,
    // when the last batch ends (one reload for a change made of several steps).
    class Batch {
    public:
        explicit Batch(ProviderScope& scope);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        QPointer<ProviderScope> m_scope;
    };

    // True while the provider (or family member) has a live node in this scope.
    template <class H>
    bool isAlive(const H& handle) const;

    // Node lookup, creating it on first use.
    template <class H>
    auto nodeFor(const H& handle);

    // Within a batch, keeps the node's restart for the batch's end; false outside one.
    bool defer(Node& node);

private:
    friend class Node;
    struct FamilyStoreBase {
        virtual ~FamilyStoreBase() = default;
        virtual std::vector<std::shared_ptr<Node>> nodes() const = 0;
    };
    template <class K>
    struct FamilyStore final : FamilyStoreBase {
        std::unordered_map<K, std::shared_ptr<Node>, QtKeyHash<K>> map;
        std::vector<std::shared_ptr<Node>> nodes() const override {
            std::vector<std::shared_ptr<Node>> out;
            out.reserve(map.size());
            for (const auto& [k, n] : map)
                out.push_back(n);
            return out;
        }
    };

    void scheduleDisposeCheck(const std::shared_ptr<Node>& node);
    void runDisposeChecks();
    void restartDeferred();
    template <class T>
    static QCoro::Task<T> pinnedResult(std::shared_ptr<FutureNode<T>> node) {
        Node::Pin pin(node);
        co_return co_await node->result(node);
    }

    std::unordered_map<const void*, std::shared_ptr<Node>> m_nodes;
    std::unordered_map<const void*, std::unique_ptr<FamilyStoreBase>> m_families;
    std::unordered_map<const void*, Override::Factory> m_overrides;
    std::vector<std::weak_ptr<Node>> m_disposeCandidates;
    bool m_disposeScheduled = false;
    int m_batches = 0;
    std::vector<std::weak_ptr<Node>> m_deferred;
    bool m_destroying = false;
};

// ---------------------------------------------------------------------------------------
// Template definitions

template <class V>
quint64 ValueNode<V>::addListener(QObject* owner, Callback cb) {
    const quint64 id = m_nextListener++;
    Listener l{id, std::move(cb), {}};
    if (owner) {
        std::weak_ptr<Node> weak = this->weak_from_this();
        l.ownerGone = QObject::connect(owner, &QObject::destroyed, &this->scope(), [weak, id] {
            if (auto n = std::static_pointer_cast<ValueNode<V>>(weak.lock()))
                n->removeListener(id);
        });
    }
    m_listeners.push_back(std::move(l));
    return id;
}

template <class V>
void ValueNode<V>::removeListener(quint64 id) {
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (it->id == id) {
            QObject::disconnect(it->ownerGone);
            m_listeners.erase(it);
            break;
        }
    }
    this->scheduleDisposeCheck();
}

template <class V>
void ValueNode<V>::publish(bool settledOnly) {
    auto self = this->shared_from_this();
    std::vector<quint64> ids;
    ids.reserve(m_listeners.size());
    for (const auto& l : m_listeners)
        ids.push_back(l.id);
    for (quint64 id : ids) {
        // A listener may remove others (or itself) while we call them.
        for (const auto& l : m_listeners) {
            if (l.id == id) {
                Callback cb = l.cb;
                // One listener's failure is no reason to keep the value from the others, nor
                // from the dependents and waiters after them: it goes to the handler.
                try {
                    cb(get());
                } catch (...) {
                    reportUnexpected(std::current_exception());
                }
                break;
            }
        }
        if (this->isDisposed())
            return;
    }
    this->notifyDependents(settledOnly);
}

template <class H>
auto ProviderScope::nodeFor(const H& handle) {
    using NodeT = typename H::NodeType;
    if constexpr (requires { handle.family(); }) {
        using K = std::decay_t<decltype(handle.key())>;
        auto& slot = m_families[handle.family()->identity()];
        if (!slot)
            slot = std::make_unique<FamilyStore<K>>();
        auto& store = static_cast<FamilyStore<K>&>(*slot);
        auto it = store.map.find(handle.key());
        if (it != store.map.end())
            return std::static_pointer_cast<NodeT>(it->second);
        std::shared_ptr<Node> node = handle.family()->makeNode(*this, handle.key());
        store.map.emplace(handle.key(), node);
        node->m_unregister = [&store, key = handle.key()] { store.map.erase(key); };
        return std::static_pointer_cast<NodeT>(node);
    } else {
        const void* id = handle.identity();
        auto it = m_nodes.find(id);
        if (it != m_nodes.end())
            return std::static_pointer_cast<NodeT>(it->second);
        auto ov = m_overrides.find(id);
        std::shared_ptr<Node> node =
            ov != m_overrides.end() ? ov->second(*this) : handle.makeNode(*this);
        m_nodes.emplace(id, node);
        node->m_unregister = [this, id] { m_nodes.erase(id); };
        return std::static_pointer_cast<NodeT>(node);
    }
}

template <class H>
void ProviderScope::invalidate(const H& handle) {
    if constexpr (requires { typename H::Member; }) {
        // A whole family: every key of it.
        auto it = m_families.find(handle.identity());
        if (it == m_families.end())
            return;
        for (const auto& node : it->second->nodes())
            if (!node->isDisposed())
                node->invalidate();
    } else if constexpr (requires { handle.family(); }) {
        using K = std::decay_t<decltype(handle.key())>;
        auto it = m_families.find(handle.family()->identity());
        if (it == m_families.end())
            return;
        auto& store = static_cast<FamilyStore<K>&>(*it->second);
        auto n = store.map.find(handle.key());
        if (n != store.map.end()) {
            auto keep = n->second;
            keep->invalidate();
        }
    } else {
        auto it = m_nodes.find(handle.identity());
        if (it != m_nodes.end()) {
            auto keep = it->second;
            keep->invalidate();
        }
    }
}

template <class H>
bool ProviderScope::isAlive(const H& handle) const {
    if constexpr (requires { handle.family(); }) {
        using K = std::decay_t<decltype(handle.key())>;
        auto it = m_families.find(handle.family()->identity());
        if (it == m_families.end())
            return false;
        const auto& store = static_cast<const FamilyStore<K>&>(*it->second);
        return store.map.count(handle.key()) > 0;
    } else {
        return m_nodes.count(handle.identity()) > 0;
    }
}

inline std::shared_ptr<Node> Ref::current() const {
    auto node = m_self.lock();
    if (node && (node->generation() != m_generation || node->isDisposed()))
        return nullptr;
    return node;
}

template <class H>
auto Ref::watch(const H& handle) const {
    auto dep = m_scope->nodeFor(handle);
    auto value = dep->get();
    if (auto self = current())
        self->addDependency(dep, Edge::value);
    else
        dep->scheduleDisposeCheck();
    return value;
}

template <class H>
auto Ref::read(const H& handle) const {
    return m_scope->read(handle);
}

template <class H>
auto Ref::watchFuture(const H& handle) const {
    auto dep = m_scope->nodeFor(handle);
    if (auto self = current())
        self->addDependency(dep, Edge::future);
    else
        dep->scheduleDisposeCheck();
    return dep->result(dep);
}

template <class H>
void Ref::invalidate(const H& handle) const {
    m_scope->invalidate(handle);
}

} // namespace ovra::state
