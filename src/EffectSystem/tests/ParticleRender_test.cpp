// The particle renderer: its three lists and their limits, quads in batches of at most 3,000, and
// device states, textures and shaders set only when they change (counted by the device).
#include "RenderSystem/tests/RenderTestSupport.h"

#include "Core/Rand.h"
#include "EffectSystem/EffectTrack.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/IEffect.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "effects/EffectDemo.h"
#include "game/DemoScale.h"
#include "Platform/gpu/tests/ReferenceImage.h"

#include <vector>

#include "EffectSystem/IParticleEmitter.h"
#include "EffectSystem/ParticleMaterial.h"
#include "EffectSystem/ParticleRender.h"
#include "Visibility/Camera.h"
#include "effects/ParticleWriters.h"

using namespace RenderTest;
namespace ew = Vesk::effectwriters;

namespace
{

// An emitter over records of its own, laid out in a row in front of the camera.
class RowEmitter : public IParticleEmitter
{
public:
    RowEmitter(ParticleMaterial* material, int32_t n, bool custom = false) : m_Custom(custom), m_Records(size_t(n))
    {
        m_Material = material;
        for (int32_t i = 0; i < n; ++i)
        {
            Particle& p = m_Records[size_t(i)];
            p.RenderPos = Vector3(float(i % 10) * 0.2f - 1.0f, float(i / 10 % 10) * 0.2f - 1.0f, 0.0f);
            p.Size = 0.1f;
            p.Color[0] = p.Color[1] = p.Color[2] = p.Color[3] = 255;
            p.Next = i + 1 < n ? &m_Records[size_t(i) + 1] : nullptr;
            p.Prev = i > 0 ? &m_Records[size_t(i) - 1] : nullptr;
        }
        m_Particles = n > 0 ? m_Records.data() : nullptr;
        m_ParticlesCount = n;
    }
    void Update(const Matrix4*, float, float) override {}
    void SetNumParticles(int32_t) override {}
    void Reset() override {}
    void DeleteThis() override {}
    bool HasCustomRender() const override { return m_Custom; }

private:
    bool m_Custom;
    std::vector<Particle> m_Records;
};

ParticleMaterial* Material(std::vector<std::unique_ptr<ParticleMaterial>>& keep, uint32_t blendType)
{
    keep.push_back(std::make_unique<ParticleMaterial>());
    keep.back()->SetBlendType(blendType);
    keep.back()->CreateDefaultFrame();
    return keep.back().get();
}

} // namespace

TEST(ParticleRenderLists, SizesLimitsAndOrder)
{
    std::vector<std::unique_ptr<ParticleMaterial>> materials;
    ParticleMaterial* alpha = Material(materials, ParticleMaterial::BLEND_ALPHA);
    ParticleMaterial* third = Material(materials, ParticleMaterial::BLEND_ALPHA_THIRD);
    ParticleRender r;
    RowEmitter e(alpha, 1);
    r.SetMaxParticleEmitters(0);
    EXPECT_FALSE(r.AddEmitter(&e, false));
    r.SetMaxParticleEmitters(10);
    EXPECT_EQ(r.GetMaxParticleEmitters(), 32);

    // Emitters without live particles are not queued; custom-drawn ones go to the back.
    RowEmitter empty(alpha, 0), custom1(alpha, 0, true), custom2(alpha, 3, true);
    EXPECT_FALSE(r.AddEmitter(&empty, false));
    EXPECT_TRUE(r.AddEmitter(&custom1, false));
    EXPECT_TRUE(r.AddEmitter(&custom2, false));
    EXPECT_EQ(r.GetCustomEmitter(0), &custom1);
    EXPECT_EQ(r.GetCustomEmitter(1), &custom2);
    // The main list shares its 32 places with the custom-drawn ones and drops the rest quietly.
    std::vector<std::unique_ptr<RowEmitter>> many;
    int queued = 0;
    for (int i = 0; i < 40; ++i)
    {
        many.push_back(std::make_unique<RowEmitter>(alpha, 1));
        queued += r.AddEmitter(many.back().get(), false) ? 1 : 0;
    }
    EXPECT_EQ(queued, 30);
    EXPECT_EQ(r.GetEmitter(ParticleRender::LIST_MAIN, 0), many[0].get());
    EXPECT_EQ(r.GetNumCustomEmitters(), 2);

    // The second list holds 32 and the third (blend type 5, whatever the caller asks) 64; the
    // next one of each is dropped with a warning.
    {
        RenderTest::LogLines log;
        std::vector<std::unique_ptr<RowEmitter>> extra;
        int second = 0, thirds = 0;
        for (int i = 0; i < 33; ++i)
        {
            extra.push_back(std::make_unique<RowEmitter>(alpha, 1));
            second += r.AddEmitter(extra.back().get(), true) ? 1 : 0;
        }
        for (int i = 0; i < 65; ++i)
        {
            extra.push_back(std::make_unique<RowEmitter>(third, 1));
            thirds += r.AddEmitter(extra.back().get(), i % 2 == 0) ? 1 : 0;
        }
        EXPECT_EQ(second, 32);
        EXPECT_EQ(thirds, 64);
        EXPECT_EQ(log.Count("WARNING: Particle render: the second list is full"), 1);
        EXPECT_EQ(log.Count("WARNING: Particle render: the third list is full"), 1);
        // The three lists share one allocation without overlapping.
        EXPECT_EQ(r.GetEmitter(ParticleRender::LIST_MAIN, 0), many[0].get());
        EXPECT_EQ(r.GetCustomEmitter(0), &custom1);
        EXPECT_EQ(r.GetEmitter(ParticleRender::LIST_SECOND, 0), extra[0].get());
        EXPECT_EQ(r.GetEmitter(ParticleRender::LIST_SECOND, 31), extra[31].get());
        EXPECT_EQ(r.GetEmitter(ParticleRender::LIST_THIRD, 0), extra[33].get());
    }

    // Keeping the extra lists empties only the main one.
    r.ResetQueues(true);
    EXPECT_EQ(r.GetNumParticleEmitters(), 0);
    EXPECT_EQ(r.GetNumCustomEmitters(), 0);
    EXPECT_EQ(r.GetNumSecondEmitters(), 32);
    EXPECT_EQ(r.GetNumThirdEmitters(), 64);
    r.ResetQueues(false);
    EXPECT_EQ(r.GetNumSecondEmitters(), 0);
    EXPECT_EQ(r.GetNumThirdEmitters(), 0);
}

// A quad of each kind from one particle: billboards carry the corner offsets, the others are
// built around the position with offsets of 0.
TEST(ParticleRenderQuads, BillboardsOrientedAndCameraFacingQuads)
{
    class Kind : public RowEmitter
    {
    public:
        Kind(ParticleMaterial* m, bool billboard, bool oriented, int32_t n = 1)
            : RowEmitter(m, n), m_B(billboard), m_O(oriented)
        {
        }
        bool IsBillboard() const override { return m_B; }
        bool IsOriented() const override { return m_O; }
        bool m_B, m_O;
    };
    ParticleMaterial material;
    material.SetFramesGrid(0.5f, 0.5f);
    struct Case
    {
        bool billboard, oriented;
        Vector3 corner[4]; // positions relative to the particle
        float offset;      // corner offset of the first vertex's x
    };
    // Size 0.1 at p. Facing the camera, which looks along +z from (p.x, p.y, -5): the quad lies
    // across x and y. Oriented along its birth direction +x: the quad lies across y and z.
    const Case cases[] = {
        {true, false, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, -0.1f},
        {false, false, {{-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0.1f, 0.1f, 0}, {-0.1f, 0.1f, 0}}, 0.0f},
        {false, true, {{0, 0.1f, 0.1f}, {0, -0.1f, 0.1f}, {0, -0.1f, -0.1f}, {0, 0.1f, -0.1f}}, 0.0f},
    };
    for (const Case& c : cases)
    {
        Kind e(&material, c.billboard, c.oriented);
        Particle* p = e.GetParticles();
        p->Frame = 3;
        p->BirthPos = Vector3(1, 0, 0);
        const Vector3 at = p->RenderPos;
        ParticleRender::Vertex v[4];
        uint32_t quads = 0;
        EXPECT_EQ(ParticleRender::WriteQuads(e, p, Vector3(at.x, at.y, -5.0f), v, 1, &quads),
                  nullptr);
        ASSERT_EQ(quads, 1u);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(v[k].u, material.GetFrame(3).uv[k][0]) << k;
            EXPECT_FLOAT_EQ(v[k].v, material.GetFrame(3).uv[k][1]) << k;
            EXPECT_EQ(v[k].color, 0xFFFFFFFFu);
        }
        EXPECT_FLOAT_EQ(v[0].cornerX, c.offset);
        EXPECT_FLOAT_EQ(v[2].cornerY, -c.offset);
        if (!c.billboard)
            for (int k = 0; k < 4; ++k)
            {
                const Vector3 rel = Vector3(v[k].x, v[k].y, v[k].z) - at;
                EXPECT_NEAR(rel.x, c.corner[k].x, 1e-6f) << k;
                EXPECT_NEAR(rel.y, c.corner[k].y, 1e-6f) << k;
                EXPECT_NEAR(rel.z, c.corner[k].z, 1e-6f) << k;
            }
    }
    // Each particle takes the next four vertices.
    for (const Case& c : cases)
    {
        Kind two(&material, c.billboard, c.oriented, 2);
        Particle* first = two.GetParticles();
        first->BirthPos = first->Next->BirthPos = Vector3(1, 0, 0);
        ParticleRender::Vertex v[8];
        uint32_t quads = 0;
        EXPECT_EQ(ParticleRender::WriteQuads(two, first, Vector3(0, 0, -5.0f), v, 2, &quads), nullptr);
        ASSERT_EQ(quads, 2u);
        const Vector3 second = first->Next->RenderPos;
        const Vector3 centre = (Vector3(v[4].x, v[4].y, v[4].z) + Vector3(v[6].x, v[6].y, v[6].z)) * 0.5f;
        EXPECT_NEAR(centre.x, second.x, 1e-5f) << c.billboard << c.oriented;
        EXPECT_NEAR(centre.y, second.y, 1e-5f) << c.billboard << c.oriented;
        EXPECT_FLOAT_EQ(v[4].u, material.GetFrame(0).uv[0][0]);
    }
}

// A render server over a data folder of its own: the folder is a data root of the test binary's
// root server with the shader and texture root paths pointing into it while the test runs.
class ParticleRenderTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = std::string(VESK_TEST_TMP_DIR) + "/particle_render/" + info->name();
        std::error_code ec;
        std::filesystem::remove_all(m_Dir, ec);
        const std::filesystem::path shaders = std::filesystem::path(m_Dir) / "Shaders";
        std::filesystem::create_directories(shaders);
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders"))
            std::filesystem::copy_file(e.path(), shaders / e.path().filename());
        for (const ew::ParticleTextureFile& f : ew::ParticleTextures())
        {
            std::string path = f.archivePath;
            for (char& c : path)
                c = c == '\\' ? '/' : c;
            const std::filesystem::path file = std::filesystem::path(m_Dir) / path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary).write(f.bytes.data(), std::streamsize(f.bytes.size()));
        }
        ASSERT_NE(GetRootServer(), nullptr);
        VFS_AddRootPath((m_Dir + "/").c_str());
        for (const char* id : {"vs", "ps", "textures", "shadercache"})
        {
            const char* old = GetRootServer()->GetRootPath(id);
            m_OldRoots.emplace_back(id, old != nullptr ? old : "");
        }
        GetRootServer()->SetRootPath("vs", "Shaders\\");
        GetRootServer()->SetRootPath("ps", "Shaders\\");
        GetRootServer()->SetRootPath("textures", "textures\\");
        GetRootServer()->SetRootPath("shadercache", (m_Dir + "/user/").c_str());
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(1u << 22);
            m_OwnLoadBuffer = true;
        }
        for (const char* name : {"r_shadercache", "r_shaderusecache"})
            if (ConVar* v = ConVar::Find(name))
                v->SetBool(false);
        ASSERT_TRUE(StartServer(ModeOfTest()));
        m_Render = std::make_unique<ParticleRender>();
        m_Render->SetMaxParticleEmitters(32);
        ASSERT_TRUE(m_Render->Initialize());
        m_Camera.SetPosition(Vector3(0, 0, -4));
        m_Camera.SetProjection(1.0f, 64.0f / 48.0f, 0.1f, 100.0f);
    }
    virtual DisplayModeRequest ModeOfTest() const { return Mode(64, 48); }
    void TearDown() override
    {
        // The renderer and the textures go before the server.
        m_Render.reset();
        m_Materials.clear();
        ServerTest::TearDown();
        for (const auto& [id, folder] : m_OldRoots)
            GetRootServer()->SetRootPath(id.c_str(), folder.c_str());
        VFS_RemoveRootPath((m_Dir + "/").c_str());
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }
    ParticleMaterial* TexturedMaterial(uint32_t blendType, const char* name = "textures:particles\\smoke.tga")
    {
        ParticleMaterial* m = Material(m_Materials, blendType);
        m->SetFileName(name, true);
        EXPECT_NE(m->GetTexture(), nullptr) << name;
        return m;
    }
    // Queues the emitters and draws the main list in one frame; the device's calls of the draw.
    void Draw(const std::vector<IParticleEmitter*>& emitters)
    {
        m_Render->ResetQueues(false);
        for (IParticleEmitter* e : emitters)
            m_Render->AddEmitter(e, false);
        const float fog[4] = {0, 0, 0, 0};
        Frame(
            [&]()
            {
                Gpu::ResetDeviceCallCounts();
                m_Render->Render(&m_Camera, fog, ParticleRender::LIST_MAIN);
                m_Faces = m_Server->GetFrameStatistics()[RenderServer::STAT_FACES];
            });
    }

    std::string m_Dir;
    std::vector<std::pair<std::string, std::string>> m_OldRoots;
    bool m_OwnLoadBuffer = false;
    std::vector<std::unique_ptr<ParticleMaterial>> m_Materials;
    std::unique_ptr<ParticleRender> m_Render;
    Camera m_Camera;
    uint32_t m_Faces = 0;
};

TEST_F(ParticleRenderTest, ManyParticlesAreDrawnInBatchesOf3000Quads)
{
    RowEmitter e(TexturedMaterial(ParticleMaterial::BLEND_ADDITIVE), 3500);
    // The fog values go to the first pair's fog register (c8 in the demo's program).
    Gpu::WatchConstantRegister(DeviceCall::SetVertexShaderConstantF, 8);
    Draw({&e});
    EXPECT_EQ(Gpu::GetWatchedConstantUploads(DeviceCall::SetVertexShaderConstantF), 1u);
    Gpu::WatchConstantRegister(DeviceCall::SetVertexShaderConstantF, ~0u);
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 2u);
    EXPECT_EQ(m_Faces, 7000u);
    // One lock per batch: 3,000 quads, then the 500 left.
    EXPECT_EQ(Calls(DeviceCall::LockVertexBuffer), 2u);
    EXPECT_EQ(Gpu::GetLastLock(DeviceCall::LockVertexBuffer).size, 500u * 4u * 32u);
    // Shaders, declaration, indices and stream went to the device once.
    for (DeviceCall c : {DeviceCall::SetVertexShader, DeviceCall::SetPixelShader, DeviceCall::SetVertexDeclaration,
                         DeviceCall::SetIndices, DeviceCall::SetStreamSource, DeviceCall::SetTexture})
        EXPECT_LE(Calls(c), 1u) << Gpu::DeviceCallName(c);
    EXPECT_NE(m_Server->GetCurrentVertexShader(), nullptr);
    EXPECT_NE(m_Server->GetCurrentPixelShader(), nullptr);
}

TEST_F(ParticleRenderTest, BlendStatesAreSetOncePerRunOfABlendType)
{
    ParticleMaterial* add = TexturedMaterial(ParticleMaterial::BLEND_ADDITIVE);
    ParticleMaterial* add2 = TexturedMaterial(ParticleMaterial::BLEND_ADDITIVE);
    ParticleMaterial* alpha = TexturedMaterial(ParticleMaterial::BLEND_ALPHA, "textures:particles\\spark.tga");
    RowEmitter a(add, 5), b(add2, 5), c(alpha, 5);

    Draw({&a});
    const uint32_t one = Calls(DeviceCall::SetRenderState);
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 1u);
    Draw({&a, &b});
    EXPECT_EQ(Calls(DeviceCall::SetRenderState), one);
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 2u);
    EXPECT_LE(Calls(DeviceCall::SetTexture), 1u); // the same texture twice
    // A second type after the first: its two blend factors, blending stays on.
    Draw({&a, &b, &c});
    EXPECT_EQ(Calls(DeviceCall::SetRenderState), one + 2);
    EXPECT_EQ(Calls(DeviceCall::SetTexture), 1u);
}

TEST_F(ParticleRenderTest, CustomDrawnEmittersAndUnknownListsDrawNothing)
{
    ParticleMaterial* add = TexturedMaterial(ParticleMaterial::BLEND_ADDITIVE);
    RowEmitter custom(add, 10, true);
    Draw({&custom});
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(m_Render->GetNumCustomEmitters(), 1);

    RowEmitter e(add, 10);
    m_Render->AddEmitter(&e, false);
    RenderTest::LogLines log;
    Gpu::ResetDeviceCallCounts();
    EXPECT_EQ(m_Render->Render(&m_Camera, nullptr, 3), D3D_OK);
    EXPECT_TRUE(log.Has("WARNING: Particle render: unknown list 3"));
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 0u);
}

namespace
{

uint32_t ImageTicks()
{
    return 99u;
}

class ParticleImageTest : public ParticleRenderTest
{
protected:
    DisplayModeRequest ModeOfTest() const override { return Mode(160, 120); }
};

} // namespace

// The demo's plume and burst ring, loaded by the effect manager, run for 1.5 s of frames from a
// fixed seed and drawn by the particle renderer.
TEST_F(ParticleImageTest, DemoPlumeAndBurstMatchTheReference)
{
    const EffectTickSource previous = SetEffectTickSource(&ImageTicks);
    {
        EffectManager manager;
        const ew::Bytes plume = ew::DemoPlumeEffect(), burst = ew::DemoBurstEffect();
        ASSERT_NE(manager.LoadEffect(ew::kDemoPlumeName, plume.data(), uint32_t(plume.size()), "plume.vef", -1),
                  nullptr);
        ASSERT_NE(manager.LoadEffect(ew::kDemoBurstName, burst.data(), uint32_t(burst.size()), "burst.vef", -1),
                  nullptr);
        SeedRand(5);
        Matrix4 left = Matrix4::IDENTITY, right = Matrix4::IDENTITY;
        left.SetTranslationPart(Vector3(-0.8f, 0, 0) * kDemoScale);
        right.SetTranslationPart(Vector3(0.8f, 0, 0) * kDemoScale);
        IEffect* effects[2] = {manager.CreateEffectByID(ew::EffectID(ew::kDemoPlumeID), &left, nullptr),
                               manager.CreateEffectByID(ew::EffectID(ew::kDemoBurstID), &right, nullptr)};
        ASSERT_NE(effects[0], nullptr);
        ASSERT_NE(effects[1], nullptr);
        for (int frame = 0; frame <= 45; ++frame)
            for (IEffect* e : effects)
            {
                e->Update(float(frame) / 30.0f);
                e->Simulate(float(frame) / 30.0f);
            }

        // Placed and viewed in units of the demo's scale.
        m_Camera.SetPosition(Vector3(0, 1.0f, -3.5f) * kDemoScale);
        m_Camera.SetTarget(Vector3(0, 1.0f, 0) * kDemoScale);
        m_Camera.SetProjection(1.0f, 160.0f / 120.0f, 0.1f * kDemoScale, 100.0f * kDemoScale);
        const float fog[4] = {0, 0, 0, 0};
        m_Render->ResetQueues(false);
        for (IEffect* e : effects)
            e->Render(m_Render.get());
        EXPECT_GE(m_Render->GetNumParticleEmitters(), 3);
        Frame([&]() { m_Render->Render(&m_Camera, fog, ParticleRender::LIST_MAIN); }, 0xFF101820u);
        GpuTest::ExpectFrameMatchesReferenceIn("src/EffectSystem/tests/data", "particles", Device()->PresentedFrame(),
                                               Device()->PresentedWidth(), Device()->PresentedHeight());
        for (IEffect* e : effects)
            e->DeleteThis();
    }
    SetEffectTickSource(previous);
}

TEST_F(ParticleRenderTest, AFailedVertexLockDrawsNothingAndPutsTheDepthWritesBack)
{
    RowEmitter e(TexturedMaterial(ParticleMaterial::BLEND_ADDITIVE), 10);
    RenderTest::LogLines log;
    m_Render->AddEmitter(&e, false);
    const float fog[4] = {0, 0, 0, 0};
    Frame(
        [&]()
        {
            Gpu::ResetDeviceCallCounts();
            Gpu::FailNextDeviceCall(DeviceCall::LockVertexBuffer, D3DERR_INVALIDCALL);
            m_Render->Render(&m_Camera, fog, ParticleRender::LIST_MAIN);
            EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 0u);
            uint32_t zwrite = 0;
            Device()->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
            EXPECT_NE(zwrite, 0u);
        });
    EXPECT_TRUE(log.Has("WARNING: Particle render: the vertices could not be locked"));
    // The next frame draws again.
    Draw({&e});
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 1u);
}
