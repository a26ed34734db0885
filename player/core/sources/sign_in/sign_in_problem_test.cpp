// Sign-in problems: identity, and the text each one shows.
#include "player/core/sources/sign_in/sign_in_problem.h"
#include "player/l10n/localizations.h"

#include <QSet>

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(SignInProblemTest, EqualOnlyForTheSameExceptionObject) {
    // One shared object: both problems below copy this pointer, so they compare equal by address.
    const auto failure = std::make_shared<const SourceException>(SourceErrorKind::unreachable);
    EXPECT_EQ(SignInProblem::of(failure), SignInProblem::of(failure));
    // An equal exception raised again is a new problem.
    EXPECT_FALSE(SignInProblem::of(SourceException(SourceErrorKind::unreachable)) ==
                 SignInProblem::of(SourceException(SourceErrorKind::unreachable)));
    // Without an exception both pointers are null and equal, so the issue alone decides.
    EXPECT_EQ(SignInProblem::of(SignInIssue::jellyfinTooOld), SignInProblem::of(SignInIssue::jellyfinTooOld));
    EXPECT_FALSE(SignInProblem::of(SignInIssue::jellyfinTooOld) == SignInProblem::of(SignInIssue::stashKeyRejected));
    // Equal problems must hash equally, or a hashed container could miss one it holds.
    EXPECT_EQ(qHash(SignInProblem::of(failure)), qHash(SignInProblem::of(failure)));
    EXPECT_EQ(SignInProblem::of(SignInIssue::jellyfinTooOld).toString(), QStringLiteral("SignInProblem(jellyfinTooOld)"));
}

TEST(SignInProblemTest, Texts) {
    // The expected texts below are English, so the locale is fixed.
    const auto t = appLocalizationsFor(Locale(QStringLiteral("en")));
    // Stops the test here when there are no localizations, before t is dereferenced.
    ASSERT_TRUE(t);
    EXPECT_EQ(signInProblemText(*t, SignInProblem::of(SignInIssue::jellyfinWrongCredentials)),
              QStringLiteral("Wrong username or password."));
    // Compares only the beginning, so the rest of the message is free to change.
    EXPECT_TRUE(signInProblemText(*t, SignInProblem::of(SignInIssue::jellyfinAddressInvalid))
                    .startsWith(QStringLiteral("Enter the address of your Jellyfin server, like http://")));
    // Takes the exception path: no issue is set, so the text comes from the source error's
    // formatter.
    EXPECT_EQ(signInProblemText(*t, SignInProblem::of(SourceException::ofFault(SourceFault::jellyfinNoQuickConnectCode))),
              QStringLiteral("Jellyfin did not hand out a Quick Connect code."));
    // Every issue has a text of its own.
    QSet<QString> texts;
    // The set drops duplicates: with 17 issues, two sharing one text would leave 16 entries and
    // fail the count.
    for (const auto issue : enumValues<SignInIssue>()) texts.insert(signInIssueText(*t, issue));
    EXPECT_EQ(texts.size(), qsizetype(enumCount<SignInIssue>()));
}

}  // namespace
}  // namespace tavro
