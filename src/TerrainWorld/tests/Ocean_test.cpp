// The ocean: the derived block of the water shaders, the waves floating bodies read (without a
// render, and whole while the main thread changes them), the "Ocean" properties, the overlay's
// sliders and the physics water zones marked as ocean.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Core/VScriptSave.h"
#include "Platform/d3dx/D3DXShader.h"
#include "RenderSystem/ShaderParameters.h"
#include "Visibility/Camera.h"
#include "TerrainWorld/TWorldOcean.h"
#include "TerrainWorld/tests/ShaderCompileCheck.h"
#include "UI/DebugOutput.h"
#include "WorldFileTestSupport.h"

namespace Vesk
{
namespace
{

// Pins the layout of the block by position. Wave i keeps its phase rate at 4 + i, its amplitude at
// 8 + i and its x and z wave numbers at 12 + i and 16 + i, so a value that moves has to move here
// and in the shaders together.
TEST(OceanParams, DerivedBlockOfTheDefaults)
{
    OceanParams ocean;
    // The block stays zero until UpdateConstants runs, so the non-zero values checked below must
    // come from that call.
    for (int i = 0; i < OceanParams::NUM_CONSTANTS; ++i)
        ASSERT_EQ(ocean.GetConstants()[i], 0.0f) << "index " << i << " before the first update";
    ocean.UpdateConstants(100000.0f, 100.0f);
    const float* c = ocean.GetConstants();
    // The divisor is the wave length 550 plus one. The 6.28 has to stay as it is: a full 2 pi
    // would move k by about 0.0000058, more than the 0.000001 allowed below.
    const double k = 6.28 / 551.0;
    struct Case
    {
        int index;
        double value;
    };
    // The four amplitudes are 1.4 times 1, 0.3, 0.2 and 0.8. The distance bands scale with the
    // first argument: 0.5 and 0.95 of 100000 give 50000 and 95000, and element 26 is one over
    // their difference, 45000. Colour bytes are divided by 256, not 255.
    const Case cases[] = {
        {0, 550.0},           {1, 1.4},           {2, 2.0},          {3, 0.0},
        {4, 0.466},           {5, 0.91},          {6, 1.627},        {7, 0.334},
        {8, 1.4},             {9, 0.42},          {10, 0.28},        {11, 1.12},
        {12, k},              {16, 0.0},          {13, k * 1.5 * std::cos(0.9)},
        {17, k * 1.5 * std::sin(0.9)},            {14, k * 1.8 * std::cos(-1.2)},
        {18, k * 1.8 * std::sin(-1.2)},           {15, k * 0.5 * std::cos(2.8)},
        {19, k * 0.5 * std::sin(2.8)},            {20, 0.0},         {21, 0.02},
        {22, -0.02},          {23, 0.0},          {24, 50000.0},     {25, 95000.0},
        {26, 1.0 / 45000.0},  {27, 0.75},         {28, 0.08},        {29, 0.06},
        {30, 0.04},           {31, 0.02},         {32, 75000.0},     {33, 100000.0},
        {34, 1.0 / 25000.0},  {35, 1.0},          {40, 0x0A / 256.0}, {41, 0x43 / 256.0},
        {42, 0x51 / 256.0},   {43, 0.3},          {44, 0.4},         {45, 6.0},
        {46, 0.04},           {47, 2.1 / 0.05},   {48, -0.7 / std::sqrt(0.9804)},
        {49, 0.02 / std::sqrt(0.9804)},           {51, 0.02},        {52, 0xDF / 256.0 * 16},
        {53, 0xE0 / 256.0 * 16},                  {54, 0x3F / 256.0 * 16},
        {55, 512.0},          {56, 0.999},        {57, 0.3},         {58, 0.15},
        {59, 1.0},            {60, 0.04},         {61, 0.5},         {62, 0.05},
        {64, 127.5 / 256.0},  {65, 127.5 / 256.0}, {66, 127.5 / 256.0}, {67, 0.2},          {71, 0.0},
    };
    // The tolerance is absolute up to 1 and relative above it, since a float near 95000 cannot
    // hold six decimals.
    for (const Case& e : cases)
        EXPECT_NEAR(c[e.index], e.value, 1e-6 * std::max(1.0, std::fabs(e.value))) << "index " << e.index;
}

TEST(OceanParams, EmptyBandsAndAShortSunDirection)
{
    OceanParams ocean;
    // Near equal to far makes both bands zero wide, where one over the width would divide by zero.
    // The inverse widths at 26 and 34 must come out as 1 instead.
    ocean.m_HorisontNear = ocean.m_HorisontFar = 0.6f;
    ocean.m_HorisontFogNear = ocean.m_HorisontFogFar = 0.2f;
    ocean.m_SunVirtualPosition = Vector3(0.0000005f, 0.0f, 0.0f);
    ocean.UpdateConstants(1000.0f, 1.0f);
    const float* c = ocean.GetConstants();
    EXPECT_EQ(c[26], 1.0f);
    EXPECT_EQ(c[34], 1.0f);
    EXPECT_EQ(c[48], 0.0000005f) << "a sun of length 0.000001 or less is kept as it is";
    // A 3-4-5 triangle: y becomes 3 / 5 = 0.6 and z becomes 4 / 5 = 0.8. The pointer taken before
    // the second update is read again, so the block must stay at the same address.
    ocean.m_SunVirtualPosition = Vector3(0.0f, 3.0f, 4.0f);
    ocean.UpdateConstants(1000.0f, 1.0f);
    EXPECT_FLOAT_EQ(c[49], 0.6f);
    EXPECT_FLOAT_EQ(c[50], 0.8f);
}

TEST(OceanParams, WavesFloatBodiesWithoutARender)
{
    // No update is called before the first query, so a newly constructed record must already hold
    // usable waves.
    OceanParams ocean;
    // At the origin at time 0 every phase is 0: the height is the amplitudes' sum (2.3 A) and
    // the vertical speed the first wave's alone.
    float speed = 1.0f;
    EXPECT_NEAR(ocean.GetWaterHeight(Vector3(0.0f, 0.0f, 0.0f), 0.0f, &speed), 2.3 * 1.4, 1e-5);
    // A wave adds the cosine and the sine of its phase. At phase 0 the cosine's slope is 0 and the
    // sine's is minus rate times amplitude, here -0.466 * 1.4 = -0.6524.
    EXPECT_NEAR(speed, -0.466 * 1.4, 1e-5);
    EXPECT_EQ(ocean.GetWaterHeight(Vector3(3.0f, -40.0f, 7.0f), 2.5f),
              ocean.GetWaterHeight(Vector3(3.0f, 900.0f, 7.0f), 2.5f))
        << "y is not read";

    // Away from the origin: the sum of the four waves the shaders' block describes.
    const float x = 120.0f, z = -35.0f, t = 3.25f;
    ocean.UpdateConstants(1000.0f, 1.0f);
    const float* c = ocean.GetConstants();
    double cosSum = 0.0, sinSum = 0.0;
    // Rebuilds the height in double from the block alone, with phase = x * kx + z * kz - rate * t,
    // so the two users of the waves are compared through their data and not through shared code.
    for (int i = 0; i < 4; ++i)
    {
        const double phase = double(x) * c[12 + i] + double(z) * c[16 + i] - double(c[4 + i]) * t;
        cosSum += c[8 + i] * std::cos(phase);
        sinSum += c[8 + i] * std::sin(phase);
    }
    EXPECT_NEAR(ocean.GetWaterHeight(Vector3(x, 0.0f, z), t), cosSum + sinSum, 1e-4)
        << "the physics thread's waves are the shaders' waves";

    // Queries read a published set of waves, not the editable fields, so the old height must still
    // come back until UpdateWaves publishes the new amplitude.
    ocean.m_WaveAmplitude = 0.0f;
    EXPECT_NE(ocean.GetWaterHeight(Vector3(x, 0.0f, z), t), 0.0f) << "an edit waits for the next update";
    ocean.UpdateWaves();
    for (const Vector3& p : {Vector3(0.0f, 0.0f, 0.0f), Vector3(x, 0.0f, z), Vector3(-500.0f, 3.0f, 77.0f)})
    {
        // The speed variable still holds -0.6524 from the first query, so reading 0 shows that the
        // call writes it even when the waves are flat.
        EXPECT_EQ(ocean.GetWaterHeight(p, t, &speed), 0.0f);
        EXPECT_EQ(speed, 0.0f);
    }
    ocean.m_WaveAmplitude = 2.0f;
    // UpdateConstants publishes the waves as well as filling the block: at the origin an amplitude
    // of 2 gives 2.3 * 2 = 4.6.
    ocean.UpdateConstants(1000.0f, 1.0f);
    EXPECT_NEAR(ocean.GetWaterHeight(Vector3(0.0f, 0.0f, 0.0f), 0.0f), 4.6, 1e-5)
        << "the render's update takes an overlay edit to the floating bodies";
}

TEST(OceanParams, TheOtherThreadReadsOneWholeSetOfWaves)
{
    OceanParams ocean;
    // The amplitude is set and published before the reader starts. The default 1.4 would give 3.22
    // at the origin, which the reader would count as torn.
    ocean.m_WaveAmplitude = 1.0f;
    ocean.UpdateWaves();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load())
        {
            // Amplitude 1 or 2 at the origin: 2.3 or 4.6; a mix of two sets lies between.
            const float h = ocean.GetWaterHeight(Vector3(0.0f, 0.0f, 0.0f), 0.0f);
            if (std::fabs(h - 2.3f) > 1e-5f && std::fabs(h - 4.6f) > 1e-5f)
                torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    // Runs at least 20000 updates and goes on until the reader has made 1000 reads. Without the
    // second condition a reader that is scheduled late might never overlap with the updates.
    for (int i = 0; i < 20000 || reads.load() < 1000; ++i)
    {
        ocean.m_WaveAmplitude = (i & 1) != 0 ? 2.0f : 1.0f;
        ocean.UpdateWaves();
    }
    // The flag has to be set before join, or the reader would loop forever. The torn count is
    // checked after the thread has ended.
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(OceanParams, OverlaySlidersEditTheFirstRecord)
{
    OceanParams first;
    OceanParams second;
    // Held by reference, so the lookup below sees the list as it is at each call, including after
    // the removal.
    const auto& objects = GetOceanParamsDebugOutput()->GetObjects();
    auto registered = [&](const OceanParams* o) { return std::find(objects.begin(), objects.end(), o) != objects.end(); };
    EXPECT_TRUE(registered(&first));
    EXPECT_TRUE(registered(&second));

    DebugOutputDevice device;
    first.PrintDebug(nullptr, &device);
    second.PrintDebug(nullptr, &device);
    // The count is taken after both records have printed to the same device.
    EXPECT_EQ(device.GetModificators().Size(), 28u);
    const DebugOutputDevice::Modificator* amplitude = device.FindModificator("WaveAmplitude");
    ASSERT_NE(amplitude, nullptr);
    EXPECT_EQ(amplitude->modifier->GetMax(), 10.0f);
    // The slider writes straight into the record it is bound to: the first drops to 0 while the
    // second keeps its default 1.4.
    amplitude->modifier->SetFloat(0.0f);
    EXPECT_EQ(first.m_WaveAmplitude, 0.0f);
    EXPECT_EQ(second.m_WaveAmplitude, 1.4f);
    device.Clear();

    // The result says whether the record was in the list, so the same call gives true once and
    // then false.
    EXPECT_TRUE(OceanParams::RemoveFromDebugOutput(&second));
    EXPECT_FALSE(OceanParams::RemoveFromDebugOutput(&second)) << "not in the list any more";
    EXPECT_FALSE(registered(&second));
}

TEST(OceanParams, TheWaterSurfaceProgramsReadTheBlock)
{
    const test::ShaderCompileCase programs[] = {
        {"WaterSurface.vsh", "VS", "vs_2_0", {"OceanParams"}},
        {"WaterSurface.psh", "PS", "ps_2_0", {"OceanParams"}},
    };
    for (const test::ShaderCompileCase& c : programs)
        test::ExpectShaderCompiles(c);
}

using test::WorldFileTest;
using namespace worldfile;
using Block = VScriptSave::Block;

TEST_F(WorldFileTest, OceanPropertiesSetTheWorldsWaves)
{
    Block root{Block::Root{}};
    Block* ocean = root.NewBlock("Ocean");
    ocean->NewKey("WaveAmplitude")->AddFloat(0.5f);
    // An integer is accepted for a float property and converted: 300 is read back as 300.0f.
    ocean->NewKey("WaveLength")->AddInt(300);
    VScriptSave::Key* fog = ocean->NewKey("WaterFogColor");
    // The values are given as red, green, blue, alpha, and the fourth lands in the top byte: 0x10,
    // 0x20, 0x30, 0x7F pack to 0x7F102030.
    for (int32_t v : {0x10, 0x20, 0x30, 0x7F})
        fog->AddInt(v);
    ocean->NewKey("WaterFoamColor")->AddInt(7); // too few values
    ocean->NewKey("SunSpecGloss")->AddString("shiny");
    ocean->NewKey("WaveSpeed"); // no value at all
    VScriptSave::Key* sun = ocean->NewKey("SunVirtualPosition");
    for (float v : {1.0f, 2.0f, 3.0f})
        sun->AddFloat(v);
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), PropertiesChunk(root));
    RenderTest::LogLines log;
    ASSERT_TRUE(LoadWorld(file.Build()));

    OceanParams& params = m_World->GetOcean();
    EXPECT_EQ(params.m_WaveAmplitude, 0.5f);
    EXPECT_EQ(params.m_WaveLength, 300.0f);
    EXPECT_EQ(params.m_WaterFogColor, 0x7F102030u);
    EXPECT_EQ(params.m_WaterFoamColor, 0xFFFFFFFFu);
    EXPECT_EQ(params.m_SunSpecGloss, 512.0f);
    EXPECT_EQ(params.m_SunVirtualPosition.x, 1.0f);
    EXPECT_EQ(params.m_SunVirtualPosition.y, 2.0f);
    EXPECT_EQ(params.m_SunVirtualPosition.z, 3.0f);
    EXPECT_TRUE(log.Has("WARNING: Ocean property <WaterFoamColor> needs 4 integers and is ignored"));
    EXPECT_TRUE(log.Has("WARNING: Ocean property <SunSpecGloss> needs a number and is ignored"));
    EXPECT_EQ(params.m_WaveSpeed, OceanParams().m_WaveSpeed) << "a key without a value is ignored";
    EXPECT_TRUE(log.Has("WARNING: Ocean property <WaveSpeed> needs a number and is ignored"));
    // The test calls no update itself, so loading must publish the waves: 2.3 * 0.5 = 1.15.
    EXPECT_NEAR(params.GetWaterHeight(Vector3(0.0f, 0.0f, 0.0f), 0.0f), 2.3 * 0.5, 1e-5)
        << "the loaded waves, before any frame";

    // The world interface's water query: the height, the amplitude and the vertical speed.
    IWorld& world = *m_World;
    const Vector3 at(40.0f, 5.0f, -12.0f);
    // Filled with 9 so that a component the query fails to write shows up in the comparisons.
    Vector3 wave(9.0f, 9.0f, 9.0f);
    ASSERT_TRUE(world.GetWaterWave(at, 1.75f, &wave));
    float speed = 0.0f;
    EXPECT_EQ(wave.x, params.GetWaterHeight(at, 1.75f, &speed));
    EXPECT_EQ(wave.y, 0.5f);
    EXPECT_EQ(wave.z, speed);
    // Guards the comparison above, which would also hold if both speeds were simply 0.
    EXPECT_NE(speed, 0.0f);
}

TEST_F(WorldFileTest, TheFrameHandsTheBlockToTheWaterShaders)
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    ASSERT_NE(params, nullptr);
    int32_t index = params->FindArrayIndex("OceanParams");
    if (index < 0)
        index = params->AddArray("OceanParams", 0, nullptr);
    m_World->SetOceanShaderParams(nullptr);
    EXPECT_EQ(params->GetArray(uint32_t(index)).Data, nullptr) << "no handle, nothing set";

    // The handle is set by hand, standing for the lookup of the array's index. From here on the
    // call has a place to store the block's address.
    m_World->m_ShaderHandles[SHADERH_OCEANPARAMS] = uint32_t(index);
    m_World->SetOceanShaderParams(nullptr);
    const OceanParams& ocean = m_World->GetOcean();
    EXPECT_EQ(params->GetArray(uint32_t(index)).Data, ocean.GetConstants());
    // 72 floats cover the elements 0 to 71 that the first test indexes.
    EXPECT_EQ(params->GetArray(uint32_t(index)).Count, 72);
    EXPECT_EQ(ocean.GetConstants()[56], 0.0f) << "without a camera the block is not computed";

    Camera camera;
    camera.SetProjection(1.0f, 1.0f, 100.0f, 100000.0f);
    m_World->SetOceanShaderParams(&camera);
    EXPECT_NEAR(ocean.GetConstants()[56], 0.999, 1e-6);
    EXPECT_EQ(ocean.GetConstants()[24], 50000.0f);
    // The parameter table is global, while the pointer in it leads into this test's world. It is
    // cleared so that later tests do not find an address that has gone.
    Shader::ArrayParam& block = params->GetArray(uint32_t(index));
    block.Data = nullptr;
    block.Count = 0;
}

} // namespace
} // namespace Vesk
