/*
 * Checks the path, time and error conversions of records.h, and the address text, SMB1 negotiate
 * request and pool keys declared for the client. The cases compare returned values with fixed
 * ones, using stat records and errno values made up in the test. Changing an expected text or byte
 * here means changing what callers or a server get to see.
 */
#include "player/corelib/tavro_smb/records.h"

#include "player/corelib/tavro_smb/client.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

namespace tavro_p2p::smb {
namespace {

// The braces zero the remaining fields, so size and nanoseconds are 0 unless a test sets them.
struct stat dir_info(int64_t seconds = 0) {
    struct stat info {};
    info.st_mode = S_IFDIR | 0755;
    info.st_mtim.tv_sec = seconds;
    return info;
}

TEST(SmbPaths, RelativeAndEntries) {
    EXPECT_EQ(relative("/Movies/Action/"), "Movies/Action");
    EXPECT_EQ(relative("//"), "");
    EXPECT_EQ(relative(""), "");
    // A backslash is an ordinary character here and is neither trimmed nor converted.
    EXPECT_EQ(relative("a\\b"), "a\\b");

    struct Row {
        const char* parent;
        const char* path;
    };
    // The parent's own form is kept: with or without a leading slash, just its trailing slashes go
    // before "/x" is added. An empty parent therefore gives the same path as "/".
    for (const Row& row : {Row{"/", "/x"}, Row{"", "/x"}, Row{"Movies/", "Movies/x"}, Row{"/Movies", "/Movies/x"}})
        EXPECT_EQ(to_entry(row.parent, "x", dir_info()).path, row.path) << row.parent;

    SmbEntry root = to_entry_from_info("/", dir_info());
    EXPECT_EQ(root.name, "");
    EXPECT_EQ(root.path, "/");
    SmbEntry movies = to_entry_from_info("Movies/", dir_info());
    EXPECT_EQ(movies.name, "Movies");
    EXPECT_EQ(movies.path, "Movies");
    EXPECT_TRUE(movies.is_dir);
    EXPECT_EQ(to_entry_from_info("a/b/c.mkv", dir_info()).name, "c.mkv");
}

TEST(SmbTimes, MillisecondsSince1970) {
    EXPECT_EQ(modified_ms_from(0, 0), 0);
    EXPECT_EQ(modified_ms_from(-5, 0), 0);
    EXPECT_EQ(modified_ms_from(0, 1'000'000), 1);
    EXPECT_EQ(modified_ms_from(1, 999'999), 1000);  // rounded down
    EXPECT_EQ(to_entry("/", "x", dir_info(1'700'000'000)).modified_ms, 1'700'000'000'000);
}

TEST(SmbErrors, DisplayTexts) {
    EXPECT_EQ(SmbError::unreachable("Connection refused").display(), "unreachable: Connection refused");
    EXPECT_EQ(SmbError::other("Not a directory").display(), "Not a directory");
    EXPECT_EQ(SmbError::of(SmbErrorKind::Unauthorized).display(), "unauthorized");
    EXPECT_EQ(SmbError::of(SmbErrorKind::AccessDenied).display(), "access denied");
    EXPECT_EQ(SmbError::of(SmbErrorKind::NotFound).display(), "not found");
    EXPECT_EQ(SmbError::of(SmbErrorKind::Smb1Only).display(), "smb1 only");
}

TEST(SmbErrors, MappingByErrnoAndPhase) {
    struct Row {
        int error_number;
        bool object_access;
        SmbErrorKind kind;
    };
    // EACCES appears with both values of object_access because the flag alone decides between
    // AccessDenied and Unauthorized. ENOENT appears twice to show that the flag makes no
    // difference there.
    const Row rows[] = {
        {ENOENT, true, SmbErrorKind::NotFound},       {ENOENT, false, SmbErrorKind::NotFound},
        {EACCES, true, SmbErrorKind::AccessDenied},   {EACCES, false, SmbErrorKind::Unauthorized},
        {EPERM, false, SmbErrorKind::Unauthorized},   {ECONNREFUSED, false, SmbErrorKind::Unreachable},
        {ECONNABORTED, true, SmbErrorKind::Unreachable}, {ETIMEDOUT, true, SmbErrorKind::Unreachable},
        {ENOTDIR, true, SmbErrorKind::Other},         {EINVAL, false, SmbErrorKind::Other},
    };
    for (const Row& row : rows) {
        SmbError error = map_error(LibraryFailure::from_errno(row.error_number), row.object_access);
        EXPECT_EQ(error.kind, row.kind) << row.error_number;
        // Unreachable and Other carry the library's text, which display() needs; the remaining
        // kinds have fixed wording.
        if (row.kind == SmbErrorKind::Unreachable || row.kind == SmbErrorKind::Other) {
            EXPECT_FALSE(error.detail.empty());
        }
    }
    EXPECT_TRUE(is_transport_failure(LibraryFailure::from_errno(ECONNABORTED)));
    // A refused or timed-out connection is Unreachable too, yet gives no reason to try the SMB1
    // test, as no server answer was cut off or garbled.
    EXPECT_FALSE(is_transport_failure(LibraryFailure::from_errno(ECONNREFUSED)));
    EXPECT_FALSE(is_transport_failure(LibraryFailure::from_errno(ETIMEDOUT)));
}

TEST(SmbConnection, AddressTextAndNegotiateRequest) {
    // Brackets keep the colons of an IPv6 address apart from the one before the port, and an
    // address already in brackets must not get a second pair.
    EXPECT_EQ(address_text("fe80::1", 445), "[fe80::1]:445");
    EXPECT_EQ(address_text("[fe80::1]", 445), "[fe80::1]:445");
    EXPECT_EQ(address_text("nas.local", 4445), "nas.local:4445");

    std::vector<uint8_t> request = smb1_negotiate_request();
    // 73 bytes are a 4-byte length prefix and a 69-byte message (0x45 in the prefix): 32 of
    // header, 1 for the word count, 2 for the byte count and 34 of dialect names.
    ASSERT_EQ(request.size(), 73u);
    EXPECT_EQ((std::vector<uint8_t>(request.begin(), request.begin() + 9)),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x45, 0xFF, 'S', 'M', 'B', 0x72}));
    EXPECT_EQ(request[14], 0x53);
    EXPECT_EQ(request[15], 0xC8);
    // Low byte of the byte count, at 4 + 32 + 1 = 37; it must equal the length of the dialect list
    // that starts at 39.
    EXPECT_EQ(request[37], 34);
    // The length 34 is passed because the names end in NUL bytes; without it the expected string
    // would stop at the first one.
    EXPECT_EQ(std::string(request.begin() + 39, request.end()),
              std::string("\x02NT LM 0.12\0\x02SMB 2.002\0\x02SMB 2.???\0", 34));
}

TEST(SmbPool, KeysSeparatePasswordsAndAbsentDomains) {
    SmbTarget target{"nas", 445, "Media"};
    PoolKey a = pool_key(target, {"u", "p1", std::nullopt});
    EXPECT_EQ(a, pool_key(target, {"u", "p1", std::nullopt}));
    EXPECT_NE(a, pool_key(target, {"u", "p2", std::nullopt}));
    // An empty domain and an absent one must give different keys.
    EXPECT_NE(a, pool_key(target, {"u", "p1", std::string()}));
    // Host names that differ only in case also get separate keys.
    EXPECT_NE(a, pool_key({"NAS", 445, "Media"}, {"u", "p1", std::nullopt}));
    EXPECT_EQ(password_hash("secret"), password_hash("secret"));
    EXPECT_EQ(password_hash(""), 0xcbf29ce484222325ull);  // fixed across processes
}

}  // namespace
}  // namespace tavro_p2p::smb
