// The storage backends beside the usual tools, each on the same peer in the
// same run:
//   a local folder of 5,000 files        list     vs  find -maxdepth 1
//   s3rver, 10,000 keys under one prefix  list     vs  rclone lsf (s3)
//   rclone serving WebDAV, 5,000 files    list     vs  rclone lsf (webdav)
//   smbd, 5,000 files in one folder       list     vs  smbclient ls
//   a 256 MiB object of each server       read     vs  curl (S3, WebDAV), smbclient get (SMB)
// Ours is read through the backend's playable URL with the app's HTTP client.
// Each line prints both times and the ratio ours / reference (lower is
// better; 1.0 is parity). Usage: files_backends_bench [MiB to read]
#include "player/core/sources/files/backend/local_path_backend.h"
#include "player/core/sources/files/backend/s3_backend.h"
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/core/sources/files/smb_native.h"
#include "player/foundation/http/http_client.h"
#include "player/native_client/native_core.h"
#include "tests/support/child_server.h"
#include "tests/support/run_task.h"
#include "tests/support/smbd_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <functional>

namespace tavro {
namespace {

// Applies to both sides of a comparison. Taking the best round keeps a cold cache or a passing
// load on the machine from deciding the figure.
constexpr int kRounds = 3;

// Drives a coroutine to its end from ordinary code, with a limit of ten minutes. It is also called
// inside the timed lambdas, so its small overhead counts towards our side.
template <typename T>
T wait(QCoro::Task<T> task) {
    return test::runTask(std::move(task), std::chrono::minutes(10));
}

// The best of kRounds runs, in milliseconds.
double bestMs(const std::function<void()>& run) {
    // Larger than any real time, so the first round always replaces it.
    double best = 1e300;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// The best time of a reference tool; negative when it failed.
double toolMs(const QString& program, const QStringList& arguments) {
    // Stays set once a round has failed: a single crash or non-zero exit code among the rounds
    // turns the whole result into -1, even if the others succeeded. The time includes starting the
    // process and collecting its output.
    bool failed = false;
    const double ms = bestMs([&] {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        process.waitForFinished(-1);
        process.readAllStandardOutput();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            // Prints the tool's error output for the first failed round and stays quiet for later
            // ones.
            if (!failed)
                std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
            failed = true;
        }
    });
    return failed ? -1 : ms;
}

// A negative reference is the failure mark from toolMs, so no ratio is formed from it. Otherwise
// 20 ms of ours against 40 ms gives a ratio of 0.50.
void report(const char* what, double ours, const char* tool, double reference, const QString& extra = {}) {
    if (reference < 0) {
        std::printf("%-34s ours %9.1f ms   %-20s failed\n", what, ours, tool);
        return;
    }
    std::printf("%-34s ours %9.1f ms   %-20s %9.1f ms   ratio %.2f%s\n", what, ours, tool, reference, ours / reference,
                qPrintable(extra));
    std::fflush(stdout);
}

// Returns void so that a section can leave with "return skip(...)" when its server did not start.
void skip(const char* what, const QString& why) { std::printf("%-34s skipped: %s\n", what, qPrintable(why)); }

// Reads a whole URL through the app's HTTP client; the byte count.
qint64 readThroughClient(const PlayableFile& file) {
    // The file is a parameter of the coroutine, not a capture: parameters are copied into the
    // coroutine's frame, while captures would live in this temporary lambda.
    return wait([](PlayableFile f) -> QCoro::Task<qint64> {
        HttpClient client;
        HttpClientRequest request;
        request.method = "GET";
        request.url = QUrl(f.url);
        // Passes on the headers the backend supplied with the URL; without them the request would
        // lack whatever the backend meant to send along.
        for (auto it = f.headers.cbegin(); it != f.headers.cend(); ++it)
            request.headers.add(it.key().toUtf8(), it.value().toUtf8());
        request.timeout = std::chrono::seconds(60);
        auto stream = co_await client.stream(std::move(request));
        qint64 total = 0;
        for (;;) {
            // Asks for up to 4 MiB at a time; an empty piece marks the end of the stream. The data
            // is counted and dropped, as the reference tools write theirs to /dev/null.
            const QByteArray piece = co_await stream->read(4 * 1024 * 1024);
            if (piece.isEmpty()) break;
            total += piece.size();
        }
        co_return total;
    }(file));
}

// Writes a 1 MiB block over and over, so a big file never has to be held in memory. The last write
// is cut to what remains.
void writeBig(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\0');
    // The product is unsigned 32-bit arithmetic and wraps around without undefined behaviour. Byte
    // 0 is 0; byte 1 is 2654435761 >> 13 = 324027, whose low eight bits are 187.
    for (int i = 0; i < block.size(); ++i) block[i] = char((i * 2654435761u) >> 13);
    for (qint64 written = 0; written < bytes; written += block.size()) out.write(block.constData(), std::min<qint64>(block.size(), bytes - written));
}

void touchMany(const QString& folder, int count) {
    QDir().mkpath(folder);
    // Opening for writing is enough to create the file, which stays empty since only names are
    // listed. The number is padded to five digits: 7 gives "Film 00007 (2001).mkv".
    for (int i = 0; i < count; ++i) QFile(QStringLiteral("%1/Film %2 (2001).mkv").arg(folder).arg(i, 5, 10, QChar(u'0'))).open(QIODevice::WriteOnly);
}

void local() {
    QTemporaryDir dir;
    touchMany(dir.path(), 5000);
    LocalPathBackend backend;
    qsizetype n = 0;
    const double ours = bestMs([&] { n = wait(backend.list(dir.path())).size(); });
    // find also prints the starting folder, so it writes 5,001 lines for the 5,000 files. The
    // entry count shown is ours, from the last round.
    report("local folder, list 5,000", ours, "find -maxdepth 1",
           toolMs(QStringLiteral("find"), {dir.path(), QStringLiteral("-maxdepth"), QStringLiteral("1")}),
           QStringLiteral("   (%1 entries)").arg(n));
}

// Fills the server before any timing starts. The small objects share the prefix "many/", and
// big.bin lies outside it so that the listing does not include it.
void s3(qint64 bigBytes) {
    test::S3rver server({QStringLiteral("media")});
    if (!server.running()) return skip("S3", server.error());
    for (int i = 0; i < 10000; ++i)
        server.putObject(QStringLiteral("media"), QStringLiteral("many/f%1.mkv").arg(i, 5, 10, QChar(u'0')), "x");
    // Written straight to the object's place in the server's storage, block by block, instead of
    // being handed to putObject as one value.
    writeBig(server.objectPath(QStringLiteral("media"), QStringLiteral("big.bin")), bigBytes);

    // Path style keeps the bucket in the URL's path, so the loopback host name needs no bucket in
    // front of it.
    S3Location location{QUrl(server.endpoint()), QStringLiteral("media"), QString(), QStringLiteral("us-east-1"), S3Style::path};
    S3Backend backend(QString::fromLatin1(test::S3rver::accessKey), std::make_shared<HttpClient>(), location,
                      QString::fromLatin1(test::S3rver::secretKey));
    qsizetype n = 0;
    const double ours = bestMs([&] { n = wait(backend.list(QStringLiteral("/many"))).size(); });
    // Values holding ":" are quoted in rclone's connection strings.
    const QString remote = QStringLiteral(":s3,provider=Other,env_auth=false,access_key_id=%1,secret_access_key=%2,endpoint='%3':media/many")
                               .arg(QString::fromLatin1(test::S3rver::accessKey), QString::fromLatin1(test::S3rver::secretKey),
                                    server.endpoint());
    // The empty config file keeps the user's own rclone settings out; the connection string
    // carries everything the remote needs.
    report("S3, list 10,000 keys", ours, "rclone lsf",
           toolMs(QStringLiteral("rclone"), {QStringLiteral("lsf"), QStringLiteral("--config"), QStringLiteral("/dev/null"), remote}),
           QStringLiteral("   (%1 entries)").arg(n));

    // The URL is obtained once, outside the timer, so the read figure covers the transfer and not
    // the making of the URL.
    const PlayableFile file = wait(backend.playable(QStringLiteral("/big.bin")));
    qint64 read = 0;
    const double oursRead = bestMs([&] { read = readThroughClient(file); });
    // curl receives the URL without file.headers, so the URL alone has to satisfy the server. With
    // --fail an HTTP error gives a non-zero exit code, and toolMs reports a failure instead of
    // timing an error page.
    report("S3, read object", oursRead, "curl",
           toolMs(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-o"),
                                           QStringLiteral("/dev/null"), file.url}),
           QStringLiteral("   (%1 MiB)").arg(read >> 20));
}

void webdav(qint64 bigBytes) {
    test::RcloneWebDav server(QStringLiteral("u"), QStringLiteral("p"));
    if (!server.running()) return skip("WebDAV", server.error());
    touchMany(server.root() + QStringLiteral("/many"), 5000);
    writeBig(server.root() + QStringLiteral("/big.bin"), bigBytes);
    WebDavBackend backend(QUrl(server.url()), std::make_shared<HttpClient>(), QStringLiteral("p"), QStringLiteral("u"));
    qsizetype n = 0;
    const double ours = bestMs([&] { n = wait(backend.list(QStringLiteral("/many"))).size(); });
    // rclone expects the password of a connection string in its own obscured form, so it is
    // converted first, outside the timing. The output ends in a line break, which trimmed()
    // removes before it can end up in the remote's name.
    QProcess obscure;
    obscure.start(QStringLiteral("rclone"), {QStringLiteral("obscure"), QStringLiteral("p")});
    obscure.waitForFinished(-1);
    const QString pass = QString::fromUtf8(obscure.readAllStandardOutput()).trimmed();
    report("WebDAV, list 5,000", ours, "rclone lsf",
           toolMs(QStringLiteral("rclone"), {QStringLiteral("lsf"), QStringLiteral("--config"), QStringLiteral("/dev/null"),
                                             QStringLiteral(":webdav,url='%1',user=u,pass=%2:many").arg(server.url(), pass)}),
           QStringLiteral("   (%1 entries)").arg(n));

    const PlayableFile file = wait(backend.playable(QStringLiteral("/big.bin")));
    qint64 read = 0;
    const double oursRead = bestMs([&] { read = readThroughClient(file); });
    // Unlike the S3 read, curl gets the server's address and the login directly, because a WebDAV
    // login travels in a request header and not in the plain URL.
    report("WebDAV, read file", oursRead, "curl",
           toolMs(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-u"),
                                           QStringLiteral("u:p"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                           server.url() + QStringLiteral("/big.bin")}),
           QStringLiteral("   (%1 MiB)").arg(read >> 20));
}

void smb(qint64 bigBytes) {
    test::SmbdServer server({{{"Media", "  valid users = daemon\n"}}, ""});
    if (!server.running()) return skip("SMB", QString::fromStdString(server.error()));
    const QString share = QString::fromStdString(server.share_path("Media").string());
    touchMany(share + QStringLiteral("/many"), 5000);
    writeBig(share + QStringLiteral("/big.bin"), bigBytes);
    // Has to follow both writes, since -R changes just the files that exist by then. Giving files
    // to another user needs root.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("1:1"), share});

    const SmbCredentials credentials{QString::fromStdString(server.user()), QString::fromStdString(server.password()), std::nullopt};
    // The account id here must match the one passed to closeAccount at the end of this function.
    SmbBackend backend(std::make_shared<BridgeSmbNative>(), QStringLiteral("sbench0000000000"),
                       SmbTarget{QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("Media")}, credentials);
    qsizetype n = 0;
    const double ours = bestMs([&] { n = wait(backend.list(QStringLiteral("/many"))).size(); });

    // Holds the login for smbclient's -A option, which keeps the password off the command line.
    // The folder is deleted with this object, so it has to outlive both smbclient runs below.
    QTemporaryDir authDir;
    const QString auth = authDir.filePath(QStringLiteral("auth"));
    QFile authFile(auth);
    authFile.open(QIODevice::WriteOnly);
    authFile.write(QStringLiteral("username = %1\npassword = %2\n").arg(credentials.user, credentials.password).toUtf8());
    // Closing flushes QFile's buffer; smbclient could otherwise find an empty or partial file.
    authFile.close();
    // Ends in -c on purpose: each use appends one string, which smbclient then runs as its
    // command.
    const QStringList smbclient{QStringLiteral("-s"), QString::fromStdString(server.config_path().string()), QStringLiteral("-p"),
                                QString::number(server.port()), QStringLiteral("-A"), auth, QStringLiteral("//127.0.0.1/Media"),
                                QStringLiteral("-c")};
    report("SMB, list 5,000", ours, "smbclient ls",
           toolMs(QStringLiteral("smbclient"), smbclient + QStringList{QStringLiteral("ls many/*")}),
           QStringLiteral("   (%1 entries)").arg(n));

    const PlayableFile file = wait(backend.playable(QStringLiteral("/big.bin")));
    qint64 read = 0;
    const double oursRead = bestMs([&] { read = readThroughClient(file); });
    report("SMB, read file", oursRead, "smbclient get",
           toolMs(QStringLiteral("smbclient"), smbclient + QStringList{QStringLiteral("get big.bin /dev/null")}),
           QStringLiteral("   (%1 MiB)").arg(read >> 20));
    // This is a new bridge object, and the id is all that ties it to the backend's account.
    wait(BridgeSmbNative().closeAccount(QStringLiteral("sbench0000000000")));
}

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // rclone's S3 client refuses a CA bundle over its own transport; every
    // server here is plain HTTP on loopback.
    qunsetenv("AWS_CA_BUNDLE");
    // A value already in the environment wins over the path compiled in.
    if (qEnvironmentVariableIsEmpty("TAVRO_SOURCE_DIR")) qputenv("TAVRO_SOURCE_DIR", TAVRO_BENCH_SOURCE_DIR);
    // The size is in MiB and becomes bytes by the shifts below: 64 << 20 is 67,108,864.
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    // Finished before the first section, so the start of the native core is in none of the
    // figures.
    tavro::test::runTask(tavro::NativeCore::instance().init());
    // The sections run one after another, and a skipped one does not stop those after it. The
    // local one takes no size because it only lists.
    tavro::local();
    tavro::s3(mib << 20);
    tavro::webdav(mib << 20);
    tavro::smb(mib << 20);
    return 0;
}
