#pragma once

// The languages the subtitle search looks in, in the user's order, kept in
// the box "subtitle_search_languages" under "languages". Opened once at
// start-up; reads fall back to the defaults (or none) and writes are dropped
// with a log line, so no caller ever sees a failure.
#include "player/foundation/boxes/box.h"
#include "player/foundation/boxes/box_store.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace tavro {

class SubtitleLanguageChanges : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

class SubtitleLanguagePrefs {
public:
    static constexpr auto boxName = "subtitle_search_languages";

    static void open(BoxStore& store);
    // Uses an already opened box (start-up when it opened it itself, tests);
    // none closes it.
    static void use(std::shared_ptr<Box> box);

    // The stored languages, else the defaults.
    static QCoro::Task<QStringList> load();
    // The stored languages only.
    static QCoro::Task<std::optional<QStringList>> loadSaved();
    // Stores them and announces a change.
    static QCoro::Task<void> save(QStringList languages);
    // The interface language's code, then "en" (just "en" for English).
    static QStringList defaults(const QLocale& locale = QLocale::system());
    // Sent after every stored change.
    static SubtitleLanguageChanges& changes();

private:
    static std::optional<QStringList> read();
    static inline std::shared_ptr<Box> box_;
};

}  // namespace tavro
