#include "core/async.h"

#include <exception>
#include <stdexcept>

#include <QDebug>

namespace ovra {

namespace {

void logUnexpected(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCritical("Unexpected error: %s", e.what());
    } catch (...) {
        qCritical("Unexpected error of unknown type");
    }
}

UnexpectedErrorHandler& handler() {
    static UnexpectedErrorHandler h = logUnexpected;
    return h;
}

QCoro::Task<> guarded(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnexpected(std::current_exception());
    }
}

} // namespace

UnexpectedErrorHandler setUnexpectedErrorHandler(UnexpectedErrorHandler h) {
    UnexpectedErrorHandler previous = std::move(handler());
    handler() = h ? std::move(h) : UnexpectedErrorHandler(logUnexpected);
    return previous;
}

void reportUnexpected(std::exception_ptr error) {
    try {
        handler()(error);
    } catch (...) {
        // The handler itself must not take the application down.
        logUnexpected(std::current_exception());
    }
}

void spawn(QCoro::Task<> task) {
    // The returned task is dropped; the coroutine keeps running and frees itself at its end.
    (void)guarded(std::move(task));
}

} // namespace ovra
