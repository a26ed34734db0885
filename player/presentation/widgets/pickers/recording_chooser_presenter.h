#pragma once

// For tests: a chooser presenter that shows nothing and keeps the models it
// was given, so the test answers them by hand, and a fixture that installs it.
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/pickers/choosers.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <vector>

namespace tavro::test {

struct RecordingChooserPresenter : ChooserPresenter {
    std::vector<QPointer<ChooserModel>> shown;
    void present(QQuickItem*, std::shared_ptr<ChooserModel> model) override { shown.push_back(model.get()); }
    // The last model shown, null once it has answered and gone.
    ChooserModel* last() const { return shown.empty() ? nullptr : shown.back().data(); }
};

// A fixture whose choosers show nothing and answer in English.
class AnsweredChoosersTest : public ::testing::Test {
protected:
    void SetUp() override {
        setChosenAppLocale(Locale(QStringLiteral("en")));
        ChooserPresenter::install(&presenter);
    }
    void TearDown() override { ChooserPresenter::install(nullptr); }
    RecordingChooserPresenter presenter;
};

}  // namespace tavro::test
