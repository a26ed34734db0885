#pragma once

// The "All servers" tests use the shared scripted source of tests/fakes.
#include "tests/fakes/fake_media_source.h"

namespace tavro::test {

using FakeMergedSource = FakeMediaSource;

}  // namespace tavro::test
