/*
 * Lets the user take one item from a list and answers it as a value. The show functions turn their
 * items into display rows, wrap them in a ChooserModel and await runChooser, which hands the model
 * to the installed presenter or, without one, to the QML presenter. Choosing and dismissing both
 * end in one finished signal, which takes the view away and resumes the waiting coroutine with an
 * index, -1 meaning no choice. The index is then mapped back to the item, except for subtitles,
 * where a separate sheet model supplies the answer.
 */
#include "player/presentation/widgets/pickers/choosers.h"

#include "player/core/navigation/navigator.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace tavro {

ChooserModel::ChooserModel(QString kind, QVariantList rows, QVariantMap extra, QObject* parent)
    : QObject(parent), kind_(std::move(kind)), rows_(std::move(rows)), extra_(std::move(extra)) {
    retranslateOnLocaleChange(this);
}

// Null for a chooser that was given no sheet, and null again once the sheet is destroyed, since
// the model only points to it and does not own it.
QObject* ChooserModel::sheetObject() const {
    return sheet_.data();
}

// A negative index is ignored and leaves the chooser open, so -1 in finished can only mean
// dismissed. There is no upper check here: the callers compare the index with their own list.
void ChooserModel::choose(int index) {
    if (closed_ || index < 0) return;
    // Set before the signal, because closing the view in response can call dismiss() again, and
    // that call must find the model closed.
    closed_ = true;
    Q_EMIT finished(index);
}

void ChooserModel::dismiss() {
    if (closed_) return;
    closed_ = true;
    Q_EMIT finished(-1);
}

// Works only when extra holds "statsEnabled", which showQualityPicker adds when it has both a
// value and a callback. The new value is stored and announced before the callback runs, so the
// callback sees the model already updated.
void ChooserModel::toggleStats() {
    if (closed_ || !extra_.contains(QStringLiteral("statsEnabled"))) return;
    const bool next = !extra_.value(QStringLiteral("statsEnabled")).toBool();
    extra_.insert(QStringLiteral("statsEnabled"), next);
    Q_EMIT extraChanged();
    if (onStatsChanged) onStatsChanged(next);
}

namespace {

// The kind picks the view by name: "audio" gives qrc:/tavro/pickers/AudioChooser.qml. It must not
// be empty, as its first character is replaced, and a new kind needs a QML file named to match.
QUrl chooserView(const ChooserModel& model) {
    QString kind = model.kind();
    kind[0] = kind[0].toUpper();
    return QUrl(QStringLiteral("qrc:/tavro/pickers/") + kind + QStringLiteral("Chooser.qml"));
}

// Shows `qrc:/tavro/pickers/<Kind>Chooser.qml` as a popup route of the
// navigator the context item lives in; the route ends when the model
// finishes, and a route closed from outside (Escape, a tap outside, the
// navigator going back) dismisses the model. Without a navigator the view
// goes over the context's window.
class QmlChooserPresenter : public ChooserPresenter {
public:
    void present(QQuickItem* context, std::shared_ptr<ChooserModel> model) override {
        QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
        // A null context leaves the engine null, so the window is never asked of a null item.
        if (!engine || !context->window()) {
            qWarning().noquote() << QStringLiteral("[Chooser] No window to show the ") + model->kind() +
                                        QStringLiteral(" chooser in");
            // Every failure to show a view has to dismiss the model; otherwise runChooser would
            // wait for a finished signal that nobody sends.
            model->dismiss();
            return;
        }
        if (auto* navigator = qobject_cast<Navigator*>(InheritedScope::lookup(context, QStringLiteral("navigator")).value<QObject*>())) {
            presentAsRoute(*navigator, std::move(model));
            return;
        }
        QQmlComponent component(engine, chooserView(*model));
        QQuickItem* host = context->window()->contentItem();
        QObject* item = component.createWithInitialProperties(
            {{QStringLiteral("chooser"), QVariant::fromValue(model.get())}, {QStringLiteral("parent"), QVariant::fromValue(host)}},
            qmlContext(context));
        if (!item) {
            qWarning().noquote() << QStringLiteral("[Chooser] Could not show the ") + model->kind() +
                                        QStringLiteral(" chooser: ") + component.errorString();
            model->dismiss();
            return;
        }
        // The "parent" property only places the view on screen. This QObject parent also ties its
        // lifetime to the window's content item.
        item->setParent(host);
        // The view may still read the model while it closes: keep it until the view goes.
        QObject::connect(item, &QObject::destroyed, [model] {});
        // The signal may come from a handler inside the view itself, so the view is deleted later,
        // once that handler has returned.
        QObject::connect(model.get(), &ChooserModel::finished, item, [item] {
            QMetaObject::invokeMethod(item, "close");
            item->deleteLater();
        });
    }

private:
    // Model and route can each end the other. A taken row finishes the model, which closes the
    // route, whose end calls dismiss() on a model already closed, so the circle stops there and
    // the answer stands.
    static void presentAsRoute(Navigator& navigator, std::shared_ptr<ChooserModel> model) {
        NavRoute* route = navigator.openPopup(QVariant::fromValue(chooserView(*model)),
                                              {{QStringLiteral("chooser"), QVariant::fromValue(model.get())}},
                                              QStringLiteral("chooser_") + model->kind());
        // The route keeps the model while it lives; its end answers none
        // unless a row was taken.
        QObject::connect(route, &NavRoute::finished, route, [model](const QVariant&) { model->dismiss(); });
        const QPointer<NavRoute> guard(route);
        QObject::connect(model.get(), &ChooserModel::finished, route, [guard] {
            if (!guard) return;
            // An open popup is asked to close itself. One that has no item yet, or is not open, is
            // reported closed to the navigator directly, so that the route still ends.
            if (QObject* item = guard->item(); item && item->property("opened").toBool())
                QMetaObject::invokeMethod(item, "close");
            else if (guard->navigator())
                guard->navigator()->popupClosed(guard);
        });
    }
};

// Returns a reference to the pointer so that install() can assign through it. Null means the QML
// presenter is used.
ChooserPresenter*& installed() {
    static ChooserPresenter* presenter = nullptr;
    return presenter;
}

}  // namespace

QCoro::Task<int> runChooser(QQuickItem* context, std::shared_ptr<ChooserModel> model) {
    // Shared with the handler below, since completing can resume the coroutine and destroy its
    // frame while the handler is still running.
    auto done = std::make_shared<Completer>();
    auto chosen = std::make_shared<int>(-1);
    // Connected before the view is presented, because present() may dismiss the model at once, for
    // instance when there is no window, and a later connection would miss it.
    QObject::connect(model.get(), &ChooserModel::finished, [done, chosen](int index) {
        *chosen = index;
        // The index must be stored before this, as the resumed coroutine reads it.
        done->complete();
    });
    ChooserPresenter::current().present(context, model);
    auto waiter = done->wait();
    co_await waiter;
    co_return *chosen;
}

namespace {

std::unique_ptr<AppLocalizations> catalogue() {
    return currentAppLocalizations();
}

}  // namespace

ChooserPresenter& ChooserPresenter::current() {
    static QmlChooserPresenter fallback;
    return installed() ? *installed() : fallback;
}

// The presenter is not owned: it has to outlive its use here, and passing null brings the QML one
// back.
void ChooserPresenter::install(ChooserPresenter* presenter) {
    installed() = presenter;
}

QCoro::Task<std::optional<AudioTrack>> showAudioTrackSelector(QQuickItem* context, std::vector<AudioTrack> tracks,
                                                              std::optional<AudioTrack> current) {
    const auto l10n = catalogue();
    const AppFormatters formatters(*l10n);
    QVariantList rows;
    for (const auto& row : audioTrackRows(tracks, current, formatters))
        rows << QVariantMap{{QStringLiteral("title"), row.title},
                            {QStringLiteral("subtitle"), row.isDefault ? l10n->commonDefault() : QString()},
                            {QStringLiteral("selected"), row.selected}};
    auto model = std::make_shared<ChooserModel>(QStringLiteral("audio"), rows);
    const int index = co_await runChooser(context, model);
    // The index counts rows but is used on tracks, so the rows must keep the order of the tracks.
    // Tracks are taken by value and so survive the wait.
    if (index < 0 || std::size_t(index) >= tracks.size()) co_return std::nullopt;
    co_return tracks[std::size_t(index)];
}

QCoro::Task<std::optional<QualityRung>> showQualityPicker(QQuickItem* context, std::vector<QualityRung> rungs,
                                                          QualityRung current, QString autoSubtitle,
                                                          OriginalDelivery originalDelivery,
                                                          QualityPickerOptions options) {
    const auto l10n = catalogue();
    const AppFormatters formatters(*l10n);
    QVariantList rows;
    for (const auto& row : qualityRows(rungs, current, autoSubtitle, originalDelivery, formatters))
        rows << QVariantMap{{QStringLiteral("title"), row.title},
                            {QStringLiteral("subtitle"), row.subtitle},
                            {QStringLiteral("key"), row.key},
                            {QStringLiteral("selected"), row.selected}};
    QVariantMap extra;
    if (options.clampNote) extra.insert(QStringLiteral("clampNote"), *options.clampNote);
    // A value without a callback adds no switch, since flipping it would reach nobody.
    if (options.statsEnabled && options.onStatsChanged) extra.insert(QStringLiteral("statsEnabled"), *options.statsEnabled);
    auto model = std::make_shared<ChooserModel>(QStringLiteral("quality"), rows, extra);
    model->onStatsChanged = options.onStatsChanged;
    const int index = co_await runChooser(context, model);
    if (index < 0 || std::size_t(index) >= rungs.size()) co_return std::nullopt;
    co_return rungs[std::size_t(index)];
}

QCoro::Task<std::optional<MediaFile>> showQualitySelector(QQuickItem* context, std::vector<MediaFile> files) {
    if (files.empty()) co_return std::nullopt;
    // A single file is answered without a model, so no presenter is involved.
    if (files.size() == 1) co_return files.front();
    const auto l10n = catalogue();
    QVariantList rows;
    for (const auto& file : files) {
        const auto row = versionRow(file, *l10n);
        rows << QVariantMap{{QStringLiteral("title"), row.title},
                            {QStringLiteral("subtitle"), row.subtitle.value_or(QString())}};
    }
    auto model = std::make_shared<ChooserModel>(QStringLiteral("version"), rows);
    const int index = co_await runChooser(context, model);
    if (index < 0 || std::size_t(index) >= files.size()) co_return std::nullopt;
    co_return files[std::size_t(index)];
}

QCoro::Task<std::optional<LanguageChoice>> showLanguagePicker(QQuickItem* context, std::optional<Locale> current) {
    const auto l10n = catalogue();
    const auto options = languageRows(current, *l10n);
    QVariantList rows;
    for (const auto& row : options)
        rows << QVariantMap{{QStringLiteral("title"), row.label},
                            {QStringLiteral("key"), row.key},
                            {QStringLiteral("selected"), row.selected}};
    auto model = std::make_shared<ChooserModel>(QStringLiteral("language"), rows);
    const int index = co_await runChooser(context, model);
    // Checked against the language rows themselves, because each row carries the choice it stands
    // for.
    if (index < 0 || std::size_t(index) >= options.size()) co_return std::nullopt;
    co_return options[std::size_t(index)].choice;
}

QCoro::Task<SubtitleTrackSelection> showSubtitleTrackSelector(QQuickItem* context, SubtitleSheetInputs inputs,
                                                              SubtitleLanguageStore languages) {
    const auto l10n = catalogue();
    auto model = std::make_shared<ChooserModel>(QStringLiteral("subtitles"), QVariantList{});
    auto sheet = std::make_shared<SubtitleSheetModel>(std::move(inputs), std::move(languages), *l10n);
    // The model keeps only a weak pointer; the shared pointer in this coroutine keeps the sheet
    // alive until the answer is in.
    model->setSheet(sheet.get());
    auto answer = std::make_shared<SubtitleTrackSelection>(SubtitleTrackSelectionCancelled{});
    // Both handlers capture raw pointers, as shared ones would make model and sheet keep each
    // other alive. Each handler is dropped when its receiver is destroyed.
    QObject::connect(sheet.get(), &SubtitleSheetModel::closed, model.get(), [model = model.get(), answer](SubtitleTrackSelection s) {
        *answer = s;
        // The 0 names no row; it only closes the model as not dismissed. The selection is stored
        // first because this call can resume the coroutine that reads it.
        model->choose(0);
    });
    // Passes a dismissal from outside on to the sheet. A selection arrives here as 0 and is not
    // sent back.
    QObject::connect(model.get(), &ChooserModel::finished, sheet.get(), [sheet = sheet.get()](int index) {
        if (index < 0) sheet->dismiss();
    });
    co_await runChooser(context, model);
    co_return SubtitleTrackSelection(*answer);
}

}  // namespace tavro
