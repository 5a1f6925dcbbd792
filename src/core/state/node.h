#pragma once

// The graph under the providers: a node per live provider with the edges to what it watched,
// the values objects outside the graph listen to, and what a computation sees of its scope.

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

namespace ovra::state {

class ProviderScope;
class Node;

// Thrown when a provider that must be overridden by the start-up is read without it.
class UnimplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Thrown into a computation that waited on a provider which was disposed meanwhile.
class ProviderDisposed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Edge {
    value,  // the dependent follows every change
    future, // the dependent awaited the result: it follows restarts, not the settling
};

class Node : public std::enable_shared_from_this<Node> {
public:
    Node(ProviderScope& scope, QString name, bool autoDispose);
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    ProviderScope& scope() const { return *m_scope; }
    const QString& name() const { return m_name; }
    quint64 generation() const { return m_generation; }

    // Marks this node's current value as outdated; watched nodes recompute at once.
    virtual void invalidate() = 0;

    void keepAlive() { m_keepAlive = true; }
    void onDispose(std::function<void()> fn) { m_onDispose.push_back(std::move(fn)); }

    bool isUsed() const { return listenerCount() > 0 || !m_dependents.empty() || m_pins > 0; }

    // Keeps the node from being disposed while someone awaits its result.
    class Pin {
    public:
        explicit Pin(std::shared_ptr<Node> node)
            : m_node(std::move(node)) {
            ++m_node->m_pins;
        }
        ~Pin() {
            --m_node->m_pins;
            m_node->scheduleDisposeCheck();
        }
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;

    private:
        std::shared_ptr<Node> m_node;
    };
    bool isDisposed() const { return m_disposed; }

protected:
    friend class ProviderScope;
    friend class Ref;

    // A watched dependency changed (or, for a future, began a new computation).
    virtual void dependencyChanged(Edge kind) = 0;
    virtual std::size_t listenerCount() const = 0;
    virtual void disposeValue() {}

    void addDependency(const std::shared_ptr<Node>& dependency, Edge kind);
    void clearDependencies();
    // Tells dependents of a change. A settled future only concerns value watchers.
    void notifyDependents(bool settledOnly);
    void beginGeneration() { ++m_generation; }
    void scheduleDisposeCheck();
    void dispose();

private:
    struct Dependent {
        Node* node;
        Edge kind;
    };
    void removeDependent(Node* node);

    ProviderScope* m_scope;
    QString m_name;
    bool m_autoDispose;
    bool m_keepAlive = false;
    bool m_disposed = false;
    quint64 m_generation = 0;
    int m_pins = 0;
    std::vector<std::shared_ptr<Node>> m_dependencies;
    std::vector<Dependent> m_dependents;
    std::vector<std::function<void()>> m_onDispose;
    std::function<void()> m_unregister;
};

// A node whose value can be listened to by objects outside the graph (screens, services).
template <class V>
class ValueNode : public Node {
public:
    using Callback = std::function<void(const V&)>;
    using Node::Node;
    ~ValueNode() override { dropListeners(); }

    virtual const V& get() = 0;

    quint64 addListener(QObject* owner, Callback cb);
    void removeListener(quint64 id);

protected:
    std::size_t listenerCount() const override { return m_listeners.size(); }
    void disposeValue() override { dropListeners(); }
    // Calls listeners with the current value, then tells dependents.
    void publish(bool settledOnly = false);

private:
    struct Listener {
        quint64 id;
        Callback cb;
        QMetaObject::Connection ownerGone;
    };
    void dropListeners() {
        for (auto& l : m_listeners)
            QObject::disconnect(l.ownerGone);
        m_listeners.clear();
    }
    std::vector<Listener> m_listeners;
    quint64 m_nextListener = 1;
};

// What a provider's computation sees of the scope. Cheap to copy; a copy kept across a
// suspension stays safe: once its computation is stale, watches no longer add dependencies.
class Ref {
public:
    Ref(std::weak_ptr<Node> self, quint64 generation, ProviderScope* scope)
        : m_self(std::move(self))
        , m_generation(generation)
        , m_scope(scope) {}

    template <class H>
    auto watch(const H& handle) const;
    template <class H>
    auto read(const H& handle) const;
    // Awaits a future provider's value and recomputes this provider when that one restarts.
    template <class H>
    auto watchFuture(const H& handle) const;
    template <class H>
    void invalidate(const H& handle) const;
    void invalidateSelf() const;
    void keepAlive() const;
    void onDispose(std::function<void()> fn) const;
    // False once the computation this Ref was handed to has been superseded or disposed.
    bool isCurrent() const;
    ProviderScope& scope() const { return *m_scope; }

private:
    std::shared_ptr<Node> current() const;
    std::weak_ptr<Node> m_self;
    quint64 m_generation;
    ProviderScope* m_scope;
};

} // namespace ovra::state
