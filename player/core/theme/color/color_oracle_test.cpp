// Our HCT, quantizer and seed extraction against the published colour-science
// library (npm @material/material-color-utilities run by node) on the same
// inputs: 1,000 colours, 1,000 solver requests, generated images.
#include "player/core/theme/ambient_tint/ambient_tint.h"
#include "player/core/theme/color/hct.h"
#include "player/core/theme/color/quantizer.h"
#include "tests/support/missing_tool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <random>

namespace tavro::color {
namespace {

using nlohmann::json;

QString packageDir() {
    return qEnvironmentVariable("TAVRO_BINARY_DIR") +
           QStringLiteral("/npm/oracle/node_modules/@material/material-color-utilities");
}

// Installs the library once into the build tree; the reason when it cannot.
std::optional<QString> prepareOracle() {
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) return QStringLiteral("node is not installed");
    // This one file stands for a finished install, so npm is looked up only when it is absent.
    if (QDir(packageDir()).exists(QStringLiteral("hct/hct.js"))) return std::nullopt;
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    if (npm.isEmpty()) return QStringLiteral("npm is not installed");
    QProcess install;
    install.start(npm, {QStringLiteral("install"), QStringLiteral("--prefix"),
                        qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/npm/oracle"),
                        QStringLiteral("--no-audit"), QStringLiteral("--no-fund"), QStringLiteral("--no-save"),
                        QStringLiteral("@material/material-color-utilities@0.4.0")});
    // waitForFinished is false both after five minutes and when npm could not start, so the exit
    // code is read only once the process has ended.
    if (!install.waitForFinished(300000) || install.exitCode() != 0)
        return QStringLiteral("npm could not install the library: ") + QString::fromUtf8(install.readAllStandardError());
    return std::nullopt;
}

// Each call starts one node process, sends it the whole request and parses its whole standard
// output, which is why the tests batch their inputs into a single call. Any other text on that
// output would make json::parse throw.
json askOracle(const json& request) {
    QProcess node;
    // The system environment is copied first because an environment set on a QProcess replaces the
    // inherited one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("COLOR_UTILITIES_DIR"), packageDir());
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {qEnvironmentVariable("TAVRO_SOURCE_DIR") +
                                        QStringLiteral("/player/core/theme/color/oracle/oracle.mjs")});
    node.write(QByteArray::fromStdString(request.dump()));
    // Closing the channel gives the child its end of input; a script that reads to the end would
    // otherwise wait until the timeout.
    node.closeWriteChannel();
    if (!node.waitForFinished(120000) || node.exitCode() != 0)
        throw std::runtime_error("oracle failed: " + node.readAllStandardError().toStdString());
    return json::parse(node.readAllStandardOutput().toStdString());
}

// Images with a few blocks of colour and some noise, 64 pixels wide.
std::vector<std::vector<Argb>> generatedImages(int count) {
    // The fixed seed and plain modulo give the same images on every platform: the standard fixes
    // the output of mt19937, but not that of its distributions.
    std::mt19937 random(7);
    std::vector<std::vector<Argb>> images;
    for (int i = 0; i < count; ++i) {
        std::vector<Argb> pixels(64 * 48);
        const int blocks = 2 + int(random() % 5);
        std::vector<Argb> palette;
        for (int b = 0; b < blocks; ++b) palette.push_back(0xFF000000u | (random() & 0xFFFFFF));
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // The image is a grid of 4 by 4 blocks, each 16 by 12 pixels. Pixel (20, 30) lies
                // in block 1 + 2 * 4 = 9, which with 5 palette colours takes colour 4.
                Argb c = palette[size_t((x / 16 + y / 12 * 4) % blocks)];
                // One offset from -10 to 10 serves all three channels of a pixel; the clamp below
                // stops it from wrapping a channel round.
                const int noise = int(random() % 21) - 10;
                auto ch = [&](int shift) { return std::clamp(int((c >> shift) & 0xFF) + noise, 0, 255); };
                pixels[size_t(y * 64 + x)] = argbFromRgb(ch(16), ch(8), ch(0));
            }
        }
        images.push_back(std::move(pixels));
    }
    return images;
}

class ColorOracle : public ::testing::Test {
protected:
    void SetUp() override {
        // This runs before each test, so after a first install the later tests end at the file
        // check in prepareOracle.
        if (auto reason = prepareOracle()) TAVRO_SKIP_MISSING_TOOL() << reason->toStdString();
    }
};

TEST_F(ColorOracle, HctMatchesOnAThousandColours) {
    std::mt19937 random(1);
    std::vector<Argb> colours;
    for (int i = 0; i < 1000; ++i) colours.push_back(0xFF000000u | (random() & 0xFFFFFF));
    std::vector<std::array<double, 3>> requests;
    // Steps of a tenth over hue 0..359.9, chroma 0..149.9 and tone 0..99.9. High chroma at a very
    // low or high tone lies outside sRGB, so the requests reach the solver's bisection as well as
    // its exact path.
    for (int i = 0; i < 1000; ++i)
        requests.push_back({double(random() % 3600) / 10, double(random() % 1500) / 10, double(random() % 1000) / 10});
    const json answer = askOracle({{"hct", colours}, {"solve", requests}});

    for (size_t i = 0; i < colours.size(); ++i) {
        const Hct ours = Hct::fromArgb(colours[i]);
        const auto& theirs = answer["hct"][i];
        // An ASSERT ends the test at the first colour outside the tolerance, which is printed in
        // hex.
        ASSERT_NEAR(ours.hue(), theirs[0].get<double>(), 1e-6) << std::hex << colours[i];
        ASSERT_NEAR(ours.chroma(), theirs[1].get<double>(), 1e-6) << std::hex << colours[i];
        ASSERT_NEAR(ours.tone(), theirs[2].get<double>(), 1e-6) << std::hex << colours[i];
    }
    int differing = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const Argb ours = solveHct(requests[i][0], requests[i][1], requests[i][2]);
        const Argb theirs = answer["solve"][i].get<Argb>();
        if (ours == theirs) continue;
        ++differing;
        // Only a last-bit difference of the power function may move a channel by one.
        for (int shift : {16, 8, 0}) EXPECT_LE(std::abs(int((ours >> shift) & 0xFF) - int((theirs >> shift) & 0xFF)), 1);
    }
    EXPECT_LE(differing, 5);
}

TEST_F(ColorOracle, QuantizerAndSeedMatchOnGeneratedImages) {
    const auto images = generatedImages(40);
    const json answer = askOracle({{"quantize", images}, {"tint", images}});
    int seeds = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        ColorPopulation theirs;
        for (const auto& entry : answer["quantize"][i]) theirs.emplace_back(entry[0].get<Argb>(), entry[1].get<int>());
        // Equality covers the order of the entries and their pixel counts as well as the colours.
        EXPECT_EQ(quantizeCelebi(images[i], 16, seededRandom(42)), theirs) << "image " << i;
        const auto ours = tintFromPixelsNow(images[i]);
        const auto& tint = answer["tint"][i];
        // A null answer means no seed colour, and then ours has to be empty too.
        EXPECT_EQ(ours, tint.is_null() ? std::nullopt : std::optional<Argb>(tint.get<Argb>())) << "image " << i;
        seeds += ours.has_value();
    }
    EXPECT_GT(seeds, 20);  // the images are colourful enough to matter
}

}  // namespace
}  // namespace tavro::color
