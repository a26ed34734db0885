// Captures of the play buttons and watch marks; the PNGs are kept under
// <build>/ui-captures/play_buttons for a look.
#include "player/l10n/app_texts.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/play_buttons/play_buttons_qml.h"
#include "player/presentation/widgets/play_buttons/smart_play_model.h"
#include "tests/support/quick_capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <set>

namespace tavro {
namespace {

// Answers without suspending and ignores the width; front() needs a list that is not empty.
QCoro::Task<std::optional<MediaFile>> pickFirst(std::vector<MediaFile> files, double) {
    co_return files.front();
}

TEST(PlayButtonsView, ButtonsAndWatchMarks) {
    // Must come before the first Quick window is created; the software renderer needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The gallery's QML is loaded further down, so types and texts have to be in place by then.
    registerPlayButtonsQmlTypes();
    setChosenAppLocale(Locale(QStringLiteral("en")));
    QQmlEngine engine;
    AppTexts::install(engine);

    // The models are declared before the view, so they are destroyed after it and its bindings do
    // not outlive them.
    SmartPlayModel smart(pickFirst, [](const MediaFile&) {});
    smart.setFiles(std::make_shared<const std::vector<MediaFile>>(std::vector<MediaFile>{
                       MediaFile{QStringLiteral("a"), QStringLiteral("1080p")}, MediaFile{QStringLiteral("b")}}),
                   1600);
    // One file only, the counterpart to the two above: no version picker may appear.
    SmartPlayModel single(pickFirst, [](const MediaFile&) {});
    single.setFiles(std::make_shared<const std::vector<MediaFile>>(
                        std::vector<MediaFile>{MediaFile{QStringLiteral("c"), QStringLiteral("4k")}}),
                    1600);

    QQuickView view(&engine, nullptr);
    // Initial properties apply while the root object is created, so they must be set before
    // setSource().
    view.setInitialProperties({{QStringLiteral("smartModel"), QVariant::fromValue<QObject*>(&smart)},
                               {QStringLiteral("singleModel"), QVariant::fromValue<QObject*>(&single)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(900, 420);
    view.setSource(QUrl(QStringLiteral("qrc:/tavro/play_buttons/PlayButtonsGallery.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    test::settleScene(500);
    const QImage image = view.grabWindow();
    test::keepCapture(image, QStringLiteral("play_buttons"), QStringLiteral("play-buttons-and-marks"));
    // A blank or barely drawn window would have few colours; the test asks for more than 20.
    EXPECT_GT(test::colourCount(image), 20u);

    QQuickItem* root = view.rootObject();
    // Finds items by objectName; a missing name gives null, so the gallery has to keep these
    // names.
    auto find = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
    auto mark = [&](const char* name) { return find(name)->property("mark").toString(); };
    EXPECT_EQ(mark("mark-untouched"), "dot");
    EXPECT_EQ(mark("mark-unwatched"), "pill") << "a pill even though the season has progress";
    EXPECT_EQ(mark("mark-watched"), "none");
    EXPECT_EQ(mark("mark-progress"), "none");
    EXPECT_EQ(find("overlay-progress")->property("percent").toDouble(), 40);
    // Negative is the sign for no overlay, as watchProgress() returns -1 when there is no
    // progress.
    EXPECT_LT(find("overlay-watched")->property("percent").toDouble(), 0);
    // NaN must be drawn as an empty bar, width 0.
    EXPECT_EQ(find("overlay-nan")->findChild<QQuickItem*>(QStringLiteral("progress-overlay-fill"))->width(), 0);
    EXPECT_FALSE(find("gallery-primary-disabled")->property("hasAction").toBool());
    EXPECT_TRUE(smart.ready());
    EXPECT_TRUE(find("gallery-smart")->findChild<QQuickItem*>(QStringLiteral("smart-play-version-picker"))->isVisible());
    EXPECT_FALSE(find("gallery-hero-play")->findChild<QQuickItem*>(QStringLiteral("smart-play-version-picker"))->isVisible())
        << "one file: no version picker";
}

}  // namespace
}  // namespace tavro
