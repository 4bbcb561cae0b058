// The software device against Mesa's software OpenGL on simple scenes: flat and textured
// triangles with depth test and blending agree within a small per-pixel tolerance.
#include "DeviceScene.h"
#include "MesaScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace GpuOracle;

// The OpenGL driver keeps allocations of its compiled code until the process ends; leak checks
// are for the project's own code, which the other test programs cover.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{

constexpr uint32_t kW = 160, kH = 120;

std::vector<OracleVertex> Triangle(float x0, float y0, float x1, float y1, float x2, float y2, float z,
                                   uint32_t argb)
{
    return {{x0, y0, z, argb, 0, 0}, {x1, y1, z, argb, 0, 0}, {x2, y2, z, argb, 0, 0}};
}

std::vector<OracleVertex> Quad(float x0, float y0, float x1, float y1, float z, uint32_t argb, float uMax,
                               float vMax)
{
    return {{x0, y0, z, argb, 0, 0},    {x1, y0, z, argb, uMax, 0},    {x0, y1, z, argb, 0, vMax},
            {x1, y0, z, argb, uMax, 0}, {x1, y1, z, argb, uMax, vMax}, {x0, y1, z, argb, 0, vMax}};
}

struct Comparison
{
    size_t beyondTolerance = 0;
    int maxDiff = 0;
};

Comparison Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance)
{
    Comparison c;
    for (size_t i = 0; i < a.size(); ++i)
    {
        int worst = 0;
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
        c.maxDiff = std::max(c.maxDiff, worst);
        if (worst > tolerance)
            ++c.beyondTolerance;
    }
    return c;
}

class MesaOracle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_Mesa.Available())
            GTEST_SKIP() << "Mesa's OpenGL is not available here: " << m_Mesa.Error();
    }

    void ExpectAgreement(const std::vector<OracleTexture>& textures, const std::vector<OracleDraw>& draws)
    {
        std::vector<uint32_t> mesa = m_Mesa.Render(kW, kH, 0xFF102030, textures, draws);
        ASSERT_EQ(mesa.size(), size_t(kW) * kH);
        DeviceRenderer device(kW, kH);
        std::vector<uint32_t> ours = device.Render(0xFF102030, textures, draws);
        Comparison c = Compare(mesa, ours, 3);
        // Edges may round differently; the inside must agree.
        EXPECT_LT(c.beyondTolerance, size_t(kW) * kH / 100) << "max channel difference " << c.maxDiff;
    }

    MesaRenderer m_Mesa;
};

} // namespace

TEST_F(MesaOracle, FlatTrianglesWithDepth)
{
    OracleDraw a, b;
    a.triangles = Triangle(10, 10, 150, 20, 40, 110, 0.5f, 0xFFFF0000);
    auto more = Triangle(20, 100, 140, 60, 90, 5, 0.3f, 0xFF00FF00);
    a.triangles.insert(a.triangles.end(), more.begin(), more.end());
    b.triangles = Triangle(0, 60, 160, 50, 80, 119, 0.4f, 0xFF0000FF); // partly behind the green one
    ExpectAgreement({}, {a, b});
}

TEST_F(MesaOracle, BlendedTriangles)
{
    OracleDraw base, over;
    base.triangles = Quad(10, 10, 100, 100, 0.5f, 0xFFFF8000, 1, 1);
    over.blend = true;
    over.depthTest = false;
    over.triangles = Triangle(30, 5, 155, 60, 60, 115, 0.2f, 0x8000A0FF);
    ExpectAgreement({}, {base, over});
}

TEST_F(MesaOracle, TexturedQuads)
{
    OracleTexture checker{8, 8, {}};
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            checker.argb.push_back(((x ^ y) & 1) ? 0xFFFFFFFF : 0xFF204080);
    OracleDraw nearest, linear;
    nearest.texture = 0;
    // Texel boundaries kept off the pixel centres, where either rounding is right.
    nearest.triangles = Quad(4.25f, 4.25f, 76.25f, 116.25f, 0.5f, 0xFFFFFFFF, 1, 1);
    linear.texture = 0;
    linear.linearFilter = true;
    linear.triangles = Quad(84.25f, 4.25f, 156.25f, 116.25f, 0.5f, 0xFFFFFF80, 2, 2);
    ExpectAgreement({checker}, {nearest, linear});
}
