// The single-server sign-in of older versions, kept as loose keys in a real
// gnome-keyring, with boxes in the old documents folder: the first start of
// the application moves the boxes, turns the sign-in into an account, moves
// the old data to its source and deletes the old keys; a second start
// changes nothing.
#include "tests/support/keyring_session.h"
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString qs(const char* text) { return QString::fromUtf8(text); }

// The keys that must be gone after the first start. The test stores five of them and looks up all
// sixteen.
const char* const kLegacyKeys[] = {
    "auth_token", "server_url", "user_id", "username", "pairing_server_url", "pairing_device_id",
    "pairing_media_token", "pairing_media_token_expiry", "pairing_access_token", "pairing_device_token",
    "pairing_direct_urls", "pairing_cert_fingerprint", "pairing_instance_name", "server_public_key",
    "instance_id", "server_node_addr"};

// Stores one secret under the attributes that lookup() searches by. secret-tool reads the value
// from standard input up to its end, so without closing the write channel it would keep waiting
// until the ten seconds run out.
bool storeKey(const QString& key, const QString& value) {
    QProcess tool;
    tool.start(qs("secret-tool"), {qs("store"), qs("--label=") + key, qs("server"), qs("Tavro Player"), qs("user"), key, qs("type"), qs("plaintext")});
    tool.write(value.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

QString lookup(const QString& key) {
    return test::secretTool({qs("lookup"), qs("server"), qs("Tavro Player"), qs("user"), key});
}

// A failed dump becomes a marker text, which the contains checks below reject and print.
QString dump(const QString& root, const char* box) {
    return test::runDevtool({qs("dump-box"), root, qs(box)}).value_or(qs("<dump failed>"));
}

TEST(LegacySignIn, InARealKeyring) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(qs("InsideLegacyKeyring")), 0);
}

TEST(InsideLegacyKeyring, OneStartMigratesAndASecondChangesNothing) {
    // The work needs the session that LegacySignIn sets up, so this test skips itself when it is
    // run on its own.
    if (test::keyringRole() != test::KeyringRole::keyring)
        GTEST_SKIP() << "runs inside the session started by LegacySignIn";
    test::PrivateKeyring keyring;
    if (auto failure = keyring.start()) FAIL() << failure->toStdString();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString documents = home.filePath(qs("Documents"));
    ASSERT_TRUE(test::runDevtool({qs("seed-old-layout"), documents}).has_value());
    // Nothing listens on port 9: the migrated server fails fast when the home asks it.
    ASSERT_TRUE(storeKey(qs("auth_token"), qs("legacy-access-token")));
    ASSERT_TRUE(storeKey(qs("server_url"), qs("https://127.0.0.1:9/")));
    ASSERT_TRUE(storeKey(qs("instance_id"), qs("home7")));
    ASSERT_TRUE(storeKey(qs("username"), qs("ana")));
    ASSERT_TRUE(storeKey(qs("pairing_direct_urls"), qs("[]")));

    test::CaptureOptions options;
    options.home = home.path();
    options.location = qs("/sources/manage");
    const auto first = test::captureScreen(options);
    if (first.skipped) TAVRO_SKIP_MISSING_TOOL() << first.skipReason.toStdString();
    ASSERT_TRUE(first.ok()) << first.output.toStdString();
    // The captured output includes the program's log, and the migration handles the token, so this
    // checks that it is not written out.
    EXPECT_FALSE(first.output.contains(qs("legacy-access-token"))) << "a legacy token reached the log";

    const QString root = test::storeRootIn(home.path());
    // Both folders are checked, so a box that was copied instead of moved fails too.
    for (const char* box : {"download_tasks", "playback_progress", "source_accounts", "cast_session"}) {
        const QString file = qs(box) + qs(".box");
        EXPECT_TRUE(QFile::exists(root + u'/' + file)) << box << " did not move";
        EXPECT_FALSE(QFile::exists(documents + u'/' + file)) << box << " stayed behind";
    }
    const QString accounts = dump(root, "source_accounts");
    // The id home7 stored above appears as mhome7 in the dumps, which is how the moved data is
    // recognised in the checks that follow.
    EXPECT_TRUE(accounts.contains(qs("legacy_instance_id\tmhome7"))) << accounts.toStdString() << first.output.toStdString();
    const QString progress = dump(root, "playback_progress");
    EXPECT_TRUE(progress.contains(qs("mhome7"))) << progress.toStdString();
    EXPECT_FALSE(progress.startsWith(qs("item-9\t"))) << "the position stayed under its bare id";
    const QString tasks = dump(root, "download_tasks");
    EXPECT_TRUE(tasks.contains(qs("mhome7"))) << tasks.toStdString();
    // The old keys are deleted beside the making of the first page, but startup keeps the
    // application from settling until that is done.
    for (const char* key : kLegacyKeys) EXPECT_TRUE(lookup(qs(key)).isEmpty()) << key << " is still in the keyring";

    // Taken between the two starts, as the state the second one must leave alone.
    const QString castSession = dump(root, "cast_session");
    // The same options mean the same home folder, so this start finds the boxes already moved.
    const auto second = test::captureScreen(options);
    ASSERT_TRUE(second.ok()) << second.output.toStdString();
    EXPECT_EQ(dump(root, "download_tasks"), tasks);
    EXPECT_EQ(dump(root, "playback_progress"), progress);
    EXPECT_EQ(dump(root, "cast_session"), castSession);
    const QString accountsAgain = dump(root, "source_accounts");
    EXPECT_TRUE(accountsAgain.contains(qs("legacy_instance_id\tmhome7")));
    // Compares how often the id occurs, not the whole text, so other fields of the account may
    // change between starts.
    EXPECT_EQ(accountsAgain.count(qs("mhome7")), accounts.count(qs("mhome7"))) << "a second account was made";
}

}  // namespace
}  // namespace tavro
