#pragma once

// A small reactive state container: providers are lazily computed shared values owned by one
// scope. A provider may watch others (and is recomputed when they change) or read them (and is
// not). Future providers hold the outcome of a coroutine and are disposed when nothing watches
// them any more; families hold one future provider per key.

#include "core/async.h"
#include "core/state/async_value.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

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

// ---------------------------------------------------------------------------------------
// Plain provider

template <class T>
class PlainNode final : public ValueNode<T> {
public:
    using Create = std::function<T(Ref)>;
    PlainNode(ProviderScope& scope, QString name, Create create)
        : ValueNode<T>(scope, std::move(name), false)
        , m_create(std::move(create)) {}

    const T& get() override {
        if (!m_value || m_dirty)
            compute();
        return *m_value;
    }
    void invalidate() override { dependencyChanged(Edge::value); }

protected:
    void dependencyChanged(Edge) override {
        if (!this->isUsed()) {
            m_dirty = true;
            return;
        }
        // A swap, not a move and a reset: GCC 12 at -O3 sees the moved-from copy as
        // uninitialised when it goes.
        std::optional<T> old;
        old.swap(m_value);
        try {
            compute();
        } catch (...) {
            // The value now fails (left dirty, so a read throws); dependents recompute and
            // meet the failure themselves. Listeners have no value to be given.
            this->notifyDependents(false);
            return;
        }
        if constexpr (std::equality_comparable<T>) {
            if (old && *old == *m_value)
                return;
        }
        this->publish();
    }

private:
    void compute() {
        if (m_computing)
            throw std::logic_error("provider depends on itself: " + this->name().toStdString());
        m_computing = true;
        this->clearDependencies();
        this->beginGeneration();
        try {
            m_value.emplace(
                m_create(Ref(this->weak_from_this(), this->generation(), &this->scope())));
        } catch (...) {
            m_computing = false;
            m_dirty = true;
            throw;
        }
        m_computing = false;
        m_dirty = false;
    }

    Create m_create;
    std::optional<T> m_value;
    bool m_dirty = true;
    bool m_computing = false;
};

class Override {
public:
    using Factory = std::function<std::shared_ptr<Node>(ProviderScope&)>;
    Override(const void* id, Factory make)
        : id(id)
        , make(std::move(make)) {}
    const void* id;
    Factory make;
};

template <class T>
class Provider {
public:
    using Value = T;
    using NodeType = PlainNode<T>;
    Provider(const char* name, typename NodeType::Create create)
        : m_name(QString::fromLatin1(name))
        , m_create(std::move(create)) {}
    Provider(const Provider&) = delete;

    const QString& name() const { return m_name; }
    const void* identity() const { return this; }
    std::shared_ptr<Node> makeNode(ProviderScope& scope) const {
        return std::make_shared<NodeType>(scope, m_name, m_create);
    }
    Override overrideWithValue(T value) const {
        QString name = m_name;
        return Override(this, [name, value](ProviderScope& scope) -> std::shared_ptr<Node> {
            return std::make_shared<NodeType>(scope, name, [value](Ref) { return value; });
        });
    }
    Override overrideWith(typename NodeType::Create create) const {
        QString name = m_name;
        return Override(this, [name, create](ProviderScope& scope) -> std::shared_ptr<Node> {
            return std::make_shared<NodeType>(scope, name, create);
        });
    }

private:
    QString m_name;
    typename NodeType::Create m_create;
};

// ---------------------------------------------------------------------------------------
// Future provider

template <class T>
class FutureNode final : public ValueNode<AsyncValue<T>> {
public:
    using Create = std::function<QCoro::Task<T>(Ref)>;
    FutureNode(ProviderScope& scope, QString name, Create create, bool autoDispose)
        : ValueNode<AsyncValue<T>>(scope, std::move(name), autoDispose)
        , m_create(std::move(create)) {}

    const AsyncValue<T>& get() override {
        if (!m_started || m_dirty) {
            prepare();
            launch();
        }
        return m_state;
    }
    void invalidate() override { dependencyChanged(Edge::value); }

    // Resumes the awaiting coroutine once the current computation settles.
    struct Settled {
        FutureNode* node;
        bool await_ready() const noexcept { return !node->m_state.isLoading(); }
        void await_suspend(std::coroutine_handle<> h) { node->m_waiters.push_back(h); }
        void await_resume() const {
            if (node->isDisposed())
                throw ProviderDisposed("provider disposed while awaited");
        }
    };

    QCoro::Task<T> result(std::shared_ptr<FutureNode> self) {
        // Keep the node alive across suspensions; stop when it restarts for good.
        for (;;) {
            const AsyncValue<T>& st = self->get();
            if (!st.isLoading()) {
                st.rethrowIfError();
                co_return st.value();
            }
            co_await Settled{self.get()};
        }
    }

protected:
    void dependencyChanged(Edge) override {
        if (!this->isUsed()) {
            m_dirty = true;
            return;
        }
        if (this->scope().defer(*this))
            return;
        prepare();
        this->publish();
        launch();
    }
    void disposeValue() override {
        ValueNode<AsyncValue<T>>::disposeValue();
        this->beginGeneration(); // a late result is dropped
        failWaiters();
    }

private:
    void prepare() {
        this->clearDependencies();
        this->beginGeneration();
        m_dirty = false;
        m_state = m_started ? m_state.reloading() : AsyncValue<T>::loading();
        m_started = true;
    }

    void launch() {
        const quint64 gen = this->generation();
        std::weak_ptr<Node> self = this->weak_from_this();
        try {
            drive(self, gen, m_create(Ref(self, gen, &this->scope())));
        } catch (...) {
            settle(gen, std::nullopt, std::current_exception());
        }
    }

    static QCoro::Task<> drive(std::weak_ptr<Node> weak, quint64 gen, QCoro::Task<T> task) {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        if (auto node = std::static_pointer_cast<FutureNode>(weak.lock()))
            node->settle(gen, std::move(value), error);
    }

    void settle(quint64 gen, std::optional<T> value, std::exception_ptr error) {
        if (gen != this->generation() || this->isDisposed())
            return; // an invalidation made this result stale
        if (error)
            m_state = AsyncValue<T>::failure(error, m_state.valueOrNull());
        else
            m_state = AsyncValue<T>::data(std::move(*value));
        auto self = this->shared_from_this(); // a listener may drop the last reference
        // Whatever happens on the way, those awaiting the value are woken.
        try {
            this->publish(true);
        } catch (...) {
            reportUnexpected(std::current_exception());
        }
        resumeWaiters();
    }

    void resumeWaiters() {
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto h : waiters)
            h.resume();
    }
    // Disposed: resume awaiting computations so they end (they see ProviderDisposed).
    void failWaiters() { resumeWaiters(); }

    Create m_create;
    AsyncValue<T> m_state = AsyncValue<T>::loading();
    bool m_started = false;
    bool m_dirty = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

template <class T>
class FutureProvider {
public:
    using Value = AsyncValue<T>;
    using Result = T;
    using NodeType = FutureNode<T>;
    FutureProvider(const char* name, typename NodeType::Create create, bool autoDispose = true)
        : m_name(QString::fromLatin1(name))
        , m_create(std::move(create))
        , m_autoDispose(autoDispose) {}
    FutureProvider(const FutureProvider&) = delete;

    const QString& name() const { return m_name; }
    const void* identity() const { return this; }
    std::shared_ptr<Node> makeNode(ProviderScope& scope) const {
        return std::make_shared<NodeType>(scope, m_name, m_create, m_autoDispose);
    }
    Override overrideWith(typename NodeType::Create create) const {
        QString name = m_name;
        bool autoDispose = m_autoDispose;
        return Override(this, [=](ProviderScope& scope) -> std::shared_ptr<Node> {
            return std::make_shared<NodeType>(scope, name, create, autoDispose);
        });
    }

private:
    QString m_name;
    typename NodeType::Create m_create;
    bool m_autoDispose;
};

// ---------------------------------------------------------------------------------------
// Future provider family: one future provider per key. Keys need operator== and qHash.

template <class K>
struct QtKeyHash {
    std::size_t operator()(const K& k) const { return static_cast<std::size_t>(qHash(k)); }
};

template <class T, class K>
class FutureProviderFamily;

template <class T, class K>
class FamilyMember {
public:
    using Value = AsyncValue<T>;
    using Result = T;
    using NodeType = FutureNode<T>;
    FamilyMember(const FutureProviderFamily<T, K>* family, K key)
        : m_family(family)
        , m_key(std::move(key)) {}
    const FutureProviderFamily<T, K>* family() const { return m_family; }
    const K& key() const { return m_key; }

private:
    const FutureProviderFamily<T, K>* m_family;
    K m_key;
};

template <class T, class K>
class FutureProviderFamily {
public:
    using Create = std::function<QCoro::Task<T>(Ref, K)>;
    using Key = K;
    using Member = FamilyMember<T, K>;
    FutureProviderFamily(const char* name, Create create)
        : m_name(QString::fromLatin1(name))
        , m_create(std::move(create)) {}
    FutureProviderFamily(const FutureProviderFamily&) = delete;

    Member operator()(K key) const { return Member(this, std::move(key)); }
    const QString& name() const { return m_name; }
    const void* identity() const { return this; }
    std::shared_ptr<Node> makeNode(ProviderScope& scope, const K& key) const {
        Create create = m_create;
        return std::make_shared<FutureNode<T>>(
            scope, m_name, [create, key](Ref ref) { return create(ref, key); }, true);
    }

private:
    QString m_name;
    Create m_create;
};

// ---------------------------------------------------------------------------------------
// Notifier provider: a long-lived object whose state watchers follow.

template <class S>
class NotifierNodeBase;

template <class S>
class Notifier {
public:
    using State = S;
    virtual ~Notifier() = default;
    const S& state() const { return *m_state; }

protected:
    Notifier() = default;
    // Computes the initial state; called again when something it watched changed.
    virtual S build(Ref ref) = 0;
    void setState(S next);
    // Changes the state where it is and tells the watchers, for a state too large to copy at
    // each change. Copies the watchers took earlier keep what they had.
    template <class F>
    void updateState(F&& change);
    // The scope and the graph as this notifier's build saw them.
    const Ref& ref() const { return *m_ref; }

private:
    template <class N>
    friend class NotifierNode;
    std::optional<S> m_state;
    std::optional<Ref> m_ref;
    NotifierNodeBase<S>* m_node = nullptr;
};

template <class S>
class NotifierNodeBase : public ValueNode<S> {
public:
    using ValueNode<S>::ValueNode;
    void changed(bool equal) {
        if (!equal)
            this->publish();
    }
};

template <class N>
class NotifierNode final : public NotifierNodeBase<typename N::State> {
public:
    using S = typename N::State;
    using Make = std::function<std::shared_ptr<N>()>;
    NotifierNode(ProviderScope& scope, QString name, Make make)
        : NotifierNodeBase<S>(scope, std::move(name), false)
        , m_make(std::move(make)) {}
    ~NotifierNode() override {
        if (m_notifier)
            m_notifier->m_node = nullptr;
    }

    const S& get() override {
        ensure();
        return *m_notifier->m_state;
    }
    N& notifier() {
        ensure();
        return *m_notifier;
    }
    std::shared_ptr<N> notifierPtr() {
        ensure();
        return m_notifier;
    }
    void invalidate() override { dependencyChanged(Edge::value); }

protected:
    void dependencyChanged(Edge) override {
        if (!m_notifier)
            return;
        // A rebuild that fails keeps the state the watchers have; nobody up the change
        // could handle the error, so it goes to the application's handler.
        try {
            rebuild();
        } catch (...) {
            reportUnexpected(std::current_exception());
            return;
        }
        this->publish();
    }

private:
    void ensure() {
        if (m_notifier)
            return;
        auto made = m_make();
        made->m_node = this;
        m_notifier = made;
        try {
            rebuild();
        } catch (...) {
            // No state to show: the next read builds again (and fails again, if it must).
            made->m_node = nullptr;
            m_notifier.reset();
            throw;
        }
    }
    void rebuild() {
        this->clearDependencies();
        this->beginGeneration();
        Ref ref(this->weak_from_this(), this->generation(), &this->scope());
        m_notifier->m_ref.emplace(ref);
        // build() may set the state itself; its returned state is the initial one.
        S initial = static_cast<Notifier<S>&>(*m_notifier).build(ref);
        m_notifier->m_state.emplace(std::move(initial));
    }

    Make m_make;
    std::shared_ptr<N> m_notifier;
};

template <class S>
void Notifier<S>::setState(S next) {
    bool equal = false;
    if constexpr (std::equality_comparable<S>)
        equal = m_state && *m_state == next;
    m_state.emplace(std::move(next));
    if (m_node)
        m_node->changed(equal);
}

template <class S>
template <class F>
void Notifier<S>::updateState(F&& change) {
    std::forward<F>(change)(*m_state);
    if (m_node)
        m_node->changed(false);
}

template <class N>
class NotifierProvider {
public:
    using Value = typename N::State;
    using NodeType = NotifierNode<N>;
    using Make = typename NodeType::Make;
    explicit NotifierProvider(
        const char* name, Make make = [] { return std::make_shared<N>(); })
        : m_name(QString::fromLatin1(name))
        , m_make(std::move(make)) {}
    NotifierProvider(const NotifierProvider&) = delete;

    const QString& name() const { return m_name; }
    const void* identity() const { return this; }
    std::shared_ptr<Node> makeNode(ProviderScope& scope) const {
        return std::make_shared<NodeType>(scope, m_name, m_make);
    }
    Override overrideWith(Make make) const {
        QString name = m_name;
        return Override(this, [name, make](ProviderScope& scope) -> std::shared_ptr<Node> {
            return std::make_shared<NodeType>(scope, name, make);
        });
    }

private:
    QString m_name;
    Make m_make;
};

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
