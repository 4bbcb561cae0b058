// A small lit scene drawn through the main render manager on the software device, against a
// checked-in PNG: model files from the writer with skins of opaque, alpha-tested and blended
// materials of one effect (with its blend variants), lit in object space by a directional and a
// point light from the manager's light streams, sorted by state and back to front, and drawn.
#include "EffectTestSupport.h"

#include "Core/VScriptSave.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/d3dx/D3DXMath.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderManager.h"
#include "mesh/MeshWriters.h"
#include "mesh/ModelWriters.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace RenderTest
{
namespace
{

// Generates its own shaders, effects and models, writes them to the test's data folder and loads
// them back through the engine. Model skins name an effect and carry its constants, and the effect
// names the shader programs, so the pieces are tied together by file names, register numbers and
// skin order. A test places models with Place, gives the manager a camera, adds the models, sorts
// the pipelines, renders inside Frame and clears the manager. The first test checks a picture of
// the whole scene, the second two single pixels.
constexpr const char* kReferences = "src/RenderSystem/tests/data";

// Lit per vertex in object space: the first light directional (its vector the direction the light
// travels), the second a point light fading out over 1 / attenuation.x.
constexpr const char* kVertexProgram = R"(// <version: vs_2_0>
float4x4 TWorldViewProjection;
float4 TAmbientColor;
float4 LightVectors[2] : register(c20);
float4 LightColors[2] : register(c22);
float4 LightAttenuation[2] : register(c24);

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv : TEXCOORD0;
};

Output VS(float4 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    float3 n = normalize(normal);
    float3 light = TAmbientColor.rgb;
    light += LightColors[0].rgb * saturate(dot(n, -normalize(LightVectors[0].xyz)));
    float3 delta = LightVectors[1].xyz - position.xyz;
    float distance = length(delta);
    light += LightColors[1].rgb * saturate(dot(n, delta / distance)) * saturate(1 - distance * LightAttenuation[1].x);
    o.diffuse = float4(light, 1);
    o.uv = uv;
    return o;
}
)";

// The material's colour (constant 0) times the light; constant 1's x cuts square holes into the
// alpha of a 3 x 3 grid per face.
constexpr const char* kPixelProgram = R"(// <version: ps_2_0>
float4 MaterialColor : register(c0);
float4 MaterialHoles : register(c1);

float4 PS(float4 diffuse : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    float2 cell = abs(frac(uv * 3) - 0.5);
    float hole = step(max(cell.x, cell.y), 0.3) * MaterialHoles.x;
    return float4(diffuse.rgb * MaterialColor.rgb, MaterialColor.a * (1 - hole));
}
)";

// The constant indices must agree with the registers in the programs: 20, 22 and 24 for the light
// arrays of two, and 0 and 1 for the material. The restore passes undo what later draws would
// inherit: AlphaBlend does not set ALPHATESTENABLE itself, so it counts on the test having been
// switched off, and its own culling goes back to NONE. AlphaBlend also leaves depth unwritten, so
// a blended surface does not hide what is drawn after it.
constexpr const char* kEffect = R"(// The lit scene's one effect, with its alpha-tested and blended variants.
#beginmacro PROGRAMS
        VertexShader = "vs:Lit.vsh", ver:2.0;
        PixelShader = "ps:Lit.psh", ver:2.0;
        VertexShaderConstant[20] = Light_Position, count:2;
        VertexShaderConstant[22] = Light_Diffuse, count:2;
        VertexShaderConstant[24] = Light_Attenuation, count:2;
        PixelShaderConstant[0] = MaterialConstant_0;
        PixelShaderConstant[1] = MaterialConstant_1;
#endmacro

renderstate Default = {
    pass P0 = {
        ZENABLE = TRUE;
        ZWRITEENABLE = TRUE;
        ZFUNC = LESSEQUAL;
        CULLMODE = NONE;
        ALPHABLENDENABLE = FALSE;
        ALPHATESTENABLE = FALSE;
#macro PROGRAMS
    };
    blend AlphaTest = {
        pass P0 = {
            ZENABLE = TRUE;
            ZWRITEENABLE = TRUE;
            CULLMODE = NONE;
            ALPHABLENDENABLE = FALSE;
            ALPHATESTENABLE = TRUE;
            ALPHAFUNC = GREATER;
#macro PROGRAMS
        };
        pass restore = {
            ALPHATESTENABLE = FALSE;
        };
    };
    blend AlphaBlend = {
        pass P0 = {
            ZENABLE = TRUE;
            ZWRITEENABLE = FALSE;
            CULLMODE = CCW;
            ALPHABLENDENABLE = TRUE;
            SRCBLEND = SRCALPHA;
            DESTBLEND = INVSRCALPHA;
#macro PROGRAMS
        };
        pass restore = {
            CULLMODE = NONE;
        };
    };
};
)";

// Coloured by the object's diffuse colour alone, through the fixed stages.
constexpr const char* kTintedVertexProgram = R"(// <version: vs_2_0>
float4x4 TWorldViewProjection;
float4 TDiffuseColor;

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
};

Output VS(float4 position : POSITION)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    o.diffuse = TDiffuseColor;
    return o;
}
)";

// With no pixel shader, stage 0 hands on the interpolated diffuse colour and alpha, and stage 1
// ends the chain. There are no blend variants here; the test places only the stone and red skins,
// which name none.
constexpr const char* kTintedEffect = R"(// Models coloured by their diffuse colour.
renderstate Default = {
    pass P0 = {
        ZENABLE = TRUE;
        ZWRITEENABLE = TRUE;
        CULLMODE = NONE;
        ALPHABLENDENABLE = FALSE;
        VertexShader = "vs:Tinted.vsh", ver:2.0;
        PixelShader = null;
        COLOROP[0] = SELECTARG1;
        COLORARG1[0] = DIFFUSE;
        ALPHAOP[0] = SELECTARG1;
        ALPHAARG1[0] = DIFFUSE;
        COLOROP[1] = DISABLE;
    };
};
)";

// The skins every model file of the scene carries, in this order.
enum SceneSkin : int32_t
{
    // These values go to SetSkin as indices, so a new skin needs its AddSkin call at the same
    // position in BoxModel.
    SKIN_STONE,
    SKIN_RED,
    SKIN_FENCE,
    SKIN_GLASS,
};

// Writes a skin with one material. A null blend leaves the Blendmode key out, which selects the
// effect's plain pass.
void AddSkin(VScriptSave::Block& root, const char* id, const char* blend, const float (&color)[4],
             float holes, const char* effect = "lit")
{
    VScriptSave::Block* skin = root.NewBlock("skin", id);
    VScriptSave::Block* m = skin->NewBlock("material", "surface");
    m->NewKey("ShaderFX")->AddString(effect);
    if (blend != nullptr)
        m->NewKey("Blendmode")->AddString(blend);
    // Goes with ALPHAFUNC GREATER: a hole has alpha 0 and is rejected, while the solid part of the
    // fence has 255 and passes.
    m->NewKey("AlphaRef")->AddInt(128);
    auto constant = [m](int32_t index, const float (&v)[4])
    {
        VScriptSave::Key* key = m->NewKey("MatConstant");
        key->AddInt(index);
        for (float f : v)
            key->AddFloat(f);
    };
    // The order matches the pixel program: c0 is the colour and c1.x switches the holes on.
    constant(0, color);
    constant(1, {holes, 0.0f, 0.0f, 0.0f});
}

// Builds a model file holding one box that reaches from -half to half around the origin. All four
// skins are in each file, so a single model can be shown as any of them.
writers::Bytes BoxModel(const std::array<float, 3>& half, const char* effect = "lit")
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    AddSkin(skins, "stone", nullptr, {0.7f, 0.7f, 0.65f, 1.0f}, 0.0f, effect);
    AddSkin(skins, "red", nullptr, {0.9f, 0.25f, 0.2f, 1.0f}, 0.0f, effect);
    // With holes at 1, the middle of a grid cell gives max(cell) = 0 and alpha 0. Near its border,
    // at 0.45, the value is above 0.3 and alpha stays 1, so a hole takes up 0.6 of the cell's
    // width.
    AddSkin(skins, "fence", "AlphaTest", {0.3f, 0.8f, 0.35f, 1.0f}, 1.0f, effect);
    AddSkin(skins, "glass", "AlphaBlend", {0.3f, 0.5f, 1.0f, 0.45f}, 0.0f, effect);
    writers::ModelMeshDesc mesh;
    mesh.name = "box";
    writers::AppendBox(mesh, {-half[0], -half[1], -half[2]}, half);
    // The one group covers the whole mesh, so it has to be added after AppendBox has filled the
    // vertices and faces being counted.
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {0.0f, 0.0f, 0.0f}});
    writers::ModelDesc model;
    model.meshes.push_back(mesh);
    // Only the address is stored; skins is still alive while ModelFile builds the bytes.
    model.config = &skins;
    return writers::ModelFile(model);
}

// Starts the server at 320 x 240 with the two effects and three models ready to load, and owns the
// placed instances.
class LitSceneTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        ASSERT_TRUE(StartServer(Mode(320, 240)));
        RegisterShaderConditions();
        Write("Shaders/Lit.vsh", kVertexProgram);
        Write("Shaders/Lit.psh", kPixelProgram);
        Write("fx/Lit.vfx", kEffect);
        Write("Shaders/Tinted.vsh", kTintedVertexProgram);
        Write("fx/Tinted.vfx", kTintedEffect);
        Write("fx/list.veskvs",
              demoeffects::ShaderListImage({{"lit", "fx\\Lit.vfx"}, {"tinted", "fx\\Tinted.vfx"}}, nullptr));
        // Reads the list written just above, so the list, effects and programs must be on disk by
        // now. The loads use backslashes and a lower-case folder name where the files were written
        // with slashes and "Shaders", so the lookup has to treat these as the same.
        ASSERT_TRUE(Shader::Initialize("fx\\list.veskvs", "shaders"));
        const writers::Bytes box = BoxModel({0.5f, 0.5f, 0.5f}), floor = BoxModel({3.0f, 0.1f, 3.0f}),
                             tinted = BoxModel({0.5f, 0.5f, 0.5f}, "tinted");
        Write("models/box.vmf", std::string(box.begin(), box.end()));
        Write("models/floor.vmf", std::string(floor.begin(), floor.end()));
        Write("models/tinted.vmf", std::string(tinted.begin(), tinted.end()));
    }
    void TearDown() override
    {
        // Goes from user to used: the instances first, then the shared models, then the shaders,
        // and last the base class's own teardown.
        m_Contexts.clear();
        VmfModelRef::ReleaseAll();
        Shader::ClearAll();
        DataTest::TearDown();
    }
    // An instance of a model file in a skin, placed at a position turned about y.
    VmfModelContext* Place(const char* file, int32_t skin, const Vector3& at, float turn)
    {
        auto context = std::make_unique<VmfModelContext>();
        // A failed load yields null, and nothing is kept; the tests assert on the result.
        if (!context->Load(file, 0))
            return nullptr;
        context->PrepareSkins();
        context->SetSkin(skin, VmfModelContext::SKIN_ACQUIRE);
        Matrix4 place;
        // The rotation is set first and the position is then written into the translation part, so
        // the box turns about its own centre and not about the world's origin.
        place.SetRotationY(turn);
        place.SetTranslationPart(at);
        context->UpdateTransforms(place);
        m_Contexts.push_back(std::move(context));
        // Stays valid as more models are placed, because the vector moves the owning pointers and
        // not the contexts. The fixture keeps ownership until TearDown.
        return m_Contexts.back().get();
    }

    std::vector<std::unique_ptr<VmfModelContext>> m_Contexts;
};

// A raw copy, which relies on both types holding their 4 x 4 floats in the same order.
void Copy(const D3DXMATRIX& from, Matrix4& to)
{
    std::memcpy(to.m, from.m, sizeof(to.m));
}

// The test camera: from eye towards at, y up, in a 320 x 240 frame.
void LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, Matrix4& v, Matrix4& p)
{
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The aspect ratio must follow the frame size given to StartServer, or the boxes come out
    // stretched.
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 320.0f / 240.0f, 0.5f, 50.0f);
    Copy(view, v);
    Copy(projection, p);
}

// Covers all three pipelines in one picture, and checks the number of groups in each before
// drawing.
TEST_F(LitSceneTest, OpaqueAlphaTestedAndBlendedModelsUnderTwoLights)
{
    LogLines log;
    RenderManager* manager = m_Server->GetRenderManager();
    ASSERT_NE(manager, nullptr);
    // The floor's top is at -0.63 + 0.1 = -0.53, which leaves 0.03 beneath the box bottoms at
    // -0.5.
    struct Instance
    {
        const char* file;
        int32_t skin;
        Vector3 at;
        float turn;
        uint32_t tint;
    } instances[] = {
        // The floor's top lies a little below the boxes: where a box stood on it, its sides and the
        // floor would meet at one depth, and which of them the pixels of that edge showed would
        // depend on the order of the draws, which the sort leaves to the materials' addresses.
        {"models\\floor.vmf", SKIN_STONE, {0.0f, -0.63f, 0.0f}, 0.0f, kNeutralTint},
        {"models\\box.vmf", SKIN_STONE, {-1.3f, 0.0f, 0.8f}, 0.4f, kNeutralTint},
        {"models\\box.vmf", SKIN_RED, {1.4f, 0.0f, 1.0f}, -0.3f, kNeutralTint},
        {"models\\box.vmf", SKIN_RED, {0.2f, 0.0f, 2.0f}, 0.8f, 0xFF60A0FFu}, // tinted towards blue
        {"models\\box.vmf", SKIN_FENCE, {-0.2f, 0.0f, -0.2f}, 0.6f, kNeutralTint},
        {"models\\box.vmf", SKIN_GLASS, {0.9f, 0.1f, -1.2f}, 0.2f, kNeutralTint},
    };
    std::vector<VmfModelContext*> placed;
    // Keeps placed in step with instances, since the tints are looked up by the same index further
    // down.
    for (const Instance& i : instances)
    {
        placed.push_back(Place(i.file, i.skin, i.at, i.turn));
        ASSERT_NE(placed.back(), nullptr) << i.file;
    }

    const D3DXVECTOR3 eye(0.0f, 2.6f, -5.5f);
    Matrix4 v, p;
    LookAt(eye, D3DXVECTOR3(0.0f, 0.0f, 0.3f), v, p);
    Vector3 camera(eye.x, eye.y, eye.z);

    Light sun, lamp;
    // For this type Position holds the direction in which the light travels; the vertex program
    // negates it before comparing it with the normal.
    sun.Type = Light::DIRECTIONAL;
    sun.Position[0] = 0.5f;
    sun.Position[1] = -0.8f;
    sun.Position[2] = 0.35f;
    lamp.Type = Light::POINT;
    lamp.Position[0] = -1.8f;
    lamp.Position[1] = 1.0f;
    lamp.Position[2] = -1.2f;
    ShaderVector colors[2] = {{{0.75f, 0.7f, 0.6f, 1.0f}}, {{1.0f, 0.6f, 0.2f, 1.0f}}};
    // The lamp's light falls off in a straight line and ends at distance 3.5: at 1.75 the factor
    // is 1 - 1.75 / 3.5 = 0.5. The vertex program does not read the sun's entry.
    ShaderVector attenuation[2] = {{{0.0f, 0.0f, 0.0f, 0.0f}}, {{1.0f / 3.5f, 0.0f, 0.0f, 0.0f}}};
    LightList lights;
    // The slot decides how a light is treated, because the vertex program takes index 0 as
    // directional and index 1 as a point light.
    lights.Lights[0] = &sun;
    lights.Lights[1] = &lamp;
    lights.NumLights = 2;
    lights.Colors = colors;
    lights.Attenuation = attenuation;

    manager->Clear();
    manager->SetCamera(&v, &p, nullptr);
    // The manager is given the address of a local here and again for the light list, so both must
    // outlive Render and are set back to null below.
    manager->m_CameraPosition = &camera;
    manager->m_AmbientColor = ShaderVector{{0.2f, 0.2f, 0.25f, 1.0f}};
    // The same ambient colour in packed form: 0.2 * 255 = 51 = 0x33, and 0.25 * 255 rounds to 64 =
    // 0x40.
    manager->m_AmbientPacked = 0xFF333340u;
    manager->m_LightList = &lights;
    for (size_t i = 0; i < placed.size(); ++i)
    {
        ModelRenderParams params;
        params.Tint = instances[i].tint;
        manager->AddModelContext(placed[i], params, nullptr, 0);
    }
    // Each model has a single group, so the counts equal the instances per kind: the floor, the
    // stone box and two red ones, then one fence and one glass box.
    EXPECT_EQ(manager->GetPipeline(PIPELINE_OPAQUE)->m_NumGroups, 4);
    EXPECT_EQ(manager->GetPipeline(PIPELINE_ALPHATEST)->m_NumGroups, 1);
    EXPECT_EQ(manager->GetPipeline(PIPELINE_BLENDED)->m_NumGroups, 1);
    manager->SortPipelines(PIPELINE_OPAQUE | PIPELINE_ALPHATEST, 10);
    // Blended models are sorted on their own, since they write no depth and their order shows in
    // the picture.
    manager->SortPipelines(PIPELINE_BLENDED, 2);
    Frame([&] { manager->Render(PIPELINE_ALL); }, 0xFF182028u);
    // Drops the pointers to this function's locals before they go out of scope.
    manager->m_LightList = nullptr;
    manager->m_CameraPosition = nullptr;
    manager->Clear();
    // Anything the loaders or the manager complained about fails the test, even if the picture
    // still matches.
    EXPECT_FALSE(log.Has("WARNING")) << log.All();
    GpuTest::ExpectFrameMatchesReferenceIn(kReferences, "lit_scene", Device()->PresentedFrame(),
                                           Device()->PresentedWidth(), Device()->PresentedHeight());
}

// A program coloured by the object's diffuse colour draws each model in its material's colour,
// whatever an earlier draw left in that register.
TEST_F(LitSceneTest, ADiffuseColouredProgramTakesEachMaterialsColour)
{
    LogLines log;
    RenderManager* manager = m_Server->GetRenderManager();
    ASSERT_NE(manager, nullptr);
    VmfModelContext* stone = Place("models\\tinted.vmf", SKIN_STONE, {-1.2f, 0.0f, 0.0f}, 0.0f);
    VmfModelContext* red = Place("models\\tinted.vmf", SKIN_RED, {1.2f, 0.0f, 0.0f}, 0.0f);
    ASSERT_TRUE(stone != nullptr && red != nullptr);
    Matrix4 v, p;
    LookAt(D3DXVECTOR3(0.0f, 0.0f, -5.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f), v, p);
    manager->Clear();
    manager->SetCamera(&v, &p, nullptr);
    manager->AddModelContext(stone, ModelRenderParams{}, nullptr, 0);
    manager->AddModelContext(red, ModelRenderParams{}, nullptr, 0);
    manager->SortPipelines(PIPELINE_OPAQUE, 0);
    Frame(
        [&]
        {
            // What an earlier draw may have left in every vertex register.
            std::vector<float> green(4 * 64);
            // Sets the second and fourth float of every register, which reads as opaque green.
            for (size_t i = 0; i < green.size(); i += 4)
                green[i + 1] = green[i + 3] = 1.0f;
            // Written straight to the device just before Render, so a diffuse colour the manager
            // failed to upload would turn the box green instead of passing by luck.
            Device()->SetVertexShaderConstantF(0, green.data(), 64);
            manager->Render(PIPELINE_OPAQUE);
        },
        0xFF000000u);
    manager->Clear();
    EXPECT_FALSE(log.Has("WARNING")) << log.All();
    const std::vector<uint32_t> frame = Device()->PresentedFrame();
    // The pixels are indexed without a bounds check below, so the size is settled first.
    ASSERT_EQ(frame.size(), size_t(Device()->PresentedWidth()) * size_t(Device()->PresentedHeight()));
    const auto pixel = [&](uint32_t x, uint32_t y)
    { return frame[size_t(y) * Device()->PresentedWidth() + x]; };
    // Allows 2 steps per channel for rounding, since products such as 0.7 * 255 = 178.5 fall
    // between two values.
    const auto near = [](uint32_t c, uint32_t r, uint32_t g, uint32_t b)
    {
        const auto channel = [c](int32_t shift) { return int32_t((c >> shift) & 0xFF); };
        return std::abs(channel(16) - int32_t(r)) <= 2 && std::abs(channel(8) - int32_t(g)) <= 2 &&
               std::abs(channel(0) - int32_t(b)) <= 2;
    };
    // The middle of the stone box's front face: x = -1.2 at depth 4.5 projects to about -0.414,
    // and 160 * (1 - 0.414) is near 94. The expected colour is (0.7, 0.7, 0.65) times 255.
    EXPECT_TRUE(near(pixel(94, 120), 178, 178, 166)) << std::hex << pixel(94, 120);
    // The mirrored spot on the red box, whose colour (0.9, 0.25, 0.2) gives about (229, 64, 51).
    EXPECT_TRUE(near(pixel(226, 120), 229, 64, 51)) << std::hex << pixel(226, 120);
}

} // namespace
} // namespace RenderTest
