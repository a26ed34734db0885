#pragma once

// Helpers of the backend tests.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro::test {

// The BackendFailure a call ends with (a test failure when it succeeds).
template <typename T>
BackendFailure failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const BackendFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the call succeeded";
    return BackendFailure::unreachable(QStringLiteral("(no failure)"));
}

// The BackendFailure a finished coroutine ended with.
inline BackendFailure failureIn(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const BackendFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no backend failure";
    return BackendFailure::unreachable(QStringLiteral("(no failure)"));
}

}  // namespace tavro::test
