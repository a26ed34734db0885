// One download end to end on the downloads page: nginx on 127.0.0.1 serves a
// generated file at a limited rate; the quality dialog starts the download,
// the page shows the tile's progress, the download is paused and taken up
// again from the bytes already held (nginx logs the range), the finished
// tile plays the copy, and Delete removes the file from disk. Pictures go to
// <build>/screenshots/downloads_e2e_*.png.
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/screens/downloads/downloads_page_fixture.h"
#include "player/presentation/screens/downloads/downloads_view_model.h"
#include "player/presentation/screens/downloads/start_item_download.h"
#include "player/presentation/style/style.h"
#include "tests/support/missing_tool.h"
#include "tests/support/nginx_server.h"
#include "tests/support/quick_find.h"
#include "tests/support/task_probe.h"
#include "tests/support/view_screenshot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tavro {
namespace {

QString focusedName(const test::ViewShot& shot) {
    QQuickItem* focused = shot.window()->activeFocusItem();
    return focused ? focused->objectName() : QString();
}

// A percentage strictly between 0 and 100 on the page.
bool showsPartialProgress(QQuickItem* root) {
    static const QRegularExpression percent(QStringLiteral("^([0-9]{1,2})%$"));
    for (const QString& text : test::shownTexts(root)) {
        const auto match = percent.match(text);
        if (match.hasMatch() && match.captured(1).toInt() > 0) return true;
    }
    return false;
}

TEST(DownloadsEndToEnd, QualityDialogProgressPauseResumePlayAndDelete) {
    constexpr qint64 size = 6 * 1024 * 1024;
    test::NginxServer nginx({.rateLimit = QStringLiteral("1m")});
    if (!nginx.running()) TAVRO_SKIP_MISSING_TOOL() << nginx.error().toStdString();
    {
        QFile file(nginx.root() + QStringLiteral("/film.mp4"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::patternBytes(size));
    }

    test::DownloadsPageWorld w;
    w.a->downloadOptionList = {test::downloadOption("720p", size), test::downloadOption("original", size)};
    w.a->downloadFile = DirectFile{nginx.url(QStringLiteral("/film.mp4")), {}, QStringLiteral("mp4"), size};
    w.start();
    w.service->applySettings(true, 2);
    w.service->setPlanResolver(downloadPlanResolver(w.container()));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installAppStyle(engine);
    registerAppQmlTypes();
    AppTexts::install(engine);
    ProviderScope::attach(engine, w.container());
    test::ViewShot shot(engine, "import QtQuick\nDownloadsScreen {}", QSize(1000, 700));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    auto* model = shot.root()->property("model").value<DownloadsViewModel*>();
    ASSERT_TRUE(model);
    QStringList pushed;
    QObject::connect(model, &DownloadsViewModel::pushRequested, [&](const QString& location) { pushed << location; });

    // The runner's pauses and saves run on the fake clock: it moves on by
    // half a second for every 50 ms of real time while the page settles.
    QElapsedTimer real;
    real.start();
    qint64 lastStep = 0;
    auto tick = [&] {
        if (real.elapsed() - lastStep >= 50) {
            lastStep = real.elapsed();
            w.clock.advance(std::chrono::milliseconds(500));
        }
    };

    // The quality dialog: the first option is chosen, Download has the focus.
    const ItemRef film{w.a->id(), ItemKind::movie, QStringLiteral("film")};
    DownloadMetadata metadata;
    metadata.title = QStringLiteral("The Long Film");
    QStringList toasts;
    std::function<void(QString, QString)> toast = [&](QString text, QString) { toasts << text; };
    QObject* page = shot.root();
    auto started = test::startTask(startItemDownload(w.container(), page, film, metadata, toast));
    ASSERT_TRUE(shot.settle([&] { return focusedName(shot) == QLatin1String("download-quality-download"); }, 10'000))
        << focusedName(shot).toStdString();
    EXPECT_TRUE(shot.settle([&] { return test::shownTexts(shot.window()->contentItem()).contains(QStringLiteral("~6.0 MB")); }));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_e2e_quality"))));
    QTest::keyClick(shot.window(), Qt::Key_Space);
    ASSERT_TRUE(shot.settle([&] { return started->done; }, 10'000));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Download started")});

    // The tile shows how far the transfer is.
    ASSERT_TRUE(shot.settle([&] { tick(); return showsPartialProgress(shot.root()); }, 30'000))
        << test::shownTexts(shot.root()).join(u'|').toStdString();
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_e2e_progress"))));

    // Paused part way, then taken up from the bytes held.
    model->act(QStringLiteral("pause"), 0);
    ASSERT_TRUE(shot.settle([&] {
        tick();
        const auto tasks = w.db->getAllTasks();
        return !tasks.empty() && tasks.front().status == download_status::paused && !w.service->hasLiveTransfer(tasks.front().id);
    }, 30'000));
    const qint64 held = w.db->getAllTasks().front().downloadedBytes.value_or(0);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, size);
    model->act(QStringLiteral("resume"), 0);

    ASSERT_TRUE(shot.settle([&] { tick(); return w.service->isDownloaded(film); }, 60'000))
        << test::shownTexts(shot.root()).join(u'|').toStdString();
    const QString path = w.service->getDownloaded(film)->filePath;
    EXPECT_EQ(QFile(path).size(), size);
    {
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copy.readAll() == test::patternBytes(size));
    }
    const auto resumed = [](const QStringList& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            static const QRegularExpression range(QStringLiteral("bytes=([0-9]+)-"));
            const auto match = range.match(line);
            return match.hasMatch() && match.captured(1).toLongLong() > 0;
        });
    };
    const QStringList log = nginx.accessLogOnce(resumed);
    EXPECT_TRUE(resumed(log)) << log.join(u'\n').toStdString() << "\nheld " << held;

    // The finished tile plays the copy.
    ASSERT_TRUE(shot.settle([&] { return !showsPartialProgress(shot.root()) && model->property("state").toString() == QLatin1String("content"); }));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_e2e_finished"))));
    model->open(0);
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_TRUE(pushed.front().startsWith(QStringLiteral("/s/") + w.a->id().value + QStringLiteral("/player/film?kind=movie&fileId=offline&title=")))
        << pushed.front().toStdString();

    // Delete takes the file off the disk.
    model->confirmed(QStringLiteral("deleteMovie"), 0);
    ASSERT_TRUE(shot.settle([&] { return !w.service->isDownloaded(film) && !QFile::exists(path); }, 10'000));
    QProcess ls;
    ls.start(QStringLiteral("ls"), {QFileInfo(path).absolutePath()});
    ASSERT_TRUE(ls.waitForFinished());
    EXPECT_FALSE(QString::fromUtf8(ls.readAllStandardOutput()).contains(QFileInfo(path).fileName()));
}

}  // namespace
}  // namespace tavro
