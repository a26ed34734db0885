// The ambient tint of artwork (quantize to 16 colours, score, keep a
// colourful winner) on generated 64-pixel images, next to the published
// colour library doing the same under node on the very same pixels, in one
// run. Node times itself after a warm-up pass, so its start-up is not
// counted. Needs node and the library the colour oracle test installs
// (build/ci/npm/oracle); run that test once first.
//
//   build/ci/bin/theme_tint_bench [images] [rounds]
#include "player/core/theme/ambient_tint/ambient_tint.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

using namespace tavro;

namespace {

// Blocks of colour with noise, like a poster scaled down to 64 pixels.
std::vector<std::vector<Argb>> images(int count) {
    std::mt19937 random(11);
    std::vector<std::vector<Argb>> out;
    for (int i = 0; i < count; ++i) {
        std::vector<Argb> pixels(64 * 96);
        const int blocks = 3 + int(random() % 6);
        std::vector<Argb> palette;
        for (int b = 0; b < blocks; ++b) palette.push_back(0xFF000000u | (random() & 0xFFFFFF));
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 64; ++x) {
                const Argb c = palette[size_t((x / 16 + y / 16 * 4) % blocks)];
                const int noise = int(random() % 31) - 15;
                auto ch = [&](int shift) { return std::clamp(int((c >> shift) & 0xFF) + noise, 0, 255); };
                pixels[size_t(y * 64 + x)] = 0xFF000000u | (Argb(ch(16)) << 16) | (Argb(ch(8)) << 8) | Argb(ch(0));
            }
        }
        out.push_back(std::move(pixels));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QString package =
        QStringLiteral(TAVRO_BINARY_DIR "/npm/oracle/node_modules/@material/material-color-utilities");
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() ||
        !QDir(package).exists(QStringLiteral("hct/hct.js"))) {
        std::fprintf(stderr, "node or the colour library is missing (run color_oracle_test once)\n");
        return 2;
    }
    const auto pixels = images(count);

    for (const auto& image : pixels) tintFromPixelsNow(image);  // warm up
    QElapsedTimer timer;
    timer.start();
    int colourful = 0;
    for (int r = 0; r < rounds; ++r)
        for (const auto& image : pixels) colourful += tintFromPixelsNow(image).has_value();
    const double ours = timer.nsecsElapsed() / 1e6;

    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("COLOR_UTILITIES_DIR"), package);
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {QStringLiteral(TAVRO_SOURCE_DIR "/player/core/theme/color/oracle/oracle.mjs")});
    node.write(QByteArray::fromStdString(nlohmann::json{{"timeTint", pixels}, {"rounds", rounds}}.dump()));
    node.closeWriteChannel();
    if (!node.waitForFinished(600000) || node.exitCode() != 0) {
        std::fprintf(stderr, "node failed: %s\n", node.readAllStandardError().constData());
        return 1;
    }
    const double theirs = nlohmann::json::parse(node.readAllStandardOutput().toStdString())["tintMs"].get<double>();

    const double n = double(count) * rounds;
    std::printf("ambient tint of %d images of 64x96 pixels, %d rounds (%d colourful)\n", count, rounds,
                colourful / rounds);
    std::printf("  ours:                  %8.3f ms per image\n", ours / n);
    std::printf("  colour library (node): %8.3f ms per image\n", theirs / n);
    std::printf("  ratio ours/node:       %8.2f\n", ours / theirs);
    return 0;
}
