/*
 * Checks that AppTexts announces a change of messages only when the catalogue in use changes, and
 * that QML bindings on it then show the new texts. A chosen locale outranks the system list, and
 * clearing the choice falls back to that list.
 */
#include "player/l10n/app_texts.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

TEST(AppTexts, ReloadsOnlyWhenTheResolvedLocaleChanges)
{
    AppTexts texts;
    texts.setSystemLocales({Locale::parse(u"de_DE")});
    EXPECT_EQ(texts.localeName(), u"en");
    // The spy starts after the first system list is set, so its counts leave out whatever that
    // call emitted.
    QSignalSpy changed(&texts, &AppTexts::messagesChanged);

    texts.setSystemLocales({Locale::parse(u"fr_FR")});  // still en
    EXPECT_EQ(changed.count(), 0);

    // The resolved locale stays cnr, while the catalogue and the toolkit go by the name sr_Latn.
    texts.setChosenLocale(Locale::parse(u"cnr"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(texts.localeName(), u"sr_Latn");
    EXPECT_EQ(texts.toolkitLocaleName(), u"sr_Latn");
    EXPECT_EQ(texts.resolvedLocale().toString(), u"cnr");

    texts.setSystemLocales({Locale::parse(u"es_ES")});  // the choice wins
    EXPECT_EQ(changed.count(), 1);

    // The fallback is es, from the list set while the choice was active, so that list was stored,
    // not dropped.
    texts.setChosenLocale(std::nullopt);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(texts.localeName(), u"es");
    EXPECT_EQ(texts.toolkitLocaleName(), u"es");
}

TEST(AppTexts, QmlBindingsFollowTheLocale)
{
    QQmlEngine engine;
    AppTexts* texts = AppTexts::install(engine);
    texts->setChosenLocale(Locale::parse(u"en"));
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
Item {
    property string cancel: l10n.messages.commonCancel
    property string hours: l10n.messages.timeHoursAgo(21)
    property string name: l10n.localeName
})",
                      QUrl());
    // Declared after the engine, so the object is destroyed before the engine it runs in.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("cancel").toString(), u"Cancel");
    EXPECT_EQ(object->property("hours").toString(), u"21 hours ago");

    // The same object is read again without being recreated, so only re-evaluated bindings can
    // give the new texts.
    texts->setChosenLocale(Locale::parse(u"sr"));
    EXPECT_EQ(object->property("cancel").toString(), u"Откажи");
    EXPECT_EQ(object->property("hours").toString(), u"пре 21 сат");
    EXPECT_EQ(object->property("name").toString(), u"sr");
    EXPECT_EQ(engine.uiLanguage(), u"sr");

    texts->setChosenLocale(Locale::parse(u"cnr"));
    EXPECT_EQ(object->property("cancel").toString(), u"Otkaži");
    EXPECT_EQ(object->property("hours").toString(), u"prije 21 sat");
    EXPECT_EQ(object->property("name").toString(), u"sr_Latn");
    EXPECT_EQ(engine.uiLanguage(), u"sr_Latn");
}

}  // namespace
}  // namespace tavro
