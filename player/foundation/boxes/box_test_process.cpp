// Helper process of the box tests. Usage:
//   box_test_process batches <root> <name>  write batches until killed; prints "committed N" after each
//   box_test_process hold <root> <name>     open the box, print "open", wait for stdin to close
//   box_test_process try <root> <name>      open the box once; print "opened" or "error <kind> <path> <message>"
#include "player/foundation/boxes/box_store.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using namespace tavro;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s batches|hold|try <root> <name>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    BoxStore store(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    try {
        auto box = store.open(name);
        if (mode == "batches") {
            const QByteArray payload(2000, 'x');
            for (qint64 i = 0;; ++i) {
                auto batch = box->batch();
                for (int k = 0; k < 50; ++k)
                    batch.put(QStringLiteral("b%1/k%2").arg(i, 6, 10, QLatin1Char('0')).arg(k, 2, 10, QLatin1Char('0')),
                              payload);
                batch.put(QStringLiteral("last"), i);
                box->apply(batch);
                std::printf("committed %lld\n", static_cast<long long>(i));
                std::fflush(stdout);
            }
        }
        if (mode == "hold") {
            std::printf("open\n");
            std::fflush(stdout);
            std::string line;
            while (std::getline(std::cin, line)) {
            }
            return 0;
        }
        std::printf("opened\n");
        return 0;
    } catch (const BoxException& e) {
        std::printf("error %s %s %s\n", qPrintable(toName(e.kind())), qPrintable(e.path()), e.what());
        return 3;
    }
}
