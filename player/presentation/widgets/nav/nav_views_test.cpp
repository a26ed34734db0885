// Qt Quick tests of the navigation views over two scripted file sources.
#include "player/foundation/state/clock_providers.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/widgets/app_shell/shell_qml_types.h"

#include "tests/support/shell_fixture.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace tavro {
namespace {

// What the settings' language row does, for the tests: "testLanguage.choose("pt-BR")".
class LanguageSwitch : public QObject {
    Q_OBJECT
public:
    // The texts object doubles as the QObject parent, so Qt deletes the switch together with it
    // and the texts_ pointer is not left dangling.
    explicit LanguageSwitch(AppTexts* texts) : QObject(texts), texts_(texts) {}
    Q_INVOKABLE void choose(const QString& tag) { texts_->setChosenLocale(Locale::parse(tag)); }

private:
    AppTexts* texts_;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // Types, texts and the test property are put in place before the container is attached, all of
    // it ahead of the QML that uses them.
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        registerAppQmlTypes();
        registerShellQmlTypes();
        AppTexts* texts = AppTexts::install(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("testLanguage"), new LanguageSwitch(texts));
        fixture_ = std::make_unique<test::ShellFixture>();
        fixture_->ready();
        ProviderScope::attach(*engine, fixture_->container());
    }

private:
    // Held as a member because the engine goes on using the fixture's container after
    // qmlEngineAvailable returns; a local fixture would be destroyed at the end of that call.
    std::unique_ptr<test::ShellFixture> fixture_;
};

}  // namespace
}  // namespace tavro

QUICK_TEST_MAIN_WITH_SETUP(nav_views, tavro::Setup)

#include "nav_views_test.moc"
