// The script table's functions on the world, driven from Lua on a level manager of the demo
// configuration: hide-body and vision-blocking boxes with their argument forms, refused boxes and
// identifiers, custom objects and vision zones, sound faders, script obstacles, zones and doors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AI/tactics/AI_AnchorManager.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/navigation/AI_NavigationLevelAI.h"
#include "AI/perception/AI_PerceptionLevelAI.h"
#include "AI/tactics/AI_TacticsLevelAI.h"
#include "AI/tasks/AI_TasksLevelAI.h"
#include "AI/tests/AI_ScriptTableFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseDoor.h"
#include "world/DemoAIWorld.h"
#include "world/DemoNavigation.h"

namespace Vesk::kavrel::ai
{
namespace
{

// Runs small Lua chunks against the AI script table and then checks the same effect on the
// manager's components from C++. Run returns the text that its chunk passed to put, each value
// followed by one space, so the expected strings end with a space. Refused calls are recognised by
// their text in the log, and by component counts that did not grow. Lua globals set by one Run,
// such as W, H, D and A, remain for the later Runs of the same test. Tests that name an AI object
// create it with MakeActor first, so that AI.FindNPC can find it by its four-character identifier.
class ScriptWorldTest : public testkit::ScriptTableTest
{
protected:
    SenseMachine& Senses() { return *manager->GetComponent<SenseMachine>(); }
};

TEST_F(ScriptWorldTest, AHideBodyBoxTwiceIsOneBoxAndItsRemovalClearsIt)
{
    // Adding under an identifier already in use replaces the box instead of adding a second one.
    // Here the box moves from x 0..10 to x 20..30.
    Run("AI.AddHideBodyBox(0, 0, 0, 10, 5, 10, 'HIDE')\n"
        "AI.AddHideBodyBox(20, 0, 0, 30, 5, 10, 'HIDE')\n");
    ASSERT_EQ(Senses().NumHideBodyBoxes(), 1u);
    // x = 25 lies only in the second box and x = 5 only in the first, so the pair proves that the
    // old extent is gone and not merely uncounted.
    EXPECT_TRUE(Senses().IsBodyHidden(Vector3(25.0f, 1.0f, 5.0f)));
    EXPECT_FALSE(Senses().IsBodyHidden(Vector3(5.0f, 1.0f, 5.0f)));
    // Boxes without an identifier stay until the level ends.
    Run("AI.AddHideBodyBox(0, 0, 0, 1, 1, 1) AI.AddHideBodyBox(0, 0, 0, 1, 1, 1)");
    // The two boxes without an identifier are equal in extent and still count separately: 1 + 2 =
    // 3. Only an identifier makes a later box replace an earlier one.
    EXPECT_EQ(Senses().NumHideBodyBoxes(), 3u);
    Run("AI.RemoveHideBodyBox('HIDE')");
    EXPECT_EQ(Senses().NumHideBodyBoxes(), 2u);
    EXPECT_FALSE(Senses().IsBodyHidden(Vector3(25.0f, 1.0f, 5.0f)));
}

TEST_F(ScriptWorldTest, InvertedBoxesAndLongIdentifiersAreRefused)
{
    // One refused call with a part of the warning it must log. A fragment is enough, as Logged is
    // also given partial texts elsewhere.
    struct Case
    {
        const char* call;
        const char* warning;
    };
    // The first three rows invert x, y and z in turn, so that a check which skips an axis is
    // noticed. The argument order differs by function: a vision zone takes its value before the
    // corners, so its first row runs from (0, 0, 0) to (-1, 5, 5), while an obstacle takes its
    // identifier first.
    const Case cases[] = {
        {"AI.AddHideBodyBox(10, 0, 0, 0, 5, 5, 'A')", "is inverted"},
        {"AI.AddHideBodyBox(0, 5, 0, 10, 0, 5)", "is inverted"},
        {"AI.AddHideBodyBox(0, 0, 5, 10, 5, 0, 'A')", "is inverted"},
        {"AI.AddHideBodyBox(0, 0, 0, 10, 5, 5, 'HIDES')", "longer than four characters"},
        {"AI.AddBlockVisionBox(0, 0, 0, 10, 5, -5, 'V')", "is inverted"},
        {"AI.AddBlockVisionBox(0, 0, 0, 10, 5, 5, 'VISION')", "longer than four characters"},
        {"AI.AddCustomVisionZone(0.5, 0, 0, 0, -1, 5, 5)", "is inverted"},
        {"AI.AddCustomVisionZone(0.5, 0, 0, 0, 1, 5, 5, 'ZONES')", "longer than four characters"},
        {"AI.AddScriptDynamicObstacle('OBST', 5, 0, 0, 0, 5, 5)", "is inverted"},
        {"AI.AddScriptDynamicObstacle('OBSTA', 0, 0, 0, 5, 5, 5)", "longer than four characters"},
        {"AI.AddCustomObject('CUSTOM', {x = 1, y = 2, z = 3}, true)", "longer than four characters"},
        {"AI.AddSoundFader('FADER', '', 0, 0, 0, 10, 0.5)", "longer than four characters"},
    };
    for (const Case& c : cases)
    {
        // Several rows expect the same text, so the log has to be emptied before each call.
        // Otherwise the warning of an earlier row would satisfy a later one.
        m_Log->Clear();
        Run(c.call);
        EXPECT_TRUE(Logged(c.warning)) << c.call;
    }
    // A refusal must leave nothing behind. The counts are taken once after all rows, so a box that
    // was added in spite of its warning shows up here.
    EXPECT_EQ(Senses().NumHideBodyBoxes(), 0u);
    EXPECT_EQ(Senses().NumBlockVisionBoxes(), 0u);
    EXPECT_EQ(manager->GetComponent<VisionAnalyzer>()->NumCustomZones(), 0u);
    EXPECT_EQ(manager->GetComponent<DynamicObstacleManager>()->GetCount(), 0);
    EXPECT_EQ(Senses().NumCustomObjects(), 0u);
    EXPECT_EQ(Senses().NumSoundFaders(), 0u);
    // A flat box is no inverted one.
    Run("AI.AddHideBodyBox(5, 0, 5, 5, 0, 5, 'FLAT')");
    // Both corners are (5, 0, 5), so minimum equals maximum on each axis. Only a minimum greater
    // than the maximum counts as inverted.
    EXPECT_EQ(Senses().NumHideBodyBoxes(), 1u);
    Run("AI.RemoveHideBodyBox('FLAT')");
    // A long identifier names nothing: it does not remove the volume of its first four letters.
    Run("AI.AddHideBodyBox(0, 0, 0, 1, 1, 1, 'HIDE') AI.RemoveHideBodyBox('HIDES')");
    // FLAT was removed above, so the one box left is HIDE. Cutting 'HIDES' to four letters would
    // have removed it and given 0.
    EXPECT_EQ(Senses().NumHideBodyBoxes(), 1u);
}

TEST_F(ScriptWorldTest, BlockVisionBoxesBySixSevenEightAndNineArguments)
{
    // The six-argument form has no identifier and the seven-argument form ends with one. Neither
    // gives densities, so both boxes must get the default of 1.
    Run("AI.AddBlockVisionBox(0, 0, 0, 10, 10, 10)\n"
        "AI.AddBlockVisionBox(20, 0, 0, 30, 10, 10, 'SEVN')\n");
    ASSERT_EQ(Senses().NumBlockVisionBoxes(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_FLOAT_EQ(Senses().GetBlockVisionBox(i)->density, 1.0f);
        EXPECT_FLOAT_EQ(Senses().GetBlockVisionBox(i)->alarmDensity, 1.0f);
    }
    // Boxes are indexed in the order they were added, which the indices 2 and 3 further down rely
    // on as well.
    EXPECT_EQ(Senses().GetBlockVisionBox(1)->id, StringToFourCC("SEVN"));
    // Eight arguments match no form: the report names the function, and the box is still added,
    // with both densities 1 (they are read only from nine arguments).
    Run("AI.AddBlockVisionBox(40, 0, 0, 50, 10, 10, 'EIGT', 0.5)");
    EXPECT_TRUE(Logged("ScriptError: Function <AI.AddBlockVisionBox> has inproper arguments, expected "
                       "<ffffffsff>"));
    ASSERT_EQ(Senses().NumBlockVisionBoxes(), 3u);
    EXPECT_EQ(Senses().GetBlockVisionBox(2)->id, StringToFourCC("EIGT"));
    EXPECT_FLOAT_EQ(Senses().GetBlockVisionBox(2)->density, 1.0f);
    EXPECT_FLOAT_EQ(Senses().GetBlockVisionBox(2)->alarmDensity, 1.0f);
    // This box has the same corners as EIGT but another identifier, so it is a fourth box.
    // Replacement goes by identifier and not by extent. The last two numbers are the density, then
    // the alarm density.
    Run("AI.AddBlockVisionBox(40, 0, 0, 50, 10, 10, 'NINE', 0.5, 0.25)");
    ASSERT_EQ(Senses().NumBlockVisionBoxes(), 4u);
    EXPECT_FLOAT_EQ(Senses().GetBlockVisionBox(3)->density, 0.5f);
    EXPECT_FLOAT_EQ(Senses().GetBlockVisionBox(3)->alarmDensity, 0.25f);
    Run("AI.RemoveBlockVisionBox('SEVN')");
    EXPECT_EQ(Senses().NumBlockVisionBoxes(), 3u);
}

TEST_F(ScriptWorldTest, SoundFadersTakeTheirRadiusThenTheirAmount)
{
    // The centre may be three numbers or one table; the radius and then the amount follow in both
    // forms. The third call reuses FAN, so it overwrites 40 and 0.25 with 60 and 0.75, and two
    // faders remain.
    Run("AI.AddSoundFader('FAN', 'machine room', 1, 2, 3, 40, 0.25)\n"
        "AI.AddSoundFader('PUMP', 'pumps', {x = 5, y = 6, z = 7}, 20, 0.5)\n"
        "AI.AddSoundFader('FAN', 'machine room', 1, 2, 3, 60, 0.75)\n");
    ASSERT_EQ(Senses().NumSoundFaders(), 2u);
    // FAN is still at index 0 after the second call for it, so replacing keeps the entry's place.
    // The references are read only before the removal below, which changes the list they point
    // into.
    const SenseMachine::SoundFader& fan = Senses().GetSoundFader(0);
    EXPECT_EQ(fan.id, StringToFourCC("FAN"));
    EXPECT_FLOAT_EQ(fan.radius, 60.0f);
    EXPECT_FLOAT_EQ(fan.amount, 0.75f);
    const SenseMachine::SoundFader& pump = Senses().GetSoundFader(1);
    EXPECT_FLOAT_EQ(pump.center.z, 7.0f);
    EXPECT_FLOAT_EQ(pump.radius, 20.0f);
    EXPECT_FLOAT_EQ(pump.amount, 0.5f);
    Run("AI.RemoveSoundFader('FAN')");
    EXPECT_EQ(Senses().NumSoundFaders(), 1u);
}

TEST_F(ScriptWorldTest, CustomObjectsVisionZonesAndObstacles)
{
    // The actor has to exist before the chunk runs, because AI.FindNPC('GRDA') is evaluated there
    // to give the custom object its target.
    ASSERT_NE(MakeActor(clients[1], StringToFourCC("GRDA")), nullptr);
    // A custom object is either a fixed point or an AI object. The third call gets the result of a
    // search that finds nobody, and it adds no entry, hence two objects and a final false.
    EXPECT_EQ(Run("AI.AddCustomObject('PT', {x = 1, y = 2, z = 3}, true)\n"
                  "AI.AddCustomObject('GRD', AI.FindNPC('GRDA'), false)\n"
                  "AI.AddCustomObject('NONE', AI.FindNPC('NONE'), false)\n"
                  "put(AI.HasCustomObject('PT'), AI.HasCustomObject('GRD'), AI.HasCustomObject('NONE'))"),
              "true true false ");
    ASSERT_EQ(Senses().NumCustomObjects(), 2u);
    EXPECT_FLOAT_EQ(Senses().GetCustomObject(0).point.y, 2.0f);
    EXPECT_NE(Senses().GetCustomObject(1).pObject, nullptr);
    Run("AI.RemoveCustomObject('PT')");
    EXPECT_EQ(Run("put(AI.HasCustomObject('PT'))"), "false ");

    VisionAnalyzer& vision = *manager->GetComponent<VisionAnalyzer>();
    // The second DARK zone replaces the first, so one zone remains, with value 0.5 instead of
    // 0.25. The outdoor coefficients are set in the order threshold, scale, exponent.
    Run("AI.AddCustomVisionZone(0.25, 0, 0, 0, 10, 10, 10, 'DARK') AI.AddCustomVisionZone(0.5, 0, 0, 0, 5, "
        "5, 5, 'DARK')\n"
        "AI.SetOutdoorVisionCoeff(0.1, 2, 3)");
    ASSERT_EQ(vision.NumCustomZones(), 1u);
    EXPECT_FLOAT_EQ(vision.GetCustomZone(0).value, 0.5f);
    EXPECT_FLOAT_EQ(vision.GetOutdoorThreshold(), 0.1f);
    EXPECT_FLOAT_EQ(vision.GetOutdoorScale(), 2.0f);
    EXPECT_FLOAT_EQ(vision.GetOutdoorExponent(), 3.0f);
    Run("AI.RemoveCustomVisionZone('DARK')");
    EXPECT_EQ(vision.NumCustomZones(), 0u);

    DynamicObstacleManager& obstacles = *manager->GetComponent<DynamicObstacleManager>();
    // Corners may be six numbers or two tables. CRT is given twice, with different sizes, and
    // still counts once, so three calls leave two obstacles.
    Run("AI.AddScriptDynamicObstacle('CRT', 0, 0, 0, 5, 5, 5)\n"
        "AI.AddScriptDynamicObstacle('BOX', {x = 10, y = 0, z = 0}, {x = 12, y = 2, z = 2})\n"
        "AI.AddScriptDynamicObstacle('CRT', 0, 0, 0, 9, 9, 9)");
    EXPECT_EQ(obstacles.GetCount(), 2);
    EXPECT_NE(obstacles.Find(StringToFourCC("BOX")), nullptr);
    Run("AI.RemoveScriptDynamicObstacle('CRT')");
    EXPECT_EQ(obstacles.GetCount(), 1);
}

// An AI object's position, set where the frame step would copy it from the character.
struct ObjectPosition : Object
{
    // Naming the member through this derived class meets the access rule for a protected member.
    // The pointer still has the type of the class that declares the member, so it can be applied
    // to an Actor with the ->* operator.
    static auto Of() { return &ObjectPosition::m_Position; }
};

// The level's anchors as the world file gives them: one window anchor "WIN1" at (10, 0, 10)
// facing +x, looking out for 4 seconds to the right with the animation "look_out".
std::vector<uint8_t> WindowAnchorData()
{
    // The order of the blocks is header, floats, string bytes, string offsets, then the anchor's
    // record. That makes 28 + 4 + 16 + 8 + 52 = 108 bytes, and the header's counts have to agree
    // with the blocks that follow.
    std::vector<uint8_t> bytes;
    // Writes the lowest byte first, whatever the byte order of the host: 0x1000 becomes 00 10 00
    // 00.
    auto word = [&bytes](uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    };
    // Copies the bits of the float. A cast to uint32_t would convert the value instead, and 4.0
    // would be stored as the integer 4.
    auto real = [&word](float f)
    {
        uint32_t w = 0;
        std::memcpy(&w, &f, 4);
        word(w);
    };
    for (uint32_t w :
         {0x1000u, 0u, 1u, 1u, 16u, 0u, 2u}) // format, 0, anchors, floats, string bytes, ints, strings
        word(w);
    real(4.0f);
    // The length 16 is given because the text holds zeros, at the first of which a plain
    // conversion would stop. It counts 8 + 1 for "look_out", 5 + 1 for "right" and one more zero.
    for (char c : std::string("look_out\0right\0\0", 16))
        bytes.push_back(uint8_t(c));
    word(0); // the strings' offsets
    // "look_out" and its terminating zero take bytes 0 to 8, so "right" starts at 9. Changing the
    // first string means changing this offset, and the string byte count in the header too.
    word(9);
    for (uint32_t w : {StringToFourCC("WNDW"), StringToFourCC("WIN1"), 0u, 0u, 0u, 0u, 0xFFFFFFFFu})
        word(w);
    // The position comes first and then the direction: (10, 0, 10) and (1, 0, 0), which the test
    // reads back as p.x, p.z and d.x.
    for (float f : {10.0f, 0.0f, 10.0f, 1.0f, 0.0f, 0.0f})
        real(f);
    return bytes;
}

TEST_F(ScriptWorldTest, AnchorsByIdentifierWithTheirPlaceParametersAndProtection)
{
    AnchorManager& am = *manager->GetComponent<AnchorManager>();
    // The anchor data holds values but no parameter names. Names such as 'Use time' have to come
    // from the anchor classes, so without these the lookups below could not succeed.
    ASSERT_GT(am.GetNumAnchorClasses(), 0) << "the demo's anchor classes load with the manager";
    const std::vector<uint8_t> data = WindowAnchorData();
    ASSERT_TRUE(am.LoadAnchors(data.data(), uint32_t(data.size()), false)) << LogText();
    Anchor* window = am.FindAnchor(StringToFourCC("WIN1"));
    ASSERT_NE(window, nullptr);

    // W stays a Lua global and is used by the chunks below. The identifier comes back as the text
    // WIN1, not as a number.
    EXPECT_EQ(Run("W = AI.FindAnchor('WIN1')\n"
                  "local p = AI.GetAnchorPosition(W) local d = AI.GetAnchorDirection(W)\n"
                  "put(type(W), (AI.FindAnchor('NONE')), p.x, p.z, d.x, AI.GetAnchorUniqueId(W))"),
              "userdata nil 10 10 1 WIN1 ");
    // An anchor can be passed as the handle itself or in a table that holds it under anchor. The
    // brackets round the last call make it exactly one value, so an unknown parameter is printed
    // as nil even if the call returns nothing.
    EXPECT_EQ(Run("local t = AI.GetAnchorParams(W)\n"
                  "put(t['Animation Name'], t['Use time'], t.Look, AI.GetAnchorParam({anchor = W}, 'Look'),"
                  "    AI.GetAnchorParam(W, 'Use time'), (AI.GetAnchorParam(W, 'Colour')))"),
              "look_out 4 right right 4 nil ");

    // The distance counts on the ground while the heights differ by less than 30.
    Actor* guard = MakeActor(clients[1], StringToFourCC("GRDA"));
    ASSERT_NE(guard, nullptr);
    struct Case
    {
        float above;
        const char* near;
    };
    // On the ground the guard is 15 - 10 = 5 from the anchor, inside the 6 asked for. At height 29
    // the distance in space would be about 29.4, so "true" there shows that height is left out. A
    // difference of exactly 30 already fails, and the sign does not matter.
    for (const Case& c : {Case{0.0f, "true "}, Case{29.0f, "true "}, Case{-29.0f, "true "},
                          Case{30.0f, "false "}, Case{-31.0f, "false "}})
    {
        guard->*ObjectPosition::Of() = Vector3(15.0f, c.above, 10.0f);
        EXPECT_EQ(Run("put(AI.IsNearAnchor(AI.FindNPC('GRDA'), W, 6))"), c.near) << c.above;
    }
    // Without an AI object the answer is false, however large the distance given.
    EXPECT_EQ(Run("put(AI.IsNearAnchor(nil, W, 100))"), "false ");
    // The distance given must be greater: at exactly 5 the guard is not near.
    guard->*ObjectPosition::Of() = Vector3(15.0f, 0.0f, 10.0f);
    EXPECT_EQ(Run("put(AI.IsNearAnchor(AI.FindNPC('GRDA'), W, 5), AI.IsNearAnchor(AI.FindNPC('GRDA'), W, 5.01))"),
              "false true ");

    // Protection alone makes the anchor count as bound, although no actor uses it here, and
    // lifting it restores the former answer. The table form also accepts the key Anchor with a
    // capital letter.
    EXPECT_EQ(
        Run("put(AI.IsAnchorBinded(W)) AI.AnchorBindProtect(W, true) put(AI.IsAnchorBinded({Anchor = W}))\n"
            "AI.AnchorBindProtect(W, false) put(AI.IsAnchorBinded(W))"),
        "false true false ");
    Run("AI.SetAnchorNotifyInterval(W, 2.5)");
    EXPECT_TRUE(window->HasOwnNotifyTime());
    EXPECT_FLOAT_EQ(window->GetOwnNotifyTime(), 2.5f);
    // A negative interval is not stored as a time; it takes the anchor's own interval away again.
    Run("AI.SetAnchorNotifyInterval(W, -1)");
    EXPECT_FALSE(window->HasOwnNotifyTime());
}

TEST_F(ScriptWorldTest, NavigationTestsTakeNumbersOrTables)
{
    test::MemoryLoad global(worldfile::DemoAIChunk());
    ASSERT_TRUE(manager->LoadGlobalData(&global, 0, false));
    test::MemoryLoad wayp(worldfile::DemoWayPointChunk());
    ASSERT_TRUE(manager->LoadWayPoints(&wayp, nullptr));
    NetworkManager& nm = *manager->GetComponent<NetworkManager>();
    const WayPoint* hall = nm.GetFromUID_Safe(0x00000000);
    ASSERT_NE(hall, nullptr);
    // Taken as a copy, so the text built below does not depend on the waypoint afterwards.
    const Vector3 at = hall->GetPosition();
    // std::to_string writes six digits after the point, so H holds the position as Lua reads that
    // text. The comparisons with H.x are made against this value and not against the C++ float.
    m_Script->RunString(("H = {x = " + std::to_string(at.x) + ", y = " + std::to_string(at.y) +
                         ", z = " + std::to_string(at.z) + "}\nFAR = {x = 4000, y = 0, z = 4000}")
                            .c_str(),
                        false);
    // A standing point at the hall's first waypoint, none far outside the navigation; the same by
    // numbers and by tables.
    EXPECT_EQ(Run("put(AI.CheckPoint(H), AI.CheckPoint(H.x, H.y, H.z), AI.CheckPoint(FAR), "
                  "AI.CheckPoint(FAR.x, FAR.y, FAR.z))"),
              "true true false false ");
    EXPECT_EQ(
        Run("put(AI.IsSimpleWay(H, H), AI.IsSimpleWay(H.x, H.y, H.z, H.x, H.y, H.z), AI.IsSimpleWay(H, FAR),"
            "    AI.IsSimpleWay(H.x, H.y, H.z, FAR.x, FAR.y, FAR.z))"),
        "true true false false ");
    // For a point that can be reached the answer is a table with the point itself, here with x
    // unchanged. For the far one it is nil, so a script has to test the result before it reads a
    // field.
    EXPECT_EQ(
        Run("local p = AI.GetReachablePoint(H) put(p.x == H.x, (AI.GetReachablePoint(FAR.x, FAR.y, FAR.z)))"),
        "true nil ");
}

// AI.ComputeTarget answers the tactical service's point for the guard round the point, false when
// there is none, and a text the service cannot answer is a script error with its reason.
TEST_F(ScriptWorldTest, ComputeTargetAnswersAPointOrFalseAndRefusesBadQueries)
{
    test::MemoryLoad global(worldfile::DemoAIChunk());
    ASSERT_TRUE(manager->LoadGlobalData(&global, 0, false));
    test::MemoryLoad wayp(worldfile::DemoWayPointChunk());
    ASSERT_TRUE(manager->LoadWayPoints(&wayp, nullptr));
    const WayPoint* hall = manager->GetComponent<NetworkManager>()->GetFromUID_Safe(0x00000000);
    ASSERT_NE(hall, nullptr);
    const Vector3 at = hall->GetPosition();
    Actor* guard = MakeActor(clients[1], StringToFourCC("GRDA"));
    ASSERT_NE(guard, nullptr);
    // The guard stands on the very point that is asked about, so the answer for 'reachable' can be
    // compared with H exactly.
    guard->*ObjectPosition::Of() = at;
    m_Script->RunString(("H = {x = " + std::to_string(at.x) + ", y = " + std::to_string(at.y) +
                         ", z = " + std::to_string(at.z) + "}")
                            .c_str(),
                        false);
    EXPECT_EQ(Run("local p = AI.ComputeTarget(AI.FindNPC('GRDA'), H, 'reachable') put(p.x == H.x, p.z == H.z)"),
              "true true ");
    // A missing AI object gives the same false as a query without a result.
    EXPECT_EQ(Run("put(AI.ComputeTarget(nil, H, 'reachable'))"), "false ");
    // A refused query also answers false and the chunk goes on. Only the log tells it from a query
    // that found no point, which is why each of the two refusals is followed by a check of its
    // reason.
    EXPECT_EQ(Run("put(AI.ComputeTarget(AI.FindNPC('GRDA'), H, 'best_target_radius ? radius = 0'))"), "false ");
    EXPECT_TRUE(Logged("ScriptError: Function AI.ComputeTarget: best_target_radius needs a radius above 0"))
        << LogText();
    EXPECT_EQ(Run("put(AI.ComputeTarget(AI.FindNPC('GRDA'), H, 'best_steps ? radius = 3'))"), "false ");
    EXPECT_TRUE(Logged("unknown query kind")) << LogText();
}

TEST_F(ScriptWorldTest, ZonesSwitchByNameAnUnknownOneIsNeitherOnNorOffAndAnUnknownSoundIsNamed)
{
    EXPECT_EQ(Run("put(AI.IsZoneEnabled('GuardPost')) AI.EnableZone('GuardPost', false)\n"
                  "put(AI.IsZoneEnabled('GuardPost')) AI.EnableZone('GuardPost', true)\n"
                  "put(AI.IsZoneEnabled('GuardPost'))"),
              "true false true ")
        << LogText();
    // nil differs from the false of a zone that is switched off, so a script can tell the two
    // apart with a comparison. Switching an unknown zone does not stop the chunk, or the nil
    // before it would not be the whole story.
    EXPECT_EQ(Run("put((AI.IsZoneEnabled('#nowhere'))) AI.EnableZone('#nowhere', false)"), "nil ");
    // Without a world to carry it, a sound keeps the whole of its starting value: the last number,
    // after two tables or after six numbers and the unused one.
    EXPECT_EQ(Run("put(AI.SoundDistance({x = 0, y = 0, z = 0}, {x = 1, y = 0, z = 0}, 5, 40),"
                  "    AI.SoundDistance(0, 0, 0, 1, 0, 0, 5, 30))"),
              "40 30 ")
        << LogText();
    // The name is looked up before anything is added: the failure is logged with the name, and the
    // list of sounds stays empty.
    Run("AI.AddSound('Thunder', 40, {x = 0, y = 0, z = 0})");
    EXPECT_TRUE(Logged("Can't find sound: Thunder"));
    EXPECT_EQ(Senses().NumSounds(), 0u);
}

// A door leaf standing at the origin under the name.
struct ScriptDoor
{
    // Held by value. The test registers the address of this member, so the ScriptDoor has to
    // outlive the use of the room analyzer's commands.
    BaseDoor object;
    explicit ScriptDoor(uint32_t name)
    {
        object.m_State = BaseDoor::STATE_CLOSED;
        object.m_WorldObjectHandle = 7;
        object.m_Names[0] = name;
        object.m_LeafMatrix[0] = Matrix4::IDENTITY;
        object.m_LocalBox = Box3{Vector3(-2, 0, -0.5f), Vector3(2, 10, 0.5f)};
        // The leaf matrix is the identity, so the local box is also the world box. With another
        // matrix this box would have to be transformed to match.
        object.m_DoorNode.m_WorldBox = object.m_LocalBox;
    }
};

TEST_F(ScriptWorldTest, DoorCommandsByWordWithoutCase)
{
    ScriptDoor yard(StringToFourCC("YARD"));
    RoomAnalyzer& rooms = *manager->GetComponent<RoomAnalyzer>();
    // The door is registered and an update is run before the first script lookup, so AI.FindDoor
    // works on a registry that has already taken in YARD.
    rooms.RegisterDoor(&yard.object);
    rooms.UpdateAsync();
    ASSERT_NE(MakeActor(clients[1], StringToFourCC("GRDA")), nullptr);
    // AI.FindDoor answers a table: flags for the door's state and the door's handle under object.
    // Only closed is true, following the STATE_CLOSED set in ScriptDoor.
    EXPECT_EQ(Run("D = AI.FindDoor('YARD') A = AI.FindNPC('GRDA')\n"
                  "put(D.closed, D.opened, D.locked, D.protected, type(D.object), (AI.FindDoor('GATE')))"),
              "true false false false userdata nil ");
    // Upper and lower case do not matter in the command word. An unknown word answers nil and
    // queues nothing, so four calls leave three commands.
    EXPECT_EQ(
        Run("put(AI.DoorCommand(D, A, 'Open'), AI.DoorCommand(D, A, 'LOCK'), AI.DoorCommand(D, A, 'protect'),"
            "    (AI.DoorCommand(D, A, 'wave')))"),
        "true true true nil ");
    ASSERT_EQ(rooms.GetCommandCount(), 3u);
    // Commands are kept in the order of the calls. They are inspected while still waiting in the
    // queue, before a further update is run.
    EXPECT_EQ(rooms.GetCommand(0).command, uint32_t(DoorCommand::OPEN));
    EXPECT_EQ(rooms.GetCommand(1).command, uint32_t(DoorCommand::LOCK));
    EXPECT_EQ(rooms.GetCommand(2).command, uint32_t(DoorCommand::PROTECT));
    // A table that holds no door is none.
    EXPECT_EQ(Run("put((AI.DoorCommand({object = A}, A, 'open')), (AI.DoorCommand({}, A, 'open')))"),
              "nil nil ");
}

// Every function of the lists with argument lists of every kind, forged handles among them: each
// answers (or refuses with a warning) and the script goes on.
TEST_F(ScriptWorldTest, EveryFunctionSurvivesArgumentsOfEveryKind)
{
    MakePlayer(clients[0]);
    ASSERT_NE(MakeActor(clients[1], StringToFourCC("GRDA")), nullptr);
    // Neither value is the address of an object made here. The second needs 40 bits, so it also
    // covers a handle that does not fit into 32.
    SetGlobal("FORGED", reinterpret_cast<void*>(uintptr_t(0x12345)));
    SetGlobal("WIDE", reinterpret_cast<void*>(uintptr_t(0xDEADBEEF00ull)));
    std::string names;
    // Each list ends with an entry whose name is null. The names are joined as quoted Lua strings
    // with a comma after each, and Lua permits the one left over at the end of a table.
    for (const ScriptFunctionList* list :
         {GetWorldScriptFunctions(), GetNavigationScriptFunctions(), GetPerceptionScriptFunctions(),
          GetTacticsScriptFunctions(), GetTasksScriptFunctions()})
        for (const ScriptFunctionList* f = list; f->name != nullptr; ++f)
            names += std::string("'") + f->name + "', ";
    // pcall turns a Lua error into a false result, so n counts only the calls that returned
    // normally. All calls share one manager, so whatever an earlier call adds or changes is still
    // there for the later ones.
    const std::string chunk =
        "local names = {" + names +
        "}\n"
        "local args = { {}, {nil}, {1}, {2.5}, {'abcde'}, {''}, {{}}, {FORGED}, {WIDE}, "
        "{AI.FindNPC('GRDA')},\n"
        "  {AI.FindPlayer(0)}, {FORGED, FORGED}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {'a', 'b', {x = 1}, 1, 2},\n"
        "  {AI.FindPlayer(0), 'GuardPost', 'GPST'}, {{object = FORGED}, FORGED, 'open'}, {{x1 = 1}},\n"
        "  {'AB', {x = 1, y = 'q'}, true}, {-1, -1, -1, 1, 1, 1, 'ID', 0.5, 0.5}, {AI.FindNPC('GRDA'), "
        "FORGED, 3} }\n"
        "local n = 0\n"
        "for i = 1, table.getn(names) do\n"
        "  for j = 1, table.getn(args) do\n"
        "    local a = args[j]\n"
        "    if pcall(AI[names[i]], unpack(a)) then n = n + 1 "
        "end\n"
        "  end\n"
        "end\n"
        "put(table.getn(names), table.getn(args), n)";
    // The players' and the world's 38 functions, the navigation's 8, perception's 16, the tactics' 4
    // and the tasks' one, each with all 20 lists.
    EXPECT_EQ(Run(chunk), "67 20 1340 ") << LogText();
    EXPECT_TRUE(Logged("has inproper arguments"));
}

} // namespace
} // namespace Vesk::kavrel::ai
