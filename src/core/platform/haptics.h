#pragma once

#include <functional>

namespace ovra::haptics {

// The light selection click of a key press. Desktop machines have no haptic engine, so it
// does nothing unless a hook is installed (a device layer, or a test counting clicks).
void selectionClick();

// Installs the hook run by selectionClick(); returns the previous one.
std::function<void()> setSelectionHook(std::function<void()> hook);

// The feedback of a scan or a check: impacts and vibration have no engine on a desktop either;
// the alert sound is the system's.
enum class Signal { mediumImpact, heavyImpact, vibration, alertSound };

// Gives the signal to the installed hook; false when there is none, so the caller plays what
// the desktop has (the alert sound) itself.
bool signal(Signal s);

// Installs the hook run by signal(); returns the previous one.
std::function<void(Signal)> setSignalHook(std::function<void(Signal)> hook);

} // namespace ovra::haptics
