// Choosing the folder of the folder screen: the real folder dialog (the Qt
// Quick one here, as on a desktop without a platform theme) answered with
// Open and Cancel from inside its own handlers, the screen leaving while the
// dialog is open, and a path typed or pasted into the field.
#include "player/presentation/screens/sources/add_folder_screen_fixture.h"
#include "player/presentation/screens/sources/add_folder_view_model.h"

#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/self_run.h"
#include "tests/support/xvfb_session.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavro {
namespace {

using test::FolderScreen;

TEST_F(FolderScreen, OpenAndCancelOfTheDialogAnswerFromItsHandlersAndTheScreenGoesOn) {
    // Open: the dialog answers from inside its own accepted handler.
    QPointer<QObject> open = openDialog();
    ASSERT_TRUE(open) << "the folder dialog did not show: " << problem().toStdString();
    EXPECT_EQ(open->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath()))
        << "the dialog opens in the home folder, not the working folder";
    open->setProperty("selectedFolder", QUrl::fromLocalFile(media.path()));
    QMetaObject::invokeMethod(open, "accept");
    ASSERT_TRUE(test::spinUntil([&] { return shownPath() == media.path(); }));
    ASSERT_TRUE(test::spinUntil([&] { return !open; }));  // deleted once its handler returned
    EXPECT_TRUE(item(QStringLiteral("add-folder-save"))->isEnabled());

    // Cancel keeps the earlier choice.
    QPointer<QObject> cancel = openDialog();
    ASSERT_TRUE(cancel);
    QMetaObject::invokeMethod(cancel, "reject");
    ASSERT_TRUE(test::spinUntil([&] { return !cancel; }));
    EXPECT_EQ(shownPath(), media.path());
    EXPECT_TRUE(item(QStringLiteral("add-folder-choose"))->isEnabled());

    // The screen leaves while the dialog is open: the dialog goes with it and
    // the wait ends without touching the screen.
    QPointer<QObject> left = openDialog();
    ASSERT_TRUE(left);
    view->setSource(QUrl());
    ASSERT_TRUE(test::spinUntil([&] { return !left; }));
    QCoreApplication::processEvents();
}

// The same dialog as the desktop's own (GTK) dialog, in a real window under
// Xvfb: Open and Cancel answer from its handlers there too.
class FolderScreenWithDesktopDialog : public FolderScreen {
protected:
    void SetUp() override {
        if (!test::insideXvfb() || qgetenv("QT_QPA_PLATFORMTHEME") != "gtk3")
            GTEST_SKIP() << "runs under Xvfb with the GTK platform theme only";
        FolderScreen::SetUp();
    }
};

TEST(FolderDialog, TheDesktopDialogUnderXvfb) {
    if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    test::useXvfbEnvironment(env);
    env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    EXPECT_EQ(test::runSelf(QStringLiteral("FolderScreenWithDesktopDialog"), env, test::xvfbRunWrapper()), 0);
}

TEST_F(FolderScreenWithDesktopDialog, OpenAndCancelLeaveTheScreenRunning) {
    for (const char* answer : {"accept", "reject"}) {
        QPointer<QObject> shown = openDialog();
        ASSERT_TRUE(shown) << answer << ": the folder dialog did not show: " << problem().toStdString();
        QMetaObject::invokeMethod(shown, answer);
        ASSERT_TRUE(test::spinUntil([&] { return !shown; })) << answer;
        EXPECT_TRUE(item(QStringLiteral("add-folder-choose"))->isEnabled()) << answer;
    }
}

TEST(FolderPath, TypedPathsAreCheckedAndMadeAbsolute) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Films"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = dir.filePath(QStringLiteral("Heat (1995).mkv"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile::setPermissions(locked, QFileDevice::WriteOwner);

    struct Row {
        QString typed;
        std::variant<QString, FolderPathProblem> expected;
    };
    const std::vector<Row> rows = {
        {QString(), QString()},
        {QStringLiteral("   "), QString()},
        {folder, folder},
        {QStringLiteral("  ") + folder + QStringLiteral("/  "), folder},  // pasted with spaces and a slash
        {folder + QStringLiteral("/../Films/."), folder},
        {QUrl::fromLocalFile(folder).toString(), folder},  // copied from a file manager
        {QStringLiteral("~"), QDir::homePath()},
        {QStringLiteral("Films"), FolderPathProblem::notAbsolute},
        {QStringLiteral("~someone/Films"), FolderPathProblem::notAbsolute},
        {dir.filePath(QStringLiteral("Missing")), FolderPathProblem::missing},
        {file, FolderPathProblem::notFolder},
        {locked, FolderPathProblem::unreadable},
    };
    for (const Row& row : rows) {
        // Permissions do not hold back the superuser.
        if (row.typed == locked && geteuid() == 0) continue;
        EXPECT_EQ(checkFolderPath(row.typed), row.expected) << row.typed.toStdString();
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The path field is what gets added: a path that checks out is ready to add
// as it is typed; one that does not is no choice, and says why once the
// typing pauses (not at every key on the way) or at once on Enter; Enter on a
// good one adds it.
TEST_F(FolderScreen, ATypedPathIsReadyToAddAndSaysWhyNotOnceTheTypingPauses) {
    QQuickItem* field = item(QStringLiteral("add-folder-path-field"));
    QQuickItem* save = item(QStringLiteral("add-folder-save"));
    ASSERT_TRUE(field && save);
    const QString missing = media.filePath(QStringLiteral("nothing here"));
    const QString file = media.filePath(QStringLiteral("Heat (1995).mkv"));
    QFile(file).open(QIODevice::WriteOnly);

    field->setProperty("text", media.path());
    EXPECT_EQ(shownPath(), media.path());
    EXPECT_TRUE(problem().isEmpty());
    EXPECT_TRUE(save->isEnabled()) << "a path that checks out is ready to add";

    // Each case typed over a good path: nothing shows under the key itself,
    // the reason shows after the pause, and Add stays off.
    struct Case {
        QString typed;
        QString reason;
    };
    const std::vector<Case> cases = {
        {missing, QStringLiteral("There is no folder at this path.")},
        {file, QStringLiteral("This path is a file, not a folder.")},
        {QStringLiteral("Films"), QStringLiteral("Type the whole path, beginning with / or ~.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        field->setProperty("text", media.path());
        ASSERT_TRUE(problem().isEmpty());
        field->setProperty("text", c.typed);
        EXPECT_FALSE(save->isEnabled()) << "Add would add a folder the field no longer shows";
        EXPECT_TRUE(problem().isEmpty()) << "the reason waits for the typing to pause";
        ASSERT_TRUE(test::spinUntil([&] { return !problem().isEmpty(); }));
        EXPECT_EQ(problem(), c.reason);
        EXPECT_TRUE(item(QStringLiteral("add-folder-path-problem"))->isVisible());
        EXPECT_EQ(shownPath(), QStringLiteral("No folder chosen yet"));
        EXPECT_FALSE(save->isEnabled());
    }

    // Enter says why at once; once shown, the problem follows the text, and
    // a good path clears it and Enter adds it.
    field->setProperty("text", media.path());
    field->setProperty("text", missing);
    QMetaObject::invokeMethod(field, "accepted");
    EXPECT_EQ(problem(), QStringLiteral("There is no folder at this path."));
    EXPECT_TRUE(went.isEmpty());
    field->setProperty("text", file);
    EXPECT_EQ(problem(), QStringLiteral("This path is a file, not a folder."));
    field->setProperty("text", media.path());
    EXPECT_TRUE(problem().isEmpty());
    EXPECT_TRUE(save->isEnabled());
    QMetaObject::invokeMethod(field, "accepted");
    ASSERT_TRUE(test::spinUntil([&] { return !went.isEmpty(); }));
    EXPECT_EQ(went.first(), QStringLiteral("/s/flocal:owner:local"));
}

TEST(FolderPicker, ADialogThatCannotShowSaysSoOnTheScreen) {
    ProviderContainer container({
        directoryPickerProvider.overrideWithValue(DirectoryPicker([](QObject*) -> QCoro::Task<std::optional<QString>> {
            throw FolderPickerUnavailable("no dialog module");
            co_return std::nullopt;
        })),
    });
    AddFolderViewModel model(container);
    model.setState(QStringLiteral("/kept"), false, false);
    model.choose();
    ASSERT_TRUE(test::spinUntil([&] { return model.pickerUnavailable(); }));
    EXPECT_EQ(model.pathProblem(),
              QStringLiteral("The folder dialog cannot open here. Type or paste the folder's path instead."));
    EXPECT_EQ(model.chosenPath(), QStringLiteral("/kept"));
}

}  // namespace
}  // namespace tavro
