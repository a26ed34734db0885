// tavro-devtool: tools around the application's key-value store.
//
//   tavro-devtool put-account ROOT [--kind KIND] [--id ACCOUNT]
//       stores a configured account (one profile "owner", one server "s1")
//   tavro-devtool dump-box ROOT NAME
//       prints every entry of a box as "key<TAB>value"
#include "player/core/sources/store/source_store.h"
#include "player/domain/json_fields.h"
#include "player/foundation/boxes/box_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <exception>

using namespace tavro;

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

int usage() {
    std::fputs("usage: tavro-devtool put-account ROOT [--kind KIND] [--id ACCOUNT]\n"
               "       tavro-devtool dump-box ROOT NAME\n",
               stderr);
    return 2;
}

QString option(const QStringList& args, const QString& name, const QString& fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// Runs a store coroutine that never waits (the store's operations are synchronous).
template <typename Task>
void runNow(Task task) {
    [](Task t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task));
}

QString valueText(const Box& box, const BoxValue& value) {
    switch (value.typeId) {
    case box_type::string: return box.decode<QString>(value);
    case box_type::json: return QString::fromStdString(box.decode<Json>(value).dump());
    case box_type::integer: return QString::number(box.decode<qint64>(value));
    case box_type::boolean: return box.decode<bool>(value) ? QStringLiteral("true") : QStringLiteral("false");
    case box_type::real: return QString::number(box.decode<double>(value));
    default: return QStringLiteral("<type %1: %2>").arg(value.typeId).arg(QString::fromLatin1(value.bytes.toHex()));
    }
}

int putAccount(const QStringList& args) {
    if (args.size() < 1) return usage();
    const QString kindName = option(args, QStringLiteral("--kind"), QStringLiteral("jellyfin"));
    const auto kind = enumFromName<SourceKind>(kindName);
    if (!kind) {
        std::fprintf(stderr, "unknown kind %s\n", qPrintable(kindName));
        return 2;
    }
    const QString id = option(args, QStringLiteral("--id"), QStringLiteral("j1"));
    ProviderAccount account{id, *kind, QStringLiteral("Account ") + id, QStringLiteral("source/") + id,
                            QStringLiteral("owner"), false};
    SourceServer server;
    server.id = QStringLiteral("s1");
    server.accountId = id;
    server.profileId = QStringLiteral("owner");
    server.name = QStringLiteral("Server of ") + id;
    server.connections.push_back(ServerConnection{QUrl(QStringLiteral("http://127.0.0.1:9")), true, false});
    SourceAccountRecord record(account, QDateTime::currentMSecsSinceEpoch(),
                               {SourceProfile{QStringLiteral("owner"), id, QStringLiteral("Owner"), true, false}},
                               {server});
    BoxStore store(args[0]);
    PersistentSourceStore sources(store.open(QLatin1String(PersistentSourceStore::boxName)));
    runNow(sources.putAccount(record));
    out() << tavroSourceIdOf(record).value_or(SourceId{}).value << '\n';
    return 0;
}

int dumpBox(const QStringList& args) {
    if (args.size() != 2) return usage();
    BoxStore store(args[0]);
    const auto box = store.open(args[1]);
    for (const BoxEntry& entry : box->entriesWithPrefix({})) out() << entry.key << '\t' << valueText(*box, entry.value) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    try {
        if (command == u"put-account") return putAccount(args);
        if (command == u"dump-box") return dumpBox(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavro-devtool: %s\n", e.what());
        return 1;
    }
    return usage();
}
