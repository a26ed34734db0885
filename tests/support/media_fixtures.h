#pragma once

// Media for tests, made by ffmpeg from its built-in sources the first time a
// test program asks for them, in a temporary folder that lives as long as
// the program. Nothing large is kept in the tree. Under CTest
// (TAVRO_BINARY_DIR set) what ffmpeg made is kept in the build's
// test-media folder under its recipe (arguments, the files they read, the
// ffmpeg), and a later program or run that asks for the same copies it
// instead of encoding again.
//
//   if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
//   const QString clip = test::MediaFixtures::tracksClip();
#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tavro::test {

class MediaFixtures {
public:
    // "ffmpeg is not installed" (or ffprobe), else none.
    static std::optional<QString> missingTools();

    // 10 s of 640x360 H.264 with two AAC tracks ("eng" at 48 kHz stereo,
    // "spa" at 44.1 kHz mono) and an English SubRip track, in Matroska. The
    // subtitle reads "Line one" from 1 s to 4 s and "Line two" from 5 s to 9 s.
    static QString tracksClip();
    // 60 s of 320x180 H.264 at 10 fps with two AAC tracks ("eng" stereo,
    // "spa" mono) and two SubRip tracks ("eng" reading "Line one" from 1 s
    // to 50 s, "fra" reading "Ligne un" over the same time), in Matroska: a
    // film or an episode of a library that is played through.
    static QString libraryClip();
    // 1 s of 3840x1600 10-bit HEVC in Matroska, at 2 frames a second (the
    // encoder is slow at this size).
    static QString wideUhdClip();
    // 3 s of AAC stereo at 48 kHz in an MP4 container, no video.
    static QString audioOnlyClip();
    // A folder holding 6 s of 160x90 H.264 at 10 fps as HLS ("index.m3u8"
    // and segments of about 2 s, "index0.ts", ...).
    static QString shortHls();
    // `seconds` of 1920x1080 H.264 at 30 fps with AAC, in MP4 (benchmarks).
    static QString fullHdClip(int seconds);

    // The frame of `clip` at `position`, as ffmpeg decodes it.
    static QImage frameAt(const QString& clip, std::chrono::milliseconds position);

    // Makes `fileName` in the fixture folder with ffmpeg and these
    // arguments (input and codec options; the output path is appended), once.
    // Fails the calling test when ffmpeg fails; answers the path.
    static QString make(const QString& fileName, const QStringList& ffmpegArguments);
    // Makes the folder `folderName` in the fixture folder, holding an HLS
    // stream ("index.m3u8" listing every segment, "index0.ts", ...) that
    // ffmpeg makes with these arguments (input and codec options) and
    // segments of about `segmentSeconds`, once. Fails the calling test when
    // ffmpeg fails; answers the folder.
    static QString makeHls(const QString& folderName, const QStringList& ffmpegArguments, int segmentSeconds = 2);
    // Makes the folder `folderName` in the fixture folder with ffmpeg and
    // these arguments, in which "{out}" stands for the folder (for outputs
    // of several files), once. Fails the calling test when ffmpeg fails.
    static QString makeFolder(const QString& folderName, const QStringList& ffmpegArguments);
    static QString folder();
};

// The share of `blockSize` blocks whose mean colours in `a` and `b` (of the
// same size) differ by at most `tolerance` in every channel.
double matchingBlocks(const QImage& a, const QImage& b, int blockSize, int tolerance = 24);

}  // namespace tavro::test
