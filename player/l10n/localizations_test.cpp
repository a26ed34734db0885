#include "player/l10n/localizations.h"

#include "player/l10n/app_locale_notifier.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QList<Locale> locales(std::initializer_list<const char*> tags)
{
    QList<Locale> out;
    for (const char* t : tags)
        out.append(Locale::parse(QString::fromLatin1(t)));
    return out;
}

TEST(LocaleResolution, PreferredListsResolveAsTheLanguagePickerExpects)
{
    struct Row {
        std::initializer_list<const char*> preferred;
        const char* resolved;
    };
    const Row rows[] = {
        {{}, "en"},
        {{"de_DE"}, "en"},
        {{"de_DE", "es_MX"}, "es"},
        {{"pt_PT"}, "pt_BR"},
        {{"pt_BR"}, "pt_BR"},
        {{"pt"}, "pt_BR"},
        {{"sr_Latn_RS"}, "sr"},
        {{"cnr_ME"}, "cnr"},
        {{"es_ES", "en_US"}, "es"},
        {{"es_ES", "es_MX", "en_US"}, "es"},
        {{"fr_BR"}, "pt_BR"},
        {{"en_GB", "es"}, "en"},
        {{"iw_IL", "de_DD"}, "en"},
    };
    for (const Row& row : rows) {
        const Locale got = resolveLocaleList(locales(row.preferred), supportedLocales());
        EXPECT_EQ(got.toString(), QString::fromLatin1(row.resolved))
            << "first preferred: " << (row.preferred.size() ? *row.preferred.begin() : "none");
    }
    EXPECT_EQ(resolveLocaleList(std::nullopt, supportedLocales()).toString(), u"en");
    // Nothing supported but bare pt: English.
    EXPECT_EQ(resolveLocaleList(locales({"pt"}), locales({"pt"})).toString(), u"en");
}

TEST(LocaleResolution, DeprecatedCodesAreNormalisedBeforeComparing)
{
    EXPECT_EQ(Locale::parse(u"iw").languageCode(), u"he");
    EXPECT_EQ(Locale::parse(u"mo_MD").languageCode(), u"ro");
    EXPECT_EQ(Locale::parse(u"de_DD").countryCode(), u"DE");
    EXPECT_EQ(Locale::parse(u"fr-ZR").countryCode(), u"CD");
    EXPECT_EQ(Locale::parse(u"sr-Latn-ME").toString(), u"sr_Latn_ME");
    EXPECT_EQ(Locale::parse(u"pt-BR"), Locale(QStringLiteral("pt"), QStringLiteral("BR")));
}

TEST(CatalogueLookup, AliasesAndNamesFollowThePathTaken)
{
    struct Row {
        const char* locale;
        bool aliased;  // appLocalizationsFor, else lookupAppLocalizations
        const char* name;
        const char* cancel;
    };
    const Row rows[] = {
        {"cnr", true, "sr_Latn", "Otkaži"},
        {"cnr_ME", true, "sr_Latn", "Otkaži"},
        {"cnr", false, "cnr", "Otkaži"},
        {"sr_Latn", true, "sr", "Откажи"},
        {"sr_Latn_ME", false, "sr", "Откажи"},
        {"pt_PT", false, "pt", "Cancel"},
        {"pt_BR", true, "pt_BR", "Cancelar"},
        {"pt", true, "pt", "Cancel"},
        {"es_MX", true, "es", "Cancelar"},
        {"en_US", false, "en", "Cancel"},
    };
    for (const Row& row : rows) {
        const Locale locale = Locale::parse(QString::fromLatin1(row.locale));
        const auto catalogue =
            row.aliased ? appLocalizationsFor(locale) : lookupAppLocalizations(locale);
        EXPECT_EQ(catalogue->localeName(), QString::fromLatin1(row.name)) << row.locale;
        EXPECT_EQ(catalogue->commonCancel(), QString::fromUtf8(row.cancel)) << row.locale;
    }
}

TEST(CatalogueLookup, UnsupportedLanguageFailsWithTheCatalogueMessage)
{
    try {
        lookupAppLocalizations(Locale::parse(u"de_AT"));
        FAIL() << "expected an error";
    } catch (const UnsupportedLocaleError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "AppLocalizations.delegate failed to load unsupported locale \"de_AT\".", 0),
                  0u)
            << e.what();
    }
    EXPECT_FALSE(hasCatalogueFor(Locale::parse(u"de")));
    EXPECT_TRUE(hasCatalogueFor(Locale::parse(u"cnr_ME")));
}

TEST(CatalogueLookup, CanonicalLocaleNames)
{
    const std::pair<const char*, const char*> rows[] = {
        {"C", "en_ISO"},     {"en", "en"},       {"pt_BR", "pt_BR"}, {"pt-br", "pt_BR"},
        {"sr_Latn", "sr_Latn"}, {"cnr", "cnr"},  {"es-419", "es_419"}, {"english", "english"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(l10n::canonicalLocaleName(QString::fromLatin1(in)), QString::fromLatin1(out));
}

TEST(LocaleNames, PickerListAndDisplayNames)
{
    QStringList picker;
    for (const Locale& l : pickableLocales())
        picker << localeDisplayName(l);
    EXPECT_EQ(picker, QStringList({QStringLiteral("Crnogorski"), QStringLiteral("English"),
                                   QStringLiteral("Español"), QStringLiteral("Português (Brasil)"),
                                   QStringLiteral("Српски")}));
    EXPECT_EQ(localeDisplayName(Locale::parse(u"pt")), u"Português");
    EXPECT_EQ(localeDisplayName(Locale::parse(u"sr_Latn")), u"Српски");
    EXPECT_EQ(localeDisplayName(Locale::parse(u"sr_RS")), u"Српски");
    EXPECT_EQ(localeDisplayName(Locale::parse(u"de")), u"de");
    EXPECT_EQ(localeDisplayName(Locale::parse(u"de_AT")), u"de-AT");

    EXPECT_EQ(pickableLocaleForTag(QStringLiteral("pt-BR"))->toString(), u"pt_BR");
    EXPECT_FALSE(pickableLocaleForTag(QStringLiteral("pt")));
    EXPECT_FALSE(pickableLocaleForTag(QStringLiteral("fr")));
}

TEST(CatalogueLookup, CurrentCatalogueFollowsTheChosenLocale)
{
    setChosenAppLocale(Locale::parse(u"cnr"));
    EXPECT_EQ(currentAppLocalizations()->localeName(), u"sr_Latn");
    setChosenAppLocale(Locale::parse(u"pt_BR"));
    EXPECT_EQ(currentAppLocalizations()->localeName(), u"pt_BR");
    setChosenAppLocale(std::nullopt);
    EXPECT_FALSE(chosenAppLocale());
}

// Plural categories of the five catalogues as the application names them.
TEST(PluralChoice, CategoriesPerLocale)
{
    using C = l10n::PluralCategory;
    const qint64 counts[] = {0, 1, 2, 5, 11, 21, 22, 101};
    struct Row {
        const char* locale;
        C expected[8];
    };
    const C O = C::Other, N = C::One, F = C::Few;
    const Row rows[] = {
        {"en", {O, N, O, O, O, O, O, O}},
        {"es", {O, N, O, O, O, O, O, O}},
        {"pt_BR", {N, N, O, O, O, O, O, O}},
        {"sr", {O, N, F, O, O, N, F, N}},
        {"cnr", {O, N, F, O, O, N, F, N}},
    };
    for (const Row& row : rows) {
        const auto catalogue = appLocalizationsFor(Locale::parse(QString::fromLatin1(row.locale)));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(catalogue->engine().categoryOf(counts[i]), row.expected[i])
                << row.locale << " " << counts[i];
    }
    EXPECT_EQ(appLocalizationsFor(Locale::parse(u"es"))->engine().categoryOf(1000000), C::Many);
    // Named "cnr" the platform has no rule: everything is "other".
    EXPECT_EQ(lookupAppLocalizations(Locale::parse(u"cnr"))->engine().categoryOf(21), C::Other);
}


// A model holding a built text, as the view models do.
class TextHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY hintChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    QString label() const { return label_; }
    QVariantList rows() const { return {}; }
    QString hint() const { return {}; }
    int count() const { return 0; }
    void rebuild()
    {
        ++rebuilds;
        label_ = currentAppLocalizations()->navHome();
    }
    int rebuilds = 0;

Q_SIGNALS:
    void changed();
    void hintChanged();
    void countChanged();

private:
    QString label_;
};

TEST(LocaleChange, ModelsHoldingTextsRebuildAndTellTheirViews)
{
    setChosenAppLocale(Locale::parse(u"en"));
    TextHolder model;
    model.rebuild();
    retranslateOnLocaleChange(&model, [&model] { model.rebuild(); });
    int changed = 0, hints = 0, counts = 0;
    QObject::connect(&model, &TextHolder::changed, [&] { ++changed; });
    QObject::connect(&model, &TextHolder::hintChanged, [&] { ++hints; });
    QObject::connect(&model, &TextHolder::countChanged, [&] { ++counts; });

    setChosenAppLocale(Locale::parse(u"pt_BR"));
    EXPECT_EQ(model.rebuilds, 2);
    EXPECT_EQ(model.label(), lookupAppLocalizations(Locale::parse(u"pt_BR"))->navHome());
    EXPECT_NE(model.label(), lookupAppLocalizations(Locale::parse(u"en"))->navHome());
    // One signal per text-bearing property's signal, shared ones once; the
    // rebuilt text is in place when it fires.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(hints, 1);
    EXPECT_EQ(counts, 0);

    // The same choice again changes nothing.
    setChosenAppLocale(Locale::parse(u"pt_BR"));
    EXPECT_EQ(model.rebuilds, 2);
    EXPECT_EQ(changed, 1);

    setChosenAppLocale(std::nullopt);
    EXPECT_EQ(model.rebuilds, 3);
}

TEST(LocaleChange, AGoneModelIsNotTouched)
{
    setChosenAppLocale(Locale::parse(u"en"));
    int rebuilds = 0;
    {
        TextHolder model;
        retranslateOnLocaleChange(&model, [&rebuilds] { ++rebuilds; });
    }
    setChosenAppLocale(Locale::parse(u"es"));
    EXPECT_EQ(rebuilds, 0);
    setChosenAppLocale(std::nullopt);
}

}  // namespace
}  // namespace tavro

#include "localizations_test.moc"
