// tavro-backup: backup payloads by hand.
//
//   tavro-backup payload encode   JSON payload text on stdin -> payload bytes on stdout
//   tavro-backup payload decode   payload bytes on stdin -> compact JSON text on stdout
//
// Both read the payload the way a device does (version, records, every
// member's kind) and fail with the reader's message on stderr (exit 1).
#include "player/core/backup/backup_payload.h"
#include "player/foundation/gzip/gzip.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || args[0] != QLatin1String("payload") ||
        (args[1] != QLatin1String("encode") && args[1] != QLatin1String("decode"))) {
        std::fprintf(stderr, "usage: tavro-backup payload encode|decode < input > output\n");
        return 2;
    }
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly)) return 1;
    const QByteArray input = in.readAll();
    try {
        if (args[1] == QLatin1String("encode")) {
            out.write(tavro::BackupPayload::decode(tavro::gzipEncode(input)).encode());
        } else {
            out.write(tavro::gzipDecode(tavro::BackupPayload::decode(input).encode()));
            out.write("\n");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavro-backup: %s\n", error.what());
        return 1;
    }
    return 0;
}
