#pragma once

// SQLite's default file system for the tests, wrapped: while it lives every
// database opened after it was made goes through it, counting the flushes
// asked of any file and, once the disk is made full, refusing every write
// the way a full disk does (SQLITE_FULL), until it is freed again. A file
// still open when it goes (a box a fixture closes later) works on as before.
//
//   test::SqliteFileFaults disk;
//   BoxStore store(dir.path());
//   disk.setFull(true);    // writes now fail with "database or disk is full"
//   disk.setFull(false);   // and go through again
#include <sqlite3.h>

#include <map>
#include <memory>

namespace tavro::test {

class SqliteFileFaults {
public:
    SqliteFileFaults() {
        Tables& t = tables();
        if (!t.real) {
            t.real = sqlite3_vfs_find(nullptr);
            t.vfs = *t.real;
            t.vfs.zName = "tavro_test_file_faults";
            t.vfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
                sqlite3_vfs* real = tables().real;
                const int rc = real->xOpen(real, name, file, flags, out);
                if (rc == SQLITE_OK && file->pMethods) file->pMethods = wrapped(file->pMethods);
                return rc;
            };
        }
        sqlite3_vfs_register(&t.vfs, 1);
        instance_ = this;
    }
    ~SqliteFileFaults() {
        sqlite3_vfs_register(tables().real, 1);
        sqlite3_vfs_unregister(&tables().vfs);
        instance_ = nullptr;
    }
    SqliteFileFaults(const SqliteFileFaults&) = delete;
    SqliteFileFaults& operator=(const SqliteFileFaults&) = delete;

    int flushes() const { return flushes_; }
    void setFull(bool full) { full_ = full; }

private:
    // The file system and the wrapped tables live as long as the process:
    // databases opened through them may be closed after this object is gone.
    struct Tables {
        sqlite3_vfs* real = nullptr;
        sqlite3_vfs vfs{};
        std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> copies;
        std::map<const sqlite3_io_methods*, const sqlite3_io_methods*> originals;
    };
    static Tables& tables() {
        static auto* kept = new Tables;
        return *kept;
    }
    static const sqlite3_io_methods* original(sqlite3_file* file) { return tables().originals.at(file->pMethods); }

    static const sqlite3_io_methods* wrapped(const sqlite3_io_methods* methods) {
        auto& copy = tables().copies[methods];
        if (!copy) {
            copy = std::make_unique<sqlite3_io_methods>(*methods);
            copy->xSync = [](sqlite3_file* file, int flags) {
                if (instance_) ++instance_->flushes_;
                return original(file)->xSync(file, flags);
            };
            copy->xWrite = [](sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
                if (instance_ && instance_->full_) return SQLITE_FULL;
                return original(file)->xWrite(file, data, amount, offset);
            };
            tables().originals[copy.get()] = methods;
        }
        return copy.get();
    }

    static inline SqliteFileFaults* instance_ = nullptr;
    int flushes_ = 0;
    bool full_ = false;
};

}  // namespace tavro::test
