// The file server of the range bench: an HttpServer on 127.0.0.1 answering
// GET and HEAD for the files of one folder with serveFile, on one thread.
// Prints its port on the first line, then serves until killed.
//
//   http_range_server FOLDER
#include "player/foundation/http/descriptor_budget.h"
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_server.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2 || !QDir(QString::fromLocal8Bit(argv[1])).exists()) {
        std::fprintf(stderr, "usage: http_range_server FOLDER\n");
        return 2;
    }
    // A thousand clients need more than a desktop's default 1,024 descriptors.
    tavro::raiseDescriptorLimit();
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    tavro::HttpServer server;
    server.route("/", [root](tavro::HttpResponderPtr r) -> QCoro::Task<void> {
        const QString path = QDir::cleanPath(r->request().decodedPath());
        co_await tavro::serveFile(r, root + path);
    });
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
