#pragma once

// The camera's barcode scanner behind the sign-in screen's QR overlay. This
// build has no camera scanner (the provider answers none and the screen hides
// the scan button); tests put a scripted one in.
#include "player/foundation/state/provider.h"
#include "player/foundation/state/provider_container.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>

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

// One look through the scanner for a single code: the first detection that
// carries text, once only, stops the scanner and is handed on. Stopping (or
// destroying the session) before that hands nothing on. `onOpenChanged`
// hears every start and stop (never from the destructor).
//
//   QrScanSession scan_{[this] { Q_EMIT changed(); }};
//   scan_.start(*container_, [self = QPointer(this)](QString raw) { if (self) self->use(raw); });
class QrScanSession {
public:
    explicit QrScanSession(std::function<void()> onOpenChanged = {}) : onOpenChanged_(std::move(onOpenChanged)) {}
    ~QrScanSession() {
        onOpenChanged_ = nullptr;
        stop();
    }
    QrScanSession(const QrScanSession&) = delete;
    QrScanSession& operator=(const QrScanSession&) = delete;

    // Whether the container holds a scanner at all.
    static bool supported(ProviderContainer& container) { return container.read(qrScannerProvider) != nullptr; }
    bool open() const { return scanner_ != nullptr; }
    // Starts a look; false when there is no scanner or one is already open.
    bool start(ProviderContainer& container, std::function<void(QString raw)> onCode) {
        if (scanner_) return false;
        scanner_ = container.read(qrScannerProvider);
        if (!scanner_) return false;
        auto live = std::make_shared<bool>(true);
        live_ = live;
        scanner_->start([this, live, onCode = std::move(onCode)](QString raw) {
            if (!*live || raw.isEmpty()) return;
            const auto handOn = onCode;  // stopping may let go of this callback
            stop();
            handOn(raw);
        });
        if (onOpenChanged_) onOpenChanged_();
        return true;
    }
    void stop() {
        if (!scanner_) return;
        *live_ = false;
        live_.reset();
        std::exchange(scanner_, nullptr)->stop();
        if (onOpenChanged_) onOpenChanged_();
    }

private:
    std::function<void()> onOpenChanged_;
    std::shared_ptr<QrScanner> scanner_;
    std::shared_ptr<bool> live_;
};

}  // namespace tavro
