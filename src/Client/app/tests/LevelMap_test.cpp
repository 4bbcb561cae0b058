// The level map read from its description: floors and their zoom limits, marks, sense marks,
// inscriptions in their 128-byte buffer, task texts, the waypoint, and the "MAPP" state that
// keeps what scripts and the player changed.
#include "Client/app/LevelMap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/tests/LevelTestSupport.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"
#include "support/VectorMapWriter.h"

namespace Vesk::kavrel
{
namespace
{

using ai::test::MemoryLoad;
using ai::test::MemorySave;
using VBlock = VScriptSave::Block;

// Write() takes a FILE*, so the block goes through a temporary file. The position after writing
// gives the size, and the rewind is needed before the bytes can be read back. A failed ftell (-1)
// gives an empty vector, not a huge size.
std::vector<uint8_t> ImageOf(const VBlock& root)
{
    std::FILE* fp = std::tmpfile();
    EXPECT_TRUE(root.Write(fp));
    const long size = std::ftell(fp);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    std::rewind(fp);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), fp), bytes.size());
    std::fclose(fp);
    return bytes;
}

// The map of the description; the image stays alive with the test.
struct LoadedMap
{
    // Serialises the description, loads it as a script and hands the result to the map, whose
    // success ends up in ok. With a seed name the image is also passed to WriteChunkSeed under
    // "level_map"; null skips that.
    explicit LoadedMap(const VBlock& root, const char* seed = nullptr) : image(ImageOf(root)), map(&level)
    {
        if (seed != nullptr)
            test::WriteChunkSeed("level_map", seed, image);
        ok = map.Load(script.Load(image.data(), uint32_t(image.size()), "map.veskvs"));
    }
    ~LoadedMap()
    {
        // The map is owned here, not by the level.
        level.m_Map = nullptr;
    }
    // The order of these members matters. They are built from top to bottom, so the level exists
    // when the map takes its address, and destroyed from bottom to top, so the map goes before the
    // script, the level and the image.
    std::vector<uint8_t> image;
    Level level;
    VScript script;
    LevelMap map;
    bool ok = false;
};

// Registers a vector map whose two squares of side 1 sit in opposite corners, so its bounds are
// width by depth: for 1000 x 400 the second starts at (999, 399). The file stays registered until
// VFS_RemoveMemoryFile. A failing ASSERT here leaves this helper, not the calling test.
void AddVectorMap(const char* name, float width, float depth)
{
    vmapwriter::File file;
    file.shapes = {vmapwriter::Square(0, 0, 1, 3, 0), vmapwriter::Square(width - 1, depth - 1, 1, 3, 0)};
    const std::vector<uint8_t> bytes = vmapwriter::Write(file);
    void* block = VFS_AddMemoryFile(name, uint32_t(bytes.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());
}

// Puts all the values into one key, in order, as positions, boxes and other lists need them.
void Floats(VBlock* block, const char* name, std::initializer_list<float> values)
{
    VScriptSave::Key* key = block->NewKey(name);
    for (float v : values)
        key->AddFloat(v);
}
void Ints(VBlock* block, const char* name, std::initializer_list<int32_t> values)
{
    VScriptSave::Key* key = block->NewKey(name);
    for (int32_t v : values)
        key->AddInt(v);
}

// Adds a floor to the description. A null vmap leaves the key out altogether, so the floor has no
// vector map and no load is expected to warn.
VBlock* Floor(VBlock& root, const char* vmap)
{
    VBlock* floor = root.NewBlock("floor");
    if (vmap != nullptr)
        floor->NewKey("vmap")->AddString(vmap);
    return floor;
}

// The close view is a thirteenth of the map's longer side but at least 50, then multiplied by
// MaxZoom.
TEST(LevelMap, FloorsTakeTheirZoomFromTheVectorMap)
{
    AddVectorMap("maptest\\wide.vmap", 1000, 400);
    AddVectorMap("maptest\\small.vmap", 300, 300);
    struct Case
    {
        const char* vmap;
        float maxZoom; // 0: no key
        float close;
    };
    // 1000 / 13 is about 76.9. 300 / 13 is about 23.1, so 50 applies. With a MaxZoom of 2 the
    // small map gives 100: the minimum comes before the factor, as 2 * 23.1 = 46.2 would otherwise
    // end at 50. A vector map that fails to load also gives 50.
    const Case cases[] = {{"maptest\\wide.vmap", 0, 1000.0f / 13.0f},
                          {"maptest\\small.vmap", 0, 50},
                          {"maptest\\wide.vmap", 2, 2000.0f / 13.0f},
                          {"maptest\\small.vmap", 2, 100},
                          {"maptest\\missing.vmap", 0, 50}};
    for (const Case& c : cases)
    {
        VBlock root(VBlock::Root{});
        VBlock* floor = Floor(root, c.vmap);
        if (c.maxZoom != 0)
            floor->NewKey("MaxZoom")->AddFloat(c.maxZoom);
        // Declared before the map so that it already exists while the map loads and warns.
        test::LogLines log;
        LoadedMap m(root);
        ASSERT_TRUE(m.ok);
        ASSERT_EQ(m.map.GetNumFloors(), 1);
        EXPECT_NEAR(m.map.GetFloor(0).CloseViewSize, c.close, 0.01f) << c.vmap;
        // Compares two booleans: the warning has to appear for the missing file and must be absent
        // for the other cases.
        EXPECT_EQ(log.Contains("WARNING: Failed to load vector map <maptest\\missing.vmap>.."),
                  std::string(c.vmap) == "maptest\\missing.vmap");
    }
    // The full view size, the defaults and the jump zones of two floors.
    VBlock root(VBlock::Root{});
    VBlock* first = Floor(root, "maptest\\wide.vmap");
    first->NewKey("MinZoom")->AddFloat(1.5f);
    VBlock* zones = first->NewBlock("JumpZones");
    // A zone is four numbers followed by the target floor. The fourth number is read back as z2
    // and the trailing integer as target.
    VScriptSave::Key* zone = zones->NewKey("zone");
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f})
        zone->AddFloat(v);
    zone->AddInt(1);
    Floor(root, nullptr)->NewKey("RealFloor")->AddInt(7);
    LoadedMap m(root);
    ASSERT_EQ(m.map.GetNumFloors(), 2);
    // The longer side of 1000 times the MinZoom of 1.5.
    EXPECT_FLOAT_EQ(m.map.GetFloor(0).GetFullViewSize(), 1500.0f);
    // With more than one floor, a floor without a description shows "?"; a map of a single floor
    // leaves it empty instead, as CaptionsOfOneAndOfNoFloor checks.
    EXPECT_STREQ(m.map.GetFloor(0).Desc.Get(), "?");
    EXPECT_STREQ(m.map.GetFloor(1).Desc.Get(), "?");
    // Without a RealFloor key a floor takes its own index, here 0; the second floor's key
    // overrides its index 1 with 7.
    EXPECT_EQ(m.map.GetFloor(0).RealFloor, 0);
    EXPECT_EQ(m.map.GetFloor(1).RealFloor, 7);
    EXPECT_EQ(m.map.GetFloor(0).NumJumpZones, 1);
    EXPECT_EQ(m.map.GetFloor(1).NumJumpZones, 0);
    EXPECT_EQ(m.map.m_JumpZones[0].target, 1);
    EXPECT_FLOAT_EQ(m.map.m_JumpZones[0].z2, 4.0f);
    VFS_RemoveMemoryFile("maptest\\wide.vmap", 1);
    VFS_RemoveMemoryFile("maptest\\small.vmap", 1);
}

TEST(LevelMap, ValuesOfTheWrongKindAreSkipped)
{
    VBlock root(VBlock::Root{});
    VBlock* zones = Floor(root, nullptr)->NewBlock("JumpZones");
    // This zone is refused with a warning and takes no slot, so the good zone after it becomes
    // m_JumpZones[0]. Integers are accepted there in place of floats.
    zones->NewKey("zone")->AddString("north");
    VScriptSave::Key* good = zones->NewKey("zone");
    for (int32_t v : {1, 2, 3, 4, 0})
        good->AddInt(v);
    VBlock* mark = root.NewBlock("Marks")->NewBlock("mark", "ODD");
    mark->NewKey("Position")->AddString("here");
    mark->NewKey("Floors")->AddString("first");
    // The string before it is skipped, but the 2 still counts and sets bit 2, which is the 4
    // expected below.
    mark->FindKey("Floors")->AddInt(2);
    mark->NewKey("PlayerMask")->AddBool(true);
    test::LogLines log;
    LoadedMap m(root, "wrong_kinds");
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.map.GetFloor(0).NumJumpZones, 1);
    EXPECT_FLOAT_EQ(m.map.m_JumpZones[0].z2, 4.0f);
    // The warning counts floors from one, so floor 1 here is index 0.
    EXPECT_TRUE(log.Contains("WARNING: Jump zone of the level map's floor 1 needs four numbers and a floor"));
    EXPECT_EQ(m.map.m_Marks[0].Floors, 4u);
    EXPECT_EQ(m.map.m_Marks[0].PlayerMask, 0u);
    EXPECT_FLOAT_EQ(m.map.m_Marks[0].Position.x, 0.0f);
}

// A map without floors still loads and keeps its mission name.
TEST(LevelMap, CaptionsOfOneAndOfNoFloor)
{
    VBlock none(VBlock::Root{});
    none.NewKey("missionName")->AddString("The Yard");
    LoadedMap empty(none, "no_floor");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.map.GetNumFloors(), 0);
    EXPECT_STREQ(empty.map.m_MissionName.Get(), "The Yard");

    VBlock one(VBlock::Root{});
    Floor(one, nullptr);
    LoadedMap single(one);
    EXPECT_STREQ(single.map.GetFloor(0).Desc.Get(), "");
}

TEST(LevelMap, MarksSenseMarksAndTasksAsDescribed)
{
    VBlock root(VBlock::Root{});
    VBlock* marks = root.NewBlock("Marks");
    marks->NewBlock("mark", "OFF")->NewKey("Enabled")->AddBool(false);
    VBlock* full = marks->NewBlock("mark", "DOOR");
    Floats(full, "Position", {1, 2, 3});
    // Each value is the number of a bit, taken modulo 32, so 1 and 33 both set bit 1 and the mask
    // is 0x2.
    Ints(full, "Floors", {1, 33});
    full->NewKey("LinkTask")->AddBool(true);
    full->NewKey("Weapon")->AddBool(true);
    // Here the place in the list selects the bit and the value says whether it is set: 1, 0, 1
    // sets bits 0 and 2, giving 0x5. That differs from Floors, whose values are bit numbers.
    Ints(full, "PlayerMask", {1, 0, 1});
    full->NewKey("RightAlign")->AddBool(true); // no inscription: not read
    const std::string sixty(60, 'x');
    for (const char* id : {"T1", "T2", "T3"})
    {
        VBlock* m = marks->NewBlock("mark", id);
        m->NewKey("Inscription")->AddString(sixty.c_str());
        m->NewKey("RightAlign")->AddBool(true);
    }
    VBlock* sense = root.NewBlock("SenseMarks")->NewBlock("sensemark", "SNS1");
    // The distance is stored squared (10 becomes 100) and the box as half its size (4 becomes 2).
    // SNS2 has no distance and gets 22500, which is 150 squared.
    sense->NewKey("ViewDist")->AddFloat(10);
    Floats(sense, "BoxSize", {4, 4, 4});
    sense->NewKey("Text")->AddString("noise");
    root.FindBlock("SenseMarks")->NewBlock("sensemark", "SNS2");
    VBlock* task = root.NewBlock("Tasks")->NewBlock("Task", "KEY");
    // The doubled backslash puts a literal backslash and an n into the description; loading turns
    // each such pair into a carriage return and a line feed.
    task->NewKey("ShortDesc")->AddString("a\\nb");
    task->NewKey("LongDesc")->AddString("x\\n\\ny");

    LoadedMap m(root, "marks");
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.map.m_NumMarks, 5);
    const LevelMap::Mark* off = m.map.FindMark(StringToFourCC("OFF"));
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->Flags, 0u);
    EXPECT_EQ(off->Floors, 0xFFFFFFFFu);
    EXPECT_EQ(off->PlayerMask, 0u);
    EXPECT_EQ(off->CompassFloor, -1);
    // Phase is not given in the description, so the test holds it to its range from 0 to 1, not to
    // a value.
    EXPECT_GE(off->Phase, 0.0f);
    EXPECT_LE(off->Phase, 1.0f);
    const LevelMap::Mark* door = m.map.FindMark(StringToFourCC("DOOR"));
    EXPECT_EQ(door->Flags,
              LevelMap::Mark::FLAG_ENABLED | LevelMap::Mark::FLAG_LINK_TASK | LevelMap::Mark::FLAG_WEAPON);
    EXPECT_EQ(door->Floors, 0x2u); // 1 and 33 modulo 32
    EXPECT_EQ(door->PlayerMask, 0x5u);
    EXPECT_FLOAT_EQ(door->Position.z, 3.0f);
    // 61 + 61 bytes fit the 128-byte buffer, the third inscription does not.
    EXPECT_EQ(std::string(m.map.FindMark(StringToFourCC("T1"))->Inscription), sixty);
    EXPECT_NE(m.map.FindMark(StringToFourCC("T2"))->Inscription, nullptr);
    EXPECT_EQ(m.map.FindMark(StringToFourCC("T3"))->Inscription, nullptr);
    EXPECT_EQ(m.map.m_InscriptionsUsed, 122);
    // RightAlign is read because the Inscription key is present, even though its text found no
    // room and the pointer stays null.
    EXPECT_NE(m.map.FindMark(StringToFourCC("T3"))->Flags & LevelMap::Mark::FLAG_RIGHT_ALIGN, 0u);

    const LevelMap::SenseMark* s1 = m.map.FindSenseMark(StringToFourCC("SNS1"));
    EXPECT_FLOAT_EQ(s1->ViewDistSq, 100.0f);
    EXPECT_FLOAT_EQ(s1->HalfSize.x, 2.0f);
    EXPECT_FLOAT_EQ(s1->Size, 0.8f);
    EXPECT_EQ(s1->Flags, LevelMap::Mark::FLAG_ENABLED);
    // Without a text a sense mark is off.
    EXPECT_EQ(m.map.FindSenseMark(StringToFourCC("SNS2"))->Flags, 0u);
    EXPECT_FLOAT_EQ(m.map.FindSenseMark(StringToFourCC("SNS2"))->ViewDistSq, 22500.0f);

    const LevelMap::Task* key = m.map.FindTask(StringToFourCC("KEY"));
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key->ShortDesc.Get(), "a\r\nb");
    EXPECT_STREQ(key->LongDesc.Get(), "x\r\n\r\ny");
    EXPECT_EQ(key->Photo, nullptr);
    EXPECT_EQ(m.map.FindTask(StringToFourCC("NONE")), nullptr);
    // A second load is refused.
    EXPECT_FALSE(m.map.Load(m.script.GetRootBlock()));
}

TEST(LevelMap, TheStateIsSavedOnlyWhenSomethingChanged)
{
    VBlock root(VBlock::Root{});
    Floor(root, nullptr);
    Floor(root, nullptr);
    VBlock* marks = root.NewBlock("Marks");
    marks->NewBlock("mark", "M1");
    marks->NewBlock("mark", "M2");
    root.NewBlock("SenseMarks")->NewBlock("sensemark", "S1")->NewKey("Text")->AddString("t");
    LoadedMap m(root);
    EXPECT_FALSE(m.map.NeedsSave());

    ASSERT_TRUE(m.map.EnableMark(StringToFourCC("M2"), false));
    EXPECT_FALSE(m.map.EnableMark(StringToFourCC("NO"), false));
    EXPECT_TRUE(m.map.NeedsSave());
    MemorySave save;
    m.map.SaveState(&save);
    // "MAP1", no waypoint, one mark (M2 off), no sense mark.
    const std::vector<uint32_t> words = {LevelMap::kStateVersion, 0xFFFFFFFFu, 1, StringToFourCC("M2"), 0, 0};
    ASSERT_EQ(save.bytes.size(), words.size() * 4);
    EXPECT_EQ(std::memcmp(save.bytes.data(), words.data(), save.bytes.size()), 0);
    test::WriteChunkSeed("mapp_state", "one_mark", save.bytes);

    // With a waypoint and a sense mark, read back into a fresh map.
    ASSERT_TRUE(m.map.SetTarget(Vector3(1, 2, 3), 1));
    // The map has floors 0 and 1, so floor 2 is refused. The waypoint set just before stays, as
    // the state read back below shows.
    EXPECT_FALSE(m.map.SetTarget(Vector3(1, 2, 3), 2));
    ASSERT_TRUE(m.map.EnableSenseMark(StringToFourCC("S1"), false));
    MemorySave second;
    m.map.SaveState(&second);
    test::WriteChunkSeed("mapp_state", "waypoint", second.bytes);
    LoadedMap fresh(root);
    // Pretends that an earlier lookup failed. LoadState has to reset this so that the link is
    // looked up again after a restore.
    fresh.map.FindMark(StringToFourCC("M2"))->LinkedObject = LevelMap::Mark::kNotFound;
    MemoryLoad load(second.bytes);
    ASSERT_TRUE(fresh.map.LoadState(&load));
    EXPECT_EQ(fresh.map.m_TargetFloor, 1);
    EXPECT_FLOAT_EQ(fresh.map.m_TargetPos.z, 3.0f);
    const LevelMap::Mark* m2 = fresh.map.FindMark(StringToFourCC("M2"));
    // The enabled bit is gone and the changed bit is set, so a restored change still counts as
    // one.
    EXPECT_EQ(m2->Flags, LevelMap::Mark::FLAG_CHANGED);
    EXPECT_EQ(m2->LinkedObject, LevelMap::Mark::kNotLookedUp);
    EXPECT_EQ(fresh.map.FindSenseMark(StringToFourCC("S1"))->Flags, LevelMap::Mark::FLAG_CHANGED);
    // A waypoint on the first floor comes back with its place.
    ASSERT_TRUE(m.map.SetTarget(Vector3(4, 5, 6), 0));
    MemorySave third;
    m.map.SaveState(&third);
    LoadedMap onFirst(root);
    MemoryLoad loadFirst(third.bytes);
    ASSERT_TRUE(onFirst.map.LoadState(&loadFirst));
    EXPECT_EQ(onFirst.map.m_TargetFloor, 0);
    EXPECT_FLOAT_EQ(onFirst.map.m_TargetPos.x, 4.0f);
    EXPECT_FLOAT_EQ(onFirst.map.m_TargetPos.z, 6.0f);

    // A wrong version leaves the map as loaded; cut or oversized records are refused.
    struct Broken
    {
        const char* name;
        std::vector<uint32_t> words;
    };
    // The first case is complete apart from its version. The others stop early: a waypoint with x
    // but no y and z, a count of 0x10000000 two-word records (2 GiB) with none following, and a
    // mark's id without its state.
    const Broken broken[] = {
        {"version", {0x4D415032u, 0xFFFFFFFFu, 0, 0}},
        {"cut_waypoint", {LevelMap::kStateVersion, 0, 0x3F800000u}},
        {"huge_count", {LevelMap::kStateVersion, 0xFFFFFFFFu, 0x10000000u}},
        {"cut_mark", {LevelMap::kStateVersion, 0xFFFFFFFFu, 1, StringToFourCC("M1")}},
    };
    for (const Broken& b : broken)
    {
        std::vector<uint8_t> bytes(b.words.size() * 4);
        std::memcpy(bytes.data(), b.words.data(), bytes.size());
        test::WriteChunkSeed("mapp_state", b.name, bytes);
        LoadedMap other(root);
        MemoryLoad in(bytes);
        EXPECT_FALSE(other.map.LoadState(&in)) << b.name;
        // A refused state must not leave behind a change that would then be saved.
        EXPECT_FALSE(other.map.NeedsSave()) << b.name;
    }
}

// LinkedObject holds either the character's pointer or one of two markers: kNotLookedUp allows a
// lookup, while kNotFound ends them.
TEST(LevelMap, ALinkedMarkFollowsItsCharacterAndLooksUpAMissingOneOnce)
{
    VBlock root(VBlock::Root{});
    VBlock* marks = root.NewBlock("Marks");
    marks->NewBlock("mark", "GRD1")->NewKey("LinkActor")->AddBool(true);
    marks->NewBlock("mark", "GONE")->NewKey("LinkActor")->AddBool(true);
    LoadedMap m(root);
    auto* guard = new BaseCombatActor();
    guard->m_UniqueID = StringToFourCC("GRD1");
    m.level.m_Actors.AddTail(guard);
    m.map.UpdateLinkedMark(0);
    // Both outcomes are covered: a character without a node is not linked, and its mark stays at
    // kNotLookedUp instead of being given up as kNotFound.
    if (guard->m_Node != nullptr)
    {
        EXPECT_EQ(m.map.m_Marks[0].LinkedObject, reinterpret_cast<intptr_t>(guard));
        EXPECT_EQ(m.map.m_Marks[0].Floors, 1u); // a world without storeys: floor 0
    }
    else
        EXPECT_EQ(m.map.m_Marks[0].LinkedObject, LevelMap::Mark::kNotLookedUp);
    m.map.UpdateLinkedMark(1);
    EXPECT_EQ(m.map.m_Marks[1].LinkedObject, LevelMap::Mark::kNotFound);
    // Found later, it is still not looked up again.
    auto* late = new BaseCombatActor();
    late->m_UniqueID = StringToFourCC("GONE");
    m.level.m_Actors.AddTail(late);
    m.map.UpdateLinkedMark(1);
    EXPECT_EQ(m.map.m_Marks[1].LinkedObject, LevelMap::Mark::kNotFound);
    m.map.UpdateLinkedMark(7); // outside the marks: nothing
    // The characters leave the level's list before they are deleted, because the level outlives
    // them here and must not keep pointers to freed objects.
    m.level.m_Actors.Remove(guard);
    m.level.m_Actors.Remove(late);
    delete guard;
    delete late;
}

// A task's number is one plus the open tasks before it. "a" is completed, so "b" is number 1 like
// "a" itself, and "c" is 2 because only "b" counts before it.
TEST(LevelMap, TaskNumbersCountTheOpenTasksBefore)
{
    Level level;
    level.AddMissionTask("a", 1, "", 0);
    level.AddMissionTask("b", 2, "", 0);
    level.AddMissionTask("c", 3, "", 0);
    level.m_MissionTasks[0].flags |= Level::MissionTask::FLAG_COMPLETED;
    EXPECT_EQ(LevelMap::GetMissionTaskNumber(&level, 0), 1);
    EXPECT_EQ(LevelMap::GetMissionTaskNumber(&level, 1), 1);
    EXPECT_EQ(LevelMap::GetMissionTaskNumber(&level, 2), 2);
}

} // namespace
} // namespace Vesk::kavrel
