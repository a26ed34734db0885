#include "player/native/native_library.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tavro {
namespace {

TEST(NativeLibrary, OpensFromBuildTreeAndCallsAnExport) {
    QString error;
    const NativeLibrary* library = NativeLibrary::open(&error);
    ASSERT_NE(library, nullptr) << error.toStdString();
    EXPECT_TRUE(library->path().endsWith(QLatin1String(NativeLibrary::fileName)));
    EXPECT_TRUE(library->debugText().startsWith(QStringLiteral("by open(")));

    using HashFn = int32_t (*)();
    auto hash = reinterpret_cast<HashFn>(library->symbol("bridge_content_hash", &error));
    ASSERT_NE(hash, nullptr) << error.toStdString();
    // The same library answers the same value every time.
    EXPECT_EQ(hash(), hash());

    // The library stays open: a second open hands back the same object.
    EXPECT_EQ(NativeLibrary::open(&error), library);
}

TEST(NativeLibrary, MissingSymbolReportsLoaderError) {
    QString error;
    const NativeLibrary* library = NativeLibrary::open(&error);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->symbol("no_such_entry_point", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace tavro
