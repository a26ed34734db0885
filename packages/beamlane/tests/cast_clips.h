#pragma once

// Clips the cast tests have ffmpeg make (tests/support/media_fixtures.h) and
// copy under a server's root.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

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

}  // namespace beamlane::test
