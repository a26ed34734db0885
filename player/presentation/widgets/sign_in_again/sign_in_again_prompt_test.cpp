// The sign-in-again prompt's decisions: which accounts are listed, when the
// sheet opens (once per account and run, never under a popup or a page), what
// a choice opens and when the sheet closes itself.
#include "player/presentation/widgets/sign_in_again/sign_in_again_prompt.h"

#include "player/core/sources/audit/credential_audit.h"
#include "player/core/sources/source_registry.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

// The server id doubles as its name, and the profile stays at its default, since the listing looks
// only at the account.
Source sourceOf(const QString& account, const QString& server, bool needsReauth) {
    Source s;
    s.account.id = account;
    s.account.kind = SourceKind::plex;
    s.account.needsReauth = needsReauth;
    s.server.id = server;
    s.server.name = server;
    return s;
}

// Account a is not flagged and b2 repeats account b, so four sources leave two rows: b1, then the
// one of c.
TEST(SignInAgainSources, FirstSourceOfEachFlaggedAccountInOrder) {
    const std::vector<Source> sources = {sourceOf("a", "a1", false), sourceOf("b", "b1", true),
                                         sourceOf("b", "b2", true), sourceOf("c", "c1", true)};
    const auto listed = signInAgainSourcesOf(sources);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].server.id, QStringLiteral("b1"));
    EXPECT_EQ(listed[1].account.id, QStringLiteral("c"));
}

// Runs the model over a fake world with two accounts, neither flagged at first, and records the
// signals and the sign-ins asked for.
class Prompt : public ::testing::Test {
protected:
    // Only reauth is filled, as it is the one operation the model calls; each call is kept as
    // "kind/account".
    SettingsNav reauthOnly() {
        SettingsNav nav;
        nav.reauth = [this](SourceKind kind, const QString& id) { reauth << toName(kind) + u'/' + id; };
        return nav;
    }
    void SetUp() override {
        world.addSource(QStringLiteral("acc1"));
        world.addSource(QStringLiteral("acc2"));
        // The audit is replaced by one that ends at once, so accounts are flagged only by the
        // tests themselves.
        world.start({credentialAuditProvider.overrideWith([](Ref) -> QCoro::Task<bool> { co_return true; }),
                     settingsNavProvider.overrideWithValue(reauthOnly())});
        model = std::make_unique<SignInAgainPromptModel>(world.container());
        opened = std::make_unique<QSignalSpy>(model.get(), &SignInAgainPromptModel::openSheet);
        closed = std::make_unique<QSignalSpy>(model.get(), &SignInAgainPromptModel::closeSheet);
    }
    // Marks the account in the registry and lets the world take a turn, so the change reaches the
    // model the way it does in the application.
    void flag(const char* account) {
        auto registry = world.container().notifier(sourceRecordsProvider);
        QString id = QString::fromLatin1(account);
        runTask(registry->markNeedsReauth(id));
        world.turn();
    }

    // Declared first and so destroyed last: the model keeps a plain pointer to this world's
    // container.
    test::FakeSourcesWorld world;
    std::unique_ptr<SignInAgainPromptModel> model;
    std::unique_ptr<QSignalSpy> opened, closed;
    QStringList reauth;
};

// The second account is flagged while the sheet is open, so it never causes an openSheet of its
// own; sheetClosed() has to record it, or the later maybeShow() would find it new and open again.
TEST_F(Prompt, OffersEachAccountOncePerRun) {
    world.turn();
    EXPECT_EQ(opened->size(), 0) << "nothing flagged";
    flag("acc1");
    // The sheet opens from a zero timer, so the signal has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return opened->size() == 1; }));
    EXPECT_TRUE(model->showing());
    ASSERT_EQ(model->rows().size(), 1);
    // Flagged while the sheet is open: listed, and offered with it.
    flag("acc2");
    EXPECT_EQ(model->rows().size(), 2);
    model->sheetClosed(QString());  // "Later"
    EXPECT_FALSE(model->showing());
    model->maybeShow();
    world.turn();
    EXPECT_EQ(opened->size(), 1) << "both were offered already";
    EXPECT_TRUE(reauth.isEmpty());
}

TEST_F(Prompt, WaitsForPopupsAndPagesThenOpensTheChosenSignIn) {
    model->setPopupOpen(true);
    flag("acc1");
    world.turn();
    EXPECT_EQ(opened->size(), 0) << "held while a dialog is open";
    model->setCovered(true);
    // Closing the popup does schedule a check, but the page set just before makes that check
    // refuse.
    model->setPopupOpen(false);
    world.turn();
    EXPECT_EQ(opened->size(), 0) << "held while a page covers the shell";
    // No account changes here; removing the cover alone has to trigger the held offer.
    model->setCovered(false);
    ASSERT_TRUE(spinUntil([&] { return opened->size() == 1; }));
    model->sheetClosed(QStringLiteral("acc1"));
    // The kind is that of the fake world's source, and the id is the one handed to sheetClosed().
    EXPECT_EQ(reauth, QStringList{QStringLiteral("files/acc1")});
}

// Removing the only flagged account empties the list under an open sheet, which must raise
// closeSheet; the empty answer that follows must not start a sign-in.
TEST_F(Prompt, TheSheetClosesItselfWhenNothingIsLeft) {
    flag("acc1");
    ASSERT_TRUE(spinUntil([&] { return opened->size() == 1; }));
    auto registry = world.container().notifier(sourceRecordsProvider);
    QString id = QStringLiteral("acc1");
    runTask(registry->removeAccount(id));
    ASSERT_TRUE(spinUntil([&] { return closed->size() == 1; }));
    model->sheetClosed(QString());
    EXPECT_TRUE(reauth.isEmpty());
}

}  // namespace
}  // namespace tavro
