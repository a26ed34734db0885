/*
 * Makes small media files, HLS folders and still frames with ffmpeg for tests, and compares
 * pictures block by block. A request first looks in the program's own temporary folder, then in a
 * cache shared through the build directory, and encodes only when neither has the result. Output
 * is written under a partial name and renamed once complete, so a finished name stands for a
 * finished encode. A failed encode is recorded as a failure of the running test, while the path is
 * still returned. Input files such as subtitles must be on disk before a clip is requested,
 * because their contents are part of the cache key.
 */
#include "tests/support/media_fixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

#include <gtest/gtest.h>

namespace tavro::test {

namespace {

// Created on first use and shared by the whole program, so a fixture made by one test is found by
// the next. The folder and its contents are removed when the static is destroyed at program exit.
QTemporaryDir& fixtureDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tavro-media-XXXXXX"));
    return dir;
}

// Runs ffmpeg quietly with `arguments`; fails the calling test (naming
// `what` and why: not started, killed, or its exit code and output) when it
// fails. It is waited for without a limit of its own, however loaded the
// machine: the test's time-out bounds it.
bool runFfmpeg(const QStringList& arguments, const QString& what) {
    QProcess ffmpeg;
    // Merged so that ffmpeg's messages, which go to stderr, come back from readAll and can be
    // quoted in the failure.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // ffmpeg must never wait for a terminal: -nostdin stops it reading input and -y answers the
    // overwrite question. The latter also lets a new try write over a partial file left by a
    // failed one.
    QStringList all{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    all << arguments;
    ffmpeg.start(QStringLiteral("ffmpeg"), all);
    if (!ffmpeg.waitForStarted(-1)) {
        ADD_FAILURE() << "ffmpeg could not make " << what.toStdString()
                      << ": it did not start (" << ffmpeg.errorString().toStdString() << ")";
        return false;
    }
    // The -1 matters, since the default limit is 30 seconds and a slow encode would be taken for a
    // finished one.
    ffmpeg.waitForFinished(-1);
    const QByteArray output = ffmpeg.readAll();
    // Checked before the exit code, which means nothing for a process that crashed or was killed.
    if (ffmpeg.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "ffmpeg could not make " << what.toStdString() << ": it was killed ("
                      << ffmpeg.errorString().toStdString() << ")" << (output.isEmpty() ? "" : ": ")
                      << output.toStdString();
        return false;
    }
    if (ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg could not make " << what.toStdString() << ": exit code " << ffmpeg.exitCode()
                      << (output.isEmpty() ? ", no output" : ": " + output.toStdString());
        return false;
    }
    return true;
}

// Copies the file or folder `from` to `to` (which must not exist) through a
// neighbour of `to` that is renamed into place, so a reader never sees half.
bool copyInPlace(const QString& from, const QString& to) {
    // The process id keeps programs copying to the same place apart. The partial sits beside its
    // target so that the rename stays within one file system, where it is a single step.
    const QString partial = to + QStringLiteral(".copy-%1").arg(QCoreApplication::applicationPid());
    std::error_code error;
    std::filesystem::remove_all(partial.toStdString(), error);
    std::filesystem::copy(from.toStdString(), partial.toStdString(), std::filesystem::copy_options::recursive, error);
    if (!error) std::filesystem::rename(partial.toStdString(), to.toStdString(), error);
    if (error) std::filesystem::remove_all(partial.toStdString(), error);
    // The answer is whether the target is there, not whether this copy succeeded: a target that
    // someone else put in place meanwhile also counts. The error code can't serve here, as the
    // clean-up above may have overwritten it.
    return QFileInfo::exists(to);
}

// Media depend only on their recipe: the output's name, ffmpeg's arguments,
// the contents of the files they read and the ffmpeg that makes them. The
// program's own fixture folder appears in arguments under a name of its own,
// since it differs from program to program.
QString recipeKey(const QString& name, const QStringList& arguments) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QByteArray& bytes) {
        hash.addData(bytes);
        // A zero byte closes each piece, so that the pieces "ab", "c" and "a", "bc" give different
        // keys.
        hash.addData(QByteArrayView("\0", 1));
    };
    const QFileInfo ffmpeg(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")));
    // Path with links resolved, size and modification time stand for the ffmpeg build, so
    // replacing the program gives new keys and cached media are encoded afresh.
    add(ffmpeg.canonicalFilePath().toUtf8() + ' ' + QByteArray::number(ffmpeg.size()) + ' ' +
        QByteArray::number(ffmpeg.lastModified().toMSecsSinceEpoch()));
    add(name.toUtf8());
    const QString own = fixtureDir().path();
    const auto addContent = [&add](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        // Only the digest of the file enters the key. The file is read through the device in
        // pieces, so a large clip need not fit in memory.
        QCryptographicHash content(QCryptographicHash::Sha256);
        content.addData(&file);
        add(content.result());
    };
    for (const QString& argument : arguments) {
        // Replaced in a copy, as replace() changes the string it is called on. For example, "<own
        // folder>/tracks-subtitle.srt" is hashed as "{fixtures}/tracks-subtitle.srt", which is the
        // same in every program.
        add(QString(argument).replace(own, QStringLiteral("{fixtures}")).toUtf8());
        if (QFileInfo(argument).isFile()) addContent(argument);
    }
    // Files of the fixture folder named inside an argument (a filter's subtitle file).
    const QDir ownDir(own);
    // Sorted by name, because the order of hashing changes the key and a directory's own order is
    // not fixed.
    for (const QString& entry : ownDir.entryList(QDir::Files, QDir::Name)) {
        const QString path = ownDir.filePath(entry);
        for (const QString& argument : arguments)
            if (argument != path && argument.contains(path)) {
                add(entry.toUtf8());
                addContent(path);
                // One mention is enough: the content goes in once, however many arguments name the
                // file.
                break;
            }
    }
    // The first 32 of 64 hex digits, 128 bits, keep file names short and are ample to tell recipes
    // apart.
    return QString::fromLatin1(hash.result().toHex().left(32));
}

// Answers `path` made by `makeIt`, or copied from the build's media cache
// (TAVRO_BINARY_DIR/test-media) when a program of this build made the same
// recipe before; what `makeIt` makes goes into the cache. One program makes a
// recipe at a time, so programs that start together encode it once.
QString fromCache(const QString& name, const QStringList& arguments, const QString& path,
                  const std::function<bool()>& makeIt) {
    const QString binaryDir = qEnvironmentVariable("TAVRO_BINARY_DIR");
    if (binaryDir.isEmpty()) {
        // The result is not needed: a failed encode has already been reported by runFfmpeg, and
        // the caller gets the path either way.
        makeIt();
        return path;
    }
    const QDir cache(binaryDir + QStringLiteral("/test-media"));
    // The lock file lives in this folder, so it must exist before locking.
    cache.mkpath(QStringLiteral("."));
    const QString key = recipeKey(name, arguments);
    const QString entry = cache.filePath(key + QLatin1Char('-') + name);
    // One lock for each key, so different recipes can still be encoded at the same time. It is
    // released when the function returns, after the new entry is in the cache.
    QLockFile lock(cache.filePath(key + QStringLiteral(".lock")));
    lock.setStaleLockTime(0);  // an encode may take minutes; only a lock whose program died is stale
    lock.lock();
    // Looked up only with the lock held: a program that waited for another's encode finds the
    // entry here. If the copy fails, the media are made as if they were not cached. The test gets
    // a copy of its own, so changing it leaves the cache as it was.
    if (QFileInfo::exists(entry) && copyInPlace(entry, path)) return path;
    // A failed copy into the cache is ignored; it only means that a later program encodes again.
    if (makeIt()) copyInPlace(path, entry);
    return path;
}

}  // namespace

// Names the first tool not found on the PATH, trying ffmpeg before ffprobe; nothing is returned
// when both are there.
std::optional<QString> MediaFixtures::missingTools() {
    for (const char* tool : {"ffmpeg", "ffprobe"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool) + QStringLiteral(" is not installed");
    return std::nullopt;
}

QString MediaFixtures::folder() { return fixtureDir().path(); }

QString MediaFixtures::make(const QString& fileName, const QStringList& ffmpegArguments) {
    const QString path = QDir(folder()).filePath(fileName);
    // Within one program the name alone decides: a second call with the same name and other
    // arguments gets the first file. Different recipes need different names.
    if (QFile::exists(path)) return path;
    return fromCache(fileName, ffmpegArguments, path, [&] {
        // The suffix is repeated at the end because ffmpeg chooses the container by it: tracks.mkv
        // is written as tracks.mkv.part.mkv.
        const QString partial = path + QStringLiteral(".part.") + QFileInfo(fileName).suffix();
        // The output path is added here and not to the arguments handed to fromCache, so the key
        // covers only the recipe.
        if (!runFfmpeg(QStringList(ffmpegArguments) << partial, fileName)) return false;
        return QFile::rename(partial, path);
    });
}

QString MediaFixtures::makeHls(const QString& folderName, const QStringList& ffmpegArguments, int segmentSeconds) {
    const QString path = QDir(folder()).filePath(folderName);
    // The playlist, not just the folder, marks a finished stream.
    if (QFile::exists(QDir(path).filePath(QStringLiteral("index.m3u8")))) return path;
    QStringList recipe(ffmpegArguments);
    // The segment length must be in the key, or streams that differ only in it would share an
    // entry. The fixed HLS options below are not in the key, so changing them alone leaves cached
    // streams in use.
    recipe << QStringLiteral("-hls_time") << QString::number(segmentSeconds);
    return fromCache(folderName, recipe, path, [&] {
        const QString partial = path + QStringLiteral(".part");
        // Segments of an earlier failed try would otherwise stay beside the new ones and be
        // renamed into place with them.
        QDir(partial).removeRecursively();
        QDir().mkpath(partial);
        const QDir out(partial);
        QStringList arguments(ffmpegArguments);
        // A list size of 0 keeps every segment in the playlist instead of only the latest few.
        arguments << QStringLiteral("-f") << QStringLiteral("hls") << QStringLiteral("-hls_time")
                  << QString::number(segmentSeconds) << QStringLiteral("-hls_list_size") << QStringLiteral("0")
                  << QStringLiteral("-hls_playlist_type") << QStringLiteral("vod")
                  << QStringLiteral("-hls_segment_filename") << out.filePath(QStringLiteral("index%d.ts"))
                  << out.filePath(QStringLiteral("index.m3u8"));
        if (!runFfmpeg(arguments, folderName)) return false;
        return QDir().rename(partial, path);
    });
}

// For recipes that write several files: the arguments name their output with "{out}", as in
// "{out}/a.png", which becomes a.png in the partial folder. The key is taken from the arguments
// before this replacement.
QString MediaFixtures::makeFolder(const QString& folderName, const QStringList& ffmpegArguments) {
    const QString path = QDir(folder()).filePath(folderName);
    if (QFileInfo(path).isDir()) return path;
    return fromCache(folderName, ffmpegArguments, path, [&] {
        const QString partial = path + QStringLiteral(".part");
        QDir(partial).removeRecursively();
        QDir().mkpath(partial);
        QStringList arguments;
        for (const QString& argument : ffmpegArguments)
            arguments << QString(argument).replace(QStringLiteral("{out}"), partial);
        if (!runFfmpeg(arguments, folderName)) return false;
        return QDir().rename(partial, path);
    });
}

QString MediaFixtures::tracksClip() {
    // Written before make() is called, since the key hashes the subtitle's content and ffmpeg
    // reads it as input 3.
    const QString srt = QDir(folder()).filePath(QStringLiteral("tracks-subtitle.srt"));
    if (!QFile::exists(srt)) {
        QFile file(srt);
        if (file.open(QIODevice::WriteOnly))
            file.write("1\n00:00:01,000 --> 00:00:04,000\nLine one\n\n2\n00:00:05,000 --> 00:00:09,000\nLine two\n\n");
    }
    // Ten seconds, 250 frames, with two audio tracks that differ in pitch, sample rate, channels
    // and language, so a test can tell which one is in use. The -map order fixes the track order;
    // specifiers such as a:1 count the output's audio streams, not the inputs.
    return make(QStringLiteral("tracks.mkv"),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=640x360:rate=25:duration=10"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=48000:duration=10"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=660:sample_rate=44100:duration=10"), QStringLiteral("-i"), srt,
                 QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
                 QStringLiteral("-map"), QStringLiteral("2:a"), QStringLiteral("-map"), QStringLiteral("3:s"),
                 QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                 QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                 QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ac:a:0"), QStringLiteral("2"),
                 QStringLiteral("-ac:a:1"), QStringLiteral("1"), QStringLiteral("-c:s"), QStringLiteral("srt"),
                 QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
                 QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=spa"),
                 QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=eng")});
}

QString MediaFixtures::libraryClip() {
    const QDir dir(folder());
    const auto subtitle = [&dir](const char* name, const char* line) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        // Existence is tested first, because opening for writing creates the file and would empty
        // one already there.
        if (!QFile::exists(path) && file.open(QIODevice::WriteOnly))
            file.write(QByteArray("1\n00:00:01,000 --> 00:00:50,000\n") + line + "\n\n");
        return path;
    };
    const QString english = subtitle("library-eng.srt", "Line one");
    const QString french = subtitle("library-fra.srt", "Ligne un");
    // Sixty seconds at 10 frames a second, small and cheap to encode. Inputs 3 and 4 are the
    // subtitles, mapped in that order, so subtitle track 0 is English and 1 is French; the French
    // one is tagged "fre" although its file name says "fra".
    return make(QStringLiteral("library.mkv"),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=320x180:rate=10:duration=60"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=48000:duration=60"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=660:sample_rate=44100:duration=60"), QStringLiteral("-i"), english,
                 QStringLiteral("-i"), french, QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                 QStringLiteral("1:a"), QStringLiteral("-map"), QStringLiteral("2:a"), QStringLiteral("-map"),
                 QStringLiteral("3:s"), QStringLiteral("-map"), QStringLiteral("4:s"), QStringLiteral("-c:v"),
                 QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                 QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                 QStringLiteral("-ac:a:0"), QStringLiteral("2"), QStringLiteral("-ac:a:1"), QStringLiteral("1"),
                 QStringLiteral("-c:s"), QStringLiteral("srt"), QStringLiteral("-metadata:s:a:0"),
                 QStringLiteral("language=eng"), QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=spa"),
                 QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=eng"), QStringLiteral("-metadata:s:s:1"),
                 QStringLiteral("language=fre")});
}

QString MediaFixtures::wideUhdClip() {
    // Only two frames (2 a second for 1 second), as 10-bit HEVC at this size is slow to encode.
    // The x265 log level is set on its own because the encoder prints messages of its own.
    return make(QStringLiteral("wide_uhd.mkv"),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=3840x1600:rate=2:duration=1"), QStringLiteral("-c:v"),
                 QStringLiteral("libx265"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                 QStringLiteral("-x265-params"), QStringLiteral("log-level=error"), QStringLiteral("-pix_fmt"),
                 QStringLiteral("yuv420p10le")});
}

QString MediaFixtures::audioOnlyClip() {
    return make(QStringLiteral("audio_only.m4a"),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=48000:duration=3"), QStringLiteral("-ac"),
                 QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("aac")});
}

QString MediaFixtures::shortHls() {
    // The source has no end, so -t stops it after 6 seconds, 60 frames. A keyframe at least every
    // 10 frames, one second, lets segments be cut at whole seconds, since a cut has to wait for a
    // keyframe.
    return makeHls(QStringLiteral("short-hls"),
                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=160x90:rate=10"), QStringLiteral("-t"), QStringLiteral("6"),
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                    QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("10"), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p")});
}

QString MediaFixtures::fullHdClip(int seconds) {
    const QString duration = QString::number(seconds);
    // The length is part of the name, so clips of different lengths exist side by side: 5 gives
    // full_hd_5s.mp4 with 150 frames.
    return make(QStringLiteral("full_hd_%1s.mp4").arg(seconds),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=") + duration, QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + duration,
                 QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                 QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                 QStringLiteral("-c:a"), QStringLiteral("aac")});
}

QImage MediaFixtures::frameAt(const QString& clip, std::chrono::milliseconds position) {
    // The name holds the clip's base name and the milliseconds, such as tracks-frame-1500.png, so
    // clips passed here need distinct base names.
    const QString name = QFileInfo(clip).completeBaseName() + QStringLiteral("-frame-%1.png").arg(position.count());
    const QString seconds = QString::number(static_cast<double>(position.count()) / 1000.0, 'f', 3);
    // The clip is a whole argument, so its content enters the key and a changed clip gets a new
    // frame. With -ss before -i, ffmpeg seeks in the input. The image is null when no frame could
    // be made.
    return QImage(make(name, {QStringLiteral("-ss"), seconds, QStringLiteral("-i"), clip, QStringLiteral("-frames:v"),
                              QStringLiteral("1")}));
}

// The share of blocks, 0 to 1, whose mean red, green and blue each differ by at most `tolerance`.
// Comparing means lets small pixel differences, as from lossy encoding, cancel out. `blockSize`
// must be above 0, or the loops never advance.
double matchingBlocks(const QImage& a, const QImage& b, int blockSize, int tolerance) {
    // Pictures of different sizes match nowhere. Leaving on a null image also keeps the division
    // at the end from dividing by zero.
    if (a.size() != b.size() || a.isNull()) return 0.0;
    const auto mean = [blockSize](const QImage& image, int bx, int by) {
        long r = 0, g = 0, bl = 0, n = 0;
        // Blocks at the right and bottom edges are cut to the image: at 100x50 with blocks of 16
        // there are 7 by 4, the last column 4 pixels wide and the last row 2 high.
        for (int y = by; y < std::min(by + blockSize, image.height()); ++y)
            for (int x = bx; x < std::min(bx + blockSize, image.width()); ++x) {
                const QRgb p = image.pixel(x, y);
                r += qRed(p);
                g += qGreen(p);
                bl += qBlue(p);
                ++n;
            }
        // Whole-number means: 10.9 becomes 10, so the compared difference can be off by just under
        // 1.
        return std::array<long, 3>{r / n, g / n, bl / n};
    };
    int matching = 0, total = 0;
    for (int y = 0; y < a.height(); y += blockSize)
        for (int x = 0; x < a.width(); x += blockSize) {
            const auto ma = mean(a, x, y);
            const auto mb = mean(b, x, y);
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && std::abs(ma[c] - mb[c]) <= tolerance;
            matching += same ? 1 : 0;
            ++total;
        }
    // If 21 of 28 blocks match, the answer is 0.75. A small edge block weighs as much as a full
    // one.
    return static_cast<double>(matching) / total;
}

}  // namespace tavro::test
