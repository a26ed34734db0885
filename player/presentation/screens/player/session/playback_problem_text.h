#pragma once

// The texts of playback problems for the player's views.
#include "player/l10n/gen/app_localizations.h"
#include "player/presentation/screens/player/session/playback_session.h"

#include <exception>

namespace tavro {

QString playbackIssueText(const AppLocalizations& l10n, PlaybackIssue issue);
// The issue's text, else the error's (as the failure text), else the message,
// else "Playback failed for an unknown reason.".
QString playbackProblemText(const AppLocalizations& l10n, const PlaybackProblem& problem);
// Any failure of a load: the no-file text for a PlaybackIssueException, the
// source error's text for a SourceException, else the error's own text.
QString playbackFailureText(const AppLocalizations& l10n, std::exception_ptr error);

}  // namespace tavro
