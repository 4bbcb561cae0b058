// Fire points on the real manager with real guards and a player, in a world of boxes that
// answers the world wrapper's traces, with writer-made waypoints: the classes and their "Parent",
// the placement's direction, the firing sector and distances, the target records and their
// checks, the state logic, the analyzer's searches, events and saves.
#include <gtest/gtest.h>

// The fixture first: its helpers name the engine's test namespace.
#include "AI/tests/AI_EnemyFixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/navigation/AI_Network.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_TaskDoubles.h"
#include "AI/tests/AI_WallWorld.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "Core/VScriptSave.h"
#include "databuilder/AIFirePointDemo.h"
#include "game/DemoScale.h"
#include "support/WayPointChunkWriter.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;
constexpr float PI = 3.14159265358979323846f;

// The wall just ahead of the fire point at the origin hides the guard; the fire trace point
// leans out 10 to the side, past the wall's edge.
const Box3 kCoverWall{{-5.0f, -100.0f, 5.0f}, {5.0f, 100.0f, 6.0f}};
// A wall far ahead that cuts every line to a target beyond it.
const Box3 kFarWall{{-500.0f, -100.0f, 50.0f}, {500.0f, 100.0f, 51.0f}};

void AddFirePointClass(VScriptSave::Block& root, const char* id, void (*keys)(VScriptSave::Block&))
{
    VScriptSave::Block* b = root.NewBlock("FirePoint", id);
    keys(*b);
}

class FirePointTest : public testkit::EnemyTest
{
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        level.world = &world;
        manager.get()->*testkit::LevelOf::Level() = &level;
        world.walls = {kCoverWall};
        fpa = manager->GetComponent<FirePositionAnalyzer>();
        target = player;
    }
    void TearDown() override
    {
        manager.get()->*testkit::LevelOf::Level() = nullptr;
        EnemyTest::TearDown();
    }

    // The classes: "Wall:WALL" leans out to the side; "Lean:LEAN" takes Wall as its parent.
    bool LoadClasses(void (*extra)(VScriptSave::Block&) = nullptr)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        AddFirePointClass(root, "Wall:WALL", [](VScriptSave::Block& b) {
            b.NewKey("AnchorId")->AddString("FIRE");
            VScriptSave::Key* fire = b.NewKey("TraceFireOffset");
            fire->AddFloat(10.0f);
            fire->AddFloat(15.0f);
            fire->AddFloat(0.0f);
        });
        if (extra != nullptr)
            extra(root);
        test::LoadedTree tree(root);
        return fpa->LoadConfig(tree.block);
    }
    // One fire point at the origin facing +z, class WALL unless told otherwise; loaded with the
    // waypoints so that searches find it.
    FirePoint* LoadFirePoint(uint32_t classId = 0x57414C4C, Vector3 forward = {0, 0, 1})
    {
        wc::Graph g;
        const int a = g.Add(0, {0, 0, 0});
        const int b = g.Add(0, {0, 0, -20});
        g.Both(a, b);
        wc::FirePoint f;
        f.forward = {forward.x, forward.y, forward.z};
        f.classId = classId;
        g.AddFirePoint(a, f);
        chunk = wc::Body(g.Build());
        test::MemoryLoad wayp(chunk);
        EXPECT_TRUE(manager->LoadWayPoints(&wayp, nullptr));
        NetworkManager* nm = manager->GetComponent<NetworkManager>();
        return nm->GetNumFirePoints() > 0 ? nm->GetFirePoint(0) : nullptr;
    }
    BaseFirePoint* ClassOf(FirePoint* fp) { return dynamic_cast<BaseFirePoint*>(fp->GetFirePointClass()); }

    testkit::WallWorld world;
    testkit::WallLevel level;
    FirePositionAnalyzer* fpa = nullptr;
    Object* target = nullptr;
    std::vector<uint8_t> chunk;
};

TEST_F(FirePointTest, ClassesReadTheirParentFirstAndSkipBadIds)
{
    ASSERT_TRUE(LoadClasses([](VScriptSave::Block& root) {
        AddFirePointClass(root, "Lean:AB", [](VScriptSave::Block& b) {
            b.NewKey("Parent")->AddString("wall:wall");
            b.NewKey("FirePointClassID")->AddString("complexfirepoint");
            b.NewKey("FireSector")->AddFloat(30.0f);
            b.NewKey("FireFirePolicy")->AddString("FIRE_POLICY_NOT_A_POLICY");
            b.NewKey("MachineGun")->AddBool(true);
        });
        AddFirePointClass(root, "Long:FIVE5", [](VScriptSave::Block& b) {
            b.NewKey("Symmetry")->AddBool(true);
            b.NewKey("TraceHideOffset")->AddString("high"); // not three numbers
            VScriptSave::Key* fire = b.NewKey("TraceFireOffset"); // whole numbers are numbers too
            fire->AddInt(1);
            fire->AddInt(2);
            fire->AddInt(3);
        });
        AddFirePointClass(root, "Empty:", [](VScriptSave::Block&) {});
    }));
    EXPECT_TRUE(Logged("WARNING: Bad firepoint class id <Empty:>"));
    EXPECT_TRUE(Logged("WARNING: Can't convert policy <FIRE_POLICY_NOT_A_POLICY>"));
    ASSERT_EQ(fpa->GetNumFirePointClasses(), 3u);

    auto* wall = dynamic_cast<BaseFirePoint*>(fpa->FindFirePointClass(0x57414C4C)); // 'WALL'
    auto* lean = dynamic_cast<ComplexFirePoint*>(fpa->FindFirePointClass(0x41422020)); // 'AB  '
    auto* five = dynamic_cast<BaseFirePoint*>(fpa->FindFirePointClass(0x46495645)); // 'FIVE'
    ASSERT_TRUE(wall && lean && five);
    EXPECT_EQ(dynamic_cast<ComplexFirePoint*>(wall), nullptr) << "no FirePointClassID: a base class";
    EXPECT_STREQ(lean->GetName(), "Lean");
    EXPECT_EQ(lean->GetAnchorClassId(), 0x46495245u) << "the parent's AnchorId";
    EXPECT_FLOAT_EQ(lean->GetTraceFireOffset().x, 10.0f) << "the parent's offset";
    EXPECT_NEAR(lean->GetFireSector(), PI / 6.0f, 1e-6f);
    EXPECT_NEAR(wall->GetFireSector(), PI / 4.0f, 1e-6f);
    EXPECT_EQ(lean->GetFirePolicies().Fire, 0x80003u) << "the unknown name keeps FIRE_POLICY_AGGRESIVE";
    EXPECT_TRUE(lean->IsMachineGun());
    EXPECT_EQ(five->GetFlags(), uint32_t(BaseFirePoint::F_SYMMETRY));
    EXPECT_TRUE(Logged("WARNING: Firepoint key <TraceHideOffset> needs three numbers"));
    EXPECT_FLOAT_EQ(five->GetTraceHideOffset().y, 15.0f);
    EXPECT_FLOAT_EQ(five->GetTraceFireOffset().x, 1.0f);
    EXPECT_FLOAT_EQ(five->GetTraceFireOffset().z, 3.0f);
    EXPECT_EQ(IFirePoint::Create("FirePoint", 1), nullptr);
}

TEST_F(FirePointTest, AMissingParentLeavesNoClasses)
{
    EXPECT_FALSE(LoadClasses([](VScriptSave::Block& root) {
        AddFirePointClass(root, "Lost:LOST", [](VScriptSave::Block& b) { b.NewKey("Parent")->AddString("No:NONE"); });
    }));
    EXPECT_TRUE(Logged("WARNING: Can't find parent firepoint load block <No:NONE>"));
    EXPECT_EQ(fpa->GetNumFirePointClasses(), 0u);
}

TEST_F(FirePointTest, ThePlacedDirectionTurnsByTheClassAndAnUnknownClassKeepsTheAxis)
{
    ASSERT_TRUE(LoadClasses([](VScriptSave::Block& root) {
        AddFirePointClass(root, "Turn:TURN", [](VScriptSave::Block& b) {
            b.NewKey("DirectionDifferent")->AddFloat(90.0f);
        });
    }));
    struct Case
    {
        uint32_t classId;
        Vector3 forward, direction;
    } cases[] = {
        {0x57414C4C, {0, 0, -1}, {0, 0, -1}},
        {0x5455524E, {0, 0, -1}, {-1, 0, 0}}, // a quarter turn: heading 0 becomes pi/2
        {0x4E4F4E45, {0.6f, 0, -0.8f}, {0.6f, 0, -0.8f}},
    };
    for (const Case& c : cases)
    {
        FirePoint fp;
        uint8_t record[FirePoint::PLACEMENT_SIZE] = {};
        auto put = [&record](uint32_t at, const void* v, size_t n) { std::memcpy(record + at, v, n); };
        put(16, &c.forward, 12);
        put(40, &c.classId, 4);
        EXPECT_EQ(fp.Load(record, manager.get()), record + FirePoint::PLACEMENT_SIZE);
        EXPECT_NEAR(fp.GetDirection().x, c.direction.x, 1e-5f) << std::hex << c.classId;
        EXPECT_NEAR(fp.GetDirection().z, c.direction.z, 1e-5f) << std::hex << c.classId;
        EXPECT_EQ(fp.GetFlags(), uint32_t(BaseAnchor::F_FIRE_POINT));
    }
    EXPECT_TRUE(Logged("WARNING: Can't find fire point class <NONE>"));
    EXPECT_TRUE(Logged("WARNING: Can't find anchor class for firepoint")) << "TURN names no anchor class";
}

TEST_F(FirePointTest, TheSectorReachesAQuarterTurnOnItsOpenSide)
{
    ASSERT_TRUE(LoadClasses([](VScriptSave::Block& root) {
        AddFirePointClass(root, "Sym:SYMM", [](VScriptSave::Block& b) { b.NewKey("Symmetry")->AddBool(true); });
    }));
    FirePoint* fp = LoadFirePoint();
    ASSERT_NE(fp, nullptr);
    BaseFirePoint* plain = ClassOf(fp);
    auto* sym = dynamic_cast<BaseFirePoint*>(fpa->FindFirePointClass(0x53594D4D));
    // Degrees from the forward axis (+z); positive turns toward -x, the open side of this frame.
    auto at = [](float degrees) {
        const float a = degrees * PI / 180.0f;
        return Vector3(-100.0f * std::sin(a), 0.0f, 100.0f * std::cos(a));
    };
    struct Case
    {
        float degrees;
        bool bound, plain, symmetric;
    } cases[] = {
        {80.0f, false, true, false}, {-80.0f, false, false, false}, {44.0f, false, true, true},
        {-44.0f, false, true, true}, {-46.0f, false, false, false}, {-50.0f, true, true, true},
        {-52.0f, true, false, false}, {100.0f, false, false, false},
    };
    for (const Case& c : cases)
    {
        fp->SetFlags(c.bound ? (fp->GetFlags() | BaseAnchor::F_BINDED) : (fp->GetFlags() & ~BaseAnchor::F_BINDED));
        EXPECT_EQ(plain->IsInSector(fp, at(c.degrees)), c.plain) << c.degrees;
        EXPECT_EQ(sym->IsInSector(fp, at(c.degrees)), c.symmetric) << c.degrees;
    }
    // Exactly a quarter turn to the open side is still inside.
    fp->SetFlags(fp->GetFlags() & ~BaseAnchor::F_BINDED);
    EXPECT_TRUE(plain->IsInSector(fp, Vector3(-100.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(sym->IsInSector(fp, Vector3(-100.0f, 0.0f, 0.0f)));
}

// Just inside and just outside each edge of the sector: its half angle on either side, the bound
// half angle, and the quarter turn on the open side, for near and far points and an axis that is
// not of unit length. The offsets of 1e-3 lie off the narrow band round an edge, those of 2e-5
// within it.
TEST_F(FirePointTest, TheSectorEdgesHoldJustInsideAndJustOutside)
{
    ASSERT_TRUE(LoadClasses([](VScriptSave::Block& root) {
        AddFirePointClass(root, "Sym:SYMM", [](VScriptSave::Block& b) { b.NewKey("Symmetry")->AddBool(true); });
    }));
    auto* plain = dynamic_cast<BaseFirePoint*>(fpa->FindFirePointClass(0x57414C4C));
    auto* sym = dynamic_cast<BaseFirePoint*>(fpa->FindFirePointClass(0x53594D4D));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(sym, nullptr);
    const float half = plain->GetFireSector();
    const float quarter = PI * 0.5f;
    // Radians from the forward axis; positive turns to the open side of the frame.
    struct Case
    {
        const char* edge;
        float radians;
        bool bound, plain, symmetric;
    } cases[] = {
        {"open side, half angle", half - 1e-3f, false, true, true},
        {"open side, half angle", half + 1e-3f, false, true, false},
        {"open side, half angle", half - 2e-5f, false, true, true},
        {"open side, half angle", half + 2e-5f, false, true, false},
        {"closed side, half angle", -(half - 1e-3f), false, true, true},
        {"closed side, half angle", -(half + 1e-3f), false, false, false},
        {"closed side, half angle", -(half - 2e-5f), false, true, true},
        {"closed side, half angle", -(half + 2e-5f), false, false, false},
        {"closed side, bound", -(half + 0.1f - 1e-3f), true, true, true},
        {"closed side, bound", -(half + 0.1f + 1e-3f), true, false, false},
        {"closed side, bound", -(half + 0.1f - 2e-5f), true, true, true},
        {"closed side, bound", -(half + 0.1f + 2e-5f), true, false, false},
        {"open side, quarter turn", quarter - 1e-3f, false, true, false},
        {"open side, quarter turn", quarter + 1e-3f, false, false, false},
        {"open side, quarter turn", quarter - 2e-5f, false, true, false},
        {"open side, quarter turn", quarter + 2e-5f, false, false, false},
        {"straight ahead", 0.0f, false, true, true},
        {"straight behind", PI, false, false, false},
    };
    struct Frame
    {
        Vector3 forward;
        float distance;
    } frames[] = {{{0, 0, 1}, 100.0f}, {{0, 0, 1}, 0.5f}, {{0, 0, 1}, 50000.0f}, {{0, 0, 3.5f}, 100.0f}};
    for (const Frame& frame : frames)
    {
        FirePoint fp;
        fp.SetPosition(Vector3(7.0f, 0.0f, -3.0f));
        // The side axis of a fire point facing +z whose open side is toward -x.
        fp.SetAxes(Vector3(1.0f, 0.0f, 0.0f), frame.forward);
        for (const Case& c : cases)
        {
            fp.SetFlags(c.bound ? BaseAnchor::F_FIRE_POINT | BaseAnchor::F_BINDED : BaseAnchor::F_FIRE_POINT);
            const Vector3 point(7.0f - frame.distance * std::sin(c.radians), 5.0f,
                                -3.0f + frame.distance * std::cos(c.radians));
            EXPECT_EQ(plain->IsInSector(&fp, point), c.plain) << c.edge << " " << c.radians << " at " << frame.distance;
            EXPECT_EQ(sym->IsInSector(&fp, point), c.symmetric) << c.edge << " " << c.radians << " at "
                                                                << frame.distance;
        }
    }
}

// The frame decides the open side and where the trace points lie: a mirrored side axis opens the
// sector the other way, and a fire point facing +x leans out along its own axes.
TEST_F(FirePointTest, TheFrameTurnsTheSectorAndTheTracePoints)
{
    ASSERT_TRUE(LoadClasses([](VScriptSave::Block& root) {
        AddFirePointClass(root, "Off:OFFS", [](VScriptSave::Block& b) {
            VScriptSave::Key* fire = b.NewKey("TraceFireOffset");
            fire->AddFloat(2.0f);
            fire->AddFloat(15.0f);
            fire->AddFloat(3.0f);
        });
    }));
    auto* fc = dynamic_cast<BaseFirePoint*>(fpa->FindFirePointClass(0x4F464653));
    ASSERT_NE(fc, nullptr);
    FirePoint mirrored;
    mirrored.SetAxes(Vector3(-1, 0, 0), Vector3(0, 0, 1));
    EXPECT_TRUE(fc->IsInSector(&mirrored, Vector3(98.5f, 0, 17.4f)));   // 80 degrees toward +x
    EXPECT_FALSE(fc->IsInSector(&mirrored, Vector3(-98.5f, 0, 17.4f))); // 80 degrees toward -x
    FirePoint east;
    east.SetPosition(Vector3(10, 0, 10));
    east.SetAxes(Vector3(0, 0, -1), Vector3(1, 0, 0));
    EXPECT_TRUE(fc->IsInSector(&east, Vector3(10 + 17.4f, 0, 10 + 98.5f)));
    EXPECT_FALSE(fc->IsInSector(&east, Vector3(10 + 17.4f, 0, 10 - 98.5f)));
    Vector3 hide, fire;
    fc->GetTracePoints(&east, hide, fire);
    EXPECT_FLOAT_EQ(fire.x, 13.0f);
    EXPECT_FLOAT_EQ(fire.y, 15.0f);
    EXPECT_FLOAT_EQ(fire.z, 8.0f);
    EXPECT_FLOAT_EQ(hide.x, 10.0f);
}

// Straight ahead behind the cover wall: the fire point suits the target by its distance, which
// is horizontal while the heights differ by less than 30 and bound fire points reach further.
TEST_F(FirePointTest, GeometryMeasuresTheDistanceByTheHeightRule)
{
    ASSERT_TRUE(LoadClasses());
    FirePoint* fp = LoadFirePoint();
    ASSERT_NE(fp, nullptr);
    BaseFirePoint* fc = ClassOf(fp);
    struct Case
    {
        float below, ahead;
        bool bound;
        int32_t expected;
    } cases[] = {
        {20.0f, 248.0f, false, FP_CHECK_FIRE}, {40.0f, 248.0f, false, FP_CHECK_NONE},
        {0.0f, 251.0f, false, FP_CHECK_NONE},  {0.0f, 299.0f, true, FP_CHECK_FIRE},
        {0.0f, 4.0f, false, FP_CHECK_NONE},    {0.0f, 100.0f, false, FP_CHECK_FIRE},
    };
    // Exactly 250 from the fire trace point (which leans out 10 to the side) is still in range.
    Place(target, Vector3(10.0f, 15.0f, 250.0f), -1);
    EXPECT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_FIRE);
    for (const Case& c : cases)
    {
        fp->SetFlags(c.bound ? (fp->GetFlags() | BaseAnchor::F_BINDED) : (fp->GetFlags() & ~BaseAnchor::F_BINDED));
        Place(target, Vector3(0.0f, 15.0f - c.below, c.ahead), -1);
        EXPECT_EQ(fc->CheckGeometry(fp, target), c.expected) << c.below << " below, " << c.ahead << " ahead";
    }
    // Without the cover wall the hide point sees the target: no cover.
    world.walls.clear();
    Place(target, Vector3(0.0f, 0.0f, 100.0f), -1);
    EXPECT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_NONE);
}

// A check keeps its placement test on the fire point; a later check with the anchor turned or
// moved, the target moved, the binding changed or the class configured again is answered anew.
TEST_F(FirePointTest, AKeptPlacementAnswersOnlyForWhatItWasMadeFrom)
{
    ASSERT_TRUE(LoadClasses());
    FirePoint* fp = LoadFirePoint();
    ASSERT_NE(fp, nullptr);
    BaseFirePoint* fc = ClassOf(fp);
    const Vector3 ahead(0.0f, 0.0f, 100.0f);
    Place(target, ahead, -1);
    ASSERT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_FIRE);
    ASSERT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_FIRE) << "the kept answer";
    const Vector3 side = fp->GetSideAxis(), forward = fp->GetForwardAxis();
    fp->SetAxes(Vector3(1, 0, 0), Vector3(0, 0, -1));
    EXPECT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_NONE) << "turned away";
    fp->SetAxes(side, forward);
    EXPECT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_FIRE) << "turned back";
    const Vector3 at = fp->GetPosition();
    fp->SetPosition(at + Vector3(0.0f, 0.0f, 400.0f));
    EXPECT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_NONE) << "moved past the target";
    fp->SetPosition(at);
    Place(target, Vector3(0.0f, 0.0f, 270.0f), -1);
    EXPECT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_NONE) << "the target out of range";
    fp->SetFlags(fp->GetFlags() | BaseAnchor::F_BINDED);
    EXPECT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_FIRE) << "bound: the zone reaches him";
    fp->SetFlags(fp->GetFlags() & ~BaseAnchor::F_BINDED);
    EXPECT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_NONE) << "unbound again";
    Place(target, ahead, -1);
    ASSERT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_FIRE);
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    AddFirePointClass(root, "Wall:WALL", [](VScriptSave::Block& b) { b.NewKey("FireDistance")->AddFloat(50.0f); });
    test::LoadedTree tree(root);
    ASSERT_EQ(tree.block->GetNumBlocks(), 1u);
    ASSERT_TRUE(fc->LoadConfig(tree.block->GetBlock(0)));
    EXPECT_EQ(fc->CheckGeometry(fp, target), FP_CHECK_NONE) << "the class's range now ends at 50";
}

// An anchor that is no placed fire point turns the class's offsets by its direction; the traces
// aim at the target's chest, above a low wall before his feet.
TEST_F(FirePointTest, AnAnchorIsCheckedByItsDirectionAtTheTargetsChest)
{
    ASSERT_TRUE(LoadClasses());
    auto* fc = dynamic_cast<BaseFirePoint*>(fpa->FindFirePointClass(0x57414C4C));
    ASSERT_NE(fc, nullptr);
    BaseAnchor anchor;
    anchor.SetPosition(Vector3(0.0f, 0.0f, 0.0f));
    anchor.SetDirection(Vector3(0.0f, 0.0f, 1.0f));
    world.walls.push_back(Box3{{-20.0f, -100.0f, 90.0f}, {20.0f, 12.0f, 91.0f}});
    Place(target, Vector3(0.0f, 0.0f, 100.0f), -1);
    EXPECT_EQ(fc->CheckGeometry(&anchor, target), FP_CHECK_FIRE);
    anchor.SetDirection(Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(fc->CheckGeometry(&anchor, target), FP_CHECK_NONE) << "facing away";
}

TEST_F(FirePointTest, MemoryHoldsForFourSecondsThenNearTheRecordedPlace)
{
    ASSERT_TRUE(LoadClasses());
    FirePoint* fp = LoadFirePoint();
    ASSERT_NE(fp, nullptr);
    BaseFirePoint* fc = ClassOf(fp);
    Place(target, Vector3(0.0f, 0.0f, 100.0f), -1);
    fpa->UpdateFirePoint(fp, target);
    TargetData d;
    ASSERT_TRUE(fp->CopyTargetData(target, d));
    EXPECT_EQ(d.Flags, uint32_t(TargetData::F_CAN_USE));
    EXPECT_FLOAT_EQ(d.TargetPosition.z, 100.0f);

    // Behind the fire point, out of its sector: memory alone answers.
    Place(target, Vector3(0.0f, 0.0f, -100.0f), -1);
    Advance(3.9f);
    EXPECT_EQ(fc->CheckMemory(fp, target), FP_CHECK_MEMORY);
    EXPECT_EQ(fc->CheckTarget(fp, target), FP_CHECK_MEMORY);
    Advance(0.2f);
    EXPECT_EQ(fc->CheckMemory(fp, target), FP_CHECK_NONE);

    // Back where he was recorded, behind the far wall: covered, not in the line of fire.
    world.walls.push_back(kFarWall);
    // (Half a unit aside: the world wrapper keeps the traces it made.)
    Place(target, Vector3(-0.5f, 0.0f, 100.0f), -1);
    EXPECT_EQ(fc->CheckTarget(fp, target), FP_CHECK_COVER);
    Place(target, Vector3(-59.0f, 0.0f, 100.0f), -1);
    EXPECT_EQ(fc->CheckMemory(fp, target), FP_CHECK_MEMORY);
    Place(target, Vector3(-61.0f, 0.0f, 100.0f), -1);
    EXPECT_EQ(fc->CheckTarget(fp, target), FP_CHECK_NONE);

    // The analyzer drops a record that no longer suits, unless it is tracked.
    fp->TrackTarget(target, 10.0f);
    EXPECT_TRUE(fc->IsTargetTracked(fp, target));
    fpa->UpdateFirePoint(fp, target);
    EXPECT_NE(fp->GetTargetData(target), nullptr);
    Advance(11.0f);
    fpa->UpdateFirePoint(fp, target);
    EXPECT_EQ(fp->GetTargetData(target), nullptr);
}

TEST_F(FirePointTest, RecordsTakeFourTargetsAndSayWhatRemains)
{
    FirePoint fp;
    // Records only compare their targets: stand-in addresses serve as well as objects.
    alignas(8) static char others[2][8];
    Object* objects[5] = {player, guards[0], guards[1], reinterpret_cast<Object*>(others[0]),
                          reinterpret_cast<Object*>(others[1])};
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(fp.GetOrCreateTargetData(objects[i]), nullptr);
    EXPECT_EQ(fp.GetOrCreateTargetData(objects[4]), nullptr) << "a fifth target";
    EXPECT_EQ(fp.GetOrCreateTargetData(objects[1]), fp.GetTargetData(objects[1]));
    EXPECT_EQ(fp.RemoveTargetData(objects[4]), 0);
    EXPECT_EQ(fp.RemoveTargetData(objects[0]), 1);
    fp.RemoveTargetData(objects[2]);
    fp.RemoveTargetData(objects[3]);
    EXPECT_EQ(fp.RemoveTargetData(objects[1]), 2);
    EXPECT_FALSE(fp.HasTargetData());
}

// Two threads that take the lock at once never hold it together.
TEST_F(FirePointTest, TheSpinLockAdmitsOneThreadAtATime)
{
    FirePoint fp;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto work = [&] {
        for (int i = 0; i < 20000; ++i)
        {
            FirePointLock lock(&fp);
            if (inside.fetch_add(1) != 0)
                overlap = true;
            inside.fetch_sub(1);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_FALSE(overlap.load());
}

TEST_F(FirePointTest, SearchesListAFirePointOnceAndEventsClearIt)
{
    ASSERT_TRUE(LoadClasses());
    FirePoint* fp = LoadFirePoint();
    ASSERT_NE(fp, nullptr);
    Place(player, Vector3(0.0f, 0.0f, 100.0f), -1);
    Place(guards[1], Vector3(10.0f, 0.0f, 120.0f), -1);
    const Box3 box{{-300.0f, -100.0f, -300.0f}, {300.0f, 100.0f, 300.0f}};
    FirePoint* out[4] = {};
    // Neither 0x1 nor 0x2: nothing written, the records and the active list are made.
    EXPECT_EQ(fpa->FindFirePositions(box, player, out, 4, 0), 0);
    EXPECT_EQ(fpa->FindFirePositions(box, guards[1], out, 4, 0), 0);
    EXPECT_EQ(fpa->GetNumActiveFirePoints(), 1u) << "two targets, one fire point";
    EXPECT_EQ(fpa->FindFirePositions(box, player, out, 4, FirePositionAnalyzer::FIND_USABLE), 1);
    EXPECT_EQ(out[0], fp);
    EXPECT_EQ(fpa->FindFirePositions(box, player, out, 4, 0x1 | FirePositionAnalyzer::FIND_MACHINE_GUN), 0);
    EXPECT_EQ(fpa->FindFirePositions(box, player, out, 4, 0x1 | FirePositionAnalyzer::FIND_FIRE), 1);
    fp->SetFlags(fp->GetFlags() | BaseAnchor::F_BINDED);
    EXPECT_EQ(fpa->FindFirePositions(box, player, out, 4, 0x1 | FirePositionAnalyzer::FIND_FREE), 0);
    EXPECT_EQ(fpa->FindFirePositions(box, player, out, 4, 0x1), 1) << "bound, but not asked to be free";
    fp->SetFlags(fp->GetFlags() & ~BaseAnchor::F_BINDED);
    // Behind the far wall the fire point only covers him.
    world.walls.push_back(kFarWall);
    Place(player, Vector3(0.5f, 0.0f, 100.0f), -1);
    EXPECT_EQ(fpa->FindFirePositions(box, player, out, 4, 0x1 | FirePositionAnalyzer::FIND_FIRE), 0);
    EXPECT_EQ(fpa->FindFirePositions(box, player, out, 4, 0x1 | FirePositionAnalyzer::FIND_COVER), 1);

    fpa->OnEvent(0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, player), {});
    EXPECT_EQ(fp->GetTargetData(player), nullptr);
    EXPECT_EQ(fpa->GetNumActiveFirePoints(), 1u) << "the guard's record remains";
    fpa->OnEvent(5, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, guards[1]), {});
    EXPECT_EQ(fpa->GetNumActiveFirePoints(), 0u);
}

// The service thread: its scan round the (still) player records the fire points that suit him,
// and its refresh drops them once he is gone from their sector.
TEST_F(FirePointTest, TheServiceThreadScansRoundThePlayerAndRefreshesTheRecords)
{
    ASSERT_TRUE(LoadClasses());
    FirePoint* fp = LoadFirePoint();
    ASSERT_NE(fp, nullptr);
    Place(player, Vector3(0.0f, 0.0f, 100.0f), -1);
    utility::Variant result;
    fpa->UpdateAsync(); // a new AI step: no searches yet
    fpa->ServiceUpdate(&result);
    EXPECT_EQ(fpa->GetNumActiveFirePoints(), 1u);
    EXPECT_NE(fp->GetTargetData(player), nullptr);
    EXPECT_TRUE(Logged("AI fire points: 1 near the player hold his record (1 active)"));

    Place(player, Vector3(0.0f, 0.0f, -150.0f), -1);
    Advance(5.0f);
    fpa->ServiceUpdate(&result);
    EXPECT_EQ(fp->GetTargetData(player), nullptr);
    EXPECT_EQ(fpa->GetNumActiveFirePoints(), 0u);
}

TEST_F(FirePointTest, WithoutALogicCoverAndFireAlternateInTheirRandomTimes)
{
    ASSERT_TRUE(LoadClasses());
    FirePoint* fp = LoadFirePoint();
    ASSERT_NE(fp, nullptr);
    BaseFirePoint* fc = ClassOf(fp);
    Actor* guard = guards[0];
    EXPECT_STREQ(fc->GetStateName(fp), "") << "nobody uses it";
    for (int32_t seed : {1, 7, 12345})
    {
        SeedRand(uint32_t(seed));
        fp->SetDynamicData(fc->NewDynamicData(fp));
        ASSERT_EQ(fc->Setup(fp, guard), 1);
        EXPECT_STREQ(fc->GetStateName(fp), "STATE_COVER");
        EXPECT_FALSE(fc->Notify(fp, guard, 0.0f)) << "within the logic interval";
        float covered = 0.0f;
        while (fc->GetStateName(fp) == std::string("STATE_COVER") && covered < 10.0f)
        {
            Advance(0.05f);
            covered += 0.05f;
            fc->Notify(fp, guard, 0.0f);
        }
        EXPECT_GE(covered, 3.0f) << seed;
        EXPECT_LE(covered, 4.06f) << seed;
        EXPECT_STREQ(fc->GetStateName(fp), "STATE_FIRE");
        EXPECT_STREQ(guard->GetConditions()->GetString(guard->GetConditions()->GetCache()->GetStringCache().Find(
                         "ANCHOR_STATE")),
                     "STATE_FIRE");
        EXPECT_TRUE(fc->Stop(fp, guard));
        BaseFirePoint::DynamicData::Delete(fp->GetDynamicData());
        fp->SetDynamicData(nullptr);
    }
}

// The demo's anchors file: the corner's class reads its parent and runs the demo's logic on the
// logic manager, which also takes the guard from cover to fire when the cover's time is up.
TEST_F(FirePointTest, TheDemoCornerRunsItsLogic)
{
    ASSERT_TRUE(fpa->Initialize());
    ASSERT_EQ(fpa->GetNumFirePointClasses(), 3u);
    FirePoint* fp = LoadFirePoint(0x434F524E); // 'CORN'
    ASSERT_NE(fp, nullptr);
    BaseFirePoint* fc = ClassOf(fp);
    EXPECT_FLOAT_EQ(fc->GetFireDistance(), 40.0f * kDemoScale) << "from its parent";
    fp->SetDynamicData(fc->NewDynamicData(fp));
    ASSERT_EQ(fc->Setup(fp, guards[0]), 1);
    ASSERT_NE(fc->GetLogic(), nullptr);
    EXPECT_STREQ(fc->GetStateName(fp), "STATE_COVER");
    float covered = 0.0f;
    while (fc->GetStateName(fp) == std::string("STATE_COVER") && covered < 10.0f)
    {
        Advance(0.05f);
        covered += 0.05f;
        fc->Notify(fp, guards[0], 0.0f);
    }
    // The corner's hide interval of 1 s and its noise of 0.25 (one step of slack).
    EXPECT_GE(covered, 1.0f);
    EXPECT_LE(covered, 1.31f);
    EXPECT_STREQ(fc->GetStateName(fp), "STATE_FIRE");
    BaseFirePoint::DynamicData::Delete(fp->GetDynamicData());
    fp->SetDynamicData(nullptr);
}

TEST_F(FirePointTest, ALogicThatCannotLoadEndsTheUseAndKeepsTheState)
{
    ASSERT_TRUE(LoadClasses([](VScriptSave::Block& root) {
        AddFirePointClass(root, "Logic:LOGC", [](VScriptSave::Block& b) {
            b.NewKey("LogicFileName")->AddString("scripts:logic\\no_such_logic.veskvs");
        });
    }));
    FirePoint* fp = LoadFirePoint(0x4C4F4743);
    ASSERT_NE(fp, nullptr);
    BaseFirePoint* fc = ClassOf(fp);
    fp->SetDynamicData(fc->NewDynamicData(fp));
    EXPECT_EQ(fc->Setup(fp, guards[0]), 1);
    EXPECT_TRUE(Logged("WARNING: Can't load logic <scripts:logic\\no_such_logic.veskvs>"));
    EXPECT_STREQ(fc->GetStateName(fp), "STATE_FIRE") << "the state Setup set stays";
    Advance(0.2f);
    EXPECT_FALSE(fc->Notify(fp, guards[0], 0.0f));
    BaseFirePoint::DynamicData::Delete(fp->GetDynamicData());
    fp->SetDynamicData(nullptr);
}

// The queue of best-fire-point questions: consecutive ids, one worked on per step (the last one
// taking the first's place), a question without fire points answered in its first step, and an
// actor's questions dropped when he goes.
TEST_F(FirePointTest, QueriesAreAnsweredOnePerStepAndDroppedWithTheirActor)
{
    ASSERT_TRUE(LoadClasses());
    ASSERT_NE(LoadFirePoint(), nullptr);
    Place(guards[0], Vector3(1000.0f, 0.0f, 1000.0f), -1); // no fire point within 200
    fpa->AddQuery(guards[0], 10, player);
    fpa->AddQuery(guards[0], 11, player);
    fpa->AddQuery(guards[0], 12, player);
    fpa->AddQuery(guards[1], 13, player);
    ASSERT_EQ(fpa->GetNumQueries(), 4u);
    EXPECT_EQ(fpa->GetQuery(0).id + 1, fpa->GetQuery(1).id);
    EXPECT_EQ(fpa->GetQuery(0).flags, uint32_t(FirePositionAnalyzer::QUERY_SERVICE | FirePositionAnalyzer::QUERY_STRICT));
    fpa->UpdateAsync();
    ASSERT_EQ(fpa->GetNumQueries(), 3u);
    EXPECT_EQ(fpa->GetQuery(0).value, 13u) << "the last takes the first's place";
    // The answer of a question that is gone changes nothing.
    FirePointQueryResult none;
    fpa->OnTarget(9999, &none);
    EXPECT_EQ(fpa->GetNumQueries(), 3u);
    fpa->OnEvent(1, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, guards[0]), {});
    ASSERT_EQ(fpa->GetNumQueries(), 1u);
    EXPECT_EQ(fpa->GetQuery(0).actor, guards[1]);
}

// The fire points' run-time state in the network's save: a record and a guard's state come
// back, and the bytes saved again are the same. A run-time record of another kind is refused.
TEST_F(FirePointTest, SaveLoadSaveGivesTheSameBytes)
{
    ASSERT_TRUE(LoadClasses());
    FirePoint* fp = LoadFirePoint();
    ASSERT_NE(fp, nullptr);
    VScriptSave::Block demoRoot{VScriptSave::Block::Root{}};
    demo::AddDemoFirePointClasses(demoRoot);
    test::LoadedTree demoClasses(demoRoot);
    Place(player, Vector3(0.0f, 0.0f, 100.0f), -1);
    FirePoint* out[1];
    const Box3 box{{-300.0f, -100.0f, -300.0f}, {300.0f, 100.0f, 300.0f}};
    fpa->FindFirePositions(box, player, out, 1, 0);
    ASSERT_EQ(fpa->GetNumActiveFirePoints(), 1u);
    fp->TrackTarget(player, 5.0f);
    BaseFirePoint* fc = ClassOf(fp);
    fp->SetDynamicData(fc->NewDynamicData(fp));
    ASSERT_EQ(fc->Setup(fp, guards[0]), 1);

    NetworkManager* nm = manager->GetComponent<NetworkManager>();
    const bool ownBuffer = !LoadBuffer::IsInitialized();
    if (ownBuffer)
        LoadBuffer::Initialize(1 << 20);
    test::SerialSave networks, analyzer;
    ASSERT_TRUE(nm->Save(&networks));
    ASSERT_TRUE(fpa->Save(&analyzer));
    for (const auto* save : {&networks, &analyzer})
        for (const auto& [object, id] : save->ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
    test::MemoryLoad loadNetworks(networks.bytes), loadAnalyzer(analyzer.bytes);
    fp->RemoveAllTargetData();
    // Loaded timers keep their elapsed time until the load's clock takes over.
    utility::Timer::ResetConnectedTimers();
    ASSERT_TRUE(nm->Load(&loadNetworks));
    ASSERT_TRUE(fpa->Load(&loadAnalyzer));
    utility::Timer::SyncConnectedTimers();
    TargetData d;
    ASSERT_TRUE(fp->CopyTargetData(player, d));
    EXPECT_EQ(d.Flags, uint32_t(TargetData::F_CAN_USE | TargetData::F_TRACKED));
    EXPECT_STREQ(fc->GetStateName(fp), "STATE_COVER");
    EXPECT_EQ(fpa->GetNumActiveFirePoints(), 1u);
    test::SerialSave networks2, analyzer2;
    ASSERT_TRUE(nm->Save(&networks2));
    ASSERT_TRUE(fpa->Save(&analyzer2));
    EXPECT_EQ(networks2.bytes, networks.bytes);
    EXPECT_EQ(analyzer2.bytes, analyzer.bytes);
    // Seeds of the fire points' fuzz target: a selector byte, then the bytes.
    auto seed = [](const char* name, uint8_t selector, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> input{selector};
        input.insert(input.end(), bytes.begin(), bytes.end());
        EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_firepoints", name, input));
    };
    seed("networks_save", 0, networks.bytes);
    seed("analyzer_save", 1, analyzer.bytes);
    seed("demo_classes", 2, std::vector<uint8_t>(demoClasses.image.begin(), demoClasses.image.end()));

    // The record's kind follows its mark 'd' and presence byte.
    std::vector<uint8_t> other = networks.bytes;
    const uint8_t kind1[] = {'d', 1, 1, 0, 0, 0};
    auto at = std::search(other.begin(), other.end(), std::begin(kind1), std::end(kind1));
    ASSERT_NE(at, other.end());
    at[2] = 2;
    test::MemoryLoad broken(other);
    utility::Timer::ResetConnectedTimers();
    EXPECT_FALSE(nm->Load(&broken));
    utility::Timer::SyncConnectedTimers();
    EXPECT_TRUE(Logged("Custom load error"));
    BaseFirePoint::DynamicData::Delete(fp->GetDynamicData());
    fp->SetDynamicData(nullptr);
    // Only a compaction level whose low two bits are clear frees the records.
    ASSERT_TRUE(fp->HasTargetData());
    for (int32_t level : {1, 2, 3})
    {
        fpa->CompactMemory(level);
        EXPECT_TRUE(fp->HasTargetData()) << level;
    }
    fpa->CompactMemory(4);
    EXPECT_FALSE(fp->HasTargetData());
    ILoad::ClearPointers();
    if (ownBuffer)
        LoadBuffer::Dispose();
}

// ---- best fire point queries through the tactical service --------------------------------------

// A guard's task that keeps the tactical answers it is handed.
class AnswerTask : public IDifficultTask
{
public:
    using IDifficultTask::IDifficultTask;
    void DeleteThis() override { delete this; }
    void OnQueryResult(const QueryResult* result) override
    {
        answers.push_back(*reinterpret_cast<const TacticalService::Result*>(result));
    }
    std::vector<TacticalService::Result> answers;
};

class BestFirePointTest : public FirePointTest
{
protected:
    void SetUp() override
    {
        FirePointTest::SetUp();
        service = dynamic_cast<TacticalService*>(manager->GetComponentSlot(COMPONENT_TACTICAL_SERVICE));
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(LoadClasses());
        fp = LoadFirePoint();
        ASSERT_NE(fp, nullptr);
        // The guard on the second waypoint, 20 behind the fire point; the player in its sector.
        Place(guards[0], Vector3(0.0f, 0.0f, -20.0f), -1);
        Place(player, Vector3(0.0f, 0.0f, 100.0f), -1);
        task = new AnswerTask(guards[0], testkit::PlainDeclaration());
        guards[0]->GetTaskSchedule()->AddTask(0, task);
        guards[0]->GetTaskSchedule()->ChangeTasks();
    }
    // The service thread's pass and the AI thread's hand-over.
    void RunService()
    {
        service->UpdateService();
        service->UpdateAsync();
    }
    uint32_t Flags() const { return fpa->GetQuery(0).flags; }

    TacticalService* service = nullptr;
    FirePoint* fp = nullptr;
    AnswerTask* task = nullptr;
};

TEST_F(BestFirePointTest, TheServiceChoosesAmongTheFoundFirePointsAndTheGuardGetsTheAnswer)
{
    fpa->AddQuery(guards[0], task->GetUid(), player);
    const uint32_t id = fpa->GetQuery(0).id;
    fpa->UpdateAsync();
    ASSERT_EQ(fpa->GetNumQueries(), 1u);
    EXPECT_EQ(Flags(), uint32_t(FirePositionAnalyzer::QUERY_SERVICE | FirePositionAnalyzer::QUERY_STRICT |
                                FirePositionAnalyzer::QUERY_WAITING));
    ASSERT_EQ(service->GetNumQueries(), 1u);
    TacticalService::ServiceQuery q;
    ASSERT_TRUE(service->GetQuery(0, q));
    EXPECT_EQ(q.kind, TacticalService::QUERY_FILTERED_ROOT);
    EXPECT_EQ(q.receiver, static_cast<ITargetReceiver*>(fpa));
    EXPECT_EQ(q.userId, id);
    EXPECT_EQ(q.centre, guards[0]->GetPosition());
    EXPECT_EQ((std::vector<float>{q.minDistance, q.maxDistance, q.minRoot, q.maxRoot}),
              (std::vector<float>{10.0f, 200.0f, 10.0f, 200.0f}));
    ASSERT_EQ(q.filterPointCount, 1);
    EXPECT_EQ(q.filterPoints[0], fp->GetWayPoint()->GetPosition());
    EXPECT_EQ(q.filterActor, static_cast<Object*>(guards[0]));
    EXPECT_EQ(q.filterMethodFlags, 0u);
    EXPECT_EQ(q.filterWaypointMask, uint32_t(WayPoint::F_FIRE_POINT));
    EXPECT_FALSE(q.hasDirection);
    const TacticalField::State& state = q.TacticalState;
    EXPECT_EQ(state.m_Fields, 1u << 0 | 1u << 1 | 1u << 4 | 1u << 14 | 1u << 18 | 1u << 21);
    EXPECT_FLOAT_EQ(state.m_Weights[TacticalField::FIELD_STATIC_OBSTACLES], 0.4f);
    EXPECT_FLOAT_EQ(state.m_TraceSourceHeight, 16.0f);
    EXPECT_FLOAT_EQ(state.m_TraceSampleHeight, 7.0f);
    EXPECT_EQ(state.m_RequestActor, guards[0]);
    EXPECT_FLOAT_EQ(state.m_Region.min.x, -200.0f);
    EXPECT_FLOAT_EQ(state.m_Region.max.y, 100.0f);
    EXPECT_FLOAT_EQ(state.m_Region.min.z, -220.0f);
    auto* field = manager->GetComponent<TacticalField>();
    EXPECT_FALSE(field->IsLocked()) << "the shared field is free again once the service has its copy";

    // While the service works the query waits; its answer is delivered in the next step.
    fpa->UpdateAsync();
    EXPECT_EQ(fpa->GetNumQueries(), 1u);
    RunService();
    ASSERT_EQ(fpa->GetNumQueries(), 1u);
    EXPECT_NE(Flags() & FirePositionAnalyzer::QUERY_READY, 0u);
    EXPECT_TRUE(task->answers.empty());
    fpa->UpdateAsync();
    EXPECT_EQ(fpa->GetNumQueries(), 0u);
    ASSERT_EQ(task->answers.size(), 1u);
    EXPECT_TRUE(task->answers[0].found);
    EXPECT_EQ(task->answers[0].point, fp->GetWayPoint()->GetPosition());
}

TEST_F(BestFirePointTest, AStrictQueryTheServiceCannotAnswerIsAskedOnceMoreLoose)
{
    fpa->AddQuery(guards[0], task->GetUid(), player);
    const uint32_t id = fpa->GetQuery(0).id;
    fpa->UpdateAsync();
    ASSERT_EQ(service->GetNumQueries(), 1u);
    TacticalService::Result none;
    fpa->OnTarget(id, &none);
    EXPECT_EQ(Flags(), uint32_t(FirePositionAnalyzer::QUERY_SERVICE)) << "loose, to be sent";
    // Behind the far wall the fire point only covers the player: the loose word still takes it.
    world.walls.push_back(kFarWall);
    Place(player, Vector3(0.5f, 0.0f, 100.0f), -1);
    fpa->UpdateAsync();
    ASSERT_EQ(fpa->GetNumQueries(), 1u);
    EXPECT_EQ(Flags(), uint32_t(FirePositionAnalyzer::QUERY_SERVICE | FirePositionAnalyzer::QUERY_WAITING));
    EXPECT_EQ(service->GetNumQueries(), 2u);
    // A loose "not found" is delivered as it is.
    fpa->OnTarget(id, &none);
    EXPECT_EQ(Flags(), uint32_t(FirePositionAnalyzer::QUERY_SERVICE | FirePositionAnalyzer::QUERY_READY));
    fpa->UpdateAsync();
    EXPECT_EQ(fpa->GetNumQueries(), 0u);
    ASSERT_EQ(task->answers.size(), 1u);
    EXPECT_FALSE(task->answers[0].found);
}

TEST_F(BestFirePointTest, WithoutAFirePointNearbyTheAnswerComesAtOnceWithoutTheService)
{
    // Strictly, behind the far wall nothing suits; 200 away nothing is searched.
    struct Case
    {
        const char* what;
        Vector3 guard;
        bool farWall;
    } const cases[] = {
        {"only cover, asked strictly", {0.0f, 0.0f, -20.0f}, true},
        {"201 away", {201.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases)
    {
        if (c.farWall)
            world.walls.push_back(kFarWall);
        Place(player, Vector3(0.5f, 0.0f, 100.0f), -1);
        Place(guards[0], c.guard, -1);
        task->answers.clear();
        fpa->AddQuery(guards[0], task->GetUid(), player);
        fpa->UpdateAsync();
        EXPECT_EQ(fpa->GetNumQueries(), 0u) << c.what;
        EXPECT_EQ(service->GetNumQueries(), 0u) << c.what;
        ASSERT_EQ(task->answers.size(), 1u) << c.what;
        EXPECT_FALSE(task->answers[0].found) << c.what;
        world.walls = {kCoverWall};
    }
}

// Asked as an anchor, a placed fire point answers with the class it keeps beside its anchor
// class, a bare instance with the class it holds as its class, and an anchor with none.
TEST(FirePointClassOfAnAnchor, ThePlacedPointAndTheBareInstanceEachGiveTheirFirePointClass)
{
    BaseFirePoint fireClass(0x46495245u);
    ScriptAnchor anchorClass(0x53435250u);

    FirePoint placed;
    placed.SetFlags(BaseAnchor::F_FIRE_POINT);
    placed.SetAnchorClass(&anchorClass);
    placed.SetFirePointClass(&fireClass);
    const BaseAnchor& asPlaced = placed;
    EXPECT_EQ(asPlaced.GetFirePointClass(), &fireClass);

    FirePointInstance bare(&fireClass);
    EXPECT_EQ(static_cast<const BaseAnchor&>(bare).GetFirePointClass(), &fireClass);

    placed.SetFlags(BaseAnchor::F_ANCHOR);
    EXPECT_EQ(asPlaced.GetFirePointClass(), nullptr) << "an anchor has no fire-point class";
}

} // namespace
} // namespace Vesk::kavrel::ai
