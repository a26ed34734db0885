// Account ids from canonical addresses, root ids and titles, SMB targets and
// the ids of lent accounts.
#include "player/core/sources/files/files_account.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QUrl url(const char* text) {
    return QUrl(QString::fromUtf8(text));
}

// Covers what the canonical form drops (default port, trailing slashes, user info, query,
// fragment) and what it keeps (path case, other ports).
TEST(FilesAccountIds, WebDavCanonicalForms) {
    EXPECT_EQ(normalizeWebDavUrl(url("HTTPS://NAS.Example:443/Dav/Films//")), QStringLiteral("https://nas.example/Dav/Films"));
    EXPECT_EQ(normalizeWebDavUrl(url("http://nas:8080/dav/")), QStringLiteral("http://nas:8080/dav"));
    // QUrl hands the host over without brackets, so this checks that they come back once port 80
    // is dropped.
    EXPECT_EQ(normalizeWebDavUrl(url("http://[fd00::20]:80/")), QStringLiteral("http://[fd00::20]"));
    EXPECT_EQ(normalizeWebDavUrl(url("https://u:p@nas/dav?q=1#f")), QStringLiteral("https://nas/dav"));
    EXPECT_EQ(webDavAccountId(url("HTTPS://NAS:443/dav///")), webDavAccountId(url("https://nas/dav")));
    // A port other than the default is part of the identity of a server.
    EXPECT_NE(webDavAccountId(url("https://nas/dav")), webDavAccountId(url("https://nas:8443/dav")));
    EXPECT_EQ(webDavBase(url("HTTPS://NAS:443/dav/")), url("https://nas/dav"));
}

TEST(FilesAccountIds, SmbCanonicalForms) {
    // The second path segment goes, since an account stands for a whole share.
    EXPECT_EQ(normalizeSmbUrl(url("smb://BOX:445/Media/Films")), QStringLiteral("smb://box/media"));
    EXPECT_EQ(normalizeSmbUrl(url("smb://box:1445/My%20Media")), QStringLiteral("smb://box:1445/my%20media"));
    // With no share the slash after the host remains.
    EXPECT_EQ(normalizeSmbUrl(url("smb://box")), QStringLiteral("smb://box/"));
    EXPECT_EQ(normalizeSmbUrl(url("smb://[FD00::20]/m")), QStringLiteral("smb://[fd00::20]/m"));

    const QUrl share = url("smb://box/media");
    EXPECT_EQ(smbAccountId(share), smbAccountId(url("smb://BOX:445/Media")));
    EXPECT_EQ(smbAccountId(share, 0), QStringLiteral("s") + sha256Hex(QStringLiteral("smb://box/media"), 16));
    // Pins the exact text that is hashed for a later attempt; a change there would give stored
    // accounts other ids.
    EXPECT_EQ(smbAccountId(share, 2), QStringLiteral("s") + sha256Hex(QStringLiteral("smb://box/media#2"), 16));
}

TEST(FilesAccountIds, S3CanonicalFormsAndShapes) {
    const QUrl a = url("S3+HTTPS://Host:443/b//x/?region=r&style=path");
    // The scheme and host are lower-cased, port 443 is dropped and the doubled slash in the path
    // collapses.
    EXPECT_EQ(tryNormalizeS3Url(a), QStringLiteral("s3+https://host/b/x/?region=r&style=path"));
    EXPECT_EQ(s3AccountId(a), s3AccountId(url("s3+https://host/b/x/?region=r&style=path")));
    // The query is that of a valid connection, so the scheme alone causes the refusal.
    EXPECT_EQ(tryNormalizeS3Url(url("https://host/b/?region=r&style=path")), std::nullopt);
    try {
        normalizeS3Url(url("ftp://host/b/"));
        // Reached only when nothing was thrown, which would otherwise let the test pass unnoticed.
        ADD_FAILURE() << "accepted";
    } catch (const NotAnS3Connection& error) {
        EXPECT_EQ(error.parameterName(), QStringLiteral("connection"));
        EXPECT_EQ(error.invalidValue(), QStringLiteral("ftp"));
        EXPECT_STREQ(error.what(), "Not an S3 connection URI");
    }

    const QString s3 = s3AccountId(a);
    const QString smb = smbAccountId(url("smb://box/m"));
    const QString dav = webDavAccountId(url("https://nas/dav"));
    // One prefix character and 16 hex digits.
    EXPECT_EQ(s3.size(), 17);
    EXPECT_TRUE(isS3AccountId(s3));
    EXPECT_TRUE(isSmbAccountId(smb));
    EXPECT_FALSE(isSmbAccountId(s3));
    EXPECT_FALSE(isS3AccountId(dav));
    // The id patterns accept lower-case hex digits only.
    EXPECT_FALSE(isS3AccountId(s3.toUpper()));
    // One digit too many must fail, which proves that the pattern is anchored at its end.
    EXPECT_FALSE(isSmbAccountId(smb + u'0'));
    EXPECT_TRUE(dav.startsWith(u'w'));
    // The three kinds of id must also pass the general check for parts of a source id.
    EXPECT_TRUE(isValidSourceIdComponent(s3) && isValidSourceIdComponent(smb) && isValidSourceIdComponent(dav));
}

TEST(FilesAccountIds, RootsAndTitles) {
    struct Row {
        const char* path;
        const char* trimmed;
        const char* title;
    };
    // The rows cover the roots that must survive trimming, repeated separators, both kinds of
    // slash, a relative path and an empty one. For "C:\" the trimmed path keeps its slash, while
    // the title is the segment "C:".
    const Row rows[] = {
        {"/", "/", "/"},
        {"/media/films///", "/media/films", "films"},
        {"C:\\", "C:\\", "C:"},
        {"C:/", "C:/", "C:"},
        {"D:\\Films\\", "D:\\Films", "Films"},
        {"films/", "films", "films"},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(trimRootPath(QString::fromUtf8(row.path)), QString::fromUtf8(row.trimmed)) << row.path;
        EXPECT_EQ(filesRootTitle(QString::fromUtf8(row.path)), QString::fromUtf8(row.title)) << row.path;
    }
    const QString id = filesRootId(QStringLiteral("/media/films"));
    // One prefix character and 12 hex digits.
    EXPECT_EQ(id.size(), 13);
    EXPECT_EQ(id, QStringLiteral("r") + sha256Hex(QStringLiteral("/media/films"), 12));
    EXPECT_EQ(id, filesRootId(QStringLiteral("/media/films")));
}

TEST(FilesAccountIds, SmbTargets) {
    const SmbTarget target = smbTargetOf(url("smb://box:1445/Media/x"));
    EXPECT_EQ(target.host, QStringLiteral("box"));
    EXPECT_EQ(target.port, 1445);
    // The share keeps its capital here, although the canonical URL of the same address has it in
    // lower case.
    EXPECT_EQ(target.share, QStringLiteral("Media"));
    const auto targets = smbTargetsOf({ServerConnection{url("smb://a/s"), true, false},
                                       ServerConnection{url("smb://[fd00::20]"), true, false}});
    ASSERT_EQ(targets.size(), 2u);
    // The first URL names no port, so the SMB default is filled in.
    EXPECT_EQ(targets[0].port, 445);
    EXPECT_EQ(targets[1].host, QStringLiteral("fd00::20"));
    EXPECT_EQ(targets[1].share, QString());
}

TEST(FilesAccountIds, LentAccounts) {
    EXPECT_TRUE(isPeerFilesAccountId(QStringLiteral("p0123456789ab_s1234")));
    // Cutting 14 characters, "p0123456789ab_", leaves "s1234".
    EXPECT_EQ(peerFilesHostAccountId(QStringLiteral("p0123456789ab_s1234")), QStringLiteral("s1234"));
    // Upper-case digits are refused here, and too few digits in the next check.
    EXPECT_FALSE(isPeerFilesAccountId(QStringLiteral("p0123456789AB_x")));
    EXPECT_FALSE(isPeerFilesAccountId(QStringLiteral("p0123_x")));
    const QString lent = peerFilesAccountId(QStringLiteral("node"), QStringLiteral("flocal"));
    EXPECT_EQ(lent, QStringLiteral("p") + sha256Hex(QStringLiteral("node"), 12) + QStringLiteral("_flocal"));
    // The builder and the check must agree on the prefix, so a built id is tested as well as a
    // written one.
    EXPECT_TRUE(isPeerFilesAccountId(lent));
}

}  // namespace
}  // namespace tavro
