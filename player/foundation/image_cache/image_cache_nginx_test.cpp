// The artwork cache against nginx on loopback: a location that refuses any
// request without the artwork header, serving ffmpeg-made JPEG and WebP
// posters. Both come through with the header, decode at the asked width,
// and reach nginx once each however often they are asked for; without the
// header nothing is kept.
#include "player/foundation/image_cache/image_cache.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// SetUp builds a throwaway document root and starts nginx on it; the tests then reach it through
// fetch() and count requests by reading the access log. TearDown also runs after a skip or a
// failed SetUp, so it has to cope with a server that was never started.
class NginxArtwork : public ::testing::Test {
protected:
    void SetUp() override {
        // Both places are tried because /usr/sbin is often absent from an ordinary user's PATH;
        // startNginx() resolves the binary by the same rule.
        if (QStandardPaths::findExecutable(QStringLiteral("nginx")).isEmpty() &&
            !QFile::exists(QStringLiteral("/usr/sbin/nginx")))
            TAVRO_SKIP_MISSING_TOOL() << "nginx is not installed";
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        ASSERT_TRUE(work.isValid());
        // nginx creates the last directory of each temp path itself but not its parents, so tmp
        // has to exist before it starts.
        QDir(work.path()).mkpath(QStringLiteral("art"));
        QDir(work.path()).mkpath(QStringLiteral("tmp"));
        // QTemporaryDir opens its directory to the owner alone. A worker running as another user
        // needs the execute bit to reach the posters beneath it.
        QFile::setPermissions(work.path(), QFile::permissions(work.path()) | QFile::ExeOther | QFile::ReadOther);
        // Both posters are 1000x1500, a ratio of 2:3, which fixes the height expected after
        // decoding.
        for (const auto& [name, codec] : {std::pair{"poster.jpg", "mjpeg"}, std::pair{"poster.webp", "libwebp"}}) {
            const QString made = test::MediaFixtures::make(
                QStringLiteral("nginx_") + QString::fromLatin1(name),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=1000x1500"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                 QStringLiteral("-c:v"), QString::fromLatin1(codec)});
            ASSERT_TRUE(QFile::copy(made, work.filePath(QStringLiteral("art/") + QString::fromLatin1(name))));
        }
        startNginx();
    }

    void TearDown() override {
        if (nginx.state() != QProcess::NotRunning) {
            nginx.terminate();
            nginx.waitForFinished(10'000);
        }
    }

    void startNginx() {
        // Listening on port 0 makes the system pick a free port. The probe must be closed before
        // nginx starts, or nginx could not bind to it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        const QString root = work.path();
        QFile conf(work.filePath(QStringLiteral("nginx.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        QString text;
        // Started as root, nginx would otherwise run its workers as an unprivileged user; the
        // directive has no effect for other users, so it is left out there.
        if (::getuid() == 0) text += QStringLiteral("user root;\n");
        // "daemon off" keeps the server as the direct child of QProcess, so terminate() reaches
        // it. The log format carries no time or address, which lets the test compare whole lines.
        // nginx exposes the X-Artwork-Token header as $http_x_artwork_token. The first arg() fills
        // each %1 with the root, the second fills %2 with the port.
        text += QStringLiteral(
                    "daemon off;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                    "events { worker_connections 64; }\n"
                    "http {\n"
                    "  log_format artwork '$request_method $uri $status';\n"
                    "  access_log %1/access.log artwork;\n"
                    "  client_body_temp_path %1/tmp/body; proxy_temp_path %1/tmp/proxy;\n"
                    "  fastcgi_temp_path %1/tmp/fastcgi; uwsgi_temp_path %1/tmp/uwsgi; scgi_temp_path %1/tmp/scgi;\n"
                    "  types { image/jpeg jpg; image/webp webp; }\n"
                    "  server {\n"
                    "    listen 127.0.0.1:%2;\n"
                    "    root %1;\n"
                    "    location /art/ { if ($http_x_artwork_token != \"letmein\") { return 403; } }\n"
                    "  }\n"
                    "}\n")
                    .arg(root)
                    .arg(port);
        conf.write(text.toUtf8());
        // Closing flushes the text to disk before nginx reads it.
        conf.close();
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("nginx")).isEmpty()
                                   ? QStringLiteral("/usr/sbin/nginx")
                                   : QStandardPaths::findExecutable(QStringLiteral("nginx"));
        // -e sends errors raised before the configuration is read to the same file that errorLog()
        // returns.
        nginx.start(binary, {QStringLiteral("-p"), root, QStringLiteral("-c"), conf.fileName(), QStringLiteral("-e"),
                             work.filePath(QStringLiteral("error.log"))});
        ASSERT_TRUE(nginx.waitForStarted(10'000));
        // Up once it accepts connections.
        ASSERT_TRUE(test::spinUntil(
            [&] {
                // Each attempt uses a new socket and waits at most 200 ms. It sends no request, so
                // it adds no line to the access log.
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            },
            30s))
            << errorLog().toStdString();
    }

    ImageFetch fetch(const QString& name, bool withHeader) const {
        ImageFetch f;
        f.url = QUrl(QStringLiteral("http://127.0.0.1:%1/art/%2").arg(port).arg(name));
        if (withHeader) f.headers.set("X-Artwork-Token", "letmein");
        return f;
    }

    QString errorLog() const {
        QFile log(work.filePath(QStringLiteral("error.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // "<method> <uri> <status>" lines nginx wrote so far.
    QStringList accessLog() const {
        QFile log(work.filePath(QStringLiteral("access.log")));
        // Until the log can be opened the list is empty, so a caller polling its size just keeps
        // waiting.
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Members are destroyed in reverse order, so the process object goes before the directory its
    // server works in.
    QTemporaryDir work;
    QTemporaryDir cacheDir;
    QProcess nginx;
    quint16 port = 0;
};

TEST_F(NginxArtwork, PostersComeOnceWithTheirHeaderAndDecodeAtTheAskedWidth) {
    ImageCache cache(ImageCacheConfig{QStringLiteral("posterCache")}, cacheDir.path());

    // Without the header nginx refuses, and nothing is kept.
    EXPECT_THROW(test::runTask(cache.bytes(fetch(QStringLiteral("poster.jpg"), false))), ImageCacheError);
    EXPECT_EQ(cache.entryCount(), 0);

    for (const QString name : {QStringLiteral("poster.jpg"), QStringLiteral("poster.webp")}) {
        SCOPED_TRACE(name.toStdString());
        // Three rounds per poster make six image requests, yet the log may hold just one 200 for
        // each. The height follows from the source: 1500 * 256 / 1000 = 384.
        for (int round = 0; round < 3; ++round) {
            const QImage image = test::runTask(cache.image(fetch(name, true), 256));
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), 256);
            EXPECT_EQ(image.height(), 384);
        }
    }
    // nginx writes its log line once the answer is sent.
    ASSERT_TRUE(test::spinUntil([&] { return accessLog().size() >= 3; }, 10s));
    // Comparing the whole list, not just its size, catches an extra fetch as well as a wrong
    // order.
    EXPECT_EQ(accessLog(), (QStringList{QStringLiteral("GET /art/poster.jpg 403"), QStringLiteral("GET /art/poster.jpg 200"),
                                        QStringLiteral("GET /art/poster.webp 200")}));
    EXPECT_EQ(cache.entryCount(), 2);
}

}  // namespace
}  // namespace tavro
