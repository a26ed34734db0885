#pragma once

// Loading the bridge's test libraries (bridge_test_library.cpp) in App's tests.
#include "player/native_client/native_core.h"
#include "player/native_client/native_library.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tavro::test {

inline const NativeLibrary* openBridgeLibrary(const char* path) {
    QString error;
    const NativeLibrary* library = NativeLibrary::openFile(QString::fromUtf8(path), &error);
    if (!library) ADD_FAILURE() << "cannot open " << path << ": " << error.toStdString();
    return library;
}

inline NativeCore::Opener openerFor(const char* path) {
    return [path](QString* error) -> const NativeLibrary* {
        const NativeLibrary* library = NativeLibrary::openFile(QString::fromUtf8(path), error);
        return library;
    };
}

// Calls one of the test library's own exports that answer a number.
template <typename R = std::int64_t>
R callTestExport(const char* path, const char* name) {
    const NativeLibrary* library = openBridgeLibrary(path);
    auto fn = reinterpret_cast<R (*)()>(library ? library->symbol(name) : nullptr);
    if (!fn) {
        ADD_FAILURE() << "missing test export " << name;
        return R{};
    }
    return fn();
}

}  // namespace tavro::test
