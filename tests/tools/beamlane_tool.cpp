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
#include "packages/beamlane/src/core/hls_parser.h"
#include "packages/beamlane/src/core/media_proxy.h"
#include "packages/beamlane/src/core/ts_alt_audio_remuxer.h"
#include "packages/beamlane/src/core/ts_dvb_stripper.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>

using namespace beamlane;

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "beamlane-tool: %s\n", qPrintable(message));
    return 1;
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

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
    if (!input.open(QIODevice::ReadOnly)) return fail("cannot read " + in);
    if (!output.open(QIODevice::WriteOnly)) return fail("cannot write " + out);
    TsDvbStripper stripper;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(64 * 1024);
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
    const HlsRewrite rewritten =
        HlsParser::rewritePlaylist(QString::fromUtf8(*bytes), base, QStringLiteral("http://127.0.0.1:8000"),
                                   QStringLiteral("token"));
    std::printf("%s", rewritten.text.toUtf8().constData());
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
        if (QFileInfo(item).isFile()) {
            say(item + " -> " + proxy.registerFile(QFileInfo(item).absoluteFilePath()));
            continue;
        }
        say(item + " -> " + proxy.registerMedia(item));
        if (MediaProxy::isHlsResponse(item, std::nullopt)) say(item + " -> " + proxy.registerHlsAsStream(item));
    }
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("strip") && args.size() == 2) return strip(args[0], args[1]);
    if (command == QLatin1String("remux")) return remux(args);
    if (command == QLatin1String("rewrite") && args.size() == 2) return rewrite(args[0], args[1]);
    if (command == QLatin1String("serve") && !args.isEmpty()) {
        MediaProxy proxy([](const std::optional<QString>&) { return std::optional<QString>(QStringLiteral("127.0.0.1")); });
        return serve(app, args, proxy);
    }
    return fail("usage: serve ITEM... | strip IN OUT | remux VIDEO AUDIO OUT [--cutoff S] | rewrite FILE BASE");
}
