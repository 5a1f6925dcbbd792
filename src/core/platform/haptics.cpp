/*
 * Keeps two replaceable callbacks, one for selection clicks and one for signals, as function-local
 * statics that the setters swap and the callers run when set.
 */
#include "core/platform/haptics.h"

namespace ovra::haptics {

namespace {
std::function<void()>& hook() {
    static std::function<void()> h;
    return h;
}
std::function<void(Signal)>& signalHook() {
    static std::function<void(Signal)> h;
    return h;
}
} // namespace

void selectionClick() {
    if (hook())
        hook()();
}

std::function<void()> setSelectionHook(std::function<void()> h) {
    // An empty h uninstalls the hook; keeping the previous one lets a caller put it back
    // afterwards.
    std::function<void()> previous = std::move(hook());
    hook() = std::move(h);
    return previous;
}

bool signal(Signal s) {
    if (!signalHook())
        return false;
    signalHook()(s);
    return true;
}

std::function<void(Signal)> setSignalHook(std::function<void(Signal)> h) {
    std::function<void(Signal)> previous = std::move(signalHook());
    signalHook() = std::move(h);
    return previous;
}

} // namespace ovra::haptics
