#pragma once

// Starting coroutines from event handlers. Nothing thrown by a task started this way reaches
// the event loop: an unexpected error goes to one application-wide handler.

#include <exception>
#include <functional>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra {

using UnexpectedErrorHandler = std::function<void(std::exception_ptr)>;

// Installs the handler for errors no task caught; returns the previous one. The default logs.
UnexpectedErrorHandler setUnexpectedErrorHandler(UnexpectedErrorHandler handler);
void reportUnexpected(std::exception_ptr error);

// Runs a task to its end without awaiting it.
void spawn(QCoro::Task<> task);

// A widget that started a coroutine may be gone when it resumes: hold one of these and stop
// when it is false.
template <class T>
using Alive = QPointer<T>;

} // namespace ovra
