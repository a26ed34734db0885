#pragma once

// What a screenshot test reads back from the window: the texts drawn on it,
// and a check that every expected text is there (waiting a little for late
// bindings). Header-only; the test links the app's presentation library.
#include "player/presentation/app/visible_texts.h"
#include "tests/support/view_screenshot.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavro::test {

inline QStringList screenTexts(const ViewShot& shot) {
    QStringList texts;
    for (const VisibleText& t : collectVisibleTexts(shot.window())) texts << t.text;
    return texts;
}

inline void expectTextsShown(const ViewShot& shot, const QStringList& expected) {
    shot.settle([&] {
        const QStringList texts = screenTexts(shot);
        return std::all_of(expected.begin(), expected.end(), [&](const QString& t) { return texts.contains(t); });
    });
    const QStringList texts = screenTexts(shot);
    for (const QString& text : expected)
        EXPECT_TRUE(texts.contains(text)) << text.toStdString() << ": " << texts.join(u'|').toStdString();
}

}  // namespace tavro::test
