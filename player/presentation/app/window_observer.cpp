#include "player/presentation/app/window_observer.h"

#include "player/presentation/app/app_status.h"
#include "player/presentation/app/visible_texts.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavro {

namespace {

int wakeFds[2] = {-1, -1};

constexpr char kWithPicture = 1;
constexpr char kTextsOnly = 2;

// Only async-signal-safe work here: one byte into the pipe.
void onSignal(int signal) {
    const int saved = errno;
    const char byte = signal == SIGUSR2 ? kTextsOnly : kWithPicture;
    [[maybe_unused]] const auto written = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

QString focusPath(QQuickWindow* window) {
    QStringList names;
    for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem())
        if (!item->objectName().isEmpty()) names.prepend(item->objectName());
    return names.join(u'/');
}

void writeMarker(const QDir& folder, int count) {
    QSaveFile marker(folder.filePath(QStringLiteral("observed")));
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write(QByteArray::number(count));
        marker.commit();
    }
}

void writeObservation(QQuickWindow* window, const QDir& folder, int count, bool picture) {
    const QString base = QStringLiteral("observed-%1").arg(count);
    // Uncompressed: a test asks several times a second, and encoding a PNG
    // (row filters and deflate, even at the fastest level) cost more than
    // grabbing the picture.
    if (picture) window->grabWindow().save(folder.filePath(base + QStringLiteral(".bmp")), "BMP");
    QFile json(folder.filePath(base + QStringLiteral(".json")));
    if (json.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        json.write(QJsonDocument(QJsonObject{
                                     {QStringLiteral("window"), QString::number(window->winId())},
                                     {QStringLiteral("focus"), focusPath(window)},
                                     {QStringLiteral("active"), window->isActive()},
                                     // False while a page moves in or out: the
                                     // page stack takes no clicks until it is done.
                                     {QStringLiteral("settled"), AppStatus::instance()->isSettled()},
                                     {QStringLiteral("width"), window->width()},
                                     {QStringLiteral("height"), window->height()},
                                     {QStringLiteral("texts"), visibleTextsToJson(collectVisibleTexts(window))},
                                     {QStringLiteral("items"), visibleTextsToJson(collectNamedItems(window))},
                                 })
                       .toJson(QJsonDocument::Indented));
    }
    json.close();
    // Only the latest observation is kept.
    for (const char* suffix : {".bmp", ".json"})
        QFile::remove(folder.filePath(QStringLiteral("observed-%1").arg(count - 1) + QLatin1String(suffix)));
    writeMarker(folder, count);
}

}  // namespace

void observeWindowOnSignal(QQuickWindow* window, const QString& folder) {
    if (!window || wakeFds[0] >= 0) return;
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << QStringLiteral("[Observe] No pipe for the observation signal");
        return;
    }
    QDir().mkpath(folder);
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, window);
    // The notifier belongs to the window: no request is answered once the
    // window is gone.
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window, folder] {
        char drained[64];
        ssize_t requests = 0;
        bool picture = false;
        for (ssize_t n; (n = ::read(wakeFds[0], drained, sizeof drained)) > 0;) {
            requests += n;
            picture = picture || std::find(drained, drained + n, kWithPicture) != drained + n;
        }
        static int answered = 0;
        if (requests > 0) writeObservation(window, QDir(folder), ++answered, picture);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    ::sigaction(SIGUSR2, &action, nullptr);
    // "0": requests are answered from now on (before, either signal would
    // end the process).
    writeMarker(QDir(folder), 0);
}

}  // namespace tavro
