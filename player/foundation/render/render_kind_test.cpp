/*
 * Runs software and hardware renderer names through the text check, which needs no GL context.
 */
#include "player/foundation/render/render_kind.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(RenderKind, SoftwareRasterisersAreToldFromGpus) {
    struct Case {
        const char* renderer;
        bool cpu;
    };
    // The radeonsi name contains "LLVM" too, so matching on "llvm" instead of "llvmpipe" would
    // take that GPU for a CPU.
    for (const Case& c : {
             Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
             Case{"Gallium 0.4 on softpipe", true},
             Case{"Software Rasterizer", true},
             Case{"Mesa DRI swrast", true},
             Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
             Case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
             Case{"", false},
         })
        EXPECT_EQ(rastersOnTheCpu(c.renderer), c.cpu) << c.renderer;
}

}  // namespace
}  // namespace tavro
