// The ambient backdrop's blur (sigma 40 on a 1280 x 720 frame: shrink, three
// box passes, drawn scaled up) next to ffmpeg's gblur at sigma 40 on the very
// same raw frame, in one run. ffmpeg's time is its filtered run minus the
// same run with a null filter, so process start and raw I/O cancel out.
// Prints milliseconds per frame for both and the ratio.
//
//   build/ci/bin/backdrop_blur_bench [frames]
#include "player/core/theme/ambient_tint/backdrop_blur.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace tavro;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

QImage frame() {
    QImage image(kWidth, kHeight, QImage::Format_RGBA8888);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, kWidth, kHeight);
    sky.setColorAt(0, QColor(20, 40, 90));
    sky.setColorAt(1, QColor(200, 120, 40));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect((i * 97) % kWidth, (i * 53) % kHeight, 60, 90), QColor::fromHsv((i * 37) % 360, 200, 230));
    return image;
}

// Wall time of `frames` frames through ffmpeg with `filter`.
double ffmpegMs(const QString& input, int frames, const QString& filter) {
    QProcess ffmpeg;
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("rgba"), QStringLiteral("-s"),
                  QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-stream_loop"),
                  QString::number(frames - 1), QStringLiteral("-i"), input, QStringLiteral("-vf"), filter,
                  QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(600'000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const QImage image = frame();
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frame.rgba"));
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    file.close();

    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blurBackdrop(argb, 40);  // warm-up
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        const QImage blurred = blurBackdrop(argb, 40);
        if (blurred.isNull()) return 1;
    }
    const double ours = timer.nsecsElapsed() / 1e6 / frames;

    const double filtered = ffmpegMs(raw, frames, QStringLiteral("gblur=sigma=40"));
    const double plain = ffmpegMs(raw, frames, QStringLiteral("null"));
    if (filtered < 0 || plain < 0) return 1;
    const double reference = std::max(0.0, filtered - plain) / frames;
    std::printf("backdrop blur, %d x %d, sigma 40, %d frames\n", kWidth, kHeight, frames);
    std::printf("  ours (shrink + 3 box passes): %8.3f ms/frame\n", ours);
    std::printf("  ffmpeg gblur:                 %8.3f ms/frame\n", reference);
    std::printf("  ratio ours / ffmpeg:          %8.3f\n", reference > 0 ? ours / reference : 0.0);
    return 0;
}
