// The demo rooms' shells as the world places them: the world draws both sides of a shell, so no
// two of their faces may lie in one plane where they overlap (the hall's and the store room's
// sides of the wall between them above all): each would win the depth test in its own scattered
// pixels, and a room's light pass, which adds its light where the depth is its face's own, would
// light the other room's wall through it.
#include "world/DemoRendering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace Vesk::worldfile
{
namespace
{

using P3 = std::array<float, 3>;

struct Triangle
{
    std::array<P3, 3> p;
    std::string what;
};

P3 Sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

float Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

P3 Normal(const Triangle& t)
{
    const P3 u = Sub(t.p[1], t.p[0]), v = Sub(t.p[2], t.p[0]);
    P3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float l = std::sqrt(Dot(n, n));
    for (float& c : n)
        c /= l;
    return n;
}

// Whether two triangles of one plane (normal n) share some area, not only an edge or a corner:
// no edge of either separates them by more than `touch`.
bool Overlap(const Triangle& a, const Triangle& b, const P3& n, float touch)
{
    // Into the plane of the two axes the normal leans least on.
    const size_t drop = std::abs(n[0]) > std::abs(n[1]) ? (std::abs(n[0]) > std::abs(n[2]) ? 0 : 2)
                                                        : (std::abs(n[1]) > std::abs(n[2]) ? 1 : 2);
    const size_t i = drop == 0 ? 1 : 0, j = drop == 2 ? 1 : 2;
    auto flat = [&](const Triangle& t)
    {
        std::array<std::array<float, 2>, 3> f;
        for (size_t k = 0; k < 3; ++k)
            f[k] = {t.p[k][i], t.p[k][j]};
        return f;
    };
    const auto fa = flat(a), fb = flat(b);
    for (const auto* t : {&fa, &fb})
        for (size_t k = 0; k < 3; ++k)
        {
            const auto& e0 = (*t)[k];
            const auto& e1 = (*t)[(k + 1) % 3];
            const float ax = -(e1[1] - e0[1]), ay = e1[0] - e0[0];
            const float len = std::sqrt(ax * ax + ay * ay);
            float minA = 1e30f, maxA = -1e30f, minB = 1e30f, maxB = -1e30f;
            for (const auto& q : fa)
            {
                const float s = (q[0] * ax + q[1] * ay) / len;
                minA = std::min(minA, s);
                maxA = std::max(maxA, s);
            }
            for (const auto& q : fb)
            {
                const float s = (q[0] * ax + q[1] * ay) / len;
                minB = std::min(minB, s);
                maxB = std::max(maxB, s);
            }
            if (maxA <= minB + touch || maxB <= minA + touch)
                return false;
        }
    return true;
}

std::vector<Triangle> WorldTriangles()
{
    std::vector<Triangle> out;
    const char* const names[] = {"the hall's", "the store room's"};
    const std::array<DemoRoomShell, 2> shells = DemoRoomShells();
    for (size_t s = 0; s < shells.size(); ++s)
    {
        const writers::ModelMeshDesc& m = shells[s].mesh;
        for (size_t f = 0; f < m.faces.size(); ++f)
        {
            Triangle t;
            for (size_t k = 0; k < 3; ++k)
                for (size_t c = 0; c < 3; ++c)
                    t.p[k][c] = m.vertices[m.faces[f][k]][c] + shells[s].position[c];
            t.what = std::string(names[s]) + " face " + std::to_string(f);
            out.push_back(t);
        }
    }
    return out;
}

TEST(DemoRoomShells, NoTwoFacesOfTheRoomsLieInOnePlaneWhereTheyOverlap)
{
    const std::vector<Triangle> all = WorldTriangles();
    ASSERT_GT(all.size(), 20u);
    // A plane a hundredth of a unit thick: far less than any wall's thickness, far more than the
    // writers' rounding.
    constexpr float kPlane = 0.01f, kTouch = 0.01f;
    std::vector<std::string> clashes;
    for (size_t a = 0; a < all.size(); ++a)
    {
        const P3 na = Normal(all[a]);
        for (size_t b = a + 1; b < all.size(); ++b)
        {
            const P3 nb = Normal(all[b]);
            if (std::abs(Dot(na, nb)) < 0.9999f)
                continue;
            bool onPlane = true;
            for (const P3& q : all[b].p)
                onPlane = onPlane && std::abs(Dot(na, Sub(q, all[a].p[0]))) < kPlane;
            if (onPlane && Overlap(all[a], all[b], na, kTouch))
                clashes.push_back(all[a].what + " and " + all[b].what +
                                  (Dot(na, nb) < 0.0f ? " (back to back)" : " (one over the other)"));
        }
    }
    EXPECT_TRUE(clashes.empty()) << clashes.size() << " pair(s), the first: " << clashes.front();
}

} // namespace
} // namespace Vesk::worldfile
