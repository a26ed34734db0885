#pragma once

// Clips the cast tests have ffmpeg make (tests/support/media_fixtures.h) and
// the nginx that serves them.
#include "tests/support/media_fixtures.h"
#include "tests/support/nginx_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <utility>

namespace beamlane::test {

// ffmpeg input and codec options: `seconds` of small H.264 and AAC with a
// key frame every 10 s.
inline QStringList smallAv(int seconds = 30) {
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=160x90:rate=10:duration=%1").arg(seconds),
            "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-force_key_frames", "expr:gte(t,n_forced*10)",
            "-c:a", "aac", "-b:a", "32k"};
}

// The files of `from` copied into `to` (made when missing).
inline void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile::copy(file, QDir(to).filePath(QFileInfo(file).fileName()));
    }
}

// nginx on loopback over the clips above: ranges, HLS and WebVTT types (gzip
// for the text ones when asked), and `redirects` answered with a 302.
class ClipServer : public tavro::test::NginxServer {
public:
    explicit ClipServer(QList<std::pair<QString, QString>> redirects = {})
        : NginxServer(tavro::test::NginxOptions{{}, false, true, std::move(redirects)}) {}

    // `seconds` of the small clip in MP4, served as /<name>.
    QString mp4(const QString& name, int seconds) const {
        QFile::copy(tavro::test::MediaFixtures::make(name, smallAv(seconds)), root() + QLatin1Char('/') + name);
        return url(QLatin1Char('/') + name);
    }
    // `seconds` of it cut into HLS segments of `segmentSeconds`, served as
    // /<folder>/index.m3u8.
    QString hls(const QString& name, int seconds, int segmentSeconds, const QString& folder) const {
        copyFolder(tavro::test::MediaFixtures::makeHls(name, smallAv(seconds), segmentSeconds),
                   root() + QLatin1Char('/') + folder);
        return url(QLatin1Char('/') + folder + QStringLiteral("/index.m3u8"));
    }
};

}  // namespace beamlane::test
