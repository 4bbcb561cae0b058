// The per-frame update and light changes: the time and owning thread, blinking lights started,
// stepped and stopped through the light parameters, colours, on/off and moves.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Rand.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "WorldFileTestSupport.h"
#include "support/LogLines.h"
#include "world/WorldChunkWriters.h"

namespace Vesk
{
namespace
{

// Drives the world's Update and UpdateLight directly. Most tests here make their lights as locals
// and reach them through a handle taken from the light's address, so no world file with lights is
// needed. Since a blinking light holds a record of the world's, a test that starts one also stops
// it before the local goes out of scope.
class UpdateTest : public test::WorldFileTest
{
protected:
    WorldHandle Handle(TWorldLight& l) { return m_World->GetLightHandle(&l); }
    void Blink(TWorldLight& l, float p1, float p2, float p3, float p4)
    {
        WorldLightParams p;
        p.Flags = WorldLightParams::LIR_BLINK;
        // The four blink parameters travel in Specular, so the specular flag must stay clear here:
        // with both bits set the values are taken as a colour and no blink starts.
        p.Specular = {p1, p2, p3, p4};
        m_World->UpdateLight(Handle(l), &p);
    }
    // The diffuse colour has length 1 (0.36 + 0.64 under the root), which makes the expected
    // colour scale simply the brightness, 2 / 1 = 2.
    static void Lamp(TWorldLight& l)
    {
        l.m_Flags = TWorldLight::F_ENABLED;
        l.m_Diffuse = {0.6f, 0.8f, 0.0f, 1.0f};
        l.m_Brightness = 2.0f;
    }
};

TEST_F(UpdateTest, FlagsZeroOnlyRecordTheTimeAndThread)
{
    EXPECT_EQ(m_World->GetBaseThreadId(), 0u);
    m_World->Update(12.5f, 0.1f, 0);
    EXPECT_EQ(m_World->GetWorldTime(), 12.5f);
    EXPECT_EQ(m_World->GetBaseThreadId(), os::GetCurrentThreadId());
}

// A world without its physics thread (never initialised) still carries out the hand-off's own
// part: the queued controller changes are done and the queue is empty.
TEST_F(UpdateTest, FlagOneWithoutAPhysicsThreadCarriesOutTheQueuedCommands)
{
    INode node;
    m_World->AddNode(&node, 0);
    // The change is only queued at this point, which the size of 1 below confirms; it waits for an
    // update that hands off.
    m_World->AddPhysicsNode(0, &node, nullptr);
    ASSERT_EQ(m_World->m_NodeCommands.Size(), 1u);
    // 6 is 4 | 2, so bit 1 is clear and the queued command has to survive this update.
    m_World->Update(1.0f, 0.1f, 6);
    EXPECT_EQ(m_World->m_NodeCommands.Size(), 1u) << "only flag 1 hands off";
    m_World->Update(1.0f, 0.1f, 1);
    EXPECT_EQ(m_World->m_NodeCommands.Size(), 0u);
    // The node is a local, so it must leave the world before the test returns.
    m_World->RemoveNode(&node);
}

TEST_F(UpdateTest, BlinkingLightsFlickerNeverBelowBlackAndStop)
{
    TWorldLight l;
    Lamp(l);
    Blink(l, 0.0f, 0.01f, 0.0f, 3.0f); // p4 > 1 + p3: dark on some changes
    ASSERT_NE(l.m_Blink, nullptr);
    EXPECT_FLOAT_EQ(l.m_Blink->ColorScale, 2.0f) << "brightness over the colour's length";
    EXPECT_EQ(m_World->m_NumBlinkingLights, 1);
    // A fixed seed makes the flicker repeatable, so whether both a dark and a lit step turn up in
    // the 50 updates doesn't vary by chance from run to run.
    SeedRand(1);
    bool dark = false, lit = false;
    for (int32_t i = 0; i < 50; ++i)
    {
        // Flag 4 steps the blinking lights. The update isn't given the light; it finds it through
        // the list that Blink put it on.
        m_World->Update(float(i), 0.05f, 4);
        EXPECT_GE(l.m_Diffuse.x, 0.0f);
        EXPECT_GE(l.m_Diffuse.y, 0.0f);
        dark = dark || l.m_Diffuse.y == 0.0f;
        lit = lit || l.m_Diffuse.y > 0.0f;
    }
    EXPECT_TRUE(dark);
    EXPECT_TRUE(lit);
    // The normalized colour must follow the last step: the flickered diffuse times the colour
    // scale of 2, which also holds if that step was dark.
    EXPECT_FLOAT_EQ(l.m_NormalizedColor.y, l.m_Diffuse.y * 2.0f);

    // p1 and p2 below 0.001 stop it: the base colour comes back and the record goes.
    Blink(l, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(l.m_Blink, nullptr);
    EXPECT_FLOAT_EQ(l.m_Diffuse.y, 0.8f);
    EXPECT_EQ(m_World->m_NumBlinkingLights, 0);

    // A black light blinks with colour scale 0.
    TWorldLight black;
    // A colour of length 0 can't be divided into the brightness, hence the separate case for the
    // scale.
    Lamp(black);
    black.m_Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
    Blink(black, 0.1f, 0.1f, 0.0f, 0.0f);
    ASSERT_NE(black.m_Blink, nullptr);
    EXPECT_EQ(black.m_Blink->ColorScale, 0.0f);
    Blink(black, 0.0f, 0.0f, 0.0f, 0.0f);

    // Stopping a light that never blinked changes nothing.
    TWorldLight steady;
    Lamp(steady);
    // p3 and p4 are non-zero here, yet p1 and p2 alone decide that this is a stop.
    Blink(steady, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(steady.m_Diffuse.x, 0.6f);
    EXPECT_EQ(steady.m_Blink, nullptr);
}

TEST_F(UpdateTest, SixteenBlinkRecordsAndShadowCastersStayOffTheList)
{
    // One light more than there are records. The vector gets its full size at once, so the lights'
    // addresses stay put while they blink.
    std::vector<TWorldLight> lights(17);
    test::LogLines log;
    for (TWorldLight& l : lights)
    {
        Lamp(l);
        Blink(l, 0.1f, 0.1f, 0.0f, 0.0f);
    }
    EXPECT_EQ(m_World->m_NumBlinkingLights, 16);
    EXPECT_EQ(lights[16].m_Blink, nullptr) << "the pool holds 16";
    // Frees one of the 16 records for the shadow caster and brings the count to 15, where it must
    // stay although the caster then takes the free record.
    Blink(lights[0], 0.0f, 0.0f, 0.0f, 0.0f);
    TWorldLight caster;
    Lamp(caster);
    caster.m_Flags |= TWorldLight::F_CASTSHADOWS;
    Blink(caster, 0.1f, 0.1f, 0.0f, 0.0f);
    EXPECT_NE(caster.m_Blink, nullptr) << "a shadow caster blinks";
    EXPECT_EQ(m_World->m_NumBlinkingLights, 15) << "but is not stepped by the update";
    // This also stops lights[0] and lights[16], which hold no record by now; such a stop does
    // nothing.
    for (TWorldLight& l : lights)
        Blink(l, 0.0f, 0.0f, 0.0f, 0.0f);
    Blink(caster, 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(UpdateTest, ColoursSwitchesAndMoves)
{
    TWorldLight l;
    Lamp(l);
    // A box round the origin: moving the light to x = 10 should carry the left side from -1 to 9.
    l.m_Box = Box3{{-1, -1, -1}, {1, 1, 1}};
    WorldLightParams p;
    p.Flags = WorldLightParams::LIR_DIFFUSE | WorldLightParams::LIR_SPECULAR | WorldLightParams::LIR_BLINK |
              WorldLightParams::LIR_ONOFF | WorldLightParams::LIR_POSITION;
    p.Diffuse = {0.1f, 0.2f, 0.3f, 1.0f};
    // As blink parameters these values would start a blink, since p1 and p2 are 0.5, so the
    // missing record below shows which bit was taken.
    p.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    p.On = 0;
    p.Position = Vector3(10, 0, 0);
    m_World->UpdateLight(Handle(l), &p);
    EXPECT_FLOAT_EQ(l.m_Diffuse.z, 0.3f);
    EXPECT_FLOAT_EQ(l.m_Specular.x, 0.5f);
    EXPECT_EQ(l.m_Blink, nullptr) << "the specular bit wins over blinking";
    EXPECT_EQ(l.m_Flags & TWorldLight::F_ENABLED, 0u);
    EXPECT_FLOAT_EQ(l.m_Box.min.x, 9.0f) << "the box moves with the light";

    test::LogLines log;
    m_World->UpdateLight(LIGHT_SUN, &p);
    EXPECT_TRUE(log.Contains("light != LIGHT_SUN"));
    // One flipped bit turns the valid handle into one that names no light, which must end in a
    // warning rather than a change.
    m_World->UpdateLight(Handle(l) ^ 0x00100000u, &p);
    EXPECT_TRUE(log.Contains("WARNING: TerrainWorld::SetLightParams() -> no light <0x"));
    m_World->UpdateLight(VESK_INVALID, &p); // nothing
}

// A lamp that lights only the room it stands in, moved through the world interface: from the
// hall into the cellar and out of both.
class LightMoveTest : public test::BrushWorldTest
{
};

TEST_F(LightMoveTest, ALampOfItsOwnRoomTakesTheRoomItIsMovedInto)
{
    using namespace worldfile;
    LightDesc lamp;
    lamp.flags = TWorldLight::F_ENABLED | TWorldLight::F_PLACE_BY_POSITION;
    lamp.position = {5, 2, 5};
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload({BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10}),
                                                     BoxRoomDesc("cellar", {0, 0, 10}, {10, 4, 20})}));
    file.AddChunk(ChunkTag("BRSH"), BrushesPayload({})); // puts the rooms into the tree
    // The lights come after the rooms and brushes, so the rooms are already in the tree when the
    // lamp looks for its own.
    file.AddChunk(ChunkTag("LITS"), LightsChunk({lamp}, 0));
    ASSERT_TRUE(LoadWorld(file.Build()));
    ASSERT_EQ(m_World->GetNumLights(), 1);
    TWorldLight& light = m_World->m_Lights[0];
    EXPECT_EQ(light.m_AreaProxy.Area, &m_World->m_VisAreas[0]);

    WorldLightParams p;
    p.Flags = WorldLightParams::LIR_POSITION;
    const struct
    {
        Vector3 to;
        VisibleArea* area;
    } moves[] = {{Vector3(5, 2, 15), &m_World->m_VisAreas[1]}, {Vector3(50, 2, 50), nullptr},
                 {Vector3(2, 1, 2), &m_World->m_VisAreas[0]}};
    // Each move starts where the last one ended: z = 15 lies in the cellar, (50, 2, 50) in neither
    // room, and the last step checks that a lamp left without a room finds one again.
    for (const auto& move : moves)
    {
        p.Position = move.to;
        m_World->UpdateLight(m_World->GetLightHandle(&light), &p);
        EXPECT_EQ(light.m_AreaProxy.Area, move.area) << move.to.x << "," << move.to.z;
    }
}

TEST_F(LightMoveTest, AShadowLampStoredSwitchedOffStillGetsItsRoom)
{
    using namespace worldfile;
    LightDesc lamp;
    // F_ENABLED is left out, and z = 15 puts the lamp in the cellar, so the room must be found at
    // load without the light being on.
    lamp.flags = TWorldLight::F_CASTSHADOWS | TWorldLight::F_FACES;
    lamp.position = {5, 2, 15};
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload({BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10}),
                                                     BoxRoomDesc("cellar", {0, 0, 10}, {10, 4, 20})}));
    file.AddChunk(ChunkTag("BRSH"), BrushesPayload({}));
    file.AddChunk(ChunkTag("LITS"), LightsChunk({lamp}, 0));
    ASSERT_TRUE(LoadWorld(file.Build()));
    ASSERT_EQ(m_World->GetNumLights(), 1);
    EXPECT_EQ(m_World->m_Lights[0].m_AreaProxy.Area, &m_World->m_VisAreas[1]);
}

} // namespace
} // namespace Vesk
