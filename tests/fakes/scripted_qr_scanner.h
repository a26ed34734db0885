#pragma once

// A camera scanner the test drives: `detect` hands a capture's text to
// whoever started it, while it runs.
//
//   auto scanner = std::make_shared<test::ScriptedQrScanner>();
//   qrScannerProvider.overrideWithValue(std::static_pointer_cast<QrScanner>(scanner));
//   ...open the scanner...
//   scanner->detect("payload");
#include "player/presentation/screens/sources/qr_scanner.h"

namespace tavro::test {

class ScriptedQrScanner : public QrScanner {
public:
    void start(std::function<void(QString)> onDetect) override {
        onDetect_ = std::move(onDetect);
        running = true;
        ++starts;
    }
    void stop() override { running = false; }
    // A capture with a barcode reading `raw` (ignored while stopped, as a
    // camera that is off sees nothing).
    void detect(const QString& raw) {
        if (running && onDetect_) onDetect_(raw);
    }

    bool running = false;
    int starts = 0;

private:
    std::function<void(QString)> onDetect_;
};

}  // namespace tavro::test
