/*
 * Translates typed settings to and from text in secure storage and announces changes by key name.
 * Setters go through write() or remove(), which touch storage first and then emit on one shared
 * signal object; followSetting() ties a callback to that signal for the lifetime of a Ref. Library
 * sorts need a second entry, an index of ids, because their keys are open-ended.
 * writeStoredValue() accepts raw key and value pairs and sends them down the same paths, except
 * for protected keys.
 */
#include "player/core/settings/settings_service.h"
#include "player/foundation/json/json.h"

#include "player/domain/json_fields.h"

#include <QDebug>

namespace tavro {

namespace k = setting_keys;

namespace {

QString key(const char* name) { return QLatin1String(name); }
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

const QString kMovies = QStringLiteral("movies");
const QString kTvShows = QStringLiteral("tvShows");

}  // namespace

SettingsChanges* SettingsChanges::instance() {
    // Created once and not deleted, so it outlives the services and subscriptions that use it.
    static auto* changes = new SettingsChanges;
    return changes;
}

SettingsService::SettingsService(NativeAuthStorage storage) : storage_(std::move(storage)) {}

QCoro::Task<void> SettingsService::write(QString name, QString value) {
    co_await storage_.write(name, value);
    // Emitted after the await, so a listener that reads the key at once finds the new value. If
    // the storage call throws, nothing is emitted. Writing an identical value still emits.
    Q_EMIT SettingsChanges::instance()->changed(name);
}

QCoro::Task<void> SettingsService::remove(QString name) {
    co_await storage_.remove(name);
    Q_EMIT SettingsChanges::instance()->changed(name);
}

// Unrecognised text falls back to the default: "1" reads as false when whenAbsent is false, and as
// true when whenAbsent is true.
QCoro::Task<bool> SettingsService::readFlag(QString name, bool whenAbsent) {
    const auto value = co_await storage_.read(name);
    if (!value) co_return whenAbsent;
    // Only the exact text of the other value switches away from the default.
    co_return whenAbsent ? *value != u"false" : *value == u"true";
}

QCoro::Task<std::optional<QString>> SettingsService::getLocaleCode() { return storage_.read(key(k::interfaceLocale)); }

QCoro::Task<void> SettingsService::setLocaleCode(std::optional<QString> code) {
    // Having no code is stored as a missing entry, not as empty text, so getLocaleCode() returns
    // an empty optional afterwards.
    if (!code) return remove(key(k::interfaceLocale));
    return write(key(k::interfaceLocale), *code);
}

QCoro::Task<std::optional<QString>> SettingsService::getThemePreset() { return storage_.read(key(k::themePreset)); }
QCoro::Task<void> SettingsService::setThemePreset(ThemePreset preset) {
    return write(key(k::themePreset), toName(preset));
}

QCoro::Task<std::optional<QString>> SettingsService::getGlassMaterial() {
    return storage_.read(key(k::glassMaterial));
}
QCoro::Task<void> SettingsService::setGlassMaterial(GlassMaterial material) {
    return write(key(k::glassMaterial), toName(material));
}

QCoro::Task<SubtitleSize> SettingsService::getSubtitleSize() {
    co_return subtitleSizeFromStorageKey(co_await storage_.read(key(k::subtitleSize)));
}
QCoro::Task<void> SettingsService::setSubtitleSize(SubtitleSize size) {
    return write(key(k::subtitleSize), toName(size));
}

QCoro::Task<QString> SettingsService::getDefaultQuality() {
    co_return (co_await storage_.read(key(k::defaultQuality))).value_or(QStringLiteral("auto"));
}
QCoro::Task<void> SettingsService::setDefaultQuality(QString quality) {
    return write(key(k::defaultQuality), quality);
}

QCoro::Task<bool> SettingsService::getStatsOverlayEnabled() { return readFlag(key(k::statsOverlayEnabled), false); }
QCoro::Task<void> SettingsService::setStatsOverlayEnabled(bool enabled) {
    return write(key(k::statsOverlayEnabled), flag(enabled));
}

QCoro::Task<bool> SettingsService::getAutoSkipSegments() { return readFlag(key(k::autoSkipSegments), false); }
QCoro::Task<void> SettingsService::setAutoSkipSegments(bool enabled) {
    return write(key(k::autoSkipSegments), flag(enabled));
}

QCoro::Task<bool> SettingsService::getAutoSkipCommercials() { return readFlag(key(k::autoSkipCommercials), true); }
QCoro::Task<void> SettingsService::setAutoSkipCommercials(bool enabled) {
    return write(key(k::autoSkipCommercials), flag(enabled));
}

QCoro::Task<bool> SettingsService::getLegacyVideoOutput() {
    auto value = co_await storage_.read(key(k::legacyVideoOutput));
    // The older key counts only while the newer one is absent. A stored "false" under the newer
    // key therefore beats "true" under the older one, and the setter writes the newer key alone.
    if (!value) value = co_await storage_.read(key(k::legacyMacVideoOutput));
    co_return value == QStringLiteral("true");
}
QCoro::Task<void> SettingsService::setLegacyVideoOutput(bool enabled) {
    return write(key(k::legacyVideoOutput), flag(enabled));
}

QCoro::Task<std::optional<QString>> SettingsService::getSurfaceFailedVersion() {
    return storage_.read(key(k::surfaceFailedVersion));
}
QCoro::Task<void> SettingsService::setSurfaceFailedVersion(QString version) {
    return write(key(k::surfaceFailedVersion), version);
}

QCoro::Task<std::optional<QString>> SettingsService::getLibrarySort(QString libraryId) {
    return storage_.read(key(k::librarySortPrefix) + libraryId);
}

// Treats the index as all or nothing: absent text, invalid JSON, a value that is not an array, or
// a single element that is not a string gives an empty list. The caller cannot tell these cases
// apart from an index with no ids.
QCoro::Task<QStringList> SettingsService::readSortIndex() {
    const auto text = co_await storage_.read(key(k::librarySortsIndex));
    QStringList ids;
    if (!text) co_return ids;
    try {
        const Json json = parseJson(text->toStdString());
        if (!json.is_array()) co_return QStringList();
        for (const Json& id : json) {
            if (!id.is_string()) co_return QStringList();
            ids << QString::fromStdString(id.get<std::string>());
        }
    } catch (const std::exception&) {
        co_return QStringList();
    }
    co_return ids;
}

QCoro::Task<void> SettingsService::setLibrarySort(QString libraryId, QString sort) {
    // The sort goes first, so a failure here leaves the index untouched. For a new library id two
    // change signals follow, one for the sort key and one for the index key.
    co_await write(key(k::librarySortPrefix) + libraryId, sort);
    if (libraryId == kMovies || libraryId == kTvShows) co_return;
    QStringList index = co_await readSortIndex();
    // Changing the sort of a library already listed ends here, without rewriting the index.
    if (index.contains(libraryId)) co_return;
    index << libraryId;
    Json json = Json::array();
    for (const QString& id : index) json.push_back(id.toStdString());
    co_await write(key(k::librarySortsIndex), QString::fromStdString(json.dump()));
}

// Lists the two fixed libraries first and then the indexed ids, dropping repeats: an index of "a",
// "movies", "a" gives keys for movies, tvShows and a. The keys are not checked against storage, so
// one may have no value.
QCoro::Task<QStringList> SettingsService::librarySortStorageKeys() {
    QStringList ids{kMovies, kTvShows};
    for (const QString& id : co_await readSortIndex()) {
        if (!ids.contains(id)) ids << id;
    }
    QStringList keys;
    for (const QString& id : ids) keys << key(k::librarySortPrefix) + id;
    co_return keys;
}

bool SettingsService::isLibrarySortKey(const QString& name) {
    const QString prefix = key(k::librarySortPrefix);
    // The size test rejects the bare prefix, which would name a sort with an empty library id.
    return name.startsWith(prefix) && name.size() > prefix.size();
}

// Names under these prefixes, and the one exact name below, must not be overwritten through
// writeStoredValue(). The comparison is case-sensitive. The typed setters do not consult it, so a
// new kind of protected entry has to be added here to be covered.
bool SettingsService::isProtectedKey(const QString& name) {
    static const QStringList prefixes{QStringLiteral("source/"), QStringLiteral("app_lock/"),
                                      QStringLiteral("peer_group/"), QStringLiteral("backup/")};
    for (const QString& prefix : prefixes) {
        if (name.startsWith(prefix)) return true;
    }
    return name == u"p2p_node_secret";
}

QCoro::Task<void> SettingsService::writeStoredValue(QString name, std::optional<QString> value) {
    if (isProtectedKey(name)) {
        qWarning().noquote() << QStringLiteral("[SettingsService] Refusing to write the protected key ") + name;
        // Refusal is not an error to the caller: the task completes normally and the log carries
        // the name but not the value.
        co_return;
    }
    if (!value) {
        co_await remove(name);
    } else if (isLibrarySortKey(name)) {
        // Strips the prefix because setLibrarySort() adds it again, and goes through that method
        // so that the id is also indexed. A plain write would store the sort but leave it out of
        // librarySortStorageKeys().
        co_await setLibrarySort(name.mid(key(k::librarySortPrefix).size()), *value);
    } else {
        co_await write(name, *value);
    }
}

// The callback receives no value, so it has to read the setting itself. It also fires for writes
// made by the subscriber, which must filter those out if they matter, as LocaleSetting does with
// its counter.
void followSetting(const Ref& ref, const QString& key, std::function<void()> changed) {
    SettingsChanges* changes = SettingsChanges::instance();
    const QMetaObject::Connection link =
        QObject::connect(changes, &SettingsChanges::changed, changes, [key, changed](const QString& name) {
            if (name == key) changed();
        });
    // The signal object is never destroyed, so without this disconnect the callback would go on
    // firing after its owner was disposed.
    ref.onDispose([link] { QObject::disconnect(link); });
}

// Services can come and go without losing listeners, because subscriptions hang on the shared
// signal object and not on an instance.
const Provider<std::shared_ptr<SettingsService>> coreSettingsServiceProvider{
    "coreSettingsServiceProvider", [](Ref) { return std::make_shared<SettingsService>(getAuthStorage()); },
    {.autoDispose = true}};

}  // namespace tavro
