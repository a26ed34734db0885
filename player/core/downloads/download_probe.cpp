// Downloads one URL into a download database under ROOT, or takes up the
// download a killed earlier run left there (recovery resumes it from the
// bytes on disk). Prints the task's end and exits 0 when it completed.
//
//   download_probe ROOT URL
#include "player/core/downloads/native_download_service.h"
#include "player/foundation/boxes/box_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

using namespace tavro;

namespace {

// Gives the same direct-file plan for any task. The URL is taken by value because a coroutine
// keeps its parameters in its own frame, while a reference could outlive the caller's string.
QCoro::Task<DownloadPlan> planOf(QString url) {
    co_return DownloadPlan{DirectFile{url, {}, QStringLiteral("bin"), std::nullopt}};
}

QCoro::Task<void> startIfNew(std::shared_ptr<NativeDownloadService> service, QString url) {
    if (!service->database()->getAllTasks().empty()) co_return;  // recovery takes it up
    DownloadRequest request;
    request.ref = ItemRef{SourceId{QStringLiteral("probe:owner:server")}, ItemKind::movie, QStringLiteral("item")};
    request.resolution = QStringLiteral("original");
    request.metadata.title = QStringLiteral("probe");
    co_await service->start(request);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name counts as an argument, so ROOT and URL make three.
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: download_probe ROOT URL\n");
        return 2;
    }
    const QString root = args[1];
    const QString url = args[2];
    QDir().mkpath(root);
    BoxStore store(root);
    // The adapters go in before the boxes are opened, so that tasks left by an earlier run can be
    // read back.
    registerDownloadAdapters(store.adapters());
    auto database = downloadDatabaseOver(store.open(QLatin1String(DownloadDatabase::tasksBox)),
                                         store.open(QLatin1String(DownloadDatabase::mediaBox)));
    auto service = createNativeDownloadService();
    service->setDownloadDirectory([root] { return root + QStringLiteral("/downloads"); });
    service->setDatabase(database);
    service->setPlanResolver([url](DownloadTask) { return planOf(url); });

    // Stays 1 unless a task completes, so failed and interrupted downloads need no code of their
    // own.
    int code = 1;
    QObject::connect(service.get(), &DownloadService::progress, &app, [&](const DownloadTask& task) {
        if (task.status == download_status::completed) {
            std::printf("completed %s\n", qPrintable(*task.filePath));
            code = 0;
            app.quit();
        } else if (task.status == download_status::failed || task.status == download_status::interrupted) {
            std::printf("%s %s\n", qPrintable(task.status), qPrintable(task.error.value_or(QString())));
            app.quit();
        }
    });
    // Fires once the event loop runs; a quit or exit called before exec would have no effect.
    QTimer::singleShot(0, &app, [service, url] {
        // The lambda captures nothing and takes parameters instead. Captures live in the closure,
        // a temporary that is gone after the first suspension, whereas parameters are kept in the
        // coroutine frame.
        [](std::shared_ptr<NativeDownloadService> s, QString u) -> QCoro::Task<void> {
            try {
                co_await startIfNew(s, u);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "start failed: %s\n", e.what());
                QCoreApplication::exit(1);
            }
        }(service, url);
    });
    // The result of exec is not used. The exit status comes from code, which is still 1 when the
    // start failed.
    app.exec();
    service->dispose();
    std::fflush(stdout);
    return code;
}
