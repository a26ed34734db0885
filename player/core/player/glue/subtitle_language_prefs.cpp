/*
 * Keeps an ordered list of language codes as a JSON array in one static box, and derives a list
 * from the locale when nothing usable is stored. A box has to be set through open or use before
 * the loads and save can reach it. Both loads go through read, which throws on trouble; they catch
 * that and log it, so a failed read ends like an empty one.
 */
#include "player/core/player/glue/subtitle_language_prefs.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QLocale>

#include "player/foundation/json/json.h"

namespace tavro {

namespace {
const QString kLanguagesKey = QStringLiteral("languages");

// Call it only from inside a catch block, because it describes the exception being handled at that
// moment.
void warn(const QString& prefix) {
    qWarning().noquote() << prefix + describeException(std::current_exception());
}
}  // namespace

void SubtitleLanguagePrefs::open(BoxStore& store) {
    try {
        box_ = store.open(QString::fromLatin1(boxName));
    } catch (...) {
        warn(QStringLiteral("[SubtitleLanguagePrefs] Box did not open: "));
    }
}

void SubtitleLanguagePrefs::use(std::shared_ptr<Box> box) { box_ = std::move(box); }

// A missing value, a non-array and an empty array all count as nothing stored. A closed box or a
// single entry that is not a string throws, so a partly readable list is never returned.
std::optional<QStringList> SubtitleLanguagePrefs::read() {
    if (!box_ || !box_->isOpen()) throw std::logic_error("subtitle_search_languages is not open");
    const auto stored = box_->get<Json>(kLanguagesKey);
    if (!stored || !stored->is_array() || stored->empty()) return std::nullopt;
    QStringList languages;
    for (const auto& entry : *stored) {
        if (!entry.is_string()) throw std::runtime_error("a stored language is not a text");
        languages << QString::fromStdString(entry.get<std::string>());
    }
    return languages;
}

QCoro::Task<QStringList> SubtitleLanguagePrefs::load() {
    try {
        if (auto languages = read()) co_return *languages;
    } catch (...) {
        warn(QStringLiteral("[SubtitleLanguagePrefs] Box unavailable, using defaults: "));
    }
    co_return defaults();
}

QCoro::Task<std::optional<QStringList>> SubtitleLanguagePrefs::loadSaved() {
    try {
        co_return read();
    } catch (...) {
        warn(QStringLiteral("[SubtitleLanguagePrefs] Box unavailable: "));
    }
    co_return std::nullopt;
}

QCoro::Task<void> SubtitleLanguagePrefs::save(QStringList languages) {
    try {
        if (!box_ || !box_->isOpen()) throw std::logic_error("subtitle_search_languages is not open");
        auto list = Json::array();
        for (const auto& language : languages) list.push_back(language.toStdString());
        box_->put(kLanguagesKey, list);
    } catch (...) {
        warn(QStringLiteral("[SubtitleLanguagePrefs] Box unavailable, not persisting: "));
        // Leaves before the signal, so listeners hear only of writes that went through.
        co_return;
    }
    Q_EMIT changes().changed();
}

QStringList SubtitleLanguagePrefs::defaults(const QLocale& locale) {
    // These two name no real language, so they skip the lookup and its warning.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return {QStringLiteral("en")};
    try {
        // The two-letter code where one exists; Qt already maps retired codes
        // ("iw", "in", "ji") to their current ones.
        const QString code = QLocale::languageToCode(locale.language(), QLocale::ISO639Alpha2);
        if (code.isEmpty()) throw std::runtime_error("the locale has no language code");
        // Keeps "en" from appearing twice: a German locale gives "de", "en", a British one just
        // "en".
        if (code == QLatin1String("en")) return {QStringLiteral("en")};
        return {code, QStringLiteral("en")};
    } catch (...) {
        warn(QStringLiteral("[SubtitleLanguagePrefs] Locale lookup failed: "));
    }
    return {QStringLiteral("en")};
}

SubtitleLanguageChanges& SubtitleLanguagePrefs::changes() {
    static SubtitleLanguageChanges instance;
    return instance;
}

}  // namespace tavro
