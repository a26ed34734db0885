/*
 * Turns the ways playback can fail into text for the viewer. A stored problem is sorted by which
 * of its fields is set, and its source error is wrapped as an exception so that it takes the same
 * path as a failure caught during a load.
 */
#include "player/presentation/screens/player/session/playback_problem_text.h"

#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"

namespace tavro {

QString playbackIssueText(const AppLocalizations& l10n, PlaybackIssue issue) {
    // There is no default, so a compiler that checks enum switches can point out a new issue
    // without a text. The return after the switch serves only a value outside the enumerators.
    switch (issue) {
    case PlaybackIssue::serverUrlMissing: return l10n.playbackIssueServerUrlMissing();
    case PlaybackIssue::p2pUnsupported: return l10n.playbackIssueP2pUnsupported();
    case PlaybackIssue::noFileOffered: return l10n.playbackIssueNoFileOffered();
    case PlaybackIssue::noPlayableFile: return l10n.playbackIssueNoPlayableFile();
    case PlaybackIssue::notAvailableOffline: return l10n.playbackIssueNotAvailableOffline();
    case PlaybackIssue::downloadMissing: return l10n.playbackIssueDownloadMissing();
    case PlaybackIssue::proxyMoved: return l10n.playbackIssueProxyMoved();
    case PlaybackIssue::browserUnsupported: return l10n.playbackIssueBrowserUnsupported();
    }
    return l10n.playbackErrorUnknown();
}

QString playbackProblemText(const AppLocalizations& l10n, const PlaybackProblem& problem) {
    if (problem.issue) return playbackIssueText(l10n, *problem.issue);
    if (problem.error) return playbackFailureText(l10n, std::make_exception_ptr(*problem.error));
    if (problem.message) return *problem.message;
    return l10n.playbackErrorUnknown();
}

QString playbackFailureText(const AppLocalizations& l10n, std::exception_ptr error) {
    try {
        // Rethrowing lets the handlers sort the error by its dynamic type. The pointer must not be
        // null, since rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const PlaybackIssueException&) {
        return playbackIssueText(l10n, PlaybackIssue::noFileOffered);
    } catch (const SourceException& e) {
        return AppFormatters(l10n).sourceError(e);
    } catch (...) {
        return describeException(std::current_exception());
    }
}

}  // namespace tavro
