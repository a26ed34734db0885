/*
 * Brings the bridge up in a fixed order: open a library, bind it, compare content hashes, install
 * the posting function and the port API, hook the shutdown callback, publish the client, then
 * await the library's own start. An error before publication leaves the client unset, so api()
 * keeps throwing; an error after it leaves a client that can be called. The client and binding
 * belong to one NativeCore object, while the shutdown callback is shared by the whole process.
 */
#include "player/native_client/native_core.h"

#include "player/native_client/generated/bridge_content_hash.h"
#include "player/native_client/native_library.h"

#include <QCoreApplication>

#include <atomic>

namespace tavro {

namespace {

// The library's shutdown callback: fetched at most once per process and run
// once when the application object goes away.
std::atomic<bool> shutdownFetched{false};
BridgeShutdownFn shutdownCallback = nullptr;

void runShutdownCallback() {
    // The pointer is cleared before the call, so a second run finds null and does nothing.
    if (auto callback = std::exchange(shutdownCallback, nullptr)) callback(nullptr);
}

// A missing entry point while binding the library gets the longer explanation.
[[noreturn]] void rethrowBindingError(const BridgeArgumentError& error, const NativeCoreBinding& binding) {
    throw BridgeArgumentError(error.message() +
                              QStringLiteral("\nThe native library is often not loaded correctly when an entry point "
                                             "is missing; it was opened ") +
                              binding.debugText());
}

}  // namespace

NativeCore& NativeCore::instance() {
    // Allocated once and not deleted here, so no static destructor can remove it while late
    // callers still use it.
    static NativeCore* core = new NativeCore([](QString* error) { return NativeLibrary::open(error); });
    return *core;
}

NativeCore::NativeCore(Opener opener) : opener_(std::move(opener)) {}

std::int32_t NativeCore::contentHash() { return kBridgeContentHash; }

NativeCoreApiImpl& NativeCore::api() {
    if (!api_)
        throw BridgeStateError(QStringLiteral(
            "the native bridge has not been initialised: NativeCore.init must complete before any bridge call"));
    return *api_;
}

QCoro::Task<void> NativeCore::init() {
    // In a coroutine this throw reaches whoever awaits the task, not the bare call.
    if (api_) throw BridgeStateError(QStringLiteral("the native bridge must not be initialised twice"));

    QString error;
    const NativeLibrary* library = opener_(&error);
    if (!library) throw BridgeStateError(QStringLiteral("could not open the native library: ") + error);

    auto binding = std::make_shared<NativeCoreBinding>(library);
    try {
        const std::int32_t libraryHash = binding->contentHash();
        // The mismatch error is a BridgeStateError, so it passes the catch below unchanged; only a
        // missing entry point gets the longer text.
        if (libraryHash != kBridgeContentHash)
            throw BridgeStateError(
                QStringLiteral("content hash mismatch: App has %1, the native library has %2; the two sides of the "
                               "bridge are out of sync and must be rebuilt together")
                    .arg(kBridgeContentHash)
                    .arg(libraryHash));
    } catch (const BridgeArgumentError& e) {
        rethrowBindingError(e, *binding);
    }

    // Held in a local until every binding step has passed.
    auto api = std::make_unique<NativeCoreApiImpl>(binding, std::make_shared<NativeCoreWire>(library));
    try {
        binding->setPostObject(&BridgePorts::postFromLibrary);
    } catch (const BridgeArgumentError& e) {
        rethrowBindingError(e, *binding);
    }
    binding->initPortApi(BridgePorts::portApi());

    // The exchange lets one caller in per process, even when several instances initialise.
    if (!shutdownFetched.exchange(true)) {
        shutdownCallback = binding->shutdownCallback();
        qAddPostRoutine(&runShutdownCallback);
    }

    // Published before the await, so an init() made while the start is still pending is refused as
    // a second one.
    api_ = std::move(api);
    binding_ = std::move(binding);
    qInfo("[NativeCore] Loaded the native library %s", qUtf8Printable(binding_->debugText()));

    // The library's one-time start; its failure fails init, but the bridge
    // stays usable.
    co_await api_->initApp();
}

}  // namespace tavro
