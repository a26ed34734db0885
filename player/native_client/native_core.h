#pragma once

// NativeCore: the one entry object of the bridge. init() opens the native
// library, proves with the content hash that it was built from the same bridge
// definition, installs the posting function and runs the library's start.
#include "player/native_client/generated/native_core_api.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tavro {

class NativeLibrary;

class NativeCore {
public:
    // Opens the library; nullptr and a message when it cannot.
    using Opener = std::function<const NativeLibrary*(QString* error)>;

    // The process's instance, over the library found by NativeLibrary::open.
    static NativeCore& instance();

    // An instance over another library (tests load variants this way).
    explicit NativeCore(Opener opener);

    // Opens, checks and starts the library; fails with the first error met.
    // Fails at once, touching nothing, when already initialised.
    QCoro::Task<void> init();

    // The client once init() has passed the hash check; a state error before.
    NativeCoreApiImpl& api();
    bool isInitialised() const { return api_ != nullptr; }

    // App's own content hash.
    static std::int32_t contentHash();

private:
    Opener opener_;
    std::unique_ptr<NativeCoreApiImpl> api_;
    std::shared_ptr<NativeCoreBinding> binding_;
};

}  // namespace tavro
