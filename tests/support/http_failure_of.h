#pragma once

// The HttpFailure a task ends with, or none when it ends well.
#include "player/foundation/http/http_failure.h"
#include "tests/support/run_task.h"

#include <optional>

namespace tavro::test {

template <typename T>
std::optional<HttpFailure> httpFailureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const HttpFailure& f) {
        return f;
    }
    return std::nullopt;
}

}  // namespace tavro::test
