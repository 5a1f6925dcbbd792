/*
 * Keeps the provider graph consistent: who watches whom, who is told of a change and when an
 * unused node goes. Each edge is stored twice, as an owning pointer to the dependency and a raw
 * pointer back to the dependent, so both sides must change together. Changes travel to dependents
 * through notifyDependents, while restarts handed to defer wait until the last open batch closes.
 * Losing a dependent queues a check on the scope, which the event loop runs later and which can
 * cascade down the dependencies.
 */
#include "core/state/provider.h"

#include <algorithm>

#include <QTimer>

namespace ovra::state {

Node::Node(ProviderScope& scope, QString name, bool autoDispose)
    : m_scope(&scope)
    , m_name(std::move(name))
    , m_autoDispose(autoDispose) {}

Node::~Node() = default;

void Node::addDependency(const std::shared_ptr<Node>& dependency, Edge kind) {
    // A node may hold both a value and a future edge to the same dependency: that makes two
    // entries here but one owning pointer, and removeDependent drops both entries at once.
    for (const auto& d : dependency->m_dependents)
        if (d.node == this && d.kind == kind)
            return;
    dependency->m_dependents.push_back({this, kind});
    if (std::find(m_dependencies.begin(), m_dependencies.end(), dependency) == m_dependencies.end())
        m_dependencies.push_back(dependency);
}

void Node::removeDependent(Node* node) {
    std::erase_if(m_dependents, [node](const Dependent& d) { return d.node == node; });
    scheduleDisposeCheck();
}

void Node::clearDependencies() {
    // The local list keeps the dependencies alive until each has forgotten this node, even where
    // this was their last owner.
    auto deps = std::move(m_dependencies);
    m_dependencies.clear();
    for (const auto& dep : deps)
        dep->removeDependent(this);
}

void Node::notifyDependents(bool settledOnly) {
    // Copy: a dependent recomputing re-registers itself while we walk the list.
    std::vector<std::shared_ptr<Node>> targets;
    std::vector<Dependent> dependents = m_dependents;
    for (const auto& d : dependents) {
        if (settledOnly && d.kind == Edge::future)
            continue;
        // Owning pointers keep later targets alive while earlier ones recompute. A node with two
        // edges is listed once, and with settledOnly its value edge still gets it told.
        auto node = d.node->shared_from_this();
        if (std::find(targets.begin(), targets.end(), node) == targets.end())
            targets.push_back(std::move(node));
    }
    for (const auto& node : targets) {
        if (node->m_disposed)
            continue;
        // Still depending on us? An earlier dependent's recomputation may have changed that.
        bool still = std::any_of(m_dependents.begin(), m_dependents.end(),
                                 [&](const Dependent& d) { return d.node == node.get(); });
        if (still)
            node->dependencyChanged(Edge::value);
    }
}

void Node::scheduleDisposeCheck() {
    if (m_autoDispose && !m_keepAlive && !m_disposed && !isUsed())
        m_scope->scheduleDisposeCheck(shared_from_this());
}

void Node::dispose() {
    if (m_disposed)
        return;
    // Dropping edges or unregistering may release the last other owner, so this reference keeps
    // the members valid to the end.
    auto self = shared_from_this();
    m_disposed = true;
    disposeValue();
    clearDependencies();
    auto callbacks = std::move(m_onDispose);
    m_onDispose.clear();
    for (auto& fn : callbacks)
        fn();
    if (m_unregister) {
        auto unregister = std::move(m_unregister);
        m_unregister = nullptr;
        unregister();
    }
}

void Ref::invalidateSelf() const {
    if (auto self = current())
        self->invalidate();
}

void Ref::keepAlive() const {
    if (auto self = m_self.lock())
        self->keepAlive();
}

void Ref::onDispose(std::function<void()> fn) const {
    if (auto self = m_self.lock())
        self->onDispose(std::move(fn));
}

bool Ref::isCurrent() const {
    return current() != nullptr;
}

ProviderScope::ProviderScope(std::vector<Override> overrides, QObject* parent)
    : QObject(parent) {
    for (auto& o : overrides)
        m_overrides.emplace(o.id, std::move(o.make));
}

ProviderScope::~ProviderScope() {
    // Set first, so that scheduleDisposeCheck queues nothing during the teardown.
    m_destroying = true;
    // Break the graph first so no node reaches a destroyed neighbour.
    std::vector<std::shared_ptr<Node>> all;
    for (auto& [id, node] : m_nodes)
        all.push_back(node);
    for (auto& [id, store] : m_families)
        for (auto& node : store->nodes())
            all.push_back(node);
    for (auto& node : all) {
        node->m_disposed = true;
        node->m_dependents.clear();
        node->m_dependencies.clear();
        node->m_unregister = nullptr;
    }
    for (auto& node : all)
        node->disposeValue();
    m_nodes.clear();
    m_families.clear();
}

ProviderScope::Batch::Batch(ProviderScope& scope)
    : m_scope(&scope) {
    ++scope.m_batches;
}

ProviderScope::Batch::~Batch() {
    // With two nested batches the count goes from 2 to 1 and nothing restarts; the outer one
    // brings it to 0.
    if (m_scope && --m_scope->m_batches == 0)
        m_scope->restartDeferred();
}

void ProviderScope::restartDeferred() {
    // A restart may open a batch of its own and defer more: take them until none is left.
    while (!m_deferred.empty() && m_batches == 0) {
        auto deferred = std::move(m_deferred);
        m_deferred.clear();
        for (const auto& weak : deferred)
            if (auto node = weak.lock(); node && !node->m_disposed) {
                // One failing node must not stop the others, and an exception leaving the Batch
                // destructor would end the program.
                try {
                    node->dependencyChanged(Edge::value);
                } catch (...) {
                    reportUnexpected(std::current_exception());
                }
            }
    }
}

bool ProviderScope::defer(Node& node) {
    // False means nothing was queued and the restart is left to the caller.
    if (m_batches == 0)
        return false;
    for (const auto& weak : m_deferred)
        if (weak.lock().get() == &node)
            return true;
    m_deferred.push_back(node.weak_from_this());
    return true;
}

void ProviderScope::scheduleDisposeCheck(const std::shared_ptr<Node>& node) {
    if (m_destroying)
        return;
    m_disposeCandidates.push_back(node);
    if (m_disposeScheduled)
        return;
    m_disposeScheduled = true;
    // Deferred, so a screen that drops and takes a provider in one pass keeps it.
    QTimer::singleShot(0, this, [this] { runDisposeChecks(); });
}

void ProviderScope::runDisposeChecks() {
    // Cleared before the loop, so a check requested meanwhile can set a new timer; if the loop
    // already took that candidate, the timer finds an empty list.
    m_disposeScheduled = false;
    // Disposing one node may make its dependencies candidates: loop until none is left.
    while (!m_disposeCandidates.empty()) {
        auto candidates = std::move(m_disposeCandidates);
        m_disposeCandidates.clear();
        for (auto& weak : candidates) {
            auto node = weak.lock();
            // Tested again because the node may have gained a listener, dependent or pin since it
            // was queued, or been disposed through a duplicate entry.
            if (node && node->m_autoDispose && !node->m_keepAlive && !node->m_disposed &&
                !node->isUsed())
                node->dispose();
        }
    }
}

} // namespace ovra::state
