// beamlane-tool: the cast proxy and its stream tools by hand.
//
//   beamlane-tool serve ITEM...          a proxy on 127.0.0.1; prints
//                                        "listening on <base>" and, for each
//                                        local file or URL, "<item> -> <proxy URL>"
//                                        (HLS URLs also as one transport stream),
//                                        then serves until killed
//   beamlane-tool strip IN OUT           DVB service tables removed from a TS
//   beamlane-tool remux VIDEO AUDIO OUT [--cutoff S]
//                                        one segment of video and separate audio
//   beamlane-tool rewrite FILE BASE      a playlist as the proxy rewrites it,
//                                        BASE being the URL it came from
//   beamlane-tool discover [S]           DLNA renderers found within S seconds
//                                        (10 at most): one JSON line each
//   beamlane-tool play chromecast|dlna HOST:PORT URL [--start S] [--hls]
//                                        casts URL and prints "connected",
//                                        "state <name>" and "position <ms>"
//                                        until the media ends or the receiver
//                                        goes; a DLNA renderer is found by the
//                                        address and port of its description
#include "packages/beamlane/src/core/cast_service.h"
#include "packages/beamlane/src/core/hls_parser.h"
#include "packages/beamlane/src/core/media_proxy.h"
#include "packages/beamlane/src/core/ts_alt_audio_remuxer.h"
#include "packages/beamlane/src/core/ts_dvb_stripper.h"
#include "packages/beamlane/src/protocols/chromecast/chromecast_session.h"
#include "packages/beamlane/src/protocols/dlna/dlna_discovery_provider.h"
#include "packages/beamlane/src/protocols/dlna/dlna_session.h"
#include "packages/beamlane/src/utils/network_utils.h"

#include "player/foundation/async/spawn.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>

#include <cstdio>

using namespace beamlane;

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "beamlane-tool: %s\n", qPrintable(message));
    return 1;
}

// Output to a pipe is buffered in blocks, so without the flush a reading program would not see
// "listening on" or a state line while serve or play is still running.
void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// An empty optional means the file could not be opened; an empty file gives an empty array, which
// callers treat as read.
std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int strip(const QString& in, const QString& out) {
    QFile input(in);
    QFile output(out);
    // The input is opened first because opening the output truncates it: a missing input leaves an
    // existing output file untouched.
    if (!input.open(QIODevice::ReadOnly)) return fail("cannot read " + in);
    if (!output.open(QIODevice::WriteOnly)) return fail("cannot write " + out);
    TsDvbStripper stripper;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(64 * 1024);
        // atEnd() was false just before, so an empty chunk is a read error and not the end of the
        // file. Without this return the loop could repeat the failing read forever.
        if (chunk.isEmpty()) return fail("cannot read " + in);
        output.write(stripper.process(chunk));
    }
    output.write(stripper.flush());
    say(stripper.toString());
    return 0;
}

int remux(const QStringList& args) {
    std::optional<double> cutOff;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // The option may stand anywhere among the files: "v.ts --cutoff 2.5 a.ts out.ts" leaves
        // three files and a cut-off of 2.5. A last "--cutoff" without a value is counted as a file
        // name, so with three real files the list holds four and the usage message follows.
        if (args[i] == QLatin1String("--cutoff") && i + 1 < args.size()) {
            bool ok = false;
            cutOff = args[++i].toDouble(&ok);
            if (!ok) return fail("--cutoff takes seconds");
        } else {
            files.append(args[i]);
        }
    }
    if (files.size() != 3) return fail("remux VIDEO AUDIO OUT [--cutoff S]");
    const auto video = readAll(files[0]);
    const auto audio = readAll(files[1]);
    if (!video || !audio) return fail("cannot read the inputs");
    try {
        // The cut-off stays an empty optional when the option is absent, which keeps "none given"
        // apart from a cut-off of 0 seconds. An exception from the muxer ends up as a message and
        // exit code 1, with the output file not yet opened.
        const RemuxedSegment segment = TsAltAudioRemuxer::mux(*video, *audio, nullptr, cutOff);
        if (!writeAll(files[2], segment.bytes)) return fail("cannot write " + files[2]);
        say(segment.toString());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return 0;
}

int rewrite(const QString& path, const QString& base) {
    const auto bytes = readAll(path);
    if (!bytes) return fail("cannot read " + path);
    // Origin and token are constants, since no proxy runs here to supply them.
    const HlsRewrite rewritten =
        HlsParser::rewritePlaylist(QString::fromUtf8(*bytes), base, QStringLiteral("http://127.0.0.1:8000"),
                                   QStringLiteral("token"));
    std::printf("%s", rewritten.text.constData());
    return 0;
}

int serve(QCoreApplication& app, const QStringList& items, MediaProxy& proxy) {
    try {
        proxy.start(QStringLiteral("127.0.0.1"));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    say("listening on " + proxy.baseUrl());
    for (const QString& item : items) {
        // Only an existing regular file is registered as a file, by absolute path; everything else
        // is taken for a URL.
        if (QFileInfo(item).isFile()) {
            say(item + " -> " + proxy.registerFile(QFileInfo(item).absoluteFilePath()));
            continue;
        }
        say(item + " -> " + proxy.registerMedia(item));
        // The second argument is empty, so the item's own text decides whether it counts as HLS.
        // Such an item gets two lines, one for the playlist and one for the single stream.
        if (MediaProxy::isHlsResponse(item, std::nullopt)) say(item + " -> " + proxy.registerHlsAsStream(item));
    }
    return app.exec();
}

// Runs one discovery of DLNA renderers for at most `seconds`; `onDevices`
// sees every list, `onEnd` the end of the run.
void discoverRenderers(DiscoveryManager& manager, double seconds,
                       std::function<void(const QList<CastDevice>&)> onDevices, std::function<void()> onEnd) {
    // Both signals are connected before the start, so a device list or an end reported right away
    // is not missed. The manager is also the context of the timer: once it is destroyed, the
    // pending stop is dropped. 2.5 seconds become 2500 ms.
    QObject::connect(&manager, &DiscoveryManager::devicesChanged, &manager, onDevices);
    QObject::connect(&manager, &DiscoveryManager::discoveryEnded, &manager, onEnd);
    manager.startDiscovery({CastProtocol::dlna});
    QTimer::singleShot(int(seconds * 1000), &manager, [&manager] { manager.stopDiscovery(); });
}

int discover(QCoreApplication& app, double seconds) {
    DiscoveryManager manager({new DlnaDiscoveryProvider()});
    QSet<QString> printed;
    discoverRenderers(
        manager, seconds,
        [&](const QList<CastDevice>& devices) {
            for (const CastDevice& device : devices) {
                // The signal brings a whole list, so a renderer can come up again in a later one;
                // its id keeps it to one line for the run.
                if (printed.contains(device.id)) continue;
                printed.insert(device.id);
                say(QString::fromUtf8(device.toJsonText()));
            }
        },
        [&app] { app.exit(0); });
    return app.exec();
}

std::optional<QString> proxyAddressFor(const std::optional<QString>& receiver) {
    // The whole loopback range counts, ::1 included, and is answered with the IPv4 loopback
    // address. Text that is no literal address, such as a host name, is not loopback and goes to
    // the lookup below, as does an absent receiver.
    if (receiver && QHostAddress(*receiver).isLoopback()) return QStringLiteral("127.0.0.1");
    return NetworkUtils::getLocalIpAddress(receiver);
}

// Session and media are taken by value because the coroutine outlives the call that starts it: its
// frame keeps both alive across each co_await. The application is only pointed to and has to
// outlive the coroutine.
QCoro::Task<void> castTo(std::shared_ptr<CastSession> session, CastMedia media, QCoreApplication* app) {
    try {
        co_await session->connect();
        say(QStringLiteral("connected"));
        co_await session->loadMedia(media);
    } catch (const CastException& e) {
        say("failed " + e.toString());
        app->exit(1);
    } catch (const std::exception& e) {
        say("failed " + QString::fromUtf8(e.what()));
        app->exit(1);
    }
}

int play(QCoreApplication& app, QStringList args) {
    // This check comes before the three takeFirst() calls, which need a non-empty list; what
    // remains afterwards are the options.
    if (args.size() < 3) return fail(QStringLiteral("usage: play chromecast|dlna HOST:PORT URL [--start S] [--hls]"));
    const QString protocol = args.takeFirst();
    const QString hostPort = args.takeFirst();
    CastMedia media;
    media.url = args.takeFirst();
    media.type = args.contains(QStringLiteral("--hls")) ? CastMediaType::hls : CastMediaType::mp4;
    if (const qsizetype at = args.indexOf(QStringLiteral("--start")); at >= 0 && at + 1 < args.size())
        media.startPosition = MediaProxy::secondsToMilliseconds(args[at + 1].toDouble());
    // Splitting at the last colon lets a bare IPv6 address through: "::1:8009" gives host ::1 and
    // port 8009. Only literal addresses parse, so "localhost:8009" is refused below, as is text
    // without a colon, where the position is -1.
    const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
    const QHostAddress host(hostPort.left(colon));
    const int port = hostPort.mid(colon + 1).toInt();
    if (colon < 0 || host.isNull() || port <= 0) return fail("not HOST:PORT: " + hostPort);

    std::shared_ptr<CastSession> session;
    auto follow = [&app](CastSession* s) {
        QObject::connect(s, &CastSession::stateChanged, s, [&app](SessionState state) {
            say("state " + name(state));
            // Idle ends the program with 0 and disconnected with 2; the other states are only
            // printed and the loop runs on.
            if (state == SessionState::idle || state == SessionState::disconnected) app.exit(state == SessionState::idle ? 0 : 2);
        });
        QObject::connect(s, &CastSession::positionChanged, s,
                         [](std::chrono::milliseconds p) { say("position " + QString::number(p.count())); });
    };
    auto start = [&](std::shared_ptr<CastSession> made) {
        session = std::move(made);
        // The signals are connected before the coroutine is spawned, so that state changes made
        // while connecting are printed too. The outer variable already holds the session by then,
        // for the dispose() after the loop.
        follow(session.get());
        tavro::spawnGuarded(QStringLiteral("beamlane-tool play"), castTo(session, media, &app));
    };
    CastSessionEnvironment environment;
    environment.proxyAddress = &proxyAddressFor;
    if (protocol == QLatin1String("chromecast")) {
        ChromecastSessionOptions options;
        options.proxyAddress = environment.proxyAddress;
        start(CastService::makeSession<ChromecastSession>(
            CastDevice{hostPort, hostPort, CastProtocol::chromecast, host, port, {}}, std::move(options)));
        const int code = app.exec();
        session->dispose();
        return code;
    }
    if (protocol != QLatin1String("dlna")) return fail("unknown protocol " + protocol);
    DiscoveryManager manager({new DlnaDiscoveryProvider()});
    discoverRenderers(
        manager, 10,
        [&](const QList<CastDevice>& devices) {
            // Lists can keep coming after a match; the first matching renderer stays the one in
            // use and a second session is never started.
            if (session) return;
            for (const CastDevice& device : devices) {
                // isEqual() compares tolerantly by default, so an IPv4-mapped IPv6 address matches
                // its plain IPv4 form. The port has to match as well, which tells apart several
                // renderers on one host.
                if (!device.address.isEqual(host) || device.port != port) continue;
                manager.stopDiscovery();
                try {
                    start(DlnaSession::fromDevice(device, environment));
                } catch (const std::exception& e) {
                    say("failed " + QString::fromUtf8(e.what()));
                    app.exit(1);
                }
                return;
            }
        },
        [&] {
            // The search also ends after a renderer was found. The session is then set, and the
            // end of the search must not end the cast.
            if (!session) {
                say("failed no renderer at " + hostPort);
                app.exit(1);
            }
        });
    const int code = app.exec();
    // Null when the loop ended without a matching renderer.
    if (session) session->dispose();
    return code;
}

}  // namespace

// Each command checks its argument count here or in its own function, and a wrong count or an
// unknown command ends in a usage message and code 1. strip, remux and rewrite finish without the
// event loop; serve, discover and play run it and return its exit code.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("strip") && args.size() == 2) return strip(args[0], args[1]);
    if (command == QLatin1String("remux")) return remux(args);
    if (command == QLatin1String("rewrite") && args.size() == 2) return rewrite(args[0], args[1]);
    if (command == QLatin1String("serve") && !args.isEmpty()) {
        // The proxy listens on loopback only, so the same address is given for whichever receiver
        // is asked about. It is owned here and outlives the event loop that serve() runs.
        MediaProxy proxy([](const std::optional<QString>&) { return std::optional<QString>(QStringLiteral("127.0.0.1")); });
        return serve(app, args, proxy);
    }
    // "discover" alone and "discover 30" both search for 10 seconds, "discover 2.5" for 2.5; a
    // negative number or text that is no number gives 0.
    if (command == QLatin1String("discover")) return discover(app, std::clamp(args.value(0, "10").toDouble(), 0.0, 10.0));
    if (command == QLatin1String("play")) return play(app, args);
    return fail("usage: serve ITEM... | strip IN OUT | remux VIDEO AUDIO OUT [--cutoff S] | rewrite FILE BASE | "
                "discover [S] | play chromecast|dlna HOST:PORT URL [--start S] [--hls]");
}
