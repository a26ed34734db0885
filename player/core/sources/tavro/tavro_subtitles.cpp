/*
 * Turns each subtitle or audio operation into one GraphQL request and reads the answer back into
 * the player's types. The methods share the client, item and file id fixed at construction and
 * keep no state between calls, so they need no particular order. Each builds its variables, awaits
 * the client and converts the reply. Failures become log lines and return values, except in the
 * download, where they become an exception with a text or an issue for the viewer.
 */
#include "player/core/logging/log_line.h"
#include "player/core/sources/tavro/tavro_subtitles.h"

#include "graphql_documents.h"
#include "graphql_records.h"

#include <QDebug>

namespace tavro {

namespace {

const QString kOffline = QStringLiteral("offline");
// Three times the 15 seconds that an HTTP send gets when no limit is passed.
constexpr std::chrono::seconds kSubtitleContentTimeout{45};

// A SourceException has its own text for logs; for other exceptions what() is read as UTF-8.
QString describe(const std::exception& e) {
    if (const auto* source = dynamic_cast<const SourceException*>(&e)) return source->logText();
    return QString::fromUtf8(e.what());
}

}  // namespace

TavroFileSubtitles::TavroFileSubtitles(std::shared_ptr<TavroClient> client, ItemRef item, QString fileId)
    : client_(std::move(client)), item_(std::move(item)), fileId_(std::move(fileId)) {}

// Checks the type of each value before reading it, because get on a JSON value of the wrong type
// throws. For file f1 with mode "track", language "en" and nothing else, the result is PreferTrack
// with "en", both flags false and no title.
std::optional<SubtitlePreference> storedSubtitlePreference(const Json& root, const QString& fileId) {
    if (!root.is_object()) return std::nullopt;
    const auto files = root.find("files");
    if (files == root.end() || !files->is_array()) return std::nullopt;
    for (const Json& file : *files) {
        if (!file.is_object()) continue;
        const auto id = file.find("id");
        // An entry with a missing or non-text id is passed over, so one bad entry does not hide
        // the files after it.
        if (id == file.end() || !id->is_string() || QString::fromStdString(id->get<std::string>()) != fileId) continue;
        const auto stored = file.find("preferredSubtitle");
        // The first entry with the right id decides. Without a stored object the search ends here
        // and later duplicates are not looked at.
        if (stored == file.end() || !stored->is_object()) return std::nullopt;
        const auto text = [&stored](const char* key) -> std::optional<QString> {
            const auto it = stored->find(key);
            if (it == stored->end() || !it->is_string()) return std::nullopt;
            return QString::fromStdString(it->get<std::string>());
        };
        const auto flag = [&stored](const char* key) {
            const auto it = stored->find(key);
            return it != stored->end() && it->is_boolean() && it->get<bool>();
        };
        // A missing mode becomes an empty string, which matches neither case below and ends as no
        // preference.
        const QString mode = text("mode").value_or(QString()).toUpper();
        if (mode == u"OFF") return PreferOff{};
        const auto language = text("language");
        // A track choice needs a language that is not blank. Trimming is just for this test; the
        // language is returned as stored.
        if (mode == u"TRACK" && language && !language->trimmed().isEmpty())
            return PreferTrack{*language, flag("forced"), flag("hearingImpaired"), text("trackTitle")};
        return std::nullopt;
    }
    return std::nullopt;
}

// The result has two levels of absence. An empty outer value means that the request failed; a
// fetched value with nothing inside means that the server answered but holds no usable choice for
// this file.
QCoro::Task<std::optional<FetchedSubtitlePreference>> TavroFileSubtitles::subtitlePreference() {
    std::shared_ptr<TavroClient> client = client_;
    const bool episode = item_.kind == ItemKind::episode;
    try {
        // Both documents get the same variables, made from the item id alone; the kind decides
        // just the document and the key read from the answer.
        Json variables = gql::Variables_Query_MovieSubtitlePreference(item_.id).toJson();
        const gql::GqlDocument& document =
            episode ? gql::episodeSubtitlePreferenceDocument() : gql::movieSubtitlePreferenceDocument();
        const Json data = co_await client->request(document, variables);
        const Json root = rootQuery(data);
        const auto it = root.find(episode ? "episode" : "movie");
        // A missing item is passed on as a null JSON value, which the reader turns into no
        // preference instead of a failure.
        co_return FetchedSubtitlePreference{
            storedSubtitlePreference(it == root.end() ? Json() : *it, fileId_)};
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[PlayerScreen] Subtitle preference unavailable: ") + describe(e));
    }
    co_return std::nullopt;
}

// Writes for the file id passed in, not the one from construction. No track means that subtitles
// are off, and the track fields then stay unset.
QCoro::Task<void> TavroFileSubtitles::writeSubtitlePreference(QString fileId, std::optional<SubtitleTrack> track) {
    // The coroutine keeps its own reference, so the client lives until the request ends even if
    // this object goes first. Nothing after the await reads a member.
    std::shared_ptr<TavroClient> client = client_;
    gql::Variables_Mutation_SetSubtitlePreference variables(fileId, track ? gql::Enum_SubtitlePreferenceMode::TRACK
                                                                          : gql::Enum_SubtitlePreferenceMode::OFF);
    if (track) {
        variables.language = track->language;
        variables.forced = track->forced;
        variables.hearingImpaired = track->hearingImpaired;
        variables.trackTitle = track->title;
    }
    try {
        Json sent = variables.toJson();
        co_await client->request(gql::setSubtitlePreferenceDocument(), sent);
        logLine(QStringLiteral("[PlayerScreen] Remembered subtitle preference"));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[PlayerScreen] Could not remember subtitle preference: ") + describe(e));
    }
}

// An empty map means that no delays are stored, while no map at all means that they could not be
// read.
QCoro::Task<std::optional<QMap<QString, int>>> TavroFileSubtitles::subtitleOffsets() {
    std::shared_ptr<TavroClient> client = client_;
    try {
        Json sent = gql::Variables_Query_SubtitleTrackSettings(fileId_).toJson();
        const Json data = co_await client->request(gql::subtitleTrackSettingsDocument(), sent);
        const auto settings = gql::Query_SubtitleTrackSettings::fromJson(rootQuery(data));
        QMap<QString, int> offsets;
        // Inserting replaces an existing key, so the last entry wins if a track is listed twice.
        for (const auto& s : settings.subtitleTrackSettings) offsets.insert(s.trackRef, int(s.offsetMs));
        co_return offsets;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[PlayerScreen] Subtitle offsets unavailable: ") + describe(e));
    }
    co_return std::nullopt;
}

QCoro::Task<WriteOutcome> TavroFileSubtitles::saveSubtitleOffset(int offsetMs, QString trackRef) {
    std::shared_ptr<TavroClient> client = client_;
    try {
        Json sent = gql::Variables_Mutation_SetSubtitleOffset(fileId_, trackRef, offsetMs).toJson();
        co_await client->request(gql::setSubtitleOffsetDocument(), sent);
        // Reached when the request raised no error; the content of the answer is not looked at.
        co_return WriteOutcome::done;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[PlayerScreen] Could not save subtitle delay: ") + describe(e));
    }
    co_return WriteOutcome::failed;
}

QCoro::Task<std::optional<QString>> TavroFileSubtitles::subtitleContent(QString trackId) {
    std::shared_ptr<TavroClient> client = client_;
    try {
        Json sent = gql::Variables_Query_SubtitleContent(fileId_, trackId).toJson();
        // Converted here from 45 seconds to the 45000 milliseconds that the request takes.
        const std::optional<std::chrono::milliseconds> timeout = kSubtitleContentTimeout;
        const Json data = co_await client->request(gql::subtitleContentDocument(), sent, timeout);
        const auto content = gql::Query_SubtitleContent::fromJson(rootQuery(data)).subtitleContent;
        // Empty text counts as no content, so a caller that gets a value can rely on it not being
        // empty.
        if (content && !content->isEmpty()) co_return content;
        logLine(QStringLiteral("[PlayerScreen] No subtitle content for ") + trackId);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[PlayerScreen] Failed to fetch subtitle content for ") + trackId + QStringLiteral(": ") +
                describe(e));
    }
    co_return std::nullopt;
}

// The outcome carries either results or a reason. A non-empty message from the source error is
// passed on as it is; otherwise an issue code stands in its place.
QCoro::Task<SubtitleSearchOutcome> TavroFileSubtitles::searchSubtitles(QStringList languages) {
    SubtitleSearchOutcome outcome;
    // Decided before any request, as the offline id names no file on the server.
    if (fileId_ == kOffline) {
        outcome.issue = SubtitleIssue::searchOffline;
        co_return outcome;
    }
    std::shared_ptr<TavroClient> client = client_;
    try {
        std::vector<QString> wanted(languages.begin(), languages.end());
        Json sent = gql::Variables_Query_SubtitleSearch(fileId_, wanted).toJson();
        const Json data = co_await client->request(gql::subtitleSearchDocument(), sent);
        const auto search = gql::Query_SubtitleSearch::fromJson(rootQuery(data)).subtitleSearch;
        for (const auto& r : search.results) outcome.candidates.push_back(SubtitleCandidate::fromGraphQL(r.toJson()));
        for (const auto& p : search.providers) outcome.providers.push_back(p.toJson());
        co_return outcome;
    } catch (const SourceException& e) {
        logLine(QStringLiteral("[PlayerScreen] Subtitle search failed: ") + e.logText());
        if (e.message() && !e.message()->isEmpty())
            outcome.message = e.message();
        else
            outcome.issue = SubtitleIssue::searchUnreachable;
    } catch (const std::exception& e) {
        // Takes what is not a SourceException, such as a reply whose JSON does not fit the
        // expected types.
        logLine(QStringLiteral("[PlayerScreen] Error searching subtitles: ") + describe(e));
        outcome.issue = SubtitleIssue::searchFailed;
    }
    // Conversion can throw halfway. If the third of five results fails, two candidates are already
    // in the list, and they must not appear beside an error.
    outcome.candidates.clear();
    outcome.providers.clear();
    co_return outcome;
}

QCoro::Task<SubtitleTrack> TavroFileSubtitles::downloadSubtitle(SubtitleCandidate candidate) {
    // Thrown inside the coroutine, so the caller meets it when awaiting the task and not at the
    // call itself.
    if (fileId_ == kOffline) throw SubtitleActionException(SubtitleIssue::downloadOffline);
    std::shared_ptr<TavroClient> client = client_;
    std::optional<SourceException> failure;
    try {
        Json sent = gql::Variables_Mutation_DownloadSubtitle(fileId_, candidate.token).toJson();
        const Json data = co_await client->request(gql::downloadSubtitleDocument(), sent);
        const auto answer = gql::Mutation_DownloadSubtitle::fromJson(rootMutation(data)).downloadSubtitle;
        // Errors that are not a SourceException, for instance from converting the answer, are not
        // caught here and reach the caller unchanged.
        co_return SubtitleTrack::fromDownload(answer.toJson());
    } catch (const SourceException& e) {
        logLine(QStringLiteral("[PlayerScreen] Subtitle download failed: ") + e.logText());
        failure = e;
    }
    // The failure is set whenever this line is reached: success has returned, and other exceptions
    // have left the method.
    if (failure->message() && !failure->message()->isEmpty()) throw SubtitleActionException(*failure->message());
    throw SubtitleActionException(SubtitleIssue::downloadFailed);
}

// Returns the server's updated language list. No list can mean a failed request or a saved
// language whose answer held no usable list; the log tells them apart.
QCoro::Task<std::optional<QStringList>> TavroFileSubtitles::rememberAudioLanguage(QString language, QString fileId) {
    std::shared_ptr<TavroClient> client = client_;
    try {
        Json sent = gql::Variables_Mutation_SetAudioLanguagePreference(fileId, language).toJson();
        const Json data = co_await client->request(gql::setAudioLanguagePreferenceDocument(), sent);
        // Logged before the answer is read, because the request has gone through even if the list
        // turns out to be missing.
        logLine(QStringLiteral("[PlayerScreen] Remembered audio language: ") + language);
        const auto answer = data.find("setAudioLanguagePreference");
        if (answer == data.end() || !answer->is_object()) co_return std::nullopt;
        const auto list = answer->find("preferredAudioLanguages");
        if (list == answer->end() || !list->is_array()) co_return std::nullopt;
        QStringList out;
        // Entries that are not text are skipped, so the list can come back shorter than sent, or
        // empty.
        for (const Json& l : *list)
            if (l.is_string()) out << QString::fromStdString(l.get<std::string>());
        co_return out;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[PlayerScreen] Could not remember audio language: ") + describe(e));
    }
    co_return std::nullopt;
}

}  // namespace tavro
