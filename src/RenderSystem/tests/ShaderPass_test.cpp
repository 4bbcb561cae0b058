// Passes on the real device: editing and locking, grouping by level, the recorded state block,
// the three apply levels with their dynamic states and textures, light streams, and the binds
// that Apply leaves out when the render server already has them.
#include "EffectTestSupport.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace RenderTest
{
namespace
{

using Shader::Pass;

// Literal components travel in the same 32-bit Param field as parameter handles, so a float has to
// go in as its bit pattern. memcpy copies the bits without the aliasing trouble of a pointer cast:
// Bits(7) in a literal component comes back as 7.0 in the register.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Builds a dynamic state for a constant register from four parallel arrays: component i takes its
// source from sources[i], its handle or literal bits from params[i] and its float offset from
// offsets[i]. The default swizzle 1 goes with components that each name their own source. The
// tests that load several registers at once pass swizzle 0 and a count above 1, with four
// consecutive offsets.
Pass::DynamicState Constant(uint8_t type, uint8_t reg, std::array<uint8_t, 4> sources, std::array<uint32_t, 4> params,
                            std::array<uint16_t, 4> offsets, uint8_t swizzle = 1, uint8_t count = 1)
{
    Pass::DynamicState ds;
    ds.Type = type;
    ds.Register = reg;
    ds.Swizzle = swizzle;
    ds.Count = count;
    for (int i = 0; i < 4; ++i)
    {
        ds.ParamType[i] = sources[i];
        ds.Param[i] = params[i];
        ds.Offset[i] = offsets[i];
    }
    return ds;
}

// Fixture that looks at a pass from two sides: Record catches what a call sends to the device, and
// RenderState reads what the device ended up with. A test picks the first to check which registers
// were written and the second to check the lasting result.
class PassTest : public EffectTest
{
protected:
    // What the device was told while f ran, caught in a state block being recorded.
    std::vector<IDirect3DStateBlock9::Entry> Record(const std::function<void()>& f)
    {
        // Stays empty when recording cannot begin, and f is then not run at all.
        std::vector<IDirect3DStateBlock9::Entry> entries;
        if (FAILED(Device()->BeginStateBlock()))
            return entries;
        // Calls made during a recording go into the block and do not change the device, so tests
        // that also check device state apply the pass a second time outside Record.
        f();
        IDirect3DStateBlock9* block = nullptr;
        Device()->EndStateBlock(&block);
        if (block != nullptr)
        {
            // The entries are copied before the release, because releasing the last reference ends
            // the life of the block that owns them.
            entries = block->m_Entries;
            block->Release();
        }
        return entries;
    }
    // The constant a recording set last on a register (kind 3 vertex, 4 pixel); NaNs when none.
    static std::array<float, 4> ConstantOf(const std::vector<IDirect3DStateBlock9::Entry>& entries, uint8_t kind,
                                           uint32_t reg)
    {
        // NaN compares unequal to every number, itself included, so a register that was not
        // written fails any comparison with expected values. Tests for an unwritten register use
        // std::isnan on the first component.
        std::array<float, 4> v = {NAN, NAN, NAN, NAN};
        for (const auto& e : entries)
        {
            // No early exit: a later write to the same register replaces an earlier one, as it
            // would on the device.
            if (e.kind == kind && e.state == reg)
                v = e.constant;
        }
        return v;
    }
    // Asks the device and not the pass, so it shows what a replayed state block really changed.
    // The result stays 0 if the device does not fill it in.
    uint32_t RenderState(D3DRENDERSTATETYPE state)
    {
        uint32_t v = 0;
        Device()->GetRenderState(state, &v);
        return v;
    }
};

TEST_F(PassTest, EditingAppendsOrReplacesAndMarksWhatMustBeRecorded)
{
    Pass pass;
    EXPECT_EQ(pass.GetFlags(), 0u);
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_CW, true);
    EXPECT_EQ(pass.GetFlags(), Pass::F_RECORD_STATES);
    // Compile records the block and clears the mark, which is what makes the pass ready for Apply.
    ASSERT_TRUE(pass.Compile());
    EXPECT_EQ(pass.GetFlags(), 0u);
    // Replacing a value marks nothing: the recorded block keeps the old value until something
    // else marks the pass.
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, true);
    EXPECT_EQ(pass.GetFlags(), 0u);
    pass.Apply();
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_CW));
    // Without replace both entries are recorded in order: the later one wins.
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_CCW, false);
    // The replaced entry and the appended one: the earlier replacement changed the first entry in
    // place, so one entry became two and not three.
    EXPECT_EQ(pass.m_RenderStates.Size(), 2);
    ASSERT_TRUE(pass.Compile());
    pass.Apply();
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_CCW));

    pass.AddSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, true);
    // Replacement looks at the stage together with the state type: the second call hits the same
    // stage 2 and ADDRESSU, so one entry remains with the later value.
    pass.AddSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR, true);
    pass.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD, true);
    pass.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE, true);
    ASSERT_EQ(pass.m_SamplerStates.Size(), 1);
    EXPECT_EQ(pass.m_SamplerStates[0].Value, uint32_t(D3DTADDRESS_MIRROR));
    ASSERT_EQ(pass.m_TextureStageStates.Size(), 1);
    EXPECT_EQ(pass.m_TextureStageStates[0].Value, uint32_t(D3DTOP_DISABLE));
    // The type must lie below 0xFFFF, so 0xFFFF itself is refused along with anything wider. The
    // refused entry is not stored: the sampler list still has one element afterwards.
    EXPECT_FATAL(pass.AddSamplerState(0, 0xFFFF, 0, false), "t < 0xFFFF");
    EXPECT_FATAL(pass.AddTextureStageState(0, 0x10000, 0, false), "t < 0xFFFF");
    EXPECT_EQ(pass.m_SamplerStates.Size(), 1);

    // A null name is stored as an empty one and still marks the pass, since choosing no program is
    // a change that Compile has to act on.
    pass.SetPixelShader(nullptr, 0, nullptr);
    EXPECT_TRUE(pass.GetFlags() & Pass::F_ACQUIRE_PS);
    EXPECT_TRUE(pass.m_PixelShaderName.Empty());
    VertexShaderKey key;
    key.numPointLights = 3;
    pass.SetVertexShader("vs:X.vsh", 7, &key);
    EXPECT_TRUE(pass.GetFlags() & Pass::F_ACQUIRE_VS);
    EXPECT_EQ(pass.m_VertexShaderKey, key);
    // A null key puts the default key back; the key with three point lights from the call before
    // must not linger.
    pass.SetVertexShader("vs:X.vsh", 7, nullptr);
    EXPECT_EQ(pass.m_VertexShaderKey, VertexShaderKey());
}

TEST_F(PassTest, ALockedPassRefusesTheAddOperations)
{
    Pass pass;
    // The flag is set directly on the member, so the test depends on no other call to lock the
    // pass.
    pass.m_Flags = Pass::F_LOCKED;
    EXPECT_FATAL(pass.AddRenderState(D3DRS_ZENABLE, 1, false), "(0)");
    EXPECT_FATAL(pass.AddSamplerState(0, D3DSAMP_MINFILTER, 1, false), "(0)");
    EXPECT_FATAL(pass.AddTextureStageState(0, D3DTSS_COLOROP, 1, false), "(0)");
    EXPECT_FATAL(pass.AddPixelShaderConstant(0, 1, 2, 3, 4), "(0)");
    EXPECT_FATAL(pass.AddVertexShaderConstant(0, 1, 2, 3, 4), "(0)");
    EXPECT_FATAL(pass.AddDynamicState(Pass::DynamicState()), "(0)");
    // The sum is 0 only if all five lists are still empty, so each refused call must return before
    // it appends.
    EXPECT_EQ(pass.m_RenderStates.Size() + pass.m_SamplerStates.Size() + pass.m_TextureStageStates.Size() +
                  pass.m_PixelVertexConstants.Size() + pass.m_DynamicState.Size(),
              0);
    // An exact comparison: a refused call must not leave a record or group mark behind either.
    EXPECT_EQ(pass.GetFlags(), Pass::F_LOCKED);
    // Textures and programs are not refused.
    pass.SetTexture(0, 3);
    pass.SetPixelShader("ps:X.psh", 1, nullptr);
    EXPECT_EQ(pass.GetNumTextures(), 1u);
    EXPECT_STREQ(pass.m_PixelShaderName.Get(), "ps:X.psh");
}

TEST_F(PassTest, TextureBindingsReplaceByStageAndStopAtSix)
{
    Pass pass;
    pass.SetTexture(3, 1);
    // The same stage again replaces the handle in place, so element 0 ends with handle 2 and the
    // count does not grow.
    pass.SetTexture(3, 2);
    // The handle is kept in 16 bits. Cutting 0x12345 down would give 0x2345, a plausible but wrong
    // sampler, so it is stored as 0xFFFF instead.
    pass.SetTexture(0, 0x12345); // beyond 16 bits: no sampler
    ASSERT_EQ(pass.GetNumTextures(), 2u);
    EXPECT_EQ(pass.m_Textures[0].SamplerHandle, 2);
    EXPECT_EQ(pass.m_Textures[1].SamplerHandle, 0xFFFF);
    // Fills stages 5 to 8, which with stages 3 and 0 makes six bindings, the limit.
    for (uint32_t s = 1; s < 5; ++s)
        pass.SetTexture(4 + s, s);
    ASSERT_EQ(pass.GetNumTextures(), 6u);
    EXPECT_FATAL(pass.SetTexture(15, 1), "m_NumTextures<MAX_TEXTURE_STAGE");
    EXPECT_FATAL(pass.SetTexture(3, 4), "m_NumTextures<MAX_TEXTURE_STAGE"); // replacing too
    EXPECT_EQ(pass.GetNumTextures(), 6u);
}

TEST_F(PassTest, CompileGroupsDynamicStatesAndTexturesByLevel)
{
    Shader::Parameters& p = Params();
    const float v[4] = {1, 2, 3, 4};
    const uint32_t f4 = uint32_t(p.AddFloat4("V", v));
    // The slot word decides the level a sampler belongs to: a core slot goes to the global group,
    // a material slot to the material group and an object slot to the object group.
    const int32_t global = p.AddSampler("Global", -1, Shader::MakeSlotWord(Shader::SLOT_CORE, 0), nullptr);
    const int32_t material = p.AddSampler("Mat", -1, Shader::MakeSlotWord(Shader::SLOT_MATERIAL, 1), nullptr);
    const int32_t object = p.AddSampler("Obj", -1, Shader::MakeSlotWord(Shader::SLOT_OBJECT, 2), nullptr);
    const uint8_t F4 = Pass::DSTATE_PARAM_FLOAT4, MAT = Pass::DSTATE_PARAM_MATERIAL, OBJ = Pass::DSTATE_PARAM_OBJECT,
                  LIT = Pass::DSTATE_PARAM_LITERAL;
    Pass pass;
    // States and textures are added with the object level first and the global level late, so the
    // expected layout can only come from regrouping and not from the order of the calls.
    pass.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 1, {OBJ, LIT, LIT, LIT}, {0, 0, 0, 0}, {0, 0, 0, 0}));
    pass.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 2, {MAT, LIT, LIT, LIT}, {0, 0, 0, 0}, {0, 0, 0, 0}));
    pass.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 3, {F4, F4, F4, F4}, {f4, f4, f4, f4}, {0, 1, 2, 3}, 0));
    // Material and object components: the object group.
    pass.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 4, {MAT, OBJ, LIT, LIT}, {0, 0, 0, 0}, {1, 1, 0, 0}));
    pass.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 5, {MAT, MAT, LIT, LIT}, {0, 0, 0, 0}, {2, 3, 0, 0}));
    pass.SetTexture(0, uint32_t(object));
    pass.SetTexture(1, uint32_t(material));
    pass.SetTexture(2, uint32_t(global));
    EXPECT_TRUE(pass.GetFlags() & (Pass::F_GROUP_DYNAMIC | Pass::F_GROUP_TEXTURES));
    ASSERT_TRUE(pass.Compile());
    // The ends are exclusive indices into one array: global is [0, 1), material [1, 3) and object
    // [3, 5). Each group starts where the one before it ends.
    EXPECT_EQ(pass.m_DynamicGlobalEnd, 1);
    EXPECT_EQ(pass.m_DynamicMaterialEnd, 3);
    EXPECT_EQ(pass.m_DynamicObjectEnd, 5);
    EXPECT_EQ(pass.m_DynamicState[0].Register, 3);
    // Grouping promises the range a state falls in but not its place within that range, so either
    // order of registers 2 and 5 is accepted.
    for (int i : {1, 2})
        EXPECT_TRUE(pass.m_DynamicState[i].Register == 2 || pass.m_DynamicState[i].Register == 5);
    for (int i : {3, 4})
        EXPECT_TRUE(pass.m_DynamicState[i].Register == 1 || pass.m_DynamicState[i].Register == 4);
    EXPECT_EQ(pass.m_TextureGlobalEnd, 1);
    EXPECT_EQ(pass.m_TextureMaterialEnd, 2);
    EXPECT_EQ(pass.m_TextureObjectEnd, 3);
    EXPECT_EQ(pass.m_Textures[0].SamplerHandle, global);
    EXPECT_EQ(pass.m_Textures[1].SamplerHandle, material);
    EXPECT_EQ(pass.m_Textures[2].SamplerHandle, object);
    // The grouping marks are gone and one flag remains for each level above global that has
    // something to apply.
    EXPECT_EQ(pass.GetFlags(), Pass::F_MATERIAL_LEVEL | Pass::F_OBJECT_LEVEL);

    Pass plain;
    plain.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 3, {F4, F4, F4, F4}, {f4, f4, f4, f4}, {0, 1, 2, 3}, 0));
    // Level flags set by hand on a pass with global states alone: grouping works them out anew
    // from the contents, so Compile must clear them.
    plain.m_Flags |= Pass::F_MATERIAL_LEVEL | Pass::F_OBJECT_LEVEL;
    ASSERT_TRUE(plain.Compile());
    EXPECT_EQ(plain.GetFlags(), 0u);
}

TEST_F(PassTest, TheLevelsApplyTheirOwnDynamicStatesAndTextures)
{
    Shader::Parameters& p = Params();
    const float v[4] = {1, 2, 3, 4};
    const uint32_t f4 = uint32_t(p.AddFloat4("V", v));
    const uint32_t f = uint32_t(p.AddFloat("F", 0.5f));
    const uint32_t ref = uint32_t(p.AddInt("Ref", 99));
    // Each value is its index plus 10, so a constant read back tells which array element it came
    // from.
    const float data[12] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    const uint32_t arr = uint32_t(p.AddArray("Arr", 12, data));
    const uint8_t F4 = Pass::DSTATE_PARAM_FLOAT4, FL = Pass::DSTATE_PARAM_FLOAT, AR = Pass::DSTATE_PARAM_ARRAY,
                  LIT = Pass::DSTATE_PARAM_LITERAL, MAT = Pass::DSTATE_PARAM_MATERIAL, OBJ = Pass::DSTATE_PARAM_OBJECT;
    Pass pass;
    Pass::DynamicState alphaRef;
    alphaRef.Type = Pass::DSTATE_RENDERSTATE;
    alphaRef.ParamType[0] = Pass::DSTATE_PARAM_INT;
    alphaRef.Param[0] = ref;
    // For a render state, Param[0] is the handle of the value and Param[1] names the state that
    // receives it.
    alphaRef.Param[1] = D3DRS_ALPHAREF;
    pass.AddDynamicState(alphaRef);
    pass.AddDynamicState(Constant(Pass::DSTATE_PSCONST, 0, {F4, F4, F4, F4}, {f4, f4, f4, f4}, {0, 1, 2, 3}, 0));
    // Each component has its own source: the float gives 0.5, offset 3 of the float4 gives 4,
    // offset 5 of the array gives 15, and the literal bits give 7.
    pass.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 1, {FL, F4, AR, LIT}, {f, f4, arr, Bits(7)}, {0, 3, 5, 0}));
    // Asks for three registers from offset 4 of a 12-float array. Eight floats are left, which
    // fill registers 2 and 3, so register 4 must stay unwritten.
    pass.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 2, {AR, AR, AR, AR}, {arr, arr, arr, arr}, {4, 5, 6, 7}, 0, 3));
    pass.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 10, {MAT, MAT, MAT, MAT}, {0, 0, 0, 0}, {4, 5, 6, 7}, 0, 2));
    // Belongs to the object level because of its object components. Offset 31 reads the last float
    // of the 32-float object block, giving 231, and offset 2 gives 202.
    pass.AddDynamicState(Constant(Pass::DSTATE_VSCONST, 20, {OBJ, MAT, LIT, OBJ}, {0, 0, Bits(1), 0}, {31, 0, 0, 2}));
    ASSERT_TRUE(pass.Compile());

    auto global = Record([&] { pass.Apply(); });
    EXPECT_EQ(ConstantOf(global, 4, 0), (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(ConstantOf(global, 3, 1), (std::array<float, 4>{0.5f, 4, 15, 7}));
    // Whole registers of the array, as many as it holds from the offset (two of the three).
    EXPECT_EQ(ConstantOf(global, 3, 2), (std::array<float, 4>{14, 15, 16, 17}));
    EXPECT_EQ(ConstantOf(global, 3, 3), (std::array<float, 4>{18, 19, 20, 21}));
    EXPECT_TRUE(std::isnan(ConstantOf(global, 3, 4)[0]));
    bool alpha = false;
    for (const auto& e : global)
        alpha = alpha || (e.kind == 0 && e.state == D3DRS_ALPHAREF && e.value == 99);
    EXPECT_TRUE(alpha);
    // Register 10 takes material values, so Apply has to leave it to ApplyMaterialParameters.
    EXPECT_TRUE(std::isnan(ConstantOf(global, 3, 10)[0]));

    // The blocks hold index plus 100 and index plus 200, so the result shows both the block and
    // the offset a component was read from. Offsets 4 to 7 with a count of 2 give 104 to 107 in
    // register 10 and 108 to 111 in register 11.
    float material[16];
    float object[32];
    for (int i = 0; i < 16; ++i)
        material[i] = float(100 + i);
    for (int i = 0; i < 32; ++i)
        object[i] = float(200 + i);
    auto mat = Record([&] { pass.ApplyMaterialParameters(material, nullptr); });
    EXPECT_EQ(ConstantOf(mat, 3, 10), (std::array<float, 4>{104, 105, 106, 107}));
    EXPECT_EQ(ConstantOf(mat, 3, 11), (std::array<float, 4>{108, 109, 110, 111}));
    EXPECT_TRUE(std::isnan(ConstantOf(mat, 3, 20)[0]));
    // The object level: object components from the object's block, material components 0.
    auto obj = Record([&] { pass.ApplyObjectParameters(object, nullptr); });
    EXPECT_EQ(ConstantOf(obj, 3, 20), (std::array<float, 4>{231, 0, 1, 202}));
    // Without an object block the object-level constants are skipped as a whole, and not even
    // their literal components are sent.
    EXPECT_TRUE(Record([&] { pass.ApplyObjectParameters(nullptr, nullptr); }).empty());
}

TEST_F(PassTest, OutOfRangeParametersAreReportedAndRefused)
{
    Shader::Parameters& p = Params();
    Pass pass;
    pass.AddDynamicState(
        Constant(Pass::DSTATE_VSCONST, 1, {Pass::DSTATE_PARAM_FLOAT4, 4, 4, 4}, {5, 0, 0, 0}, {0, 0, 0, 0}, 0));
    // Compile groups by source type and does not look the handle up, so a handle that is out of
    // range shows itself at Apply.
    ASSERT_TRUE(pass.Compile());
    EXPECT_FATAL(pass.Apply(), "index < Size()");
    Pass none;
    // 0x10000 does not fit in 16 bits and is stored as the invalid handle, which Compile already
    // refuses while it sorts textures by level.
    none.SetTexture(0, 0x10000);
    EXPECT_FATAL(none.Compile(), "m_Textures[i].SamplerHandle!=VESK_INVALID");
    ASSERT_EQ(p.GetNumSamplers(), 0u);
    Pass texture;
    // Handle 0 is a valid value in itself, so Compile accepts it, but with no samplers in the
    // table the lookup in Apply is out of range.
    texture.SetTexture(2, 0);
    ASSERT_TRUE(texture.Compile());
    EXPECT_FATAL(texture.Apply(), "index < Size()");
    const float data[4] = {1, 2, 3, 4};
    const uint32_t lights = 1;
    Pass light;
    Pass::LightStream l;
    l.Register = 0;
    l.LightCount = 2;
    l.LightStart = 0;
    l.Kind = uint8_t(Pass::LIGHT_POSITION << 4);
    light.AddLightStream(l);
    ASSERT_TRUE(light.Compile());
    const float* arrays[4] = {data, data, data, data};
    // The start counts floats and the check counts lights: (0 >> 2) + 2 is 2, and one light was
    // given.
    EXPECT_FATAL(light.SetLights(15, arrays, lights), "((l.LightStart>>2)+l.LightCount) <= nbLights");
    // A stream from the second light (four floats in) needs two lights.
    Pass second;
    l.LightCount = 1;
    l.LightStart = 4;
    second.AddLightStream(l);
    ASSERT_TRUE(second.Compile());
    const float two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float* twoArrays[4] = {two, two, two, two};
    EXPECT_FATAL(second.SetLights(15, twoArrays, 1), "((l.LightStart>>2)+l.LightCount) <= nbLights");
    // The boundary case: (4 >> 2) + 1 is 2, exactly the number of lights given, so the same stream
    // now loads.
    second.SetLights(15, twoArrays, 2);
}

TEST_F(PassTest, LightStreamsLoadByKindAndShader)
{
    Pass pass;
    auto stream = [&](uint8_t reg, uint8_t count, uint8_t start, uint8_t kind, bool pixel)
    {
        Pass::LightStream l;
        l.Register = reg;
        l.LightCount = count;
        l.LightStart = start;
        // The kind sits in the high four bits and the lowest bit chooses the shader, 1 for pixel
        // and 0 for vertex.
        l.Kind = uint8_t((kind << 4) | (pixel ? 1 : 0));
        pass.AddLightStream(l);
    };
    // The streams are added out of order on purpose; Compile sorts them by shader and then by
    // kind, which the ends below rely on.
    stream(30, 1, 0, Pass::LIGHT_SPECULAR, true);
    stream(10, 2, 4, Pass::LIGHT_POSITION, false);
    stream(12, 1, 0, Pass::LIGHT_ATTENUATION, false);
    stream(20, 2, 0, Pass::LIGHT_DIFFUSE, true);
    ASSERT_TRUE(pass.Compile());
    EXPECT_EQ(pass.GetFlags() & (Pass::F_HAS_LIGHTS | Pass::F_HAS_SPECULAR), Pass::F_HAS_LIGHTS | Pass::F_HAS_SPECULAR);
    // Ends: vertex position 1, diffuse 1, attenuation 2, specular 2; pixel 2, 3, 3, 4.
    const uint8_t ends[8] = {1, 1, 2, 2, 2, 3, 4, 3};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pass.m_LightEnds[i], ends[i]) << i;

    float position[12], diffuse[12], attenuation[12], specular[12];
    for (int i = 0; i < 12; ++i)
    {
        position[i] = float(i);
        diffuse[i] = float(100 + i);
        attenuation[i] = float(200 + i);
        specular[i] = float(300 + i);
    }
    // The caller passes these arrays as position, diffuse, attenuation and specular, with four
    // floats for each light.
    const float* data[4] = {position, diffuse, attenuation, specular};
    // Mask 15 selects all four kinds. The position stream starts at float 4, so it skips the first
    // light and loads the second and third into registers 10 and 11.
    auto all = Record([&] { pass.SetLights(15, data, 3); });
    EXPECT_EQ(ConstantOf(all, 3, 10), (std::array<float, 4>{4, 5, 6, 7}));
    EXPECT_EQ(ConstantOf(all, 3, 11), (std::array<float, 4>{8, 9, 10, 11}));
    EXPECT_EQ(ConstantOf(all, 3, 12), (std::array<float, 4>{200, 201, 202, 203}));
    EXPECT_EQ(ConstantOf(all, 4, 20), (std::array<float, 4>{100, 101, 102, 103}));
    EXPECT_EQ(ConstantOf(all, 4, 30), (std::array<float, 4>{300, 301, 302, 303}));
    // Only the diffuse colours.
    auto diffuseOnly = Record([&] { pass.SetLights(2, data, 3); });
    EXPECT_EQ(diffuseOnly.size(), 2u);
    EXPECT_EQ(ConstantOf(diffuseOnly, 4, 21), (std::array<float, 4>{104, 105, 106, 107}));

    // A stream added to a grouped pass joins its group at the next grouping.
    stream(40, 1, 8, Pass::LIGHT_POSITION, true);
    ASSERT_TRUE(pass.Compile());
    uint32_t first = 0, end = 0;
    pass.GetLightRange(1, Pass::LIGHT_POSITION, first, end);
    // The vertex position stream must not be counted here: the range is separate for each shader
    // as well as for each kind.
    ASSERT_EQ(end - first, 1u);
    EXPECT_EQ(pass.m_LightParams[int32_t(first)].Register, 40);
    pass.GetLightRange(0, Pass::LIGHT_POSITION, first, end);
    EXPECT_EQ(pass.m_LightParams[int32_t(first)].Register, 10);

    Pass none;
    // Light flags without any stream are dropped by grouping, and SetLights then sends nothing.
    none.m_Flags |= Pass::F_HAS_LIGHTS | Pass::F_HAS_SPECULAR | Pass::F_GROUP_LIGHTS;
    ASSERT_TRUE(none.Compile());
    EXPECT_EQ(none.GetFlags(), 0u);
    EXPECT_TRUE(Record([&] { none.SetLights(15, data, 3); }).empty());
}

TEST_F(PassTest, TheStateBlockRecordsTheFixedSettings)
{
    LogLines log;
    Pass pass;
    pass.AddRenderState(D3DRS_ZFUNC, D3DCMP_GREATER, false);
    pass.AddRenderState(300, 1, false); // no such state
    pass.AddSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER, false);
    pass.AddTextureStageState(9, D3DTSS_COLOROP, D3DTOP_ADD, false); // no such stage
    pass.AddTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_ADD, false);
    pass.AddVertexShaderConstant(3, 1, 2, 3, 4);
    pass.AddPixelShaderConstant(5, 5, 6, 7, 8);
    // A state that the device refuses costs a warning and is left out of the block; the rest is
    // still recorded and Compile succeeds.
    ASSERT_TRUE(pass.Compile());
    ASSERT_NE(pass.GetStateBlock(), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Failed to set render state 300, value(1), code(0x"));
    EXPECT_TRUE(log.Has("WARNING: Failed to set texture stage state, stage(9), state(1), value(7),code(0x"));
    // Applying the pass inside a recording puts its block's contents into the outer one, which
    // makes the constants visible as entries.
    auto replay = Record([&] { pass.Apply(); });
    EXPECT_EQ(ConstantOf(replay, 3, 3), (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(ConstantOf(replay, 4, 5), (std::array<float, 4>{5, 6, 7, 8}));
    // Applied once more outside a recording, so that the device's own state changes and can be
    // queried.
    pass.Apply();
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), uint32_t(D3DCMP_GREATER));
    uint32_t value = 0;
    Device()->GetSamplerState(1, D3DSAMP_ADDRESSV, &value);
    EXPECT_EQ(value, uint32_t(D3DTADDRESS_BORDER));

    // Device lost: the block goes and is recorded again by Restore.
    pass.ReleaseStateBlock();
    EXPECT_EQ(pass.GetStateBlock(), nullptr);
    // Giving up the block marks the pass again. The lists of states are kept, so Restore can
    // record the same block without any new Add calls.
    EXPECT_EQ(pass.GetFlags(), Pass::F_RECORD_STATES);
    ASSERT_TRUE(pass.Restore());
    EXPECT_NE(pass.GetStateBlock(), nullptr);
    // Applying a pass that is still marked reports it and compiles it first.
    pass.AddRenderState(D3DRS_ZFUNC, D3DCMP_LESS, false);
    EXPECT_FATAL(pass.Apply(), "(0)");

    // A recording that cannot begin leaves the pass without a block.
    Pass failing;
    failing.AddRenderState(D3DRS_ZFUNC, D3DCMP_LESS, false);
    // A device holds one recording at a time, so an open one makes the begin inside Compile fail.
    ASSERT_TRUE(SUCCEEDED(Device()->BeginStateBlock()));
    EXPECT_FALSE(failing.Compile());
    IDirect3DStateBlock9* outer = nullptr;
    Device()->EndStateBlock(&outer);
    outer->Release();
    EXPECT_EQ(failing.GetStateBlock(), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Failed to begin recording state block, code(0x"));
    // One that cannot end likewise; the next Compile tries again only when something changes.
    Gpu::FailNextDeviceCall(DeviceCall::EndStateBlock, D3DERR_OUTOFVIDEOMEMORY);
    // The failed end is armed for the next call, and this new state makes certain that the pass is
    // marked and Compile tries to record.
    failing.AddRenderState(D3DRS_ZENABLE, 1, false);
    EXPECT_FALSE(failing.Compile());
    EXPECT_EQ(failing.GetStateBlock(), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Failed to end recording state block, code(0x8876017C)"));
    // (The device still records what the failed end left open.)
    outer = nullptr;
    // Closes the recording that the failed end left open; otherwise the next begin on this device
    // would fail.
    ASSERT_TRUE(SUCCEEDED(Device()->EndStateBlock(&outer)));
    outer->Release();
}

TEST_F(PassTest, PixelConstantsNeedPixelShaders)
{
    // Pixel-shader constants need pixel shaders 1.1, vertex-shader constants vertex shaders 1.0.
    struct Case
    {
        uint32_t ps, vs;
        std::vector<int> kinds; // recorded entries: 3 vertex, 4 pixel constant
    };
    const Case cases[] = {
        {D3DPS_VERSION(1, 0), D3DVS_VERSION(1, 1), {3}},
        {D3DPS_VERSION(1, 1), D3DVS_VERSION(1, 0), {3, 4}},
        {D3DPS_VERSION(2, 0), D3DVS_VERSION(0, 0), {4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kinds.size());
        // The scripted adapter and its shader versions have to be in place before the server
        // starts, so each case stops it and starts it anew.
        StopServer();
        Gpu::ScriptedAdapter old;
        old.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8}};
        old.scriptShaderCaps = true;
        old.pixelShaderVersion = c.ps;
        old.vertexShaderVersion = c.vs;
        Gpu::SetScriptedAdapters({old});
        ASSERT_TRUE(StartServer());
        // Created after the start, so that it holds just the lines from compiling the pass.
        // Leaving out constants the device cannot take is expected and must be silent.
        LogLines log;
        Pass pass;
        pass.AddVertexShaderConstant(3, 1, 2, 3, 4);
        pass.AddPixelShaderConstant(5, 5, 6, 7, 8);
        ASSERT_TRUE(pass.Compile());
        std::vector<int> kinds;
        // Reads the recorded block itself, so a dropped constant shows as a missing entry. Vertex
        // constants come before pixel constants.
        for (const auto& entry : pass.GetStateBlock()->m_Entries)
            kinds.push_back(entry.kind);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_TRUE(log.lines.empty()) << log.All();
    }
}

TEST_F(PassTest, ApplyLeavesOutWhatTheServerHasAlready)
{
    WriteData("textures\\a.tga", imagewriter::Tga(2, 2, [](uint32_t, uint32_t, uint32_t, uint32_t) { return ~0u; }));
    Shader::Parameters& p = Params();
    SamplerState clamp;
    clamp.addressU = D3DTADDRESS_CLAMP;
    const int32_t set = m_Server->FindSamplerStateSet(clamp, true);
    const uint32_t s = uint32_t(p.AddSampler("S", set, Shader::SLOT_WORD_FILE, "textures\\a.tga"));
    const uint32_t m = uint32_t(p.AddSampler("M", set, Shader::MakeSlotWord(Shader::SLOT_MATERIAL, 1), nullptr));
    Pass pass;
    pass.SetTexture(0, s);
    pass.SetTexture(1, m);
    // A null name with version 0 asks for no shader. The device already has none, so this must not
    // lead to a call either.
    pass.SetPixelShader(nullptr, 0, nullptr);
    pass.SetVertexShader(nullptr, 0, nullptr);
    pass.AddRenderState(D3DRS_ZENABLE, 1, false);
    ASSERT_TRUE(pass.Compile());
    // Indexed by slot number; the slot word of sampler M asks for material slot 1, so that is the
    // element to fill.
    Texture* materialTextures[8] = {};
    materialTextures[1] = p.GetSlotTexture(Shader::SLOT_CONST, 1);
    ASSERT_NE(materialTextures[1], nullptr);

    // Counting starts after Compile, so that the calls made while loading and recording do not
    // spoil the totals.
    Gpu::ResetDeviceCallCounts();
    pass.Apply();
    pass.ApplyMaterialParameters(nullptr, materialTextures);
    const uint32_t textures = Calls(DeviceCall::SetTexture);
    const uint32_t samplers = Calls(DeviceCall::SetSamplerState);
    // One bind comes from Apply for the global sampler and one from ApplyMaterialParameters for
    // the material sampler.
    EXPECT_EQ(textures, 2u);
    EXPECT_EQ(samplers, 12u); // the set's six states on each stage
    EXPECT_EQ(m_Server->GetStageTexture(0), materialTextures[1]->GetTexture());
    EXPECT_EQ(m_Server->GetCurrentSamplerStateSet(1), set);

    // The second time everything is in place: only the state block is replayed, in one call.
    Gpu::ResetDeviceCallCounts();
    pass.Apply();
    pass.ApplyMaterialParameters(nullptr, materialTextures);
    EXPECT_EQ(Calls(DeviceCall::SetTexture), 0u);
    EXPECT_EQ(Calls(DeviceCall::SetSamplerState), 0u);
    EXPECT_EQ(Calls(DeviceCall::SetPixelShader), 0u);
    EXPECT_EQ(Calls(DeviceCall::SetVertexShader), 0u);
    // The depth setting reaches the device inside the replayed block, so no separate render state
    // call may appear.
    EXPECT_EQ(Calls(DeviceCall::SetRenderState), 0u);
    EXPECT_EQ(Calls(DeviceCall::ApplyStateBlock), 1u);
}

TEST_F(PassTest, ShaderVersionsDecideWhetherThePassSetsShaders)
{
    CopyDemoShaders();
    Pass programs;
    programs.SetVertexShader("vs:Cube.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);
    programs.SetPixelShader("ps:Cube.psh", int32_t(D3DPS_VERSION(2, 0)), nullptr);
    ASSERT_TRUE(programs.Compile());
    ASSERT_TRUE(programs.GetVertexShader() && programs.GetPixelShader());
    // The pass hands its shaders to the server, whose current shader is compared below with the
    // ones the pass acquired.
    programs.Apply();
    EXPECT_EQ(m_Server->GetCurrentVertexShader(), programs.GetVertexShader()->GetShader());
    EXPECT_EQ(m_Server->GetCurrentPixelShader(), programs.GetPixelShader()->GetShader());
    // Version -1: the device's shaders stay.
    Pass leave;
    leave.AddRenderState(D3DRS_ZENABLE, 1, false);
    ASSERT_TRUE(leave.Compile());
    leave.Apply();
    EXPECT_EQ(m_Server->GetCurrentVertexShader(), programs.GetVertexShader()->GetShader());
    // Version 0 and no names: fixed function.
    Pass fixed;
    fixed.SetVertexShader(nullptr, int32_t(D3DVS_VERSION(0, 0)), nullptr);
    fixed.SetPixelShader(nullptr, int32_t(D3DPS_VERSION(0, 0)), nullptr);
    ASSERT_TRUE(fixed.Compile());
    fixed.Apply();
    EXPECT_EQ(m_Server->GetCurrentVertexShader(), nullptr);
    EXPECT_EQ(m_Server->GetCurrentPixelShader(), nullptr);
    // A program that cannot be had leaves null: the pass then sets no shader.
    LogLines log;
    Pass missing;
    missing.SetPixelShader("ps:Nothing.psh", int32_t(D3DPS_VERSION(2, 0)), nullptr);
    // A missing program is a warning and not a failure, so Compile still returns true and the pass
    // stays usable.
    ASSERT_TRUE(missing.Compile());
    EXPECT_EQ(missing.GetPixelShader(), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Can't find/compile pixel shader <ps:Nothing.psh>"));
}

TEST_F(PassTest, CompileNeedsADevice)
{
    StopServer();
    Pass pass;
    pass.AddRenderState(D3DRS_ZENABLE, 1, false);
    EXPECT_FALSE(pass.Compile());
    // The mark survives the failed Compile, so the recording is still pending and a later Compile
    // can make it.
    EXPECT_TRUE(pass.GetFlags() & Pass::F_RECORD_STATES);
}

} // namespace
} // namespace RenderTest
