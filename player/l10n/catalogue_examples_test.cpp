// Texts of the five catalogues for counts and arguments where the locales'
// grammar and number rules differ.
#include "player/l10n/localizations.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

// Goes through the application's own locale resolution, so "cnr" yields the Latin-script catalogue
// rather than needing a name of its own.
std::unique_ptr<AppLocalizations> catalogue(const char* locale)
{
    return appLocalizationsFor(Locale::parse(QString::fromLatin1(locale)));
}

// One row of the table: the locale to load, a call on its catalogue and the exact text it must
// give. The message is a function so that rows can call messages with different argument lists.
struct Example {
    const char* locale;
    std::function<QString(const AppLocalizations&)> message;
    // Held as UTF-8 and decoded when compared, unlike the locale names, which are plain ASCII.
    const char* expected;
};

// Each row pins a place where a plausible shortcut gives a wrong text, such as choosing the
// singular by n == 1 or grouping every number.
TEST(CatalogueExamples, PluralsNumbersAndArgumentsPerLocale)
{
    using L = const AppLocalizations&;
    // Static, because the lambdas below capture nothing and can name only a variable with static
    // storage.
    static const QString show = QStringLiteral("Dark");
    // In Serbian the last digits choose the form: 21 takes the singular "сат", 22 the few form
    // "сата", and 25 the form "сати", as does 12 despite its final 2. Brazilian Portuguese counts
    // 0 as singular, English and Spanish do not. Grouping depends on the message, not only the
    // locale: backupRestoreSummary writes 1.000 in Spanish, while timeDaysAgo leaves 1000000 bare.
    // A text shown in English still follows the locale's own rules, hence "0 device" for pt_BR and
    // "1.000 sources" for es. Arguments go in verbatim, braces and apostrophes included.
    const Example rows[] = {
        {"en", [](L l) { return l.timeHoursAgo(1); }, "1 hour ago"},
        {"sr", [](L l) { return l.timeHoursAgo(21); }, "пре 21 сат"},
        {"cnr", [](L l) { return l.timeHoursAgo(21); }, "prije 21 sat"},
        {"sr", [](L l) { return l.timeHoursAgo(22); }, "пре 22 сата"},
        {"sr", [](L l) { return l.timeHoursAgo(25); }, "пре 25 сати"},
        {"sr", [](L l) { return l.timeHoursAgo(12); }, "пре 12 сати"},
        {"sr", [](L l) { return l.timeDaysAgo(3); }, "пре 3 дана"},
        {"pt_BR", [](L l) { return l.timeDaysAgo(0); }, "há 0 dia"},
        {"en", [](L l) { return l.timeDaysAgo(0); }, "0 days ago"},
        {"es", [](L l) { return l.timeDaysAgo(1000000); }, "hace 1000000 días"},
        {"en", [](L l) { return l.shellAutoSyncQueued(1); }, "Auto-sync: queued 1 new item for download"},
        {"en", [](L l) { return l.shellAutoSyncQueued(2); }, "Auto-sync: queued 2 new items for download"},
        {"en", [](L l) { return l.durationHoursMinutes(2, 5); }, "2h 5m"},
        {"es", [](L l) { return l.durationHoursMinutes(2, 5); }, "2 h 5 min"},
        {"sr", [](L l) { return l.durationHoursMinutes(2, 5); }, "2х 5м"},
        {"en", [](L l) { return l.languageNameByCode(QStringLiteral("no")); }, "Norwegian"},
        {"cnr", [](L l) { return l.languageNameByCode(QStringLiteral("xx")); }, "xx"},
        {"en", [](L l) { return l.routerPageNotFound(QStringLiteral("/a/{b}'c")); }, "Page not found: /a/{b}'c"},
        {"en", [](L l) { return l.showDownloadQueued(3, 0, 0); }, "Queued 3 episodes"},
        {"en", [](L l) { return l.showDownloadQueued(1, 2, 1); },
         "Queued 1 episode, 2 already downloaded or queued, 1 failed"},
        {"es", [](L l) { return l.showDownloadQueued(2, 1, 0); }, "2 episodios en cola, 1 ya descargado o en cola"},
        {"en", [](L l) { return l.allServersSearchHint(1); }, "Search 1 server"},
        {"sr", [](L l) { return l.allServersSearchHint(21); }, "Претражи 21 сервер"},
        {"sr", [](L l) { return l.allServersSearchHint(3); }, "Претражи 3 сервера"},
        {"es", [](L l) { return l.showEpisodePill(2, 5); }, "T2 · E5"},
        {"en", [](L l) { return l.qualityTranscodesUpTo(8000); }, "Transcodes · up to 8000 kbps"},
        {"en", [](L l) { return l.castErrorUnreachableWithPort(54321).right(41); },
         "Allow incoming connections on port 54321."},
        {"sr", [](L l) { return l.statsLinkPeers(QStringLiteral("QUIC"), 21); }, "QUIC – 21 peer"},
        {"en", [](L l) { return l.statsLinkPeers(QStringLiteral("QUIC"), 3); }, "QUIC - 3 peers"},
        {"cnr", [](L l) { return l.sourcesPinBlocked(24); }, "Previše pokušaja. Sačekajte 24 sekunde."},
        {"cnr", [](L l) { return l.sourcesPinBlocked(13); }, "Previše pokušaja. Sačekajte 13 sekundi."},
        {"pt_BR", [](L l) { return l.sourcesPlexAddServers(0); }, "Adicionar 0 servidor"},
        {"es", [](L l) { return l.sourcesPlexAddServers(0); }, "Añadir 0 servidores"},
        {"pt_BR", [](L l) { return l.backupManageDevices(0); }, "0 device"},
        {"en", [](L l) { return l.backupRestoreSummary(1234, 5, 1); }, "1,234 sources, 5 watch records, from 1 device"},
        {"es", [](L l) { return l.backupRestoreSummary(1000, 999, 2); }, "1.000 sources, 999 watch records, from 2 devices"},
        {"cnr", [](L l) { return l.backupRestoreSummary(2, 21000, 5); },
         "2 izvora, 21.000 zapisa gledanja, sa 5 uređaja"},
        {"sr", [](L l) { return l.backupRestoreUnreadableCount(1); },
         "Резервна копија једног уређаја није могла бити прочитана и прескочена је."},
        {"sr", [](L l) { return l.backupRestoreUnreadableCount(21); },
         "Резервне копије 21 уређаја нису могле бити прочитане и прескочене су."},
        {"en", [](L l) { return l.settingsReleaseTrackDowngradeNotice(QStringLiteral("1.4.0"), QStringLiteral("Beta")); },
         "You are on 1.4.0. Beta will not install anything older, so you will stay on this build until Beta "
         "publishes one newer than it."},
        {"es", [](L l) { return l.backupSectionTitle(); }, "Backup & sync"},
        {"sr", [](L l) { return l.signInAgainTitle(); }, "Sign in to your servers"},
        {"es", [](L l) { return l.googleDeviceCodeTitle(); }, "Sign in to Google"},
        {"pt_BR", [](L l) { return l.loginPairErrorFailed(QStringLiteral("x")); }, "Falha no pareamento: x"},
        {"sr", [](L l) { return l.downloadsStateStalled(2); }, "Застој, поновни покушај 2 од 3"},
        {"en", [](L l) { return l.downloadsDeleteAllEpisodesBody(1, show); }, "Delete 1 episode of \"Dark\"?"},
        {"en", [](L l) { return l.downloadsDeleteAllEpisodesBody(4, show); }, "Delete all 4 episodes of \"Dark\"?"},
        {"cnr", [](L l) { return l.downloadsDeleteAllEpisodesBody(3, show); },
         "Obrisati sve 3 epizode naslova \"Dark\"?"},
        {"en", [](L l) { return l.sourcesRemoveAccountBodyWithDownloads(QStringLiteral("Home"), 2, QStringLiteral("3 GB")); },
         "Home and its servers are removed from this device. Nothing changes on the server.\n\n"
         "This also deletes 2 downloads (3 GB)."},
        {"en", [](L l) { return l.statsWhyStalledMinutes(1); }, "Stalled on this connection 1 min ago"},
        {"en", [](L l) { return l.settingsUpdateDownloadingPercent(100); }, "Downloading 100%"},
    };
    // Rows are independent and use EXPECT, so one wrong text does not hide the others. The failure
    // output adds just the locale; the message is recognised by the expected text. For
    // castErrorUnreachableWithPort the row compares the last 41 characters, the length of its
    // closing sentence, so rewording that sentence means adjusting the number too.
    for (const Example& row : rows) {
        const auto c = catalogue(row.locale);
        EXPECT_EQ(row.message(*c), QString::fromUtf8(row.expected)) << row.locale;
    }
}

// Guards texts that a translator might be tempted to change: abbreviations, a file name, symbols
// and units.
TEST(CatalogueExamples, TextsKeptAlikeAcrossLocales)
{
    // These names go through the same resolution as in the application, so cnr stands for the
    // Latin-script catalogue and sr for the Cyrillic one.
    for (const char* locale : {"en", "es", "pt_BR", "sr", "cnr"}) {
        const auto c = catalogue(locale);
        EXPECT_EQ(c->mediaInfoFlagSdh(), u"SDH") << locale;
        EXPECT_EQ(c->statsRowHdr(), u"HDR") << locale;
        // A file name must not vary with the language, or a key saved under one locale would be
        // looked for under another name in the next.
        EXPECT_EQ(c->backupKeyFileName(), u"tavro-recovery-key.txt") << locale;
        EXPECT_EQ(c->statsColorSourceToOutput(QStringLiteral("a"), QStringLiteral("b")), u"a → b") << locale;
        // The amount arrives as text with its sign already in place, so the message adds only the
        // unit.
        EXPECT_EQ(c->subtitleDelayAmount(QStringLiteral("-100")), u"-100 ms") << locale;
        // No thousands mark in any of the five, although some of these locales group numbers in
        // other messages.
        EXPECT_EQ(c->connectionsMoreNodes(12345), u"+12345") << locale;
        // The product word stays in Latin letters.
        EXPECT_TRUE(c->startupAlreadyRunningTitle().contains(u"Tavro")) << locale;
    }
    // Bare Portuguese shows English; Brazilian Portuguese its own texts.
    const auto pt = lookupAppLocalizations(Locale::parse(u"pt_PT"));
    // Calls the lookup directly with a region that has no catalogue of its own here; the next line
    // asks for the same key in pt_BR to show that the two do not share texts.
    EXPECT_EQ(pt->navHome(), u"Home");
    EXPECT_EQ(catalogue("pt_BR")->navHome(), u"Início");
    // Zero does not mean that each Serbian text is in Serbian: the table above expects
    // signInAgainTitle in English for sr.
    EXPECT_EQ(l10n::untranslatedKeyCount(u"sr"), 0);
}

}  // namespace
}  // namespace tavro
