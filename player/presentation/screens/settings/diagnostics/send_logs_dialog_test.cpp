// The send-logs dialog: its steps with a scripted send (a held send, the
// code, each failure's text, a retry with the same note), and the window
// side: Escape does nothing while sending and closes otherwise; a long note
// is cut at the limit.
#include "player/presentation/screens/settings/diagnostics/diagnostics_screens.h"
#include "player/presentation/screens/settings/diagnostics/send_logs_dialog_model.h"

#include "player/core/logging/log_uploader.h"
#include "player/core/navigation/navigator.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/observed_value.h"
#include "player/foundation/state/provider_container.h"
#include "player/l10n/app_texts.h"
#include "player/l10n/localizations.h"
#include "player/presentation/style/style.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QClipboard>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace tavro {
namespace {

using Phase = SendLogsDialogModel::Phase;
using test::spinUntil;

// A send that waits for the test to let it finish with a code or a failure.
struct ScriptedSend {
    std::vector<std::optional<QString>> notes;
    Completer release;
    std::exception_ptr failure;
    QString code = QStringLiteral("K7Q2-9XDA");

    SendLogsAction action() {
        return [this](std::optional<QString> note) -> QCoro::Task<QString> {
            notes.push_back(note);
            co_await release.future();
            if (failure) std::rethrow_exception(failure);
            co_return QString(code);
        };
    }
    void finish() {
        release.complete();
        release = Completer();
    }
};

TEST(SendLogsDialogModelTest, SendsTheTrimmedNoteShowsTheCodeAndRetriesAFailureWithTheSameNote) {
    ScriptedSend relay;
    SendLogsDialogModel model;
    model.setSendAction(relay.action());
    EXPECT_EQ(model.phase(), Phase::editing);

    relay.failure = std::make_exception_ptr(LogUploadException(LogUploadFailure::relayUnreachable));
    model.send(QStringLiteral("  \n it froze \t\n"));
    EXPECT_EQ(model.phase(), Phase::sending);
    // No second send while one runs.
    model.send(QStringLiteral("again"));
    relay.finish();
    ASSERT_TRUE(spinUntil([&] { return model.phase() == Phase::failed; }));
    EXPECT_EQ(model.error(), QStringLiteral("Could not reach the relay. Check the connection and try again."));

    relay.failure = nullptr;
    model.send(QStringLiteral("  \n it froze \t\n"));
    EXPECT_EQ(model.phase(), Phase::sending);
    EXPECT_TRUE(model.error().isEmpty());
    relay.finish();
    ASSERT_TRUE(spinUntil([&] { return model.phase() == Phase::sent; }));
    EXPECT_EQ(model.code(), QStringLiteral("K7Q2-9XDA"));
    EXPECT_EQ(relay.notes, (std::vector<std::optional<QString>>{QStringLiteral("it froze"), QStringLiteral("it froze")}));

    // Sent is final.
    model.send(QStringLiteral("more"));
    EXPECT_EQ(relay.notes.size(), 2u);

    QGuiApplication::clipboard()->clear();
    model.copyCode();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("K7Q2-9XDA"));
}

TEST(SendLogsDialogModelTest, NotesOfOnlyWhiteSpaceAreNone) {
    EXPECT_EQ(sendLogsNote(QStringLiteral(" \n\t \r\n")), std::nullopt);
    EXPECT_EQ(sendLogsNote(QString()), std::nullopt);
    EXPECT_EQ(sendLogsNote(QStringLiteral("\n a b \n")), QStringLiteral("a b"));
}

TEST(SendLogsDialogModelTest, EachFailureHasItsText) {
    const auto en = lookupAppLocalizations(Locale(QStringLiteral("en")));
    struct Case {
        std::exception_ptr error;
        const char* text;
    };
    const Case cases[] = {
        {std::make_exception_ptr(LogUploadException(LogUploadFailure::relayBusy)), "The relay is busy. Try again in a minute."},
        {std::make_exception_ptr(LogUploadException(LogUploadFailure::relayRejected)), "The relay did not accept these logs."},
        {std::make_exception_ptr(LogUploadException(LogUploadFailure::relayNoCode)), "The relay did not return a code."},
        {std::make_exception_ptr(LogUploadException(LogUploadFailure::relayHttp, 502)), "The relay answered HTTP 502"},
        {std::make_exception_ptr(LogUploadException(LogUploadFailure::relayHttp)), "The relay answered HTTP 0"},
        {std::make_exception_ptr(LogUploadException(LogUploadFailure::noLogs)), "There are no logs on this device yet."},
        {std::make_exception_ptr(LogUploadException(LogUploadFailure::unavailable)), "Logs are not available on this device."},
        {std::make_exception_ptr(std::runtime_error("socket closed")),
         "Could not reach the relay. Check the connection and try again."},
    };
    for (const Case& c : cases) EXPECT_EQ(sendLogsFailureText(c.error, *en), QString::fromUtf8(c.text)) << c.text;
}

TEST(SendLogsDialogModelTest, ASendThatEndsAfterTheDialogHasGoneChangesNothing) {
    ScriptedSend relay;
    auto model = std::make_unique<SendLogsDialogModel>();
    model->setSendAction(relay.action());
    model->send({});
    model.reset();
    relay.finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(relay.notes, (std::vector<std::optional<QString>>{std::nullopt}));
}

PageSpec page(const char* key) {
    PageSpec spec;
    spec.name = spec.pageKey = QString::fromLatin1(key);
    spec.location = QStringLiteral("/") + spec.name;
    return spec;
}

// The dialog in a window of its own, over an empty provider container.
class SendLogsDialogWindow : public ::testing::Test {
protected:
    SendLogsDialogWindow() {
        installAppStyle(engine);
        AppTexts::install(engine);
        registerDiagnosticsScreens();
        ProviderScope::attach(engine, container);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            import Tavro.Settings.Diagnostics
            ApplicationWindow {
                width: 800; height: 600; visible: true
                property alias dialog: dialog
                SendLogsDialog { id: dialog }
            })", QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        EXPECT_TRUE(window) << component.errorString().toStdString();
        dialog = window->property("dialog").value<QObject*>();
        model = dialog->property("model").value<SendLogsDialogModel*>();
        model->setSendAction(relay.action());
        window->requestActivate();
        QMetaObject::invokeMethod(dialog, "open");
        EXPECT_TRUE(spinUntil([&] { return dialog->property("opened").toBool(); }));
    }
    ~SendLogsDialogWindow() override { window.reset(); }
    bool open() const { return dialog->property("visible").toBool(); }
    QQuickItem* named(const char* name) const { return test::findQuickItem(window->contentItem(), QString::fromLatin1(name)); }

    ProviderContainer container;
    QQmlEngine engine;
    ScriptedSend relay;
    std::unique_ptr<QQuickWindow> window;
    QObject* dialog = nullptr;
    SendLogsDialogModel* model = nullptr;
};

TEST_F(SendLogsDialogWindow, EscapeWaitsWhileSendingAndClosesOnceTheCodeIsShown) {
    QQuickItem* send = named("diagnostics-send-logs-confirm");
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->hasActiveFocus());
    // Enter on the focused Send sends.
    // The page under the dialog, in a navigator of the same window.
    Navigator pages(QStringLiteral("pages"));
    pages.attachView(window->contentItem());
    pages.setPages({page("settings"), page("diagnostics")});
    dialog->setProperty("navigator", QVariant::fromValue(&pages));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_EQ(model->phase(), Phase::sending);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(open());
    EXPECT_TRUE(named("diagnostics-send-logs-progress")->isVisible());
    // Back (the host menu's) pops nothing under it either.
    EXPECT_FALSE(pages.pop());
    EXPECT_EQ(pages.depth(), 2);

    relay.finish();
    ASSERT_TRUE(spinUntil([&] { return model->phase() == Phase::sent; }));
    EXPECT_TRUE(pages.canPop());
    QQuickItem* code = named("diagnostics-report-code");
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->isVisible());
    EXPECT_EQ(code->property("text").toString(), QStringLiteral("K7Q2-9XDA"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !open(); }));
}

TEST_F(SendLogsDialogWindow, ANoteStopsAtTheLimitEvenWhenPasted) {
    QQuickItem* field = named("diagnostics-send-logs-note-field");
    ASSERT_NE(field, nullptr);
    field->setProperty("text", QString(2100, QLatin1Char('x')));
    EXPECT_EQ(field->property("text").toString().size(), SendLogsDialogModel::maxNoteLength);
}

}  // namespace
}  // namespace tavro
