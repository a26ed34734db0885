#pragma once

// For screen tests: let a Qt Quick scene settle, keep its picture for a look
// and tell whether it is blank.
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QString>

#include <set>

namespace tavro::test {

// Spins the event loop for `ms` (animations run, deferred deletes happen).
inline void settleScene(int ms = 400) {
    spinUntil(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return false;
        },
        std::chrono::milliseconds(ms));
}

// Saves the picture as <build>/ui-captures/<folder>/<name>.png.
inline void keepCapture(const QImage& image, const QString& folder, const QString& name) {
    const QString dir = qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/ui-captures/") + folder;
    QDir().mkpath(dir);
    image.save(dir + u'/' + name + QStringLiteral(".png"));
}

// Distinct colours on a grid of every `step`-th pixel.
inline std::size_t colourCount(const QImage& image, int step = 4) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step) colours.insert(image.pixel(x, y));
    return colours.size();
}

}  // namespace tavro::test
