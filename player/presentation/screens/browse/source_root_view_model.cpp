/*
 * Watches one source's library list and turns it into a page state, a library id and an error
 * text. Completing the component starts a single subscription; its callback stores the latest
 * value, and the getters compute their answers from that value on each read.
 */
#include "player/presentation/screens/browse/source_root_view_model.h"

#include "player/core/browse/source_libraries.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/browse/browse_errors.h"

namespace tavro {

SourceRootViewModel::SourceRootViewModel(QObject* parent) : QObject(parent) {}

SourceRootViewModel::~SourceRootViewModel() = default;

void SourceRootViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void SourceRootViewModel::componentComplete() {
    start();
}

void SourceRootViewModel::setSourceId(const QString& id) {
    // Fixed once started, because the subscription is tied to the id it began with.
    if (started_ || id == sourceId_.value) return;
    sourceId_ = SourceId{id};
    Q_EMIT changed();
}

void SourceRootViewModel::start() {
    // An empty id leaves the model unstarted, and state() then stays "loading".
    if (started_ || !container_ || sourceId_.value.isEmpty()) return;
    started_ = true;
    librariesSub_ = container_->listen(
        sourceLibrariesProvider(sourceId_),
        [this](const auto&, const AsyncValue<std::vector<Library>>& value) {
            libraries_ = value;
            Q_EMIT changed();
        },
        {.fireImmediately = true});
}

// The outer loop runs over kinds, so the preferred kind beats list order: shows followed by movies
// gives the movies library.
std::optional<Library> SourceRootViewModel::firstLibrary(const std::vector<Library>& libraries) {
    for (const LibraryKind kind : {LibraryKind::movies, LibraryKind::shows}) {
        for (const Library& library : libraries)
            if (library.kind == kind) return library;
    }
    if (libraries.empty()) return std::nullopt;
    return libraries.front();
}

QString SourceRootViewModel::state() const {
    // A value already held wins over a reload or an error, so the page keeps its library
    // meanwhile.
    if (!libraries_ || (libraries_->isLoading() && !libraries_->hasValue())) return QStringLiteral("loading");
    if (libraries_->hasValue())
        return firstLibrary(libraries_->value()) ? QStringLiteral("library") : QStringLiteral("empty");
    return QStringLiteral("error");
}

QString SourceRootViewModel::libraryId() const {
    if (!libraries_ || !libraries_->hasValue()) return {};
    const auto first = firstLibrary(libraries_->value());
    return first ? first->ref.id : QString();
}

QString SourceRootViewModel::errorText() const {
    if (!libraries_ || !libraries_->hasError() || libraries_->hasValue()) return {};
    return browseErrorText(libraries_->error());
}

void SourceRootViewModel::retry() {
    if (started_) container_->invalidate(sourceLibrariesProvider(sourceId_));
}

}  // namespace tavro
