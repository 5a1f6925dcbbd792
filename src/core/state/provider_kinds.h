/*
 * Each node caches what a creation function or notifier object produces and recomputes it when
 * something it watched changes. A global handle holds a name and a factory, and its own address
 * serves as its identity; ProviderScope asks it for a node on first use. To recompute, a node
 * drops its old dependencies, begins a new generation and runs the function with a Ref of that
 * generation, whose watches become the new edges. Plain nodes finish on the spot, future nodes
 * pass through a loading state, and notifier nodes also publish when the object changes its own
 * state.
 */
#pragma once

// The kinds of provider: plain, future, future family and notifier, each a node type of the
// graph and the global handle a provider is defined with.

#include "core/async.h"
#include "core/state/async_value.h"
#include "core/state/node.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra::state {

// ---------------------------------------------------------------------------------------
// Plain provider

template <class T>
class PlainNode final : public ValueNode<T> {
public:
    using Create = std::function<T(Ref)>;
    PlainNode(ProviderScope& scope, QString name, Create create)
        : ValueNode<T>(scope, std::move(name), false)
        , m_create(std::move(create)) {}

    // Computes on the first read, or on the next read after a change that arrived while the node
    // was unused. A failure is thrown to the reader and leaves the node dirty, so a later read
    // tries again.
    const T& get() override {
        if (!m_value || m_dirty)
            compute();
        return *m_value;
    }
    void invalidate() override { dependencyChanged(Edge::value); }

protected:
    // An unused node only marks itself dirty and leaves the work to the next read. A node in use
    // recomputes at once, because its listeners are called with the new value.
    void dependencyChanged(Edge) override {
        if (!this->isUsed()) {
            m_dirty = true;
            return;
        }
        // A swap, not a move and a reset: GCC 12 at -O3 sees the moved-from copy as
        // uninitialised when it goes.
        std::optional<T> old;
        // m_value stays empty while the new value is computed. A provider that reads itself
        // through another then reaches compute() and its cycle check, instead of being handed the
        // old value.
        old.swap(m_value);
        try {
            compute();
        } catch (...) {
            // The value now fails (left dirty, so a read throws); dependents recompute and
            // meet the failure themselves. Listeners have no value to be given.
            this->notifyDependents(false);
            return;
        }
        // An equal result ends the change here: if a count was 3 and comes out as 3 again, neither
        // listeners nor dependents are told. Types without operator== publish after each
        // recompute.
        if constexpr (std::equality_comparable<T>) {
            if (old && *old == *m_value)
                return;
        }
        this->publish();
    }

private:
    void compute() {
        // The flag is set here only if m_create, further up the stack, has led back to this node.
        // Throwing ends what would be endless recursion.
        if (m_computing)
            throw std::logic_error("provider depends on itself: " + this->name().toStdString());
        m_computing = true;
        // Old edges go first, so a dependency that this run no longer watches cannot trigger the
        // node. The generation must change before the Ref is made: a Ref kept from an earlier run
        // then fails the check in Ref::current() and adds no edges.
        this->clearDependencies();
        this->beginGeneration();
        try {
            m_value.emplace(
                m_create(Ref(this->weak_from_this(), this->generation(), &this->scope())));
        } catch (...) {
            // Left set, m_computing would make each later read report a cycle that does not exist.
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

// Replaces the node of one provider within a scope. The id is the provider's identity(), and the
// factory must make the same node type as that provider, because nodeFor() casts the result
// statically.
class Override {
public:
    using Factory = std::function<std::shared_ptr<Node>(ProviderScope&)>;
    Override(const void* id, Factory make)
        : id(id)
        , make(std::move(make)) {}
    const void* id;
    Factory make;
};

// Not copyable, because the address is the identity: a copy would lead to a second node with its
// own value.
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
    // The replacement returns a captured copy of the value and watches nothing, so no change in
    // the graph alters it.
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

    // Does not wait. It starts a computation if one is due and returns the state, which is loading
    // unless the coroutine ended without suspending: a QCoro task runs at once up to its first
    // suspension.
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
        // A raw pointer is enough, since result() holds the node through self in its coroutine
        // frame for as long as it waits.
        FutureNode* node;
        bool await_ready() const noexcept { return !node->m_state.isLoading(); }
        void await_suspend(std::coroutine_handle<> h) { node->m_waiters.push_back(h); }
        void await_resume() const {
            if (node->isDisposed())
                throw ProviderDisposed("provider disposed while awaited");
        }
    };

    // The state is looked at again after each wake-up, because the node may have restarted in
    // between and be loading once more. Calling get() also starts a computation that is due, so
    // awaiting an idle provider sets it going.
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
        // Within a batch the scope takes over the restart, so three changes in one batch cause one
        // reload and not three.
        if (this->scope().defer(*this))
            return;
        // The loading state goes out before the launch, because a coroutine that never suspends
        // settles and publishes inside launch(). prepare() has already set m_started and cleared
        // m_dirty, so the get() calls made by publish() do not start a computation themselves.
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
    // Does everything but run the function. Setting the flags here, ahead of launch(), means that
    // a read of this node from within its own creation function gets the loading state and does
    // not launch again.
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
            // Dropping the task that drive() returns does not stop it, as a QCoro coroutine runs
            // on without its Task object. The catch is for a creation function that throws before
            // it has returned a task; errors inside the task are caught in drive().
            drive(self, gen, m_create(Ref(self, gen, &this->scope())));
        } catch (...) {
            settle(gen, std::nullopt, std::current_exception());
        }
    }

    // Static and given a weak pointer, so a running computation does not keep its node alive; if
    // the node is gone by the end, the result is discarded. The parameters are taken by value
    // because they must last in the coroutine frame across the suspension.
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

    // Exactly one of value and error is set. If a change restarts the node while the run of
    // generation 4 is pending, that run still reports with gen 4, no longer matches and is
    // ignored; the newer run settles the node.
    void settle(quint64 gen, std::optional<T> value, std::exception_ptr error) {
        if (gen != this->generation() || this->isDisposed())
            return; // an invalidation made this result stale
        // A failure is built with the last known value, if there is one, so a failed reload does
        // not lose it.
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
        // The list is taken out before the loop because a resumed coroutine may find the node
        // loading again and add itself to m_waiters. It then waits for the next settlement, and
        // the loop's iterators stay valid.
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
    // Set by a change that arrives while the node is unused. It starts as false because the first
    // run is triggered by m_started.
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
    // Keeps this provider's autoDispose, so a replacement lives by the same rule as the original.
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
    // Adapts qHash to std::unordered_map. Keys that compare equal must hash equally, or one key
    // could get two nodes.
    std::size_t operator()(const K& k) const { return static_cast<std::size_t>(qHash(k)); }
};

template <class T, class K>
class FutureProviderFamily;

// Names one node of a family by family pointer and key, so two members made with equal keys lead
// to the same node. The family must outlive the member. ProviderScope recognises a member by its
// family() method and then looks in that family's store.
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

// ProviderScope::invalidate() tests for the nested type Member to tell a whole family from a
// single handle, and then invalidates each live key. Overrides are not consulted for family nodes.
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
        // Binds a copy of the key to the function, so FutureNode needs no notion of keys. Passing
        // true makes the node disposable; otherwise the store would keep a node for each key ever
        // asked for.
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

// The node owns the notifier through a shared_ptr, and the notifier points back with a raw m_node.
// state() needs a state to exist: m_state is empty until build() has returned or has set it.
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

// Depends on the state type alone, so Notifier<S> can reach its node without knowing the derived
// notifier class.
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
        // Callers of notifierPtr() may hold the object longer than the node lives. With the
        // pointer cleared, a later setState() changes the state and tells nobody.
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
    // Before the first read there is nothing to rebuild. After it, the same object is rebuilt at
    // once, used or not, and its state is published without a comparison with the old one.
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
        // The back pointer and m_notifier are set before the build, so that a setState() within
        // build() finds its node and the get() it causes returns this object instead of making
        // another.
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
        // Stored before build() runs, so ref() already works inside it. The state is replaced only
        // after build() has returned, which is why a failed rebuild leaves the old one in place.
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
    // The comparison comes before next is moved from. The new state is stored even when equal;
    // only the notification is skipped.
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
    // The state must already exist. Since it is changed in place, no old copy remains to compare
    // with, and watchers are told even if nothing changed.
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
    // The default factory needs a default constructor only where it is used; a notifier that takes
    // arguments is given its own make.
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

} // namespace ovra::state
