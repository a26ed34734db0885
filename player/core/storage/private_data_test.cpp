// Making the data folder its owner's: a tree as an install from before left
// it, tightened in place.
#include "player/core/storage/private_data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavro {
namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return mode_t(-1);
    return info.st_mode & 07777;
}

void make(const QString& path, mode_t mode, bool folder) {
    const QByteArray native = QFile::encodeName(path);
    if (folder) {
        ASSERT_EQ(::mkdir(native.constData(), 0700), 0) << path.toStdString();
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(native.constData(), mode), 0);
}

TEST(PrivateData, AnOldInstallIsTightenedInPlace) {
    QTemporaryDir temp;
    const QString root = temp.filePath(QStringLiteral("tavro"));
    const QString outside = temp.filePath(QStringLiteral("shared-film.mkv"));
    make(outside, 0644, false);
    struct Entry {
        QString path;
        mode_t before;
        bool folder;
        mode_t after;
    };
    const std::vector<Entry> tree = {
        {QString(), 0755, true, 0700},
        {QStringLiteral("/tavro_player"), 0775, true, 0700},
        {QStringLiteral("/tavro_player/watch_history.box"), 0644, false, 0600},
        {QStringLiteral("/tavro_player/logs"), 0777, true, 0700},
        {QStringLiteral("/tavro_player/logs/session.jsonl"), 0666, false, 0600},
        {QStringLiteral("/tavro_player/tool"), 0755, false, 0700},       // the owner's bits stay
        {QStringLiteral("/tavro_player/read-only"), 0444, false, 0400},
        {QStringLiteral("/tavro_player/private"), 0600, false, 0600},
        {QStringLiteral("/tavro_player/sealed"), 0500, true, 0500},      // an unwritable folder is left so
    };
    for (const Entry& entry : tree) make(root + entry.path, entry.before, entry.folder);
    // A link to a file of the user's elsewhere is neither followed nor changed.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(root + QStringLiteral("/tavro_player/link")).constData()),
              0);

    EXPECT_TRUE(keepFolderPrivate(root));
    for (const Entry& entry : tree) EXPECT_EQ(modeOf(root + entry.path), entry.after) << entry.path.toStdString();
    EXPECT_EQ(modeOf(outside), mode_t(0644));
    EXPECT_TRUE(keepFolderPrivate(root));  // already private: nothing to do
}

TEST(PrivateData, AMissingFolderIsCreatedPrivateAndNewFilesAreTheOwners) {
    QTemporaryDir temp;
    const QString root = temp.filePath(QStringLiteral("data/tavro"));
    EXPECT_TRUE(keepFolderPrivate(root));
    EXPECT_EQ(modeOf(root), mode_t(0700));

    const mode_t before = ::umask(022);
    restrictNewFilesToOwner();
    QFile file(root + QStringLiteral("/new.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(QDir(root).mkdir(QStringLiteral("sub")));
    EXPECT_EQ(modeOf(file.fileName()), mode_t(0600));
    EXPECT_EQ(modeOf(root + QStringLiteral("/sub")), mode_t(0700));
    ::umask(before);

    // A file where the folder should be is not a folder made private.
    const QString blocked = temp.filePath(QStringLiteral("plain"));
    make(blocked, 0644, false);
    EXPECT_FALSE(keepFolderPrivate(blocked));
    EXPECT_EQ(modeOf(blocked), mode_t(0644));
}

}  // namespace
}  // namespace tavro
