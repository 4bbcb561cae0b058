// The world's cull option, light queries and numbered parameters.
#include <gtest/gtest.h>

#include <cstring>

#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldHandles.h"
#include "TerrainWorld/tests/WorldFileTestSupport.h"
#include "UI/ConVar.h"

namespace Vesk::test
{
namespace
{

uint32_t Word(float f)
{
    uint32_t w = 0;
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

class WorldParamTest : public WorldFileTest
{
protected:
    uint32_t ReadWord(int32_t number)
    {
        uint32_t w = 0xDEADu;
        EXPECT_TRUE(m_World->GetParamValue(number, &w));
        return w;
    }
    float ReadFloat(int32_t number)
    {
        float f = -1.0f;
        EXPECT_TRUE(m_World->GetParamValue(number, &f));
        return f;
    }
};

TEST_F(WorldParamTest, TheCullOptionDropsIndoorOnlyMembersOfOutdoorViews)
{
    EXPECT_EQ(m_World->GetCullOption(0), 1); // on after construction
    m_World->SetCullOption(0, 0);
    EXPECT_EQ(m_World->m_CullOutside, 0);
    EXPECT_EQ(m_World->GetCullOption(0), 0);
    m_World->SetCullOption(3, 1);
    EXPECT_EQ(m_World->GetCullOption(3), 0);
}

TEST_F(WorldParamTest, ScreenFilterMotionBlurAndSwitches)
{
    // 15 switches the strength of 16 on (to 1 when below 0.001) and off.
    const float filter[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    ASSERT_TRUE(m_World->SetParamPointer(16, filter));
    m_World->SetParamValue(15, 1);
    float read[4] = {};
    m_World->GetParamValue(16, read);
    EXPECT_EQ(read[3], 0.5f);
    EXPECT_EQ(ReadWord(15), 1u);
    m_World->SetParamValue(15, 0);
    m_World->GetParamValue(16, read);
    EXPECT_EQ(read[3], 0.0f);
    EXPECT_EQ(ReadWord(15), 0u);
    m_World->SetParamValue(15, 1);
    m_World->GetParamValue(16, read);
    EXPECT_EQ(read[3], 1.0f);

    // Motion blur lives in r_motionblur; 11 sets the amount, 10 reads whether it is above 0.
    ConVar* blur = ConVar::Find("r_motionblur");
    ASSERT_NE(blur, nullptr);
    m_World->SetParamValue(10, 1);
    EXPECT_EQ(blur->GetFloat(), 0.5f);
    EXPECT_EQ(ReadWord(10), 1u);
    EXPECT_EQ(m_World->m_MotionBlurFrame, -1);
    const float none = 0.0f;
    m_World->SetParamPointer(11, &none);
    EXPECT_EQ(ReadWord(10), 0u);

    // 17 is a set flag, 18 a cleared one (on by default).
    EXPECT_EQ(ReadWord(18), 1u);
    m_World->SetParamValue(18, 0);
    EXPECT_EQ(ReadWord(18), 0u);
    m_World->SetParamValue(17, 1);
    EXPECT_EQ(ReadWord(17), 1u);
    EXPECT_NE(m_World->GetFlags() & TWF_PARAM_17, 0u);

    // By value floats, integers, and the interface's float forms.
    m_World->SetParamValue(12, Word(0.25f));
    EXPECT_EQ(ReadFloat(12), 0.25f);
    m_World->SetParamValue(6, 2);
    EXPECT_EQ(ReadWord(6), 2u);
    m_World->SetParam(13, 3.5f);
    float out = 0.0f;
    m_World->GetParam(13, &out);
    EXPECT_EQ(out, 3.5f);
    m_World->SetParam(19, 0.75f);
    m_World->GetParam(19, &out);
    EXPECT_EQ(out, 0.75f);
    m_World->SetParam(8, 3.0f);
    m_World->GetParam(8, &out);
    EXPECT_EQ(out, 3.0f);

    // The four-float parameters keep each of their floats; the last number, 20, is read too.
    for (const int32_t number : {2, 7, 9, 16})
    {
        const float four[4] = {1.5f, 2.5f, 3.5f, 4.5f};
        ASSERT_TRUE(m_World->SetParamPointer(number, four));
        float back[4] = {};
        ASSERT_TRUE(m_World->GetParamValue(number, back));
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(back[k], four[k]) << number << "[" << k << "]";
    }
    const float lowest = 0.125f;
    ASSERT_TRUE(m_World->SetParamPointer(20, &lowest));
    EXPECT_EQ(ReadFloat(20), 0.125f);

    // A number of another form, or none, changes nothing.
    EXPECT_FALSE(m_World->SetParamValue(16, 1));
    EXPECT_FALSE(m_World->SetParamPointer(15, &none));
    EXPECT_FALSE(m_World->SetParamValue(21, 1));
    EXPECT_FALSE(m_World->GetParamValue(0, &out));
}

TEST_F(WorldParamTest, TheTableFilterNeedsItsTargetAndTheColourTableItsKind)
{
    // No post-scene target: the filter stays off.
    m_World->SetParamValue(3, 1);
    EXPECT_EQ(ReadWord(3), 0u);
    // Switching it on takes the post-scene target the server has by then; without the filter's
    // programs it still stays off.
    auto* post = new RenderTarget();
    ASSERT_TRUE(post->Create(16, 16, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, TWorldTag("POST")));
    m_Server->AddRenderTarget(post);
    PixelShader* const programs = g_TWorldGlobals.TableFilterShaders[0];
    g_TWorldGlobals.TableFilterShaders[0] = nullptr;
    m_World->SetParamValue(3, 1);
    EXPECT_EQ(m_World->GetPostSceneTarget(), post);
    EXPECT_EQ(ReadWord(3), 0u);
    g_TWorldGlobals.TableFilterShaders[0] = reinterpret_cast<PixelShader*>(post); // present, never drawn
    m_World->SetParamValue(3, 1);
    EXPECT_EQ(ReadWord(3), 1u);
    m_World->SetParamValue(3, 0);
    EXPECT_EQ(ReadWord(3), 0u);
    g_TWorldGlobals.TableFilterShaders[0] = programs;
    FreshWorld();
    m_Server->RemoveRenderTarget(post);
    post->Release();

    TextureVolume table;
    const int32_t refs = table.GetRef();
    ASSERT_TRUE(m_World->SetParamPointer(4, &table));
    ASSERT_TRUE(m_World->SetParamPointer(4, &table));
    EXPECT_EQ(table.GetRef(), refs + 1); // the same texture again adds nothing
    Texture* held = nullptr;
    m_World->GetParamValue(4, &held);
    EXPECT_EQ(held, &table);
    Texture2D flat;
    EXPECT_FALSE(m_World->SetParamPointer(4, &flat));
    m_World->GetParamValue(4, &held);
    EXPECT_EQ(held, &table);
    ASSERT_TRUE(m_World->SetParamPointer(4, nullptr));
    EXPECT_EQ(table.GetRef(), refs);
}

TEST_F(WorldParamTest, LightsByHandleNameAndSwitch)
{
    m_World->m_Lights = new TWorldLight[2];
    m_World->m_NumLights = 2;
    TWorldLight& lamp = m_World->m_Lights[1];
    lamp.m_ValueA = 0x1234;
    lamp.m_Diffuse = TWorldFloat4{1, 2, 3, 4};
    lamp.m_Specular = TWorldFloat4{5, 6, 7, 8};
    lamp.m_Flags = 0x1;
    m_World->m_SunDirection = Vector3(0, -1, 0.5f);

    const WorldHandle h = m_World->FindLight(0x1234);
    ASSERT_NE(h, VESK_INVALID);
    EXPECT_EQ(m_World->FindLight(0x9999), VESK_INVALID);
    WorldLightInfo info;
    info.Flags = WorldLightParams::LIR_DIFFUSE | WorldLightParams::LIR_ONOFF;
    m_World->GetLightInfo(h, &info);
    EXPECT_EQ(info.Diffuse.w, 4.0f);
    EXPECT_EQ(info.Specular.x, 0.0f); // not asked for
    EXPECT_EQ(info.On, 1u);

    m_World->EnableLight(h, false);
    EXPECT_EQ(lamp.m_Flags, 0u);
    m_World->GetLightInfo(h, &info);
    EXPECT_EQ(info.On, 0u);
    m_World->EnableLight(VESK_INVALID, true); // ignored
    m_World->EnableLight(0x1F001234u, true);  // names no light
    EXPECT_EQ(lamp.m_Flags, 0u);

    WorldLightInfo sun;
    sun.Flags = WorldLightParams::LIR_DIFFUSE | WorldLightParams::LIR_ONOFF;
    sun.On = 7;
    m_World->GetLightInfo(LIGHT_SUN, &sun);
    EXPECT_EQ(sun.Diffuse.z, 0.5f);
    EXPECT_EQ(sun.Diffuse.w, 0.0f);
    EXPECT_EQ(sun.On, 7u); // nothing else is written for the sun
}

} // namespace
} // namespace Vesk::test
