/*
 * Loads the media files of one item and shapes the selected file into maps and lists that a view
 * can draw without further formatting. start() listens to the provider for the item, and its
 * callback moves state_ between loading, error and content and fills files_. The getters keep no
 * derived data: versions(), file(), streamsPending() and sections() are worked out from files_ and
 * the selection on each read, and changed tells the view to read them again. The item is fixed
 * once listening has begun. setFiles() supplies files directly, without a container or provider.
 */
#include "player/presentation/screens/detail/media_info_model.h"

#include "player/core/detail/media_info_format.h"
#include "player/core/detail/media_info_query.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

namespace tavro {

namespace {

// Empty parts are dropped before joining, so {"a", "", "b"} gives "a · b" with no doubled
// separator, and a list of empty parts gives an empty string that callers can filter out.
QString joined(const QStringList& parts) {
    QStringList present;
    for (const QString& p : parts)
        if (!p.isEmpty()) present << p;
    return present.join(QStringLiteral(" · "));
}

// Turns a missing value into an empty string, which joined() and the line filter in videoTile()
// then leave out.
QString text(const std::optional<QString>& value) {
    return value.value_or(QString());
}

QString codecText(const std::optional<QString>& codec, const AppLocalizations& texts) {
    // A missing and an empty codec both show the localized word for unknown, in capitals like a
    // real codec name: "hevc" becomes "HEVC".
    return (codec && !codec->isEmpty() ? *codec : texts.commonUnknown()).toUpper();
}

QStringList rowFlags(const MediaStream& s, const AppLocalizations& texts) {
    QStringList flags;
    if (s.isDefault) flags << texts.commonDefault();
    if (s.isForced) flags << texts.mediaInfoFlagForced();
    if (s.isHearingImpaired) flags << texts.mediaInfoFlagSdh();
    if (s.isCommentary) flags << texts.mediaInfoFlagCommentary();
    return flags;
}

QString subtitleKind(const std::optional<QString>& format, const AppLocalizations& texts) {
    return isImageSubtitleFormat(format) ? texts.mediaInfoSubtitleImage() : texts.mediaInfoSubtitleText();
}

// Shared by audio and subtitle entries. Here flags become one joined string, whereas videoTile()
// hands over a list, so the view has to treat the two types differently.
QVariantMap row(const QString& key, const QString& index, const QString& codec, const QString& language,
                const QString& detail, const QStringList& flags, const QStringList& extras) {
    return {{QStringLiteral("type"), QStringLiteral("row")},   {QStringLiteral("key"), key},
            {QStringLiteral("index"), index},                  {QStringLiteral("codec"), codec},
            {QStringLiteral("language"), language},            {QStringLiteral("detail"), detail},
            {QStringLiteral("flags"), flags.join(QStringLiteral(" · "))},
            {QStringLiteral("extras"), joined(extras)}};
}

// Tests whether the index is present, not its value, so stream 0 shows "0" and a stream without an
// index shows nothing.
QString indexText(const MediaStream& s) {
    return s.index ? QString::number(*s.index) : QString();
}

QVariantMap videoTile(const MediaStream& s, const AppLocalizations& texts, const AppFormatters& formats) {
    QStringList flags;
    if (const auto language = formats.languageName(s.language)) flags << *language;
    if (s.isDefault) flags << texts.commonDefault();
    if (s.isForced) flags << texts.mediaInfoFlagForced();
    QStringList lines;
    if (s.profile && !s.profile->isEmpty()) lines << *s.profile;
    // Both sides must be known and positive: 1920 and 1080 give "1920 × 1080", while 1920 and 0
    // give no size at all instead of half of one.
    const QString size = s.width && s.height && *s.width > 0 && *s.height > 0
                             ? QString::number(*s.width) + QStringLiteral(" × ") + QString::number(*s.height)
                             : QString();
    lines << joined({size, text(formatFrameRate(s.frameRate)),
                     s.bitDepth && *s.bitDepth > 0 ? texts.mediaInfoBitDepth(*s.bitDepth) : QString()});
    if (s.dolbyVisionProfile) lines << texts.mediaInfoDolbyVision(QString::number(*s.dolbyVisionProfile));
    lines << joined({text(s.colorPrimaries), text(s.colorTransfer), text(s.pixelFormat)});
    lines << text(formatBitsPerSecond(s.bitrate));
    // joined() and text() return empty strings for missing details; removing them here keeps blank
    // lines out of the tile.
    lines.removeAll(QString());
    return {{QStringLiteral("type"), QStringLiteral("video")},
            {QStringLiteral("key"), QStringLiteral("media-info-stream-") + indexText(s)},
            {QStringLiteral("index"), indexText(s)},
            {QStringLiteral("codec"), codecText(s.codec, texts)},
            {QStringLiteral("flags"), flags},
            {QStringLiteral("lines"), lines}};
}

// The count is passed separately because it need not equal the number of items: the file section
// has a count of 1 and no items.
QVariantMap section(const QString& id, const QString& label, int count, const QVariantList& items) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("key"), QStringLiteral("media-info-header-") + id},
            {QStringLiteral("header"), MediaInfoModel::sectionHeader(label, count)},
            {QStringLiteral("items"), items}};
}

}  // namespace

MediaInfoModel::MediaInfoModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

void MediaInfoModel::setSourceId(const QString& id) {
    // The subscription and retry() both use item_ as the provider's key, so changing it after the
    // start would make retry() invalidate a different entry from the one listened to.
    if (started_) return;
    item_.sourceId = SourceId{id};
    Q_EMIT changed();
}

void MediaInfoModel::setKind(const QString& kind) {
    if (started_) return;
    if (const auto parsed = enumFromName<ItemKind>(kind)) item_.kind = *parsed;
    Q_EMIT changed();
}

void MediaInfoModel::setItemId(const QString& id) {
    if (started_) return;
    item_.id = id;
    Q_EMIT changed();
}

void MediaInfoModel::classBegin() {
    container_ = ProviderScope::of(this);
}

void MediaInfoModel::componentComplete() {
    // Without a container nothing is loaded, and the model can still be given one through
    // startWith().
    if (container_) start();
}

void MediaInfoModel::startWith(ProviderContainer& container) {
    container_ = &container;
    start();
}

void MediaInfoModel::start() {
    // Does nothing without a source id and an item id, and leaves started_ false, so the ids can
    // still be set and startWith() called again. A second call after a successful start does not
    // subscribe twice.
    if (started_ || item_.sourceId.value.isEmpty() || item_.id.isEmpty()) return;
    started_ = true;
    sub_ = container_->listen(
        sourceMediaInfoProvider(item_),
        [this](const auto&, const AsyncValue<std::vector<MediaFileInfo>>& value) {
            // Loading is tested first and leaves files_ and the selection untouched, so the
            // getters go on returning the previous files during a reload.
            if (value.isLoading()) {
                state_ = QStringLiteral("loading");
            } else if (value.hasError()) {
                state_ = QStringLiteral("error");
                const auto texts = currentAppLocalizations();
                // The general message is set first and replaced if the error is a SourceException,
                // which has a more precise text. Any other exception is swallowed below and keeps
                // the general one.
                errorText_ = texts->mediaInfoLoadFailed();
                try {
                    std::rethrow_exception(value.error());
                } catch (const SourceException& e) {
                    errorText_ = AppFormatters(*texts).sourceError(e);
                } catch (...) {
                }
            } else {
                state_ = QStringLiteral("content");
                files_ = value.value();
            }
            Q_EMIT changed();
        },
        {.fireImmediately = true});
}

void MediaInfoModel::retry() {
    // The subscription from start() is kept; the reload reports through the same callback.
    if (container_ && started_) container_->invalidate(sourceMediaInfoProvider(item_));
}

void MediaInfoModel::setFiles(std::vector<MediaFileInfo> files) {
    files_ = std::move(files);
    state_ = QStringLiteral("content");
    Q_EMIT changed();
}

int MediaInfoModel::selected() const {
    if (files_.empty()) return 0;
    // Clamped on reading, not on storing: with selected_ at 5 and two files this gives 1, and the
    // stored 5 counts again if a longer list arrives. The empty case has to return earlier,
    // because std::clamp with an upper bound of -1 below the lower bound of 0 is undefined.
    return std::clamp(selected_, 0, static_cast<int>(files_.size()) - 1);
}

void MediaInfoModel::select(int index) {
    // Compares with the stored index, not the clamped one, and accepts an index outside the list,
    // since selected() brings it into range.
    if (index == selected_) return;
    selected_ = index;
    Q_EMIT changed();
}

// The pointer refers into files_ and is invalid once the callback or setFiles() replaces the
// vector, so callers use it within one call and do not store it.
const MediaFileInfo* MediaInfoModel::current() const {
    if (files_.empty()) return nullptr;
    return &files_[static_cast<std::size_t>(selected())];
}

QString MediaInfoModel::sectionHeader(const QString& label, int count) {
    // Counts of 0 and 1 show the label alone; "Audio" with 3 becomes "AUDIO · 3".
    return (count < 2 ? label : label + QStringLiteral(" · ") + QString::number(count)).toUpper();
}

QVariantList MediaInfoModel::versions() const {
    QVariantList out;
    // A single file leaves nothing to choose between, so the list is empty.
    if (files_.size() < 2) return out;
    const auto texts = currentAppLocalizations();
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const MediaFileInfo& f = files_[i];
        QString label = f.versionLabel().value_or(texts->mediaInfoVersionFallback());
        if (const auto size = formatBytes(f.size)) label += QStringLiteral(" · ") + *size;
        // Keys come from the position in the list, and the mark compares with the clamped
        // selection, so exactly one version is marked even when the stored index is out of range.
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("media-info-version-") + QString::number(i)},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("selected"), static_cast<int>(i) == selected()}};
    }
    return out;
}

QVariantMap MediaInfoModel::file() const {
    const MediaFileInfo* f = current();
    if (!f) return {};
    return {{QStringLiteral("name"), text(f->fileName)},
            {QStringLiteral("folder"), text(f->directory)},
            {QStringLiteral("line"), joined({text(f->container).toUpper(), text(formatBytes(f->size)),
                                             text(formatDuration(f->duration)), text(formatBitsPerSecond(f->bitrate))})}};
}

bool MediaInfoModel::streamsPending() const {
    const MediaFileInfo* f = current();
    // False when there is no file at all, so a view cannot take an empty model for one whose
    // stream details are still to come.
    return f && !f->hasDetailedStreams();
}

QVariantList MediaInfoModel::sections() const {
    const MediaFileInfo* f = current();
    if (!f) return {};
    const auto texts = currentAppLocalizations();
    const AppFormatters formats(*texts);
    QVariantList out;
    // Always present and first when a file is selected, with no items: its content comes from
    // file(). The sections after it appear only if they have entries.
    out << section(QStringLiteral("file"), texts->mediaInfoSectionFile(), 1, {});

    const auto video = f->ofType(MediaStreamType::video);
    if (!video.empty()) {
        QVariantList items;
        for (const MediaStream& s : video) items << videoTile(s, *texts, formats);
        out << section(QStringLiteral("video"), texts->mediaInfoSectionVideo(), static_cast<int>(video.size()), items);
    }
    const auto audio = f->ofType(MediaStreamType::audio);
    if (!audio.empty()) {
        QVariantList items;
        for (const MediaStream& s : audio) {
            QStringList extras{text(s.title), text(formatBitsPerSecond(s.bitrate)),
                               s.bitDepth && *s.bitDepth > 0 ? texts->mediaInfoBitDepth(*s.bitDepth) : QString()};
            // The detail holds channels and sample rate; title, bitrate and bit depth go to
            // extras. Whichever is unknown vanishes in joined().
            items << row(QStringLiteral("media-info-stream-") + indexText(s), indexText(s), codecText(s.codec, *texts),
                         text(formats.languageName(s.language)),
                         joined({text(formatChannels(s.channels, s.channelLayout)), text(formatSampleRate(s.sampleRate))}),
                         rowFlags(s, *texts), extras);
        }
        out << section(QStringLiteral("audio"), texts->mediaInfoSectionAudio(), static_cast<int>(audio.size()), items);
    }
    const auto subtitles = f->ofType(MediaStreamType::subtitle);
    // Embedded streams and external tracks share one section, so external files alone are enough
    // to show it, and two streams plus one external track count as 3.
    if (!subtitles.empty() || !f->externalSubtitles.empty()) {
        QVariantList items;
        for (const MediaStream& s : subtitles)
            items << row(QStringLiteral("media-info-stream-") + indexText(s), indexText(s), codecText(s.codec, *texts),
                         text(formats.languageName(s.language)), subtitleKind(s.codec, *texts), rowFlags(s, *texts),
                         {text(s.title)});
        // External tracks have no stream index, so the key is built from the track id under its
        // own prefix and cannot clash with a stream's key. The external flag is the one flag they
        // carry.
        for (const SubtitleTrack& t : f->externalSubtitles)
            items << row(QStringLiteral("media-info-external-") + t.trackId, QString(), codecText(t.format, *texts),
                         text(formats.languageName(t.language)), subtitleKind(t.format, *texts),
                         {texts->mediaInfoFlagExternal()}, {text(t.title)});
        out << section(QStringLiteral("subtitles"), texts->commonSubtitles(),
                       static_cast<int>(subtitles.size() + f->externalSubtitles.size()), items);
    }
    return out;
}

}  // namespace tavro
