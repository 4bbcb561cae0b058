// The lamps' light passes on the real server and device: the cube faces a shadow-casting lamp
// renders (only those its casters fall into, none without casters), the tile size and
// indirection cube by the lamp's distance, the light pass over the drawn objects with the map
// bound, a lamp off the screen skipped with its shadow, and the shader files they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ImageWriter.h"
#include "Landscape/LandScape.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/tests/PostEffectsFixture.h"
#include "TerrainWorld/tests/ShadowPassFixture.h"
#include "World/INodeAnimationController.h"
#include "World/VmfNode.h"
#include "game/DemoScale.h"
#include "landscape/LandscapeWriters.h"
#include "mesh/MeshDemo.h"
#include "world/DemoLamps.h"
#include "world/WorldChunkWriters.h"
#include "world/WorldDemo.h"

namespace Vesk::test
{
namespace
{

using namespace worldfile;

constexpr uint32_t kAllFaces = 0xFC00;
constexpr uint32_t kLampMode = 0x2000001;
constexpr uint32_t kShadowBound = 0x80000000u;
constexpr uint32_t kProjectorMode = 0x2000100, kShadowProjectorMode = 0x82000100u;

TEST(LampShadersTest, CompileWithWhatTheLampPassesSet)
{
    struct Case
    {
        const char* file;
        const char* entry;
        const char* profile;
        std::vector<const char*> constants;
    } cases[] = {
        {"LampCaster.vsh", "VS", "vs_2_0", {"TWorldViewProjection", "TWorldView"}},
        {"LampCaster.psh", "PS", "ps_2_0", {"LightParamsQ"}},
        {"LampLight.vsh", "VS", "vs_2_0", {"TWorldViewProjection", "TWorld", "LampWorld"}},
        {"LampLight.psh",
         "PS",
         "ps_2_0",
         {"ShadowBuffer", "IndirectionMap", "LightParamsQ", "DepthBias", "LightColor"}},
        {"ProjectorLight.vsh",
         "VS",
         "vs_2_0",
         {"TWorldViewProjection", "TProjectmapID1", "ProjectorDirection"}},
        {"ProjectorLight.psh", "PS", "ps_2_0", {"ProjectorMap", "LightColor"}},
        {"ProjectorShadow.vsh", "VS", "vs_2_0", {"TWorldViewProjection", "TProjectmapID1", "TProjectmapID2"}},
        {"ProjectorShadow.psh", "PS", "ps_2_0", {"ProjectorMap", "ShadowBuffer", "LightColor", "DepthBias"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        std::ifstream f(std::string(VESK_SOURCE_DIR) + "/tools/databuilder/shaders/" + c.file,
                        std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string text = ss.str();
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find(std::string("<version: ") + c.profile + ">"), std::string::npos);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        ID3DXConstantTable* table = nullptr;
        const HRESULT hr = D3DXCompileShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, c.entry,
                                             c.profile, 0, &code, &errors, &table);
        EXPECT_EQ(hr, D3D_OK) << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer())
                                                    : "");
        ASSERT_NE(table, nullptr);
        for (const char* name : c.constants)
            EXPECT_NE(table->RegisterOf(name), 0xFFFFu) << name;
        for (IUnknown* u :
             {static_cast<IUnknown*>(code), static_cast<IUnknown*>(errors), static_cast<IUnknown*>(table)})
            if (u != nullptr)
                u->Release();
    }
}

class LightPassTest : public ShadowPassTest
{
protected:
    void TearDown() override
    {
        LampStates(false);
        ShadowPassTest::TearDown();
    }
    static LightDesc Lamp(const Vec3& at, float radius)
    {
        LightDesc l;
        l.flags = 0x1 | 0x2 | kAllFaces;
        l.position = at;
        l.radius = radius;
        return l;
    }
    // The hall and the cellar of the fixture, the brushes (casting lamp shadows unless told
    // otherwise) and one shadow-casting lamp.
    bool Load(const std::vector<BrushDesc>& brushes, const LightDesc& lamp, bool cast = true)
    {
        WorldComposer file;
        file.AddChunk(ChunkTag("PROP"), QuadTreeProperties());
        file.AddChunk(ChunkTag("VISA"), VisAreasPayload({BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10}),
                                                         BoxRoomDesc("cellar", {0, 0, 10}, {10, 4, 20})}));
        file.AddChunk(ChunkTag("PRTL"),
                      PortalsPayload({DoorPortalDesc(1, 0, 1, 4.0f, 0.0f, 6.0f, 3.0f, 10.0f)}));
        file.AddChunk(ChunkTag("BRSH"), BrushesPayload(brushes));
        file.AddChunk(ChunkTag("LITS"), LightsChunk({lamp}, 0));
        if (!LoadWorld(file.Build()))
            return false;
        for (int32_t i = 0; i < m_World->m_NumBrushes; ++i)
            if (cast)
                m_World->m_Brushes[i].m_TMFlags |= 0x20;
        m_World->UpdateShadowLight(&m_World->m_Lights[0], false);
        return Prepare();
    }
    // The shader handles and the indirection cubes of the lamp passes.
    bool Prepare()
    {
        // The handles the lamp shaders read, made when the server's table lacks them.
        Shader::Parameters* params = Shader::g_pShaderParameters;
        const float zero[4] = {0, 0, 0, 0};
        // Each in its own entry of the core table, as the demo's common file has them.
        auto sampler = [&](const char* name, int32_t coreIndex)
        {
            int32_t i = params->FindSamplerIndex(name);
            return uint32_t(i >= 0 ? i : params->AddSampler(name, -1, coreIndex << 16, nullptr));
        };
        const int32_t q = params->FindIndex("LightParamsQ");
        m_World->m_ShaderHandles[SHADERH_LIGHTPARAMS_Q] =
            uint32_t(q >= 0 ? q : params->AddFloat4("LightParamsQ", zero));
        m_World->m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER] = sampler("ShadowBuffer", 1);
        m_World->m_ShaderHandles[SHADERH_INDIRECTIONMAP] = sampler("IndirectionMap", 2);
        return InitShadowIndirectionMaps();
    }
    // One light pass frame with the camera at eye looking along z; the brushes given are drawn
    // in this frame.
    const TWorldLampStats& Frame(const Vector3& eye, const std::vector<uint32_t>& drawn, int32_t lamp = 0,
                                 VisibleArea* cameraArea = nullptr)
    {
        TerrainWorld& w = *m_World;
        w.m_ShadowManager = m_Shadow.get();
        w.m_RenderManager = m_Server->GetRenderManager();
        w.m_RenderStamp = 7;
        for (int32_t i = 0; i < w.m_NumBrushes; ++i)
            w.m_Brushes[i].m_RenderStamp = 0;
        for (uint32_t id : drawn)
            BySaveId(id)->m_RenderStamp = 7;
        ViewFrame& frame = w.m_ViewFrames[w.m_RenderViewFrame];
        Camera& camera = frame.m_Camera;
        camera.SetProjection(1.2f, 4.0f / 3.0f, 0.5f, 500.0f);
        camera.SetPosition(eye);
        camera.SetTarget(eye + Vector3(0, 0, 10));
        camera.Update();
        frame.CameraArea = cameraArea;
        frame.m_NumCameraPortalSets = 0;
        w.m_FrameView = camera.GetView();
        w.m_FrameProjection = camera.GetProjection();
        w.m_FrameView.Multiply(w.m_FrameProjection, w.m_FrameViewProjection);
        w.m_FrameEye = eye;
        frame.m_Visible.ResetCounts();
        frame.m_Visible.Add(TERRVIS_LIGHT_CHANNEL, &w.m_Lights[lamp].m_QTreeData);
        m_Server->BeginFrame();
        w.RenderShadowLights(0.0f, 0.016f);
        m_Server->EndFrame();
        return w.m_LampStats;
    }

    // The server's default effect (the crates') with render states for the lamp pass, or without.
    void LampStates(bool on)
    {
        Shader::Effect* effect = m_Server->GetDefaultEffect();
        for (uint32_t key : {kLampMode, kLampMode | kShadowBound, kProjectorMode, kShadowProjectorMode})
            if (on)
                effect->m_StateMap[key] = effect->m_DefaultRenderState;
            else
                effect->m_StateMap.erase(key);
    }

    // A projector at the point looking along z (60 degrees, range 8), with the flags.
    ProjectorLight& Projector(const Vector3& at, uint32_t flags)
    {
        const WorldHandle h = m_World->CreateProjector("beam");
        WorldProjectorParams p;
        p.Mask = WorldProjectorParams::PRJ_POSITION | WorldProjectorParams::PRJ_DIRECTION |
                 WorldProjectorParams::PRJ_FOV | WorldProjectorParams::PRJ_NEAR |
                 WorldProjectorParams::PRJ_RANGE | WorldProjectorParams::PRJ_ASPECT;
        p.Position = at;
        p.Direction = Vector3(0, 0, 1);
        p.Fov = 60.0f;
        p.Near = 0.1f;
        p.Range = 8.0f;
        p.Aspect = 1.0f;
        m_World->SetProjectorParams(h, &p);
        ProjectorLight& light = *m_World->m_ProjectorHandles.Get(h);
        light.m_Flags |= flags;
        m_Projectors.push_back(&light);
        return light;
    }
    // One frame of the projected lights with the projectors made so far visible.
    const TWorldProjectorStats& ProjectorFrame(const Vector3& eye, const std::vector<uint32_t>& drawn)
    {
        Frame(eye, drawn); // the camera, the stamps and the lamp's pass
        TerrainWorld& w = *m_World;
        ViewFrame& frame = w.m_ViewFrames[w.m_RenderViewFrame];
        frame.m_Visible.ResetCounts();
        for (ProjectorLight* p : m_Projectors)
            frame.m_Visible.Add(TERRVIS_PROJECTOR_CHANNEL, &p->m_QTreeData);
        m_Server->BeginFrame();
        w.RenderProjectedLights(0.016f, false);
        m_Server->EndFrame();
        return w.m_ProjectorStats;
    }

    // Makes the world effect's projector passes, plain and shadowed, the crates' effect's states for
    // the key. Each pass takes the picture from the object's first texture, the reversed direction
    // into c20 and the colour into the pixel program's c0, and adds its light (one plus one). The
    // shadowed pass also compares against the projector's depth map with a bias of a thousandth.
    // The fixture draws no opaque pass, so the depth test is off and the far faces are culled
    // here. The shadowed pass's casters write their depth through the sun casters' programs.
    bool ProjectorStates()
    {
        m_ShaderDir = MakeDemoShaderFolder("projector_light");
        Shader::Parameters* params = Shader::g_pShaderParameters;
        const int32_t found = params->FindSamplerIndex("ProjectorMap");
        const uint32_t picture = uint32_t(
            found >= 0 ? found : params->AddSampler("ProjectorMap", -1, Shader::SLOT_OBJECT, nullptr));
        Shader::Effect* effect = m_Server->GetDefaultEffect();
        for (const bool shadowed : {false, true})
        {
            auto* state = new Shader::RenderState;
            state->SetName(shadowed ? "ProjectorShadow" : "ProjectorLight");
            Shader::Pass* pass = state->CreatePass();
            for (const auto& [rs, value] :
                 std::vector<std::pair<D3DRENDERSTATETYPE, uint32_t>>{{D3DRS_ZENABLE, 0},
                                                                      {D3DRS_ALPHABLENDENABLE, 1},
                                                                      {D3DRS_SRCBLEND, D3DBLEND_ONE},
                                                                      {D3DRS_DESTBLEND, D3DBLEND_ONE},
                                                                      {D3DRS_FOGENABLE, 0},
                                                                      {D3DRS_CULLMODE, D3DCULL_CCW}})
                pass->AddRenderState(rs, value, false);
            pass->SetVertexShader(shadowed ? "vs:ProjectorShadow.vsh" : "vs:ProjectorLight.vsh",
                                  int32_t(D3DVS_VERSION(2, 0)), nullptr);
            pass->SetPixelShader(shadowed ? "ps:ProjectorShadow.psh" : "ps:ProjectorLight.psh",
                                 int32_t(D3DPS_VERSION(2, 0)), nullptr);
            pass->SetTexture(0, picture);
            if (shadowed)
            {
                pass->SetTexture(1, m_World->m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER]);
                pass->AddPixelShaderConstant(2, 0.0f, 1.0f, 0.001f, 0.0f);
            }
            using L = Shader::Pass;
            pass->AddLightStream({20, 1, 0, uint8_t(L::LIGHT_POSITION << 4)});
            pass->AddLightStream({0, 1, 0, uint8_t(L::LIGHT_DIFFUSE << 4 | 1)});
            if (!state->Validate())
                return false;
            state->Prepare();
            m_States.push_back(state);
            effect->m_StateMap[shadowed ? kShadowProjectorMode : kProjectorMode] = state;
        }
        auto* caster = new Shader::RenderState;
        caster->SetName("renderShadowMap");
        Shader::Pass* pass = caster->CreatePass();
        pass->AddRenderState(D3DRS_ZENABLE, 1, false);
        pass->AddRenderState(D3DRS_ZWRITEENABLE, 1, false);
        pass->AddRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, false);
        pass->AddRenderState(D3DRS_ALPHABLENDENABLE, 0, false);
        pass->SetVertexShader("vs:CascadeCaster.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);
        pass->SetPixelShader("ps:CascadeCaster.psh", int32_t(D3DPS_VERSION(2, 0)), nullptr);
        if (!caster->Validate())
            return false;
        caster->Prepare();
        m_States.push_back(caster);
        effect->m_SpecialRenderStates[Shader::Effect::SPECIAL_SHADOWMAP] = caster;
        return true;
    }
    void ReleaseProjectorStates()
    {
        Shader::Effect* effect = m_Server->GetDefaultEffect();
        effect->m_SpecialRenderStates[Shader::Effect::SPECIAL_SHADOWMAP] = nullptr;
        effect->m_StateMap.erase(kProjectorMode);
        effect->m_StateMap.erase(kShadowProjectorMode);
        for (Shader::RenderState* s : m_States)
            s->Release();
        m_States.clear();
        RemoveFolder(m_ShaderDir);
    }
    // A picture of one colour (0xAARRGGBB), as the projector's texture.
    static Texture* Picture(const char* name, uint32_t colour)
    {
        const std::string tga =
            imagewriter::Tga(2, 2, [colour](uint32_t, uint32_t, uint32_t, uint32_t) { return colour; });
        void* file = std::malloc(tga.size());
        std::memcpy(file, tga.data(), tga.size());
        if (!VFS_AddMemoryFile(name, file, int(tga.size())))
            return nullptr;
        return g_pRenderSg->CreateTexture(name);
    }
    // The presented pixel (blue, green, red in memory) where a world point falls.
    std::array<int32_t, 3> PixelAt(const Vector3& p)
    {
        const Matrix4& m = m_World->m_FrameViewProjection;
        const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        const uint32_t px = uint32_t(float(m_Server->GetWidth()) * (x / w * 0.5f + 0.5f));
        const uint32_t py = uint32_t(float(m_Server->GetHeight()) * (0.5f - y / w * 0.5f));
        IDirect3DSurface9* target = nullptr;
        std::array<int32_t, 3> rgb{0, 0, 0};
        if (m_Server->GetDevice()->GetRenderTarget(0, &target) != D3D_OK)
            return rgb;
        const uint8_t* bits = target->Bits() + size_t(py) * size_t(target->Pitch()) + size_t(px) * 4;
        rgb = {bits[2], bits[1], bits[0]};
        target->Release();
        return rgb;
    }

    // A one-pass state that blends its programs' colour over the target by the two factors. The
    // fixture draws no opaque pass, so the depth test is off and the far faces are culled here
    // (the world's states draw where the depth is equal to the opaque pass's).
    static Shader::RenderState* BlendedState(const char* name, uint32_t source, uint32_t destination,
                                             const char* vertexShader, const char* pixelShader, Shader::Pass*& pass)
    {
        auto* state = new Shader::RenderState;
        state->SetName(name);
        pass = state->CreatePass();
        for (const auto& [rs, value] :
             std::vector<std::pair<D3DRENDERSTATETYPE, uint32_t>>{{D3DRS_ZENABLE, 0},
                                                                  {D3DRS_ALPHABLENDENABLE, 1},
                                                                  {D3DRS_SRCBLEND, source},
                                                                  {D3DRS_DESTBLEND, destination},
                                                                  {D3DRS_FOGENABLE, 0},
                                                                  {D3DRS_CULLMODE, D3DCULL_CCW}})
            pass->AddRenderState(rs, value, false);
        pass->SetVertexShader(vertexShader, int32_t(D3DVS_VERSION(2, 0)), nullptr);
        pass->SetPixelShader(pixelShader, int32_t(D3DPS_VERSION(2, 0)), nullptr);
        return state;
    }
    // The highlight pass's state ("RenderSelected"): the object's colour vector over what is
    // there, blended by its alpha; null when it does not validate.
    Shader::RenderState* HighlightState()
    {
        m_ShaderDir = MakeDemoShaderFolder("highlight");
        Shader::Pass* pass = nullptr;
        Shader::RenderState* state = BlendedState("RenderSelected", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                                                  "vs:Highlight.vsh", "ps:Highlight.psh", pass);
        using L = Shader::Pass;
        L::DynamicState colour;
        colour.Type = L::DSTATE_PSCONST;
        colour.Count = 1;
        colour.Register = 0;
        for (int32_t k = 0; k < 4; ++k)
            colour.ParamType[k] = L::DSTATE_PARAM_OBJECT, colour.Offset[k] = uint16_t(k);
        pass->AddDynamicState(colour);
        if (!state->Validate())
        {
            state->Release();
            return nullptr;
        }
        state->Prepare();
        return state;
    }

    std::vector<ProjectorLight*> m_Projectors;
    std::vector<Shader::RenderState*> m_States;
    std::string m_ShaderDir;
};

TEST_F(LightPassTest, ALampRendersTheFacesItsCastersFallIntoAndLightsWhatIsDrawn)
{
    ScopedInt size(r_shadowmapsize, 1024);
    // Casters +x of the lamp (face 0) and +z of it (face 4); the third crate is not drawn.
    ASSERT_TRUE(Load({Drawn(1, {7.5f, 2, 5}), Drawn(2, {5, 2, 7.5f}), Drawn(3, {2.5f, 2, 5})},
                     Lamp({5, 2, 5}, 4.0f)));
    LampStates(true);
    struct Case
    {
        const char* what;
        Vector3 eye;
        int32_t tile, cube;
    } cases[] = {
        {"near", {5, 2, -5}, 512, 0},
        {"beyond 250 units", {5, 2, -300}, 256, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TWorldLampStats& s = Frame(c.eye, {1, 2});
        EXPECT_EQ(s.Lights, 1);
        EXPECT_EQ(s.ShadowMaps, 1);
        EXPECT_EQ(s.LastFaces, 0x11u) << "faces 0 and 4 only";
        EXPECT_EQ(s.TileSize, c.tile);
        EXPECT_EQ(s.IndirectionMap, c.cube);
        EXPECT_EQ(s.LastMode, kLampMode | kShadowBound) << "the light pass reads the map";
        EXPECT_EQ(s.LitObjects, 2) << "the crate not drawn this frame is not lit";
        EXPECT_EQ(s.LightPasses, 1);
        EXPECT_TRUE(BySaveId(1)->m_TMState & 0x400);
    }
    // Seen from another room with no portal to look through, the casters' shadows are not seen.
    ASSERT_EQ(BySaveId(1)->m_VisArea, &m_World->m_VisAreas[0]);
    EXPECT_EQ(Frame({5, 2, -5}, {1, 2}, 0, &m_World->m_VisAreas[0]).ShadowMaps, 1)
        << "from the casters' room";
    EXPECT_EQ(Frame({5, 2, -5}, {1, 2}, 0, &m_World->m_VisAreas[1]).ShadowMaps, 0) << "from the cellar";
    // A lamp moved since its set-up gets a full one before it draws.
    TWorldLight& lamp = m_World->m_Lights[0];
    lamp.m_Casters.clear();
    lamp.m_Flags |= TWorldLight::F_SETUP_DIRTY;
    EXPECT_EQ(Frame({5, 2, -5}, {1, 2}).LastFaces, 0x11u);
    EXPECT_EQ(lamp.m_Flags & TWorldLight::F_SETUP_DIRTY, 0u);
    // Drawn only within its view distance (squared), from the lamp to the camera.
    lamp.m_Flags |= TWorldLight::F_VIEW_DISTANCE;
    lamp.m_ViewDistanceSq = 110.0f;
    EXPECT_EQ(Frame({5, 2, -5}, {1, 2}).Lights, 1) << "10 units away";
    lamp.m_ViewDistanceSq = 90.0f;
    EXPECT_EQ(Frame({5, 2, -5}, {1, 2}).Lights, 0);
    lamp.m_Flags &= ~uint32_t(TWorldLight::F_VIEW_DISTANCE);
    // An effect without a lamp state is not drawn in the additive pass: its plain state would
    // paint the crates over the frame.
    LampStates(false);
    const uint32_t draws = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
    Frame({5, 2, -5}, {1, 2});
    EXPECT_EQ(m_World->m_LampStats.LightPasses, 0);
    EXPECT_EQ(m_World->m_LampStats.ShadowMaps, 1) << "its casters still cast";
    EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive) - draws, 2u)
        << "the two faces only";
    // The frame's state is given back: the shadow sampler's texture, blending and depth.
    Shader::Parameters* params = Shader::g_pShaderParameters;
    const uint32_t sampler = m_World->m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER];
    if (sampler != VESK_INVALID)
    {
        EXPECT_NE(params->GetCoreTexture(params->GetSampler(sampler).TextureIndex),
                  m_World->m_ShadowTarget->GetColorTexture());
    }
    EXPECT_EQ(m_Server->GetCurrentRenderTarget(), nullptr);
}

// A node animation that counts the steps the world gives it.
class CountingAnimation : public INodeAnimationController
{
public:
    void Update(float dt) override
    {
        ++steps;
        lastStep = dt;
    }
    int32_t steps = 0;
    float lastStep = 0.0f;
};

// An entity the frame has not drawn but whose room is seen casts for the lamp, posed for the
// frame first, and an entity the frame posed already is not stepped again.
TEST_F(LightPassTest, ALampsNodeCasterIsPosedForTheFrameFirst)
{
    ScopedInt size(r_shadowmapsize, 1024);
    ASSERT_TRUE(Load({Drawn(1, {5, 2, 7.5f})}, Lamp({5, 2, 5}, 4.0f)));
    LampStates(true);
    m_World->Update(0.0f, 0.0f, 0); // the loading thread owns the world
    VmfNode node;
    ASSERT_TRUE(node.LoadModel("skinnedcrate.vmf", 0));
    node.GetModel().m_Skin = 0;
    node.m_CastShadow = 1;
    node.m_Position = Vector3(7.5f, 2, 5);
    node.UpdateLocalTransform();
    node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node.TransformChanged(3);
    m_World->AddNode(&node, 0);
    TWorldNodeData* data = m_World->GetNodeData(&node);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Area, &m_World->m_VisAreas[0]);
    data->CullValues[NODE_CULL_VIEW + m_World->m_RenderViewFrame] = CULL_IN_VIEW; // its room is seen
    CountingAnimation animation;
    node.SetController(1, &animation, false);
    for (const bool posed : {false, true})
    {
        SCOPED_TRACE(posed ? "posed by the frame already" : "not posed yet");
        animation.m_NoticeStamp = 0;
        if (posed)
            animation.RunForFrame(7, 0.5f); // the stamp of the frame below
        animation.steps = 0;
        const TWorldLampStats& s = Frame({5, 2, -5}, {1});
        EXPECT_EQ(s.Casters, 2) << "the crate and the node";
        EXPECT_EQ(s.LastFaces, 0x11u) << "the node's face 0 and the crate's face 4";
        EXPECT_EQ(animation.steps, posed ? 0 : 1);
        EXPECT_TRUE(animation.IsStamped(m_World->m_RenderStamp));
        if (!posed)
        {
            EXPECT_EQ(animation.lastStep, 0.016f) << "the frame's time step";
        }
    }
    node.SetController(1, nullptr, false);
    m_World->RemoveNode(&node);
}

TEST_F(LightPassTest, NoCastersNoMapAndShadowsOffOrOffScreenAsTheSwitchesSay)
{
    ScopedInt size(r_shadowmapsize, 1024);
    // Crates that cast no lamp shadow: the lamp lights them without a map.
    ASSERT_TRUE(Load({Drawn(1, {7.5f, 2, 5}), Drawn(2, {5, 2, 7.5f})}, Lamp({5, 2, 5}, 4.0f), false));
    {
        const TWorldLampStats& s = Frame({5, 2, -5}, {1, 2});
        EXPECT_EQ(s.ShadowMaps, 0);
        EXPECT_EQ(s.LastFaces, 0u);
        EXPECT_EQ(s.LastMode, kLampMode);
        EXPECT_EQ(s.LitObjects, 2);
    }
    FreshWorld();
    ASSERT_TRUE(Load({Drawn(1, {7.5f, 2, 5}), Drawn(2, {5, 2, 7.5f})}, Lamp({5, 2, 5}, 4.0f)));
    {
        // The sun's cascades only: lamps draw no shadow.
        ScopedInt sunOnly(r_shadowmapsize, 1);
        const TWorldLampStats& s = Frame({5, 2, -5}, {1, 2});
        EXPECT_EQ(s.ShadowMaps, 0);
        EXPECT_EQ(s.LastMode, kLampMode);
        EXPECT_EQ(s.LitObjects, 2);
    }
    {
        // Far to the camera's side: its rectangle is empty, so neither shadow nor light.
        const TWorldLampStats& s = Frame({-60, 2, -20}, {1, 2});
        EXPECT_EQ(s.Skipped, 1);
        EXPECT_EQ(s.Lights, 0);
        EXPECT_EQ(s.ShadowMaps, 0);
        EXPECT_EQ(s.Casters, 0);
    }
    {
        // A lamp switched off is passed over.
        m_World->m_Lights[0].m_Flags &= ~uint32_t(TWorldLight::F_ENABLED);
        const TWorldLampStats& s = Frame({5, 2, -5}, {1, 2});
        EXPECT_EQ(s.Lights, 0);
        m_World->m_Lights[0].m_Flags |= TWorldLight::F_ENABLED;
    }
    // Back on: the map again.
    EXPECT_EQ(Frame({5, 2, -5}, {1, 2}).ShadowMaps, 1);
    // Without the lighting shaders' depth scale the lamps are drawn unshadowed, said once.
    RenderTest::LogLines log;
    m_World->m_ShaderHandles[SHADERH_LIGHTPARAMS_Q] = VESK_INVALID;
    EXPECT_EQ(Frame({5, 2, -5}, {1, 2}).ShadowMaps, 0);
    EXPECT_EQ(Frame({5, 2, -5}, {1, 2}).LitObjects, 2);
    EXPECT_EQ(
        log.Count("WARNING: Lamp shadows need the 'LightParamsQ' and 'IndirectionMap' shader handles.."), 1)
        << log.All();
}

// A light switched on or off marks what it reaches to collect its lights again (brushes: state
// 0x2; nodes: their records changed), only when its state changes. Through the world interface's
// switch a shadow-casting lamp marks every brush, hidden ones too, and no node; a plain one the
// brushes not hidden and the nodes. A light change's on/off bit marks the brushes not hidden. A
// brush out of reach is never marked.
TEST_F(LightPassTest, SwitchingALightMarksWhatItReachesToCollectTheirLightsAgain)
{
    ASSERT_TRUE(
        Load({Drawn(1, {6, 2, 3}), Drawn(2, {3, 2, 5}), Drawn(3, {5, 2, 18})}, Lamp({3, 2, 3}, 6.0f)));
    m_World->Update(0.0f, 0.0f, 0); // the loading thread owns the world
    VmfNode node;
    ASSERT_TRUE(node.LoadModel("skinnedcrate.vmf", 0));
    node.m_Position = Vector3(4.0f, 2, 4);
    node.UpdateLocalTransform();
    node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node.TransformChanged(3);
    m_World->AddNode(&node, 0);
    TWorldNodeData* data = m_World->GetNodeData(&node);
    ASSERT_NE(data, nullptr);
    TWorldModel* lit = BySaveId(1);
    TWorldModel* hidden = BySaveId(2);
    TWorldModel* far = BySaveId(3);
    hidden->m_TMFlags |= TMF_NODRAW;
    // The crate's skin is not lightmapped here (see the next test for one that is).
    Skin* skin = lit->GetModel().GetModel()->GetSkin(lit->GetModel().m_Skin);
    ASSERT_NE(skin, nullptr);
    const uint32_t skinFlags = skin->m_Flags;
    skin->m_Flags &= ~0x20u;
    TWorldLight& light = m_World->m_Lights[0];
    const WorldHandle lamp = m_World->GetLightHandle(&light);
    // Brush by brush, then the node; the marks cleared.
    const auto marked = [&]
    {
        std::array<bool, 4> m = {(lit->m_TMState & 0x2u) != 0, (hidden->m_TMState & 0x2u) != 0,
                                 (far->m_TMState & 0x2u) != 0,
                                 (data->State & TWorldNodeData::STATE_CHANGED) != 0};
        for (TWorldModel* b : {lit, hidden, far})
            b->m_TMState &= ~0x2u;
        data->State &= ~TWorldNodeData::STATE_CHANGED;
        return m;
    };
    const std::array<bool, 4> none = {false, false, false, false}, byChange = {true, false, false, false};
    for (const bool shadows : {true, false})
    {
        SCOPED_TRACE(shadows ? "a shadow-casting lamp" : "a plain lamp");
        if (!shadows)
            light.m_Flags &= ~uint32_t(TWorldLight::F_CASTSHADOWS); // its room stays the hall
        const std::array<bool, 4> switched = {true, shadows, false, !shadows};
        marked();
        m_World->EnableLight(lamp, false);
        EXPECT_EQ(marked(), switched) << "switched off";
        m_World->EnableLight(lamp, false);
        EXPECT_EQ(marked(), none) << "already off";
        m_World->EnableLight(lamp, true);
        EXPECT_EQ(marked(), switched) << "switched on";

        WorldLightParams change;
        change.Flags = WorldLightParams::LIR_ONOFF;
        change.On = 1;
        m_World->UpdateLight(lamp, &change);
        EXPECT_EQ(marked(), none) << "on already";
        change.On = 0;
        m_World->UpdateLight(lamp, &change);
        EXPECT_EQ(marked(), byChange) << "the change's on/off bit";
        change.On = 1;
        m_World->UpdateLight(lamp, &change);
        marked();
    }
    skin->m_Flags = skinFlags;
    m_World->RemoveNode(&node);
}

// A shadow-casting lamp switched leaves the light list of a brush in one room whose current skin
// is lightmapped (its room's lights are baked in); a brush over several rooms, or one whose skin
// is not lightmapped, is marked, hidden or not.
TEST_F(LightPassTest, SwitchingAShadowLampLeavesTheBakedLightsOfALightmappedOneRoomBrush)
{
    ASSERT_TRUE(Load({Drawn(1, {6, 2, 3}), Drawn(2, {3, 2, 5})}, Lamp({3, 2, 3}, 6.0f)));
    m_World->Update(0.0f, 0.0f, 0);
    TWorldModel* brush = BySaveId(1);
    TWorldModel* hidden = BySaveId(2);
    hidden->m_TMFlags |= TMF_NODRAW;
    ASSERT_NE(brush->GetModel().GetModel(), nullptr);
    Skin* skin = brush->GetModel().GetModel()->GetSkin(brush->GetModel().m_Skin);
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(hidden->GetModel().GetModel(), brush->GetModel().GetModel()); // one skin for both
    const uint32_t skinFlags = skin->m_Flags;
    TWorldLight& light = m_World->m_Lights[0];
    ASSERT_NE(light.m_Flags & TWorldLight::F_CASTSHADOWS, 0u);
    const WorldHandle lamp = m_World->GetLightHandle(&light);
    struct Case
    {
        bool lightmapped, manyRooms, marked;
    };
    for (const Case& c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true},
                          Case{false, true, true}})
    {
        SCOPED_TRACE(testing::Message() << "lightmapped " << c.lightmapped << ", many rooms " << c.manyRooms);
        skin->m_Flags = c.lightmapped ? (skinFlags | 0x20u) : (skinFlags & ~0x20u);
        for (TWorldModel* b : {brush, hidden})
        {
            b->m_TMFlags = c.manyRooms ? (b->m_TMFlags | 0x1000000u) : (b->m_TMFlags & ~0x1000000u);
            b->m_TMState &= ~0x2u;
        }
        m_World->EnableLight(lamp, (light.m_Flags & 0x1u) == 0);
        EXPECT_EQ((brush->m_TMState & 0x2u) != 0, c.marked);
        EXPECT_EQ((hidden->m_TMState & 0x2u) != 0, c.marked) << "hidden";
    }
    // A plain lamp marks the lightmapped brush in view all the same.
    skin->m_Flags = skinFlags | 0x20u;
    light.m_Flags &= ~uint32_t(TWorldLight::F_CASTSHADOWS);
    brush->m_TMFlags &= ~0x1000000u;
    brush->m_TMState &= ~0x2u;
    m_World->EnableLight(lamp, (light.m_Flags & 0x1u) == 0);
    EXPECT_NE(brush->m_TMState & 0x2u, 0u) << "a plain lamp";
    skin->m_Flags = skinFlags;
}

TEST_F(LightPassTest, TheDemoStoreLampCastsItsCratesShadows)
{
    ScopedInt size(r_shadowmapsize, 1024);
    std::vector<std::unique_ptr<MemoryWorldFile>> models;
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        if (f.path == writers::kDemoCrateModelPath)
            models.push_back(std::make_unique<MemoryWorldFile>(f.path.c_str(), f.data, false));
    ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile()));
    ASSERT_TRUE(Prepare());
    int32_t lamp = -1;
    for (int32_t i = 0; i < m_World->GetNumLights(); ++i)
        if (m_World->m_Lights[i].m_ID == kDemoShadowLampId)
            lamp = i;
    ASSERT_GE(lamp, 0);
    TWorldLight& light = m_World->m_Lights[lamp];
    EXPECT_NE(light.m_Flags & TWorldLight::F_CASTSHADOWS, 0u);
    EXPECT_NE(light.m_Blink, nullptr) << "it flickers";
    EXPECT_EQ(light.m_AreaProxy.Area, &m_World->m_VisAreas[1]) << "in the store";
    int32_t casting = 0;
    for (const TWorldLight::ShadowCaster& c : light.m_Casters)
        for (uint32_t id : kDemoLampCasterSaveIds)
            casting += c.Brush->m_SaveID == id && c.FaceMask != 0 ? 1 : 0;
    EXPECT_EQ(casting, 2);
    // Seen from the hall's door, the lamp renders its cube shadow.
    const TWorldLampStats& s =
        Frame(Vector3(0, 2, -3) * kDemoScale, {kDemoLampCasterSaveIds[0], kDemoLampCasterSaveIds[1]}, lamp);
    EXPECT_EQ(s.ShadowMaps, 1);
    EXPECT_NE(s.LastFaces, 0u);
}

// A lamp without a cube shadow adds its colour over the crate it reaches through the world
// effect's lamp programs: the light pass sets the lamp's world position, the light streams carry
// its colour and reach into the programs' registers. In front of the crate's near face it lights it
// in its colour; behind the crate it does not (the face turns away from it).
TEST_F(LightPassTest, ALitCrateGetsTheLampsAdditivePassInTheLampsColour)
{
    const bool shadowmaps = r_shadowmaps.GetBool();
    r_shadowmaps.SetBool(false);
    const std::string dir = MakeDemoShaderFolder("lamp_light");
    Shader::Pass* pass = nullptr;
    Shader::RenderState* state = BlendedState("LampLight", D3DBLEND_ONE, D3DBLEND_ONE, "vs:LampLight.vsh",
                                              "ps:LampLightOpen.psh", pass);
    using L = Shader::Pass;
    pass->AddLightStream({20, 1, 0, uint8_t(L::LIGHT_POSITION << 4)});
    pass->AddLightStream({0, 1, 0, uint8_t(L::LIGHT_DIFFUSE << 4 | 1)});
    pass->AddLightStream({1, 1, 0, uint8_t(L::LIGHT_ATTENUATION << 4 | 1)});
    ASSERT_TRUE(state->Validate());
    state->Prepare();
    Shader::Effect* effect = m_Server->GetDefaultEffect();

    struct Case
    {
        const char* name;
        Vec3 lamp;
        bool lit;
    } cases[] = {{"in front of the near face", {5, 2, 2.5f}, true},
                 {"behind the crate", {5, 2, 7.5f}, false}};
    LightDesc desc = Lamp(cases[0].lamp, 6.0f);
    desc.diffuse = {0.5f, 0.25f, 0.125f, 1.0f};
    ASSERT_TRUE(Load({Drawn(1, {5, 2, 5})}, desc));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TWorldLight& lamp = m_World->m_Lights[0];
        lamp.m_Position = Vector3(c.lamp[0], c.lamp[1], c.lamp[2]);
        lamp.m_Render.RefreshStamp = 0;
        m_World->UpdateShadowLight(&lamp, false);
        effect->m_StateMap[kLampMode] = state;
        IDirect3DDevice9* device = m_Server->GetDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        const TWorldLampStats& s = Frame({5, 2, -5}, {1});
        effect->m_StateMap.erase(kLampMode);
        EXPECT_EQ(s.LightPasses, 1);
        EXPECT_EQ(s.LastMode, kLampMode);
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
        const uint8_t* bits = target->Bits();
        const auto pixel = [&](uint32_t x, uint32_t y)
        { return bits + size_t(y) * size_t(target->Pitch()) + x * 4; };
        const uint8_t* centre = pixel(m_Server->GetWidth() / 2, m_Server->GetHeight() / 2);
        const uint8_t* corner = pixel(2, 2);
        // Blue, green, red in memory.
        if (c.lit)
        {
            // The crate's neutral tint doubles the colour; the face is 2 units from the lamp
            // of radius 6: 1 - (2 / 6)^2 of it.
            EXPECT_NEAR(centre[2], 255 * 0.5 * 2 * (1 - 1 / 9.0), 6.0) << "red";
            EXPECT_NEAR(centre[1] * 2.0, centre[2], 6.0) << "green is half the red";
            EXPECT_NEAR(centre[0] * 4.0, centre[2], 12.0) << "blue a quarter";
        }
        else
            EXPECT_EQ(centre[0] + centre[1] + centre[2], 0);
        EXPECT_EQ(corner[0] + corner[1] + corner[2], 0) << "nothing beside the crate";
        target->Release();
    }
    state->Release();
    RemoveFolder(dir);
    r_shadowmaps.SetBool(shadowmaps);
}

// The lamp's and the projector's passes draw a crate at the level of detail the frame drew it
// at: their equal depth test meets only the geometry the frame drew. Here the crates' effect has
// the passes' states at its second level alone, so a pass queued at the first draws nothing.
TEST_F(LightPassTest, ADistantCrateIsLitAtTheLevelOfDetailTheFrameDrewItAt)
{
    const bool shadowmaps = r_shadowmaps.GetBool();
    r_shadowmaps.SetBool(false);
    ASSERT_TRUE(Load({Drawn(1, {5, 2, 5})}, Lamp({5, 2, 2.5f}, 6.0f)));
    m_World->Update(0.0f, 0.0f, 0); // the loading thread owns the world
    Shader::Effect* effect = m_Server->GetDefaultEffect();
    ASSERT_EQ(effect->GetNumLods(), 0);
    auto* far = new Shader::Effect;
    for (uint32_t key : {kLampMode, kProjectorMode})
        far->m_StateMap[key] = effect->m_DefaultRenderState; // borrowed, handed back below
    ASSERT_TRUE(effect->AddLod(far));
    Projector({5, 2, 2}, ProjectorLight::F_LIGHTS_NODES);
    // A model node beside the crate, in the lamp's reach and the projector's beam.
    VmfNode node;
    ASSERT_TRUE(node.LoadModel("skinnedcrate.vmf", 0));
    node.GetModel().m_Skin = 0;
    node.m_Position = Vector3(4.2f, 2, 4);
    node.UpdateLocalTransform();
    node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node.TransformChanged(3);
    m_World->AddNode(&node, 0);
    TWorldNodeData* data = m_World->GetNodeData(&node);
    ASSERT_NE(data, nullptr);
    TWorldModel* crate = BySaveId(1);
    const struct
    {
        uint8_t crate, node;
        int32_t passes;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "crate " << int(c.crate) << ", node " << int(c.node));
        crate->m_Render.Lod = c.crate;
        data->Render.Lod = c.node;
        node.SetDrawFrame(7); // the stamp of the frames below
        const TWorldProjectorStats& s = ProjectorFrame({5, 2, -5}, {1});
        EXPECT_EQ(m_World->m_LampStats.LightPasses, c.passes) << "the lamp";
        EXPECT_EQ(s.Plain, 1);
        EXPECT_EQ(s.Passes, c.passes) << "the projector";
    }
    m_World->RemoveNode(&node);
    effect->m_Lods[0] = nullptr;
    effect->m_NumLods = 0;
    far->m_StateMap.clear();
    far->Release();
    r_shadowmaps.SetBool(shadowmaps);
}

// The same lamp over a crate placed four times its size: the falloff follows the lamp's distance
// in the world, not in the crate's own units, so it ends at the lamp's radius on a scaled object.
TEST_F(LightPassTest, AScaledCrateIsLitByTheLampsWorldDistance)
{
    const bool shadowmaps = r_shadowmaps.GetBool();
    r_shadowmaps.SetBool(false);
    const std::string dir = MakeDemoShaderFolder("lamp_scaled");
    Shader::Pass* pass = nullptr;
    Shader::RenderState* state = BlendedState("LampLight", D3DBLEND_ONE, D3DBLEND_ONE, "vs:LampLight.vsh",
                                              "ps:LampLightOpen.psh", pass);
    using L = Shader::Pass;
    pass->AddLightStream({20, 1, 0, uint8_t(L::LIGHT_POSITION << 4)});
    pass->AddLightStream({0, 1, 0, uint8_t(L::LIGHT_DIFFUSE << 4 | 1)});
    pass->AddLightStream({1, 1, 0, uint8_t(L::LIGHT_ATTENUATION << 4 | 1)});
    ASSERT_TRUE(state->Validate());
    state->Prepare();
    Shader::Effect* effect = m_Server->GetDefaultEffect();

    // The crate spans z 3..7; its near face's centre is (5, 2, 3).
    struct Case
    {
        const char* name;
        Vec3 lamp;
        double falloff; // 1 - (distance / 6)^2
    } cases[] = {{"two units before the face", {5, 2, 1}, 1 - 4 / 36.0},
                 {"half a unit before the face", {5, 2, 2.5f}, 1 - 0.25 / 36.0}};
    BrushDesc crate = Drawn(1, {5, 2, 5});
    crate.scale = {4.0f, 4.0f, 4.0f};
    LightDesc desc = Lamp(cases[0].lamp, 6.0f);
    desc.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_TRUE(Load({crate}, desc));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TWorldLight& lamp = m_World->m_Lights[0];
        lamp.m_Position = Vector3(c.lamp[0], c.lamp[1], c.lamp[2]);
        lamp.m_Render.RefreshStamp = 0;
        m_World->UpdateShadowLight(&lamp, false);
        effect->m_StateMap[kLampMode] = state;
        IDirect3DDevice9* device = m_Server->GetDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        const TWorldLampStats& s = Frame({5, 2, -12}, {1});
        effect->m_StateMap.erase(kLampMode);
        EXPECT_EQ(s.LightPasses, 1);
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
        const uint8_t* bits = target->Bits();
        const uint8_t* centre = bits + size_t(m_Server->GetHeight() / 2) * size_t(target->Pitch()) +
                                size_t(m_Server->GetWidth() / 2) * 4;
        // The crate's neutral tint doubles the lamp's grey to white before the falloff.
        EXPECT_NEAR(centre[2], 255 * c.falloff, 6.0) << "red";
        EXPECT_NEAR(centre[0], 255 * c.falloff, 6.0) << "blue";
        target->Release();
    }
    state->Release();
    RemoveFolder(dir);
    r_shadowmaps.SetBool(shadowmaps);
}

TEST(ProjectorLightTest, NameVideoBlinkAndShadowMapSize)
{
    ProjectorLight p;
    p.SetName("a-name-of-thirty-characters-xx");
    EXPECT_STREQ(p.GetName(), "a-name-of-thirty-charac");
    EXPECT_FALSE(p.BindVideo("movies:intro.bik", 0)) << "no video factory";
    EXPECT_TRUE(p.BindVideo(nullptr, 0));
    EXPECT_EQ(p.GetCurrentTexture(), nullptr);
    EXPECT_TRUE(p.SetTexture(nullptr)) << "no name: no texture, and nothing failed";
    EXPECT_EQ(p.GetCurrentTexture(), nullptr);
    TWorldLight::BlinkEffect blink;
    p.m_Color = Vector3(0, 0, 0);
    p.AttachBlink(&blink);
    EXPECT_EQ(blink.ColorScale, 0.0f) << "a black projector's specular factor";
    p.m_Color = Vector3(3, 0, 4);
    p.AttachBlink(&blink);
    EXPECT_FLOAT_EQ(blink.ColorScale, 1.0f / 5.0f);
    p.m_Color = Vector3(9, 9, 9);
    p.AttachBlink(nullptr);
    EXPECT_EQ(p.m_Color.z, 4.0f) << "the base colour back";
    EXPECT_EQ(p.m_Blink, nullptr);
    p.SetEnabled(false);
    EXPECT_NE(p.m_Flags & ProjectorLight::F_OFF, 0u);
    p.SetEnabled(true);
    EXPECT_EQ(p.m_Flags & ProjectorLight::F_OFF, 0u);

    struct Case
    {
        uint32_t flags;
        float distance;
        int32_t size;
    } cases[] = {
        {0, 100.0f, 1024},    {0, 300.0f, 512},     {0, 600.0f, 384},     {0, 250.0f, 1024},
        {0x400, 100.0f, 512}, {0x400, 300.0f, 384}, {0x400, 600.0f, 384},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectorShadowMapSize(c.flags, c.distance), c.size) << c.flags << " at " << c.distance;
}

TEST(ProjectorLightTest, TheTextureMatrixMapsTheViewCentreToTheMiddle)
{
    ProjectorLight p;
    p.m_Camera.SetProjection(1.0f, 1.0f, 0.1f, 10.0f);
    p.m_Camera.SetPosition(Vector3(1, 2, 3));
    p.m_Camera.SetTarget(Vector3(1, 2, 8));
    ASSERT_TRUE(p.UpdateFrustum());
    const Vector3 centre(1, 2, 6);
    const Matrix4& m = p.m_TextureMatrix;
    const float w = centre.x * m.m[0][3] + centre.y * m.m[1][3] + centre.z * m.m[2][3] + m.m[3][3];
    const Vector3 t = m.TransformPoint(centre) * (1.0f / w);
    EXPECT_NEAR(t.x, 0.5f, 1e-5f);
    EXPECT_NEAR(t.y, 0.5f, 1e-5f);
    EXPECT_NEAR(p.m_LightRecord.Position[2], -1.0f, 1e-6f) << "minus the direction";
    EXPECT_LE(p.m_FrustumBox.min.z, 3.2f);
    EXPECT_GE(p.m_FrustumBox.max.z, 12.9f);

    // The corners are the clip cube's, in their order, taken back into the world; the box is
    // theirs exactly.
    const float clip[8][3] = {{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1},
                              {-1, 1, 1},  {1, 1, 1},  {-1, -1, 1},  {1, -1, 1}};
    Matrix4 viewProjection;
    p.m_Camera.GetView().Multiply(p.m_Camera.GetProjection(), viewProjection);
    Box3 box{Vector3(1e7f, 1e7f, 1e7f), Vector3(-1e7f, -1e7f, -1e7f)};
    for (int32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        const Vector3& c = p.m_Corners[i];
        const Matrix4& v = viewProjection;
        const float cw = c.x * v.m[0][3] + c.y * v.m[1][3] + c.z * v.m[2][3] + v.m[3][3];
        const Vector3 back = v.TransformPoint(c) * (1.0f / cw);
        EXPECT_NEAR(back.x, clip[i][0], 1e-3f);
        EXPECT_NEAR(back.y, clip[i][1], 1e-3f);
        EXPECT_NEAR(back.z, clip[i][2], 1e-3f);
        box.min = Vector3(std::min(box.min.x, c.x), std::min(box.min.y, c.y), std::min(box.min.z, c.z));
        box.max = Vector3(std::max(box.max.x, c.x), std::max(box.max.y, c.y), std::max(box.max.z, c.z));
    }
    EXPECT_EQ(p.m_FrustumBox.min.x, box.min.x);
    EXPECT_EQ(p.m_FrustumBox.max.y, box.max.y);
    EXPECT_EQ(p.m_FrustumBox.min.z, box.min.z);
}

TEST_F(LightPassTest, ProjectorsSkipOnceShadowWhenAskedAndOverflowUnshadowed)
{
    ScopedInt size(r_shadowmapsize, 1024);
    ASSERT_TRUE(Load({Drawn(1, {5, 2, 6}), Drawn(2, {6, 2, 7})}, Lamp({5, 2, 5}, 1.0f)));
    LampStates(true);
    ProjectorLight& plain = Projector({5, 2, 2}, 0);
    {
        const TWorldProjectorStats& s = ProjectorFrame({5, 2, -5}, {1, 2});
        EXPECT_EQ(s.Plain, 1);
        EXPECT_EQ(s.LitObjects, 2) << "its two drawn receivers";
        EXPECT_EQ(s.Passes, 1);
    }
    EXPECT_EQ(ProjectorFrame({5, 2, -5}, {2}).LitObjects, 1) << "only what is drawn this frame";
    // Skipped for exactly one frame.
    plain.m_Flags |= ProjectorLight::F_SKIP_NEXT_FRAME;
    EXPECT_EQ(ProjectorFrame({5, 2, -5}, {1, 2}).Skipped, 1);
    EXPECT_EQ(ProjectorFrame({5, 2, -5}, {1, 2}).Plain, 1);

    // A shadow projector: its map (1024 near), then its lit pass.
    plain.m_Flags |= ProjectorLight::F_CASTS_SHADOWS;
    BySaveId(1)->m_TMFlags |= 0x400;
    {
        const TWorldProjectorStats& s = ProjectorFrame({5, 2, -5}, {1, 2});
        EXPECT_EQ(s.Plain, 0);
        EXPECT_EQ(s.Shadowed, 1);
        EXPECT_EQ(s.Casters, 1);
        EXPECT_EQ(s.ShadowMaps, 1);
        EXPECT_EQ(s.LastMapSize, 1024);
        EXPECT_EQ(s.LitObjects, 2);
    }
    {
        ScopedInt sunOnly(r_shadowmapsize, 1);
        const TWorldProjectorStats& s = ProjectorFrame({5, 2, -5}, {1, 2});
        EXPECT_EQ(s.Shadowed, 0);
        EXPECT_EQ(s.Plain, 1) << "drawn unshadowed";
    }
    // Beyond the list's 32 a shadow projector is drawn unshadowed, nothing written past it.
    for (int32_t i = 0; i < 32; ++i)
        Projector({5, 2, 2}, ProjectorLight::F_CASTS_SHADOWS);
    {
        const TWorldProjectorStats& s = ProjectorFrame({5, 2, -5}, {1, 2});
        EXPECT_EQ(s.Shadowed, 32);
        EXPECT_EQ(s.Unshadowed, 1);
        EXPECT_EQ(s.Plain, 1);
    }
}

// A projector throws its picture in its colour onto the crate face it lights, only inside its
// frustum: the beam of 10 degrees covers the middle of the face and leaves its edge dark; turned
// away, it lights nothing. The crate's neutral tint doubles the colour.
TEST_F(LightPassTest, AProjectorThrowsItsPictureOntoWhatItLightsWithinItsFrustum)
{
    const bool shadowmaps = r_shadowmaps.GetBool();
    r_shadowmaps.SetBool(false);
    ASSERT_TRUE(Load({Drawn(1, {5, 2, 5})}, Lamp({50, 2, 50}, 1.0f)));
    ASSERT_TRUE(ProjectorStates());
    ProjectorLight& beam = Projector({5, 2, 2}, 0);
    beam.m_Camera.SetProjection(10.0f * 3.14159265f / 180.0f, 1.0f, 0.1f, 8.0f);
    ASSERT_TRUE(beam.UpdateFrustum());
    beam.m_Color = Vector3(0.25f, 0.25f, 0.25f);
    beam.m_Texture = Picture("projector-picture.tga", 0xFFFF8040u);
    ASSERT_NE(beam.m_Texture, nullptr);
    m_Server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(ProjectorFrame({5, 2, -5}, {1}).Plain, 1);
    const std::array<int32_t, 3> centre = PixelAt({5, 2, 4.5f});
    EXPECT_NEAR(centre[0], 255 * 0.25 * 2, 6) << "red: the picture's 1 in the colour";
    EXPECT_NEAR(centre[1], 255 * 0.25 * 2 * 128 / 255.0, 6) << "green";
    EXPECT_NEAR(centre[2], 255 * 0.25 * 2 * 64 / 255.0, 6) << "blue";
    const std::array<int32_t, 3> edge = PixelAt({5.4f, 2, 4.5f});
    EXPECT_EQ(edge[0] + edge[1] + edge[2], 0) << "the face outside the beam";

    // Turned round, the crate lies behind it.
    beam.m_Camera.SetTarget(Vector3(5, 2, -8));
    ASSERT_TRUE(beam.UpdateFrustum());
    m_Server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ProjectorFrame({5, 2, -5}, {1});
    const std::array<int32_t, 3> behind = PixelAt({5, 2, 4.5f});
    EXPECT_EQ(behind[0] + behind[1] + behind[2], 0);
    ReleaseProjectorStates();
    VFS_RemoveMemoryFile("projector-picture.tga", 1);
    r_shadowmaps.SetBool(shadowmaps);
}

// A shadow projector looking along x past a caster onto a crate behind it: the crate's lit face
// stays dark where the caster's depth is in the projector's map, and is lit without the caster.
TEST_F(LightPassTest, AShadowProjectorsCasterDarkensTheCrateBehindIt)
{
    ScopedInt size(r_shadowmapsize, 1024);
    const bool shadowmaps = r_shadowmaps.GetBool();
    r_shadowmaps.SetBool(true);
    ASSERT_TRUE(Load({Drawn(1, {5.5f, 2, 3}), Drawn(2, {8, 2, 3})}, Lamp({50, 2, 50}, 1.0f), false));
    ASSERT_TRUE(ProjectorStates());
    ProjectorLight& beam = Projector({3, 2, 3}, ProjectorLight::F_CASTS_SHADOWS);
    beam.m_Camera.SetTarget(Vector3(10, 2, 3));
    ASSERT_TRUE(beam.UpdateFrustum());
    beam.m_ReceiverStamp = ~0u; // its receivers gathered again for the turned frustum
    beam.m_Color = Vector3(0.25f, 0.25f, 0.25f);
    beam.m_Texture = Picture("projector-white.tga", 0xFFFFFFFFu);
    ASSERT_NE(beam.m_Texture, nullptr);
    struct Case
    {
        const char* name;
        bool casts;
        bool lit;
    } cases[] = {{"no caster", false, true}, {"behind the caster", true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TWorldModel* caster = BySaveId(1);
        caster->m_TMFlags = c.casts ? (caster->m_TMFlags | 0x400u) : (caster->m_TMFlags & ~0x400u);
        m_Server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        const TWorldProjectorStats& s = ProjectorFrame({5, 2, -5}, {1, 2});
        EXPECT_EQ(s.Shadowed, 1);
        EXPECT_EQ(s.Casters, c.casts ? 1 : 0);
        const std::array<int32_t, 3> face = PixelAt({7.5f, 2, 3.2f});
        if (c.lit)
            EXPECT_NEAR(face[0], 255 * 0.25 * 2, 6);
        else
            EXPECT_EQ(face[0] + face[1] + face[2], 0);
    }
    ReleaseProjectorStates();
    VFS_RemoveMemoryFile("projector-white.tga", 1);
    r_shadowmaps.SetBool(shadowmaps);
}

// A shadow-casting lamp looking along x past a crate onto a second crate: with the first crate
// among its casters the second's lit face is dark (its faces' map, read through the indirection
// cube, holds the nearer caster), without it the face is lit (its own depth in the map stays
// within the comparison bias).
TEST_F(LightPassTest, AShadowedLampDarkensTheCrateBehindItsCaster)
{
    const bool shadowmaps = r_shadowmaps.GetBool();
    r_shadowmaps.SetBool(true);
    ScopedInt size(r_shadowmapsize, 1024);
    LightDesc desc = Lamp({3, 2, 3}, 6.0f);
    desc.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    // The caster's face 2.5 units from the lamp, the lit one 4: in the faces' depth range the
    // caster is at 0.72, beyond the lit face's distance over the radius (0.67).
    ASSERT_TRUE(Load({Drawn(1, {6, 2, 3}), Drawn(2, {7.5f, 2, 3})}, desc));
    ASSERT_TRUE(ProjectorStates()); // the casters' programs
    Shader::Parameters* params = Shader::g_pShaderParameters;
    auto* state = new Shader::RenderState;
    state->SetName("LampShadow");
    Shader::Pass* pass = state->CreatePass();
    for (const auto& [rs, value] :
         std::vector<std::pair<D3DRENDERSTATETYPE, uint32_t>>{{D3DRS_ZENABLE, 0},
                                                              {D3DRS_ALPHABLENDENABLE, 1},
                                                              {D3DRS_SRCBLEND, D3DBLEND_ONE},
                                                              {D3DRS_DESTBLEND, D3DBLEND_ONE},
                                                              {D3DRS_FOGENABLE, 0},
                                                              {D3DRS_CULLMODE, D3DCULL_CCW}})
        pass->AddRenderState(rs, value, false);
    pass->SetVertexShader("vs:LampLight.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);
    pass->SetPixelShader("ps:LampLight.psh", int32_t(D3DPS_VERSION(2, 0)), nullptr);
    pass->SetTexture(0, m_World->m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER]);
    pass->SetTexture(1, m_World->m_ShaderHandles[SHADERH_INDIRECTIONMAP]);
    using L = Shader::Pass;
    pass->AddLightStream({20, 1, 0, uint8_t(L::LIGHT_POSITION << 4)});
    pass->AddLightStream({0, 1, 0, uint8_t(L::LIGHT_DIFFUSE << 4 | 1)});
    for (const auto& [reg, name] :
         std::vector<std::pair<uint8_t, const char*>>{{1, "LightParamsQ"}, {2, "DepthBias"}})
    {
        const float zero[4] = {0, 0, 0, 0};
        const int32_t found = params->FindIndex(name);
        const uint32_t h = uint32_t(found >= 0 ? found : params->AddFloat4(name, zero));
        L::DynamicState d;
        d.Type = L::DSTATE_PSCONST;
        d.Count = 1;
        d.Register = reg;
        for (int32_t k = 0; k < 4; ++k)
            d.ParamType[k] = L::DSTATE_PARAM_FLOAT4, d.Param[k] = h, d.Offset[k] = uint16_t(k);
        pass->AddDynamicState(d);
    }
    if (m_World->m_ShaderHandles[SHADERH_DEPTHBIAS] == VESK_INVALID)
        m_World->m_ShaderHandles[SHADERH_DEPTHBIAS] = uint32_t(params->FindIndex("DepthBias"));
    ASSERT_TRUE(state->Validate());
    state->Prepare();
    Shader::Effect* effect = m_Server->GetDefaultEffect();
    effect->m_StateMap[kLampMode | kShadowBound] = state;

    struct Case
    {
        const char* name;
        bool casts;
        bool lit;
    } cases[] = {{"no caster between", false, true}, {"behind the caster", true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TWorldModel* caster = BySaveId(1);
        caster->m_TMFlags = c.casts ? (caster->m_TMFlags | 0x20u) : (caster->m_TMFlags & ~0x20u);
        m_World->UpdateShadowLight(&m_World->m_Lights[0], false);
        m_Server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        const TWorldLampStats& s = Frame({5, 2, -5}, {1, 2});
        EXPECT_EQ(s.LastMode, kLampMode | kShadowBound);
        EXPECT_EQ(s.ShadowMaps, 1);
        const std::array<int32_t, 3> face = PixelAt({7, 2, 3.2f});
        if (c.lit)
            EXPECT_NEAR(face[0], 255 * 0.5 * 2 * (1 - 16 / 36.0), 8);
        else
            EXPECT_EQ(face[0] + face[1] + face[2], 0);
    }
    effect->m_StateMap.erase(kLampMode | kShadowBound);
    state->Release();
    ReleaseProjectorStates();
    r_shadowmaps.SetBool(shadowmaps);
}

// The highlight pass redraws a crate drawn this frame that carries a highlight colour in it over
// its own pixels (its alpha quartered back from the four times the world hands), and leaves the
// crate beside it, with no highlight colour, and a highlighted crate not drawn this frame alone.
// The landscape under a lamp that lights the terrain (flag 0x80) and under a static projector
// that lights it (flags 0x8 | 0x4): the patches the frame drew get the light's pass from the
// landscape under the light's own state of its effect; a patch of another frame, an effect
// without the state, the terrain switched off or a lamp without the flag draw none. The
// projector's matrices are handed to the landscape for its pass and its own put back after.
TEST_F(LightPassTest, TheLandscapeUnderALampOrAProjectorGetsItsPassUnderTheLightsState)
{
    const bool shadowmaps = r_shadowmaps.GetBool();
    r_shadowmaps.SetBool(false);
    LightDesc lamp = Lamp({5, 2, 5}, 6.0f);
    lamp.flags = 0x1 | 0x80;
    ASSERT_TRUE(Load({Drawn(1, {5, 2, 6})}, lamp, false));
    // One patch, the hall's floor, in static buffers.
    landscape::TerrainMesh mesh;
    mesh.NumTexChannels = 2; // a vertex format the landscape writes
    mesh.Materials = {landscape::MaterialDesc{}};
    mesh.Root = landscape::InnerNode({landscape::LeafNode({landscape::FlatLeaf(0, 0, 10, 10, 0, 2)}),
                                      landscape::LeafNode({landscape::FlatLeaf(40, 40, 50, 50, 0, 2)}),
                                      landscape::LeafNode({landscape::FlatLeaf(60, 60, 70, 70, 0, 2)}),
                                      landscape::LeafNode({landscape::FlatLeaf(80, 80, 90, 90, 0, 2)})});
    MemoryWorldFile landFile("lightland/land.vlnd", landscape::TerrainChunk(mesh), false);
    const char* const effect =
        "renderstate Default = { pass P0 = { ZENABLE = FALSE; }; };\n"
        "renderstate Lamp = { condition = { id = 0x02000001; }; pass P0 = { ZENABLE = FALSE; }; };\n"
        "renderstate Projector = { condition = { id = 0x02000100; }; pass P0 = { ZENABLE = FALSE; }; };\n";
    MemoryWorldFile effectFile("lightland/land.vfx", Bytes(effect, effect + std::strlen(effect)), false);
    auto* land = new LandScape();
    m_World->m_Terrain = land; // the world lets it go
    ASSERT_TRUE(land->Load(landFile.Name(),
                           LandScape::BUFFER_STATIC_VERTICES | LandScape::BUFFER_STATIC_INDICES,
                           LandScape::kNoFormatOverride));
    ASSERT_TRUE(land->SetShader(effectFile.Name()));
    QuadTreeMesh::Node* floor = land->GetTerrainMesh()->GetRoot()->Children[0];
    // Seen as the frames below see it.
    Camera above;
    above.SetProjection(1.2f, 4.0f / 3.0f, 0.5f, 500.0f);
    above.SetPosition(Vector3(5, 2, -5));
    above.SetTarget(Vector3(5, 2, 5));
    above.Update();
    std::vector<LandScape::RenderLeaf> entries(LandScape::MAX_RENDER_LEAFS);
    const int32_t collected = land->CollectLeaves(&above, entries.data());
    ASSERT_GT(collected, 0);
    for (int32_t i = 0; i < collected; ++i)
        entries[size_t(i)].Path = LandScape::PATH_SORTED;
    land->SetRenderLeafs(entries.data(), collected);
    ASSERT_TRUE(land->Prepare(&above));
    ASSERT_NE(floor->Drawn, nullptr);
    m_World->m_Lights[0].m_Box = {{0, -1, 0}, {10, 5, 10}};

    struct Case
    {
        const char* what;
        uint32_t lampFlags;
        uint32_t patchFrame; // the frame that drew the patch (the fixture draws frame 7)
        bool terrain;
        bool lampState;
        int32_t passes;
    };
    const Case cases[] = {
        {"a drawn patch under the lamp", 0x1 | 0x80, 7, true, true, 1},
        {"a lamp that leaves the terrain", 0x1, 7, true, true, 0},
        {"a patch of another frame", 0x1 | 0x80, 6, true, true, 1},
        {"the terrain switched off", 0x1 | 0x80, 7, false, true, 0},
        {"no lamp state in the landscape's effect", 0x1 | 0x80, 7, true, false, 0},
    };
    Shader::Effect* landEffect = land->GetShader();
    Shader::RenderState* lampState = landEffect->m_StateMap[kLampMode];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_World->m_Lights[0].m_Flags = c.lampFlags;
        floor->VisibleFrame = c.patchFrame;
        const bool terrain = r_terrain.GetBool();
        r_terrain.SetBool(c.terrain);
        if (!c.lampState)
            landEffect->m_StateMap.erase(kLampMode);
        Gpu::ResetDeviceCallCounts();
        const uint32_t before = RenderTest::Calls(Gpu::DeviceCall::DrawIndexedPrimitive);
        const TWorldLampStats& s = Frame({5, 2, -5}, {});
        EXPECT_EQ(s.TerrainPasses, c.passes);
        const uint32_t draws = RenderTest::Calls(Gpu::DeviceCall::DrawIndexedPrimitive) - before;
        EXPECT_EQ(draws, c.passes > 0 && c.patchFrame == 7 ? 1u : 0u) << "the floor's one group, when drawn";
        landEffect->m_StateMap[kLampMode] = lampState;
        r_terrain.SetBool(terrain);
    }

    // A static projector over the floor lights it with its picture; the landscape's own first
    // matrix is given back and its second forgotten.
    m_World->m_Lights[0].m_Flags = 0x1;
    floor->VisibleFrame = 7;
    float landMatrix[16];
    for (int32_t i = 0; i < 16; ++i)
        landMatrix[i] = float(i);
    land->SetRenderParam(LandScape::PARAM_PROJECTION, landMatrix);
    float kept[16];
    std::memcpy(kept, land->GetProjection(), sizeof(kept));
    ProjectorLight& beam =
        Projector({5, 6, 5}, ProjectorLight::F_STATIC | ProjectorLight::F_LIGHTS_LANDSCAPE);
    beam.m_Camera.SetTarget(Vector3(5, 0, 5.01f));
    ASSERT_TRUE(beam.UpdateFrustum());
    beam.m_Box = beam.m_FrustumBox;
    ++m_World->m_PlacementStamp; // its receivers gathered again
    Gpu::ResetDeviceCallCounts();
    const uint32_t before = RenderTest::Calls(Gpu::DeviceCall::DrawIndexedPrimitive);
    const TWorldProjectorStats& ps = ProjectorFrame({5, 2, -5}, {});
    EXPECT_EQ(beam.m_NumLandPatches, 1);
    EXPECT_EQ(ps.TerrainPasses, 1);
    EXPECT_EQ(RenderTest::Calls(Gpu::DeviceCall::DrawIndexedPrimitive) - before, 1u);
    EXPECT_EQ(std::memcmp(land->GetProjection(), kept, sizeof(kept)), 0);
    EXPECT_EQ(land->GetProjection2(), nullptr);
    Shader::ReleaseRegisteredEffect(land->GetShader()); // the landscape keeps its own reference
    r_shadowmaps.SetBool(shadowmaps);
}

TEST_F(LightPassTest, AHighlightedCrateIsRedrawnInItsColourOverItsPixels)
{
    ASSERT_TRUE(
        Load({Drawn(1, {4, 2, 5}), Drawn(2, {6, 2, 5}), Drawn(3, {5, 4.5f, 5})}, Lamp({50, 2, 50}, 1.0f)));
    Shader::RenderState* state = HighlightState();
    ASSERT_NE(state, nullptr);
    Shader::Effect* effect = m_Server->GetDefaultEffect();
    effect->m_SpecialRenderStates[Shader::Effect::SPECIAL_SELECTED] = state;

    Frame({5, 2, -5}, {1, 2}); // the frame's camera and stamps: crates 1 and 2 drawn, 3 not
    TerrainWorld& w = *m_World;
    BySaveId(1)->m_HighlightColor = 0x80FF8000u; // half transparent orange
    BySaveId(3)->m_HighlightColor = 0xFF00FF00u;
    ViewFrame& frame = w.m_ViewFrames[w.m_RenderViewFrame];
    frame.m_Visible.ResetCounts();
    for (uint32_t id : {1u, 2u, 3u})
        frame.m_Visible.Add(TERRVIS_STATIC_CHANNEL, &BySaveId(id)->m_QtreeData);
    w.m_ShaderConstantsPtr = w.m_ShaderConstants;
    IDirect3DDevice9* device = m_Server->GetDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
    m_Server->BeginFrame();
    EXPECT_TRUE(w.RenderHighlights(0.016f, true));
    m_Server->EndFrame();
    EXPECT_EQ(w.m_HighlightsQueued, 1);
    // Half of the highlight over half of the clear colour.
    const std::array<int32_t, 3> lit = PixelAt({4, 2, 4.5f});
    EXPECT_NEAR(lit[0], (0xFF + 0x20) / 2, 3);
    EXPECT_NEAR(lit[1], (0x80 + 0x40) / 2, 3);
    EXPECT_NEAR(lit[2], (0x00 + 0x60) / 2, 3);
    const std::array<int32_t, 3> plain = PixelAt({6, 2, 4.5f});
    EXPECT_EQ(plain, (std::array<int32_t, 3>{0x20, 0x40, 0x60})) << "no highlight colour";
    const std::array<int32_t, 3> above = PixelAt({5, 4.5f, 4.5f});
    EXPECT_EQ(above, (std::array<int32_t, 3>{0x20, 0x40, 0x60})) << "not drawn this frame";

    // Nothing highlighted: nothing drawn.
    BySaveId(1)->m_HighlightColor = 0;
    m_Server->BeginFrame();
    EXPECT_FALSE(w.RenderHighlights(0.016f, true));
    m_Server->EndFrame();

    // An entity drawn this frame is redrawn with the children it shows; one not drawn this frame
    // is not, whatever its colour.
    w.Update(0.0f, 0.0f, 0); // the loading thread owns the world
    const auto model = [&](const Vector3& at)
    {
        auto n = std::make_unique<VmfNode>();
        EXPECT_TRUE(n->LoadModel("skinnedcrate.vmf", 0));
        n->GetModel().m_Skin = 0;
        n->m_Position = at;
        n->UpdateLocalTransform();
        n->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n->TransformChanged(3);
        return n;
    };
    auto node = model({5, 2, 5});
    auto shown = model({5, 2, 5});
    auto hidden = model({5, 2, 5});
    w.AddNode(node.get(), 0);
    ASSERT_TRUE(node->AttachTagNode(0, shown.get()));
    ASSERT_TRUE(node->AttachTagNode(0, hidden.get()));
    hidden->SetHidden(true);
    node->m_HighlightColor = 0xFFFFFFFFu;
    frame.m_Visible.ResetCounts();
    frame.m_Visible.Add(TERRVIS_NODE_CHANNEL, &w.GetNodeData(node.get())->Item);
    for (const bool drawn : {true, false})
    {
        SCOPED_TRACE(drawn ? "drawn this frame" : "not drawn this frame");
        node->SetDrawFrame(drawn ? w.m_RenderStamp : w.m_RenderStamp - 1);
        w.m_ShaderConstantsPtr = w.m_ShaderConstants;
        m_Server->BeginFrame();
        EXPECT_EQ(w.RenderHighlights(0.016f, true), drawn);
        m_Server->EndFrame();
        EXPECT_EQ(w.m_HighlightsQueued, drawn ? 2 : 0) << "the entity and its shown child";
        EXPECT_EQ(w.m_ShaderConstantsPtr - w.m_ShaderConstants, drawn ? 1 : 0) << "one colour for them";
    }
    shown->DetachTagNode();
    hidden->DetachTagNode();
    w.RemoveNode(node.get());
    effect->m_SpecialRenderStates[Shader::Effect::SPECIAL_SELECTED] = nullptr;
    state->Release();
    RemoveFolder(m_ShaderDir);
}

// The highlight redraws an object over its own pixels, so it is queued at the level of detail the
// frame drew the object at (an entity's shown children at their parent's). Here the highlight's
// state sits at one level of the crates' effect alone: the object comes out in its highlight
// colour only when it was drawn at that level.
TEST_F(LightPassTest, AHighlightIsDrawnAtTheLevelOfDetailTheFrameDrewTheObjectAt)
{
    ASSERT_TRUE(Load({Drawn(1, {5, 2, 5})}, Lamp({50, 2, 50}, 1.0f)));
    Shader::RenderState* state = HighlightState();
    ASSERT_NE(state, nullptr);
    Shader::Effect* effect = m_Server->GetDefaultEffect();
    ASSERT_EQ(effect->GetNumLods(), 0);
    auto* far = new Shader::Effect;
    ASSERT_TRUE(effect->AddLod(far));
    Shader::Effect* const levels[2] = {effect, far};
    const auto stateAt = [&](int32_t level)
    {
        for (int32_t k = 0; k < 2; ++k)
            levels[k]->m_SpecialRenderStates[Shader::Effect::SPECIAL_SELECTED] = k == level ? state : nullptr;
    };

    Frame({5, 2, -5}, {1});
    TerrainWorld& w = *m_World;
    ViewFrame& frame = w.m_ViewFrames[w.m_RenderViewFrame];
    IDirect3DDevice9* device = m_Server->GetDevice();
    const std::array<int32_t, 3> green{0x00, 0xFF, 0x00};
    const auto highlighted = [&]
    {
        w.m_ShaderConstantsPtr = w.m_ShaderConstants;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
        m_Server->BeginFrame();
        w.RenderHighlights(0.016f, true);
        m_Server->EndFrame();
        return PixelAt({5, 2, 4.5f}) == green;
    };

    TWorldModel* crate = BySaveId(1);
    crate->m_HighlightColor = 0xFF00FF00u;
    frame.m_Visible.ResetCounts();
    frame.m_Visible.Add(TERRVIS_STATIC_CHANNEL, &crate->m_QtreeData);
    for (const int32_t drawn : {0, 1})
        for (const int32_t level : {0, 1})
        {
            SCOPED_TRACE("brush drawn at " + std::to_string(drawn) + ", state at " + std::to_string(level));
            crate->m_Render.Lod = uint8_t(drawn);
            stateAt(level);
            EXPECT_EQ(highlighted(), drawn == level);
        }
    crate->m_HighlightColor = 0;

    // An entity in the crate's place, drawn at the second level.
    w.Update(0.0f, 0.0f, 0); // the loading thread owns the world
    auto node = std::make_unique<VmfNode>();
    ASSERT_TRUE(node->LoadModel("skinnedcrate.vmf", 0));
    node->GetModel().m_Skin = 0;
    node->m_Position = Vector3(5, 2, 5);
    node->UpdateLocalTransform();
    node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node->TransformChanged(3);
    w.AddNode(node.get(), 0);
    node->m_HighlightColor = 0xFF00FF00u;
    node->SetDrawFrame(w.m_RenderStamp);
    frame.m_Visible.ResetCounts();
    frame.m_Visible.Add(TERRVIS_NODE_CHANNEL, &w.GetNodeData(node.get())->Item);
    stateAt(1);
    for (const int32_t drawn : {0, 1})
    {
        SCOPED_TRACE("entity drawn at " + std::to_string(drawn));
        w.GetNodeData(node.get())->Render.Lod = uint8_t(drawn);
        EXPECT_EQ(highlighted(), drawn == 1);
    }
    w.RemoveNode(node.get());

    stateAt(-1);
    effect->m_Lods[0] = nullptr;
    effect->m_NumLods = 0;
    far->Release();
    state->Release();
    RemoveFolder(m_ShaderDir);
}

} // namespace
} // namespace Vesk::test
