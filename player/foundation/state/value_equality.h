#pragma once

#include <concepts>

namespace tavro {

// Whether a new provider value equals the old one, so that watchers need not
// hear about it. Types without operator== count every new value as a change.
template <typename T>
bool sameValue(const T& a, const T& b) {
    if constexpr (std::equality_comparable<T>) {
        return a == b;
    } else {
        return false;
    }
}

}  // namespace tavro
