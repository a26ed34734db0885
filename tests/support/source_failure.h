#pragma once

// The SourceException a source call fails with, for tests that check kinds
// and faults.
#include "player/domain/source_exception.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro::test {

template <typename T>
SourceException failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const SourceException& e) {
        return e;
    }
    ADD_FAILURE() << "no SourceException";
    return SourceException(SourceErrorKind::server);
}

}  // namespace tavro::test
