#include "player/foundation/boxes/box_file.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUtf8StringView>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {

namespace {

// Raised while opening when the file is not a readable box; caught by open().
struct UnreadableBox {
    QString reason;
};

constexpr int kSchemaVersion = 1;

bool isUnreadable(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The smallest string greater than every string that starts with `prefix`,
// or nullopt when there is none (empty prefix, or only 0xFF bytes).
std::optional<std::string> prefixEnd(std::string prefix) {
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
    if (prefix.empty()) return std::nullopt;
    prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

// Below this many, removals go one statement each.
constexpr std::size_t kManyRemovals = 16;

// A run of puts goes this many rows to a statement: each step of a statement
// costs about as much again as the row it writes.
constexpr std::size_t kPutsPerStatement = 64;

// "INSERT OR REPLACE ... VALUES(?, ?, ?), ..." for `rows` rows.
std::string putStatement(std::size_t rows) {
    std::string sql = "INSERT OR REPLACE INTO entries(key, type, value) VALUES";
    for (std::size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?, ?, ?)" : ", (?, ?, ?)";
    return sql;
}

// The keys of ops[begin, end) as a JSON array of strings; nullopt when a key
// is not valid UTF-8 or holds a control character (JSON would change it, and
// the statement would miss it).
std::optional<std::string> keyArray(const std::vector<BoxOp>& ops, std::size_t begin, std::size_t end) {
    std::string out = "[";
    for (std::size_t i = begin; i < end; ++i) {
        const std::string& key = ops[i].key;
        if (!QUtf8StringView(key).isValidUtf8()) return std::nullopt;
        if (i > begin) out += ',';
        out += '"';
        for (const char c : key) {
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += ']';
    return out;
}

// The text stays where it is until the statement is reset, right after its
// step: SQLite reads it in place instead of copying it.
void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_STATIC);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The operating-system error behind a failed SQLite call: the one the library
// saw, else the one its result stands for (a full disk, a read-only file).
int osErrorOf(sqlite3* db, int rc) {
    const int system = db ? sqlite3_system_errno(db) : 0;
    switch (rc & 0xff) {
    case SQLITE_FULL: return ENOSPC;
    case SQLITE_READONLY: return system ? system : EROFS;
    case SQLITE_PERM: return system ? system : EACCES;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: return system;
    default: return 0;
    }
}

}  // namespace

BoxLock::BoxLock(const QString& path) : path_(path) {
    const QByteArray native = QFile::encodeName(path);
    // The holder deletes the file when it closes the box, so the file we
    // locked may have been unlinked in between: retry until the locked file
    // is the one at the path.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            throw BoxException(BoxErrorKind::io,
                               QStringLiteral("Cannot create lock file %1: %2").arg(path, errnoText(error)), path,
                               error);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                throw BoxException(BoxErrorKind::locked,
                                   QStringLiteral("%1 is locked by another instance").arg(path), path, error);
            throw BoxException(BoxErrorKind::io, QStringLiteral("Cannot lock %1: %2").arg(path, errnoText(error)),
                               path, error);
        }
        struct stat held {}, current {};
        if (::fstat(fd, &held) == 0 && ::stat(native.constData(), &current) == 0 && held.st_dev == current.st_dev &&
            held.st_ino == current.st_ino) {
            fd_ = fd;
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) == 0) {
                [[maybe_unused]] auto written = ::write(fd, pid.constData(), size_t(pid.size()));
            }
            return;
        }
        ::close(fd);
    }
    throw BoxException(BoxErrorKind::io, QStringLiteral("Cannot lock %1: it keeps changing").arg(path), path);
}

BoxLock::~BoxLock() {
    if (fd_ < 0) return;
    // Unlink while still holding the lock, so nobody can lock the old file
    // after we let go of it.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

namespace {

// Moves an unreadable box file and its write-ahead log (which may hold the
// last commits) to "<name>.unreadable-<UTC time>.box" beside it; the
// shared-memory index is only a cache of the log and goes. Answers where the
// file went; throws `io` when it could not be moved, having moved nothing.
QString moveAside(const QString& name, const QString& dataPath) {
    const QFileInfo data(dataPath);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stem = data.dir().filePath(data.completeBaseName() + QStringLiteral(".unreadable-") + stamp);
    QString kept = stem + QStringLiteral(".box");
    for (int n = 2; QFileInfo::exists(kept) || QFileInfo::exists(kept + QStringLiteral("-wal")); ++n)
        kept = stem + QStringLiteral("-%1.box").arg(n);
    const auto rename = [](const QString& from, const QString& to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
    };
    if (const int error = rename(dataPath, kept))
        throw BoxException(BoxErrorKind::io,
                           QStringLiteral("Box \"%1\" cannot be read, and cannot be moved aside to %2: %3")
                               .arg(name, kept, errnoText(error)),
                           dataPath, error);
    const QString wal = dataPath + QStringLiteral("-wal");
    if (QFileInfo::exists(wal)) {
        if (const int error = rename(wal, kept + QStringLiteral("-wal"))) {
            rename(kept, dataPath);
            throw BoxException(BoxErrorKind::io,
                               QStringLiteral("Box \"%1\" cannot be read, and its log cannot be moved aside: %2")
                                   .arg(name, errnoText(error)),
                               wal, error);
        }
    }
    QFile::remove(dataPath + QStringLiteral("-shm"));
    QFile::remove(dataPath + QStringLiteral("-journal"));
    return kept;
}

}  // namespace

std::unique_ptr<BoxFile> BoxFile::open(const QString& name, const QString& dataPath, const QString& lockPath) {
    auto lock = std::make_unique<BoxLock>(lockPath);
    std::unique_ptr<BoxFile> file(new BoxFile(name, dataPath, std::move(lock)));
    try {
        file->openDatabase();
        file->prepareSchemaAndLoad();
    } catch (const UnreadableBox& unreadable) {
        file->closeDatabase();
        file->loaded_.clear();
        const QString kept = moveAside(name, dataPath);
        file->setAside_ = SetAsideBox{name, kept, unreadable.reason};
        qWarning().noquote() << QStringLiteral("[BoxStore] Box \"%1\" was unreadable (%2); kept as %3 and made "
                                               "again empty")
                                    .arg(name, unreadable.reason, kept);
        try {
            file->openDatabase();
            file->prepareSchemaAndLoad();
        } catch (const UnreadableBox& again) {
            throw BoxException(BoxErrorKind::io,
                               QStringLiteral("Box \"%1\" cannot be recreated: %2").arg(name, again.reason), dataPath);
        }
    }
    return file;
}

BoxFile::BoxFile(QString name, QString dataPath, std::unique_ptr<BoxLock> lock)
    : name_(std::move(name)), dataPath_(std::move(dataPath)), lock_(std::move(lock)) {}

BoxFile::~BoxFile() {
    closeDatabase();
    lock_.reset();
}

void BoxFile::removeFiles(const QString& dataPath) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(dataPath + QLatin1String(suffix));
}

namespace {

// Before SQLite's first use in the process: no page cache set aside up front.
// Each connection otherwise takes 20 pages (about 86 KiB) at its first read,
// whatever the box holds; a first start opens 18 boxes, most of them empty,
// and every box keeps its entries in memory, so its pages are read once.
// Pages are then taken one at a time as a connection needs them.
void configureSqlite() {
    static const bool configured = (sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0), true);
    (void)configured;
}

// A connection to a box file that is not open in this process, for one look.
class OfflineDatabase {
public:
    OfflineDatabase(const QString& dataPath, int flags) : path_(dataPath) {
        configureSqlite();
        const QByteArray native = QFile::encodeName(dataPath);
        const int rc = sqlite3_open_v2(native.constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) fail(rc);
    }
    ~OfflineDatabase() {
        if (db_) sqlite3_close_v2(db_);
    }
    OfflineDatabase(const OfflineDatabase&) = delete;
    OfflineDatabase& operator=(const OfflineDatabase&) = delete;

    sqlite3* db() const { return db_; }
    [[noreturn]] void fail(int rc) const {
        const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        throw BoxException(BoxErrorKind::io, QStringLiteral("%1: %2").arg(path_, detail), path_);
    }

private:
    QString path_;
    sqlite3* db_ = nullptr;
};

}  // namespace

void BoxFile::checkpoint(const QString& dataPath) {
    OfflineDatabase database(dataPath, SQLITE_OPEN_READWRITE);
    const int rc = sqlite3_wal_checkpoint_v2(database.db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK) database.fail(rc);
}

qint64 BoxFile::entryCount(const QString& dataPath) {
    if (QFileInfo(dataPath).size() == 0) return 0;
    OfflineDatabase database(dataPath, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(database.db(), "SELECT name FROM sqlite_master WHERE name = 'entries'", -1, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) database.fail(rc);
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) database.fail(rc);
    rc = sqlite3_prepare_v2(database.db(), "SELECT count(*) FROM entries", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) database.fail(rc);
    rc = sqlite3_step(stmt);
    const qint64 count = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) database.fail(rc);
    return count;
}

void BoxFile::fail(int rc, const QString& what) const {
    const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (isUnreadable(rc)) throw UnreadableBox{QStringLiteral("%1: %2").arg(what, detail)};
    throw BoxException(BoxErrorKind::io, QStringLiteral("Box \"%1\": %2 failed: %3").arg(name_, what, detail),
                       dataPath_, osErrorOf(db_, rc));
}

void BoxFile::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) fail(rc, QString::fromLatin1(sql));
}

sqlite3_stmt* BoxFile::prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(rc, QString::fromLatin1(sql));
    return stmt;
}

void BoxFile::openDatabase() {
    configureSqlite();
    const QByteArray native = QFile::encodeName(dataPath_);
    const int rc = sqlite3_open_v2(native.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int osError = osErrorOf(db_, rc);
        closeDatabase();
        throw BoxException(BoxErrorKind::io, QStringLiteral("Cannot open box \"%1\": %2").arg(name_, detail),
                           dataPath_, osError);
    }
    sqlite3_extended_result_codes(db_, 1);
}

void BoxFile::closeDatabase() {
    for (sqlite3_stmt** stmt : {&put_, &putMany_, &remove_, &removeRange_, &removeFrom_, &removeMany_, &clear_}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void BoxFile::prepareSchemaAndLoad() {
    // A box made just now holds nothing a crash could lose (a file left
    // half-made reads as empty or unreadable, and is made again): it is set
    // up without waiting for the disk. Switching to WAL and writing the
    // schema flushed five or six times per box, over a hundred flushes on
    // the main thread at a first start. Until its first checkpoint flushes
    // the file, a power cut may take the header and with it the log's
    // commits, which NORMAL leaves unflushed until then anyway.
    const bool made = QFileInfo(dataPath_).size() == 0;
    if (made) exec("PRAGMA synchronous=OFF");
    // The first statement that reads the file tells a non-database apart.
    exec("PRAGMA journal_mode=WAL");

    int version = 0;
    {
        sqlite3_stmt* stmt = prepare("PRAGMA user_version");
        if (sqlite3_step(stmt) == SQLITE_ROW) version = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    if (version == 0) {
        exec("BEGIN IMMEDIATE");
        exec("DROP TABLE IF EXISTS entries");
        exec("CREATE TABLE entries(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value BLOB NOT NULL) "
             "WITHOUT ROWID");
        exec("PRAGMA user_version=1");
        exec("COMMIT");
    } else if (version != kSchemaVersion) {
        throw BoxException(BoxErrorKind::incompatible,
                           QStringLiteral("Box \"%1\" has format %2, which this version cannot read")
                               .arg(name_)
                               .arg(version),
                           dataPath_);
    }
    // Later writes: flushed before each checkpoint, never torn.
    exec("PRAGMA synchronous=NORMAL");
    // Deleted rows are zeroed on the pages a write changes anyway, but a
    // page a delete frees whole is left as it is. Some builds of the library
    // zero and write back every freed page: the source cache's sweep, which
    // rewrites a box of 10,000 entries as its 2,000 newest, then wrote all
    // 390 pages of the file to the log instead of the hundred it keeps.
    exec("PRAGMA secure_delete=FAST");

    sqlite3_stmt* select = prepare("SELECT key, type, value FROM entries");
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        const auto* key = static_cast<const char*>(sqlite3_column_blob(select, 0));
        const int keySize = sqlite3_column_bytes(select, 0);
        const int type = sqlite3_column_int(select, 1);
        const auto* value = static_cast<const char*>(sqlite3_column_blob(select, 2));
        const int valueSize = sqlite3_column_bytes(select, 2);
        // Rows come in key order (the table is a tree on its key, compared
        // by bytes as the map compares), so each one goes at the end.
        loaded_.insert_or_assign(loaded_.end(), std::string(key ? key : "", size_t(keySize)),
                                 BoxValue{type, QByteArray(value ? value : "", valueSize)});
    }
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE) fail(rc, QStringLiteral("loading the entries"));

    put_ = prepare(putStatement(1).c_str());
    remove_ = prepare("DELETE FROM entries WHERE key = ?1");
    removeRange_ = prepare("DELETE FROM entries WHERE key >= ?1 AND key < ?2");
    removeFrom_ = prepare("DELETE FROM entries WHERE key >= ?1");
    // Without SQLite's JSON functions, removals go one by one.
    if (sqlite3_prepare_v3(db_, "DELETE FROM entries WHERE key IN (SELECT value FROM json_each(?1))", -1,
                           SQLITE_PREPARE_PERSISTENT, &removeMany_, nullptr) != SQLITE_OK)
        removeMany_ = nullptr;
    clear_ = prepare("DELETE FROM entries");
}

void BoxFile::write(const std::vector<BoxOp>& ops) {
    auto run = [](sqlite3_stmt* stmt) {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE) throw rc;
    };
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc, QStringLiteral("starting a transaction"));
    const auto bindPut = [](sqlite3_stmt* stmt, int first, const BoxOp& op) {
        bindText(stmt, first, op.key);
        sqlite3_bind_int(stmt, first + 1, op.value.typeId);
        sqlite3_bind_blob(stmt, first + 2, op.value.bytes.isEmpty() ? "" : op.value.bytes.constData(),
                          int(op.value.bytes.size()), SQLITE_STATIC);
    };
    try {
        for (std::size_t i = 0; i < ops.size(); ++i) {
            // A run of puts goes in statements of many rows; the rows of one
            // statement are written in order, so a later put of a key wins.
            std::size_t putsEnd = i;
            while (putsEnd < ops.size() && ops[putsEnd].kind == BoxOp::Kind::put) ++putsEnd;
            if (putsEnd - i >= kPutsPerStatement) {
                if (!putMany_) putMany_ = prepare(putStatement(kPutsPerStatement).c_str());
                for (; putsEnd - i >= kPutsPerStatement; i += kPutsPerStatement) {
                    for (std::size_t row = 0; row < kPutsPerStatement; ++row)
                        bindPut(putMany_, int(3 * row + 1), ops[i + row]);
                    run(putMany_);
                }
                if (i == putsEnd) {
                    --i;
                    continue;
                }
            }
            const BoxOp& op = ops[i];
            // A run of removals goes as one statement with the keys as one
            // JSON array: one step instead of one per key.
            std::size_t runEnd = i;
            while (runEnd < ops.size() && ops[runEnd].kind == BoxOp::Kind::remove) ++runEnd;
            if (removeMany_ && runEnd - i >= kManyRemovals) {
                if (auto keys = keyArray(ops, i, runEnd)) {
                    bindText(removeMany_, 1, *keys);
                    run(removeMany_);
                    i = runEnd - 1;
                    continue;
                }
            }
            switch (op.kind) {
            case BoxOp::Kind::put:
                bindPut(put_, 1, op);
                run(put_);
                break;
            case BoxOp::Kind::remove:
                bindText(remove_, 1, op.key);
                run(remove_);
                break;
            case BoxOp::Kind::removePrefix:
                if (auto end = prefixEnd(op.key)) {
                    bindText(removeRange_, 1, op.key);
                    bindText(removeRange_, 2, *end);
                    run(removeRange_);
                } else {
                    bindText(removeFrom_, 1, op.key);
                    run(removeFrom_);
                }
                break;
            case BoxOp::Kind::clear: run(clear_); break;
            }
        }
        rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw rc;
    } catch (int failed) {
        const QString detail = QString::fromUtf8(sqlite3_errmsg(db_));
        const int osError = osErrorOf(db_, failed);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw BoxException(BoxErrorKind::io, QStringLiteral("Box \"%1\": write failed: %2 (%3)")
                                                 .arg(name_, detail, QString::fromUtf8(sqlite3_errstr(failed))),
                           dataPath_, osError);
    }
}

}  // namespace tavro
