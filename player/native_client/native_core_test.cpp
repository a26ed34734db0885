// NativeCore.init against library variants built for the test: a mismatched
// content hash, a start that fails, and a library that starts. The tests run
// in this order in one process (the shutdown callback is fetched once per
// process).
#include "player/native_client/bridge_test_support.h"
#include "player/native_client/generated/bridge_content_hash.h"

#include "tests/support/run_task.h"

namespace tavro {
namespace {

using test::callTestExport;
using test::openerFor;
using test::runTask;

// Summed over three libraries because the single fetch goes to whichever of them first passes the
// hash check in this process.
std::int64_t shutdownFetches() {
    return callTestExport(TAVRO_BRIDGE_TEST_LIB, "bridge_test_app_runtimes") +
           callTestExport(TAVRO_BRIDGE_MISMATCH_LIB, "bridge_test_app_runtimes") +
           callTestExport(TAVRO_BRIDGE_FAILING_START_LIB, "bridge_test_app_runtimes");
}

TEST(NativeCoreInit, MismatchedHashNamesBothValuesAndLeavesTheBridgeUninitialised) {
    NativeCore core(openerFor(TAVRO_BRIDGE_MISMATCH_LIB));
    // The second round proves that a failed attempt leaves nothing behind: an "initialised twice"
    // error would lack the hash and fail the text checks.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            runTask(core.init());
            FAIL() << "init passed with a mismatched library";
        } catch (const BridgeStateError& e) {
            const QString app = QString::number(kBridgeContentHash);
            const QString library = QStringLiteral("12345");
            EXPECT_TRUE(e.message().contains(app)) << e.what();
            // This also proves that the library's value is present, since indexOf gives -1 for
            // missing text and that is never greater than App's position.
            EXPECT_LT(e.message().indexOf(app), e.message().indexOf(library)) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String("rebuilt together"))) << e.what();
        }
        // Every attempt starts again from opening; nothing was installed.
        EXPECT_FALSE(core.isInitialised());
        EXPECT_THROW(core.api(), BridgeStateError);
    }
    // The hash is compared before the posting function is installed and before the shutdown
    // callback is fetched. The zero below also relies on no earlier test having completed a
    // binding.
    EXPECT_FALSE(callTestExport<bool>(TAVRO_BRIDGE_MISMATCH_LIB, "bridge_test_post_installed"));
    EXPECT_EQ(shutdownFetches(), 0);
}

TEST(NativeCoreInit, FailingStartFailsInitButLeavesTheBridgeUsable) {
    NativeCore core(openerFor(TAVRO_BRIDGE_FAILING_START_LIB));
    try {
        runTask(core.init());
        FAIL() << "init passed although init_app failed";
    } catch (const BridgePanicError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("the library could not start"))) << e.what();
    }
    // An assertion that stops the test, because api() below would throw without a client.
    ASSERT_TRUE(core.isInitialised());
    // The failed start still counts as initialised, so the same object cannot run its start again
    // through init().
    EXPECT_THROW(runTask(core.init()), BridgeStateError);
    const BridgeDiskSpace space = runTask(core.api().availableDiskSpace(QStringLiteral("/")));
    EXPECT_GT(space.totalBytes, 0u);
    // This is the first init in the process to get past the hash check, so the count goes from 0
    // to 1 here, even though the start itself failed.
    EXPECT_EQ(shutdownFetches(), 1);
}

TEST(NativeCoreInit, StartsTheLibraryAndRefusesASecondInit) {
    NativeCore core(openerFor(TAVRO_BRIDGE_TEST_LIB));
    EXPECT_THROW(core.api(), BridgeStateError);
    runTask(core.init());
    EXPECT_TRUE(core.isInitialised());
    EXPECT_TRUE(callTestExport<bool>(TAVRO_BRIDGE_TEST_LIB, "bridge_test_post_installed"));
    try {
        runTask(core.init());
        FAIL() << "a second init passed";
    } catch (const BridgeStateError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("twice"))) << e.what();
    }

    // Another bridge over the same library starts too, but the shutdown
    // callback stays fetched once for the whole process.
    NativeCore second(openerFor(TAVRO_BRIDGE_TEST_LIB));
    // The "twice" rule is kept per object, so a fresh instance passes. The process-wide flag is
    // already set, so the callback is not fetched again and the sum stays 1.
    runTask(second.init());
    EXPECT_EQ(shutdownFetches(), 1);
}

TEST(NativeCoreInit, EntryPointsFailBeforeInitialisation) {
    // The process instance is never initialised in this test program.
    try {
        availableDiskSpace(QStringLiteral("/"));
        FAIL();
    } catch (const BridgeStateError& e) {
        // The expected text comes from the error that api() throws while no client is set.
        EXPECT_TRUE(e.message().contains(QLatin1String("NativeCore.init"))) << e.what();
    }
    EXPECT_THROW(PairingKeys::derive(QStringLiteral("code")), BridgeStateError);
}

TEST(NativeCoreInit, MissingEntryPointIsExplained) {
    NativeCore core(openerFor(TAVRO_BRIDGE_MISSING_ENTRY_LIB));
    try {
        runTask(core.init());
        FAIL();
    } catch (const BridgeArgumentError& e) {
        // Reaching this entry point means the hash check has already passed. The three texts cover
        // the parts of the rethrown error: the original message, the added explanation, and the
        // library's debug text, which tells how it was opened.
        EXPECT_TRUE(e.message().contains(QLatin1String("bridge_set_post_object"))) << e.what();
        EXPECT_TRUE(e.message().contains(QLatin1String("not loaded correctly"))) << e.what();
        EXPECT_TRUE(e.message().contains(QLatin1String("by open("))) << e.what();
    }
    // Binding failed while the client was still a local in init(), so nothing was published.
    EXPECT_FALSE(core.isInitialised());
}

TEST(NativeCoreInit, UnopenableLibraryIsTheLoadersError) {
    NativeCore core(openerFor("/no/such/libtavro_player_p2p.so"));
    try {
        runTask(core.init());
        FAIL();
    } catch (const BridgeStateError& e) {
        // The prefix that init() adds names no path, so the path must come from the opener's error
        // text.
        EXPECT_TRUE(e.message().contains(QLatin1String("/no/such/libtavro_player_p2p.so"))) << e.what();
    }
    EXPECT_FALSE(core.isInitialised());
}

}  // namespace
}  // namespace tavro
