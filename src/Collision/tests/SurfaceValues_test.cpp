// Surface values: one value per surface for the run, none for null, and back again.
#include <gtest/gtest.h>

#include "Collision/SurfaceValues.h"

namespace Vesk
{
namespace
{

TEST(SurfaceValues, EachSurfaceKeepsOneValueAndItLeadsBack)
{
    static int wood = 0, stone = 0;
    EXPECT_EQ(SurfaceValueOf(nullptr), 0u);
    EXPECT_EQ(SurfaceOfValue(0), nullptr);
    const uint32_t w = SurfaceValueOf(&wood);
    const uint32_t s = SurfaceValueOf(&stone);
    EXPECT_NE(w, 0u);
    EXPECT_NE(s, 0u);
    EXPECT_NE(w, s);
    EXPECT_EQ(SurfaceValueOf(&wood), w) << "asked again";
    EXPECT_EQ(SurfaceOfValue(w), static_cast<void*>(&wood));
    EXPECT_EQ(SurfaceOfValue(s), static_cast<void*>(&stone));
    EXPECT_EQ(SurfaceOfValue(0xFFFFFFFFu), nullptr) << "a value never handed out";
}

} // namespace
} // namespace Vesk
