// Pictures drawn through the render server on the software device, against checked-in PNGs:
// every vertex format from separate sources, the immediate primitives and the debug shapes;
// and a screenshot that reads back as the presented frame.
#include "Platform/d3dx/D3DXImage.h"
#include "Platform/d3dx/D3DXMath.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/DebugDraw.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexPool.h"
#include "RenderTestSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace RenderTest;

namespace
{

// Draws small scenes through the render server and checks the result either as a whole picture or
// as raw vertex data. A test calls Start first to get a device in a plain unlit state, draws
// inside Frame, and then has Expect compare the presented pixels with the reference of that name
// in this folder. The geometry test instead brackets its draws with BeginFrame and EndFrame and
// reads the vertices back from the server's dynamic vertex pool. The screenshot test compares two
// outputs of the same frame, so it needs no reference.
constexpr const char* kReferences = "src/RenderSystem/tests/data";

class ImageTest : public ServerTest
{
protected:
    // With the three transforms set to null, positions between -1 and 1 reach the screen
    // unchanged, which the format and primitive tests rely on.
    void Start(uint32_t width, uint32_t height)
    {
        ASSERT_TRUE(StartServer(Mode(width, height)));
        Device()->SetRenderState(D3DRS_LIGHTING, 0);
        Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Untextured drawing shows the vertex colours.
        Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        Device()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // The states above went straight to the device, so whatever the server remembers of them
        // may be out of date and is dropped.
        m_Server->ResetStateCache();
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            m_Server->SetTransform(t, nullptr);
    }
    // Reads the presented frame, so it belongs after Frame has returned.
    void Expect(const char* name)
    {
        GpuTest::ExpectFrameMatchesReferenceIn(kReferences, name, Device()->PresentedFrame(),
                                               Device()->PresentedWidth(), Device()->PresentedHeight());
    }
    // Fills a one-level texture by calling texel for each x and y; being a plain function pointer,
    // it takes only lambdas without captures. The caller owns the returned reference and must
    // release it.
    IDirect3DTexture9* Texture(uint32_t size, uint32_t (*texel)(uint32_t x, uint32_t y))
    {
        IDirect3DTexture9* tex = nullptr;
        Device()->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        D3DLOCKED_RECT r{};
        tex->LockRect(0, &r, nullptr, 0);
        // Pitch counts bytes, so a quarter of it is the step between rows of 32-bit texels, even
        // where rows are padded.
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                static_cast<uint32_t*>(r.pBits)[y * uint32_t(r.Pitch) / 4 + x] = texel(x, y);
        tex->UnlockRect(0);
        return tex;
    }
};

// Usage and index must both match, so a second texture coordinate set is not mistaken for the
// first.
bool HasUsage(const VertexFormatInfo& f, uint8_t usage, uint8_t index = 0)
{
    for (uint32_t e = 0; e < f.numElements; ++e)
        if (f.elements[e].usage == usage && f.elements[e].usageIndex == index)
            return true;
    return false;
}

} // namespace

// Fills one static quad per format id, then draws them all in one frame, with the texture stages
// chosen from the elements the format really has.
TEST_F(ImageTest, EveryVertexFormatDrawsFromItsSources)
{
    // 192 / 6 and 128 / 4 give each format a cell of 32 x 32 pixels.
    Start(192, 128);
    // Bit 2 of x ^ y makes blocks of 4 x 4 texels: (5, 1) gives 4 and is white, (5, 5) gives 0 and
    // is dark.
    IDirect3DTexture9* checker =
        Texture(8, [](uint32_t x, uint32_t y) { return ((x ^ y) & 4) ? 0xFFFFFFFFu : 0xFF406080u; });
    IDirect3DTexture9* stripes =
        Texture(8, [](uint32_t x, uint32_t) { return x < 4 ? 0xFFFFFFFFu : 0xFF808080u; });

    // One quad per format in a 6 x 4 grid; positions in clip space.
    struct Sources
    {
        float position[12], normal[12], tex0[8], tex1[8], tex2[8], tex3[8], tangent[16];
        uint32_t color[4];
        uint8_t weights[4 * 28];
        uint8_t blend[16];
    };
    // Sized once and indexed by format id, so the addresses given to SetSource do not move while
    // the buffers are filled; entry 0 stays unused.
    std::vector<Sources> sources(VERTEXFMT_COUNT);
    std::vector<RenderableBuffer*> buffers;
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t id = 1; id < VERTEXFMT_COUNT; ++id)
    {
        Sources& s = sources[id];
        // What the loop below does not write stays zero: normals, tangents, weights, blend indices
        // and the last two coordinate sets.
        s = {};
        // Id 8 lands in column 1, row 1. The grid has room for ids 1 to 24; id 25 would start at y
        // = -1.05, below the picture.
        const uint32_t col = (id - 1) % 6, row = (id - 1) / 6;
        // A cell is 1/3 wide and 1/2 high in clip space, less a margin on each side. For column 1,
        // row 1 the quad spans x from about -0.637 to -0.363 and y from 0.05 to 0.45.
        const float x0 = -1.0f + col / 3.0f + 0.03f, x1 = x0 + 1.0f / 3.0f - 0.06f;
        const float y1 = 1.0f - row / 2.0f - 0.05f, y0 = y1 - 0.5f + 0.1f;
        const float corners[4][2] = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
        // The first set runs to 2, so the checker repeats twice across the quad; the second is
        // halved below, so the stripes appear once.
        const float uv[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
        const uint32_t colors[4] = {0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu, 0xFFFFFFFFu};
        for (int v = 0; v < 4; ++v)
        {
            s.position[v * 3] = corners[v][0];
            s.position[v * 3 + 1] = corners[v][1];
            s.position[v * 3 + 2] = 0.5f;
            s.tex0[v * 2] = uv[v][0];
            s.tex0[v * 2 + 1] = uv[v][1];
            s.tex1[v * 2] = uv[v][0] * 0.5f;
            s.tex1[v * 2 + 1] = uv[v][1] * 0.5f;
            s.color[v] = colors[v];
        }
        RenderableBuffer* rb = m_Server->NewRenderBuffer(
            RenderServer::RB_STATIC_VERTICES | RenderServer::RB_STATIC_INDICES, id, 4, 6);
        ASSERT_NE(rb, nullptr);
        // Every format is offered the same full set of sources, whatever elements it has, so the
        // buffer itself must pick those its format needs.
        rb->SetSource(VS_POSITION, s.position);
        rb->SetSource(VS_NORMAL, s.normal);
        rb->SetSource(VS_COLOR, s.color);
        rb->SetSource(VS_WEIGHTS, s.weights);
        rb->SetSource(VS_TEXCOORD0, s.tex0);
        rb->SetSource(VS_TEXCOORD0 + 1, s.tex1);
        rb->SetSource(VS_TEXCOORD0 + 2, s.tex2);
        rb->SetSource(VS_TEXCOORD0 + 3, s.tex3);
        rb->SetSource(VS_BLENDINDICES, s.blend);
        rb->SetSource(VS_TANGENT, s.tangent);
        rb->SetIndexSource(indices);
        rb->SetPrimitive(D3DPT_TRIANGLELIST, 2);
        rb->m_DrawVertexCount = 4;
        // Comes after the sources, since it is the step that takes the data over into the buffer.
        rb->Upload();
        buffers.push_back(rb);
    }
    Frame(
        [&]
        {
            IDirect3DDevice9* d = Device();
            for (RenderableBuffer* rb : buffers)
            {
                const VertexFormatInfo& f = *GetVertexFormatInfo(rb->m_FormatId);
                const bool t0 = HasUsage(f, D3DDECLUSAGE_TEXCOORD, 0),
                           t1 = HasUsage(f, D3DDECLUSAGE_TEXCOORD, 1);
                m_Server->SetTexture(0, t0 ? checker : nullptr);
                m_Server->SetTexture(1, t1 ? stripes : nullptr);
                // Set again for each quad, because the stages keep what the quad before left in
                // them. A corner of 0xFF4040 times the dark checker texel 0x406080 comes out near
                // (64, 24, 32); without coordinates the vertex colour passes through alone.
                d->SetTextureStageState(0, D3DTSS_COLOROP, t0 ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
                d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                d->SetTextureStageState(1, D3DTSS_COLOROP, t1 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
                d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                // CURRENT is the result of stage 0, so the stripes darken the checkered colour
                // rather than replace it.
                d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
                rb->Render();
            }
        });
    Expect("formats");
    for (RenderableBuffer* rb : buffers)
        rb->Release();
    // Done before the textures are released, so the server does not go on remembering them as
    // bound.
    m_Server->ResetStateCache();
    checker->Release();
    stripes->Release();
}

TEST_F(ImageTest, ImmediatePrimitivesOfEveryKind)
{
    Start(128, 96);
    RenderServer& s = *m_Server;
    Frame(
        [&]
        {
            // BeginPrimitive is told the number of vertices up front, and exactly that many follow
            // before EndPrimitive.
            auto shape =
                [&](D3DPRIMITIVETYPE type, std::initializer_list<std::array<float, 2>> points, uint32_t c)
            {
                s.BeginPrimitive(type, uint32_t(points.size()), false);
                for (const auto& p : points)
                    s.AddVertex(p[0], p[1], 0.5f, c, 0, 0);
                s.EndPrimitive(-1);
            };
            shape(D3DPT_TRIANGLELIST, {{-0.9f, 0.9f}, {-0.4f, 0.9f}, {-0.65f, 0.3f}}, 0xFFFF8000u);
            shape(D3DPT_TRIANGLESTRIP, {{-0.2f, 0.9f}, {0.2f, 0.9f}, {-0.2f, 0.3f}, {0.2f, 0.3f}},
                  0xFF00C0FFu);
            // The first point is the hub and the other four lie around it, giving three triangles;
            // the quarter between the left and top points stays open.
            shape(D3DPT_TRIANGLEFAN,
                  {{0.65f, 0.6f}, {0.65f, 0.95f}, {0.9f, 0.6f}, {0.65f, 0.25f}, {0.4f, 0.6f}}, 0xFF80FF40u);
            // Two separate lines that cross; the strip below joins its four points into a zigzag
            // of three.
            shape(D3DPT_LINELIST, {{-0.9f, -0.1f}, {-0.4f, -0.6f}, {-0.9f, -0.6f}, {-0.4f, -0.1f}},
                  0xFFFFFFFFu);
            shape(D3DPT_LINESTRIP, {{-0.2f, -0.1f}, {0.2f, -0.3f}, {-0.2f, -0.5f}, {0.2f, -0.7f}},
                  0xFFFFFF00u);
            shape(D3DPT_POINTLIST, {{0.5f, -0.2f}, {0.6f, -0.3f}, {0.7f, -0.4f}, {0.8f, -0.5f}}, 0xFFFF40FFu);
            // The lower corner, then the upper one. With no perspective the front and back edges
            // fall on the same pixels, so the box shows as a flat rectangle along the bottom.
            const float box[6] = {-0.95f, -0.95f, 0.2f, 0.95f, -0.8f, 0.8f};
            s.DrawWireBox(box, 0xFF8080FFu);
        });
    Expect("primitives");
}

TEST_F(ImageTest, DebugShapes)
{
    Start(160, 120);
    D3DXMATRIX view, proj;
    D3DXVECTOR3 eye = {0, 2.5f, -7.0f}, at = {0, 0, 0}, up = {0, 1, 0};
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.9f, 160.0f / 120.0f, 0.5f, 50.0f);
    m_Server->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&view));
    m_Server->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&proj));
    auto at3 = [](float x, float y, float z)
    {
        Matrix4 m;
        m.SetTranslation(Vector3(x, y, z));
        return m;
    };
    // Depth tests stay on for the shapes and blending off; both come back as they were.
    Device()->SetRenderState(D3DRS_ZENABLE, 0);
    // Both states are set against what the shapes use, so a shape that failed to restore them
    // would be noticed below.
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    Frame(
        [&]
        {
            DebugDraw::Sphere(Vector3(-2.2f, 0.8f, 0), 0xFFFF6060u, 1.0f);
            DebugDraw::SphereTransformed(at3(0, 0.8f, 0), 0xFF60FF60u, 0.7f);
            DebugDraw::CylinderX(at3(2.2f, 1.0f, 0), 0xFF6060FFu, 1.5f, 0.5f);
            DebugDraw::CylinderY(at3(-2.0f, -1.2f, 0), 0xFFFFFF60u, 1.2f, 0.6f);
            DebugDraw::CylinderZ(at3(0, -1.2f, 0), 0xFF60FFFFu, 1.4f, 0.5f);
            DebugDraw::Box(at3(2.2f, -1.2f, 0), Vector3(1.0f, 1.2f, 1.4f), 0xFFFF60FFu);
            DebugDraw::Line(Vector3(-3, -2.2f, 0), Vector3(3, -2.2f, 0), 0xFFFFFFFFu);
            // Ends at y = -2.2 + 4.5 = 2.3.
            DebugDraw::Ray(Vector3(0, -2.2f, 0), Vector3(0, 1, 0), 0xFFFF8000u, 4.5f);
        });
    // Both start at the wrong answer, so a query that wrote nothing could not pass.
    uint32_t z = 1, blend = 0;
    Device()->GetRenderState(D3DRS_ZENABLE, &z);
    Device()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(z, 0u);
    EXPECT_EQ(blend, 1u);
    Expect("debugdraw");
}

// Checks the numbers behind the shapes, which a picture would show only roughly.
TEST_F(ImageTest, DebugShapesHaveTheirGeometry)
{
    Start(32, 32);
    // Reads from the offset of the latest vertex buffer lock, so it must be called right after the
    // shape in question and before another one draws. Vertices are 24 bytes apart and begin with
    // the position in 12 bytes.
    auto vertices = [&](uint32_t count)
    {
        const uint8_t* data = m_Server->GetDynamicVertexPool()->GetVertexBuffer()->Data() +
                              Gpu::GetLastLock(DeviceCall::LockVertexBuffer).offset;
        std::vector<std::array<float, 3>> out(count);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(out[i].data(), data + i * 24, 12);
        return out;
    };
    auto near = [](const std::array<float, 3>& a, float x, float y, float z)
    { return std::fabs(a[0] - x) < 1e-5f && std::fabs(a[1] - y) < 1e-5f && std::fabs(a[2] - z) < 1e-5f; };
    m_Server->BeginFrame();

    DebugDraw::Sphere(Vector3(0, 0, 0), 0xFFFFFFFFu, 1.0f);
    EXPECT_EQ(Gpu::GetLastLock(DeviceCall::LockVertexBuffer).size, 480u * 24);
    auto sphere = vertices(480);
    // The angle is pi / 8 down from the pole, which puts the point near (0.383, 0.924, 0).
    EXPECT_TRUE(near(sphere[0], std::sin(0.3926991f), std::cos(0.3926991f), 0)); // first ring, first point
    EXPECT_TRUE(near(sphere[1], 0, 1, 0));                                       // to the top pole
    EXPECT_TRUE(near(sphere[479], 0, -1, 0));

    DebugDraw::CylinderZ(Matrix4::IDENTITY, 0xFFFFFFFFu, 2.0f, 1.0f);
    auto cylinder = vertices(160);
    // Length 2 puts the vertices exactly at z = -1 or 1. The squared distance from the axis is 1
    // on the rim and 0 at the centre of an end.
    for (const auto& p : cylinder)
    {
        EXPECT_TRUE(std::fabs(p[2]) == 1.0f) << p[2];
        const float r = p[0] * p[0] + p[1] * p[1];
        EXPECT_TRUE(std::fabs(r - 1.0f) < 1e-5f || r == 0.0f) << r;
    }

    Matrix4 moved;
    moved.SetTranslation(Vector3(5, 0, 0));
    DebugDraw::Box(moved, Vector3(2, 4, 6), 0xFFFFFFFFu);
    auto box = vertices(24);
    // The vertices stay around the origin at half the size, with no trace of the shift by 5:
    // placement goes through the world transform, which must be identity again afterwards.
    for (const auto& p : box)
    {
        EXPECT_EQ(std::fabs(p[0]), 1.0f);
        EXPECT_EQ(std::fabs(p[1]), 2.0f);
        EXPECT_EQ(std::fabs(p[2]), 3.0f);
    }
    D3DMATRIX world{};
    Device()->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world.m[3][0], 0.0f); // identity again
    EXPECT_EQ(world.m[0][0], 1.0f);

    DebugDraw::Ray(Vector3(1, 2, 3), Vector3(0, 0, 1), 0xFFFFFFFFu, 2.0f);
    auto ray = vertices(2);
    EXPECT_TRUE(near(ray[1], 1, 2, 5));

    // The shapes draw with the fixed stages: a program left current is switched off.
    const uint32_t program[] = {0xFFFE0101u, 0x0000FFFFu}; // vs_1_1, end
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(Device()->CreateVertexShader(program, &vs), D3D_OK);
    m_Server->SetVertexShader(vs);
    DebugDraw::Line(Vector3(0, 0, 0), Vector3(1, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(m_Server->GetCurrentVertexShader(), nullptr);
    vs->Release();
    m_Server->EndFrame();
}

TEST_F(ImageTest, ScreenshotReadsBackAsThePresentedFrame)
{
    Start(48, 32);
    RenderServer& s = *m_Server;
    // The uneven background and the triangle's single top point make swapped channels or
    // upside-down rows show up as differences.
    Frame(
        [&]
        {
            s.BeginPrimitive(D3DPT_TRIANGLELIST, 3, false);
            s.AddVertex(-0.8f, -0.8f, 0.5f, 0xFFFF0000u, 0, 0);
            s.AddVertex(0.0f, 0.9f, 0.5f, 0xFF00FF00u, 0, 0);
            s.AddVertex(0.8f, -0.8f, 0.5f, 0xFF0000FFu, 0, 0);
            s.EndPrimitive(-1);
        },
        0xFF102030u);
    const std::string path = std::string(VESK_TEST_TMP_DIR) + "/render_screenshot.bmp";
    std::filesystem::create_directories(VESK_TEST_TMP_DIR);
    // Removes a file from an earlier run, which could otherwise stand in for a screenshot that was
    // not written.
    std::filesystem::remove(path);
    ASSERT_TRUE(s.SaveScreenshot(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    d3dx::Image image;
    ASSERT_TRUE(d3dx::DecodeImage(bytes.data(), bytes.size(), image));
    const d3dx::ImageLevel& level = image.faces[0][0];
    ASSERT_EQ(level.width, 48u);
    ASSERT_EQ(level.height, 32u);
    const std::vector<uint32_t>& frame = Device()->PresentedFrame();
    size_t differing = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 48; ++x)
        {
            const Gpu::Color4 c = Gpu::ReadTexel(image.format, level.bits.data(),
                                                 int32_t(Gpu::RowPitch(image.format, 48)), x, y);
            // Adds one per pixel that differs, over 48 x 32 = 1536. Alpha is masked out, so only
            // the colour has to survive the file.
            differing += (Gpu::ColorToARGB(c) & 0xFFFFFF) != (frame[y * 48 + x] & 0xFFFFFF);
        }
    EXPECT_EQ(differing, 0u);

    EXPECT_FATAL(s.SaveScreenshot(nullptr), "strFilename");
}
