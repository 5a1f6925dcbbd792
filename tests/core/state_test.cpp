/*
 * Checks how a ProviderScope computes, caches, recomputes and disposes of the values of plain,
 * future, family and notifier providers. The providers are mostly globals, while their values live
 * in the scope a test creates. Their builders count their runs in `counts` and take input from
 * `baseValue` and `delays`, so a test changes an input, invalidates the provider that reads it,
 * then checks values and counts. Plain values follow within the invalidate call; futures that wait
 * need the event loop, which waitUntil, run and drainEvents turn. The fixture resets the shared
 * inputs before each of its tests.
 */
#include "core/async.h"
#include "core/state/provider.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace ovra::state;
using ovra::test::drainEvents;
using ovra::test::run;
using ovra::test::waitUntil;

namespace {

// Counters shared by the providers below; reset per test.
struct Counts {
    // `future` is shared by slowProvider, failingProvider and a future local to one test. It is
    // more than a tally: the run number becomes part of their results, so a value tells which
    // computation produced it.
    int base = 0, doubled = 0, reader = 0, future = 0, family = 0, dependent = 0;
};
Counts counts;
// The scope cannot see this variable change. A new value takes effect once baseProvider is
// invalidated.
int baseValue = 1;

Provider<int> baseProvider("base", [](Ref) {
    ++counts.base;
    return baseValue;
});
Provider<int> doubledProvider("doubled", [](Ref ref) {
    ++counts.doubled;
    return ref.watch(baseProvider) * 2;
});
// Uses read where doubledProvider uses watch, so it takes the base value without depending on it.
Provider<int> readerProvider("reader", [](Ref ref) {
    ++counts.reader;
    return ref.read(baseProvider) * 10;
});
// Stands for a provider that has no default and must be overridden. The exception text is its own
// name, which the override test checks.
Provider<QString> mustOverride("mustOverride",
                               [](Ref) -> QString { throw UnimplementedError("mustOverride"); });
Provider<QString> builtOnOverride("builtOnOverride",
                                  [](Ref ref) { return ref.watch(mustOverride).append(u'!'); });

// A future whose computations each wait a chosen time, so results can arrive out of order.
QList<int> delays;
// The run number, delay and base are taken before the wait, so a result describes the moment its
// computation began: base 1 on the second run gives 1 * 100 + 2 = 102. With no delay listed the
// timer still fires through the event loop, so a watcher sees loading first.
FutureProvider<int> slowProvider("slow", [](Ref ref) -> QCoro::Task<int> {
    const int n = ++counts.future;
    const int delay = delays.isEmpty() ? 0 : delays.takeFirst();
    const int base = ref.watch(baseProvider);
    QTimer timer;
    timer.start(delay);
    co_await timer;
    co_return base * 100 + n;
});

// Odd runs return their number and even runs throw. With the counter reset, the first load gives 1
// and the reload fails.
FutureProvider<int> failingProvider("failing", [](Ref) -> QCoro::Task<int> {
    ++counts.future;
    QTimer timer;
    timer.start(1);
    co_await timer;
    if (counts.future % 2 == 0)
        throw std::runtime_error("second load fails");
    co_return counts.future;
});

// Serves as a family key, so equality and qHash must cover the same fields. A field added to one
// and not the other could split equal keys or leave the hash unaware of a difference.
struct Query {
    QString station;
    int page = 1;
    bool operator==(const Query&) const = default;
};
size_t qHash(const Query& q, size_t seed = 0) {
    return qHashMulti(seed, q.station, q.page);
}

// Has no wait inside, so it finishes as soon as it starts and a watcher gets the value straight
// from watch.
FutureProviderFamily<QString, Query> pageFamily("page", [](Ref, Query q) -> QCoro::Task<QString> {
    ++counts.family;
    co_return q.station + u':' + QString::number(q.page);
});

// The dependency is on the other future's restarts. When slowProvider merely settles, this
// computation resumes at its co_await and is not begun again.
FutureProvider<int> dependentProvider("dependent", [](Ref ref) -> QCoro::Task<int> {
    ++counts.dependent;
    const int slow = co_await ref.watchFuture(slowProvider);
    co_return slow + 1;
});

// Its state has two sources: increment adds to it, and a change of the base discards those
// additions by building anew.
class CounterNotifier : public Notifier<int> {
public:
    void increment() { setState(state() + 1); }

protected:
    int build(Ref ref) override { return ref.watch(baseProvider) * 1000; }
};
NotifierProvider<CounterNotifier> counterProvider("counter");

// Fails to build while the base is negative.
class FlakyNotifier : public Notifier<int> {
protected:
    int build(Ref ref) override {
        const int base = ref.watch(baseProvider);
        if (base < 0)
            throw std::runtime_error("no base");
        return base;
    }
};
NotifierProvider<FlakyNotifier> flakyProvider("flaky");

class StateTest : public ::testing::Test {
protected:
    // These are globals that outlast a test. Without the reset, expected values such as 101 would
    // depend on which tests ran before.
    void SetUp() override {
        counts = {};
        baseValue = 1;
        delays.clear();
    }
};

TEST_F(StateTest, PlainProviderIsComputedOnceAndRecomputedOnlyWhenAWatchedOneChanges) {
    ProviderScope scope;
    QObject owner;
    QList<int> seen;
    // watch returns the present value, 1 * 2, and does not call the listener for it. `seen`
    // therefore holds later changes alone.
    EXPECT_EQ(scope.watch(&owner, doubledProvider, [&](int v) { seen << v; }), 2);
    EXPECT_EQ(scope.read(doubledProvider), 2);
    EXPECT_EQ(counts.doubled, 1);
    EXPECT_EQ(counts.base, 1);

    // Reading does not subscribe: the reader keeps its first value.
    EXPECT_EQ(scope.read(readerProvider), 10);
    baseValue = 5;
    scope.invalidate(baseProvider);
    // No event loop turn is needed: invalidating the base has already recomputed 5 * 2 and called
    // the listener.
    EXPECT_EQ(seen, QList<int>{10});
    EXPECT_EQ(counts.doubled, 2);
    EXPECT_EQ(scope.read(readerProvider), 10);
    EXPECT_EQ(counts.reader, 1);
}

TEST_F(StateTest, EqualRecomputedValueStopsThePropagation) {
    ProviderScope scope;
    QObject owner;
    int calls = 0;
    scope.watch(&owner, doubledProvider, [&](int) { ++calls; });
    // The base runs again and yields 1 as before, so neither its dependent nor the listener is
    // bothered.
    scope.invalidate(baseProvider); // same value again
    EXPECT_EQ(counts.base, 2);
    EXPECT_EQ(counts.doubled, 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(StateTest, ListenerStopsWithItsOwner) {
    ProviderScope scope;
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    scope.watch(owner.get(), doubledProvider, [&](int) { ++calls; });
    // Destroying the owner is what ends the subscription here; nothing cancels it by hand.
    owner.reset();
    baseValue = 2;
    scope.invalidate(baseProvider);
    EXPECT_EQ(calls, 0);
}

TEST_F(StateTest, ListenGivesPreviousAndNextAndCanBeCancelled) {
    ProviderScope scope;
    QObject owner;
    QList<QPair<int, int>> changes;
    Subscription sub =
        scope.listen(&owner, doubledProvider, [&](const std::optional<int>& prev, const int& next) {
            // The previous value is optional. The -1 would show up in the list if the first change
            // came without one.
            changes.append({prev.value_or(-1), next});
        });
    baseValue = 3;
    scope.invalidate(baseProvider);
    baseValue = 4;
    scope.invalidate(baseProvider);
    // Base values 1, 3 and 4 double to 2, 6 and 8, so each change starts where the one before
    // ended.
    EXPECT_EQ(changes, (QList<QPair<int, int>>{{2, 6}, {6, 8}}));
    sub.cancel();
    baseValue = 5;
    scope.invalidate(baseProvider);
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(StateTest, OverrideReplacesAProviderAndAMissingOneFailsWithItsName) {
    {
        ProviderScope scope;
        try {
            // The error starts in mustOverride and must pass unchanged through the provider that
            // watches it.
            scope.read(builtOnOverride);
            FAIL() << "expected the missing override to fail";
        } catch (const UnimplementedError& e) {
            EXPECT_STREQ(e.what(), "mustOverride");
        }
    }
    // An override belongs to the scope it is given to, which is why the scope above failed and
    // this one reads "prefs".
    ProviderScope scope({mustOverride.overrideWithValue(QStringLiteral("prefs"))});
    EXPECT_EQ(scope.read(builtOnOverride), QStringLiteral("prefs!"));
}

TEST_F(StateTest, FutureLoadsThenHoldsItsValue) {
    ProviderScope scope;
    QObject owner;
    QList<AsyncValue<int>> seen;
    auto first = scope.watch(&owner, slowProvider, [&](const AsyncValue<int>& v) { seen << v; });
    EXPECT_TRUE(first.isLoading());
    EXPECT_FALSE(first.hasValue());
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_FALSE(seen.last().isLoading());
    // Base 1 on the first run: 1 * 100 + 1.
    EXPECT_EQ(seen.last().value(), 101);
    EXPECT_EQ(counts.future, 1);
}

TEST_F(StateTest, ReloadKeepsTheLastValueVisible) {
    ProviderScope scope;
    QObject owner;
    QList<AsyncValue<int>> seen;
    scope.watch(&owner, slowProvider, [&](const AsyncValue<int>& v) { seen << v; });
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    scope.invalidate(slowProvider);
    // The loading state arrives inside invalidate, before the event loop turns. It still carries
    // 101, so a view can go on showing the old value until 102 replaces it.
    ASSERT_GE(seen.size(), 2);
    EXPECT_TRUE(seen[1].isLoading());
    ASSERT_TRUE(seen[1].hasValue());
    EXPECT_EQ(seen[1].value(), 101);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[2].value(), 102);
}

TEST_F(StateTest, StaleResultIsDroppedSoWatchersSeeOnlyTheLatest) {
    ProviderScope scope;
    QObject owner;
    QList<int> values;
    delays = {200, 10}; // the first computation ends after the second
    // Loading states are skipped because they may carry an older value, which would be mistaken
    // for a new result.
    scope.watch(&owner, slowProvider, [&](const AsyncValue<int>& v) {
        if (!v.isLoading())
            values << v.value();
    });
    // Starts run 2 with the 10 ms delay while run 1 is still waiting out its 200 ms.
    scope.invalidate(slowProvider);
    ASSERT_TRUE(waitUntil([&] { return !values.isEmpty(); }));
    // Long enough for run 1 to end as well. Without this wait the test would finish before a late
    // 101 could appear.
    QTest::qWait(300);
    EXPECT_EQ(values, QList<int>{102});
    EXPECT_EQ(scope.read(slowProvider).value(), 102);
}

TEST_F(StateTest, FailedReloadKeepsTheValueAndCarriesTheError) {
    ProviderScope scope;
    QObject owner;
    // The variable gets the first state from the return value and later ones from the listener, so
    // it mirrors what a watcher knows.
    AsyncValue<int> last =
        scope.watch(&owner, failingProvider, [&](const AsyncValue<int>& v) { last = v; });
    ASSERT_TRUE(waitUntil([&] { return !last.isLoading(); }));
    EXPECT_EQ(last.value(), 1);
    // This puts `last` back to loading at once, so the next wait cannot end on the first load's
    // result.
    scope.invalidate(failingProvider);
    ASSERT_TRUE(waitUntil([&] { return !last.isLoading(); }));
    EXPECT_TRUE(last.hasError());
    // The 1 comes from the first run; the second threw and left it in place beside the error.
    EXPECT_EQ(last.valueOrNull(), 1);
    EXPECT_THROW(last.rethrowIfError(), std::runtime_error);
}

TEST_F(StateTest, FutureWatchingAPlainProviderReloadsWhenItChanges) {
    ProviderScope scope;
    QObject owner;
    AsyncValue<int> last =
        scope.watch(&owner, slowProvider, [&](const AsyncValue<int>& v) { last = v; });
    ASSERT_TRUE(waitUntil([&] { return !last.isLoading(); }));
    baseValue = 7;
    scope.invalidate(baseProvider);
    ASSERT_TRUE(waitUntil([&] { return !last.isLoading(); }));
    // The base change alone starts run 2: 7 * 100 + 2.
    EXPECT_EQ(last.value(), 702);
}

TEST_F(StateTest, UnwatchedFutureIsDisposedAndLoadsAgainWhenWatchedAgain) {
    ProviderScope scope;
    {
        QObject owner;
        AsyncValue<int> last =
            scope.watch(&owner, slowProvider, [&](const AsyncValue<int>& v) { last = v; });
        ASSERT_TRUE(waitUntil([&] { return !last.isLoading(); }));
    }
    // Disposal is deferred to the event loop, so it has to turn before the provider is gone.
    drainEvents();
    EXPECT_FALSE(scope.isAlive(slowProvider));
    QObject owner;
    EXPECT_TRUE(scope.watch(&owner, slowProvider, [](const AsyncValue<int>&) {}).isLoading());
    // Run 2 gives 102. Asking for the future joins the load that watch has just started; a further
    // load would have given 103.
    EXPECT_EQ(run(scope.future(slowProvider)), 102);
}

TEST_F(StateTest, AwaitingAnUnwatchedFutureKeepsItUntilItSettlesThenDisposesIt) {
    ProviderScope scope;
    delays = {50}; // the deferred disposal check runs long before the value comes
    // No listener is registered here: the pending await alone must hold the provider until its
    // value comes.
    EXPECT_EQ(run(scope.future(slowProvider)), 101);
    drainEvents();
    EXPECT_FALSE(scope.isAlive(slowProvider));
}

TEST_F(StateTest, KeepAliveFutureSurvivesItsLastWatcher) {
    // Declared before the scope, so it is destroyed after it.
    FutureProvider<int> kept("kept", [](Ref ref) -> QCoro::Task<int> {
        ref.keepAlive();
        co_return ++counts.future;
    });
    ProviderScope scope;
    {
        QObject owner;
        scope.watch(&owner, kept, [](const AsyncValue<int>&) {});
    }
    drainEvents();
    EXPECT_TRUE(scope.isAlive(kept));
    // A disposed provider would have been computed again here and given 2.
    EXPECT_EQ(scope.read(kept).value(), 1);
    EXPECT_EQ(counts.future, 1);
}

TEST_F(StateTest, FamilyMembersWithEqualKeysShareOneInstance) {
    ProviderScope scope;
    QObject a, b;
    auto va = scope.watch(&a, pageFamily(Query{QStringLiteral("ABJ"), 2}),
                          [](const AsyncValue<QString>&) {});
    auto vb = scope.watch(&b, pageFamily(Query{QStringLiteral("ABJ"), 2}),
                          [](const AsyncValue<QString>&) {});
    scope.watch(&b, pageFamily(Query{QStringLiteral("BKE"), 2}), [](const AsyncValue<QString>&) {});
    EXPECT_EQ(va.value(), QStringLiteral("ABJ:2"));
    EXPECT_EQ(vb.value(), QStringLiteral("ABJ:2"));
    // Three watches but two distinct keys. The two ABJ queries are separate objects and meet
    // through equality, not identity.
    EXPECT_EQ(counts.family, 2);
}

TEST_F(StateTest, InvalidatingAFamilyWithoutKeyReloadsEveryKey) {
    ProviderScope scope;
    QObject owner;
    scope.watch(&owner, pageFamily(Query{QStringLiteral("ABJ"), 1}),
                [](const AsyncValue<QString>&) {});
    scope.watch(&owner, pageFamily(Query{QStringLiteral("ABJ"), 2}),
                [](const AsyncValue<QString>&) {});
    EXPECT_EQ(counts.family, 2);
    // Naming a key reloads that one, 2 runs becoming 3. The bare family below reloads both live
    // keys, 3 becoming 5.
    scope.invalidate(pageFamily(Query{QStringLiteral("ABJ"), 1}));
    EXPECT_EQ(counts.family, 3);
    scope.invalidate(pageFamily);
    EXPECT_EQ(counts.family, 5);
}

TEST_F(StateTest, FamilyKeyIsDisposedWhenItsLastWatcherGoes) {
    ProviderScope scope;
    const Query key{QStringLiteral("MAN"), 1};
    {
        QObject owner;
        scope.watch(&owner, pageFamily(key), [](const AsyncValue<QString>&) {});
        EXPECT_TRUE(scope.isAlive(pageFamily(key)));
    }
    drainEvents();
    EXPECT_FALSE(scope.isAlive(pageFamily(key)));
}

TEST_F(StateTest, AwaitingAnotherFutureFollowsItsRestartsNotItsSettling) {
    ProviderScope scope;
    QObject owner;
    AsyncValue<int> last =
        scope.watch(&owner, dependentProvider, [&](const AsyncValue<int>& v) { last = v; });
    ASSERT_TRUE(waitUntil([&] { return !last.isLoading(); }));
    EXPECT_EQ(last.value(), 102);
    // slowProvider went from loading to 101 during this run, and that did not start a second one.
    EXPECT_EQ(counts.dependent, 1);
    scope.invalidate(slowProvider);
    // Run 2 of slowProvider gives 102, plus 1 is 103. The value is part of the condition so that
    // the wait cannot end on the earlier 102.
    ASSERT_TRUE(waitUntil([&] { return !last.isLoading() && last.value() == 103; }));
    EXPECT_EQ(counts.dependent, 2);
    // The dependency keeps its watcher alive.
    drainEvents();
    // Nobody listens to slowProvider directly; its dependent is what holds it.
    EXPECT_TRUE(scope.isAlive(slowProvider));
}

TEST_F(StateTest, NotifierStateIsFollowedAndRebuiltWhenItsWatchChanges) {
    ProviderScope scope;
    QObject owner;
    QList<int> seen;
    EXPECT_EQ(scope.watch(&owner, counterProvider, [&](int v) { seen << v; }), 1000);
    scope.notifier(counterProvider)->increment();
    scope.notifier(counterProvider)->increment();
    EXPECT_EQ(seen, (QList<int>{1001, 1002}));
    baseValue = 2;
    scope.invalidate(baseProvider);
    // The rebuild starts from 2 * 1000, and the two increments are gone.
    EXPECT_EQ(seen.last(), 2000);
}

TEST_F(StateTest, NotifierThatFailsToBuildFailsEachReadUntilItBuilds) {
    ProviderScope scope;
    baseValue = -1;
    // Read twice to show that the failure repeats: the first attempt leaves no half-built state
    // for the second to return.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(scope.read(flakyProvider), std::runtime_error);
    baseValue = 5;
    // The base still has -1 cached, so changing the variable alone would not let the notifier
    // build.
    scope.invalidate(baseProvider);
    EXPECT_EQ(scope.read(flakyProvider), 5);
}

TEST_F(StateTest, NotifierWhoseRebuildFailsKeepsItsStateAndReportsTheError) {
    ProviderScope scope;
    QObject owner;
    QList<int> seen;
    EXPECT_EQ(scope.watch(&owner, flakyProvider, [&](int v) { seen << v; }), 1);
    int reported = 0;
    // The handler outlives this test unless replaced, and it refers to the local `reported`. The
    // previous one must be put back before that variable goes.
    const auto previous = ovra::setUnexpectedErrorHandler([&](std::exception_ptr) { ++reported; });
    baseValue = -1;
    scope.invalidate(baseProvider);
    ovra::setUnexpectedErrorHandler(previous);
    EXPECT_EQ(reported, 1);
    // Unlike a first build that fails, a failed rebuild has a state to fall back on. The error
    // goes to the handler, not out of invalidate or this read, and the listener is not called.
    EXPECT_EQ(scope.read(flakyProvider), 1);
    EXPECT_TRUE(seen.isEmpty());
}

// What a future that outlives its scope saw.
struct OutlivedTrace {
    bool resumed = false;
    // Starts true so that the final check for false passes only if the coroutine really asked
    // after its wait.
    bool currentAfter = true;
    bool frameGone = false;
};

// Its parameters live in its frame: none of it depends on the provider's builder, which goes
// with the scope.
QCoro::Task<int> outliveTheScope(Ref ref, std::shared_ptr<OutlivedTrace> trace) {
    // A shared_ptr runs its deleter even when it holds null, so this marks the end of the frame.
    // Declared first among the locals, it is destroyed last, after the timer.
    const std::shared_ptr<void> onEnd(nullptr, [trace](void*) { trace->frameGone = true; });
    QTimer timer;
    // The wait must outlast the scope, which the test destroys without turning the event loop in
    // between.
    timer.start(20);
    co_await timer;
    trace->resumed = true;
    trace->currentAfter = ref.isCurrent();
    co_return 1;
}

TEST_F(StateTest, ScopeDestroyedWhileAFutureRunsIsSafe) {
    // Shared by the test and the coroutine, so the coroutine can write to it however long it runs.
    auto trace = std::make_shared<OutlivedTrace>();
    FutureProvider<int> outlived("outlived",
                                 [trace](Ref ref) { return outliveTheScope(ref, trace); });
    QObject owner; // outlives the scope: a call after the scope is gone would reach it
    int heard = 0;
    {
        ProviderScope scope;
        EXPECT_TRUE(
            scope.watch(&owner, outlived, [&](const AsyncValue<int>&) { ++heard; }).isLoading());
    }
    // The computation goes on to its end after its scope is gone: it learns that it is no
    // longer current, nothing hears of its result, and its frame is freed.
    ASSERT_TRUE(waitUntil([&] { return trace->frameGone; }));
    EXPECT_TRUE(trace->resumed);
    EXPECT_FALSE(trace->currentAfter);
    // Not even a loading or error state is sent when the scope goes.
    EXPECT_EQ(heard, 0);
}

// A listener that throws keeps the value from nobody: the next listener gets it, a coroutine
// awaiting it wakes, a provider watching it recomputes, and the error reaches the handler.
TEST_F(StateTest, ListenerThatThrowsStillLetsTheValueReachEveryoneAndIsReported) {
    ProviderScope scope;
    // Two owners make two separate subscriptions. The one that throws is registered first, so the
    // second shows whether delivery goes on past it.
    QObject first, second;
    std::vector<std::string> reported;
    const auto previous = ovra::setUnexpectedErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reported.push_back(x.what());
        }
    });
    // Throws once there is a value, so the loading state passes without an error.
    scope.watch(&first, slowProvider, [](const AsyncValue<int>& v) {
        if (v.hasValue())
            throw std::runtime_error("a figure of another type");
    });
    std::optional<int> seen;
    scope.watch(&second, slowProvider, [&](const AsyncValue<int>& v) {
        if (v.hasValue())
            seen = v.value();
    });
    QObject dependentOwner;
    scope.watch(&dependentOwner, dependentProvider, [](const AsyncValue<int>&) {});
    const int awaited = run(scope.future(slowProvider), 2000);
    // The dependent awaits the same computation, so its result is exactly one more: 101 + 1.
    EXPECT_EQ(run(scope.future(dependentProvider), 2000), awaited + 1);
    // The handler writes to the local `reported`, so it is taken out before the test returns.
    ovra::setUnexpectedErrorHandler(previous);
    EXPECT_EQ(awaited, 101);
    EXPECT_EQ(seen, 101);
    // One entry: the value was delivered to the throwing listener once, and its error was reported
    // once.
    EXPECT_EQ(reported, std::vector<std::string>{"a figure of another type"});
}

} // namespace

#include "core/providers.h"

namespace {
// Needs no fixture, as it touches none of the shared counters or inputs. The text must be the
// provider's own name, so that a start-up without the override says what was left out.
TEST(ServiceProviders, PreferencesWithoutTheStartUpOverrideFailWithTheirName) {
    ProviderScope scope;
    try {
        scope.read(ovra::prefsProvider);
        FAIL();
    } catch (const UnimplementedError& e) {
        EXPECT_STREQ(e.what(), "prefsProvider");
    }
}
} // namespace
