// The render queue on the headless device: the main manager made with the display mode, model
// instances queued into their pipelines (skins, tints, blend kinds, render-state keys, fog),
// sorting and the group limit, the shader-constant slots, and the draw loop by the device's call
// counts.
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "RenderSystem/IndexPool.h"
#include "RenderTestSupport.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "mesh/MeshWriters.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace RenderTest
{
namespace
{

// One model of one mesh whose groups use the materials of one skin, drawn with the server's
// full-screen quad; and one instance of it at the origin. The pieces are owned here, not by the
// model or the context.
struct TestModel
{
    // Entry i of blendModes yields material i and group i, tied by the group's material index, so
    // {opaque, blended} gives one mesh with two groups and a skin of two materials. Both vectors
    // get their final size in the initialiser list, before their data pointers are handed to the
    // mesh and the skin; growing either one later would leave those pointers dangling. Copying a
    // TestModel would also leave the copy pointing into the source.
    explicit TestModel(const std::vector<uint16_t>& blendModes, RenderableBuffer* buffer)
        : materials(blendModes.size()), groups(blendModes.size())
    {
        for (size_t i = 0; i < blendModes.size(); ++i)
        {
            materials[i].m_BlendMode = blendModes[i];
            groups[i].m_MaterialID = uint16_t(i);
            // The centres are spread along z by index. With the identity world and a camera 10
            // units back, group i lies at view depth 10 + i, and the first group at exactly 10.
            groups[i].m_Center[2] = float(i);
            groups[i].m_RenderBuffer = buffer;
        }
        mesh.m_MeshGroups = groups.data();
        mesh.m_NumMeshGroups = int32_t(groups.size());
        skin.m_Materials = materials.data();
        skin.m_NumMaterials = int32_t(materials.size());
        model.m_Meshes = &mesh;
        model.m_NumMeshes = 1;
        model.m_NumLODs = 1;
        model.m_Skins = &skin;
        model.m_NumSkins = 1;
        world.SetIdentity();
        context.m_ModelRef = &model;
        context.m_Skin = 0;
        context.m_WorldTransforms = &world;
    }
    // A destructor body runs before the members are destroyed, so every pointer into the vectors
    // or to a sibling member is cleared here first. Without this, the destructors of the context,
    // model, skin and mesh would still see arrays that they did not allocate and must not release.
    ~TestModel()
    {
        context.m_ModelRef = nullptr;
        context.m_WorldTransforms = nullptr;
        context.m_Skin = -1;
        model.m_Meshes = nullptr;
        model.m_Skins = nullptr;
        model.m_NumSkins = 0;
        skin.m_Materials = nullptr;
        skin.m_NumMaterials = 0;
        mesh.m_MeshGroups = nullptr;
        mesh.m_NumMeshGroups = 0;
    }

    std::vector<Material> materials;
    std::vector<Mesh::Group> groups;
    Mesh mesh;
    Skin skin;
    VmfModelRef model;
    Matrix4 world;
    VmfModelContext context;
};

class RenderManagerTest : public DataTest
{
protected:
    // The steps build on each other: base fixture, server, manager, then the pools and the quad. A
    // failed assertion ends SetUp early and skips the test body, but TearDown still runs, which is
    // why TearDown tests the server for null.
    void SetUp() override
    {
        DataTest::SetUp();
        ASSERT_TRUE(StartServer());
        m = m_Server->GetRenderManager();
        ASSERT_NE(m, nullptr);
        // The first bubble request makes the pools and the full-screen quad the groups draw.
        IndexBubble* bubble = m_Server->NewIndexBubble(RenderServer::BUBBLE_DYNAMIC, 10);
        ASSERT_NE(bubble, nullptr);
        // Only the side effect of the request is wanted, so the bubble goes back to its pool at
        // once and takes no room from the tests.
        bubble->GetIndexPool()->ReleaseBubble(bubble);
        ASSERT_NE(Quad(), nullptr);
        view.SetIdentity();
        // The translation sits in the last row, so a point at the origin comes out at z = 10 in
        // view space. The depth expectations of the tests rest on this number.
        view.m[3][2] = 10.0f; // the camera 10 units behind the origin
        projection.SetIdentity();
        m->Clear();
        m->SetCamera(&view, &projection, nullptr);
    }
    // Order matters. The test keys leave the effect's state map first, while the states still
    // exist, then the states are released, and the base class stops the server last. Releasing
    // first would leave the map with pointers to dead states.
    void TearDown() override
    {
        Shader::Effect* def = m_Server != nullptr ? m_Server->GetDefaultEffect() : nullptr;
        if (def != nullptr)
            for (uint32_t key : added)
                def->m_StateMap.erase(key);
        owned.clear(); // their shader programs go back to the server before it stops
        DataTest::TearDown();
    }
    RenderableBuffer* Quad() const { return m_Server->GetQuadBuffer(); }
    // A render state of the default effect under a key, removed again at the end of the test.
    Shader::RenderState* AddState(uint32_t key)
    {
        Shader::RenderState* rs = new Shader::RenderState;
        owned.emplace_back(rs);
        m_Server->GetDefaultEffect()->m_StateMap[key] = rs;
        added.push_back(key);
        return rs;
    }
    // The bit of the one pipeline that holds groups, 0 for none, ~0 for several.
    uint32_t OnlyPipeline() const
    {
        uint32_t found = 0;
        // Walks the six pipeline bits 0x01 to 0x20. The first hit is stored and a later hit turns
        // the result into ~0: groups in 0x02 and 0x08 give 0x02, then ~0. That value equals no
        // single bit, so comparing with one expected pipeline also proves that the others are
        // empty.
        for (uint32_t bit = 1; bit <= 0x20; bit <<= 1)
            if (m->HasGroups(bit))
                found = found == 0 ? bit : ~0u;
        return found;
    }
    // Takes the first group in queueing order, not in sorted order. The count is not checked, so
    // the pipeline must hold a group; tests that may have queued nothing ask HasGroups first.
    const RenderGroup& First(uint32_t bit) { return m->GetPipeline(bit)->m_RenderGroups[0]; }
    // The shader constants (register, value) that the opaque pipeline's draw of one model context
    // under a render-state key uploads, recorded in a state block.
    std::vector<std::pair<uint32_t, std::array<float, 4>>> DrawnConstants(TestModel& model, uint32_t key)
    {
        std::vector<std::pair<uint32_t, std::array<float, 4>>> constants;
        m->Clear();
        ModelRenderParams params;
        params.RenderStateKey = key;
        m->AddModelContext(&model.context, params, nullptr, 0);
        m->SortPipelines(PIPELINE_OPAQUE, 0);
        m_Server->BeginFrame();
        // Recording starts after BeginFrame and ends before EndFrame, which keeps the calls of the
        // frame's own start and end out of the block.
        if (Device()->BeginStateBlock() != D3D_OK)
        {
            m_Server->EndFrame();
            ADD_FAILURE() << "no state block";
            return constants;
        }
        m->Render(PIPELINE_OPAQUE);
        IDirect3DStateBlock9* block = nullptr;
        // The result is kept and the frame closed before it is examined, so the failing and the
        // succeeding path both leave the server outside a frame.
        const HRESULT ended = Device()->EndStateBlock(&block);
        m_Server->EndFrame();
        if (ended != D3D_OK || block == nullptr)
        {
            ADD_FAILURE() << "no state block";
            return constants;
        }
        // Entries of this kind carry the register in state and its four floats in constant. They
        // are copied in block order without merging, so a caller that wants the final value of a
        // register takes the last match.
        for (const auto& e : block->m_Entries)
            if (e.kind == 3)
                constants.emplace_back(e.state, e.constant);
        block->Release();
        return constants;
    }

    // Lets a unique_ptr give up its reference through Release() instead of deleting the state
    // directly.
    struct StateDeleter
    {
        void operator()(Shader::RenderState* rs) const { rs->Release(); }
    };
    RenderManager* m = nullptr;
    Matrix4 view, projection;
    std::vector<uint32_t> added;
    std::vector<std::unique_ptr<Shader::RenderState, StateDeleter>> owned;
};

TEST_F(RenderManagerTest, SetDisplayModeMakesTheMainManagerWithItsCapacities)
{
    struct Case
    {
        bool secondary;
        // The sizes are in bit order, entry i belonging to pipeline 1 << i. A capacity of 0 does
        // not close a pipeline: it starts without storage and grows when the first group arrives,
        // as the test of blend kind four on a secondary manager shows.
        int32_t sizes[6];
    } cases[] = {{false, {4096, 2048, 1024, 64, 512, 960}}, {true, {2048, 1024, 1024, 0, 0, 0}}};
    for (const Case& c : cases)
    {
        RenderManager secondary(true);
        RenderManager* manager = c.secondary ? &secondary : m;
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(manager->GetPipeline(1u << i)->m_Capacity, c.sizes[i]) << c.secondary << " pipeline " << i;
    }
    // A look-up needs exactly one known bit. 0x40 is one past the last pipeline and 3 names two at
    // once; both give null, so a mask of several pipelines cannot be passed to GetPipeline.
    EXPECT_EQ(m->GetPipeline(0x40), nullptr);
    EXPECT_EQ(m->GetPipeline(3), nullptr);
}

TEST_F(RenderManagerTest, NegativeSkinQueuesNothingAndIsNotCounted)
{
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    model.context.m_Skin = -1;
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    EXPECT_EQ(m->GetNumModelContexts(), 0);
    EXPECT_FALSE(m->HasGroups(PIPELINE_ALL));
    // The same context with a valid skin is then counted once and queues one group, which shows
    // that the refused call left nothing behind and that the skin alone made the difference.
    model.context.m_Skin = 0;
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    EXPECT_EQ(m->GetNumModelContexts(), 1);
    EXPECT_EQ(m->GetPipeline(PIPELINE_OPAQUE)->m_NumGroups, 1);
}

TEST_F(RenderManagerTest, TintScalesTheAmbientColour)
{
    // Colour channels are scaled by tint / 128 and truncated. In the second row green is 0.375 x
    // 255 x 255 / 128 = 190.5, so 0xBE, while blue would reach 381 and is clamped to 0xFF. In the
    // third row red is 0.25 x 255 = 63.75, so 0x3F, and the alpha 0x80 comes through as the tint
    // gives it, not doubled as a colour channel's scale would make it.
    struct Case
    {
        uint32_t tint;
        uint32_t color;
    } cases[] = {
        {0xFF808080u, 0xFF406080u}, // neutral: the packed ambient colour unchanged
        {0xFFFFFFFFu, 0xFF7FBEFFu}, // 255/128 each channel, truncated and clamped
        {0x80800000u, 0x803F0000u},
    };
    for (const Case& c : cases)
    {
        m->Clear();
        // The packed value is not what packing the floats would give: blue 0.75 is 0xBF after
        // truncation, but the packed blue is 0x80. The neutral tint therefore passes only if the
        // packed colour is taken as it stands and not computed again.
        m->m_AmbientColor = ShaderVector{{0.25f, 0.375f, 0.75f, 1.0f}};
        m->m_AmbientPacked = 0xFF406080u;
        TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
        ModelRenderParams params;
        params.Tint = c.tint;
        params.Flags = RENDER_USE_COLOR;
        m->AddModelContext(&model.context, params, nullptr, 0);
        // Twice: the second instance takes the cached colour.
        m->AddModelContext(&model.context, params, nullptr, 0);
        ASSERT_EQ(m->GetPipeline(PIPELINE_OPAQUE)->m_NumGroups, 2);
        EXPECT_EQ(First(PIPELINE_OPAQUE).Color, c.color) << std::hex << c.tint;
        EXPECT_EQ(m->GetPipeline(PIPELINE_OPAQUE)->m_RenderGroups[1].Color, c.color) << std::hex << c.tint;
    }
}

TEST_F(RenderManagerTest, BlendKindsAndTheForceFlagRouteGroups)
{
    // Depth is the sort key. Blended groups get the view-space depth of their own centre, and the
    // rest the caller's Distance, here 3.5, so the two sources cannot be confused. The no-depth
    // flag makes a blended group use Distance as well. The force flag moves an opaque material to
    // the blended pipeline, key included, and an unknown kind such as 7 counts as opaque.
    struct Case
    {
        uint16_t kind;
        uint32_t flags;
        uint32_t pipeline;
        bool depth; // the view-space depth of the group's centre (10 + 0), else the distance
    } cases[] = {
        {MATERIAL_BLEND_OPAQUE, 0, PIPELINE_OPAQUE, false},
        {MATERIAL_BLEND_ALPHATEST, 0, PIPELINE_ALPHATEST, false},
        {MATERIAL_BLEND_ALPHABLEND, 0, PIPELINE_BLENDED, true},
        {MATERIAL_BLEND_ADDITIVE, 0, PIPELINE_BLENDED, true},
        {MATERIAL_BLEND_ALPHABLEND, RENDER_NO_DEPTH, PIPELINE_BLENDED, false},
        {MATERIAL_BLEND_ADDITIVEBLUR, 0, PIPELINE_ADDITIVE, false},
        {MATERIAL_BLEND_OPAQUE, RENDER_FORCE_BLEND, PIPELINE_BLENDED, true},
        {7, 0, PIPELINE_OPAQUE, false},
    };
    for (const Case& c : cases)
    {
        m->Clear();
        // The expected view depth of 10 depends on this view matrix, so the camera is given again
        // after each Clear.
        m->SetCamera(&view, &projection, nullptr);
        TestModel model({c.kind}, Quad());
        ModelRenderParams params;
        params.Flags = c.flags;
        params.Distance = 3.5f;
        m->AddModelContext(&model.context, params, nullptr, 0);
        ASSERT_EQ(OnlyPipeline(), c.pipeline) << "kind " << c.kind << " flags " << c.flags;
        EXPECT_FLOAT_EQ(First(c.pipeline).Depth, c.depth ? 10.0f : 3.5f) << "kind " << c.kind;
        // ViewDepth holds the real view depth whichever value went into Depth; the sort uses it
        // later to break ties.
        EXPECT_FLOAT_EQ(First(c.pipeline).ViewDepth, 10.0f) << "kind " << c.kind;
        EXPECT_EQ(First(c.pipeline).Material, &model.materials[0]);
        EXPECT_EQ(First(c.pipeline).Buffer, Quad());
    }
}

TEST_F(RenderManagerTest, EffectFlagsRouteOpaqueGroupsToTheSpecialPipelines)
{
    Shader::Effect* effect = m_Server->GetDefaultEffect();
    const uint16_t saved = effect->m_Flags;
    // The hard-refraction flag has no effect by itself. The refract-texture flag moves an opaque
    // group to the first special pipeline, and with both flags set the group goes to the second.
    struct Case
    {
        uint16_t flags;
        uint32_t pipeline;
    } cases[] = {
        {0, PIPELINE_OPAQUE},
        {Shader::Effect::F_USE_HARD_REFRACTION, PIPELINE_OPAQUE},
        {Shader::Effect::F_USE_REFRACT_TEXTURE, PIPELINE_SPECIAL1},
        {Shader::Effect::F_USE_REFRACT_TEXTURE | Shader::Effect::F_USE_HARD_REFRACTION, PIPELINE_SPECIAL2},
    };
    TestModel model({MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_ALPHABLEND}, Quad());
    for (const Case& c : cases)
    {
        // Each case starts from the saved flags, not from those of the case before, with bits 0x10
        // and 0x02 cleared first. The effect's other flags keep their values throughout.
        effect->m_Flags = uint16_t((saved & ~0x12) | c.flags);
        m->Clear();
        m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
        EXPECT_EQ(m->GetPipeline(c.pipeline)->m_NumGroups, 1) << std::hex << c.flags;
        // A blend kind decides before the effect does.
        EXPECT_EQ(m->GetPipeline(PIPELINE_BLENDED)->m_NumGroups, 1) << std::hex << c.flags;
    }
    effect->m_Flags = saved;
}

TEST_F(RenderManagerTest, SpecialRenderStatesReplaceAndRestore)
{
    Shader::Effect* effect = m_Server->GetDefaultEffect();
    Shader::RenderState* special = new Shader::RenderState;
    owned.emplace_back(special);
    Shader::RenderState* variant = new Shader::RenderState;
    // The variant is handed to the special state and is not put into owned; the test holds no
    // separate release for it.
    special->SetBlendState(Shader::RenderState::BLEND_ALPHABLEND, variant);
    // The slot must be empty, because the test ends by setting it back to null. With an effect
    // that filled it, that last step would lose the effect's own state.
    ASSERT_EQ(effect->m_SpecialRenderStates[0], nullptr);
    effect->m_SpecialRenderStates[0] = special;
    TestModel model({MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_ALPHABLEND}, Quad());
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    Shader::RenderState* before = First(PIPELINE_OPAQUE).RenderState;
    // Saving comes before applying, since RestoreRenderStates brings back what was saved and not
    // what the groups would resolve to anew. The opaque group takes the special state itself and
    // the blended group takes its alpha-blend variant.
    m->SaveRenderStates(PIPELINE_ALL);
    m->ApplySpecialRenderState(PIPELINE_ALL, 0);
    EXPECT_EQ(First(PIPELINE_OPAQUE).RenderState, special);
    EXPECT_EQ(First(PIPELINE_BLENDED).RenderState, variant);
    m->RestoreRenderStates(PIPELINE_ALL);
    EXPECT_EQ(First(PIPELINE_OPAQUE).RenderState, before);

    // Queued with the special id: the effect's special state, its blend variant for kind 2.
    m->Clear();
    // From here the replacement happens while groups are queued, with no save or apply step. An id
    // of -1 turns it off again, and this is done before the slot is emptied.
    m->SetSpecialRenderStateId(0);
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    EXPECT_EQ(First(PIPELINE_OPAQUE).RenderState, special);
    EXPECT_EQ(First(PIPELINE_BLENDED).RenderState, variant);
    m->SetSpecialRenderStateId(-1);
    effect->m_SpecialRenderStates[0] = nullptr;
}

TEST_F(RenderManagerTest, ResolveRenderStatesFollowsTheContextKeyPerChannel)
{
    Shader::RenderState* keyed = AddState(0x6660u);
    TestModel a({MATERIAL_BLEND_OPAQUE}, Quad());
    TestModel b({MATERIAL_BLEND_OPAQUE}, Quad());
    // The two instances differ only in their channel byte, so any difference after a resolve comes
    // from the channel argument.
    a.context.m_ChannelByte = 1;
    b.context.m_ChannelByte = 2;
    a.context.m_RenderStateKey = 0x6660u;
    b.context.m_RenderStateKey = 0x6660u;
    m->AddModelContext(&a.context, ModelRenderParams(), nullptr, 0);
    m->AddModelContext(&b.context, ModelRenderParams(), nullptr, 0);
    Shader::RenderState* def = m_Server->GetDefaultEffect()->GetDefaultRenderState();
    RenderManager::Pipeline* p = m->GetPipeline(PIPELINE_OPAQUE);
    // Queueing uses the key of the call's parameters, not the one stored in the context, so both
    // groups start with the default state. The context's key takes effect only when
    // ResolveRenderStates is called.
    ASSERT_EQ(p->m_RenderGroups[0].RenderState, def);
    m->ResolveRenderStates(PIPELINE_OPAQUE, 2);
    EXPECT_EQ(p->m_RenderGroups[0].RenderState, def);
    EXPECT_EQ(p->m_RenderGroups[1].RenderState, keyed);
    // A channel of -1 matches every group. The call for channel 2 left the first group alone; this
    // one reaches it.
    m->ResolveRenderStates(PIPELINE_OPAQUE, -1);
    EXPECT_EQ(p->m_RenderGroups[0].RenderState, keyed);
}

TEST_F(RenderManagerTest, LightsGoToObjectSpaceAndTintsScaleTheirColours)
{
    Light sun, lamp;
    sun.Type = Light::DIRECTIONAL;
    sun.Position[0] = 1.0f; // along +x in the world
    lamp.Type = Light::POINT;
    lamp.Position[0] = 1.0f;
    lamp.Position[1] = 2.0f;
    lamp.Position[2] = -6.0f;
    // The list holds only a pointer to the colours, and the manager only a pointer to the list.
    // Both live on this stack frame, so the manager's pointer is cleared before the test returns.
    ShaderVector colors[2] = {{{1.0f, 0.5f, 0.25f, 1.0f}}, {{0.5f, 0.5f, 0.5f, 1.0f}}};
    LightList list;
    list.Lights[0] = &sun;
    list.Lights[1] = &lamp;
    list.NumLights = 2;
    list.Colors = colors;
    m->m_LightList = &list;
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    // The instance turned a quarter about y (object +x to world -z) and moved to (1, 0, 0); the
    // mesh stores its positions scaled by 2 along x.
    model.world.SetRotationY(1.5707964f);
    model.world.SetTranslationPart(Vector3(1.0f, 0.0f, 0.0f));
    ASSERT_NEAR(model.world.TransformVector(Vector3(1, 0, 0)).z, -1.0f, 1e-5f);
    model.mesh.m_Scale = Vector3(2.0f, 1.0f, 1.0f);
    // The rest matrix is rebuilt after m_Scale is set, so that the new scale is in it before the
    // mesh is queued.
    model.mesh.UpdateRestMatrix();
    ASSERT_TRUE(model.mesh.IsScaled());
    struct Case
    {
        uint32_t tint;
        float red; // of the first light's colour
        // Light colours are scaled by tint / 128 like the ambient colour: red 0x40 gives 1.0 x 64
        // / 128 = 0.5, and the zero green and blue bytes remove those channels.
        bool own;  // the list's own colours, not a tinted copy
    } cases[] = {{kNeutralTint, 1.0f, true}, {0xFF400000u, 0.5f, false}};
    for (const Case& c : cases)
    {
        m->Clear();
        ModelRenderParams params;
        params.Tint = c.tint;
        m->AddModelContext(&model.context, params, nullptr, 0);
        const VShaderTransform* t = First(PIPELINE_OPAQUE).VShaderTransform;
        ASSERT_NE(t->LightVectors, nullptr);
        // The turn takes object +z to world +x, so the sun's direction becomes (0, 0, 1); being a
        // direction, it ignores the translation. The lamp less the translation is (0, 2, -6).
        // Turned back this is (6, 2, 0), and dividing by the mesh's x scale of 2 gives (3, 2, 0).
        const float expected[2][4] = {{0, 0, 1, 1}, {3, 2, 0, 1}};
        for (int32_t j = 0; j < 2; ++j)
            for (int32_t k = 0; k < 4; ++k)
                EXPECT_NEAR(t->LightVectors[j].v[k], expected[j][k], 1e-4f) << "light " << j << " component " << k;
        ASSERT_NE(t->LightColors, nullptr);
        // With the neutral tint the transform points straight at the list's colours and nothing is
        // copied. A real tint needs values of its own, so the pointer must then differ from the
        // list's.
        EXPECT_EQ(t->LightColors == colors, c.own);
        EXPECT_FLOAT_EQ(t->LightColors[0].v[0], c.red);
        EXPECT_FLOAT_EQ(t->LightColors[0].v[1], 0.0f + (c.own ? 0.5f : 0.0f));
    }
    // A list of no lights is no list.
    LightList empty;
    m->m_LightList = &empty;
    m->Clear();
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    EXPECT_EQ(First(PIPELINE_OPAQUE).VShaderTransform->Lights, nullptr);
    EXPECT_EQ(First(PIPELINE_OPAQUE).VShaderTransform->LightVectors, nullptr);
    m->m_LightList = &list;
    // A light of no known kind is a fault of its maker.
    lamp.Type = 2;
    m->Clear();
    // The check fires while the instance is being queued, because that is when the lights are
    // turned into object space; no draw is needed to reach it.
    EXPECT_FATAL(m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0), "Assertion failed! (0)");
    m->m_LightList = nullptr;
}

TEST_F(RenderManagerTest, BlendKindFourOnASecondaryManagerGrowsItsPipeline)
{
    RenderManager secondary(true);
    secondary.Clear();
    // A secondary manager has a camera of its own, so setting one on the main manager would not be
    // enough here.
    secondary.SetCamera(&view, &projection, nullptr);
    TestModel model({MATERIAL_BLEND_ADDITIVEBLUR}, Quad());
    secondary.AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    EXPECT_EQ(secondary.GetPipeline(PIPELINE_ADDITIVE)->m_NumGroups, 1);
    // This pipeline starts with capacity 0 on a secondary manager. The first group makes it grow
    // to 256, not just to 1.
    EXPECT_EQ(secondary.GetPipeline(PIPELINE_ADDITIVE)->m_Capacity, 256);
}

TEST_F(RenderManagerTest, RenderStateKeysFallBackToTheMarkedKeyThenTheDefault)
{
    Shader::RenderState* marked = AddState(0x08000120u);
    Shader::RenderState* exact = AddState(0x00000777u);
    Shader::RenderState* def = m_Server->GetDefaultEffect()->GetDefaultRenderState();
    // A key is looked up as given first. Only if that fails and its low bits are set are those
    // bits cleared and the mark 0x08000000 added. 0x455 passes that condition too, but no marked
    // state exists for it, so it ends at the default like 0x120, which gets no second try.
    struct Case
    {
        uint32_t key;
        Shader::RenderState* expected;
    } cases[] = {
        {0x777u, exact},
        {0x123u, marked}, // low bits set: (0x120 | 0x08000000)
        {0x120u, def},    // low bits clear: no second look-up
        {0x455u, def},
    };
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    for (const Case& c : cases)
    {
        m->Clear();
        ModelRenderParams params;
        params.RenderStateKey = c.key;
        m->AddModelContext(&model.context, params, nullptr, 0);
        EXPECT_EQ(First(PIPELINE_OPAQUE).RenderState, c.expected) << std::hex << c.key;
    }
    // Keyed states only: the keys that would fall back to the default queue nothing.
    m->m_KeyedStatesOnly = 1;
    for (const Case& c : cases)
    {
        m->Clear();
        ModelRenderParams params;
        params.RenderStateKey = c.key;
        m->AddModelContext(&model.context, params, nullptr, 0);
        if (c.expected == def)
            EXPECT_FALSE(m->HasGroups(PIPELINE_OPAQUE)) << std::hex << c.key;
        else
            EXPECT_EQ(First(PIPELINE_OPAQUE).RenderState, c.expected) << std::hex << c.key;
    }
    m->m_KeyedStatesOnly = 0;
}

TEST_F(RenderManagerTest, AMaterialsOwnKeyFallsBackLikeTheInstanceKey)
{
    // A material whose data names a render-state key: its groups take that key's state, with the
    // same fallback (and, for keyed passes, without it) whatever key the instance asks for.
    Shader::RenderState* marked = AddState(0x08000120u);
    Shader::RenderState* def = m_Server->GetDefaultEffect()->GetDefaultRenderState();
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    struct Case
    {
        int32_t key;
        bool keyedOnly;
        Shader::RenderState* expected; // null: not queued
    } cases[] = {{0x123, false, marked}, {0x455, false, def}, {0x123, true, marked}, {0x455, true, nullptr}};
    for (const Case& c : cases)
    {
        // The material is built as a script tree, written out and loaded again, so its render id
        // comes through the normal loading path. The signature bytes are cut off because Load is
        // given the data that follows them.
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        root.NewBlock("material", "keyed")->NewKey("RenderId")->AddInt(c.key);
        const writers::Bytes file = writers::VScriptFile(root);
        const writers::Bytes image(file.begin() + 4, file.end()); // without "VDVS"
        VScript script;
        const VScriptBlock* tree = script.Load(image.data(), uint32_t(image.size()), "test");
        ASSERT_NE(tree, nullptr);
        Material keyed;
        ASSERT_TRUE(keyed.Load(tree->GetChildBlock("material")));
        ASSERT_EQ(keyed.GetRenderId(), c.key);
        // This material lives for one pass of the loop, so the skin is pointed back at the model's
        // own array before the pass ends. The skin's count of one still fits.
        model.skin.m_Materials = &keyed;
        m->m_KeyedStatesOnly = c.keyedOnly ? 1 : 0;
        m->Clear();
        ModelRenderParams params;
        // No state is registered for 0x777, so if the instance's key were used, the marked rows
        // would end at the default state, or queue nothing in keyed-only mode, and fail.
        params.RenderStateKey = 0x777u; // not asked for: the material has its own key
        m->AddModelContext(&model.context, params, nullptr, 0);
        if (c.expected == nullptr)
            EXPECT_FALSE(m->HasGroups(PIPELINE_OPAQUE)) << std::hex << c.key;
        else
        {
            ASSERT_TRUE(m->HasGroups(PIPELINE_OPAQUE)) << std::hex << c.key;
            EXPECT_EQ(First(PIPELINE_OPAQUE).RenderState, c.expected) << std::hex << c.key;
        }
        model.skin.m_Materials = model.materials.data();
    }
    m->m_KeyedStatesOnly = 0;
}

TEST_F(RenderManagerTest, BlendedGroupsScaleTheMaterialsAlphaByTheInstancesUnlessItIsOpaque)
{
    // Material 0 opaque (its group takes the instance colour), material 1 blended with alpha 200.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* block = root.NewBlock("material", "glass");
    block->NewKey("Blendmode")->AddString("AlphaBlend");
    VScriptSave::Key* diffuse = block->NewKey("DiffuseColor");
    // The values are red, green, blue and alpha in that order. GetColorAlpha returns the 200
    // already shifted to the top byte, ready to be merged into a packed colour.
    for (const int32_t v : {10, 20, 30, 200})
        diffuse->AddInt(v);
    const writers::Bytes file = writers::VScriptFile(root);
    const writers::Bytes image(file.begin() + 4, file.end()); // without "VDVS"
    VScript script;
    const VScriptBlock* tree = script.Load(image.data(), uint32_t(image.size()), "test");
    ASSERT_NE(tree, nullptr);
    Material materials[2];
    ASSERT_TRUE(materials[1].Load(tree->GetChildBlock("material")));
    ASSERT_EQ(materials[1].GetColorAlpha(), 200u << 24);
    TestModel model({MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_OPAQUE}, Quad());
    // The blend modes given to the constructor no longer matter once the skin points here: routing
    // follows the loaded material. The array must hold two entries, since the skin still counts
    // two and the groups use indices 0 and 1.
    model.skin.m_Materials = materials;
    m->m_AmbientColor = ShaderVector{{0.5f, 0.25f, 0.75f, 1.0f}};
    m->m_AmbientPacked = 0xFF8040BFu;
    for (const uint32_t tint : {0xFF808080u, 0x80808080u})
    {
        m->Clear();
        ModelRenderParams params;
        params.Tint = tint;
        params.Flags = RENDER_USE_COLOR;
        m->AddModelContext(&model.context, params, nullptr, 0);
        ASSERT_TRUE(m->HasGroups(PIPELINE_OPAQUE) && m->HasGroups(PIPELINE_BLENDED)) << std::hex << tint;
        const uint32_t instance = First(PIPELINE_OPAQUE).Color;
        const uint32_t alpha = instance >> 24;
        // An instance alpha of 255 leaves the material's 200 unchanged; the general formula would
        // give 200 x 255 / 256 = 199. An instance alpha of 128 gives 200 x 128 / 256 = 100, so
        // 0x64 in the top byte. The colour bytes are the instance's in both cases.
        const uint32_t expected = alpha == 255 ? (instance & 0x00FFFFFFu) | (200u << 24)
                                               : (instance & 0x00FFFFFFu) | (200u * alpha / 256) << 24;
        // Makes sure that the two tints really reach the two branches: only the first may leave
        // the instance with an alpha of 255.
        EXPECT_EQ(tint == 0xFF808080u, alpha == 255) << std::hex << instance;
        EXPECT_EQ(First(PIPELINE_BLENDED).Color, expected) << std::hex << tint;
    }
    model.skin.m_Materials = model.materials.data();
}

TEST_F(RenderManagerTest, BadMaterialIndexAndTooManyMeshesAreReportedNotQueued)
{
    LogLines log;
    TestModel model({MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_OPAQUE}, Quad());
    // The skin has two materials, so 9 is out of range. Only this group is dropped; the other
    // group of the same mesh is still queued.
    model.groups[1].m_MaterialID = 9;
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    EXPECT_EQ(m->GetPipeline(PIPELINE_OPAQUE)->m_NumGroups, 1);
    EXPECT_TRUE(log.Has("names material 9")) << log.All();

    m->Clear();
    model.groups[1].m_MaterialID = 1;
    // Each instance of this one-mesh model takes one transform record, so the last three find the
    // table full. They are refused as a whole, without groups, and the log tells it once, not
    // three times.
    for (int32_t i = 0; i < RenderManager::MAX_VSHADER_TRANSFORMS + 3; ++i)
        m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    EXPECT_EQ(m->GetNumVShaderTransforms(), RenderManager::MAX_VSHADER_TRANSFORMS);
    // Both groups of a mesh share its one record, hence two groups for each record.
    EXPECT_EQ(m->GetPipeline(PIPELINE_OPAQUE)->m_NumGroups, 2 * RenderManager::MAX_VSHADER_TRANSFORMS);
    EXPECT_EQ(log.Count("further meshes are not drawn"), 1);
}

TEST_F(RenderManagerTest, FogScaleAndPackedColour)
{
    // The scale is 1 / (end - start), here 1 / 200. Equal start and end would divide by zero, and
    // the scale is then 1.
    m->SetFog(100.0f, 300.0f, 0.5f);
    EXPECT_FLOAT_EQ(m->GetFog().Scale, 1.0f / 200.0f);
    m->SetFog(200.0f, 200.0f, 0.5f);
    EXPECT_FLOAT_EQ(m->GetFog().Scale, 1.0f);
    const float color[3] = {1.0f, 0.5f, 0.0f};
    m->SetFogColor(color);
    // Channels are truncated: 0.5 x 255 = 127.5 becomes 0x7F. The top byte stays 0, as the fog
    // colour carries no alpha.
    EXPECT_EQ(m->GetFog().PackedColor, 0x00FF7F00u);
    RenderManager other(true);
    other.CopyFog(*m);
    EXPECT_EQ(other.GetFog().PackedColor, 0x00FF7F00u);
    // CopyFog takes the distances along with the colour, so the end is 200 as set by the second
    // SetFog.
    EXPECT_FLOAT_EQ(other.GetFog().End, 200.0f);
}

// ---- Sorting ----

struct SortFixture
{
    explicit SortFixture(RenderManager& manager) : p(*manager.GetPipeline(PIPELINE_OPAQUE)) {}
    // The state and material values are plain numbers used as addresses, good for comparing but
    // never to be dereferenced, so such groups must not be drawn. Use the returned reference
    // before the next Add, since a growing pipeline may move its groups.
    RenderGroup& Add(uintptr_t state, float depth, uintptr_t material = 0x1000)
    {
        RenderGroup* g = p.Append();
        g->RenderState = reinterpret_cast<Shader::RenderState*>(state);
        g->Material = reinterpret_cast<Material*>(material);
        g->Depth = depth;
        return *g;
    }
    // Reads m_NumSorted entries, not m_NumGroups: with a channel filter the sorted list can be
    // shorter than the queue. The values are positions in queueing order.
    std::vector<uint16_t> Order() const { return std::vector<uint16_t>(p.m_SortedIndices, p.m_SortedIndices + p.m_NumSorted); }
    RenderManager::Pipeline& p;
};

TEST_F(RenderManagerTest, SortModesOrderAndGroup)
{
    // Materials are only read by address in mode 10; no texture set is asked of a fake one, so
    // only modes without that key are run on fakes here.
    SortFixture f(*m);
    f.Add(0x20, 1.0f);
    f.Add(0x10, 5.0f);
    f.Add(0x20, 3.0f);
    f.Add(0x10, 2.0f);
    // Mode 2 looks at depth alone, farthest first: 5, 3, 2, 1 are groups 1, 2, 3 and 0. This is
    // the order that blending needs.
    f.p.Sort(2);
    EXPECT_EQ(f.Order(), (std::vector<uint16_t>{1, 2, 3, 0}));
    // By render state, then depth: the groups share one texture set and have no vertex buffer, so
    // modes 6 and 9 order as 5 does.
    Material shared;
    // These modes may ask the material for its textures, so the made-up addresses are replaced
    // with a real material before they run.
    for (int32_t g = 0; g < f.p.m_NumGroups; ++g)
        f.p.m_RenderGroups[g].Material = &shared;
    // Within a state these modes go nearest first, the opposite of mode 2. State 0x10 holds depths
    // 2 and 5, which are groups 3 and 1, and state 0x20 holds 1 and 3, which are groups 0 and 2.
    for (const int32_t mode : {5, 6, 9})
    {
        f.p.Sort(mode);
        EXPECT_EQ(f.Order(), (std::vector<uint16_t>{3, 1, 0, 2})) << mode;
    }
    // Modes 1 and 11 leave the groups in the order in which they were queued, whatever their keys.
    f.p.Sort(1);
    EXPECT_EQ(f.Order(), (std::vector<uint16_t>{0, 1, 2, 3}));
    f.p.Sort(11);
    EXPECT_EQ(f.Order(), (std::vector<uint16_t>{0, 1, 2, 3}));
    f.p.Sort(3);
    const std::vector<uint16_t> o = f.Order();
    // For mode 3 only the grouping is checked: groups of equal state must be neighbours.
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(f.p.m_RenderGroups[o[0]].RenderState, f.p.m_RenderGroups[o[1]].RenderState);
    EXPECT_EQ(f.p.m_RenderGroups[o[2]].RenderState, f.p.m_RenderGroups[o[3]].RenderState);
}

TEST_F(RenderManagerTest, GroupsTheModesKeysLeaveEqualGoNearestFirst)
{
    // Two render states, two materials; the caller's distance (the depth key of opaque groups)
    // the same for all, the view depths not.
    Material near, far;
    SortFixture f(*m);
    // By state and view depth alone, 0x10 holds groups 1, 4, 3 at depths 1, 4, 9 and 0x20 holds 2,
    // 5, 0 at 2, 3, 7. This is the order {1, 4, 3, 2, 5, 0} that the modes without a deciding
    // material share.
    struct Group
    {
        uintptr_t state;
        Material* material;
        float viewDepth;
    } groups[] = {{0x20, &near, 7.0f}, {0x10, &far, 1.0f}, {0x20, &near, 2.0f}, {0x10, &near, 9.0f},
                  {0x10, &near, 4.0f}, {0x20, &far, 3.0f}};
    for (const Group& g : groups)
    {
        RenderGroup& r = f.Add(g.state, 0.0f);
        r.Material = g.material;
        r.ViewDepth = g.viewDepth;
    }
    // The materials' texture sets are equal (none) and no group has a vertex buffer: below the
    // render state only mode 10's material decides, and the view depth then.
    const bool nearFirst = std::less<Material*>()(&near, &far);
    const std::vector<uint16_t> byMaterial =
        nearFirst ? std::vector<uint16_t>{4, 3, 1, 2, 0, 5} : std::vector<uint16_t>{1, 4, 3, 5, 2, 0};
    struct Case
    {
        int32_t mode;
        std::vector<uint16_t> order;
    } cases[] = {{3, {1, 4, 3, 2, 5, 0}}, {4, {1, 4, 3, 2, 5, 0}}, {5, {1, 4, 3, 2, 5, 0}},
                 {7, {1, 4, 3, 2, 5, 0}}, {8, {1, 4, 3, 2, 5, 0}}, {10, byMaterial}};
    for (const Case& c : cases)
    {
        f.p.Sort(c.mode);
        EXPECT_EQ(f.Order(), c.order) << "mode " << c.mode;
    }
}

TEST_F(RenderManagerTest, ChannelFilterSelectsGroups)
{
    SortFixture f(*m);
    // A group holds a pointer to its channel byte, not a copy, so these must stay alive until the
    // last sort.
    const uint8_t one = 1, two = 2;
    f.Add(0x10, 1.0f).Channel = &one;
    f.Add(0x10, 2.0f).Channel = &two;
    f.Add(0x10, 3.0f).Channel = &one;
    // 255 lets every group through, farthest first. Any other value keeps only groups whose byte
    // equals it, and a channel that no group has gives an empty list, not the full one.
    struct Case
    {
        uint8_t filter;
        std::vector<uint16_t> order;
    } cases[] = {{255, {2, 1, 0}}, {1, {2, 0}}, {2, {1}}, {7, {}}};
    for (const Case& c : cases)
    {
        m->m_ChannelFilter = c.filter;
        f.p.Sort(2);
        EXPECT_EQ(f.Order(), c.order) << int(c.filter);
    }
}

TEST_F(RenderManagerTest, QuicksortMatchesTheKeyOrderOnLargeLists)
{
    // The seed is fixed, so a failure repeats with the same data.
    std::mt19937 rng(7);
    // The sizes run from a handful of groups up to 4096, the opaque pipeline's initial capacity on
    // the main manager, with neighbouring values such as 7 and 8 or 40 and 41 among them.
    for (int32_t n : {7, 8, 40, 41, 300, 4096})
    {
        for (int32_t mode : {2, 3, 5, 9})
        {
            m->Clear();
            SortFixture f(*m);
            // The keys are drawn from small ranges, 5 states x 13 depths x 7 view depths = 455
            // combinations, so 4096 groups must contain many equal ones. Long runs of equal keys
            // are a hard case for a quicksort.
            for (int32_t i = 0; i < n; ++i)
                f.Add(0x10 * (1 + rng() % 5), float(rng() % 13)).ViewDepth = float(rng() % 7);
            f.p.Sort(mode);
            std::vector<uint16_t> order = f.Order();
            ASSERT_EQ(int32_t(order.size()), n);
            std::vector<uint16_t> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            // Sorted by value, the indices must read 0, 1, 2 and so on, which shows that none was
            // lost or doubled. The order check alone would accept a list that repeats one index.
            for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(sorted[size_t(i)], i) << "a permutation, n " << n;
            // Groups with equal keys may come out in either order, so the result is tested against
            // the comparison function itself and not against one expected list.
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                                       [&](uint16_t a, uint16_t b)
                                       { return RenderGroupLess(f.p.m_RenderGroups[a], f.p.m_RenderGroups[b], mode); }))
                << "n " << n << " mode " << mode;
        }
    }
}

TEST_F(RenderManagerTest, SortModeTenKeepsEqualStatesTogetherByMaterial)
{
    TestModel model({MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_OPAQUE}, Quad());
    for (int32_t i = 0; i < 4; ++i)
        m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    RenderManager::Pipeline* p = m->GetPipeline(PIPELINE_OPAQUE);
    p->Sort(10);
    // Four instances of three groups make twelve. They share one render state, so the material
    // address is the deciding key and may not fall along the list. The materials sit in one
    // vector, which makes their addresses comparable.
    ASSERT_EQ(p->m_NumSorted, 12);
    for (int32_t i = 1; i < 12; ++i)
        EXPECT_LE(p->m_RenderGroups[p->m_SortedIndices[i - 1]].Material, p->m_RenderGroups[p->m_SortedIndices[i]].Material);
}

TEST_F(RenderManagerTest, SortModeSevenGroupsByVertexBufferWithinARenderState)
{
    // The quad's vertices sit in a static pool; a buffer of dynamic vertices in another.
    RenderableBuffer* dynamic = m_Server->NewRenderBuffer(0, 15, 4, 6);
    ASSERT_NE(dynamic, nullptr);
    ASSERT_NE(dynamic->m_VertexBubble, nullptr);
    SortFixture f(*m);
    // Buffers alternate and the depths rise with the index, so depth order alone would switch
    // buffers at each of the seven steps.
    RenderableBuffer* buffers[] = {Quad(), dynamic, Quad(), dynamic, Quad(), dynamic, Quad(), dynamic};
    for (size_t i = 0; i < std::size(buffers); ++i)
        f.Add(i < 4 ? 0x10 : 0x20, float(i)).Buffer = buffers[i];
    f.p.Sort(7);
    const std::vector<uint16_t> o = f.Order();
    ASSERT_EQ(o.size(), 8u);
    int32_t changes = 0;
    for (size_t i = 1; i < o.size(); ++i)
    {
        const RenderGroup& a = f.p.m_RenderGroups[o[i - 1]];
        const RenderGroup& b = f.p.m_RenderGroups[o[i]];
        EXPECT_LE(uintptr_t(a.RenderState), uintptr_t(b.RenderState));
        changes += a.Buffer != b.Buffer ? 1 : 0;
    }
    // Each state has one switch between its two buffers, and one more falls between the states
    // because both list the buffers in the same order: quad, dynamic, quad, dynamic or the
    // reverse.
    EXPECT_EQ(changes, 3) << "two buffers in each of two render states";
    // The queued groups still point at the dynamic buffer, so the queue is emptied before the
    // buffer is released.
    m->Clear();
    dynamic->Release();
}

TEST_F(RenderManagerTest, EachInstanceReservesItsLightVectorsAndColours)
{
    // One mesh and eight lights: (1 + 1) x 8 vectors an instance, 64 instances fill the 1,024.
    Light lights[LightList::MAX_LIGHTS];
    ShaderVector colors[LightList::MAX_LIGHTS] = {};
    LightList list;
    for (int32_t i = 0; i < LightList::MAX_LIGHTS; ++i)
        list.Lights[i] = &lights[i];
    list.NumLights = LightList::MAX_LIGHTS;
    list.Colors = colors;
    m->m_LightList = &list;
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    ModelRenderParams params;
    params.Tint = 0xFF404040u; // tinted: each instance writes its colours too
    for (int32_t i = 0; i < 64; ++i)
        m->AddModelContext(&model.context, params, nullptr, 0);
    // 64 x 16 fills the area exactly, and an exact fit must not open a further slot. Only the 65th
    // instance does. Had an instance reserved less than it writes, this count would come out too
    // low.
    EXPECT_EQ(m->GetNumSlots(), 0);
    m->AddModelContext(&model.context, params, nullptr, 0);
    EXPECT_EQ(m->GetNumSlots(), 1);
    m->m_LightList = nullptr;
}

TEST_F(RenderManagerTest, ClearForgetsTheLastSortedList)
{
    TestModel model({MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_OPAQUE}, Quad());
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    m->SortPipelines(PIPELINE_OPAQUE, 10);
    m->Clear();
    // The same three groups are queued again without a sort. A sorted list left over from before
    // Clear would still have valid indices and would draw three groups, so the zero count shows
    // that Clear dropped it.
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    Gpu::ResetDeviceCallCounts();
    Frame([&] { m->Render(PIPELINE_OPAQUE); });
    // Indexed and plain draws are added together, so the counts hold whichever of the two calls a
    // group's buffer leads to.
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive) + Calls(DeviceCall::DrawPrimitive), 0u)
        << "a pipeline is drawn once sorted again";
    m->SortPipelines(PIPELINE_OPAQUE, 10);
    Gpu::ResetDeviceCallCounts();
    Frame([&] { m->Render(PIPELINE_OPAQUE); });
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive) + Calls(DeviceCall::DrawPrimitive), 3u);
}

TEST_F(RenderManagerTest, APipelineRefusesGroupsPastItsIndexList)
{
    LogLines log;
    RenderManager::Pipeline* p = m->GetPipeline(PIPELINE_ALPHATEST);
    // The sorted list stores 16-bit indices, so 65535 is the last group it can name and 65536
    // groups are the most a pipeline can hold.
    for (int32_t i = 0; i < RenderManager::MAX_PIPELINE_GROUPS; ++i)
        ASSERT_NE(p->Append(), nullptr);
    // Past the limit Append returns null, which callers must test before writing. The second
    // refusal is silent, so the log has one line however many groups are turned away.
    EXPECT_EQ(p->Append(), nullptr);
    EXPECT_EQ(p->Append(), nullptr);
    EXPECT_EQ(p->m_NumGroups, RenderManager::MAX_PIPELINE_GROUPS);
    EXPECT_EQ(log.Count("RenderManager: pipeline 0x02 holds 65536 groups, further groups are not drawn"), 1) << log.All();
    // Mode 1 keeps insertion order and compares no keys, so the groups can be left unfilled here.
    p->Sort(1);
    EXPECT_EQ(p->m_NumSorted, RenderManager::MAX_PIPELINE_GROUPS);
    EXPECT_EQ(p->m_SortedIndices[RenderManager::MAX_PIPELINE_GROUPS - 1], 65535);
}

TEST_F(RenderManagerTest, ConstantSlotsOpenWithinAFrameAndMergeAtClear)
{
    EXPECT_EQ(m->GetConstantAreaSize(), 1024);
    // Ten reservations take 1000 of the 1024 vectors. The eleventh does not fit in the remaining
    // 24 and opens one further slot.
    for (int32_t i = 0; i < 11; ++i)
        m->ReserveConstants(100);
    EXPECT_EQ(m->GetNumSlots(), 1);
    m->Clear();
    EXPECT_EQ(m->GetNumSlots(), 0);
    // Clear replaces the area and the extra slot by one larger area, so the next frame can take 15
    // x 100 = 1500 of the 1536 without opening a slot.
    EXPECT_EQ(m->GetConstantAreaSize(), 1536);
    for (int32_t i = 0; i < 15; ++i)
        m->ReserveConstants(100);
    EXPECT_EQ(m->GetNumSlots(), 0);
}

// ---- The draw loop ----

TEST_F(RenderManagerTest, RenderAfterClearDrawsNothing)
{
    Gpu::ResetDeviceCallCounts();
    m->Render(PIPELINE_ALL);
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive) + Calls(DeviceCall::DrawPrimitive), 0u);
    // The manager counts as used only once something has been drawn; merely calling Render is not
    // enough.
    EXPECT_FALSE(m->WasUsed());
}

TEST_F(RenderManagerTest, EveryPipelineDrawsItsSortedGroups)
{
    TestModel model({MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_ALPHATEST, MATERIAL_BLEND_ALPHABLEND,
                     MATERIAL_BLEND_ADDITIVEBLUR},
                    Quad());
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    // Each pipeline must be sorted before it is drawn, and each may have its own mode: the blended
    // one goes farthest first, the others are grouped by state and material.
    m->SortPipelines(PIPELINE_OPAQUE | PIPELINE_ALPHATEST | PIPELINE_ADDITIVE, 10);
    m->SortPipelines(PIPELINE_BLENDED, 2);
    Gpu::ResetDeviceCallCounts();
    Frame([&] { m->Render(PIPELINE_ALL); });
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive) + Calls(DeviceCall::DrawPrimitive), 4u);
    EXPECT_TRUE(m->WasUsed());
    // Only the selected pipelines.
    Gpu::ResetDeviceCallCounts();
    // The sorted lists outlive a draw, so a second Render needs no new sort. The two groups not
    // selected here stay queued.
    Frame([&] { m->Render(PIPELINE_OPAQUE | PIPELINE_BLENDED); });
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive) + Calls(DeviceCall::DrawPrimitive), 2u);
}

TEST_F(RenderManagerTest, PerLightPassDrawsOncePerLight)
{
    Shader::RenderState* rs = AddState(0x4440u);
    Shader::Pass* pass = rs->CreatePass();
    ASSERT_NE(pass, nullptr);
    ASSERT_TRUE(pass->Compile());
    // The flags are set by hand, since the pass was given no light stream that would call for
    // them.
    pass->m_Flags |= Shader::Pass::F_MULTIPLE_LIGHTS | Shader::Pass::F_HAS_LIGHTS;
    Light lights[3];
    ShaderVector colors[3] = {{{1, 1, 1, 1}}, {{1, 0, 0, 1}}, {{0, 1, 0, 1}}};
    LightList list;
    for (int32_t i = 0; i < 3; ++i)
        list.Lights[i] = &lights[i];
    list.NumLights = 3;
    list.Colors = colors;
    list.Attenuation = colors;
    m->m_LightList = &list;
    // One draw is made for each light after the skipped ones: three lights less m_SkipLights gives
    // 3, 2 and 1.
    struct Case
    {
        uint16_t skip;
        uint32_t draws;
    } cases[] = {{0, 3}, {1, 2}, {2, 1}};
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    for (const Case& c : cases)
    {
        pass->m_SkipLights = c.skip;
        m->Clear();
        ModelRenderParams params;
        params.RenderStateKey = 0x4440u;
        m->AddModelContext(&model.context, params, nullptr, 0);
        m->SortPipelines(PIPELINE_OPAQUE, 10);
        Gpu::ResetDeviceCallCounts();
        Frame([&] { m->Render(PIPELINE_OPAQUE); });
        EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive) + Calls(DeviceCall::DrawPrimitive), c.draws) << c.skip;
    }
    m->m_LightList = nullptr;
}

TEST_F(RenderManagerTest, EqualGroupColoursUploadTheAmbientColourOnce)
{
    CopyDemoShaders();
    Shader::RenderState* rs = AddState(0x6660u);
    Shader::Pass* pass = rs->CreatePass();
    ASSERT_NE(pass, nullptr);
    pass->SetVertexShader("vs:Cube.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);
    pass->SetPixelShader("ps:Cube.psh", int32_t(D3DPS_VERSION(2, 0)), nullptr);
    ASSERT_TRUE(pass->Compile());
    ASSERT_NE(pass->GetVertexShader(), nullptr);
    const uint32_t reg = pass->GetVertexShader()->GetRegister(VertexShader::R_AMBIENTCOLOR);
    // Without this check a shader that does not use the ambient colour would have no register to
    // watch, and the counts below would mean nothing.
    ASSERT_NE(reg, uint32_t(VertexShader::kUnusedRegister));
    // Two instances of one model in one run of the render state, their tints giving the groups'
    // colours; the ambient register is uploaded again only when the colour changes.
    struct Case
    {
        uint32_t tints[3];
        uint32_t uploads;
    } cases[] = {
        {{0xFF808080u, 0xFF808080u, 0xFF808080u}, 1},
        {{0xFF808080u, 0xFFFFFFFFu, 0xFFFFFFFFu}, 2},
        {{0xFF808080u, 0xFFFFFFFFu, 0xFF808080u}, 3},
    };
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    // The watch stays in force across ResetDeviceCallCounts, which clears only the counts, so it
    // is set once for the cases. It is global to the device layer and is switched off with ~0 at
    // the end.
    Gpu::WatchConstantRegister(DeviceCall::SetVertexShaderConstantF, reg);
    for (const Case& c : cases)
    {
        m->Clear();
        m->m_AmbientColor = ShaderVector{{0.25f, 0.375f, 0.75f, 1.0f}};
        m->m_AmbientPacked = 0xFF406080u;
        for (uint32_t tint : c.tints)
        {
            ModelRenderParams params;
            params.RenderStateKey = 0x6660u;
            params.Tint = tint;
            params.Flags = RENDER_USE_COLOR;
            m->AddModelContext(&model.context, params, nullptr, 0);
        }
        // Insertion order, so the colours come in the order of the table.
        m->SortPipelines(PIPELINE_OPAQUE, 0);
        Gpu::ResetDeviceCallCounts();
        Frame([&] { m->Render(PIPELINE_OPAQUE); });
        EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive) + Calls(DeviceCall::DrawPrimitive), 3u);
        // The comparison is with the last uploaded colour only. In the third case the first colour
        // returns after another one and has to be sent again, hence three.
        EXPECT_EQ(Gpu::GetWatchedConstantUploads(DeviceCall::SetVertexShaderConstantF), c.uploads)
            << "case " << (&c - cases);
        EXPECT_GT(Calls(DeviceCall::SetVertexShaderConstantF), c.uploads); // the transforms as well
    }
    Gpu::WatchConstantRegister(DeviceCall::SetVertexShaderConstantF, ~0u);
}

TEST_F(RenderManagerTest, ProjectedGroupsNeedTheirProjectorMatrices)
{
    CopyDemoShaders();
    Shader::RenderState* rs = AddState(0x6670u);
    Shader::Pass* pass = rs->CreatePass();
    ASSERT_NE(pass, nullptr);
    pass->SetVertexShader("vs:Cube.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);
    ASSERT_TRUE(pass->Compile());
    ASSERT_NE(pass->GetVertexShader(), nullptr);
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    Matrix4 projector;
    projector.SetIdentity();
    projector.m[3][0] = 2.0f;
    struct Case
    {
        uint32_t flags;
        const char* missing;
    } cases[] = {{RENDER_PROJECTOR1, "cg->VShaderTransform->ProjectorTransform1"},
                 {RENDER_PROJECTOR2, "cg->VShaderTransform->ProjectorTransform2"}};
    for (const Case& c : cases)
    {
        for (const bool given : {false, true})
        {
            // Each round sets both matrices or neither, so the failure message has to name the one
            // that the group's flag asks for.
            m->ProjectorTransform1 = m->ProjectorTransform2 = given ? &projector : nullptr;
            m->Clear();
            ModelRenderParams params;
            params.RenderStateKey = 0x6670u;
            params.Flags = c.flags;
            m->AddModelContext(&model.context, params, nullptr, 0);
            m->SortPipelines(PIPELINE_OPAQUE, 0);
            // The frame is opened outside the branch and closed after it, so the round in which
            // Render is expected to fail also ends its frame.
            m_Server->BeginFrame();
            if (given)
            {
                m->Render(PIPELINE_OPAQUE);
                const VShaderTransform* t = First(PIPELINE_OPAQUE).VShaderTransform;
                const Matrix4& made = c.flags == RENDER_PROJECTOR1 ? t->Projector1 : t->Projector2;
                // The world is the identity, so the product is the projector itself; its x shift
                // moves from the last row to the last column when transposed.
                EXPECT_EQ(made.m[0][3], 2.0f) << c.missing; // transposed world x projector
            }
            else
                EXPECT_FATAL(m->Render(PIPELINE_OPAQUE), c.missing);
            m_Server->EndFrame();
        }
    }
    m->ProjectorTransform1 = m->ProjectorTransform2 = nullptr;
}

TEST_F(RenderManagerTest, ProjectorTransformsFollowTheChannelsAndTheirFlags)
{
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    model.world.SetTranslationPart(Vector3(1.0f, 0.0f, 0.0f));
    const uint8_t one = 1;
    ModelRenderParams tagged;
    // A channel given in the parameters replaces the context's own for that instance, so two
    // records of one context can be told apart.
    tagged.Channel = &one;
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0); // record 0, the context's channel
    m->AddModelContext(&model.context, tagged, nullptr, 0);              // record 1, channel 1
    ASSERT_EQ(m->GetNumVShaderTransforms(), 2);
    RenderManager::Pipeline* p = m->GetPipeline(PIPELINE_OPAQUE);
    VShaderTransform* records[2] = {p->m_RenderGroups[0].VShaderTransform, p->m_RenderGroups[1].VShaderTransform};
    // Builds a matrix that differs only in its y shift, so the number found in a result tells
    // which call made it.
    auto projector = [](float y)
    {
        Matrix4 t;
        t.SetIdentity();
        t.m[3][1] = y;
        return t;
    };
    // Transposed world x matrix: the world's x shift and the matrix's y shift in the last column.
    auto madeWith = [](const Matrix4& result, float y) { return result.m[0][3] == 1.0f && result.m[1][3] == y; };

    // Every record in use, flags untouched.
    const Matrix4 first = projector(2.0f);
    // The first argument picks the matrix: false makes Projector1, true makes Projector2. This way
    // of calling leaves the made flags clear, so the records do not count as finished afterwards.
    m->UpdateProjectorTransforms(false, &first, 255, PIPELINE_ALL_LISTED);
    for (VShaderTransform* t : records)
    {
        EXPECT_TRUE(madeWith(t->Projector1, 2.0f));
        EXPECT_EQ(t->StateFlags & VShaderTransform::MADE_PROJECTOR2, 0u);
        EXPECT_EQ(t->StateFlags & VShaderTransform::MADE_PROJECTOR1, 0u);
    }
    // By pipeline: records already made keep their result; a channel makes its groups' records again.
    const Matrix4 second = projector(3.0f), third = projector(4.0f);
    m->UpdateProjectorTransforms(true, &second, 255, PIPELINE_OPAQUE);
    // Does nothing to the records: the call before set their made flag, so they keep the shift of
    // 3 and not 4.
    m->UpdateProjectorTransforms(true, &third, 255, PIPELINE_OPAQUE);
    for (VShaderTransform* t : records)
    {
        EXPECT_TRUE(madeWith(t->Projector2, 3.0f));
        EXPECT_NE(t->StateFlags & VShaderTransform::MADE_PROJECTOR2, 0u);
    }
    // Naming a channel overrides the made flag, but only for records of groups on that channel.
    // Record 1 is made again with 4 and record 0 keeps 3.
    m->UpdateProjectorTransforms(true, &third, 1, PIPELINE_OPAQUE);
    EXPECT_TRUE(madeWith(records[0]->Projector2, 3.0f));
    EXPECT_TRUE(madeWith(records[1]->Projector2, 4.0f));
}

TEST_F(RenderManagerTest, DrawLoopUploadsConstantsOnlyWhenTheirSourceChanges)
{
    // Each constant adds a small term to the result. One that did not affect the output would be
    // removed by the shader compiler and have no register to watch.
    Write("Shaders/Consts.vsh", "// <version: vs_2_0>\n"
                                "float4x4 TWorldViewProjection;\n"
                                "float4x4 TCameraView;\n"
                                "float4 TCameraWorldPos;\n"
                                "float4 VS(float4 position : POSITION) : POSITION\n"
                                "{\n"
                                "    return mul(position, TWorldViewProjection) + mul(position, TCameraView) * 0.001 +\n"
                                "           TCameraWorldPos * 0.001;\n"
                                "}\n");
    Write("Shaders/Consts.psh", "// <version: ps_2_0>\n"
                                "float4 AmbientColor;\n"
                                "float4 TCameraWorldPos;\n"
                                "float4 PS() : COLOR\n"
                                "{\n"
                                "    return AmbientColor + TCameraWorldPos * 0.001;\n"
                                "}\n");
    Shader::RenderState* rs = AddState(0x6680u);
    Shader::Pass* pass = rs->CreatePass();
    ASSERT_NE(pass, nullptr);
    pass->SetVertexShader("vs:Consts.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);
    pass->SetPixelShader("ps:Consts.psh", int32_t(D3DPS_VERSION(2, 0)), nullptr);
    ASSERT_TRUE(pass->Compile());
    VertexShader* vs = pass->GetVertexShader();
    PixelShader* ps = pass->GetPixelShader();
    ASSERT_TRUE(vs != nullptr && ps != nullptr);
    struct Watch
    {
        const char* name;
        DeviceCall call;
        uint32_t reg;
    } watches[] = {
        {"TCameraView", DeviceCall::SetVertexShaderConstantF, vs->GetRegister(VertexShader::R_CAMERAVIEW)},
        {"pixel TCameraWorldPos", DeviceCall::SetPixelShaderConstantF, ps->GetRegister(PixelShader::R_CAMERAWORLDPOS)},
        {"AmbientColor", DeviceCall::SetPixelShaderConstantF, ps->GetRegister(PixelShader::R_AMBIENTCOLOR)},
    };
    for (const Watch& w : watches)
        ASSERT_NE(w.reg, uint32_t(VertexShader::kUnusedRegister)) << w.name;
    // Three instances (three transform records) of one view in one run of the render state: the
    // view once, the camera once per pass, the colour whenever it changes (tints A, B, A).
    const Vector3 camera(0.0f, 0.0f, -10.0f);
    // The manager keeps a pointer to this local, so it is set back to null before the test ends.
    m->m_CameraPosition = &camera;
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    m->m_AmbientColor = ShaderVector{{0.25f, 0.375f, 0.75f, 1.0f}};
    m->m_AmbientPacked = 0xFF406080u;
    for (const uint32_t tint : {0xFF808080u, 0xFFFFFFFFu, 0xFF808080u})
    {
        ModelRenderParams params;
        params.RenderStateKey = 0x6680u;
        params.Tint = tint;
        params.Flags = RENDER_USE_COLOR;
        m->AddModelContext(&model.context, params, nullptr, 0);
    }
    m->SortPipelines(PIPELINE_OPAQUE, 0);
    const uint32_t expected[] = {1, 1, 3};
    // A call kind watches one register at a time, and two of the three constants use the
    // pixel-shader call, so the same sorted list is drawn once for each constant. The counts start
    // from zero for each draw.
    for (size_t i = 0; i < std::size(watches); ++i)
    {
        Gpu::ResetDeviceCallCounts();
        Gpu::WatchConstantRegister(watches[i].call, watches[i].reg);
        Frame([&] { m->Render(PIPELINE_OPAQUE); });
        EXPECT_EQ(Gpu::GetWatchedConstantUploads(watches[i].call), expected[i]) << watches[i].name;
        Gpu::WatchConstantRegister(watches[i].call, ~0u);
    }
    m->m_CameraPosition = nullptr;
}

TEST_F(RenderManagerTest, LightColoursArePremultipliedOnlyForPassesThatAskForIt)
{
    Shader::RenderState* rs = AddState(0x6690u);
    Shader::Pass* pass = rs->CreatePass();
    ASSERT_NE(pass, nullptr);
    Shader::Pass::LightStream diffuse;
    diffuse.Register = 20;
    diffuse.LightCount = 1;
    // The kind sits in the upper four bits. The lower ones stay 0, which sends the stream to the
    // vertex program.
    diffuse.Kind = uint8_t(Shader::Pass::LIGHT_DIFFUSE << 4); // of the vertex program
    pass->AddLightStream(diffuse);
    ASSERT_TRUE(pass->Compile());
    ASSERT_NE(pass->m_Flags & Shader::Pass::F_HAS_LIGHTS, 0u);
    Light lamp;
    lamp.Type = Light::POINT;
    lamp.Intensity = 0.5f;
    ShaderVector colors[1] = {{{2.0f, 0.5f, 0.25f, 1.0f}}};
    LightList list;
    list.Lights[0] = &lamp;
    list.NumLights = 1;
    list.Colors = colors;
    list.Attenuation = colors;
    m->m_LightList = &list;
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    struct Case
    {
        bool premultiply;
        // Premultiplied, red is clamped from 2.0 to 1 and then halved to 0.5, while 0.5 and 0.25
        // become 0.25 and 0.125. Alpha stays 1 and is not scaled by the intensity. These fractions
        // are exact in binary, so the arrays can be compared for equality.
        std::array<float, 4> uploaded;
    } cases[] = {{false, {2.0f, 0.5f, 0.25f, 1.0f}}, {true, {0.5f, 0.25f, 0.125f, 1.0f}}}; // min(c, 1) x 0.5
    for (const Case& c : cases)
    {
        // The flag is read while drawing, so switching it needs no new Compile.
        if (c.premultiply)
            pass->m_Flags |= Shader::Pass::F_USE_LIGHT_COLOR0;
        else
            pass->m_Flags &= ~Shader::Pass::F_USE_LIGHT_COLOR0;
        // NaN equals nothing, not even itself, so the comparison fails if register 20 is never
        // uploaded.
        std::array<float, 4> uploaded = {NAN, NAN, NAN, NAN};
        for (const auto& [reg, value] : DrawnConstants(model, 0x6690u))
            if (reg == 20)
                uploaded = value;
        EXPECT_EQ(uploaded, c.uploaded) << c.premultiply;
    }
    m->m_LightList = nullptr;
}

TEST_F(RenderManagerTest, TheDrawLoopUploadsEachConstantsOwnRegistersOnly)
{
    // Constants at registers with a gap after each: an upload of more registers than a constant
    // has would show in the gap.
    Write("Shaders/Spread.vsh", "// <version: vs_2_0>\n"
                                "float4x4 TWorldViewProjection : register(c0);\n"
                                "float4x4 TProjection : register(c10);\n"
                                "float4x4 TWorldInverse : register(c20);\n"
                                "float4 TDiffuseColor : register(c30);\n"
                                "float4 VS(float4 position : POSITION) : POSITION\n"
                                "{\n"
                                "    return mul(position, TWorldViewProjection) + mul(position, TProjection) * 0.001 +\n"
                                "           mul(position, TWorldInverse) * 0.001 + TDiffuseColor * 0.001;\n"
                                "}\n");
    Shader::RenderState* rs = AddState(0x66A0u);
    Shader::Pass* pass = rs->CreatePass();
    ASSERT_NE(pass, nullptr);
    pass->SetVertexShader("vs:Spread.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);
    ASSERT_TRUE(pass->Compile());
    VertexShader* vs = pass->GetVertexShader();
    ASSERT_NE(vs, nullptr);
    const struct
    {
        uint32_t slot, first, count;
    } constants[] = {{VertexShader::R_WORLDVIEWPROJ, 0, 4},
                     {VertexShader::R_PROJECTION, 10, 4},
                     {VertexShader::R_WORLDINVERSE, 20, 4},
                     {VertexShader::R_DIFFUSECOLOR, 30, 1}};
    // Confirms that the compiled shader put each constant where its register clause asks;
    // otherwise the gaps would not be where the test expects them.
    for (const auto& c : constants)
        ASSERT_EQ(vs->GetRegister(c.slot), c.first) << c.slot;
    TestModel model({MATERIAL_BLEND_OPAQUE}, Quad());
    std::set<uint32_t> uploaded;
    for (const auto& constant : DrawnConstants(model, 0x66A0u))
        uploaded.insert(constant.first);
    std::set<uint32_t> expected;
    for (const auto& c : constants)
        for (uint32_t r = c.first; r < c.first + c.count; ++r)
            expected.insert(r);
    // Equality works both ways: a missing register fails, and so does an extra one. A matrix at
    // c10 uploaded with five registers would add 14, which no constant owns.
    EXPECT_EQ(uploaded, expected);
}

TEST_F(RenderManagerTest, ZeroPassRenderStateStillAppliesItsRestorePass)
{
    // No pass is created for this state, so its groups have nothing to draw with. The restore pass
    // is handed to the state and is not kept in owned.
    Shader::RenderState* rs = AddState(0x5550u);
    Shader::Pass* restore = new Shader::Pass;
    restore->AddRenderState(D3DRS_CULLMODE, D3DCULL_CW, false);
    ASSERT_TRUE(restore->Compile());
    rs->SetRestorePass(restore);
    TestModel model({MATERIAL_BLEND_OPAQUE, MATERIAL_BLEND_OPAQUE}, Quad());
    ModelRenderParams params;
    params.RenderStateKey = 0x5550u;
    m->AddModelContext(&model.context, params, nullptr, 0);
    m->SortPipelines(PIPELINE_OPAQUE, 10);
    Gpu::ResetDeviceCallCounts();
    Frame([&] { m->Render(PIPELINE_OPAQUE); });
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive) + Calls(DeviceCall::DrawPrimitive), 0u);
    // Both groups share the state and form one run, and the restore pass closes the run, not each
    // group.
    EXPECT_EQ(Calls(DeviceCall::ApplyStateBlock), 1u); // once for the run of both groups
}

TEST_F(RenderManagerTest, DestinationBlendChangesOncePerMaterialChange)
{
    // Blended groups in insertion order; the loop starts from "inverse source alpha".
    struct Case
    {
        std::vector<uint16_t> kinds;
        uint8_t destBlendSwitch;
        uint32_t changes;
    } cases[] = {
        {{MATERIAL_BLEND_ALPHABLEND, MATERIAL_BLEND_ALPHABLEND}, 0, 0},
        {{MATERIAL_BLEND_ADDITIVE, MATERIAL_BLEND_ADDITIVE}, 0, 1},
        {{MATERIAL_BLEND_ADDITIVE, MATERIAL_BLEND_ALPHABLEND, MATERIAL_BLEND_ADDITIVE}, 0, 3},
        {{MATERIAL_BLEND_ADDITIVE, MATERIAL_BLEND_ALPHABLEND, MATERIAL_BLEND_ADDITIVE}, 1, 0},
    };
    uint32_t base = 0;
    for (const Case& c : cases)
    {
        m->Clear();
        m->m_DestBlendSwitch = c.destBlendSwitch;
        std::vector<uint16_t> kinds = c.kinds;
        TestModel model(kinds, Quad());
        m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
        m->SortPipelines(PIPELINE_BLENDED, 1);
        Gpu::ResetDeviceCallCounts();
        // Render is called outside Frame, so the count holds the render-state calls of the draw
        // loop alone.
        m->Render(PIPELINE_BLENDED);
        const uint32_t calls = Calls(DeviceCall::SetRenderState);
        // The first case needs no change of destination blend, so its total is the fixed cost of
        // the loop; it has to stay first in the table. Comparing it with cases of three groups
        // works because the remaining calls do not grow with the number of groups.
        if (&c == &cases[0])
            base = calls;
        EXPECT_EQ(calls, base + c.changes) << "case " << (&c - cases);
        EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive) + Calls(DeviceCall::DrawPrimitive), uint32_t(kinds.size()));
    }
    m->m_DestBlendSwitch = 0;
}

TEST_F(RenderManagerTest, AlphaWriteByteLimitsBlendedColourWritesAndRestoresThem)
{
    TestModel model({MATERIAL_BLEND_ALPHABLEND}, Quad());
    m->AddModelContext(&model.context, ModelRenderParams(), nullptr, 0);
    m->SortPipelines(PIPELINE_BLENDED, 2);
    struct Case
    {
        // The row with the byte set to 1 gives the base count and must come first. With 0 there
        // are two more calls: one limits the colour writes before the blended groups, the other
        // restores them afterwards.
        uint8_t alphaWrite;
        uint32_t stateCalls; // with the two colour-write changes
    } cases[] = {{1, 0}, {0, 2}};
    uint32_t base = 0;
    for (const Case& c : cases)
    {
        m->m_AlphaWrite = c.alphaWrite;
        Gpu::ResetDeviceCallCounts();
        m->Render(PIPELINE_BLENDED);
        const uint32_t calls = Calls(DeviceCall::SetRenderState);
        if (c.alphaWrite)
            base = calls;
        else
            EXPECT_EQ(calls, base + c.stateCalls);
        uint32_t value = 0;
        Device()->GetRenderState(D3DRS_COLORWRITEENABLE, &value);
        // The low four bits enable red, green, blue and alpha, so 0xF means that all channels are
        // written again.
        EXPECT_EQ(value & 0xF, 0xFu) << "restored after the draw";
    }
}

} // namespace
} // namespace RenderTest
