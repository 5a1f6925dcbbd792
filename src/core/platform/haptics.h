#pragma once

#include <functional>

namespace ovra::haptics {

// The light selection click of a key press. Desktop machines have no haptic engine, so it
// does nothing unless a hook is installed (a device layer, or a test counting clicks).
void selectionClick();

// Installs the hook run by selectionClick(); returns the previous one.
std::function<void()> setSelectionHook(std::function<void()> hook);

} // namespace ovra::haptics
