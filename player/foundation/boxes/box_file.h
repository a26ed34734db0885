#pragma once

#include "player/foundation/boxes/box.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavro {

// The lock file of a box, held with flock(2) while the box is open. The kernel
// drops the lock when its holder dies, so a file left by a dead process does
// not block anyone.
class BoxLock {
public:
    // Throws BoxException `locked` (path = the lock file) when another process
    // holds the lock, `io` when the file cannot be made.
    explicit BoxLock(const QString& path);
    ~BoxLock();
    BoxLock(const BoxLock&) = delete;
    BoxLock& operator=(const BoxLock&) = delete;

private:
    QString path_;
    int fd_ = -1;
};

// A box file that could not be read, moved aside so that nothing in it is
// lost, and the empty box made in its place.
struct SetAsideBox {
    QString name;    // the box's name as it was opened
    QString keptAt;  // where the damaged file is now
    QString reason;  // what SQLite said of it
};

// The database file of one open box: a SQLite database in WAL mode with one
// table of entries (key, type id, bytes).
class BoxFile {
public:
    // Opens or creates the database while holding the lock. A file that
    // SQLite cannot read as a box is moved aside (with its write-ahead log)
    // as "<name>.unreadable-<UTC time>.box" beside it and an empty box is
    // made in its place, with one log line; setAside() then tells where it
    // went. When it cannot be moved, nothing is touched and the open throws
    // `io`.
    static std::unique_ptr<BoxFile> open(const QString& name, const QString& dataPath, const QString& lockPath);
    ~BoxFile();
    BoxFile(const BoxFile&) = delete;
    BoxFile& operator=(const BoxFile&) = delete;

    std::map<std::string, BoxValue> takeLoadedEntries() { return std::move(loaded_); }
    // The unreadable file this open moved aside, if it did.
    const std::optional<SetAsideBox>& setAside() const { return setAside_; }

    // Writes all operations in one transaction, or none of them.
    void write(const std::vector<BoxOp>& ops);

    // Deletes the database file and its WAL and shared-memory companions.
    static void removeFiles(const QString& dataPath);
    // Folds the write-ahead log of a closed box file into the file itself
    // (nothing committed stays behind in "-wal"). Throws BoxException `io`.
    static void checkpoint(const QString& dataPath);
    // The number of entries of a closed box file; 0 for an empty file or one
    // without the entries table. Throws BoxException `io` for a file SQLite
    // cannot read.
    static qint64 entryCount(const QString& dataPath);

private:
    BoxFile(QString name, QString dataPath, std::unique_ptr<BoxLock> lock);

    void openDatabase();
    void closeDatabase();
    void prepareSchemaAndLoad();
    void exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    [[noreturn]] void fail(int rc, const QString& what) const;

    QString name_;
    QString dataPath_;
    std::unique_ptr<BoxLock> lock_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
    sqlite3_stmt* putMany_ = nullptr;  // made at its first use
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* removeRange_ = nullptr;
    sqlite3_stmt* removeFrom_ = nullptr;
    sqlite3_stmt* removeMany_ = nullptr;
    sqlite3_stmt* clear_ = nullptr;
    std::map<std::string, BoxValue> loaded_;
    std::optional<SetAsideBox> setAside_;
};

}  // namespace tavro
