#include "player/native_client/native_library.h"

#include "player/native_client/native_core.h"
#include "tests/support/run_task.h"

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

// The deliverable starts and answers its own operations, the one App keeps
// reserved included.
TEST(NativeLibrary, RealLibraryStartsAndAnswersItsOperations) {
    test::runTask(NativeCore::instance().init());
    const BridgeDiskSpace space = test::runTask(availableDiskSpace(QStringLiteral("/")));
    EXPECT_LE(space.availableBytes, space.totalBytes);
    try {
        test::runTask(availableDiskSpace(QStringLiteral("/no/such/dir")));
        FAIL();
    } catch (const BridgeTextError& e) {
        EXPECT_TRUE(e.message().startsWith(QLatin1String("No such file or directory (os error 2)"))) << e.what();
    }
    // Operation 28 is reserved on App's side (no client method) but served.
    auto& api = NativeCore::instance().api();
    EXPECT_EQ(test::runTask(api.callAsync<BridgeWireIndexPage>(28, api.newWriter(), BridgeErrorKind::none)),
              BridgeWireIndexPage{});
    // A host's local operations answer without any peer.
    auto host = P2pHost::init({}, std::nullopt).first;
    test::runTask(host->invalidatePeerFileGrants(QStringLiteral("a")));
    test::runTask(host->setPeerFilesMembers({}));
}

}  // namespace
}  // namespace tavro
