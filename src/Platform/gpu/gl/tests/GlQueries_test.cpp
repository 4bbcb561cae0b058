// Occlusion queries on the OpenGL device: the draws the back-end takes are counted by the driver's
// own queries, those it leaves to the rasteriser by the rasteriser, and the same draws give the
// same counts as on the software device.
#include "GlScene.h"

#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/PictureDifference.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <thread>

namespace
{

using namespace GlTest;

// The two queries of a case, as its draws issue them.
struct Queries
{
    IDirect3DQuery9* a = nullptr;
    IDirect3DQuery9* b = nullptr;
};

// An opaque quad of the vertex colour.
void Flat(Scene& s, float x0, float y0, float x1, float y1, float z)
{
    DiffuseOnly(s);
    s.Screen(Quad(x0, y0, x1, y1, 0xFFFFFFFF, z));
}

// Texels whose alpha is 0 or 255 in a checker.
void AlphaChecker(Scene& s)
{
    s.dev->SetTexture(0, s.Checker(4, 0xFFFFFFFF, 0x00FFFFFF));
    Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
           D3DTA_CURRENT);
}

struct Case
{
    const char* name;
    std::function<void(Scene&, const Queries&)> draw;
    // How far the counts may be apart, as a share of the software count: the two rasterisers
    // cover the pixels along a slanted edge differently, so the share of pixels that the
    // pictures may differ in (the cube here: 1508 pixels against 1509).
    double edges = 0.0;
    bool declines = false; // whether the case has draws the back-end leaves to the rasteriser
};

const Case kCases[] = {
    {"the part of a quad not hidden",
     [](Scene& s, const Queries& q)
     {
         Flat(s, 0, 0, 64, 48, 0.2f);
         q.a->Issue(D3DISSUE_BEGIN);
         Flat(s, 32, 0, 96, 48, 0.6f);
         q.a->Issue(D3DISSUE_END);
     }},
    {"the texels the alpha test keeps",
     [](Scene& s, const Queries& q)
     {
         AlphaChecker(s);
         s.dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
         s.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
         s.dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
         q.a->Issue(D3DISSUE_BEGIN);
         s.Screen(Quad(0, 0, 64, 64, 0xFFFFFFFF, 0.5f));
         q.a->Issue(D3DISSUE_END);
     }},
    {"the pixels the stencil test passes",
     [](Scene& s, const Queries& q)
     {
         s.dev->SetRenderState(D3DRS_STENCILENABLE, 1);
         s.dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
         s.dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
         s.dev->SetRenderState(D3DRS_STENCILREF, 1);
         Flat(s, 10, 10, 40, 30, 0.9f);
         s.dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
         s.dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
         s.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
         q.a->Issue(D3DISSUE_BEGIN);
         Flat(s, 0, 0, 50, 50, 0.5f);
         q.a->Issue(D3DISSUE_END);
     }},
    {"a turning cube",
     [](Scene& s, const Queries& q)
     {
         Camera(s, 0.7f, -0.5f, 4.0f);
         q.a->Issue(D3DISSUE_BEGIN);
         s.World(Cube());
         q.a->Issue(D3DISSUE_END);
     },
     Vesk::Gpu::Gl::kPixelShare},
    {"draws left to the rasteriser among its own",
     [](Scene& s, const Queries& q)
     {
         q.a->Issue(D3DISSUE_BEGIN);
         Flat(s, 0, 0, 20, 20, 0.5f);
         // No mirror for this format: the rasteriser draws it and counts its pixels.
         auto t = s.Texture(2, 2, D3DFMT_A2R10G10B10,
                            [](uint32_t x, uint32_t, uint8_t* row)
                            {
                                const uint32_t v = 0xC0000000u;
                                std::memcpy(row + x * 4, &v, 4);
                            });
         s.dev->SetTexture(0, t);
         Stage0(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                D3DTA_CURRENT);
         s.Screen(Quad(10, 10, 40, 40, 0xFFFFFFFF, 0.4f));
         s.dev->SetTexture(0, nullptr);
         Flat(s, 30, 30, 60, 50, 0.3f);
         q.a->Issue(D3DISSUE_END);
     },
     0.0, true},
    {"queries that overlap",
     [](Scene& s, const Queries& q)
     {
         q.a->Issue(D3DISSUE_BEGIN);
         Flat(s, 0, 0, 10, 10, 0.5f); // a
         q.b->Issue(D3DISSUE_BEGIN);
         Flat(s, 0, 20, 20, 40, 0.5f); // a and b
         q.a->Issue(D3DISSUE_END);
         Flat(s, 40, 0, 70, 30, 0.5f); // b
         s.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
         Flat(s, 40, 0, 50, 5, 0.5f); // b, after a clear
         q.b->Issue(D3DISSUE_END);
         Flat(s, 80, 0, 90, 10, 0.5f); // neither
     }},
    {"a query begun again and an end without a begin",
     [](Scene& s, const Queries& q)
     {
         q.a->Issue(D3DISSUE_BEGIN);
         Flat(s, 0, 0, 30, 30, 0.5f);
         q.a->Issue(D3DISSUE_BEGIN); // counts again from here
         Flat(s, 40, 0, 50, 7, 0.5f);
         q.a->Issue(D3DISSUE_END);
         q.b->Issue(D3DISSUE_BEGIN);
         Flat(s, 0, 40, 30, 60, 0.5f);
         q.b->Issue(D3DISSUE_END);
         q.b->Issue(D3DISSUE_END); // a second end counts nothing
     }},
};

uint32_t Read(IDirect3DQuery9* q, HRESULT* hr)
{
    uint32_t count = 0;
    *hr = q->GetData(&count, 4, D3DGETDATA_FLUSH);
    return count;
}

// The counts of both queries after the case's draws on one device.
std::array<uint32_t, 2> QueryCounts(Scene& s, const Case& c, const char* device)
{
    Queries q;
    EXPECT_EQ(s.dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q.a), D3D_OK);
    EXPECT_EQ(s.dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q.b), D3D_OK);
    c.draw(s, q);
    std::array<uint32_t, 2> counts{};
    HRESULT hr[2] = {D3D_OK, D3D_OK};
    counts[0] = Read(q.a, &hr[0]);
    counts[1] = Read(q.b, &hr[1]);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(hr[i] == D3D_OK || hr[i] == D3DERR_INVALIDCALL) << c.name << " on " << device;
    q.a->Release();
    q.b->Release();
    return counts;
}

TEST(GlQueries, TheSameDrawsCountTheSameOnBothDevices)
{
    SKIP_WITHOUT_GL();
    for (const Case& c : kCases)
    {
        std::array<uint32_t, 2> soft, gl;
        Vesk::Gpu::Gl::BackendCounts drawn;
        {
            Scene s(false);
            soft = QueryCounts(s, c, "software");
        }
        {
            Scene s(true);
            ASSERT_TRUE(s.Gl()) << s.Reason();
            gl = QueryCounts(s, c, "OpenGL");
            drawn = Vesk::Gpu::Gl::Counts(s.dev->DrawBackend());
        }
        EXPECT_GT(soft[0] + soft[1], 0u) << c.name << ": the case counts nothing";
        // The draws under the queries are the back-end's own, but for those it cannot take.
        EXPECT_GT(drawn.drawn, 0u) << c.name << ": the OpenGL device drew nothing of it";
        EXPECT_EQ(drawn.declined > 0, c.declines)
            << c.name << ": " << drawn.declined << " left to the rasteriser";
        for (int i = 0; i < 2; ++i)
        {
            const double allowed = c.edges * double(soft[size_t(i)]);
            EXPECT_LE(std::abs(double(gl[size_t(i)]) - double(soft[size_t(i)])), allowed)
                << c.name << ", query " << (i == 0 ? "a" : "b") << ": software " << soft[size_t(i)]
                << ", OpenGL " << gl[size_t(i)];
        }
    }
}

// Without D3DGETDATA_FLUSH a query is S_FALSE until the driver has its count, and asking again
// gets it; with it, the count is there at once. An active query has none yet.
TEST(GlQueries, TheCountComesWhenTheDriverHasIt)
{
    SKIP_WITHOUT_GL();
    Scene s(true);
    ASSERT_TRUE(s.Gl()) << s.Reason();
    IDirect3DQuery9* q = nullptr;
    ASSERT_EQ(s.dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
    uint32_t count = 0;
    EXPECT_EQ(q->GetData(&count, 4, 0), D3DERR_INVALIDCALL); // never issued
    for (int round = 0; round < 2; ++round)
    {
        q->Issue(D3DISSUE_BEGIN);
        Flat(s, 0, 0, 16, 8 + 8 * float(round), 0.5f);
        EXPECT_EQ(q->GetData(&count, 4, 0), S_FALSE); // still counting
        q->Issue(D3DISSUE_END);
        count = 0;
        HRESULT hr = S_FALSE;
        if (round == 0)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((hr = q->GetData(&count, 4, 0)) == S_FALSE && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        else
            hr = q->GetData(&count, 4, D3DGETDATA_FLUSH);
        EXPECT_EQ(hr, D3D_OK) << "round " << round;
        EXPECT_EQ(count, 16u * (8u + 8u * uint32_t(round))) << "round " << round;
        // Read again: the same count.
        count = 0;
        EXPECT_EQ(q->GetData(&count, 4, 0), D3D_OK);
        EXPECT_EQ(count, 16u * (8u + 8u * uint32_t(round)));
    }
    EXPECT_EQ(q->GetData(&count, 2, D3DGETDATA_FLUSH), D3DERR_INVALIDCALL); // too small
    q->Release();
}

// The driver's part of a count outlives the back-end that counted it, and a query that goes away
// with its count still on the driver's side takes it along (the leak check sees the rest).
TEST(GlQueries, CountsWaitingOnTheDriverAreNotLost)
{
    SKIP_WITHOUT_GL();
    Scene s(true);
    ASSERT_TRUE(s.Gl()) << s.Reason();
    IDirect3DQuery9* kept = nullptr;
    IDirect3DQuery9* dropped = nullptr;
    ASSERT_EQ(s.dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &kept), D3D_OK);
    ASSERT_EQ(s.dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &dropped), D3D_OK);
    kept->Issue(D3DISSUE_BEGIN);
    dropped->Issue(D3DISSUE_BEGIN);
    Flat(s, 0, 0, 12, 10, 0.5f);
    dropped->Release(); // while it counts
    kept->Issue(D3DISSUE_END);
    s.dev->SetDrawBackend(nullptr); // the software device from here on
    uint32_t count = 0;
    EXPECT_EQ(kept->GetData(&count, 4, 0), D3D_OK);
    EXPECT_EQ(count, 120u);
    kept->Release();
}

} // namespace
