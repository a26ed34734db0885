#pragma once

// Checks of a captured screen (ui_capture.h) that window tests share.
//
//   const auto shot = test::captureScreen(options);
//   TAVRO_REQUIRE_CAPTURE(shot);
//   test::expectDrawn(shot, "pair-sheet-title", "Sync another Tavro Player");
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <gtest/gtest.h>

// Skips without Xvfb; fails when the application did not write a picture
// that shows something.
#define TAVRO_REQUIRE_CAPTURE(shot)                                      \
    if ((shot).skipped) TAVRO_SKIP_MISSING_TOOL() << (shot).skipReason.toStdString(); \
    ASSERT_TRUE((shot).ok()) << (shot).output.toStdString();             \
    ASSERT_FALSE(::tavro::test::isBlank((shot).image))

namespace tavro::test {

// The text named `objectName`, or the label of the control of that name.
inline const CapturedText* namedText(const Capture& shot, const QString& objectName) {
    for (const auto& t : shot.texts) {
        if (t.objectName == objectName || t.path == objectName || t.path.endsWith(u'/' + objectName)) return &t;
    }
    return nullptr;
}

inline const CapturedText* namedText(const Capture& shot, const char* objectName) {
    return namedText(shot, QString::fromUtf8(objectName));
}

// The text named `objectName` reads `expected` and is really drawn.
inline void expectDrawn(const Capture& shot, const char* objectName, const QString& expected) {
    const auto* found = namedText(shot, objectName);
    ASSERT_NE(found, nullptr) << objectName;
    EXPECT_EQ(found->text, expected) << objectName;
    EXPECT_FALSE(regionIsUniform(shot.image, found->rect)) << objectName << " is not drawn";
}

}  // namespace tavro::test
