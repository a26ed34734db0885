#pragma once

// SQLite's default file system for the tests, wrapped: while it lives every
// database opened after it was made goes through it, counting the flushes
// asked of any file and, once the disk is made full, refusing every write
// the way a full disk does (SQLITE_FULL), until it is freed again.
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
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "tavro_test_file_faults";
        vfs_.pAppData = this;
        vfs_.xOpen = [](sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out) {
            auto* self = static_cast<SqliteFileFaults*>(vfs->pAppData);
            const int rc = self->real_->xOpen(self->real_, name, file, flags, out);
            if (rc == SQLITE_OK && file->pMethods) file->pMethods = self->wrapped(file->pMethods);
            return rc;
        };
        sqlite3_vfs_register(&vfs_, 1);
        instance_ = this;
    }
    ~SqliteFileFaults() {
        sqlite3_vfs_register(real_, 1);
        sqlite3_vfs_unregister(&vfs_);
        instance_ = nullptr;
    }
    SqliteFileFaults(const SqliteFileFaults&) = delete;
    SqliteFileFaults& operator=(const SqliteFileFaults&) = delete;

    int flushes() const { return flushes_; }
    void setFull(bool full) { full_ = full; }

private:
    const sqlite3_io_methods* wrapped(const sqlite3_io_methods* original) {
        auto& copy = copies_[original];
        if (!copy) {
            copy = std::make_unique<sqlite3_io_methods>(*original);
            copy->xSync = [](sqlite3_file* file, int flags) {
                ++instance_->flushes_;
                return instance_->originals_.at(file->pMethods)->xSync(file, flags);
            };
            copy->xWrite = [](sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
                if (instance_->full_) return SQLITE_FULL;
                return instance_->originals_.at(file->pMethods)->xWrite(file, data, amount, offset);
            };
            originals_[copy.get()] = original;
        }
        return copy.get();
    }

    static inline SqliteFileFaults* instance_ = nullptr;
    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    int flushes_ = 0;
    bool full_ = false;
    std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> copies_;
    std::map<const sqlite3_io_methods*, const sqlite3_io_methods*> originals_;
};

}  // namespace tavro::test
