/*
 * Checks the formatters against real catalogues, comparing whole sentences rather than keys, so a
 * change to a catalogue string can fail a test here as well as a change to the logic. Most tests
 * build a catalogue, wrap it in AppFormatters and walk a table of inputs and expected texts. Times
 * are fixed values passed in as arguments, which keeps the results independent of the clock. The
 * tests share no state and can run in any order.
 */
#include "player/l10n/app_formatters.h"
#include "player/l10n/localizations.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Goes through appLocalizationsFor, so aliases apply as they do in the application: "cnr" yields
// its own texts under the locale name "sr_Latn". The caller owns the result and keeps it alive
// while a formatter uses it. A locale without a catalogue throws, which fails the test.
std::unique_ptr<AppLocalizations> catalogue(const char* locale)
{
    return appLocalizationsFor(Locale::parse(QString::fromLatin1(locale)));
}

// The rows sit on both sides of each step between units, so a threshold moved by one unit shows
// up. Counts are rounded down: 59 minutes and 59 seconds is still 59 minutes.
TEST(RelativeTime, ThresholdsBetweenUnits)
{
    const auto en = catalogue("en");
    const AppFormatters f(*en);
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    const qint64 minute = 60, hour = 3600, day = 86400;
    // A month counts as 30 days and a year as 365, whatever the calendar says. So 59 days is 1
    // month, 364 days is 364 / 30 = 12 months, and 729 days is still 1 year.
    const std::pair<qint64, const char*> rows[] = {
        {-3600, "Just now"},  // in the future
        {59, "Just now"},
        {60, "1 minute ago"},
        {59 * minute + 59, "59 minutes ago"},
        {hour, "1 hour ago"},
        {23 * hour + 59 * minute, "23 hours ago"},
        {day, "1 day ago"},
        {29 * day, "29 days ago"},
        {30 * day, "1 month ago"},
        {59 * day, "1 month ago"},
        {364 * day, "12 months ago"},
        {365 * day, "1 year ago"},
        {729 * day, "1 year ago"},
        {730 * day, "2 years ago"},
    };
    // The offset is negated to go back in time, so the row with -3600 lands one hour after now.
    // The streamed value names the failing row.
    for (const auto& [secondsAgo, text] : rows)
        EXPECT_EQ(f.relativeTime(now.addSecs(-secondsAgo), now), QString::fromUtf8(text))
            << secondsAgo;

    // Serbian picks the plural form by the last digits: 21 takes the form of 1 ("сат") and 22 the
    // form of 2 ("сата"). An English-style split into one and many would fail the first line.
    const auto sr = catalogue("sr");
    EXPECT_EQ(AppFormatters(*sr).relativeTime(now.addSecs(-21 * hour), now), u"пре 21 сат");
    EXPECT_EQ(AppFormatters(*sr).relativeTime(now.addSecs(-22 * hour), now), u"пре 22 сата");
    // Shows that the Montenegrin catalogue supplies the words, "prije" in Latin script, and not
    // the Serbian "пре".
    const auto cnr = catalogue("cnr");
    EXPECT_EQ(AppFormatters(*cnr).relativeTime(now.addSecs(-3 * day), now), u"prije 3 dana");
}

TEST(Runtime, HoursAndMinutes)
{
    const auto en = catalogue("en");
    const auto es = catalogue("es");
    const auto sr = catalogue("sr");
    // One minute in microseconds, the unit runtime takes.
    const qint64 minute = 60'000'000;
    struct Row {
        qint64 micros;
        const char* en;
        const char* es;
        const char* sr;
    };
    // 125 minutes splits into 2 hours and 5 minutes. A part that is zero is dropped as long as the
    // other remains, so 120 minutes is "2h", while 59 seconds rounds down to "0m" rather than to
    // an empty text. Spacing and unit letters differ by catalogue.
    const Row rows[] = {
        {45 * minute, "45m", "45 min", "45м"},
        {120 * minute, "2h", "2 h", "2х"},
        {125 * minute, "2h 5m", "2 h 5 min", "2х 5м"},
        {59'000'000, "0m", "0 min", "0м"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(AppFormatters(*en).runtime(r.micros), QString::fromUtf8(r.en));
        EXPECT_EQ(AppFormatters(*es).runtime(r.micros), QString::fromUtf8(r.es));
        EXPECT_EQ(AppFormatters(*sr).runtime(r.micros), QString::fromUtf8(r.sr));
    }
}

TEST(Dates, PatternsFollowTheCatalogueLocaleName)
{
    // 5 March 2026 is a Thursday, which gives "Thu" and "T" below. The day has one digit, so "Mar
    // 5" also proves that it is not padded with a zero.
    const QDateTime march(QDate(2026, 3, 5), QTime(20, 30));
    // The two reference dates differ in year only as far as the formatter is concerned: a date in
    // the reference's year drops its year, any other keeps it. nextYear is just ten months after
    // march, so the calendar year decides and not the distance.
    const QDateTime sameYear(QDate(2026, 11, 1), QTime(9, 0));
    const QDateTime nextYear(QDate(2027, 1, 2), QTime(9, 0));
    const auto en = catalogue("en");
    const AppFormatters f(*en);
    EXPECT_EQ(f.monthName(march), u"March");
    EXPECT_EQ(f.monthYear(march), u"March 2026");
    EXPECT_EQ(f.monthLabel(march, sameYear), u"March");
    EXPECT_EQ(f.monthLabel(march, nextYear), u"March 2026");
    EXPECT_EQ(f.weekdayShort(march), u"Thu");
    EXPECT_EQ(f.weekdayNarrow(march), u"T");
    EXPECT_EQ(f.watchedDate(march, sameYear), u"Mar 5");
    EXPECT_EQ(f.watchedDate(march, nextYear), u"Mar 5, 2026");

    // Montenegrin formats as Serbian in Latin script, Serbian in Cyrillic.
    EXPECT_EQ(AppFormatters(*catalogue("cnr")).monthName(march), u"mart");
    // The temporary catalogue lives until the end of the full expression, so it outlasts the
    // formatter that refers to it. Storing such a formatter in a variable would not give that
    // guarantee.
    EXPECT_EQ(AppFormatters(*catalogue("sr")).monthName(march), u"март");
    EXPECT_EQ(AppFormatters(*catalogue("es")).monthName(march), u"marzo");
    EXPECT_EQ(AppFormatters(*catalogue("pt_BR")).monthYear(march), u"março de 2026");
}

// 2.25 and -1.25 are exact in binary, so they are true halves at one decimal: rounding to even
// would give 2,2 and -1,2 instead of 2,3 and -1,3. 1234.5 does the same for whole numbers, and its
// expected "1234,5" also shows that thousands are not grouped.
TEST(Numbers, DecimalMarkFollowsTheLocaleAndHalvesRoundAway)
{
    const struct {
        const char* locale;
        double value;
        const char* one;
        const char* whole;
    } rows[] = {
        {"en", 12.34, "12.3", "12"},  {"es", 12.34, "12,3", "12"},
        {"cnr", 2.25, "2,3", "2"},    {"pt_BR", 1234.5, "1234,5", "1235"},
        {"en", 0.05, "0.1", "0"},     {"sr", -1.25, "-1,3", "-1"},
    };
    // Each row builds its own catalogue, and the streamed locale tells which row failed, as
    // several share a value.
    for (const auto& r : rows) {
        const auto c = catalogue(r.locale);
        EXPECT_EQ(AppFormatters(*c).decimal1(r.value), QString::fromUtf8(r.one)) << r.locale;
        EXPECT_EQ(AppFormatters(*c).decimal0(r.value), QString::fromUtf8(r.whole)) << r.locale;
    }
}

// No numbering means a movie. The subtitle joins numbering and title with a dot, leaves the dot
// out when the title is empty, and for a movie shows "Movie" without the title "Heat".
TEST(Calendar, NumberingAndSubtitle)
{
    const auto en = catalogue("en");
    const AppFormatters f(*en);
    EXPECT_EQ(f.calendarNumbering(std::nullopt), u"Movie");
    EXPECT_EQ(f.calendarNumbering(QStringLiteral("S01E02")), u"S01E02");
    EXPECT_EQ(f.calendarSubtitle(QStringLiteral("Pilot"), QStringLiteral("S01E01")),
              u"S01E01 · Pilot");
    EXPECT_EQ(f.calendarSubtitle(QString(), QStringLiteral("S01E01")), u"S01E01");
    EXPECT_EQ(f.calendarSubtitle(QStringLiteral("Heat"), std::nullopt), u"Movie");
}

TEST(Names, DestinationsAndSettingsChoices)
{
    const auto en = catalogue("en");
    const AppFormatters f(*en);
    EXPECT_EQ(f.builtinDestinationName(QStringLiteral("continue_watching")), u"Continue Watching");
    EXPECT_EQ(f.builtinDestinationName(QStringLiteral("settings")), u"Settings");
    // An identifier that is not built in comes back unchanged, so a library's id is shown rather
    // than an empty name.
    EXPECT_EQ(f.builtinDestinationName(QStringLiteral("lib-42")), u"lib-42");
    EXPECT_EQ(f.sortFieldName(SortField::runtime), u"Duration");
    EXPECT_EQ(f.sortFieldName(SortField::addedAt), u"Date added");
    // The desktop's name goes in brackets when it is known; an empty LinuxDesktop gives the plain
    // word with no empty brackets.
    EXPECT_EQ(f.themePresetName(ThemePreset::linux, LinuxDesktop{QStringLiteral("GNOME")}),
              u"System (GNOME)");
    EXPECT_EQ(f.themePresetName(ThemePreset::linux, LinuxDesktop{}), u"System");
    EXPECT_EQ(f.updateTrackDescription(UpdateTrack::stable), u"Released builds. The default.");
    // These names have to read the same in each of the five locales, so a translated "XL" or
    // "macOS" fails here.
    for (const char* locale : {"en", "es", "pt_BR", "sr", "cnr"}) {
        const auto c = catalogue(locale);
        EXPECT_EQ(AppFormatters(*c).subtitleSizeShortName(SubtitleSize::extraLarge), u"XL");
        EXPECT_EQ(AppFormatters(*c).themePresetName(ThemePreset::macos, {}), u"macOS");
    }
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// The table follows the order of decisions in sourceError. A server message shows for server and
// unsupported but not for unauthorized, a fault beats its kind, and a fault without its detail
// leaves a gap in the sentence, as in "HTTP ." and the text that starts with a space.
TEST(SourceErrors, FaultFirstThenKindWithTheServerMessageWhereItCounts)
{
    const auto en = catalogue("en");
    const AppFormatters f(*en);
    const QString msg = QStringLiteral("Transcoder offline");
    struct Row {
        SourceException error;
        const char* text;
    };
    const Row rows[] = {
        {SourceException(SourceErrorKind::server, msg), "Transcoder offline"},
        {SourceException(SourceErrorKind::server), "The server reported an error."},
        {SourceException(SourceErrorKind::unsupported, msg), "Transcoder offline"},
        {SourceException(SourceErrorKind::unsupported), "This server does not support that."},
        {SourceException(SourceErrorKind::unauthorized, msg),
         "This server no longer accepts the saved sign-in. Sign in again."},
        {SourceException(SourceErrorKind::wrongPin), "That PIN is not right. Try again."},
        {SourceException::ofFault(SourceFault::jellyfinRateLimited, std::nullopt,
                                  SourceErrorKind::unreachable),
         "Jellyfin limits how much this account can stream right now."},
        {SourceException::ofFault(SourceFault::serverHttp), "The server answered HTTP ."},
        {SourceException::ofFault(SourceFault::serverHttp, QStringLiteral("502")),
         "The server answered HTTP 502."},
        {SourceException::ofFault(SourceFault::stashUnreadable),
         "The server sent a response this app cannot read."},
        {SourceException::ofFault(SourceFault::peerFilesHostUnreachable),
         " isn't reachable. It needs to be on with Tavro Player open."},
    };
    // For a SourceException both methods must agree; the plain runtime_error after the loop is
    // where they part.
    for (const Row& r : rows) {
        EXPECT_EQ(f.sourceError(r.error), QString::fromUtf8(r.text));
        EXPECT_EQ(f.failureDetail(r.error), QString::fromUtf8(r.text));
    }
    const std::runtime_error plain("socket closed");
    EXPECT_EQ(f.sourceError(plain), u"Something went wrong.");
    EXPECT_EQ(f.failureDetail(plain), u"socket closed");
}

TEST(DownloadFailures, CountsMessagesAndStoredSourceFailures)
{
    const auto en = catalogue("en");
    const AppFormatters f(*en);
    using C = DownloadFailureCode;
    struct Row {
        DownloadFailure failure;
        const char* text;
    };
    // The initialisers give the code, the attempts, the message, the source's error kind and its
    // fault, in that order. The stalled rows show that a missing count reads like 0 and that 1
    // takes the singular. The two source rows show the stored message used when there is no fault,
    // and the fault's sentence when there is one.
    const Row rows[] = {
        {{C::stalled, 1, {}, {}, {}}, "Download stopped responding after 1 recovery attempt."},
        {{C::stalled, 0, {}, {}, {}}, "Download stopped responding after 0 recovery attempts."},
        {{C::stalled, std::nullopt, {}, {}, {}}, "Download stopped responding after 0 recovery attempts."},
        {{C::networkRetries, 3, QStringLiteral("timeout"), {}, {}}, "Network error after 3 attempts: timeout"},
        {{C::transcodeFailed, {}, std::nullopt, {}, {}}, "Transcode failed: "},
        {{C::networkKind, {}, QStringLiteral("dns"), {}, {}}, "Network error (dns)"},
        {{C::unknown, {}, std::nullopt, {}, {}}, "Download failed"},
        {{C::unknown, {}, QStringLiteral("disk full"), {}, {}}, "disk full"},
        {{C::signInExpired, {}, {}, {}, {}}, "This server no longer accepts the saved sign-in. Sign in again."},
        {{C::source, {}, QStringLiteral("Gateway down"), SourceErrorKind::server, {}}, "Gateway down"},
        {{C::source, {}, {}, SourceErrorKind::server, SourceFault::noFileToDownload},
         "This server offers no file to download for this item."},
    };
    for (const Row& r : rows)
        EXPECT_EQ(f.downloadFailureText(r.failure), QString::fromUtf8(r.text));

    // Brazilian Portuguese counts 0 with 1.
    const auto pt = catalogue("pt_BR");
    // If 0 and 1 take the same plural form, the two sentences differ in the digit alone, so
    // turning 0 into 1 makes them equal. In English the same swap would leave "attempts" against
    // "attempt".
    const DownloadFailure none{C::stalled, 0, {}, {}, {}};
    const DownloadFailure one{C::stalled, 1, {}, {}, {}};
    EXPECT_EQ(AppFormatters(*pt).downloadFailureText(none).replace(u'0', u'1'),
              AppFormatters(*pt).downloadFailureText(one));
    EXPECT_EQ(f.downloadTaskSize(std::nullopt), u"Unknown size");
    EXPECT_EQ(f.downloadTaskSize(QStringLiteral("1.2 GB")), u"1.2 GB");
}

TEST(StatusMessages, SignInPairingUpdatesRegistrationAndNavigation)
{
    const auto en = catalogue("en");
    const AppFormatters f(*en);
    EXPECT_EQ(f.loginFailure(LoginFailureFromServer{QStringLiteral("Account locked")}), u"Account locked");
    EXPECT_EQ(f.loginFailure(LoginFailureOfKind{LoginFailureKind::invalidCode}), u"Invalid code");
    EXPECT_EQ(f.loginFailure(LoginFailureOfSource{SourceException(SourceErrorKind::notFound)}),
              u"This item is no longer on the server.");
    // Only the kind other carries its detail into the text, and without one the colon goes too.
    // timedOut has a fixed sentence, so its "x" must not appear.
    EXPECT_EQ(f.loginFailure(LoginFailureOfPairing{{PairingFailureKind::other, QStringLiteral("bad seal")}}),
              u"Pairing failed: bad seal");
    EXPECT_EQ(f.loginFailure(LoginFailureOfPairing{{PairingFailureKind::other, std::nullopt}}),
              u"Pairing failed");
    EXPECT_EQ(f.loginFailure(LoginFailureOfPairing{{PairingFailureKind::timedOut, QStringLiteral("x")}}),
              u"Connection timed out. Please try again.");
    EXPECT_EQ(f.pairingStepText(PairingStep::paired), u"Paired successfully!");

    const UpdateProblem checkFailed{UpdateIssue::checkFailed, QStringLiteral("offline"), std::nullopt};
    // A track that is not published outranks the problem of the failed check. With neither given,
    // the result is nullopt, so a caller can tell that there is nothing to show.
    EXPECT_EQ(f.updateErrorMessage(TrackNotPublished{UpdateTrack::beta}, checkFailed),
              u"Beta builds are not published for macOS yet.");
    EXPECT_EQ(f.updateErrorMessage(std::nullopt, checkFailed), u"Failed to check for updates: offline");
    EXPECT_EQ(f.updateErrorMessage(std::nullopt, std::nullopt), std::nullopt);
    // The third field is raw text used when no issue is set; with an issue it is ignored, and a
    // missing detail leaves the slot after "Install failed: " empty. A wholly empty problem still
    // gives a sentence.
    EXPECT_EQ(f.updateProblemText({std::nullopt, std::nullopt, QStringLiteral("Disk is full")}), u"Disk is full");
    EXPECT_EQ(f.updateProblemText({}), u"The update failed.");
    EXPECT_EQ(f.updateProblemText({UpdateIssue::installFailed, std::nullopt, QStringLiteral("ignored")}),
              u"Install failed: ");
    EXPECT_EQ(f.updateNoticeText(UpdateNotice::upToDate), u"You're up to date");

    EXPECT_EQ(f.logUploadFailure(LogUploadFailure::relayHttp, 503), u"The relay answered HTTP 503");
    // Without a status argument the number reads as 0.
    EXPECT_EQ(f.logUploadFailure(LogUploadFailure::relayHttp), u"The relay answered HTTP 0");
    EXPECT_EQ(f.subtitleIssueText(SubtitleIssue::searchFailed), u"Subtitle search failed. Try again.");

    EXPECT_EQ(f.registrationStatusText(RegistrationInFlight{2}), u"Registering with the server (attempt 2)");
    EXPECT_EQ(f.registrationStatusText(RegistrationFailed{QStringLiteral("no relay")}),
              u"Not discoverable: no relay");
    EXPECT_EQ(f.registrationStatusText(RegistrationWaiting{RegistrationDependency::serverConnection}),
              u"Waiting for a server connection");
    EXPECT_EQ(f.registrationStatusText(RegistrationIdle{}), u"Not advertising this device");

    // Both outcomes that pushed the page give nullopt, so success shows no message; a blocked push
    // explains itself.
    EXPECT_EQ(f.pushOutcomeMessage(PushOutcome::pushed), std::nullopt);
    EXPECT_EQ(f.pushOutcomeMessage(PushOutcome::pushedAfterClosingPages), std::nullopt);
    EXPECT_EQ(f.pushOutcomeMessage(PushOutcome::blockedByForm), u"Finish or close this screen first.");
}

}  // namespace
}  // namespace tavro
