#include "DemoEffects.h"

#include "Core/VScriptSave.h"
#include "Platform/gpu/GpuTypes.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderRenderState.h"
#include "RenderSystem/Shaders.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Vesk::demoeffects
{

namespace
{

using namespace ShaderArenaWriter;

// Indices of the parameters the common file declares, in its order.
enum : uint32_t
{
    PARAM_LIGHT_DIRECTION = 0, // float4
    PARAM_LIGHT_COLOR = 1,     // float4
    PARAM_AMBIENT_COLOR = 2,   // float4
    PARAM_DEPTH_BIAS = 3,      // float4
    PARAM_CSM_SHADOW_RANGE = 4, // float4
    PARAM_LIGHT_PARAMS_Q = 5,   // float4
    PARAM_ALPHA_REF = 0,       // int
    SAMPLER_DIFFUSE = 0,
    SAMPLER_SHADOW_BUFFER = 1,
    SAMPLER_LIGHTMAP = 2,
    SAMPLER_PROJECTOR = 3,
    SAMPLER_INDIRECTION = 4,
    SAMPLER_MATERIAL_DIFFUSE = 5,
};

// Dynamic-state and parameter kinds as passes hold them.
constexpr uint8_t kPixelConstant = 3;
constexpr uint8_t kVertexConstant = 4;
constexpr uint8_t kRenderStateFromInt = 0;
constexpr uint8_t kFromFloat4 = 2;
constexpr uint8_t kFromInt = 1;
constexpr uint8_t kFromObject = 6;
// The pass flags of a material level and of an object level.
constexpr uint32_t kMaterialLevel = 0x20;
constexpr uint32_t kObjectLevel = 0x40;
// The world's render-state keys all have the sun in them (the low bits: one directional light).
constexpr uint32_t kWorldSun = 0x10;
// A pass that loads light streams.
constexpr uint32_t kHasLights = 0x100;
// Light stream kinds.
constexpr uint8_t kLightPosition = 0, kLightDiffuse = 1, kLightAttenuation = 2;
// The lamp pass's key: the light pass with one point light.
constexpr uint32_t kLampPass = Shader::COND_LIGHTPASS | 1u;
// The projector passes' keys: the light pass with one projector, plain and shadowed.
constexpr uint32_t kProjectorPass = Shader::COND_LIGHTPASS | 1u << Shader::COND_PROJECTORS_SHIFT;
constexpr uint32_t kShadowProjectorPass = kProjectorPass | Shader::COND_SHADOWS;

// Whole registers from the object's constants, from its first vector on.
DynamicEntry ObjectConstants(uint8_t reg, uint8_t count)
{
    DynamicEntry d;
    d.Type = kVertexConstant;
    d.Count = count;
    d.Register = reg;
    d.ParamType = {kFromObject, kFromObject, kFromObject, kFromObject};
    d.Offset = {0, 1, 2, 3};
    return d;
}

// A constant register taken whole from a float4 parameter.
DynamicEntry Float4Constant(uint8_t reg, uint32_t param)
{
    DynamicEntry d;
    d.Type = kVertexConstant;
    d.Count = 1;
    d.Register = reg;
    d.ParamType = {kFromFloat4, kFromFloat4, kFromFloat4, kFromFloat4};
    d.Param = {param, param, param, param};
    d.Offset = {0, 1, 2, 3};
    return d;
}

// A pass's vertex and pixel programs of the 2.0 models (a null pixel program: the fixed stages).
void Programs(PassRecord& p, const char* vertex, const char* pixel)
{
    p.VertexShaderName = vertex;
    p.VertexShaderVersion = int32_t(D3DVS_VERSION(2, 0));
    if (pixel != nullptr)
        p.PixelShaderName = pixel;
    p.PixelShaderVersion = pixel != nullptr ? int32_t(D3DPS_VERSION(2, 0)) : int32_t(D3DPS_VERSION(0, 0));
}

// What the cube's passes share: its programs, the object's transforms (c0..c6), its texture and
// the light.
void CubePrograms(PassRecord& p)
{
    Programs(p, "vs:EffectCube.vsh", "ps:Cube.psh");
    p.Textures = {{0, SAMPLER_DIFFUSE}};
    p.TextureGlobalEnd = p.TextureMaterialEnd = p.TextureObjectEnd = 1;
    p.Dynamic.push_back(Float4Constant(8, PARAM_LIGHT_DIRECTION));
    p.Dynamic.push_back(Float4Constant(9, PARAM_LIGHT_COLOR));
    p.Dynamic.push_back(Float4Constant(10, PARAM_AMBIENT_COLOR));
    p.DynamicGlobalEnd = p.DynamicMaterialEnd = uint16_t(p.Dynamic.size());
    p.Dynamic.push_back(ObjectConstants(0, 7));
    p.DynamicObjectEnd = uint16_t(p.Dynamic.size());
    p.Flags |= kObjectLevel;
}

// The cube's render states of one variant; far objects (SHADER_LOD) also have fog.
void AddCubeStates(Arena& arena, bool lodVariant, int32_t& defaultIndex, int32_t& zDepthIndex)
{
    RenderStateRecord blend;
    blend.Name = "AlphaBlend";
    PassRecord b;
    b.RenderStates = {{D3DRS_ZENABLE, 1},          {D3DRS_ZWRITEENABLE, 0},      {D3DRS_CULLMODE, D3DCULL_NONE},
                      {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}};
    DynamicEntry alphaRef;
    alphaRef.Type = kRenderStateFromInt;
    alphaRef.ParamType = {kFromInt, 0, 0, 0};
    alphaRef.Param = {PARAM_ALPHA_REF, D3DRS_ALPHAREF, 0, 0};
    b.Dynamic.push_back(alphaRef);
    CubePrograms(b);
    blend.Passes.push_back(b);

    RenderStateRecord cube;
    cube.Name = "Default";
    PassRecord p;
    p.RenderStates = {{D3DRS_ZENABLE, 1},         {D3DRS_ZWRITEENABLE, 1},     {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                      {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ALPHATESTENABLE, 0}};
    if (lodVariant)
        p.RenderStates.push_back({D3DRS_FOGENABLE, 1});
    CubePrograms(p);
    cube.Passes.push_back(p);
    cube.HasRestore = true;
    cube.Restore.RenderStates = {{D3DRS_CULLMODE, D3DCULL_CCW}};

    RenderStateRecord zDepth;
    zDepth.Name = "Shaders\\ZDepth.vrs";
    PassRecord z;
    z.RenderStates = {{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_COLORWRITEENABLE, 0}};
    z.VertexShaderName = "vs:EffectCube.vsh";
    z.VertexShaderVersion = int32_t(D3DVS_VERSION(2, 0));
    z.PixelShaderVersion = int32_t(D3DPS_VERSION(0, 0));
    z.Dynamic.push_back(ObjectConstants(0, 4));
    z.DynamicObjectEnd = 1;
    z.Flags = kObjectLevel;
    zDepth.Passes.push_back(z);

    defaultIndex = int32_t(arena.RenderStates.size());
    cube.Blend[1] = defaultIndex + 1;
    arena.RenderStates.push_back(cube);
    arena.RenderStates.push_back(blend);
    zDepthIndex = int32_t(arena.RenderStates.size());
    arena.RenderStates.push_back(zDepth);
}

// The figure's effect: one render state per variant, the default vertex program skinned with
// the variant's bones per vertex, the material's picture times the object's diffuse colour
// through the fixed stages.
void AddDemoVariants(Arena& arena, int32_t aliasIndex)
{
    for (const uint32_t key : kDemoVariantKeys)
    {
        RenderStateRecord rs;
        rs.Name = "Default";
        PassRecord p;
        // The alpha written is the texture factor's, 0: the frame's alpha is the glow's mask,
        // and the figures do not glow.
        p.RenderStates = {
            {D3DRS_ZENABLE, 1},          {D3DRS_ZWRITEENABLE, 1},    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
            {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_TEXTUREFACTOR, 0}};
        p.TextureStageStates = {{0, D3DTSS_COLOROP, D3DTOP_MODULATE},
                                {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                                {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                                {0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR},
                                {1, D3DTSS_COLOROP, D3DTOP_DISABLE}};
        // The material's picture.
        p.Textures = {{0, SAMPLER_MATERIAL_DIFFUSE}};
        p.TextureMaterialEnd = p.TextureObjectEnd = 1;
        p.Flags |= kMaterialLevel;
        p.VertexShaderName = "vs:Default.vsh";
        p.VertexShaderVersion = int32_t(D3DVS_VERSION(2, 0));
        p.PixelShaderVersion = int32_t(D3DPS_VERSION(0, 0));
        p.VertexFlags = VSK_AMBIENT_OFF | (key & Shader::KEY_SKINNED_2   ? uint32_t(VSK_SKIN_BONES_2)
                                           : key & Shader::KEY_SKINNED_3 ? uint32_t(VSK_SKIN_BONES_3)
                                           : key & Shader::KEY_SKINNED_4 ? uint32_t(VSK_SKIN_BONES_4)
                                                                         : 0u);
        rs.Passes.push_back(p);
        EffectRecord e;
        e.Name = "Shaders\\Demo.vfx";
        e.AliasIndex = aliasIndex;
        e.Key = key;
        e.Default = int32_t(arena.RenderStates.size());
        e.States = {e.Default};
        arena.RenderStates.push_back(rs);
        arena.Effects.push_back(e);
    }
}

// The demo level's effect, as World.vfx has it: the plain walls (its own vertex program through
// the fixed stages), the lightmapped ones (with and without their ambient cube), each of them as
// a sun-shadow receiver too (a second pass multiplying by the split's shadow), and the casters'
// depth for the shadow map.
PassRecord WorldOpaquePass()
{
    PassRecord p;
    p.RenderStates = {{D3DRS_ZENABLE, 1},
                      {D3DRS_ZWRITEENABLE, 1},
                      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                      {D3DRS_ALPHABLENDENABLE, 0},
                      {D3DRS_ALPHATESTENABLE, 0}};
    return p;
}

PassRecord WorldPlainPass()
{
    PassRecord p = WorldOpaquePass();
    p.TextureStageStates = {{0, D3DTSS_COLOROP, D3DTOP_MODULATE},
                            {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                            {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
                            {1, D3DTSS_COLOROP, D3DTOP_DISABLE}};
    Programs(p, "vs:World.vsh", nullptr);
    // The material's picture.
    p.Textures = {{0, SAMPLER_MATERIAL_DIFFUSE}};
    p.TextureMaterialEnd = p.TextureObjectEnd = 1;
    p.Flags |= kMaterialLevel;
    return p;
}

PassRecord WorldLightmapPass(bool ambientCube)
{
    PassRecord p = WorldOpaquePass();
    Programs(p, "vs:WorldLightmap.vsh", "ps:WorldLightmap.psh");
    p.VertexFlags = ambientCube ? uint32_t(VSK_AMBIENT_CUBE) : 0u;
    // The picture is the material's texture (stage 1), the lightmap the object's (stage 0).
    p.Textures = {{1, SAMPLER_MATERIAL_DIFFUSE}, {0, SAMPLER_LIGHTMAP}};
    p.TextureMaterialEnd = 1;
    p.TextureObjectEnd = 2;
    p.Flags |= kMaterialLevel | kObjectLevel;
    return p;
}

PassRecord WorldShadowPass()
{
    PassRecord p;
    p.RenderStates = {{D3DRS_ZENABLE, 1},          {D3DRS_ZWRITEENABLE, 0},      {D3DRS_ZFUNC, D3DCMP_EQUAL},
                      {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ZERO}, {D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR}};
    Programs(p, "vs:CascadeReceiver.vsh", "ps:CascadeReceiver.psh");
    p.Textures = {{0, SAMPLER_SHADOW_BUFFER}};
    p.TextureGlobalEnd = p.TextureMaterialEnd = p.TextureObjectEnd = 1;
    DynamicEntry bias = Float4Constant(0, PARAM_DEPTH_BIAS);
    DynamicEntry range = Float4Constant(1, PARAM_CSM_SHADOW_RANGE);
    bias.Type = range.Type = kPixelConstant;
    p.Dynamic = {bias, range};
    p.DynamicGlobalEnd = p.DynamicMaterialEnd = uint16_t(p.Dynamic.size());
    DynamicEntry fade = ObjectConstants(2, 1);
    fade.Type = kPixelConstant;
    p.Dynamic.push_back(fade);
    p.DynamicObjectEnd = uint16_t(p.Dynamic.size());
    p.Flags |= kObjectLevel;
    return p;
}

// A lamp's additive pass over what the opaque pass drew (same depth, colours added): the lamp's
// position into the vertex program (c20), its colour and attenuation into the pixel program's c0
// and c1. The light ends are running sums (position, diffuse, attenuation, specular; vertex
// before pixel) stored as vertex position, diffuse, specular, attenuation, then the same for
// the pixel program.
PassRecord LampPass()
{
    PassRecord p;
    p.RenderStates = {{D3DRS_ZENABLE, 1},          {D3DRS_ZWRITEENABLE, 0},     {D3DRS_ZFUNC, D3DCMP_EQUAL},
                      {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE},
                      {D3DRS_FOGENABLE, 0}};
    Programs(p, "vs:LampLight.vsh", "ps:LampLightOpen.psh");
    p.Lights = {{20, 1, 0, kLightPosition}, {0, 1, 0, kLightDiffuse}, {1, 1, 0, kLightAttenuation}};
    p.LightEnds = {1, 1, 1, 1, 1, 2, 3, 3};
    p.Flags |= kHasLights;
    return p;
}

// A projector's additive pass: its reversed direction (a directional light's position, in the
// object's space) into the vertex program's c20, its colour into the pixel program's c0, its
// picture as the object's texture. The shadowed pass also reads the projector's depth map from the
// shadow target, with the comparison bias in DepthBias.
PassRecord ProjectorPass(bool shadowed)
{
    PassRecord p;
    p.RenderStates = {{D3DRS_ZENABLE, 1},          {D3DRS_ZWRITEENABLE, 0},     {D3DRS_ZFUNC, D3DCMP_EQUAL},
                      {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE},
                      {D3DRS_FOGENABLE, 0}};
    if (shadowed)
    {
        Programs(p, "vs:ProjectorShadow.vsh", "ps:ProjectorShadow.psh");
        p.Textures = {{1, SAMPLER_SHADOW_BUFFER}, {0, SAMPLER_PROJECTOR}};
        p.TextureGlobalEnd = p.TextureMaterialEnd = 1;
        p.TextureObjectEnd = 2;
        DynamicEntry bias = Float4Constant(2, PARAM_DEPTH_BIAS);
        bias.Type = kPixelConstant;
        p.Dynamic = {bias};
        p.DynamicGlobalEnd = p.DynamicMaterialEnd = p.DynamicObjectEnd = 1;
    }
    else
    {
        Programs(p, "vs:ProjectorLight.vsh", "ps:ProjectorLight.psh");
        p.Textures = {{0, SAMPLER_PROJECTOR}};
        p.TextureObjectEnd = 1;
    }
    p.Lights = {{20, 1, 0, kLightPosition}, {0, 1, 0, kLightDiffuse}};
    p.LightEnds = {1, 1, 1, 1, 1, 2, 2, 2};
    p.Flags |= kHasLights | kObjectLevel;
    return p;
}

// A lamp's additive pass while its cube shadow is bound: as the open one, and the faces' map read
// through the indirection cube, with the faces' depth range in LightParamsQ and the comparison
// bias in DepthBias.
PassRecord ShadowLampPass()
{
    PassRecord p = LampPass();
    Programs(p, "vs:LampLight.vsh", "ps:LampLight.psh");
    p.Lights = {{20, 1, 0, kLightPosition}, {0, 1, 0, kLightDiffuse}};
    p.LightEnds = {1, 1, 1, 1, 1, 2, 2, 2};
    p.Textures = {{0, SAMPLER_SHADOW_BUFFER}, {1, SAMPLER_INDIRECTION}};
    p.TextureGlobalEnd = p.TextureMaterialEnd = p.TextureObjectEnd = 2;
    DynamicEntry q = Float4Constant(1, PARAM_LIGHT_PARAMS_Q);
    DynamicEntry bias = Float4Constant(2, PARAM_DEPTH_BIAS);
    q.Type = bias.Type = kPixelConstant;
    p.Dynamic = {q, bias};
    p.DynamicGlobalEnd = p.DynamicMaterialEnd = p.DynamicObjectEnd = 2;
    return p;
}

void AddWorldEffect(Arena& arena, int32_t aliasIndex)
{
    EffectRecord e;
    e.Name = "Shaders\\World.vfx";
    e.AliasIndex = aliasIndex;
    auto add = [&](const char* name, uint32_t key, std::vector<PassRecord> passes)
    {
        RenderStateRecord rs;
        rs.Name = name;
        rs.ConditionKey = key;
        rs.Passes = std::move(passes);
        e.States.push_back(int32_t(arena.RenderStates.size()));
        arena.RenderStates.push_back(std::move(rs));
    };
    add("Default", 0, {WorldPlainPass()});
    e.Default = e.States.back();
    // In the order World.vfx declares them.
    for (const uint32_t lights : {0u, uint32_t(Shader::COND_MULTIPLELIGHTS)})
        add("Receiver", kWorldSun | Shader::COND_SHADOWS | lights, {WorldPlainPass(), WorldShadowPass()});
    for (const bool receiver : {false, true})
        for (const bool cube : {false, true})
            for (const uint32_t lights : {0u, uint32_t(Shader::COND_MULTIPLELIGHTS)})
            {
                const uint32_t key = kWorldSun | Shader::COND_DETAIL | lights |
                                     (cube ? Shader::COND_AMBIENTCUBE : 0u) | (receiver ? Shader::COND_SHADOWS : 0u);
                std::vector<PassRecord> passes = {WorldLightmapPass(cube)};
                if (receiver)
                    passes.push_back(WorldShadowPass());
                add("Lightmapped", key, std::move(passes));
            }
    add("LampLight", kLampPass, {LampPass()});
    add("LampShadow", kLampPass | Shader::COND_SHADOWS, {ShadowLampPass()});
    add("ProjectorLight", kProjectorPass, {ProjectorPass(false)});
    add("ProjectorShadow", kShadowProjectorPass, {ProjectorPass(true)});
    RenderStateRecord caster;
    caster.Name = "renderShadowMap";
    PassRecord c = WorldOpaquePass();
    Programs(c, "vs:CascadeCaster.vsh", "ps:CascadeCaster.psh");
    caster.Passes.push_back(c);
    e.Special[Shader::Effect::SPECIAL_SHADOWMAP] = int32_t(arena.RenderStates.size());
    arena.RenderStates.push_back(std::move(caster));
    // The highlight pass: the object's highlight colour over its own pixels.
    RenderStateRecord selected;
    selected.Name = "RenderSelected";
    PassRecord h;
    h.RenderStates = {{D3DRS_ZENABLE, 1},          {D3DRS_ZWRITEENABLE, 0},
                      {D3DRS_ZFUNC, D3DCMP_EQUAL},   {D3DRS_ALPHABLENDENABLE, 1},
                      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                      {D3DRS_FOGENABLE, 0}};
    Programs(h, "vs:Highlight.vsh", "ps:Highlight.psh");
    DynamicEntry colour = ObjectConstants(0, 1);
    colour.Type = kPixelConstant;
    h.Dynamic = {colour};
    h.DynamicObjectEnd = 1;
    h.Flags |= kObjectLevel;
    selected.Passes.push_back(h);
    e.Special[Shader::Effect::SPECIAL_SELECTED] = int32_t(arena.RenderStates.size());
    arena.RenderStates.push_back(std::move(selected));
    arena.Effects.push_back(e);
}

} // namespace

const std::vector<DemoFile>& Files()
{
    static const std::vector<DemoFile> files = {
        {"Shaders\\Common.vfx", "Common.vfx"}, {"Shaders\\Cube.vfx", "Cube.vfx"},
        {"Shaders\\Simple.vfx", "Simple.vfx"}, {"Shaders\\ZDepth.vrs", "ZDepth.vrs"},
        {"Shaders\\EffectCube.vsh", "EffectCube.vsh"}, {"Shaders\\Demo.vfx", "Demo.vfx"},
        {"Shaders\\World.vfx", "World.vfx"}, {"Shaders\\Plants.vfx", "Plants.vfx"},
    };
    return files;
}

std::string ReadSource(const char* sourceName)
{
    std::ifstream f(std::filesystem::path(VESK_DEMO_EFFECT_DIR) / sourceName, std::ios::binary);
    if (!f)
        return std::string();
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string ShaderListImage(const std::vector<std::pair<std::string, std::string>>& aliases, const char* common)
{
    VScriptSave::Block root{VScriptSave::Block::Root()};
    VScriptSave::Block* shaders = root.NewBlock("shaders");
    for (const auto& a : aliases)
    {
        VScriptSave::Key* key = shaders->NewKey("shader");
        key->AddString(a.first.c_str());
        key->AddString(a.second.c_str());
    }
    if (common != nullptr)
        shaders->NewKey("common")->AddString(common);
    std::string bytes = "VDVS";
    std::FILE* f = std::tmpfile();
    if (f == nullptr || !root.Write(f))
    {
        if (f != nullptr)
            std::fclose(f);
        return std::string();
    }
    std::rewind(f);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

std::string ShaderListBytes()
{
    return ShaderListImage(
        {{"Cube", "Shaders\\Cube.vfx"},
         {"CubeAlias", "Shaders\\Cube.vfx"},
         {"Simple", "Shaders\\Simple.vfx"},
         {"demo", "Shaders\\Demo.vfx"},
         {"world", "Shaders\\World.vfx"},
         {"plants", "Shaders\\Plants.vfx"}},
        "Shaders\\Common.vfx");
}

Arena DemoArena()
{
    Arena arena;
    arena.Aliases = {{"Cube", "Shaders\\Cube.vfx"},
                     {"CubeAlias", "Shaders\\Cube.vfx"},
                     {"Simple", "Shaders\\Simple.vfx"},
                     {"demo", "Shaders\\Demo.vfx"},
                     {"world", "Shaders\\World.vfx"},
                     {"plants", "Shaders\\Plants.vfx"}};
    ParamsRecord& params = arena.Params;
    params.Floats = {{"RimLightPower", 0.17f}};
    params.Float4s = {{"LightDirection", {0.36f, 0.8f, -0.48f, 0.0f}},
                      {"LightColor", {0.95f, 0.9f, 0.8f, 1.0f}},
                      {"AmbientColor", {0.2f, 0.22f, 0.3f, 1.0f}},
                      {"DepthBias", {0.0f, 1.0f, 0.0f, 0.0f}},
                      {"CSMShadowRange", {0.0f, 0.0f, 0.0f, 0.0f}},
                      {"LightParamsQ", {1.0f, 1.0f, 1.0f, 1.0f}},
                      {"SunDirection", {0.0f, 1.0f, 0.0f, 0.0f}},
                      {"CameraPlanes", {1.0f, 1000.0f, 0.0f, 0.0f}},
                      {"HumanSkinAmbient", {0.0f, 0.0f, 0.0f, 0.0f}},
                      {"ScreenSize", {1280.0f, 720.0f, 0.0f, 0.0f}}};
    params.Ints = {{"AlphaRef", 96}};
    params.Arrays = {"SunColors", "OceanParams"};
    SamplerRecord diffuse;
    diffuse.Name = "DiffuseMap";
    diffuse.Slot = 1;  // a constant texture
    diffuse.Index = 1; // the first after the null entry
    diffuse.States = {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                      D3DTADDRESS_WRAP};
    // The sun's shadow map in the core table's second entry, a wall's lightmap from the object.
    SamplerRecord shadow;
    shadow.Name = "ShadowBuffer";
    shadow.Slot = 0;
    shadow.Index = 1;
    shadow.States = {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP};
    SamplerRecord lightmap;
    lightmap.Name = "Lightmap";
    lightmap.Slot = 3;
    lightmap.Index = 0;
    lightmap.States = {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                       D3DTADDRESS_WRAP};
    // A projector's picture: the first texture the lit object gives.
    SamplerRecord projector = lightmap;
    projector.Name = "ProjectorMap";
    // The lamps' indirection cube: the core table's third entry.
    SamplerRecord indirection = shadow;
    indirection.Name = "IndirectionMap";
    indirection.Index = 2;
    // A surface's picture: the material's first texture, repeated, through its mip levels.
    SamplerRecord material;
    material.Name = "MaterialDiffuse";
    material.Slot = 2;
    material.Index = 0;
    material.States = {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                       D3DTADDRESS_WRAP};
    params.Samplers = {diffuse, shadow, lightmap, projector, indirection, material};
    params.ConstTextures = {"textures\\demo.tga"};

    // The lower level of detail: the fixed stages.
    RenderStateRecord simple;
    simple.Name = "Default";
    PassRecord s;
    s.RenderStates = {{D3DRS_FOGCOLOR, 0xFF7F7F7Fu}, {D3DRS_TEXTUREFACTOR, 0x00FFFFFFu}};
    s.SamplerStates = {{0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}};
    s.TextureStageStates = {{0, D3DTSS_COLOROP, D3DTOP_MODULATE},    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},    {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},    {1, D3DTSS_COLOROP, D3DTOP_DISABLE}};
    s.VertexShaderVersion = int32_t(D3DVS_VERSION(0, 0));
    s.PixelShaderVersion = int32_t(D3DPS_VERSION(0, 0));
    s.Textures = {{0, SAMPLER_DIFFUSE}};
    s.TextureGlobalEnd = s.TextureMaterialEnd = s.TextureObjectEnd = 1;
    simple.Passes.push_back(s);
    arena.RenderStates.push_back(simple);

    int32_t lodDefault = 0, lodZDepth = 0, cubeDefault = 0, cubeZDepth = 0;
    AddCubeStates(arena, true, lodDefault, lodZDepth);
    AddCubeStates(arena, false, cubeDefault, cubeZDepth);

    // In the order the text compiles them: the lod, the variant for far objects, the cube.
    EffectRecord simpleEffect;
    simpleEffect.Name = "Shaders\\Simple.vfx";
    simpleEffect.Default = 0;
    simpleEffect.States = {0};
    EffectRecord lodCube;
    lodCube.Name = "Shaders\\Cube.vfx";
    lodCube.Key = 0x20000; // SHADER_LOD
    lodCube.Default = lodDefault;
    lodCube.States = {lodDefault};
    lodCube.Special[0] = lodZDepth;
    lodCube.Lods = {0};
    EffectRecord cube;
    cube.Name = "Shaders\\Cube.vfx";
    cube.AliasIndex = 0;
    cube.Default = cubeDefault;
    cube.States = {cubeDefault};
    cube.Special[0] = cubeZDepth;
    cube.Lods = {0};
    cube.Conditions = {{0x20000u, 1}};
    arena.Effects = {simpleEffect, lodCube, cube};
    AddDemoVariants(arena, 3);
    AddWorldEffect(arena, 4);
    return arena;
}

std::string ArenaBytes()
{
    return Write(DemoArena());
}

} // namespace Vesk::demoeffects
