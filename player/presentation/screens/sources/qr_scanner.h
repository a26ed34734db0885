#pragma once

// The camera's barcode scanner behind the sign-in screen's QR overlay. This
// build has no camera scanner (the provider answers none and the screen hides
// the scan button); tests put a scripted one in.
#include "player/foundation/state/provider.h"

#include <QString>

#include <functional>
#include <memory>

namespace tavro {

class QrScanner {
public:
    virtual ~QrScanner() = default;
    // Starts the camera; `onDetect` gets the raw text of the first barcode of
    // each capture that has one.
    virtual void start(std::function<void(QString raw)> onDetect) = 0;
    // Stops the camera; no detection arrives afterwards.
    virtual void stop() = 0;
};

inline const Provider<std::shared_ptr<QrScanner>> qrScannerProvider{
    "qrScannerProvider", [](Ref) { return std::shared_ptr<QrScanner>(); }};

}  // namespace tavro
