// The player screen's side of bench/player_screen/run.sh: the whole load of
// one item, from the screen's start (session, candidates, plan, resume,
// transport, engine open) to its first frame on screen, in one process so
// that the script times it exactly as it times mpv:
//
//   player_screen_bench URL   prints "first_frame <milliseconds in process>"
//
// URL is a file path or an http URL; the session offers it for direct play.
#include "bench/support/video_window.h"
#include "player/presentation/screens/player/screen/scripted_player_world.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

using namespace tavro;

namespace {

int fail(const char* message) { return bench::fail("player_screen_bench", message); }

}  // namespace

int main(int argc, char** argv) {
    bench::useOpenGl();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) return fail("usage: player_screen_bench FILE|URL");
    QElapsedTimer clock;
    clock.start();

    auto window = bench::openVideoWindow();
    if (!window->error.isEmpty()) return fail("the view did not load");
    QQuickView& view = window->view;
    MpvVideoItem* item = window->video;

    // A session that offers the file for direct play, over the real engine.
    auto transport = std::make_shared<test::ScriptedTransport>();
    transport->url = args[1];
    auto session = std::make_shared<test::ScriptedPlaybackSession>(transport);
    auto settings =
        std::make_shared<PlaybackSettings>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()));
    const std::shared_ptr<PlaybackMemory> memory = std::make_shared<InMemoryPlaybackMemory>();
    ProviderContainer container({
        playbackMemoryProvider.overrideWithValue(memory),
        playbackSettingsProvider.overrideWithValue(settings),
        downloadManagerProvider.overrideWithValue(std::shared_ptr<DownloadService>()),
        playbackPlayerFactoryProvider.overrideWithValue(PlayerFactory([](PlayerConfiguration configuration) {
            VideoPlayerPtr player = enginePlayerFactory()(std::move(configuration));
            [](VideoPlayerPtr p) -> QCoro::Task<void> {
                co_await p->setProperty(QStringLiteral("ao"), QStringLiteral("null"));
            }(player);
            return player;
        })),
    });
    PlayerScreenParams params;
    params.itemId = QStringLiteral("m1");
    params.fileId = QStringLiteral("f1");
    params.title = QStringLiteral("Bench");
    params.session = session;
    auto state = std::make_shared<PlayerScreenState>(container, params);
    QObject::connect(state.get(), &PlayerScreenState::changed, item, [&] {
        if (state->hasError()) {
            std::fprintf(stderr, "player_screen_bench: %s\n", qPrintable(state->errorText()));
            std::exit(4);
        }
        item->setPlayer(state->videoPlayer());
    });
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        VideoPlayer* player = state->videoPlayer();
        if (!player || !player->renderMode()) return;
        std::printf("first_frame %lld\n", clock.elapsed());
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    state->start();
    QTimer::singleShot(60000, &app, [] { std::exit(3); });
    const int code = app.exec();
    item->setPlayer(nullptr);
    state->end();
    return code;
}
