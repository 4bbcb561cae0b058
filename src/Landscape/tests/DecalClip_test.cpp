// Decal clipping: texture axes of the projection and triangles cut to the unit square.
#include <gtest/gtest.h>

#include "World/DecalClip.h"

namespace Vesk
{
namespace
{

// The cases clip single triangles against a decal's unit texture square and check the polygon that
// comes back. SetProjection derives the two texture axes from the normal and the scales, and
// SetOrigin places the decal. Both leave static state that the next ClipTriangle uses, so each
// clipping test sets them first. The result is a pointer to vertices with a count passed back by
// reference, zero when nothing is left.
void ExpectVec(const Vector3& a, const Vector3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
}

TEST(DecalClip, AxesFollowTheNormal)
{
    DecalClip::SetProjection(Vector3(0.0f, 1.0f, 0.0f), nullptr, 1.0f, 1.0f);
    ExpectVec(DecalClip::GetAxisU(), Vector3(-1.0f, 0.0f, 0.0f));
    ExpectVec(DecalClip::GetAxisV(), Vector3(0.0f, 0.0f, 1.0f));
    // The last two arguments scale the axes. A U axis of length 2 means the texture spans only
    // half a world unit across, and a V axis of 0.5 means it spans two units.
    DecalClip::SetProjection(Vector3(0.0f, 0.0f, 1.0f), nullptr, 2.0f, 0.5f);
    ExpectVec(DecalClip::GetAxisU(), Vector3(2.0f, 0.0f, 0.0f));
    ExpectVec(DecalClip::GetAxisV(), Vector3(0.0f, 0.5f, 0.0f));
    // Just below 45° from vertical the wall branch is taken.
    DecalClip::SetProjection(Vector3(0.0f, 0.7f, 0.71414284f), nullptr, 1.0f, 1.0f);
    // 0.7 is just under 0.7071, the cosine of 45°. On a wall the U axis stays horizontal, so its y
    // is zero.
    EXPECT_NEAR(DecalClip::GetAxisU().y, 0.0f, 1e-6f);
}

struct UV
{
    float u, v;
};

// A flat decal of size 1 at the origin on the ground: u = -x + 0.5, v = z + 0.5.
const DecalClip::Vertex* ClipFlat(UV a, UV b, UV c, int32_t& count, const float* e0 = nullptr)
{
    DecalClip::SetProjection(Vector3(0.0f, 1.0f, 0.0f), nullptr, 1.0f, 1.0f);
    DecalClip::SetOrigin(Vector3(0.0f, 0.0f, 0.0f));
    // Inverts the mapping so that cases can be written in texture coordinates: u 0.2 gives x 0.3,
    // which projects back to -0.3 + 0.5 = 0.2.
    auto at = [](UV p) { return Vector3(0.5f - p.u, 0.0f, p.v - 0.5f); };
    return DecalClip::ClipTriangle(at(a), at(b), at(c), count, e0, e0, e0);
}

TEST(DecalClip, TrianglesAreCutToTheUnitSquare)
{
    struct Case
    {
        const char* name;
        UV a, b, c;
        int32_t count;
    };
    // A corner counts as inside only when it lies strictly between 0 and 1. One corner outside is
    // replaced by two crossings, so three corners become four, and a corner exactly on the border
    // does the same. The covering triangle has its long side on u + v = 5, beyond the square's far
    // corner at 2, so all of the square remains.
    const Case cases[] = {
        {"inside", {0.2f, 0.2f}, {0.8f, 0.2f}, {0.5f, 0.8f}, 3},
        {"outside", {1.2f, 1.2f}, {1.8f, 1.2f}, {1.5f, 1.8f}, 0},
        {"covering", {-5.0f, -5.0f}, {10.0f, -5.0f}, {-5.0f, 10.0f}, 4},
        {"one corner out", {-0.5f, 0.5f}, {0.5f, 0.2f}, {0.5f, 0.8f}, 4},
        {"corner on the border", {0.0f, 0.5f}, {0.5f, 0.2f}, {0.5f, 0.8f}, 4},
        {"corner on the far border", {1.0f, 0.5f}, {0.5f, 0.2f}, {0.5f, 0.8f}, 4}, // u < 1 is strict too
        {"corner on the top border", {0.5f, 1.0f}, {0.2f, 0.5f}, {0.8f, 0.5f}, 4},
    };
    for (const Case& c : cases)
    {
        // Starting at -1 shows that the call writes the count in every case, also when it is 0.
        int32_t count = -1;
        const DecalClip::Vertex* poly = ClipFlat(c.a, c.b, c.c, count);
        ASSERT_EQ(count, c.count) << c.name;
        for (int32_t i = 0; i < count; ++i)
        {
            EXPECT_GE(poly[i].u, -1e-6f) << c.name;
            EXPECT_LE(poly[i].u, 1.0f + 1e-6f) << c.name;
            EXPECT_GE(poly[i].v, -1e-6f) << c.name;
            EXPECT_LE(poly[i].v, 1.0f + 1e-6f) << c.name;
        }
    }
}

TEST(DecalClip, InsideTriangleKeepsItsOrderAndCornersCarryTheirExtras)
{
    int32_t count = 0;
    const float extra[2] = {3.0f, 4.0f};
    const DecalClip::Vertex* poly = ClipFlat({0.2f, 0.2f}, {0.8f, 0.2f}, {0.5f, 0.8f}, count, extra);
    ASSERT_EQ(count, 3);
    EXPECT_NEAR(poly[0].u, 0.2f, 1e-6f);
    EXPECT_NEAR(poly[1].u, 0.8f, 1e-6f);
    EXPECT_NEAR(poly[2].v, 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(poly[1].e1, 4.0f);
}

TEST(DecalClip, CoveringTriangleBecomesTheSquare)
{
    int32_t count = 0;
    const DecalClip::Vertex* poly = ClipFlat({-5.0f, -5.0f}, {10.0f, -5.0f}, {-5.0f, 10.0f}, count);
    ASSERT_EQ(count, 4);
    int corners = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        // Each coordinate must be 0 or 1 within a tolerance; a vertex is a corner of the square
        // only if both are.
        const bool u01 = std::fabs(poly[i].u) < 1e-5f || std::fabs(poly[i].u - 1.0f) < 1e-5f;
        const bool v01 = std::fabs(poly[i].v) < 1e-5f || std::fabs(poly[i].v - 1.0f) < 1e-5f;
        corners += (u01 && v01) ? 1 : 0;
        EXPECT_NEAR(poly[i].y, 0.0f, 1e-6f);
    }
    EXPECT_EQ(corners, 4);
}

TEST(DecalClip, CornerOnTheBorderIsReplacedByTheCrossingAndExtrasAreInterpolated)
{
    // The corner at u = 0 is outside; the crossing at the same place comes in its stead.
    DecalClip::SetProjection(Vector3(0.0f, 1.0f, 0.0f), nullptr, 1.0f, 1.0f);
    DecalClip::SetOrigin(Vector3(0.0f, 0.0f, 0.0f));
    const float e0[2] = {0.0f, 0.0f}, e1[2] = {1.0f, 2.0f};
    int32_t count = 0;
    const DecalClip::Vertex* poly = DecalClip::ClipTriangle(Vector3(0.5f, 0.0f, 0.0f), Vector3(-0.3f, 0.0f, -0.2f),
                                                            Vector3(-0.3f, 0.0f, 0.2f), count, e0, e1, e1);
    ASSERT_EQ(count, 4);
    // The first corner maps to u 0 and both its edges leave from there, so the two crossings sit
    // at fraction 0 and carry its extra value 0, unmixed with the 2 of the other corners.
    for (int32_t i : {0, 1})
    {
        EXPECT_EQ(poly[i].u, 0.0f);
        EXPECT_NEAR(poly[i].e1, 0.0f, 1e-6f);
    }

    // Now the first corner is at u -0.4 and the others at 0.8. The border is crossed after 0.4 of
    // 1.2, a third of the edge, so the extra that runs from 0 to 2 is about 0.667 there.
    const DecalClip::Vertex* cut = DecalClip::ClipTriangle(Vector3(0.9f, 0.0f, 0.0f), Vector3(-0.3f, 0.0f, -0.2f),
                                                           Vector3(-0.3f, 0.0f, 0.2f), count, e0, e1, e1);
    ASSERT_EQ(count, 4);
    bool found = false;
    for (int32_t i = 0; i < count; ++i)
        if (std::fabs(cut[i].u) < 1e-6f)
        {
            found = true;
            EXPECT_NEAR(cut[i].e1, 2.0f * (0.4f / 1.2f), 1e-5f);
        }
    // Without this check the loop would pass if no vertex lay on the border at all.
    EXPECT_TRUE(found);
}

TEST(DecalClip, DecalPositionMapsToTheCentre)
{
    DecalClip::SetProjection(Vector3(0.6f, 0.0f, 0.8f), nullptr, 0.25f, 0.5f);
    const Vector3 origin(10.0f, -3.0f, 7.0f);
    DecalClip::SetOrigin(origin);
    int32_t count = 0;
    // Both offsets are perpendicular to the normal (0.6 x 0.08 - 0.8 x 0.06 = 0), so the triangle
    // lies in the decal's plane. They are short enough to stay inside the square, and the first
    // vertex is still the origin.
    const DecalClip::Vertex* poly =
        DecalClip::ClipTriangle(origin, origin + Vector3(0.0f, 0.1f, 0.0f), origin + Vector3(0.08f, 0.0f, -0.06f), count);
    ASSERT_EQ(count, 3);
    EXPECT_NEAR(poly[0].u, 0.5f, 1e-5f);
    EXPECT_NEAR(poly[0].v, 0.5f, 1e-5f);
}

} // namespace
} // namespace Vesk
