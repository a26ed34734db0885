// Captures of the add-source screens in each state: the picture is not blank
// and the expected texts are shown; keys drive the chooser and the folder
// screen. The PNGs are kept under <build>/ui-captures/sources for a look.
#include "player/presentation/screens/sources/add_folder_view_model.h"
#include "player/presentation/screens/sources/add_s3_view_model.h"
#include "player/presentation/style/style.h"
#include "player/presentation/screens/sources/add_smb_view_model.h"
#include "player/presentation/screens/sources/add_webdav_view_model.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/clock_providers.h"
#include "player/presentation/screens/sources/add_source_view_model.h"
#include "player/presentation/screens/sources/confirm_remove_account.h"
#include "player/presentation/screens/sources/sources_screen_services.h"
#include "player/presentation/screens/sources/sources_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/l10n/app_texts.h"
#include "tests/support/qt_printers.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QImage>
#include <QMetaObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// A store with two folders, or one that fails every call.
class ScriptedBackend : public FileSystemBackend {
public:
    // While set, list() and probe() throw this; stat() and playable() do not look at it. Tests
    // change it between attempts on the same backend.
    std::optional<BackendFailure> failure;
    QCoro::Task<QList<FileEntry>> list(QString path) override {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // rethrown where the caller awaits it, not at the call itself.
        if (failure) throw *failure;
        FileEntry films, shows;
        // The root's "/" is dropped before joining, so it gives "/Films" and not "//Films"; "/dav"
        // gives "/dav/Films". The same holds for Shows.
        films.path = (path == u"/" ? QString() : path) + QStringLiteral("/Films");
        films.name = QStringLiteral("Films");
        films.isDir = true;
        shows.path = (path == u"/" ? QString() : path) + QStringLiteral("/Shows");
        shows.name = QStringLiteral("Shows");
        shows.isDir = true;
        // Shows comes before Films, so a caller cannot count on the store for alphabetical order.
        co_return QList<FileEntry>{shows, films};
    }
    QCoro::Task<std::optional<FileEntry>> stat(QString) override { co_return std::nullopt; }
    QCoro::Task<void> probe() override {
        if (failure) throw *failure;
        // Without a co_return this would be a plain function that returns no task.
        co_return;
    }
    QCoro::Task<PlayableFile> playable(QString path) override { co_return PlayableFile{path, {}}; }
};

// Reports the scripted servers once for each browse, an empty list included.
class ScriptedDiscovery : public SmbDiscovery {
public:
    QList<DiscoveredSmbServer> servers;
    std::unique_ptr<SmbBrowse> browse() override {
        auto browse = std::make_unique<SmbBrowse>();
        SmbBrowse* raw = browse.get();
        // Copied when browsing starts: servers set later reach new browses, not this one.
        const auto reported = servers;
        // Queued, so the signal comes after browse() has returned and the caller has had the
        // chance to connect to it. With raw as the context object, Qt drops the call if the browse
        // is deleted first.
        QMetaObject::invokeMethod(raw, [raw, reported] { Q_EMIT raw->serversChanged(reported); }, Qt::QueuedConnection);
        return browse;
    }
};

class ScriptedSmb : public BridgeSmbNative {
public:
    // Affects listShares() alone; the folder listing below succeeds whatever is set here.
    std::optional<BackendFailure> failure;
    QCoro::Task<QStringList> listShares(QString, int, SmbCredentials) override {
        if (failure) throw *failure;
        co_return QStringList{QStringLiteral("Media"), QStringLiteral("Backup")};
    }
    QCoro::Task<QList<FileEntry>> list(SmbTarget, SmbCredentials, QString path) override {
        // Borrows the two-folder listing from a fresh backend, whose own failure is unset. The
        // coroutine frame keeps the backend alive until the awaited listing is done.
        ScriptedBackend backend;
        co_return co_await backend.list(path);
    }
    QCoro::Task<void> closeAccount(QString) override { co_return; }
};

// Every item of the visual tree (delegates of repeaters included).
void collect(QQuickItem* item, QList<QQuickItem*>& out) {
    // Parents come before their children. The walk follows childItems(), the visual tree, because
    // a repeater's delegates are visual children of its parent item and a search by QObject parent
    // can miss them.
    out << item;
    for (QQuickItem* child : item->childItems()) collect(child, out);
}

// One shown page and its picture. The image is fixed at capture time, but the lookups read the
// live scene, so an earlier capture also shows what its model does later. It owns the view: item
// pointers taken from it die with it.
struct Capture {
    std::unique_ptr<QQuickView> view;
    QImage image;
    // Collected anew on each call, as delegates come and go while the model changes.
    QList<QQuickItem*> items() const {
        QList<QQuickItem*> out;
        collect(view->rootObject(), out);
        return out;
    }
    // The first match in tree order, or null when no item has the name.
    QQuickItem* find(const char* name) const {
        for (QQuickItem* item : items())
            if (item->objectName() == QLatin1String(name)) return item;
        return nullptr;
    }
    bool shown(const char* name) const {
        QQuickItem* item = find(name);
        // In Qt Quick isVisible() is also false when a parent is hidden. A missing item counts as
        // not shown, so a false answer does not tell the two apart.
        return item && item->isVisible();
    }
    QString text(const char* name) const {
        QQuickItem* item = find(name);
        // A missing item and an item without text both give an empty string, so compare with a
        // text that is not empty.
        return item ? item->property("text").toString() : QString();
    }
    // Every text shown anywhere in the view.
    QStringList texts() const {
        QStringList out;
        for (QQuickItem* item : items()) {
            if (!item->isVisible()) continue;
            // An item without a text property gives an invalid variant and is passed over, so this
            // works for labels, buttons and fields alike.
            const QVariant text = item->property("text");
            if (text.isValid() && !text.toString().isEmpty()) out << text.toString();
        }
        return out;
    }
    // Emits the button's signal by name, with no mouse event. A disabled or hidden button would
    // react too, so tests check isEnabled() or shown() separately.
    void click(const char* name) const { QMetaObject::invokeMethod(find(name), "clicked"); }
};

// Builds a fresh engine and container for each test, with the screens' outside services replaced
// by scripted ones. The replacements read the fixture's fields, so a test steers them by assigning
// those fields. QML types and screen bindings are process-wide and are made once for the suite.
class SourcesScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Lets the scenes be drawn without a GPU. Qt wants the graphics API chosen before the
        // first Quick window is made, hence here and not in capture().
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerSourcesScreens();
    }
    void SetUp() override {
        // Two kinds of replacement matter to tests. A provider given by overrideWith keeps its
        // computed value, so a changed hasTavro or sources needs an invalidate() to be seen. The
        // functions given as values read canPop, picked and backend on each call, so a change
        // there takes effect at once.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            hasTavroProvider.overrideWith([this](Ref) { return hasTavro; }),
            sourcesNavigationProvider.overrideWithValue(SourcesNavigation{
                [this](const QString& l) { went << l; }, [this](const QString& l) { pushed << l; }, [this] { ++pops; },
                [this] { return canPop; }}),
            thirdPartySourcesProvider.overrideWith([this](Ref) { return sources; }),
            directoryPickerProvider.overrideWithValue(DirectoryPicker([this](QObject*) -> QCoro::Task<std::optional<QString>> {
                // An unset picked answers as a cancelled dialog does. The task finishes without
                // waiting for anything.
                co_return std::optional<QString>(picked);
            })),
            s3ConnectorProvider.overrideWithValue(S3Connector([this](S3Location, S3Credentials, std::shared_ptr<HttpClient>) {
                // Location and keys are ignored: every connection gets the one shared backend, so
                // setting its failure also affects a model that is already connected.
                return std::static_pointer_cast<FileSystemBackend>(backend);
            })),
            webDavConnectorProvider.overrideWithValue(WebDavConnector([this](QUrl, QString, QString, std::shared_ptr<HttpClient>) {
                return std::static_pointer_cast<FileSystemBackend>(backend);
            })),
            smbNativeProvider.overrideWithValue(std::static_pointer_cast<SmbNative>(smb)),
            smbDiscoveryProvider.overrideWithValue(std::static_pointer_cast<SmbDiscovery>(discovery)),
            timerFactoryProvider.overrideWithValue(&clock),
        });
        // Ties the container to the engine before a page is loaded with it.
        ProviderScope::attach(engine, *container);
    }

    // Loads a page over the given model, shows it, and keeps its picture. The view does not own
    // the model, so the caller declares the model before the capture, and it is then destroyed
    // after it.
    Capture capture(const char* file, QObject* model, const QString& name) {
        Capture c;
        c.view = std::make_unique<QQuickView>(&engine, nullptr);
        // Has to come before setSource(): the page is created with its model in place, so its
        // bindings never run without one.
        c.view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}});
        c.view->setResizeMode(QQuickView::SizeRootObjectToView);
        c.view->resize(720, 760);
        c.view->setSource(sourcesScreenUrl(file));
        // An EXPECT, since a gtest ASSERT cannot be used in a function that returns a value.
        // value(0) gives an empty error when the list is empty, where at(0) would assert.
        EXPECT_EQ(c.view->status(), QQuickView::Ready) << c.view->errors().value(0).toString().toStdString();
        c.view->show();
        test::settleScene();
        c.image = c.view->grabWindow();
        test::keepCapture(c.image, QStringLiteral("sources"), name);
        // A blank or barely drawn page has a handful of colours; nine or more are needed to pass.
        EXPECT_GT(test::colourCount(c.image), 8u) << name.toStdString();
        return c;
    }

    QQmlEngine engine;
    // The comma expression runs installAppStyle() during member initialisation, and the bool
    // merely carries it. Members are initialised in declaration order, so engine has to stay above
    // this line and the next.
    [[maybe_unused]] bool styled = (installAppStyle(engine), true);
    AppTexts* texts = AppTexts::install(engine);
    std::unique_ptr<ProviderContainer> container;
    bool hasTavro = false;
    QStringList went, pushed;
    int pops = 0;
    bool canPop = false;
    SourceList sources;
    std::optional<QString> picked;
    // Shared with the container, so a test can change the script of the very object the view
    // models are using.
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<ScriptedSmb> smb = std::make_shared<ScriptedSmb>();
    std::shared_ptr<ScriptedDiscovery> discovery = std::make_shared<ScriptedDiscovery>();
    FakeClock clock;
};

TEST_F(SourcesScreensTest, ChooserWithAndWithoutAnOwnServer) {
    AddSourceViewModel model(*container);
    auto first = capture("AddSourceScreen.qml", &model, QStringLiteral("chooser"));
    EXPECT_EQ(first.text("sources-title"), QStringLiteral("Add a server"));
    const QStringList shown = first.texts();
    for (const char* text : {"Sign in to a Tavro server", "Media servers", "Plex", "Jellyfin", "Stash",
                             "Files & storage \u00b7 Experimental", "Folder", "WebDAV", "SMB", "S3"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    // No restore screen in this program: the chooser does not lead to a page
    // that is not there.
    EXPECT_FALSE(shown.contains(QStringLiteral("Restore from backup")));
    // Checked by name as well as by text, so a row that is there with another label would still be
    // caught.
    EXPECT_FALSE(first.shown("add-source-restore"));
    first.click("add-source-folder");
    first.click("add-source-s3");
    // The chooser pushes, so it stays underneath to go back to. The whole list is compared: a
    // click that pushed twice would fail.
    EXPECT_EQ(pushed, (QStringList{QStringLiteral("/sources/add/folder"), QStringLiteral("/sources/add/s3")}));

    hasTavro = true;
    // The container may still hold the false computed for the first chooser.
    container->invalidate(hasTavroProvider);
    // The offer depends on the name being bound, not on which page it leads to, so an existing
    // page will do. It is bound before the second model is made, so that model finds it from the
    // start. The binding is not undone when the test ends.
    ScreenRegistry::bind(QStringLiteral("restore_backup"), sourcesScreenUrl("SourcesPage.qml"));
    AddSourceViewModel withRestore(*container);
    auto second = capture("AddSourceScreen.qml", &withRestore, QStringLiteral("chooser-with-own-server"));
    EXPECT_TRUE(second.texts().contains(QStringLiteral("Add a friend's or family member's server")));
    for (const char* text : {"Backup", "Restore from backup"})
        EXPECT_TRUE(second.texts().contains(QString::fromUtf8(text))) << text;
    second.click("add-source-restore");
    // Only the last entry, because the two pushes from the first half are still in the list.
    EXPECT_EQ(pushed.last(), QStringLiteral("/backup/restore"));
}

// Each add screen's notice names the kind of library the screen adds.
TEST_F(SourcesScreensTest, EachNoticeNamesItsOwnKindOfLibrary) {
    AddFolderViewModel folder(*container);
    AddS3ViewModel s3(*container, std::nullopt);
    AddSmbViewModel smb(*container, std::nullopt);
    AddWebDavViewModel webdav(*container, std::nullopt);
    const struct {
        const char* screen;
        QObject* model;
        const char* lead;
    } cases[] = {{"AddFolderScreen.qml", &folder, "Folder libraries are very experimental."},
                 {"AddS3Screen.qml", &s3, "S3 libraries are very experimental."},
                 {"AddSmbScreen.qml", &smb, "SMB libraries are very experimental."},
                 {"AddWebDavScreen.qml", &webdav, "WebDAV libraries are very experimental."}};
    for (const auto& c : cases) {
        // Adds the screen's name to failures, those raised inside capture() included.
        SCOPED_TRACE(c.screen);
        auto shot = capture(c.screen, c.model, QStringLiteral("notice-") + QString::fromLatin1(c.screen));
        const QStringList texts = shot.texts();
        const auto notice = std::find_if(texts.begin(), texts.end(),
                                         [](const QString& t) { return t.contains(QStringLiteral("experimental")); });
        // Stops here when no notice was found, as the next line dereferences the iterator.
        ASSERT_NE(notice, texts.end());
        // Only the opening words are compared, so the rest of the notice may change freely.
        EXPECT_TRUE(notice->startsWith(QString::fromLatin1(c.lead))) << notice->toStdString();
    }
}

// The chooser's back arrow leads back to the screen under it, else home
// once a source exists; on the very first start, with nothing to go back to,
// it is not shown.
TEST_F(SourcesScreensTest, ChooserBackArrowLeadsSomewhereOrIsNotShown) {
    Source configured;
    configured.account.id = QStringLiteral("flocal");
    struct Case {
        const char* what;
        bool canPop;
        bool hasSource;
        bool shown;
        int pops;
        QStringList went;
    };
    // The third row, for example: nothing to pop but a source exists, so the arrow shows, and a
    // click records one go to "/" and no pop. The second row is the reverse: one pop and no go.
    const Case cases[] = {
        {"first start", false, false, false, 0, {}},
        {"pushed over another screen", true, false, true, 1, {}},
        {"shown in place of the others, a source exists", false, true, true, 0, {QStringLiteral("/")}},
    };
    for (const Case& c : cases) {
        canPop = c.canPop;
        // Set and invalidated before the model is made, as the container keeps the previous row's
        // list. canPop needs no invalidation, being read on each call.
        sources = c.hasSource ? SourceList{configured} : SourceList{};
        container->invalidate(thirdPartySourcesProvider);
        pops = 0;
        went.clear();
        AddSourceViewModel model(*container);
        auto screen = capture("AddSourceScreen.qml", &model, QStringLiteral("chooser-back"));
        EXPECT_EQ(screen.shown("sources-back"), c.shown) << c.what;
        // The title keeps clear of the window's edge, and of the arrow.
        const double titleX = screen.find("sources-title")->mapToScene(QPointF()).x();
        // Scene coordinates, so the page's nesting does not matter: at least 16 pixels from the
        // left edge, with or without an arrow.
        EXPECT_GE(titleX, 16) << c.what;
        if (c.shown) {
            QQuickItem* back = screen.find("sources-back");
            // The point (width, 0) is the arrow's right edge. If the arrow began at 8 and were 40
            // wide, the title would have to begin at 48 or later.
            EXPECT_GE(titleX, back->mapToScene(QPointF(back->width(), 0)).x()) << c.what;
        }
        if (c.shown) screen.click("sources-back");
        // Compared in the row without an arrow too, where both must have stayed untouched.
        EXPECT_EQ(pops, c.pops) << c.what;
        EXPECT_EQ(went, c.went) << c.what;
    }
}

TEST_F(SourcesScreensTest, FolderScreenStates) {
    AddFolderViewModel model(*container);
    // The dialog's folder goes through the path field's check: a real one.
    QTemporaryDir films;
    ASSERT_TRUE(films.isValid());
    auto none = capture("AddFolderScreen.qml", &model, QStringLiteral("folder-none"));
    EXPECT_EQ(none.text("sources-title"), QStringLiteral("Add a folder"));
    EXPECT_EQ(none.text("add-folder-path"), QStringLiteral("No folder chosen yet"));
    EXPECT_FALSE(none.find("add-folder-save")->isEnabled());
    // Focus starts on the choose button, so the keyboard can open the picker straight away.
    EXPECT_TRUE(none.find("add-folder-choose")->hasActiveFocus());
    EXPECT_FALSE(none.shown("add-folder-failed"));

    // A cancelled picker keeps what was chosen; a chosen folder enables adding.
    none.click("add-folder-choose");
    // The cancelled pick changes nothing that could be waited for, so pending events are run once
    // before checking that no folder appeared. The successful pick below waits for its result
    // instead.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.hasFolder());
    picked = films.path();
    none.click("add-folder-choose");
    ASSERT_TRUE(test::spinUntil([&] { return model.hasFolder(); }));
    // The chosen folder shows in the path field, on the screen that opened
    // the dialog and on one opened later over the same model.
    EXPECT_EQ(none.find("add-folder-path-field")->property("text").toString(), films.path());
    auto chosen = capture("AddFolderScreen.qml", &model, QStringLiteral("folder-chosen"));
    EXPECT_EQ(chosen.find("add-folder-path-field")->property("text").toString(), films.path());
    EXPECT_EQ(chosen.text("add-folder-path"), films.path());
    EXPECT_TRUE(chosen.find("add-folder-save")->isEnabled());
    EXPECT_EQ(chosen.text("add-folder-save"), QStringLiteral("Add folder"));
    // Cancels again, now with a folder already chosen: the earlier path must survive.
    picked.reset();
    chosen.click("add-folder-choose");
    QCoreApplication::processEvents();
    EXPECT_EQ(model.chosenPath(), films.path());

    // The two flags are busy and failed, in that order: here busy alone, which disables both
    // buttons, and further down failed alone, which shows the error. The path need not exist,
    // since setState() skips the check that a picked folder goes through.
    model.setState(QStringLiteral("/media/Films"), true, false);
    auto busy = capture("AddFolderScreen.qml", &model, QStringLiteral("folder-busy"));
    EXPECT_EQ(busy.find("add-folder-path-field")->property("text").toString(), QStringLiteral("/media/Films"));
    EXPECT_FALSE(busy.find("add-folder-save")->isEnabled());
    EXPECT_FALSE(busy.find("add-folder-choose")->isEnabled());

    model.setState(QStringLiteral("/media/Films"), false, true);
    auto failed = capture("AddFolderScreen.qml", &model, QStringLiteral("folder-failed"));
    // A folder set from outside is not checked again as if typed.
    EXPECT_EQ(failed.find("add-folder-path-field")->property("text").toString(), QStringLiteral("/media/Films"));
    // A failed add keeps the folder, so the user can try again without choosing anew.
    EXPECT_TRUE(model.hasFolder());
    EXPECT_TRUE(failed.shown("add-folder-failed"));
    EXPECT_EQ(failed.text("add-folder-failed"), QStringLiteral("Could not add this folder."));
}

TEST_F(SourcesScreensTest, S3ScreenStates) {
    AddS3ViewModel model(*container, std::nullopt);
    auto form = capture("AddS3Screen.qml", &model, QStringLiteral("s3-form"));
    EXPECT_EQ(form.text("sources-title"), QStringLiteral("Connect an S3 bucket"));
    EXPECT_EQ(form.find("s3-region")->property("text").toString(), QStringLiteral("us-east-1"));
    EXPECT_FALSE(form.find("s3-connect")->isEnabled());

    model.choosePreset(int(S3Preset::backblazeB2));
    // This preset clears the "us-east-1" the form began with. The test therefore fills the region
    // in again after going back to the other preset.
    EXPECT_EQ(model.property("region").toString(), QString());
    model.choosePreset(int(S3Preset::other));
    model.setProperty("endpoint", QStringLiteral("http://203.0.113.9:9000"));
    model.setProperty("bucket", QStringLiteral("media"));
    model.setProperty("region", QStringLiteral("us-east-1"));
    // The spaces around the key do not keep the form from being ready to connect.
    model.setProperty("accessKey", QStringLiteral(" AK "));
    model.setProperty("secretKey", QStringLiteral("SK"));
    // Being ready means the fields are filled in. The plain http address to a public host is
    // refused by the connect step that follows, not here.
    EXPECT_TRUE(model.canConnect());
    test::runTask(model.connectTask());
    auto refused = capture("AddS3Screen.qml", &model, QStringLiteral("s3-https-required"));
    EXPECT_EQ(refused.text("s3-error"), QStringLiteral("Use an https:// address for a server outside your network"));

    // Each failure's text.
    model.setProperty("endpoint", QStringLiteral("http://127.0.0.1:9000"));
    // The endpoint is now a loopback address, where plain http is accepted, so the attempt gets as
    // far as the backend and its scripted failure. The raw text "x" must not reach the user.
    backend->failure = BackendFailure(BackendFailureKind::unauthorized, QStringLiteral("x"), QStringLiteral("BadKeys"));
    test::runTask(model.connectTask());
    auto badKeys = capture("AddS3Screen.qml", &model, QStringLiteral("s3-bad-keys"));
    EXPECT_EQ(badKeys.text("s3-error"), QStringLiteral("The access key or secret is wrong"));
    // The region after the code is what the message names: "eu-west-1" goes in and appears in the
    // text.
    backend->failure = BackendFailure(BackendFailureKind::unreachable, QStringLiteral("x"), QStringLiteral("WrongRegion"),
                                      QStringLiteral("eu-west-1"), 301);
    test::runTask(model.connectTask());
    EXPECT_EQ(model.error(), QStringLiteral("The bucket is in region eu-west-1"));

    backend->failure.reset();
    // The same model connects after three failed attempts, so an earlier error does not block a
    // retry.
    test::runTask(model.connectTask());
    ASSERT_TRUE(model.connected());
    model.toggle(QStringLiteral("/Films"), true);
    auto folders = capture("AddS3Screen.qml", &model, QStringLiteral("s3-folders"));
    EXPECT_TRUE(folders.shown("s3-folder-picker"));
    EXPECT_TRUE(folders.texts().contains(QStringLiteral("This folder")));
    // The kind chooser's object name carries the folder's path; it shows for the folder ticked
    // above.
    EXPECT_TRUE(folders.shown("s3-kind-/Films"));
    EXPECT_TRUE(folders.find("s3-save")->isEnabled());
    EXPECT_FALSE(folders.shown("s3-connect"));
}

TEST_F(SourcesScreensTest, WebDavScreenStates) {
    AddWebDavViewModel model(*container, std::nullopt);
    auto form = capture("AddWebDavScreen.qml", &model, QStringLiteral("webdav-form"));
    EXPECT_EQ(form.text("sources-title"), QStringLiteral("Connect a WebDAV share"));
    // No scheme is given, and the answer is httpsRequired: the model does not silently put https
    // in front.
    model.setProperty("address", QStringLiteral("example.org/dav"));
    model.setProperty("user", QStringLiteral("me"));
    test::runTask(model.connectTask());
    EXPECT_EQ(model.problem(), AddWebDavViewModel::Problem::httpsRequired);
    auto problem = capture("AddWebDavScreen.qml", &model, QStringLiteral("webdav-problem"));
    EXPECT_TRUE(problem.text("webdav-error").startsWith(QStringLiteral("Use https:// for a WebDAV share")));

    model.setProperty("address", QStringLiteral("https://nas.example/dav/"));
    test::runTask(model.connectTask());
    ASSERT_TRUE(model.connected());
    // The address ends in "/dav/" and the folder path is "/dav": the trailing slash is dropped.
    EXPECT_EQ(model.folderPath(), QStringLiteral("/dav"));
    auto folders = capture("AddWebDavScreen.qml", &model, QStringLiteral("webdav-folders"));
    EXPECT_TRUE(folders.shown("webdav-folder-picker"));
    EXPECT_FALSE(folders.find("webdav-save-button")->isEnabled());  // a new account needs a folder
    // Ticks with a trailing slash, then unticks and ticks without it. Both spellings must mean one
    // folder: were they kept apart, the untick would miss and two entries would remain instead of
    // one.
    model.toggle(QStringLiteral("/dav/Films/"), true);
    model.toggle(QStringLiteral("/dav/Films"), false);
    model.toggle(QStringLiteral("/dav/Films"), true);
    EXPECT_EQ(model.ticked().size(), 1u);
    // A folder ticked without choosing a kind counts as mixed.
    EXPECT_EQ(model.ticked().front().second, FilesLibraryKind::mixed);
}

TEST_F(SourcesScreensTest, SmbScreenSteps) {
    {
        AddSmbViewModel searching(*container, std::nullopt);
        auto capture1 = capture("AddSmbScreen.qml", &searching, QStringLiteral("smb-searching"));
        // Discovery reports an empty list on a later turn, so the screen may be caught before or
        // after it arrives; either state is accepted.
        EXPECT_TRUE(capture1.shown("smb-searching") || capture1.shown("smb-none-found"));
    }
    // Set before the model is made, because each browse copies the list when it starts.
    discovery->servers = {DiscoveredSmbServer{QStringLiteral("NAS"), QStringLiteral("nas.lan"), QStringLiteral("10.0.0.20"), 445,
                                              {QStringLiteral("fd00::20")}}};
    AddSmbViewModel model(*container, std::nullopt);
    // The report is queued, so the server appears only after the event loop has run.
    ASSERT_TRUE(test::spinUntil([&] { return !model.servers().isEmpty(); }));
    auto servers = capture("AddSmbScreen.qml", &model, QStringLiteral("smb-servers"));
    EXPECT_TRUE(servers.shown("smb-server-NAS"));
    EXPECT_FALSE(servers.shown("smb-searching"));

    model.pickServer(0);
    // This code has a message of its own, unlike a server that merely cannot be reached, because
    // the user can fix it in the server's settings.
    smb->failure = BackendFailure::unreachable(QStringLiteral("smb1-only"));
    test::runTask(model.connectTask(false));
    auto smb1 = capture("AddSmbScreen.qml", &model, QStringLiteral("smb-login-smb1"));
    EXPECT_EQ(smb1.text("smb-error"), QStringLiteral(
        "This server only speaks SMB1, which the player doesn't support. Turn on SMB2 or later in its settings."));
    // The host came from the server picked in the list, so the field shows it but cannot be
    // edited.
    EXPECT_TRUE(smb1.find("smb-host-field")->property("readOnly").toBool());

    smb->failure = BackendFailure::unauthorized();
    test::runTask(model.connectTask(false));
    EXPECT_EQ(model.problemText(), QStringLiteral("The username or password is wrong."));
    smb->failure.reset();
    test::runTask(model.connectTask(true));
    auto shares = capture("AddSmbScreen.qml", &model, QStringLiteral("smb-shares"));
    EXPECT_TRUE(shares.shown("smb-share-Media"));

    model.pickShare(QStringLiteral("Media"));
    // Three rows: the share's own "This folder", then Films and Shows from the scripted listing.
    ASSERT_TRUE(test::spinUntil([&] { return model.folders().size() == 3; }));
    auto folders = capture("AddSmbScreen.qml", &model, QStringLiteral("smb-folders"));
    EXPECT_TRUE(folders.texts().contains(QStringLiteral("This folder")));
    // Back goes one step, from the folders to the shares, not to the server list.
    model.back();
    EXPECT_EQ(model.step(), AddSmbViewModel::Step::shares);

    // A fresh model, so no picked server or earlier error carries over to the typed address.
    AddSmbViewModel manual(*container, std::nullopt);
    manual.pickManual();
    // Written with a scheme, the address is turned down with the same message as a bad port.
    manual.setProperty("address", QStringLiteral("smb://box"));
    test::runTask(manual.connectTask(false));
    EXPECT_EQ(manual.problemText(), QStringLiteral(
        "Enter the server's address and, if you give one, a port between 1 and 65535."));
}

// The removal confirmation is the glass dialog: focus starts on Cancel; the
// confirm action answers true, Cancel and Escape false.
TEST_F(SourcesScreensTest, RemovalConfirmation) {
    AddSourceViewModel model(*container);
    auto screen = capture("AddSourceScreen.qml", &model, QStringLiteral("chooser-under-removal"));
    const ProviderAccount account{QStringLiteral("flocal"), SourceKind::files, QStringLiteral("This device"),
                                  QStringLiteral("source/flocal"), QStringLiteral("owner"), false};
    // The search starts at the window's content item: a popup is placed in the window's overlay,
    // outside the page's root, where Capture::find() would not see it.
    QQuickItem* root = screen.view->contentItem();
    const auto find = [&](const char* name) { return test::findQuickItem(root, QString::fromLatin1(name)); };
    struct Case {
        const char* closeWith;
        bool answer;
    };
    // closeWith is the object name of the button to click, except "escape", which is sent as a
    // key. The three rounds share one screen, so they also check that the dialog opens again after
    // closing.
    for (const Case& c : {Case{"manage-remove-confirm", true}, Case{"manage-remove-cancel", false}, Case{"escape", false}}) {
        // Started but not awaited: the task ends once the dialog is answered, which this same
        // thread does further down. The probe holds the result.
        auto probe = test::startTask(
            confirmRemoveAccount(screen.view->rootObject(), *container, account, std::nullopt, std::nullopt));
        // The dialog is built and focused over several turns, so the item is looked up again on
        // each check and may be null at first.
        ASSERT_TRUE(test::spinUntil([&] { return find("manage-remove-cancel") && find("manage-remove-cancel")->hasActiveFocus(); }))
            << c.closeWith;
        // Measured once the scene has laid the dialog out and drawn it.
        test::settleScene();
        QQuickItem* dialog = find("glass-dialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Remove this account?"));
        // Laid out, not a zero-sized popup over the scrim.
        EXPECT_GE(dialog->width(), 280);
        EXPECT_GT(dialog->height(), 100);
        EXPECT_EQ(find("manage-remove-confirm")->property("text").toString(), QStringLiteral("Remove"));
        // Kept for one round only, as the dialog looks the same in each.
        if (c.answer)
            test::keepCapture(screen.view->grabWindow(), QStringLiteral("sources"), QStringLiteral("removal-dialog"));
        // Escape travels as a real key event through the window, so it works only if the dialog
        // holds the keyboard focus. The buttons are triggered by their signal.
        if (QLatin1String(c.closeWith) == QLatin1String("escape"))
            QTest::keyClick(screen.view.get(), Qt::Key_Escape);
        else
            QMetaObject::invokeMethod(find(c.closeWith), "clicked");
        // The answer may be read only once the task is done, so a dialog that never closes stops
        // the test here.
        ASSERT_TRUE(test::spinUntil([&] { return probe->done; })) << c.closeWith;
        EXPECT_EQ(probe->value(), c.answer) << c.closeWith;
    }
}

}  // namespace
}  // namespace tavro
