/*
 * Builds the resume question from the stored position and duration, shows it through the shared
 * chooser and turns the chosen row into an optional bool. For 1800 s of 3600 s the texts get 50
 * percent and "30:00", the bar 0.5 and the duration "1:00:00".
 */
#include "player/presentation/widgets/play_buttons/resume_dialog.h"

#include "player/l10n/localizations.h"
#include "player/presentation/widgets/pickers/choosers.h"
#include "player/presentation/widgets/play_buttons/play_controls.h"

namespace tavro {

QCoro::Task<std::optional<bool>> showResumeDialog(QQuickItem* context, int positionSeconds, int durationSeconds) {
    const auto l10n = currentAppLocalizations();
    const QVariantMap extra{
        {QStringLiteral("message"), l10n->resumePreviouslyWatched(resumePercent(positionSeconds, durationSeconds))},
        {QStringLiteral("prompt"), l10n->resumePrompt(formatResumeTime(positionSeconds))},
        {QStringLiteral("fraction"), resumeFraction(positionSeconds, durationSeconds)},
        {QStringLiteral("position"), formatResumeTime(positionSeconds)},
        {QStringLiteral("duration"), formatResumeTime(durationSeconds)}};
    // The order matters: row 0 starts over and row 1 resumes, which the index test at the end
    // relies on.
    const QVariantList rows{QVariantMap{{QStringLiteral("title"), l10n->resumeStartOver()}},
                            QVariantMap{{QStringLiteral("title"), l10n->commonResume()}}};
    auto model = std::make_shared<ChooserModel>(QStringLiteral("resume"), rows, extra);
    const int index = co_await runChooser(context, model);
    // A negative index means that no row was chosen, which must stay distinct from starting over.
    if (index < 0) co_return std::nullopt;
    co_return index == 1;
}

}  // namespace tavro
