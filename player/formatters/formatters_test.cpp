/*
 * Checks the text that AppFormatters produces against exact expected strings. Each test builds its
 * catalogues through localizationsFor, constructs formatters on them and compares the results, so
 * the tests share no state and can run in any order. English covers most of the wording, and other
 * locales come in where plural forms, scripts, date patterns or decimal marks differ. A wording
 * change in a catalogue therefore breaks the matching literals here, except where the expected
 * value is read from the catalogue itself.
 */
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Parses the locale name, such as "pt_BR", and hands the caller ownership of the catalogue. The
// tests keep the result in a variable when they use a formatter for more than one statement.
std::unique_ptr<AppLocalizations> localizationsFor(const char* locale)
{
    return appLocalizationsFor(Locale::parse(QString::fromLatin1(locale)));
}

// The rows sit on both sides of each change of unit and show that amounts are rounded down. A
// month counts as 30 days and a year as 365, so 364 days is 364 / 30 = 12 whole months, while 365
// days is already 1 year. In the same way 729 days is still 1 year and 730 days is 2.
TEST(RelativeTime, ThresholdsBetweenUnits)
{
    const auto en = localizationsFor("en");
    const AppFormatters f(*en);
    // The current time is passed in as a fixed value, which keeps the results independent of the
    // clock of the machine.
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    const qint64 minute = 60, hour = 3600, day = 86400;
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
    // An age is subtracted from now, so the row with -3600 lands one hour in the future. It must
    // read "Just now" and not a negative count.
    for (const auto& [secondsAgo, text] : rows)
        EXPECT_EQ(f.relativeTime(now.addSecs(-secondsAgo), now), QString::fromUtf8(text))
            << secondsAgo;

    // Serbian picks the plural form by the last digits: 21 takes the form for one, "сат", and 22
    // the form for few, "сата". A simple test for 1 against the rest would get 21 wrong.
    const auto sr = localizationsFor("sr");
    EXPECT_EQ(AppFormatters(*sr).relativeTime(now.addSecs(-21 * hour), now), u"пре 21 сат");
    EXPECT_EQ(AppFormatters(*sr).relativeTime(now.addSecs(-22 * hour), now), u"пре 22 сата");
    const auto cnr = localizationsFor("cnr");
    EXPECT_EQ(AppFormatters(*cnr).relativeTime(now.addSecs(-3 * day), now), u"prije 3 dana");
}

// Zero parts are dropped: 120 minutes shows no minutes and 45 minutes shows no hours. The
// exception is a runtime under one minute, where 59 seconds rounds down to "0m" so that the text
// is never empty.
TEST(Runtime, HoursAndMinutes)
{
    const auto en = localizationsFor("en");
    const auto es = localizationsFor("es");
    const auto sr = localizationsFor("sr");
    // Runtimes are given in microseconds, so one minute is 60 × 1,000,000.
    const qint64 minute = 60'000'000;
    struct Row {
        qint64 micros;
        const char* en;
        const char* es;
        const char* sr;
    };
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

// In monthLabel and watchedDate the second argument stands for the present day and decides whether
// the year is written. The calendar year is compared, not the time elapsed: November 2026 is eight
// months after the March date and drops the year, while January 2027 is two months later still and
// adds it.
TEST(Dates, PatternsFollowTheCatalogueLocaleName)
{
    const QDateTime march(QDate(2026, 3, 5), QTime(20, 30));
    const QDateTime sameYear(QDate(2026, 11, 1), QTime(9, 0));
    const QDateTime nextYear(QDate(2027, 1, 2), QTime(9, 0));
    const auto en = localizationsFor("en");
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
    EXPECT_EQ(AppFormatters(*localizationsFor("cnr")).monthName(march), u"mart");
    // The temporary catalogue lives until the end of the full expression, so it is still there
    // when monthName runs. Storing such a formatter in a variable would leave the catalogue
    // destroyed at the end of that statement.
    EXPECT_EQ(AppFormatters(*localizationsFor("sr")).monthName(march), u"март");
    EXPECT_EQ(AppFormatters(*localizationsFor("es")).monthName(march), u"marzo");
    // The pattern changes along with the month name: Portuguese puts "de" between month and year
    // and writes the month in lower case.
    EXPECT_EQ(AppFormatters(*localizationsFor("pt_BR")).monthYear(march), u"março de 2026");
}

// The value 2.25 has an exact binary form, so its result "2,3" shows that a half moves away from
// zero; rounding halves to even would give "2,2". The same holds for -1.25, which becomes "-1,3",
// and for 1234.5, which becomes "1235" and not "1234". That row also shows that thousands are not
// grouped.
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
    for (const auto& r : rows) {
        // One catalogue serves both calls for a row and is released at the end of the iteration.
        const auto c = localizationsFor(r.locale);
        EXPECT_EQ(AppFormatters(*c).decimal1(r.value), QString::fromUtf8(r.one)) << r.locale;
        EXPECT_EQ(AppFormatters(*c).decimal0(r.value), QString::fromUtf8(r.whole)) << r.locale;
    }
}

// A missing numbering is what marks a film. The subtitle for "Heat" is therefore just "Movie",
// without the title, while an episode joins numbering and title and leaves out the separator when
// the title is empty.
TEST(Calendar, NumberingAndSubtitle)
{
    const auto en = localizationsFor("en");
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
    const auto en = localizationsFor("en");
    const AppFormatters f(*en);
    EXPECT_EQ(f.builtinDestinationName(QStringLiteral("continue_watching")), u"Continue Watching");
    EXPECT_EQ(f.builtinDestinationName(QStringLiteral("settings")), u"Settings");
    // An id that is not a built-in destination comes back unchanged, so a library id passes
    // through without an error.
    EXPECT_EQ(f.builtinDestinationName(QStringLiteral("lib-42")), u"lib-42");
    EXPECT_EQ(f.sortFieldName(SortField::runtime), u"Duration");
    EXPECT_EQ(f.sortFieldName(SortField::addedAt), u"Date added");
    // The desktop name is added in brackets when it is known; with LinuxDesktop::other the name is
    // plain "System".
    EXPECT_EQ(f.themePresetName(ThemePreset::linux, LinuxDesktop::gnome),
              u"System (GNOME)");
    EXPECT_EQ(f.themePresetName(ThemePreset::linux, LinuxDesktop::other), u"System");
    EXPECT_EQ(f.updateTrackDescription(UpdateTrack::stable), u"Released builds. The default.");
    // These two names must stay the same in each of the five languages, so a translated entry in
    // one catalogue would fail here.
    for (const char* locale : {"en", "es", "pt_BR", "sr", "cnr"}) {
        const auto c = localizationsFor(locale);
        EXPECT_EQ(AppFormatters(*c).subtitleSizeShortName(SubtitleSize::extraLarge), u"XL");
        EXPECT_EQ(AppFormatters(*c).themePresetName(ThemePreset::macos, {}), u"macOS");
    }
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// A fault decides the text before the kind does: jellyfinRateLimited gives its own sentence
// although the kind is unreachable. Without a fault, the message from the server is shown for
// server and unsupported, while unauthorized keeps its fixed sentence even with a message.
TEST(SourceErrors, FaultFirstThenKindWithTheServerMessageWhereItCounts)
{
    const auto en = localizationsFor("en");
    const AppFormatters f(*en);
    const QString msg = QStringLiteral("Transcoder offline");
    struct Row {
        SourceException error;
        const char* text;
    };
    // The message "unknown operation" is treated as if none had been sent, so that row expects the
    // generic server sentence. Where a fault has a placeholder and no detail is given, the place
    // stays blank, as in "HTTP ." against "HTTP 502.".
    const Row rows[] = {
        {SourceException(SourceErrorKind::server, msg), "Transcoder offline"},
        {SourceException(SourceErrorKind::server), "The server reported an error."},
        {SourceException(SourceErrorKind::server, QStringLiteral("unknown operation")), "The server reported an error."},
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
    // For a SourceException both methods must agree, so each row is checked twice.
    for (const Row& r : rows) {
        EXPECT_EQ(f.sourceError(r.error), QString::fromUtf8(r.text));
        EXPECT_EQ(f.failureDetail(r.error), QString::fromUtf8(r.text));
    }
    // For another exception type they differ: sourceError hides the technical text behind a
    // general sentence, and failureDetail returns what() as it is.
    const std::runtime_error plain("socket closed");
    EXPECT_EQ(f.sourceError(plain), u"Something went wrong.");
    EXPECT_EQ(f.failureDetail(plain), u"socket closed");
}

// Covers three sources of text: codes with a count, codes with a message, and source failures that
// are rebuilt from a stored kind and fault. A missing count is treated as 0.
TEST(DownloadFailures, CountsMessagesAndStoredSourceFailures)
{
    const auto en = localizationsFor("en");
    const AppFormatters f(*en);
    using C = DownloadFailureCode;
    // The failure is written as positional braces: code, count, message, source kind and source
    // fault. Reordering the fields of DownloadFailure would change the meaning of the rows below.
    struct Row {
        DownloadFailure failure;
        const char* text;
    };
    // With the unknown code the message is the whole text, and a fixed sentence stands in when it
    // is missing. The source rows follow the same order as sourceError: "Gateway down" appears
    // because the kind is server and no fault is set, while "unknown issuer" is dropped because
    // the certificate fault has its own sentence.
    const Row rows[] = {
        {{C::stalled, 1, {}, {}, {}}, "Download stopped responding after 1 recovery attempt."},
        {{C::stalled, 0, {}, {}, {}}, "Download stopped responding after 0 recovery attempts."},
        {{C::stalled, std::nullopt, {}, {}, {}}, "Download stopped responding after 0 recovery attempts."},
        {{C::networkRetries, 3, QStringLiteral("timeout"), {}, {}}, "Network error after 3 attempts: timeout"},
        {{C::transcodeFailed, {}, std::nullopt, {}, {}}, "Transcode failed: "},
        {{C::networkKind, {}, QStringLiteral("dns"), {}, {}}, "Network error (dns)"},
        {{C::unknown, {}, std::nullopt, {}, {}}, "Download failed"},
        {{C::unknown, {}, QStringLiteral("disk full"), {}, {}}, "disk full"},
        {{C::diskFull, {}, {}, {}, {}}, "The disk is full. Free some space, then try again."},
        {{C::signInExpired, {}, {}, {}, {}}, "This server no longer accepts the saved sign-in. Sign in again."},
        {{C::source, {}, QStringLiteral("Gateway down"), SourceErrorKind::server, {}}, "Gateway down"},
        {{C::source, {}, {}, SourceErrorKind::server, SourceFault::noFileToDownload},
         "This server offers no file to download for this item."},
        {{C::source, {}, QStringLiteral("unknown issuer"), SourceErrorKind::unreachable,
          SourceFault::serverUntrustedCertificate},
         "The server's certificate isn't trusted."},
    };
    for (const Row& r : rows)
        EXPECT_EQ(f.downloadFailureText(r.failure), QString::fromUtf8(r.text));

    // Brazilian Portuguese counts 0 with 1.
    const auto pt = localizationsFor("pt_BR");
    // The two failures differ in the count alone, so any other difference between their texts must
    // come from the plural form.
    const DownloadFailure none{C::stalled, 0, {}, {}, {}};
    const DownloadFailure one{C::stalled, 1, {}, {}, {}};
    // Swapping the digit 0 for 1 must turn the first text into the second, which shows that both
    // use the same plural form without spelling out the Portuguese wording. English would fail
    // this check, since it writes "0 recovery attempts" but "1 recovery attempt".
    EXPECT_EQ(AppFormatters(*pt).downloadFailureText(none).replace(u'0', u'1'),
              AppFormatters(*pt).downloadFailureText(one));
    EXPECT_EQ(f.downloadTaskSize(std::nullopt), u"Unknown size");
    EXPECT_EQ(f.downloadTaskSize(QStringLiteral("1.2 GB")), u"1.2 GB");
}

// Walks through the status texts one family at a time, with the cases where two inputs compete or
// an optional part is missing.
TEST(StatusMessages, SignInPairingUpdatesRegistrationAndNavigation)
{
    const auto en = localizationsFor("en");
    const AppFormatters f(*en);
    EXPECT_EQ(f.loginFailure(LoginFailureFromServer{QStringLiteral("Account locked")}), u"Account locked");
    EXPECT_EQ(f.loginFailure(LoginFailureOfKind{LoginFailureKind::invalidCode}), u"Invalid code");
    EXPECT_EQ(f.loginFailure(LoginFailureOfSource{SourceException(SourceErrorKind::notFound)}),
              u"This item is no longer on the server.");
    // The inner braces build the PairingFailure that the variant alternative wraps, with its kind
    // first and its detail second.
    EXPECT_EQ(f.loginFailure(LoginFailureOfPairing{{PairingFailureKind::other, QStringLiteral("bad seal")}}),
              u"Pairing failed: bad seal");
    EXPECT_EQ(f.loginFailure(LoginFailureOfPairing{{PairingFailureKind::other, std::nullopt}}),
              u"Pairing failed");
    // The detail "x" must not show up, because a kind with its own sentence does not read it.
    EXPECT_EQ(f.loginFailure(LoginFailureOfPairing{{PairingFailureKind::timedOut, QStringLiteral("x")}}),
              u"Connection timed out. Please try again.");
    // The expected text is read from the catalogue, so this checks the mapping and stays valid
    // when the wording changes.
    EXPECT_EQ(f.loginFailure(LoginFailureOfPairing{{PairingFailureKind::noRelayService, std::nullopt}}),
              en->loginNoPairingService());
    EXPECT_EQ(f.pairingStepText(PairingStep::paired), u"Paired successfully!");

    // The fields are issue, detail and message, in that order. "offline" is therefore the detail,
    // which the check-failed text includes.
    const UpdateProblem checkFailed{UpdateIssue::checkFailed, QStringLiteral("offline"), std::nullopt};
    // Both arguments are set here, and the track notice has to win over the failed check.
    EXPECT_EQ(f.updateErrorMessage(TrackNotPublished{UpdateTrack::beta}, checkFailed),
              u"Beta builds are not published for macOS yet.");
    EXPECT_EQ(f.updateErrorMessage(std::nullopt, checkFailed), u"Failed to check for updates: offline");
    EXPECT_EQ(f.updateErrorMessage(std::nullopt, std::nullopt), std::nullopt);
    // With no issue the third field is shown unchanged, and with all three empty, as in the next
    // check, the generic sentence appears.
    EXPECT_EQ(f.updateProblemText({std::nullopt, std::nullopt, QStringLiteral("Disk is full")}), u"Disk is full");
    EXPECT_EQ(f.updateProblemText({}), u"The update failed.");
    // The text sits in the message field while an issue is set, so it must be ignored. The missing
    // detail leaves the sentence ending after its colon and space.
    EXPECT_EQ(f.updateProblemText({UpdateIssue::installFailed, std::nullopt, QStringLiteral("ignored")}),
              u"Install failed: ");
    EXPECT_EQ(f.updateNoticeText(UpdateNotice::upToDate), u"You're up to date");

    EXPECT_EQ(f.logUploadFailure(LogUploadFailure::relayHttp, 503), u"The relay answered HTTP 503");
    // Leaving out the status gives 0 in the text and does not fail.
    EXPECT_EQ(f.logUploadFailure(LogUploadFailure::relayHttp), u"The relay answered HTTP 0");
    EXPECT_EQ(f.subtitleIssueText(SubtitleIssue::searchFailed), u"Subtitle search failed. Try again.");

    EXPECT_EQ(f.registrationStatusText(RegistrationInFlight{2}), u"Registering with the server (attempt 2)");
    EXPECT_EQ(f.registrationStatusText(RegistrationFailed{QStringLiteral("no relay")}),
              u"Not discoverable: no relay");
    EXPECT_EQ(f.registrationStatusText(RegistrationWaiting{RegistrationDependency::serverConnection}),
              u"Waiting for a server connection");
    // The idle state has no branch of its own in registrationStatusText and gets the closing text.
    EXPECT_EQ(f.registrationStatusText(RegistrationIdle{}), u"Not advertising this device");

    // Both kinds of successful push must yield no message at all, which is different from an empty
    // one.
    EXPECT_EQ(f.pushOutcomeMessage(PushOutcome::pushed), std::nullopt);
    EXPECT_EQ(f.pushOutcomeMessage(PushOutcome::pushedAfterClosingPages), std::nullopt);
    EXPECT_EQ(f.pushOutcomeMessage(PushOutcome::blockedByForm), u"Finish or close this screen first.");
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// Looks up a rung of the ladder by its exact label and returns a copy. An unknown label gives the
// automatic rung, so a misspelt "720p" would show up as a failed comparison against "Auto" and not
// as a crash.
QualityRung rung(const char* label)
{
    for (const QualityRung& r : QualityRung::ladder()) {
        if (r.label == QLatin1String(label))
            return r;
    }
    return QualityRung::autoRung();
}

// Follows a quality choice from its name to the way the stream is delivered. Resolutions such as
// "1080p" are the same in each language tested, while the automatic choice takes its name from the
// catalogue.
TEST(PlaybackTexts, QualityAndDelivery)
{
    for (const char* locale : {"en", "es", "pt_BR", "sr", "cnr"}) {
        const auto c = localizationsFor(locale);
        EXPECT_EQ(AppFormatters(*c).qualityName(rung("1080p")), u"1080p") << locale;
        EXPECT_EQ(AppFormatters(*c).qualityName(QualityRung::autoRung()), c->qualityAuto()) << locale;
    }
    const auto en = localizationsFor("en");
    const AppFormatters f(*en);
    EXPECT_EQ(f.qualityName(QualityRung::original()), u"Original");
    // The pair holds the chosen rung and the one in effect. The second is added just for the
    // automatic choice: Auto with 720p reads "Auto · 720p", while a fixed 480p stays "480p" even
    // when 360p is in effect.
    EXPECT_EQ(f.statsQualityText({QualityRung::autoRung(), rung("720p")}), u"Auto · 720p");
    EXPECT_EQ(f.statsQualityText({QualityRung::autoRung(), std::nullopt}), u"Auto");
    EXPECT_EQ(f.statsQualityText({rung("480p"), rung("360p")}), u"480p");
    EXPECT_EQ(f.cappedRungDeliveryText(8000), u"Transcodes · up to 8000 kbps");
    EXPECT_EQ(f.cappedRungDeliveryText(std::nullopt), u"Transcodes");
    EXPECT_EQ(f.autoDeliverySubtitle(DirectPlayPlan{}), u"Auto · Direct Play");
    // A copied stream is not re-encoded, so the 720p rung stored in the plan must not appear.
    EXPECT_EQ(f.autoDeliverySubtitle(HlsPlan{PlanReason::copyAccepted, HlsStrategy::copy, rung("720p"), true}),
              u"Auto · Original, no re-encoding");
    EXPECT_EQ(f.autoDeliverySubtitle(HlsPlan{PlanReason::noDirectPlayCandidate, HlsStrategy::transcode, rung("720p"), true}), u"Auto · 720p");
    // The optional second argument replaces the rung of the plan: the plan says 720p, the argument
    // says 360p, and 360p is shown.
    EXPECT_EQ(f.autoDeliverySubtitle(HlsPlan{PlanReason::noDirectPlayCandidate, HlsStrategy::transcode, rung("720p"), true}, rung("360p")),
              u"Auto · 360p");
    // Transcoding at the original rung has no resolution to name, so the text says that
    // re-encoding is required.
    EXPECT_EQ(f.autoDeliverySubtitle(HlsPlan{PlanReason::noDirectPlayCandidate, HlsStrategy::transcode, QualityRung::original(), false}),
              u"Auto · Original, re-encoding required");
    // The numbers after the kind are the percentage, the current attempt and the highest attempt.
    // Each kind reads its own part: here 3 and 20 are used, and in the next check 42 is.
    EXPECT_EQ(f.loadingStepText({LoadingStepKind::startingTranscode, 0, 3, 20}),
              u"Starting transcoding... (3/20)");
    EXPECT_EQ(f.loadingStepText({LoadingStepKind::preparingStream, 42, 0, 0}), u"Preparing stream... 42%");
    EXPECT_EQ(f.statsPill(PlaybackMode::localFile), u"Local file");
    EXPECT_EQ(f.statsPill(PlaybackMode::copy), u"COPY");
}

// Checks the values of the statistics panel, above all rounding, missing parts and the order in
// which optional pieces are joined.
TEST(PlaybackTexts, StatisticsValues)
{
    const auto en = localizationsFor("en");
    const auto es = localizationsFor("es");
    const AppFormatters f(*en);
    // Positions and buffers are in microseconds, so 12'345 × 1000 is 12.345 seconds and shows as
    // "12.3".
    const qint64 ms = 1000;
    EXPECT_EQ(f.statsValue(StatsBufferValue{12'345 * ms}), u"12.3 s ahead");
    // The statistics panel writes every decimal with a point, as its labels
    // of codecs, rates and layouts do ("44.1 kHz", "5.1"), in every language.
    EXPECT_EQ(AppFormatters(*es).statsValue(StatsBufferValue{12'345 * ms}), u"12.3 s de margen");
    // Counts commas and does not compare the whole text, so the check does not depend on the
    // Spanish wording.
    EXPECT_EQ(AppFormatters(*es).statsValue(StatsDisplayValue{2.5, 16.0, std::nullopt}).count(u','), 0);
    // Exactly 50 ms is 0.05 s and rounds up to 0.1, while one microsecond less rounds down to 0.0.
    EXPECT_EQ(f.statsValue(StatsBufferValue{50 * ms}), u"0.1 s ahead");
    EXPECT_EQ(f.statsValue(StatsBufferValue{49 * ms + 999}), u"0.0 s ahead");
    // 83 seconds is 1:23 with no hours written. 3725 seconds is 1 hour, 2 minutes and 5 seconds,
    // and the minutes get a leading zero once hours are shown.
    EXPECT_EQ(f.statsValue(StatsPositionValue{83'000'000, 3'725'000'000LL}), u"1:23 / 1:02:05");
    EXPECT_EQ(f.statsValue(StatsFramesValue{0, 0}), u"0 dropped this second · 0 since start");
    // An unset flag means that it is not known whether decoding uses hardware, so the codec stands
    // alone.
    EXPECT_EQ(f.statsValue(StatsDecoderValue{QStringLiteral("hevc"), std::nullopt}), u"hevc");
    EXPECT_EQ(f.statsValue(StatsDecoderValue{QStringLiteral("hevc"), true}), u"hevc hardware");
    // An unknown headroom counts as 1.0, and the "of" part appears when the second value is given.
    EXPECT_EQ(f.statsValue(StatsDisplayValue{std::nullopt, std::nullopt, std::nullopt}),
              u"EDR headroom 1.0x");
    EXPECT_EQ(f.statsValue(StatsDisplayValue{2.5, 16.0, std::nullopt}), u"EDR headroom 2.5x of 16.0x");
    // A display description takes the place of the headroom text, so 2.5 and 16.0 are not shown.
    EXPECT_EQ(f.statsValue(StatsDisplayValue{2.5, 16.0, DisplayDescription{false}}), u"SDR");
    // The names are rewritten for display, "pq" to "PQ" and "bt2020" to "bt.2020", and 1000.4 is
    // rounded to whole nits. The text gives the reference level before the maximum, although the
    // maximum comes first in the braces.
    EXPECT_EQ(f.statsValue(StatsDisplayValue{{}, {}, DisplayDescription{true, QStringLiteral("pq"),
                                                                       QStringLiteral("bt2020"), 1000.4, 203.0}}),
              u"PQ bt.2020, ref 203 nits, max 1000 nits");
    // With no primaries and no maximum the text ends after the transfer name, and the reference
    // level of 203 is left out.
    EXPECT_EQ(f.statsValue(StatsDisplayValue{{}, {}, DisplayDescription{true, QStringLiteral("hlg"), {}, {}, 203.0}}),
              u"HLG");

    const ColorParams hdr{QStringLiteral("bt2020"), QStringLiteral("pq"), 1000.0};
    const ColorParams sdr{QStringLiteral("bt709"), QStringLiteral("bt1886"), 100.0};
    // The arrow separates input from output. The 1000 nits of the input are written, while the 100
    // nits of the output are not.
    EXPECT_EQ(f.statsValue(StatsColorValue{hdr, sdr}), u"bt2020, pq, 1000 nits → bt709, bt1886");
    // The arrow stays when just the output is known, which tells it apart from a lone input. With
    // neither side the text is empty.
    EXPECT_EQ(f.statsValue(StatsColorValue{std::nullopt, sdr}), u"→ bt709, bt1886");
    EXPECT_EQ(f.statsValue(StatsColorValue{hdr, std::nullopt}), u"bt2020, pq, 1000 nits");
    EXPECT_EQ(f.statsValue(StatsColorValue{}), u"");

    EXPECT_EQ(f.statsHdrText({.hdrLabel = QStringLiteral("Dolby Vision"), .dolbyVision = true}),
              u"Dolby Vision, RPU applied");
    // Designated initializers leave the other fields at their defaults, and with no headroom given
    // the text falls back to 1.0x, as in the display row.
    EXPECT_EQ(f.statsHdrText({.hdrLabel = QStringLiteral("HDR10"), .tonemapper = HdrTonemapper::edr,
                              .transferLabel = QStringLiteral("EDR")}),
              u"HDR10, HDR output, EDR, headroom 1.0x");
    EXPECT_EQ(f.statsHdrText({.hdrLabel = QStringLiteral("HDR10"), .tonemapper = HdrTonemapper::hdrOutput, .peak = 600.0}),
              u"HDR10, HDR output, , peak 600 nits");
    EXPECT_EQ(f.statsHdrText({.hdrLabel = QStringLiteral("HLG"), .tonemapper = HdrTonemapper::server}),
              u"HLG, tonemapped by server");

    EXPECT_EQ(f.statsWhyText(StatsWhyStalled{5}), u"Stalled on this connection 5 min ago");
    EXPECT_EQ(f.statsWhyText(StatsWhyCapped{QualityRung::autoRung()}), u"Quality capped to Auto");
    EXPECT_EQ(f.statsWhyText(StatsWhyFallback{FailureReason::bandwidth}),
              u"Switched to transcoding for your connection");
    EXPECT_EQ(f.statsRowLabel(StatsRowId::hdr), u"HDR");
}

// Covers short notices, connection states, skip buttons and the names of languages and audio
// tracks.
TEST(PlaybackTexts, NoticesConnectionsAndLanguages)
{
    const auto en = localizationsFor("en");
    const AppFormatters f(*en);
    // The delay is written with its sign, and zero counts as positive, giving "+0 ms". The
    // failed-save notice does not mention the number.
    EXPECT_EQ(f.subtitleDelayNoticeText({SubtitleDelayNoticeKind::adjusted, 0}), u"Subtitle delay +0 ms");
    EXPECT_EQ(f.subtitleDelayNoticeText({SubtitleDelayNoticeKind::afterSave, -250}),
              u"Subtitle delay will be -250 ms after Save");
    EXPECT_EQ(f.subtitleDelayNoticeText({SubtitleDelayNoticeKind::saveFailed, 0}),
              u"Could not save the subtitle delay.");
    EXPECT_EQ(f.connectionLabel({ConnectionKind::relay, ConnectionTone::caution}), u"Connected through a relay");
    EXPECT_EQ(f.connectionDetail({ConnectionKind::connecting, ConnectionTone::pending}),
              u"Setting up the peer connection");
    EXPECT_EQ(f.segmentSkipLabel(SegmentType::commercial), u"Skip Ad");
    // Serbian uses a plain "skip" here without naming the advertisement, so the English pattern
    // cannot be assumed for other languages.
    EXPECT_EQ(AppFormatters(*localizationsFor("sr")).segmentSkipLabel(SegmentType::commercial), u"Прескочи");

    // Codes match regardless of case. "GER" and "dut" are the older bibliographic codes of ISO
    // 639-2, whose counterparts are "deu" and "nld", so both sets have to be known.
    EXPECT_EQ(f.languageName(QStringLiteral("GER")), u"German");
    EXPECT_EQ(f.languageName(QStringLiteral("dut")), u"Dutch");
    // A code without a name is shown in capitals, while "und", the standard code for an
    // undetermined language, gets the localized word for unknown.
    EXPECT_EQ(f.languageName(QStringLiteral("xx")), u"XX");
    EXPECT_EQ(f.languageName(QStringLiteral("und")), u"Unknown");
    EXPECT_EQ(AppFormatters(*localizationsFor("es")).languageName(QStringLiteral("UND")),
              localizationsFor("es")->commonUnknown());
    // Empty and missing codes both give std::nullopt, which lets a caller tell "no language given"
    // from "language unknown".
    EXPECT_EQ(f.languageName(QString()), std::nullopt);
    EXPECT_EQ(f.languageName(std::nullopt), std::nullopt);
    EXPECT_EQ(AppFormatters(*localizationsFor("cnr")).languageName(QStringLiteral("deu")), u"Njemački");

    // One track is changed step by step to show the order of choice. An empty title counts as
    // missing, so the language name is used; a real title wins over the language; and once the
    // title is reset, the unnamed code "tlh" shows as capitals.
    AudioTrack track;
    track.language = QStringLiteral("jpn");
    track.title = QString();
    EXPECT_EQ(f.audioTrackName(track), u"Japanese");
    track.title = QStringLiteral("Director's commentary");
    EXPECT_EQ(f.audioTrackName(track), u"Director's commentary");
    track.title.reset();
    track.language = QStringLiteral("tlh");
    EXPECT_EQ(f.audioTrackName(track), u"TLH");
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// Shows which field wins when several could supply a name, by filling them in one after another on
// the same object.
TEST(Names, LibrariesEntriesSortsAndFilters)
{
    const auto en = localizationsFor("en");
    const AppFormatters f(*en);
    // A title set on the library comes first. Without one, the scenes flag separates "Scenes" from
    // the "Videos" of the same kind.
    Library scenes;
    scenes.kind = LibraryKind::videos;
    scenes.scenes = true;
    EXPECT_EQ(f.libraryTitle(scenes), u"Scenes");
    scenes.scenes = false;
    EXPECT_EQ(f.libraryTitle(scenes), u"Videos");
    scenes.title = QStringLiteral("Home videos");
    EXPECT_EQ(f.libraryTitle(scenes), u"Home videos");

    // The entry gains fields from weakest to strongest: an unknown id is shown raw, a known id is
    // translated, a kind outranks the id, and a label outranks them all. The id is still "home"
    // when "Scenes" is expected.
    SourceNavEntry entry;
    entry.id = QStringLiteral("lib-7");
    EXPECT_EQ(f.navEntryLabel(entry), u"lib-7");
    entry.id = QStringLiteral("home");
    EXPECT_EQ(f.navEntryLabel(entry), u"Home");
    entry.kind = LibraryKind::videos;
    entry.scenes = true;
    EXPECT_EQ(f.navEntryLabel(entry), u"Scenes");
    entry.label = QStringLiteral("Kids");
    EXPECT_EQ(f.navEntryLabel(entry), u"Kids");
    SourceNavEntry shows;
    shows.id = QStringLiteral("shows");
    EXPECT_EQ(f.navEntryLabel(shows), u"TV Shows");
    // The shorter tab label depends on isShows and not on the id: with the id "shows" alone the
    // tab still reads "TV Shows".
    EXPECT_EQ(f.navEntryTabLabel(shows), u"TV Shows");
    shows.isShows = true;
    EXPECT_EQ(f.navEntryTabLabel(shows), u"Shows");

    // A built-in destination is named through its id and falls back to that id when it is unknown,
    // while a filter destination uses its own label.
    BuiltinDestination calendar;
    calendar.id = QStringLiteral("calendar");
    EXPECT_EQ(f.navDestinationLabel(calendar), u"Calendar");
    BuiltinDestination unknown;
    unknown.id = QStringLiteral("theatre");
    EXPECT_EQ(f.navDestinationLabel(unknown), u"theatre");
    FilterDestination filter;
    filter.id = QStringLiteral("f1");
    filter.label = QStringLiteral("Kids' movies");
    EXPECT_EQ(f.navDestinationLabel(filter), u"Kids' movies");

    // One text serves the movies kind, destination and category filter.
    for (const char* locale : {"en", "es", "sr"}) {
        // The texts are compared with the catalogue entry, so the three lookups must agree in each
        // language whatever the wording is.
        const auto c = localizationsFor(locale);
        const AppFormatters g(*c);
        EXPECT_EQ(g.libraryKindTitle(LibraryKind::movies, false), c->navMovies());
        EXPECT_EQ(g.builtinDestinationName(QStringLiteral("movies")), c->navMovies());
        EXPECT_EQ(g.categoryFilterName(MediaCategoryFilter::movie), c->navMovies());
    }
    EXPECT_EQ(f.sortName(SortName::mostPlayed), u"Most played");
    // The name remains set to inProgress when the category is added, so the last check shows that
    // a category outranks a name.
    FilterOption byName;
    byName.name = FilterName::inProgress;
    EXPECT_EQ(f.filterOptionName(byName), u"In progress");
    byName.category = MediaCategoryFilter::animeSeries;
    EXPECT_EQ(f.filterOptionName(byName), u"Anime Series");
    EXPECT_EQ(f.cleanupPolicyName(CleanupPolicy::lru), u"Least Recently Used");
}

}  // namespace
}  // namespace tavro
