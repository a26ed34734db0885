// The open files of a server: one opening while the path names the same
// unchanged file, a new one as soon as it does not.
#include "player/foundation/http/served_file.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace tavro {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray contentOf(const ServedFile& file) {
    QByteArray bytes(file.size(), Qt::Uninitialized);
    EXPECT_EQ(::pread(file.handle(), bytes.data(), size_t(bytes.size()), 0), bytes.size());
    return bytes;
}

TEST(ServedFileCache, OneOpeningPerUnchangedFileAndANewOneForEveryChange) {
    QTemporaryDir dir;
    const QString path = dir.filePath("film.bin");
    writeFile(path, "first version");
    ServedFileCache cache;
    const auto first = cache.open(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.open(path), first);
    EXPECT_EQ(cache.openCount(), 1);
    EXPECT_EQ(contentOf(*first), "first version");

    // Replaced by a rename: answers under way keep reading the old file.
    writeFile(dir.filePath("next.bin"), "second, longer version");
    ASSERT_TRUE(QFile::remove(path) && QFile::rename(dir.filePath("next.bin"), path));
    const auto second = cache.open(path);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(contentOf(*second), "second, longer version");
    EXPECT_EQ(contentOf(*first), "first version");
    EXPECT_NE(second->etag(), first->etag());

    // Changed in place, same length: another date, another tag.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC),
                                  QFileDevice::FileModificationTime));
    }
    const auto touched = cache.open(path);
    ASSERT_TRUE(touched);
    EXPECT_NE(touched, second);
    EXPECT_EQ(touched->lastModified(), "Thu, 02 Jan 2020 03:04:05 GMT");
    EXPECT_TRUE(touched->validators(QDateTime::currentSecsSinceEpoch()).dateIsStrong);
    EXPECT_FALSE(touched->validators(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC).toSecsSinceEpoch())
                     .dateIsStrong)
        << "a date is weak within the second it names";

    // Gone, or a folder: nothing to serve.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(cache.open(path));
    EXPECT_FALSE(cache.open(dir.path()));
    EXPECT_EQ(cache.openCount(), 0);
}

// A pipe in a served folder with nobody writing to it: opening it must not
// hold the server's thread until a writer comes.
TEST(ServedFileCache, APipeWithoutAWriterOpensAtOnceAndIsNotKept) {
    QTemporaryDir dir;
    const QByteArray pipe = QFile::encodeName(dir.filePath("pipe"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    ServedFileCache cache;
    auto opening = std::async(std::launch::async, [&] { return cache.open(dir.filePath("pipe")); });
    if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        const int writer = ::open(pipe.constData(), O_WRONLY);  // lets the open return
        opening.wait();
        ::close(writer);
        FAIL() << "opening a pipe waited for a writer";
    }
    const auto file = opening.get();
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isRegular());
    EXPECT_EQ(cache.openCount(), 0);
}

}  // namespace
}  // namespace tavro
