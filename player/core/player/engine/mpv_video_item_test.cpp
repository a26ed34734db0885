// The texture output in a real window under Xvfb: a player drawn by
// MpvVideoItem plays a clip made by ffmpeg.
#include "player/core/player/engine/mpv_player.h"
#include "player/core/player/engine/mpv_video_item.h"

#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/xvfb_session.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

TEST(MpvVideoItemWindow, PlaysUnderXvfb) {
    if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runUnderXvfb(QStringLiteral("InsideXvfb")), 0);
}

class InsideXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        registerPlayerEngineQmlTypes();
        view = std::make_unique<QQuickView>();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setColor(Qt::black);
    }

    // A 640x360 window holding `content` (QML with an MpvVideoItem named
    // "video") over black.
    MpvVideoItem* showItem(const QByteArray& content = kWholeWindow) {
        MpvVideoItem* item = makeItem(content);
        view->show();
        return item;
    }

    static constexpr const char* kWholeWindow = "MpvVideoItem { objectName: 'video'; anchors.fill: parent }";

    // The item in its window, which has not drawn yet.
    MpvVideoItem* makeItem(const QByteArray& content = kWholeWindow) {
        QQmlComponent component(view->engine());
        component.setData("import QtQuick\nimport Tavro.Player 1.0\n"
                          "Rectangle { width: 640; height: 360; color: 'black'\n" +
                              content + "}",
                          QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        view->setContent(QUrl(), &component, root);
        view->resize(640, 360);
        return root->findChild<MpvVideoItem*>(QStringLiteral("video"));
    }

    std::unique_ptr<QQuickView> view;
};

TEST_F(InsideXvfb, PlaysTracksSeeksAndDraws) {
    MpvVideoItem* item = showItem();
    ASSERT_NE(item, nullptr);
    auto player = MpvPlayer::create();
    runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
    runTask(player->setProperty(QStringLiteral("alang"), QStringLiteral("spa")));
    item->setPlayer(player.get());

    runTask(player->open(Media{test::MediaFixtures::tracksClip()}));
    const PlayerState& state = player->state();
    ASSERT_EQ(state.tracks.video.size(), 3);
    QStringList audio;
    for (const auto& t : state.tracks.audio)
        if (!isPseudoTrackId(t.id)) audio << t.language.value_or(QString());
    EXPECT_EQ(audio, (QStringList{QStringLiteral("eng"), QStringLiteral("spa")}));
    ASSERT_EQ(state.tracks.subtitle.size(), 3);
    EXPECT_EQ(state.tracks.subtitle[2].codec, QStringLiteral("subrip"));
    EXPECT_EQ(state.track.audio.language, QStringLiteral("spa"));

    runTask(player->play());
    ASSERT_TRUE(spinUntil([&] { return state.position >= 3000ms; }, 20s)) << state.position.count();
    EXPECT_EQ(runTask(player->getProperty(QStringLiteral("current-vo"))), QStringLiteral("libmpv"));
    ASSERT_TRUE(player->renderMode().has_value());

    runTask(player->pause());
    runTask(player->seek(5000ms));
    ASSERT_TRUE(spinUntil([&] { return std::chrono::abs(state.position - 5000ms) <= 500ms; }, 10s))
        << state.position.count();

    // The window shows the clip's frame at 5 s, upright and filling the item
    // (the seek's frame is drawn a little after the position moved).
    const QImage expected = test::MediaFixtures::frameAt(test::MediaFixtures::tracksClip(), 5000ms);
    QImage frame;
    double match = 0;
    spinUntil(
        [&] {
            frame = view->grabWindow();
            match = test::matchingBlocks(frame.scaled(640, 360), expected, 32);
            return match > 0.9;
        },
        10s);
    EXPECT_GT(match, 0.9);
    EXPECT_GT(test::distinctColours(frame), 50);
    frame.save(QStringLiteral("%1/mpv_video_item.png").arg(qEnvironmentVariable("TAVRO_BINARY_DIR", QStringLiteral("."))));

    runTask(player->dispose());
    EXPECT_TRUE(player->isDisposed());
}

TEST_F(InsideXvfb, VideoComesBackWhenTheItemIsReplaced) {
    MpvVideoItem* item = showItem();
    ASSERT_NE(item, nullptr);
    auto player = MpvPlayer::create();
    runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
    item->setPlayer(player.get());
    runTask(player->open(Media{test::MediaFixtures::tracksClip()}, true));
    ASSERT_TRUE(spinUntil([&] { return player->state().position >= 500ms; }, 10s));

    const auto currentVo = [&] {
        try {
            return runTask(player->getProperty(QStringLiteral("current-vo")));
        } catch (const EngineError&) {
            return QStringLiteral("none");
        }
    };
    item->setPlayer(nullptr);
    ASSERT_TRUE(spinUntil([&] { return currentVo() != QStringLiteral("libmpv"); }, 10s));
    item->setPlayer(player.get());
    ASSERT_TRUE(spinUntil([&] { return currentVo() == QStringLiteral("libmpv"); }, 10s)) << currentVo().toStdString();
    EXPECT_NE(player->state().track.video.id, QStringLiteral("no"));
    runTask(player->dispose());
}

// Where the item does not cover the window, or is drawn into a layer, the
// picture still lands upright in the item's own rectangle and nowhere else.
TEST_F(InsideXvfb, DrawsUprightWhereverTheItemLies) {
    struct Case {
        const char* name;
        QByteArray content;
        // The window's rectangles that must show these parts of the frame.
        std::vector<std::pair<QRect, QRectF>> shows;
        // A rectangle of the window that stays black.
        QRect black;
    };
    const QRectF whole(0, 0, 1, 1), topRight(0.5, 0, 0.5, 0.5);
    const std::vector<Case> cases{
        {"a quarter of the window",
         "MpvVideoItem { objectName: 'video'; x: 320; y: 180; width: 320; height: 180 }",
         {{QRect(320, 180, 320, 180), whole}},
         QRect(0, 0, 300, 170)},
        {"inside a layer",
         "Item { anchors.fill: parent; layer.enabled: true\n"
         "  MpvVideoItem { objectName: 'video'; x: 0; y: 180; width: 320; height: 180 } }",
         {{QRect(0, 180, 320, 180), whole}},
         QRect(340, 0, 300, 170)},
        // As the glass reads what lies under it: part of the item captured
        // into a texture while the window shows the whole item.
        {"whole window, a part captured",
         "MpvVideoItem { id: v; objectName: 'video'; anchors.fill: parent }\n"
         "ShaderEffectSource { sourceItem: v; sourceRect: Qt.rect(320, 0, 320, 180); live: true\n"
         "  x: 0; y: 180; width: 320; height: 180 }",
         {{QRect(0, 0, 640, 180), QRectF(0, 0, 1, 0.5)}, {QRect(0, 180, 320, 180), topRight}},
         QRect()},
    };
    const QImage expected = test::MediaFixtures::frameAt(test::MediaFixtures::tracksClip(), 5000ms);
    const auto part = [&](const QRectF& r) {
        return expected.copy(QRectF(r.x() * expected.width(), r.y() * expected.height(), r.width() * expected.width(),
                                    r.height() * expected.height())
                                 .toRect());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MpvVideoItem* item = showItem(c.content);
        ASSERT_NE(item, nullptr);
        auto player = MpvPlayer::create();
        runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
        item->setPlayer(player.get());
        runTask(player->open(Media{test::MediaFixtures::tracksClip(), {}, 5000ms}));

        QImage frame;
        const auto matches = [&] {
            for (const auto& [window, source] : c.shows) {
                const QImage want = part(source);
                if (test::matchingBlocks(frame.copy(window).scaled(want.size()), want, 16) <= 0.9) return false;
            }
            return true;
        };
        spinUntil(
            [&] {
                frame = view->grabWindow();
                return matches();
            },
            10s);
        EXPECT_TRUE(matches());
        if (!c.black.isNull()) EXPECT_EQ(test::distinctColours(frame.copy(c.black)), 1);
        runTask(player->dispose());
    }
}

QCoro::Task<void> openAndNote(std::shared_ptr<MpvPlayer> player, QString path, bool* opened) {
    co_await player->open(Media{path}, true);
    *opened = true;
}

// A page's item takes the player before its window draws (on a busy machine
// a new page's first frame comes late): the media loads on the texture
// output once it is there, never on no output with the output switched under
// the playing stream (which could leave the engine playing nothing, a black
// picture at 0:00).
TEST_F(InsideXvfb, MediaLoadsOnTheTextureOutputWhenTheWindowDrawsLate) {
    MpvVideoItem* item = makeItem();
    ASSERT_NE(item, nullptr);
    PlayerConfiguration configuration;
    configuration.logLevel = QStringLiteral("info");
    auto player = MpvPlayer::create(configuration);
    QStringList outputs;  // the engine's "VO: [name] ..." lines
    QObject::connect(player.get(), &VideoPlayer::logMessage, player.get(), [&](const EngineLogMessage& m) {
        if (m.text.startsWith(QStringLiteral("VO: ["))) outputs << m.text;
    });
    runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
    item->setPlayer(player.get());

    bool opened = false;
    auto opening = openAndNote(player, test::MediaFixtures::libraryClip(), &opened);
    // Time enough for the engine to load the clip on no output.
    spinUntil([&] { return opened; }, 3s);
    view->show();
    ASSERT_TRUE(spinUntil([&] { return opened && player->state().position >= 1000ms; }, 20s))
        << player->state().position.count();
    runTask(std::move(opening));
    ASSERT_FALSE(outputs.isEmpty());
    for (const QString& line : outputs) EXPECT_TRUE(line.startsWith(QStringLiteral("VO: [libmpv]"))) << line.toStdString();

    // An item that lets go before it ever drew holds nothing up.
    auto second = MpvPlayer::create();
    runTask(second->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
    QQuickView hidden;
    hidden.setResizeMode(QQuickView::SizeRootObjectToView);
    MpvVideoItem other(hidden.contentItem());
    other.setPlayer(second.get());
    bool secondOpened = false;
    auto secondOpening = openAndNote(second, test::MediaFixtures::libraryClip(), &secondOpened);
    other.setPlayer(nullptr);
    EXPECT_TRUE(spinUntil([&] { return secondOpened; }, 20s));
    runTask(std::move(secondOpening));
    runTask(second->dispose());
    runTask(player->dispose());
}

}  // namespace
}  // namespace tavro
