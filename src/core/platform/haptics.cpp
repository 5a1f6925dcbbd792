#include "core/platform/haptics.h"

namespace ovra::haptics {

namespace {
std::function<void()>& hook() {
    static std::function<void()> h;
    return h;
}
} // namespace

void selectionClick() {
    if (hook())
        hook()();
}

std::function<void()> setSelectionHook(std::function<void()> h) {
    std::function<void()> previous = std::move(hook());
    hook() = std::move(h);
    return previous;
}

} // namespace ovra::haptics
