#pragma once

// For tests: a chooser presenter that shows nothing and keeps the models it
// was given, so the test answers them by hand.
#include "player/presentation/widgets/pickers/choosers.h"

#include <QPointer>

#include <vector>

namespace tavro::test {

struct RecordingChooserPresenter : ChooserPresenter {
    std::vector<QPointer<ChooserModel>> shown;
    void present(QQuickItem*, std::shared_ptr<ChooserModel> model) override { shown.push_back(model.get()); }
    // The last model shown, null once it has answered and gone.
    ChooserModel* last() const { return shown.empty() ? nullptr : shown.back().data(); }
};

}  // namespace tavro::test
