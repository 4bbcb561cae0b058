// Cover, ladders, ledges and climbs through the player's control, on the demo figure with the
// demo's weapons: the snap side near a wall's end, moving along and out of cover, stepping out
// with a pistol or a rifle and back in, the exits; the ladder's slides, rung windows and drops;
// the ledge's end and its forbidden moves; the climb from a ladder's top, a second player in the
// way, and the landing of a vault.
#include "AI/tests/AI_TestManager.h"
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlClimbing.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GeomHelper.h"
#include "Collision/SurfaceValues.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/LevelChunksReader.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Client/tests/PlayerFixture.h"
#include "Client/tests/WalkerTemplate.h"
#include "Input/InputXPad.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Platform/input/InputSource.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"
#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"
#include "support/LogLines.h"

#include "objects/ActorWriters.h"
#include "objects/TemplateWriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

using C = ActorControl;
constexpr float kPi = 3.1415927f;
// Degrees to radians. The case tables give angles in degrees so that a boundary such as 45 can be
// read off, while the control and the character hold theirs in radians.
constexpr float kDeg = 0.017453292f;

// A world of a floor and a ceiling: sweeps stop at them, rays down hit the floor.
class FloorTrace : public ITraceCollision
{
public:
    // Floor test for a ray: it must point down, start at or above the floor, and reach it with its
    // vertical part, length * -direction.y. A straight ray of length 3 from y 1 drops to -2, so it
    // finds a floor at -1.9 and misses one at -2.1. The wall and the ceiling do not stop rays.
    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t, TraceResult& result,
                  const TraceFilter*, INode* const*) override
    {
        // Cleared before the test, so that a miss does not leave the surface or node of an earlier
        // ray in a result the caller uses again. The position is left as it was on a miss.
        result.Surface = nullptr;
        result.HitNode = nullptr;
        if (direction.y < 0.0f && start.y >= floor && start.y - floor <= length * -direction.y)
        {
            // The hit keeps the start's x and z, so the point is exact for a vertical ray.
            result.Position = Vector3(start.x, floor, start.z);
            result.Surface = floorSurface;
            return true;
        }
        return false;
    }
    // Sweeps stop at the floor, the ceiling and a wall across +z.
    bool Clamp(const Vector3& start, const Vector3& end, Vector3* out) const
    {
        // The inner fmax lifts the end to the floor and the outer fmin lowers it to the ceiling.
        // With the default limits, -1000 and 1e9, the heights used in these tests pass through
        // unchanged.
        const float y = std::fmin(std::fmax(end.y, floor), ceiling);
        // The wall stops a sweep that starts at or before it; one that starts beyond it moves
        // freely. From z 5 to 8.4 with the wall at 7.9 the sweep ends at 7.9, and the call returns
        // false.
        const float z = start.z <= wallZ ? std::fmin(end.z, wallZ) : end.z;
        if (out != nullptr)
            *out = Vector3(end.x, y, z);
        // True means that the whole way was free. An end inside the limits comes back from fmin
        // and fmax unchanged, so the exact comparison holds. The point reached has been written by
        // now in either case, so a caller can measure how far a stopped sweep came.
        return y == end.y && z == end.z;
    }
    // The radius is ignored: the centre is swept as a point and comes to rest on the plane itself.
    // Floors and walls in the tests are therefore limits for the swept point, with no allowance
    // for the size of the sphere.
    bool CheckSphere(float, const Vector3& start, const Vector3& end, Vector3* out, int32_t, ISweepTouchCallback*,
                     const TraceFilter*) override
    {
        // Clamp stands on the left of || because it also writes the point reached. The other way
        // round, stopsCountAsFree would skip the call and leave the caller's point unset.
        return Clamp(start, end, out) || stopsCountAsFree;
    }
    // Swept as a point like the sphere, the quad's size being ignored, and with the same order of
    // the two operands for the same reason.
    bool CheckQuad(const Vector3&, const Vector3& start, const Vector3& end, Vector3* out, int32_t, uint32_t,
                   const TraceFilter*) override
    {
        return Clamp(start, end, out) || stopsCountAsFree;
    }
    // A world that answers "free" for a sweep that came to rest on the way.
    bool stopsCountAsFree = false;
    // The default lies far below the places the tests use, so a test that sets no floor has no
    // ground within reach. Tests change these fields between cases and the next sweep or ray sees
    // the new value.
    float floor = -1000.0f;
    const void* floorSurface = nullptr; // what the rays down hit
    // 1e9 stands for no wall, and the case tables use the same number for an open way.
    float wallZ = 1e9f;
    float ceiling = 1e9f;
};

class FloorWorld : public SimpleWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    FloorTrace trace;
};

// Keeps the sound events it is sent, with place and radius, instead of letting characters react to
// them. Nothing takes entries out again, so a test with several cases clears the list before each
// one.
class HearingAI : public ai::testkit::TestManager
{
public:
    void AddSoundEvent(const Vector3& at, float radius, uint32_t) override { noises.push_back({at, radius}); }
    std::vector<std::pair<Vector3, float>> noises;
};

// Builds the byte record that a helper's Load reads: the centre, four floats, the full size along
// each axis, the kind, the flags and one more word. The order is a contract with Load, since a
// field added or moved here shifts the reading of those after it.
gamechunks::Bytes HelperBytes(const Vector3& at, const Vector3& size, uint16_t kind, uint16_t flags, bool geometry)
{
    gamechunks::Writer w;
    w.F32(at.x).F32(at.y).F32(at.z).F32(0.0f).F32(0.0f).F32(0.0f).F32(1.0f).F32(size.x).F32(size.y).F32(size.z);
    w.U16(kind).U16(flags).U32(0x54455354);
    if (geometry)
        w.U32(0);
    return w.bytes;
}

// Makes a helper by way of its own Load instead of filling in fields, so what Load derives from
// the record is set as well. The type chooses the record's length: a GeomHelper has one more word
// at the end, which a WallSnapHelper lacks.
template <typename H>
std::unique_ptr<H> MakeHelper(const Vector3& at, const Vector3& size, uint16_t kind, uint16_t flags)
{
    const gamechunks::Bytes b = HelperBytes(at, size, kind, flags, std::is_same_v<H, GeomHelper>);
    test::ByteStream s(b);
    ChunkReader in(&s);
    auto h = std::make_unique<H>();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return the helper.
    EXPECT_TRUE(h->Load(in));
    return h;
}

// The fixture the cover, ladder and ledge tests share: a level with one controlled player, the
// flat world above and an AI that records noises. The level, the control and the character refer
// to each other by plain pointers, so TearDown unhooks them by hand. Tests drive the control's
// methods directly and advance the animations themselves; no game loop runs in between.
class Cover : public test::ModelTest
{
protected:
    // Each step needs the one before: the base fixture, then the character test's files and root,
    // then the template, then the player made from it. A failed ASSERT here keeps the test's body
    // from running, but TearDown still runs and must cope with a fixture that is half built.
    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_TRUE(test::StartCharacterTest(m_Root, [this](const auto& path, const auto& bytes)
                                             { AddFile(path, bytes); }));
        m_Template = BaseActorTemplate::Find("Player");
        ASSERT_NE(m_Template, nullptr);
        ASSERT_TRUE(test::MakeControlledPlayer(m_Level, &m_World, &m_AI, m_Actor, m_Control, m_Template));
    }
    // Pointers are cleared first and objects destroyed afterwards. Members die in reverse order of
    // declaration, so the world and the AI go before m_Level; were the level still pointing at
    // them, its destructor could meet objects that are gone.
    void TearDown() override
    {
        // The array of pointers was made with new[] by Wall and is freed here. The helpers in it
        // belong to m_Walls and are not deleted through the level.
        m_Level.m_NumWallSnapHelpers = 0;
        delete[] m_Level.m_WallSnapHelpers;
        m_Level.m_WallSnapHelpers = nullptr;
        m_Level.m_NumPlayers = 0;
        // Some tests point the second player's control at a character local to the test, which no
        // longer exists by now.
        m_Level.m_PlayerControls.As<ActorControl>(1).m_ControlActor = nullptr;
        m_Control.m_Level = nullptr;
        m_Control.SetControlActor(nullptr);
        m_Level.m_ActiveCamera = nullptr;
        m_Level.m_Player = nullptr;
        m_Level.m_AI = nullptr;
        m_Level.m_World = nullptr;
        // The weapons made by Draw are given up while the character and the level both still
        // exist.
        test::EmptyHands(m_Actor, m_Level, m_Made);
        // Destroyed here and not with the other members, because the templates the character was
        // made from are removed a few lines below. From here on m_Actor refers to a destroyed
        // object, so nothing further down may use it.
        m_ActorOwn.reset();
        hud::ClearAll();
        ILoad::ClearPointers();
        BaseTemplateManager::RemoveAll();
        BaseActorTemplate::FreeProcessTables();
        ModelTest::TearDown();
        m_Root.reset();
    }
    // Makes a weapon of the named template, gives it to the character in the slot and then has the
    // control draw it, so the hands, flags and animations end up as after a real draw. An ASSERT
    // in here leaves this function but not the test that called it.
    void Draw(const char* name, int32_t slot)
    {
        auto* w = static_cast<BaseCombatWeapon*>(m_Factory.Allocate(0));
        ItemInitParams params;
        params.m_Flags = ITEMINIT_NO_WORLD;
        ASSERT_TRUE(w->Initialize(&m_Level, &params, GetWeaponTemplateManager()->Find(name)));
        m_Level.m_WeaponItems.AddTail(w);
        // Remembered so that TearDown can hand the weapon to EmptyHands.
        m_Made.push_back(w);
        ASSERT_TRUE(m_Actor.AddItem(w));
        ASSERT_TRUE(m_Actor.SetWeaponSlot(slot, w));
        // A weapon in the hands goes down first.
        if (m_Actor.m_CurrentWeapon != nullptr)
        {
            // The request starts animation events, which are run to their end, then the actions
            // put off until later are carried out. The second EndEvents finishes whatever those
            // actions started, so the hands are at rest before the new weapon is asked for.
            m_Control.HolsterWeapon();
            EndEvents();
            m_Actor.RunDeferredActions();
            EndEvents();
        }
        // The request is repeated at most three times. A weapon that never reaches the hands thus
        // ends in the ASSERT below, which prints the flags and the command, and not in an endless
        // loop.
        for (int i = 0; i < 3 && m_Actor.m_CurrentWeapon != w; ++i)
        {
            m_Control.SelectWeaponSlot(slot);
            EndEvents();
            m_Actor.RunDeferredActions();
            EndEvents();
        }
        ASSERT_EQ(m_Actor.m_CurrentWeapon, w) << "flags " << std::hex << m_Actor.m_Flags << " " << m_Actor.m_Flags2
                                              << " command " << m_Control.m_CurrentMoveCommand;
    }
    // Steps the animator by 0.05 s until no event is running, for at most 400 steps or 20 s. Time
    // passes for the animator alone: the control's timers and the blends of position do not move
    // on.
    void EndEvents()
    {
        for (int i = 0; i < 400 && m_Actor.GetAnimContext().GetNumRunningEvents() > 0; ++i)
            m_Actor.GetAnimContext().m_AnimatorContext.Update(0.05f);
    }
    // Puts the character somewhere at once, without a move or a blend. Yaw 0 faces +z, which is
    // towards the wall in the cover tests.
    void Place(const Vector3& at, float yaw)
    {
        // Both angles are set, since a target angle left at its old value would ask for a turn
        // away from the new facing.
        m_Actor.m_Angle = m_Actor.m_TargetAngle = yaw;
        VmfNode& node = m_Actor.GetModelNode();
        node.m_Position = at;
        node.m_Rotation.SetAxisAngle(yaw, Vector3(0.0f, 1.0f, 0.0f));
        node.UpdateLocalTransform();
        // The position was written straight into the node, so the change is marked and passed on
        // by hand. Without this, whatever depends on the node's transform could still use the old
        // place.
        node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        node.TransformChanged(3);
    }
    // The wall along x: its face at z = 10, the space before it (z 0 to 10) inside the box.
    WallSnapHelper* Wall(float length, uint16_t kind = 0, uint16_t ends = 0)
    {
        // The centre and size give a box from -length/2 to length/2 in x and from 0 to 20 in y: a
        // wall of length 40 has its ends at -20 and 20. The last argument is the helper's flags,
        // where 0x2 opens the positive end.
        m_Walls.push_back(MakeHelper<WallSnapHelper>(Vector3(0.0f, 10.0f, 5.0f), Vector3(length, 20.0f, 10.0f), kind, ends));
        // The level holds a plain array, rebuilt on each call to fit the new count. The helpers
        // live on the heap, so growing m_Walls does not move them. After m_Walls.clear() the old
        // array points at destroyed helpers, so a test that clears the walls must call Wall again
        // before the control runs.
        delete[] m_Level.m_WallSnapHelpers;
        m_Level.m_WallSnapHelpers = new WallSnapHelper*[m_Walls.size()];
        for (size_t i = 0; i < m_Walls.size(); ++i)
            m_Level.m_WallSnapHelpers[i] = m_Walls[i].get();
        m_Level.m_NumWallSnapHelpers = int32_t(m_Walls.size());
        return m_Walls.back().get();
    }
    // In cover at the wall, snapped on the side.
    void InCover(WallSnapHelper* wall, float x, int32_t side)
    {
        // Half-way through the depth of the wall's box, which runs from z 0 to 10, and facing the
        // wall.
        Place(Vector3(x, 0.0f, 5.0f), 0.0f);
        // The side is handed to SetCover, which then does not choose one from the place and the
        // facing. That lets a test stand him 5 from the left end and still snap him right.
        ASSERT_TRUE(m_Control.SetCover(wall, false, nullptr, side, nullptr));
        ASSERT_EQ(m_Actor.IsSnapedToWall(), side);
        EndEvents();
        Settle();
    }
    // The blend of the character's transform runs to its end.
    void Settle()
    {
        // At most 200 steps of 0.05 s, or 10 s, so a blend that does not end cannot hang the test.
        for (int i = 0; i < 200 && m_Actor.HasFlag2(BaseActor::F2_BLENDTRANSFORM); ++i)
            m_Actor.StepBlendTransform(0.05f);
    }

    // The side he is snapped to and the step expected from it: along is signed and measured in x,
    // out is a positive distance away from the wall. A pistol on the left gives -4 and 1.5, which
    // is an offset of -4 in x and -1.5 in z.
    struct StepCase
    {
        int32_t side;
        float along, out;
    };
    // Steps out from the side with the gun drawn, checks the offset, and steps back in.
    void StepOut(WallSnapHelper* wall, const StepCase& k)
    {
        // Runs one full round: into cover, out with the gun, back in, then free of the wall. It
        // starts in the middle of the wall, so neither end has a say in the step, and it leaves
        // him out of cover, so it can be called again for the other side.
        SCOPED_TRACE(k.side);
        InCover(wall, 0.0f, k.side);
        m_Control.StepOutOfCover();
        EXPECT_EQ(m_Control.m_Flags & C::F_WALLSNAP, 0u) << "a gun leaves the wall at once";
        EXPECT_NE(m_Control.m_Flags2 & C::F2_COVERSTEPOUT, 0u);
        EXPECT_FALSE(m_Actor.HasFlag2(BaseActor::F2_WALL));
        EXPECT_NEAR(m_Control.m_CoverStepOffset.x, k.along, 1e-5f);
        EXPECT_NEAR(m_Control.m_CoverStepOffset.z, -k.out, 1e-5f) << "out of the wall";
        // The right flag goes with the left side: it is set for WALL_LEFT and must stay clear for
        // WALL_RIGHT.
        EXPECT_EQ((m_Control.m_Flags2 & C::F2_COVERSTEPRIGHT) != 0, k.side == WALL_LEFT);
        // Back in, on the side he stepped out from.
        EXPECT_TRUE(m_Control.StepBackIntoCover());
        EXPECT_NE(m_Control.m_Flags & C::F_WALLSNAP, 0u);
        EXPECT_EQ(m_Actor.IsSnapedToWall(), k.side);
        EXPECT_EQ(m_Control.m_Flags2 & C::F2_COVERSTEPOUT, 0u);
        EndEvents();
        Settle();
        // Cover is kept in two places, the character's wall snap and the control's F_WALLSNAP.
        // Both are cleared, otherwise the next case would begin half in cover.
        m_Actor.SetWallSnap(0, false, 0);
        m_Control.m_Flags &= ~C::F_WALLSNAP;
    }

    std::unique_ptr<RootServer> m_Root;
    BaseActorTemplate* m_Template = nullptr;
    Level m_Level;
    FloorWorld m_World;
    HearingAI m_AI;
    WeaponFactory m_Factory;
    std::unique_ptr<BaseCombatActor> m_ActorOwn = std::make_unique<BaseCombatActor>();
    // Bound to the object the pointer above owns. Members are initialised in the order they are
    // declared, so this line must stay below m_ActorOwn.
    BaseCombatActor& m_Actor = *m_ActorOwn;
    ActorControl m_Control;
    std::vector<BaseCombatWeapon*> m_Made;
    // Owns the wall helpers. The level and the control's m_SnapObject only point at them, so a
    // wall has to stay here for as long as either uses it.
    std::vector<std::unique_ptr<WallSnapHelper>> m_Walls;
};

// ---- cover

TEST_F(Cover, NearAWallsEndTheSnapGoesTowardsThatEndUnlessHeFacesAlongTheWallWithoutAGun)
{
    // One place and facing at the wall, and the side SetCover should choose by itself. No side is
    // passed in this test, so the choice rests on the distance to the ends, the yaw and the hands.
    struct Case
    {
        const char* what;
        float x, yaw;
        bool pistol;
        int32_t side;
    };
    // The ends lie at -20 and 20, so x -12 is 8 from the negative end and counts as near, while x
    // -10 is 10 from it and does not. The negative end goes with WALL_LEFT and the positive one
    // with WALL_RIGHT. Facing +x alone gives right and facing -x gives left.
    const Case cases[] = {
        {"8 from the negative end, facing the wall", -12.0f, 0.0f, false, WALL_LEFT},
        {"8 from the positive end, facing the wall", 12.0f, 0.0f, false, WALL_RIGHT},
        {"8 from the negative end, along +x, empty hands", -12.0f, kPi * 0.5f, false, WALL_RIGHT},
        {"8 from the negative end, along +x, with a pistol", -12.0f, kPi * 0.5f, true, WALL_LEFT},
        {"10 from the end is not near it: the facing decides", -10.0f, kPi * 0.5f, true, WALL_RIGHT},
        {"the middle, along -x", 0.0f, -kPi * 0.5f, false, WALL_LEFT},
        {"the middle, along +x", 0.0f, kPi * 0.5f, false, WALL_RIGHT},
    };
    WallSnapHelper* wall = Wall(40.0f);
    bool drawn = false;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // The pistol is drawn once and is not put away, so the rows after the first pistol row run
        // with it in the hands as well. A row that needs empty hands has to come before it.
        if (k.pistol && !drawn)
        {
            Draw("Pistol", WEAPON_SLOT_PISTOL);
            drawn = true;
        }
        Place(Vector3(k.x, 0.0f, 5.0f), k.yaw);
        ASSERT_TRUE(m_Control.SetCover(wall, false));
        EXPECT_EQ(m_Actor.IsSnapedToWall(), k.side);
        EXPECT_NE(m_Control.m_Flags & C::F_WALLSNAP, 0u);
        EXPECT_EQ(m_Control.m_SnapObject, wall);
        // The direction along the wall is +x whichever way he faced and whichever side he took.
        EXPECT_FLOAT_EQ(m_Control.m_CoverDir.x, 1.0f);
        // Back out of cover for the next case, at once.
        Settle();
        m_Actor.SetWallSnap(0, false, 0);
        m_Control.m_Flags &= ~(C::F_WALLSNAP | C::F_WALLSNAPCROUCH);
        EndEvents();
    }
}

TEST_F(Cover, MovingAwayFromTheWallLeavesCoverWhileFortyDegreesOffDoesNothing)
{
    // A direction relative to the character's own facing, the move MoveInCover should turn it
    // into, and whether he is still in cover afterwards.
    struct Case
    {
        float degrees;
        uint32_t mask;
        bool stays;
    };
    // The rows sit close to the limits. Right covers 45 to 135 degrees and left 225 to 315, each
    // tried half a degree to either side. He leaves at 150.5, 180 and 209.5 but stays at 140 and
    // 220; between the bands he stands still.
    const Case cases[] = {{140.0f, MOVE_IDLE, true},  {150.5f, MOVE_IDLE, false}, {180.0f, MOVE_IDLE, false},
                          {209.5f, MOVE_IDLE, false}, {220.0f, MOVE_IDLE, true},  {90.0f, MOVE_RIGHT, true},
                          {270.0f, MOVE_LEFT, true},  {44.5f, MOVE_IDLE, true},   {45.5f, MOVE_RIGHT, true},
                          {134.5f, MOVE_RIGHT, true}, {135.5f, MOVE_IDLE, true},  {224.5f, MOVE_IDLE, true},
                          {225.5f, MOVE_LEFT, true},  {314.5f, MOVE_LEFT, true},  {315.5f, MOVE_IDLE, true}};
    WallSnapHelper* wall = Wall(40.0f);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.degrees);
        InCover(wall, 0.0f, WALL_LEFT);
        // The direction asked for is the camera's yaw plus the move angle. With the angle at zero
        // the camera alone sets it, counted from the facing he has after taking cover.
        m_Control.m_CameraYaw = m_Actor.m_Angle + k.degrees * kDeg;
        m_Control.m_MoveAngle = 0.0f;
        // A step out's marks left over: leaving cover on no forced side ends them.
        m_Control.m_Flags2 |= C::F2_COVERSTEPRIGHT | C::F2_COVERSIDETURN;
        m_Control.m_CoverStepSign = 1.0f;
        // The mask goes in as a plain walk forward and comes back as the move along the wall, or
        // as MOVE_IDLE when there is none.
        uint32_t mask = MOVE_FORWARD;
        m_Control.MoveInCover(1.0f / 30.0f, mask);
        // In the rows where he stays, the marks set above are wiped by hand for the next row. In
        // the rows where he leaves they are kept as they are, so that the checks below show that
        // leaving cover has cleared them.
        m_Control.m_Flags2 &= ~(k.stays ? C::F2_COVERSTEPRIGHT | C::F2_COVERSIDETURN : 0u);
        EXPECT_EQ(mask, k.mask);
        EXPECT_EQ((m_Control.m_Flags & C::F_WALLSNAP) != 0, k.stays);
        if (!k.stays)
        {
            EXPECT_EQ(m_Control.m_Flags2 & (C::F2_COVERSTEPRIGHT | C::F2_COVERSIDETURN), 0u);
            EXPECT_EQ(m_Control.m_CoverStepSign, -1.0f);
            // The stand-out exit turns him round as a climb blend of kind 4.
            EXPECT_EQ(C::MoveCommand(m_Control.m_CurrentMoveCommand), C::MOVE_CLIMB);
            EXPECT_EQ(m_Control.m_ClimbKind, 4);
            EXPECT_FLOAT_EQ(m_Control.m_ExitTurn, kPi);
            EXPECT_NE(m_Control.m_Flags & C::F_COVEREXIT, 0u);
            // The blend is ended directly and not stepped through, because what counts here is the
            // state it leaves behind.
            m_Control.FinishPositionBlend();
            EXPECT_EQ(m_Control.m_CurrentMoveCommand, C::MOVE_NONE) << "a stand-out stops";
            EXPECT_FALSE(m_Actor.HasFlag2(BaseActor::F2_WALL));
            EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_BUSY));
        }
        else if (k.mask != MOVE_IDLE)
        {
            // The 4/30 is four times the frame's 1/30 s, the part of full speed reached after one
            // frame. Times 0.75 this gives 0.1, positive to the right and negative to the left.
            EXPECT_NEAR(m_Actor.m_FixedVelocity.x, k.mask == MOVE_LEFT ? -0.75f * (4.0f / 30.0f) : 0.75f * (4.0f / 30.0f),
                        1e-5f)
                << "empty hands move at 0.75 on the ramp";
        }
        m_Actor.SetWallSnap(0, false, 0);
        m_Control.m_Flags &= ~(C::F_WALLSNAP | C::F_CLIMBBLENDPOS | C::F_COVEREXIT);
        m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = C::MOVE_NONE;
        // The exit marks the character as busy. Left set, these flags could make the next row's
        // SetCover fail.
        m_Actor.SetFlag(BaseActor::F_BUSY | BaseActor::F_SWITCHBUSY | BaseActor::F_CHANGINGCLOTHES, false);
        m_Actor.StopCustomAnimation(0.0f);
        EndEvents();
    }
}

TEST_F(Cover, AtAWallsEndAShortHelperLetsHimOnAClosedEndTurnsHimAndAnOpenEndLetsHimOut)
{
    // A wall's length and open ends, where he stands on it, and what a move to the right should
    // give. The side is checked just for the rows in which he stays in cover.
    struct Case
    {
        const char* what;
        float length, x;
        uint16_t ends;
        uint32_t mask;
        bool stays;
        int32_t side;
    };
    // On the wall of 40 the end is at 20: x 16.9 leaves 3.1 and he still moves, x 17.5 leaves 2.5
    // and he is turned round. With 0x2 the same 17.5 lets him go on, and 20.5 is past the end. The
    // short wall ends at 2.5, so at 2.4 he is 0.1 from the end and may still move.
    const Case cases[] = {
        {"a helper under 5.5 has no margins", 5.0f, 2.4f, 0, MOVE_RIGHT, true, WALL_LEFT},
        {"inside the margin", 40.0f, 16.9f, 0, MOVE_RIGHT, true, WALL_LEFT},
        {"a closed end turns him", 40.0f, 17.5f, 0, MOVE_IDLE, true, WALL_RIGHT},
        {"an open end has no margin", 40.0f, 17.5f, 0x2, MOVE_RIGHT, true, WALL_LEFT},
        {"past an open end he is out", 40.0f, 20.5f, 0x2, MOVE_IDLE, false, WALL_NONE},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        m_Walls.clear();
        WallSnapHelper* wall = Wall(k.length, 0, k.ends);
        InCover(wall, 0.0f, WALL_LEFT);
        // He takes cover in the middle first and is then moved, keeping the yaw that cover gave
        // him. The place near the end thus bears on the move alone and not on taking cover.
        Place(Vector3(k.x, 0.0f, 5.0f), m_Actor.m_Angle);
        // A quarter turn from his facing asks for a move to the right, towards the positive end.
        m_Control.m_CameraYaw = m_Actor.m_Angle + 90.0f * kDeg;
        m_Control.m_MoveAngle = 0.0f;
        uint32_t mask = MOVE_FORWARD;
        m_Control.MoveInCover(1.0f / 30.0f, mask);
        EXPECT_EQ(mask, k.mask);
        EXPECT_EQ((m_Control.m_Flags & C::F_WALLSNAP) != 0, k.stays);
        if (k.stays)
        {
            EXPECT_EQ(m_Actor.IsSnapedToWall(), k.side);
        }
        m_Actor.StopCustomAnimation(0.0f);
        m_Actor.SetWallSnap(0, false, 0);
        m_Control.m_Flags &= ~(C::F_WALLSNAP | C::F_CLIMBBLENDPOS | C::F_COVEREXIT);
        m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = C::MOVE_NONE;
        m_Actor.SetFlag(BaseActor::F_BUSY | BaseActor::F_SWITCHBUSY | BaseActor::F_CHANGINGCLOTHES, false);
        EndEvents();
    }
}

struct StepCase
{
    int32_t side;
    float along, out;
};

// Steps out from each side with the weapon drawn, checks the offset and steps back in.
TEST_F(Cover, SteppingOutWithAPistolGoesFourAlongTheWallAndOneAndAHalfOut)
{
    WallSnapHelper* wall = Wall(40.0f);
    Draw("Pistol", WEAPON_SLOT_PISTOL);
    for (const StepCase& k : {StepCase{WALL_LEFT, -4.0f, 1.5f}, StepCase{WALL_RIGHT, 4.0f, 1.5f}})
        StepOut(wall, k);
    // Away from the helper there is no way back.
    m_Control.m_Flags2 |= C::F2_COVERSTEPOUT;
    // The wall's box spans z 0 to 10, so at -40 he is far outside it. The step-out flag was set by
    // hand above, which leaves the place as the ground for the refusal. The second call is refused
    // with no wall remembered at all.
    Place(Vector3(0.0f, 0.0f, -40.0f), 0.0f);
    EXPECT_FALSE(m_Control.StepBackIntoCover());
    m_Control.m_SnapObject = nullptr;
    EXPECT_FALSE(m_Control.StepBackIntoCover());
}

// Helper kind 5 is low cover, behind which he crouches, and kind 0 is a full wall. Taking low
// cover with a gun puts the camera height at 5 straight away, with no frame run in between, while
// at a full wall it stays at 18.
TEST_F(Cover, WithAGunBehindLowCoverTheCameraStartsLow)
{
    struct Case
    {
        const char* what;
        uint16_t kind;
        float height;
    };
    const Case cases[] = {{"low cover, a pistol", 5, 5.0f}, {"a wall, a pistol", 0, 18.0f}};
    Draw("Pistol", WEAPON_SLOT_PISTOL);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        m_Walls.clear();
        WallSnapHelper* wall = Wall(40.0f, k.kind);
        // Set again for each row, since the low cover of the first row has brought it down to 5
        // and the second row checks that it stays at 18.
        m_Control.m_CameraHeight = 18.0f;
        Place(Vector3(0.0f, 0.0f, 5.0f), 0.0f);
        ASSERT_TRUE(m_Control.SetCover(wall, false));
        EXPECT_EQ((m_Control.m_Flags & C::F_WALLSNAPCROUCH) != 0, k.kind == 5);
        EXPECT_FLOAT_EQ(m_Control.m_CameraHeight, k.height);
        Settle();
        m_Actor.SetWallSnap(0, false, 0);
        m_Control.m_Flags &= ~(C::F_WALLSNAP | C::F_WALLSNAPCROUCH);
        EndEvents();
    }
}

TEST_F(Cover, OnAPadTheLeftTriggerStepsOutOfCoverAndLettingGoStepsBackIn)
{
    WallSnapHelper* wall = Wall(40.0f);
    Draw("Pistol", WEAPON_SLOT_PISTOL);
    input::script::PlugPad(0);
    InputXPad pad(0);
    // The registered pad is a local object, so it has to be taken away again before the test
    // returns.
    SetPlayerPad(&pad);
    InCover(wall, 0.0f, WALL_LEFT);
    // One frame of the pad at 0.02 s with the trigger at the given pull, from 0 to 255. The rest
    // of the pad's state stays as it is, so the trigger is the one thing that changes from frame
    // to frame.
    const auto frame = [&](uint8_t trigger)
    {
        pad.m_State.Gamepad.bLeftTrigger = trigger;
        m_Control.ReadGamePad(&pad, 0.02f, false);
    };
    // A trigger held as he took cover acts only once it was let go.
    C::s_PadAimLatch = true;
    frame(200);
    EXPECT_NE(m_Control.m_Flags & C::F_WALLSNAP, 0u) << "the latch holds him in cover";
    // A pull of 100 already counts as let go and clears the latch. The next pull of 200 is then a
    // fresh press and takes him out.
    frame(100);
    frame(200);
    EXPECT_EQ(m_Control.m_Flags & C::F_WALLSNAP, 0u);
    EXPECT_NE(m_Control.m_Flags2 & C::F2_COVERSTEPOUT, 0u);
    EXPECT_NEAR(m_Control.m_CoverStepOffset.x, -4.0f, 1e-5f);
    // Held, he stays out; let go, he is back at the wall on his side.
    Settle();
    // The step out has come to rest by now, and a second frame with the same pull must not put him
    // back at the wall or start another step.
    frame(200);
    EXPECT_EQ(m_Control.m_Flags & C::F_WALLSNAP, 0u);
    frame(0);
    EXPECT_NE(m_Control.m_Flags & C::F_WALLSNAP, 0u);
    EXPECT_EQ(m_Actor.IsSnapedToWall(), WALL_LEFT);
    EXPECT_EQ(m_Control.m_Flags2 & C::F2_COVERSTEPOUT, 0u);
    // Both are undone because the registered pad and the plugged-in slot lie outside the fixture
    // and would carry over into later tests.
    SetPlayerPad(nullptr);
    input::script::UnplugPad(0);
    Settle();
    m_Actor.SetWallSnap(0, false, 0);
    m_Control.m_Flags &= ~C::F_WALLSNAP;
}

TEST_F(Cover, FiringAnEmptyPistolInCoverReloadsItThere)
{
    WallSnapHelper* wall = Wall(40.0f);
    Draw("Pistol", WEAPON_SLOT_PISTOL);
    InCover(wall, 0.0f, WALL_RIGHT);
    BaseCombatWeapon* pistol = m_Actor.m_CurrentWeapon;
    // An empty clip turns the shot into a reload. FireWeapon uses up the request either way, which
    // the first check after it shows.
    pistol->SetCount(0);
    pistol->m_SavedOnly = 30;
    m_Control.m_FireRequest = true;
    m_Control.FireWeapon();
    EXPECT_FALSE(m_Control.m_FireRequest);
    // The clip is full only after the animation has run and the deferred actions have been carried
    // out, so the count is read after both.
    EndEvents();
    m_Actor.RunDeferredActions();
    EndEvents();
    EXPECT_EQ(pistol->GetCount(), pistol->GetWeaponTemplate()->m_ClipSize);
    EXPECT_NE(m_Control.m_Flags & C::F_WALLSNAP, 0u) << "he reloads without stepping out";
    Settle();
    m_Actor.SetWallSnap(0, false, 0);
    m_Control.m_Flags &= ~C::F_WALLSNAP;
}

// With a rifle he goes as far along the wall as with a pistol, 4, but 2.5 out of it where the
// pistol gives 1.5.
TEST_F(Cover, SteppingOutWithARifleGoesTwoAndAHalfOut)
{
    WallSnapHelper* wall = Wall(40.0f);
    Draw("Rifle", WEAPON_SLOT_SHOULDER);
    StepOut(wall, StepCase{WALL_LEFT, -4.0f, 2.5f});
}

TEST_F(Cover, TheKeyboardsReleaseWithAGunIsAtOnceAndEmptyHandsWalkOut)
{
    WallSnapHelper* wall = Wall(40.0f);
    // Empty hands, walking out: the walk-out exit, then a walk forward.
    InCover(wall, 0.0f, WALL_RIGHT);
    // The cover action is a toggle: given while he is in cover, it takes him out.
    m_Control.DispatchAction(C::INPUT_COVER);
    EXPECT_EQ(m_Control.m_Flags & C::F_WALLSNAP, 0u);
    EXPECT_EQ(m_Control.m_ClimbKind, 4);
    EXPECT_NE(m_Control.m_Flags & C::F_COVERWALKOUT, 0u);
    EXPECT_FLOAT_EQ(m_Control.m_ExitTurn, kPi * 0.5f) << "a walk-out from the right turns a quarter";
    EXPECT_FLOAT_EQ(m_Control.m_CameraHeightRate, 26.0f);
    m_Control.FinishPositionBlend();
    EXPECT_EQ(m_Control.m_CurrentMoveCommand, C::WalkCommand(MOVE_FORWARD));
    EXPECT_FALSE(m_Actor.HasFlag2(BaseActor::F2_WALL));
    EndEvents();
    m_Actor.StopCustomAnimation(0.0f);
    m_Control.m_Flags &= ~C::F_CLIMBBLENDPOS; // the blend's own end

    // A gun on the keyboard: out at once, no animation, no blend.
    Draw("Pistol", WEAPON_SLOT_PISTOL);
    // The walk-out above ended in a walk forward. Both commands are cleared so that the second
    // half starts from standing.
    m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = C::MOVE_NONE;
    InCover(wall, 0.0f, WALL_LEFT);
    // The wall is of kind 0 and does not make him crouch, so the flag is set by hand. Leaving from
    // a crouch then has to set the rate at which the camera's height changes.
    m_Control.m_Flags |= C::F_WALLSNAPCROUCH;
    m_Control.DispatchAction(C::INPUT_COVER);
    EXPECT_EQ(m_Control.m_Flags & C::F_WALLSNAP, 0u);
    EXPECT_EQ(m_Control.m_CurrentMoveCommand, C::MOVE_NONE);
    EXPECT_EQ(m_Control.m_Flags & C::F_CLIMBBLENDPOS, 0u);
    EXPECT_FALSE(m_Actor.HasFlag2(BaseActor::F2_WALL));
    EXPECT_NE(m_Control.m_Flags2 & C::F2_CAMHEIGHTRATE, 0u);
    EXPECT_FLOAT_EQ(m_Control.m_CameraHeightRate, 50.0f);
}

TEST_F(Cover, ACoverIdleDependsOnHowFarTheSnappedSideEndIs)
{
    // Where he stands and which side he is snapped to, with the idle numbers that may come up
    // there. The side is forced, so the same place can be tried as the near side and as the far
    // side.
    struct Case
    {
        const char* what;
        bool pistol;
        float x;
        int32_t side;
        std::vector<int16_t> allowed;
    };
    // The wall is 40 long: its ends at -20 and +20.
    // (the pistol is drawn for the last three)
    const Case cases[] = {
        {"empty hands 5 from the left end, snapped left", false, -15.0f, WALL_LEFT, {0, 1, 2}},
        {"empty hands 5 from the left end, snapped right", false, -15.0f, WALL_RIGHT, {1, 2}},
        {"a pistol 3 from the right end, snapped right", true, 17.0f, WALL_RIGHT, {0, 2}},
        {"a pistol 5 from the right end, snapped right", true, 15.0f, WALL_RIGHT, {1}},
        {"a pistol in the middle", true, 0.0f, WALL_LEFT, {1}},
    };
    WallSnapHelper* wall = Wall(40.0f);
    Config config;
    // The config is local to the test, and the control outlives it, so the pointer is taken back
    // on the last line.
    m_Control.m_Config = &config;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        if (k.pistol && m_Actor.m_CurrentWeapon == nullptr)
            Draw("Pistol", WEAPON_SLOT_PISTOL);
        std::vector<int16_t> seen;
        // The idle is chosen anew each time, so a row is tried 24 times. Each pick must be among
        // the allowed ones, and by the end the allowed ones must all have come up.
        for (int i = 0; i < 24; ++i)
        {
            InCover(wall, k.x, k.side);
            m_Actor.m_Move = MOVE_IDLE;
            // -1 stands for no idle chosen, so the check after the frame can tell that one was.
            m_Actor.m_IdleIndex = -1;
            // Together with the frame of 0.1 s this passes the wait of 4 s, so one call is enough
            // to start an idle.
            m_Control.m_IdleTime = 4.0f;
            m_Control.ProcessInput(nullptr, 0.1f);
            ASSERT_NE(m_Actor.m_IdleIndex, -1) << "an idle plays after 4 s";
            EXPECT_NE(std::find(k.allowed.begin(), k.allowed.end(), m_Actor.m_IdleIndex), k.allowed.end())
                << m_Actor.m_IdleIndex;
            if (std::find(seen.begin(), seen.end(), m_Actor.m_IdleIndex) == seen.end())
                seen.push_back(m_Actor.m_IdleIndex);
            EndEvents();
            m_Actor.SetWallSnap(0, false, 0);
            m_Control.m_Flags &= ~(C::F_WALLSNAP | C::F_WALLSNAPCROUCH);
            EndEvents();
        }
        EXPECT_EQ(seen.size(), k.allowed.size()) << "each allowed idle comes up";
    }
    m_Control.m_Config = nullptr;
}

TEST_F(Cover, WithoutItsExitAnimationHeStillLeavesTheWall)
{
    // A knife in low cover walks out through "Crouch_ToBox_KN_L_Walk_Out", which the figure lacks.
    WallSnapHelper* wall = Wall(40.0f, 5);
    Draw("Knife", WEAPON_SLOT_KNIFE);
    Place(Vector3(0.0f, 0.0f, 5.0f), 0.0f);
    ASSERT_TRUE(m_Control.SetCover(wall, false, nullptr, WALL_LEFT, nullptr));
    EXPECT_NE(m_Control.m_Flags & C::F_WALLSNAPCROUCH, 0u) << "low cover crouches";
    // The crouched wall state is checked only after the animation into cover has ended. The exit
    // that follows then starts from a settled crouch.
    EndEvents();
    ASSERT_TRUE(m_Actor.HasFlag2(BaseActor::F2_WALLCROUCH));
    // No wall means leave cover, and true asks for the walk-out. The call has to succeed without
    // the animation: both wall states go, and no climb command is left waiting for a blend that
    // never started.
    EXPECT_TRUE(m_Control.SetCover(nullptr, true));
    EXPECT_EQ(m_Control.m_Flags & C::F_WALLSNAP, 0u);
    EXPECT_FALSE(m_Actor.HasFlag2(BaseActor::F2_WALL)) << "not left pressed to the wall";
    EXPECT_FALSE(m_Actor.HasFlag2(BaseActor::F2_FIXEDVELOCITY));
    EXPECT_NE(C::MoveCommand(m_Control.m_CurrentMoveCommand), C::MOVE_CLIMB);
}

TEST(CoverRules, TheExitAnimationFollowsTheHandsAndTheSide)
{
    // The state of hands, wall and body, and the animation name and camera height rate that go
    // with it.
    struct Case
    {
        bool walkOut, right, knife, empty, gun, low, crouched, female;
        const char* name;
        float rate;
    };
    // A knife takes the box animation for low cover at once, whereas empty hands need low cover
    // and a crouch: low alone still gives the wall's walk-out at 26, low and crouched the box's at
    // 15. A gun walks out at 5. The knife rows and the stand-outs give -1.
    const Case cases[] = {
        {true, false, true, false, false, true, false, false, "Crouch_ToBox_KN_L_Walk_Out", -1.0f},
        {true, true, true, false, false, false, false, false, "Crouch_ToWall_KN_R_Crouch_Out", -1.0f},
        {true, false, false, true, false, true, false, false, "Crouch_ToWall_L_Walk_Out", 26.0f},
        {true, false, false, true, false, true, true, false, "Crouch_ToBox_L_Walk_Out", 15.0f},
        {true, true, false, false, true, false, false, false, "Crouch_ToWall_R_Crouch_Out", 5.0f},
        {false, false, false, false, true, false, false, false, "Crouch_ToWall_CHLOR_L_Stand_Out", -1.0f},
        {false, true, false, true, false, false, false, true, "Crouch_ToWall_R_Stand_Out_Femal", -1.0f},
        {false, false, false, true, false, false, false, false, "Crouch_ToWall_L_Stand_Out", -1.0f},
        {false, true, true, false, false, false, false, false, "Crouch_ToWall_KN_R_Stand_Out", -1.0f},
    };
    for (const Case& k : cases)
    {
        // Starts at a value that no row expects, so the function has to write the rate in each
        // case, the -1 included.
        float rate = 0.0f;
        EXPECT_STREQ(CoverExitAnimName(k.walkOut, k.right, k.knife, k.empty, k.gun, k.low, k.crouched, k.female, &rate),
                     k.name);
        EXPECT_FLOAT_EQ(rate, k.rate) << k.name;
    }
}

// ---- ladders and ledges

TEST(ClimbRules, TheLedgeDirectionsAndTheLaddersRungWindows)
{
    // On a ledge the four directions are uneven: forward spans 90 degrees around 0, each side 105,
    // and back 60 around 180. Back is kept narrow, and it is the direction that makes him let go.
    const struct
    {
        float degrees;
        uint32_t mask;
    } directions[] = {{0.0f, MOVE_FORWARD}, {44.5f, MOVE_FORWARD}, {45.5f, MOVE_RIGHT}, {149.5f, MOVE_RIGHT},
                      {150.5f, MOVE_BACK},  {209.5f, MOVE_BACK},   {210.5f, MOVE_LEFT}, {314.5f, MOVE_LEFT},
                      {315.5f, MOVE_FORWARD}};
    for (const auto& d : directions)
        EXPECT_EQ(HangDirectionClass(d.degrees * kDeg), d.mask) << d.degrees;
    // The phase is the place within the climbing loop, from 0 to 1. The two windows run from 0.1
    // to 0.225 and from 0.65 to 0.775, ends included, and lie 0.55 apart. In them a climb that is
    // no longer asked for may stop.
    const struct
    {
        float phase;
        bool rung;
    } phases[] = {{0.09f, false}, {0.1f, true},  {0.225f, true}, {0.23f, false},
                  {0.64f, false}, {0.65f, true}, {0.775f, true}, {0.78f, false}};
    for (const auto& p : phases)
        EXPECT_EQ(IsLadderRungWindow(p.phase), p.rung) << p.phase;
    // Between these phases the exit at the top uses locomotion animation 34, otherwise 38. The
    // lower limit lies between 0.373 and 0.374, the upper one between 0.875 and 0.9.
    EXPECT_TRUE(IsLadderTopRight(0.374f));
    EXPECT_TRUE(IsLadderTopRight(0.875f));
    EXPECT_FALSE(IsLadderTopRight(0.373f));
    EXPECT_FALSE(IsLadderTopRight(0.9f));
}

// Adds one ladder to the player of the cover tests. OnLadder writes the climbing state straight
// into the control, without the climb onto the ladder, so a test can begin at an exact height.
class Ladder : public Cover
{
protected:
    // On the ladder (bottom 0, top 100), still, at the height.
    void OnLadder(float y)
    {
        // A centre at 50 and a height of 100 put the ladder's bottom at 0 and its top at 100. Kind
        // 2 is a ladder, which the control climbs as m_ClimbKind 1.
        m_Helper = MakeHelper<GeomHelper>(Vector3(0.0f, 50.0f, 10.0f), Vector3(10.0f, 100.0f, 4.0f), 2, 0);
        Place(Vector3(0.0f, y, 5.0f), 0.0f);
        m_Control.m_ClimbObject = m_Helper.get();
        m_Control.m_ClimbKind = 1;
        m_Control.m_ClimbModeMove = MOVE_IDLE;
        // A negative time means that the timer is not running.
        m_Control.m_LadderSettleTime = -1.0f;
        m_Control.m_LadderPauseTime = -1.0f;
        m_Control.m_CurrentMoveCommand = C::MOVE_CLIMB;
        // The climbing loop has to be playing, since UpdateLadder goes by its phase for the rung
        // windows and for the exit at the top.
        const int32_t loop = m_Control.GetLocomotionAnim(35);
        ASSERT_GE(loop, 0);
        ASSERT_TRUE(m_Actor.StartCustomAnimation(loop, 0.0f, -1, true, 1, 0.2f, false, 0));
    }
    // Frames of the ladder while the request holds, then without it; how many ran.
    int Run(uint32_t mask, int held, int after)
    {
        // Each frame sets the request, moves the animation on and then updates the ladder.
        // UpdateControl is not called, so a blend off the ladder stays at its start. The loop ends
        // early when he leaves the ladder, so the count may be less than held + after.
        int n = 0;
        for (; n < held + after && m_Control.m_ClimbKind == 1; ++n)
        {
            m_Control.m_NextMoveCommand = n < held ? C::WalkCommand(mask) : C::MOVE_NONE;
            m_Actor.GetAnimContext().m_AnimatorContext.Update(1.0f / 60.0f);
            m_Control.UpdateLadder(1.0f / 60.0f);
        }
        return n;
    }
    float Y() { return m_Actor.GetModelNode().m_Position.y; }
    std::unique_ptr<GeomHelper> m_Helper;
};

TEST_F(Ladder, ATapDownSlidesOneStepOfThreePointSevenThenHangsStillATenthLater)
{
    OnLadder(50.0f);
    // At 60 units a second a step takes four frames.
    Run(MOVE_BACK, 1, 3);
    EXPECT_NEAR(Y(), 50.0f - 3.7f, 1e-3f);
    EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_BACK) << "the 0.1 s pause";
    EXPECT_GT(m_Control.m_LadderPauseTime, 0.0f);
    // Ten frames are about 0.167 s, enough for the pause of 0.1 s to run out.
    Run(MOVE_BACK, 0, 10);
    EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_IDLE);
    EXPECT_TRUE(m_Actor.HasFlag2(BaseActor::F2_FROZEN));
    EXPECT_NEAR(Y(), 50.0f - 3.7f, 1e-3f);
    // Held, the steps follow one another.
    Run(MOVE_BACK, 8, 20);
    EXPECT_NEAR(Y(), 50.0f - 4.0f * 3.7f, 1e-3f);
}

TEST_F(Ladder, SlidingNearTheGroundOrTheBottomDropsHimOff)
{
    // A starting height, the floor under the ladder and whether one step down makes him let go.
    struct Case
    {
        const char* what;
        float y, floor;
        bool drops;
    };
    // One step takes 3.7 off the height. From 40 he comes to 36.3, which is 3.0 above a floor at
    // 33.3 and 3.5 above one at 32.8. From 13 he comes to 9.3, under the limit of 10 above the
    // bottom; there the floor is far away, so the ladder's own end must be the cause.
    const Case cases[] = {{"3 above the ground after the step", 40.0f, 33.3f, true},
                          {"3.5 above the ground after the step", 40.0f, 32.8f, false},
                          {"within 10 of the ladder's bottom", 13.0f, -1000.0f, true}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        m_World.trace.floor = k.floor;
        OnLadder(k.y);
        // An earlier row that dropped him off left this blend flag set, and the check below would
        // then find it without a new drop.
        m_Control.m_Flags &= ~C::F_CLIMBBLENDPOS;
        Run(MOVE_BACK, 1, 20);
        EXPECT_EQ(m_Control.m_ClimbKind == 0, k.drops);
        if (k.drops)
        {
            EXPECT_NE(m_Control.m_Flags & C::F_CLIMBBLENDPOS, 0u) << "a short blend off the ladder";
            EXPECT_EQ(m_Control.m_LastClimbObject, m_Helper.get());
            EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_FALLING));
            EXPECT_FLOAT_EQ(m_Control.m_ClimbBlend.Keys[0].Rate, 10.0f);
        }
        m_Actor.SetFlag(BaseActor::F_FALLING, false);
        m_Actor.StopCustomAnimation(0.0f);
    }
}

// Long frames (a loaded machine's 0.4 s): the slide that reaches the bottom lets him go where a
// short frame's does, ten above it, not a frame's slide lower (past the foot, into the floor).
TEST_F(Ladder, ALongFramesSlideLetsGoNoLowerThanTenAboveTheBottom)
{
    m_World.trace.floor = -1000.0f;
    // At 60 units a second a frame of 0.4 s would carry him 24 units, from 20 to 4 below the
    // ladder's bottom. The slide has to be cut off at 10.
    OnLadder(20.0f);
    m_Control.m_Flags &= ~C::F_CLIMBBLENDPOS;
    float lowest = Y();
    for (int n = 0; n < 5 && m_Control.m_ClimbKind == 1; ++n)
    {
        m_Control.m_NextMoveCommand = C::WalkCommand(MOVE_BACK);
        m_Actor.GetAnimContext().m_AnimatorContext.Update(0.4f);
        m_Control.UpdateLadder(0.4f);
        // Kept over the frames, because the height at the end alone would hide a dip on the way.
        lowest = std::fmin(lowest, Y());
    }
    EXPECT_EQ(m_Control.m_ClimbKind, 0) << "he let go";
    EXPECT_GE(lowest, 10.0f - 1e-3f);
    EXPECT_LT(lowest, 20.0f) << "he slid down to it";
    m_Actor.SetFlag(BaseActor::F_FALLING, false);
    m_Actor.StopCustomAnimation(0.0f);
}

// The frame of the last slide moves him and hands him to the blend off the ladder, which moves him
// again before the world places him: his node goes into the world's update list once a frame.
TEST_F(Ladder, TheFrameThatDropsHimOffQueuesHisNodeForTheWorldOnce)
{
    VmfNode& node = m_Actor.GetModelNode();
    // He is put into the world for this test, so that moving his node queues it there as in the
    // game.
    m_World.AddNode(&node, 0);
    OnLadder(13.0f);
    // A node queued twice shows up as a failed assertion in the log, so the lines are collected
    // from here on.
    test::LogLines log;
    const float dt = 1.0f / 60.0f;
    int frames = 0;
    // Goes on until he is off the ladder and the blend after it is over, for at most 30 frames or
    // half a second.
    for (; frames < 30 && (m_Control.m_ClimbKind == 1 || (m_Control.m_Flags & C::F_CLIMBBLENDPOS) != 0); ++frames)
    {
        // The level's order: the player's input (the ladder), his control (the blend), the world.
        m_Control.m_NextMoveCommand = m_Control.m_ClimbKind == 1 ? C::WalkCommand(MOVE_BACK) : C::MOVE_NONE;
        m_Actor.GetAnimContext().m_AnimatorContext.Update(dt);
        if (m_Control.m_ClimbKind == 1 && (m_Control.m_Flags & C::F_CLIMBBLENDPOS) == 0)
            m_Control.UpdateLadder(dt);
        m_Control.UpdateControl(dt);
        m_World.Update(m_Level.m_Time, dt, 6);
    }
    EXPECT_EQ(m_Control.m_ClimbKind, 0) << "off the ladder";
    EXPECT_LT(frames, 30) << "the blend off it ends";
    EXPECT_FALSE(log.Contains("Assertion failed"));
    EXPECT_EQ(node.m_INodeFlags & INode::NOTIFY_UPDATE, 0u) << "nothing left queued after the world's update";
    // The character is destroyed in TearDown before m_World is, so his node has to leave the world
    // here.
    m_World.RemoveNode(&node);
    m_Actor.SetFlag(BaseActor::F_FALLING, false);
    m_Actor.StopCustomAnimation(0.0f);
}

// The climb moves him itself; the world's movement step must not move him too. His body gets woken
// while he climbs (his last step's motion, a push, a character beside him), and a step that took it
// would stand him on the floor again under every rung: he stays at the ladder's foot for as long as
// he climbs. Off the ladder his body moves by itself again.
TEST_F(Ladder, HisBodyStaysOutOfTheWorldsStepWhileHeClimbsWokenOrNotAndComesBackOffTheLadder)
{
    using F = NodePhysicsFlags;
    NodePhysicsController& body = m_Actor.m_MoveController;
    // With these flags his body is one the world would move. That makes it a real check that the
    // ladder takes Simulate away.
    body.m_Flags |= F::Simulate | F::Gravity | F::Collide;
    const float floor = 8.0f;
    const float dt = 1.0f / 60.0f;
    // One frame in the level's order; the world wakes his body as a neighbour does and steps it
    // when it may: it stands on the floor.
    auto frame = [&](uint32_t mask)
    {
        // A mask of 0 means no request. The ladder is updated only while no blend is running, the
        // control after it in any case.
        m_Control.m_NextMoveCommand = mask != 0 ? C::WalkCommand(mask) : C::MOVE_NONE;
        m_Actor.GetAnimContext().m_AnimatorContext.Update(dt);
        if (m_Control.m_ClimbKind == 1 && (m_Control.m_Flags & C::F_CLIMBBLENDPOS) == 0)
            m_Control.UpdateLadder(dt);
        m_Control.UpdateControl(dt);
        // Clearing this flag wakes the body. A body with Simulate still set would then be put back
        // on the floor in the same frame, so one slip during the climb shows up in the height.
        body.m_Flags &= ~F::SimulateDisabled;
        if ((body.m_Flags & F::Simulate) != 0)
        {
            m_Actor.GetModelNode().m_Position.y = floor;
            m_Actor.GetModelNode().UpdateLocalTransform();
        }
    };
    // Just above the floor, where a step of the world would pull him back down at once.
    OnLadder(floor + 1.0f);
    for (int i = 0; i < 120; ++i)
        frame(MOVE_FORWARD);
    EXPECT_EQ(m_Control.m_ClimbKind, 1);
    // A loop of one second climbs 7.399, so two seconds could give about 14.8. The check asks for
    // one and a half loops, 11.1, which leaves room for the start of the climb.
    EXPECT_GT(Y(), floor + 1.0f + 7.399f * 1.5f) << "two seconds up the ladder";
    EXPECT_EQ(body.m_Flags & F::Simulate, 0u);
    // Down again until he lets go at the foot; once the blend off the ladder is over his body is
    // his own.
    int frames = 0;
    // The climb command lasts through the ladder and through the blend off it, so the loop covers
    // both. The key is given up once he is off the ladder, and 300 frames or 5 s is the limit.
    for (; frames < 300 && C::MoveCommand(m_Control.m_CurrentMoveCommand) == C::MOVE_CLIMB; ++frames)
        frame(m_Control.m_ClimbKind == 1 ? MOVE_BACK : 0);
    ASSERT_LT(frames, 300) << "off the ladder";
    frame(0);
    EXPECT_NE(body.m_Flags & F::Simulate, 0u);
    EXPECT_FLOAT_EQ(Y(), floor);
    m_Actor.SetFlag(BaseActor::F_FALLING, false);
    m_Actor.StopCustomAnimation(0.0f);
}

TEST_F(Ladder, LettingGoOfTheUpKeyClimbsOnToARungWindowAtMostASecond)
{
    OnLadder(30.0f);
    Run(MOVE_FORWARD, 3, 0);
    ASSERT_EQ(m_Control.m_ClimbModeMove, MOVE_FORWARD);
    // Measured after the three frames with the key held, so that the distance checked is the one
    // climbed after letting go.
    const float start = Y();
    int frames = 0;
    // The bound of 120 frames only keeps the test from hanging. The limit that matters is checked
    // below: 61 frames, a second and the frame that stops.
    while (m_Control.m_ClimbModeMove == MOVE_FORWARD && frames < 120)
    {
        m_Control.m_NextMoveCommand = C::MOVE_NONE;
        m_Actor.GetAnimContext().m_AnimatorContext.Update(1.0f / 60.0f);
        m_Control.UpdateLadder(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_IDLE);
    EXPECT_LE(frames, 61);
    float time = 0.0f;
    const auto* playing = m_Actor.GetAnimContext().m_AnimatorContext.GetChannelAnimationInfo(1, 2, time);
    ASSERT_NE(playing, nullptr);
    // The phase is the time since the loop's start divided by the loop's length, the same measure
    // the rung windows are given in.
    EXPECT_TRUE(IsLadderRungWindow((time - playing->m_LoopStart) / (playing->m_LoopEnd - playing->m_LoopStart)));
    // 7.399 units for each loop of a second; the frame that stops does not move.
    EXPECT_NEAR(Y() - start, 7.399f * float(frames - 1) / 60.0f, 0.01f);
}

// Adds a ledge to the player of the cover tests. Hanging sets the state of someone at rest on it,
// and Ask then gives one frame of a direction, so that each case shows a single decision of
// UpdateHang.
class Ledge : public Cover
{
protected:
    void Hanging(float x, uint16_t flags)
    {
        // The box runs from -10 to 10 in x and from 25 to 35 in y, so the ledge's top is at 35.
        // Kind 3 is a ledge, which the control climbs as m_ClimbKind 2. The flags are what the
        // tests vary.
        m_Helper = MakeHelper<GeomHelper>(Vector3(0.0f, 30.0f, 10.0f), Vector3(20.0f, 10.0f, 4.0f), 3, flags);
        Place(Vector3(x, 10.0f, 5.0f), 0.0f);
        m_Control.m_ClimbObject = m_Helper.get();
        m_Control.m_ClimbKind = 2;
        m_Control.m_ClimbModeMove = MOVE_IDLE;
        m_Control.m_HangStepTime = 0.0f;
        m_Control.m_HangIdleDelay = -1.0f;
        // Each side has its own waiting time before the next step. Both are off here, so the first
        // request acts at once.
        m_Control.m_HangLeftDelay = m_Control.m_HangRightDelay = -1.0f;
        m_Control.m_CurrentMoveCommand = C::MOVE_CLIMB;
        m_Control.m_Flags &= ~(C::F_CLIMBBLENDPOS | C::F_SPECIALMOVE);
        m_Control.m_Flags2 &= ~C::F2_CLIMBEXIT;
        // Called without an object, so what it resets is not part of the state set above. It is
        // done for each case, so that the direction of an earlier one has no say in the next.
        ResetHangDirection();
    }
    // He faces yaw 0, so the degrees are the direction relative to the wall: 0 is up and over, 90
    // and 270 are along it, 180 is away.
    void Ask(float degrees)
    {
        m_Control.m_CameraYaw = degrees * kDeg;
        m_Control.m_MoveAngle = 0.0f;
        m_Control.m_NextMoveCommand = C::WalkCommand(MOVE_FORWARD);
        m_Control.UpdateHang(1.0f / 60.0f);
    }
    std::unique_ptr<GeomHelper> m_Helper;
};

TEST_F(Ledge, AtTheLedgesEndASideStepOnlyRestartsTheIdle)
{
    struct Case
    {
        float x, step;
    };
    // Half width 10, of which 6 are usable.
    const Case cases[] = {{0.0f, 4.875f}, {3.0f, 3.0f}, {5.6f, 0.0f}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.x);
        Hanging(k.x, 0);
        Ask(90.0f);
        // The room left is 6 - x. At 0 a full step of 4.875 fits, at 3 it is cut to the remaining
        // 3, and at 5.6 the remaining 0.4 is too little to start a step.
        if (k.step > 0.0f)
        {
            EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_LEFT);
            EXPECT_NEAR(m_Control.m_ClimbBlend.Keys[0].End.x - k.x, k.step, 1e-4f);
            EXPECT_GT(m_Control.m_HangLeftDelay, 0.0f) << "the next step that way waits";
        }
        else
        {
            EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_IDLE);
            EXPECT_FLOAT_EQ(m_Control.m_HangIdleDelay, 0.00001f) << "the idle starts next frame";
        }
        m_Actor.StopCustomAnimation(0.0f);
    }
}

TEST_F(Ledge, FlagFourForbidsClimbingUpAndFlagTwoMovingAside)
{
    struct Case
    {
        uint16_t flags;
        float degrees;
        bool moves;
    };
    // Both flags are tried with both moves, so a flag that stopped the wrong one would be noticed.
    // 0x4 leaves the side step alone and 0x2 leaves the climb up alone.
    const Case cases[] = {{0, 0.0f, true}, {0x4, 0.0f, false}, {0x2, 0.0f, true},
                          {0, 270.0f, true}, {0x2, 270.0f, false}, {0x4, 270.0f, true}};
    m_World.trace.floor = 35.0f; // the ledge's top
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.flags << " " << k.degrees);
        Hanging(0.0f, k.flags);
        Ask(k.degrees);
        if (k.degrees == 0.0f)
        {
            EXPECT_EQ(m_Control.m_ClimbKind == 0, k.moves) << "climbing up";
            if (k.moves)
            {
                EXPECT_NE(m_Control.m_Flags2 & C::F2_CLIMBEXIT, 0u);
                // The ledge's centre is at 30, so an end above that lies on the way up onto the
                // top at 35.
                EXPECT_GT(m_Control.m_ClimbBlend.Keys[0].End.y, 30.0f) << "up onto the top";
            }
        }
        else
            EXPECT_EQ(m_Control.m_ClimbModeMove == MOVE_LEFT, k.moves) << "moving aside";
        m_Actor.StopCustomAnimation(0.0f);
    }
}

TEST_F(Ledge, ClimbingUpNeedsThreeUnitsOfRoomOverTheLedge)
{
    struct Case
    {
        float wallZ;
        bool climbs;
    };
    // He hangs at z 5: the way over the ledge runs 3.4 along +z.
    const Case cases[] = {{7.9f, false}, {8.1f, true}, {1e9f, true}};
    m_World.trace.floor = 35.0f;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.wallZ);
        // At 7.9 there are 2.9 of room from z 5, which is too little. At 8.1 there are 3.1, and he
        // climbs although the sweep to 8.4 is still stopped short. A sweep that stops is thus no
        // refusal by itself; the distance it covered decides.
        m_World.trace.wallZ = k.wallZ;
        Hanging(0.0f, 0);
        Ask(0.0f);
        EXPECT_EQ(m_Control.m_ClimbKind == 0, k.climbs);
        m_Actor.StopCustomAnimation(0.0f);
    }
}

TEST_F(Ledge, MovingAwayFromTheWallLetsGo)
{
    // Without a direction key he hangs on, whichever way the camera looks.
    Hanging(0.0f, 0);
    m_Control.m_CameraYaw = 0.0f;
    m_Control.m_MoveAngle = 0.0f;
    m_Control.m_NextMoveCommand = C::MOVE_NONE;
    m_Control.UpdateHang(1.0f / 60.0f);
    EXPECT_EQ(m_Control.m_ClimbKind, 2);
    EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_IDLE);

    // Set up afresh, so that letting go is the result of this one frame and not of the frame
    // before it.
    Hanging(0.0f, 0);
    Ask(180.0f);
    EXPECT_EQ(m_Control.m_ClimbKind, 0);
    EXPECT_NE(m_Control.m_Flags & C::F_CLIMBBLENDPOS, 0u);
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_FALLING));
}

TEST_F(Ladder, APlayerSwitchedAwayOnALadderOrALedgeGoesOnClimbingWhenSwitchedBack)
{
    // What he is on when the control is released, and what must have come back after it is
    // restored.
    struct Case
    {
        const char* what;
        uint16_t helperKind;
        uint32_t command;
        uint32_t commandAfter;
        uint16_t climbKind;
    };
    // The helper's kind decides what is resumed: 2 gives a ladder, 3 a ledge, and 0 gives nothing
    // even though the command was a climb. A helper still remembered is not enough either: without
    // the climb command nothing is resumed.
    const Case cases[] = {
        {"on a ladder", 2, C::MOVE_CLIMB, C::MOVE_CLIMB, 1},
        {"hanging at a ledge", 3, C::MOVE_CLIMB, C::MOVE_CLIMB, 2},
        {"a climb onto a box is no climb to resume", 0, C::MOVE_CLIMB, C::MOVE_NONE, 0},
        {"the ladder left before the switch", 2, C::MOVE_NONE, C::MOVE_NONE, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        OnLadder(50.0f);
        // The same box serves as ladder, ledge or plain box by changing the kind in its record.
        m_Helper->m_Record.kind = k.helperKind;
        m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = k.command;
        if (k.command != C::MOVE_CLIMB)
            m_Control.m_ClimbKind = 0;
        // Values of a climb underway, which the resume starts afresh.
        m_Control.m_LadderPauseTime = 0.05f;
        m_Control.m_HangLeftDelay = 0.3f;
        m_Control.m_ClimbModeMove = MOVE_IDLE;
        ASSERT_TRUE(m_Control.ReleaseControl());
        EXPECT_EQ(m_Control.m_CurrentMoveCommand, k.command) << "the release keeps a climb";
        // Cleared between release and restore, so that the kind checked below must have been set
        // again by RestoreControlState.
        m_Control.m_ClimbKind = 0;
        m_Control.RestoreControlState(false);
        EXPECT_EQ(C::MoveCommand(m_Control.m_CurrentMoveCommand), k.commandAfter);
        EXPECT_EQ(m_Control.m_ClimbKind, k.climbKind);
        if (k.climbKind != 0)
        {
            EXPECT_EQ(m_Control.m_ClimbObject, m_Helper.get());
            EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_IDLE);
            EXPECT_FLOAT_EQ(m_Control.m_LadderPauseTime, -1.0f);
            EXPECT_FLOAT_EQ(m_Control.m_HangLeftDelay, -1.0f);
        }
        m_Actor.StopCustomAnimation(0.0f);
        m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = C::MOVE_NONE;
        m_Control.m_ClimbKind = 0;
    }
    // Resumed on the ladder, a tap down slides him one step as before the switch.
    OnLadder(50.0f);
    ASSERT_TRUE(m_Control.ReleaseControl());
    m_Control.RestoreControlState(false);
    ASSERT_EQ(m_Control.m_ClimbKind, 1);
    Run(MOVE_BACK, 1, 3);
    EXPECT_NEAR(Y(), 50.0f - 3.7f, 1e-3f);
}

TEST_F(Ladder, NearTheTopHeClimbsOutWithTheExitOfTheLoopsPhaseUnlessTheLandingIsBlocked)
{
    struct Case
    {
        float wallZ;
        bool out;
    };
    // He climbs at z 5 facing +z: the landing lies 6.493 ahead.
    const Case cases[] = {{1e9f, true}, {11.8f, false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.wallZ);
        // The landing is at z 11.493 and this wall, at 11.8, lies 0.307 beyond it, yet the exit is
        // refused. The check therefore asks for more room than the landing point itself.
        m_World.trace.wallZ = k.wallZ;
        OnLadder(80.0f);
        float phase = -1.0f;
        // The climb mode is still idle when the loop begins, hence the first three frames are let
        // through. After them an idle mode means that the exit was refused and he has stopped,
        // which ends the loop.
        for (int n = 0; n < 60 && m_Control.m_ClimbKind == 1 && (n < 3 || m_Control.m_ClimbModeMove != MOVE_IDLE); ++n)
        {
            m_Control.m_NextMoveCommand = C::WalkCommand(MOVE_FORWARD);
            m_Actor.GetAnimContext().m_AnimatorContext.Update(1.0f / 60.0f);
            float time = 0.0f;
            // Read before UpdateLadder, because that call may replace the loop with the exit
            // animation, and the choice of the exit depends on the phase just before it.
            if (const auto* a = m_Actor.GetAnimContext().m_AnimatorContext.GetChannelAnimationInfo(1, 2, time))
                phase = (time - a->m_LoopStart) / (a->m_LoopEnd - a->m_LoopStart);
            m_Control.UpdateLadder(1.0f / 60.0f);
        }
        if (k.out)
        {
            ASSERT_EQ(m_Control.m_ClimbKind, 0);
            EXPECT_EQ(m_Actor.m_CustomAnimId, m_Control.GetLocomotionAnim(IsLadderTopRight(phase) ? 34 : 38));
            EXPECT_EQ(m_Control.m_ClimbBlend.NumKeys, 2);
            // The way out has two parts: up to 16.4 below the top, at 83.6, and then forward onto
            // the landing at z 11.493.
            EXPECT_NEAR(m_Control.m_ClimbBlend.Keys[0].End.y, 100.0f - 16.4f, 1e-4f);
            EXPECT_NEAR(m_Control.m_ClimbBlend.Keys[1].End.z, 5.0f + 6.493f, 1e-3f);
            EXPECT_NE(m_Control.m_Flags2 & C::F2_CLIMBEXIT, 0u);
            EXPECT_EQ(m_Control.m_LastClimbObject, m_Helper.get());
        }
        else
        {
            EXPECT_EQ(m_Control.m_ClimbKind, 1) << "refused, he stays on the ladder";
            EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_IDLE);
            EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_SWITCHBUSY)) << "still, he is not busy";
            EXPECT_TRUE(m_Actor.HasFlag2(BaseActor::F2_FROZEN));
            // He starts at 80 and is stopped near 81.5, which is 18.5 below the top. The 0.2
            // allows for one frame of climbing, about 0.12.
            EXPECT_LT(Y(), 100.0f - 18.5f + 0.2f);
        }
        m_Control.m_Flags &= ~(C::F_CLIMBBLENDPOS | C::F_CAMPITCHBLEND);
        m_Control.m_Flags2 &= ~C::F2_CLIMBEXIT;
        m_Actor.StopCustomAnimation(0.0f);
    }
}

// ---- climbs from helpers

TEST_F(Ladder, FromTheTopAYawOfMoreThanAHundredDegreesFromTheCameraBlendsIt)
{
    struct Case
    {
        float cameraOff;
        bool blends;
    };
    const Case cases[] = {{110.0f, true}, {90.0f, false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.cameraOff);
        // On top, facing away from the ladder: turning to it is half a turn.
        m_Helper = MakeHelper<GeomHelper>(Vector3(0.0f, 50.0f, 0.0f), Vector3(10.0f, 100.0f, 4.0f), 2, 0);
        // At the height of the ladder's top and 2.5 in front of its middle, which is just outside
        // its depth of 2 to either side.
        Place(Vector3(0.0f, 100.0f, 2.5f), 0.0f);
        // A climb is refused while another is under way, so the command, the blend flag and the
        // busy flag of the row before are cleared.
        m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = C::MOVE_NONE;
        m_Control.m_Flags &= ~C::F_CAMYAWBLEND;
        m_Actor.SetFlag(BaseActor::F_BUSY, false);
        // After turning to the ladder he faces pi. The camera is set this many degrees short of
        // that, so 110 is over the limit of 100 and 90 is under it.
        m_Control.m_CameraYaw = kPi - k.cameraOff * kDeg;
        ASSERT_TRUE(m_Control.UseGeomHelperClimb(m_Helper.get()));
        EXPECT_EQ((m_Control.m_Flags & C::F_CAMYAWBLEND) != 0, k.blends);
        EXPECT_EQ(m_Control.m_ClimbKind, 1);
        EXPECT_EQ(m_Control.m_ClimbBlend.NumKeys, 2);
        EXPECT_NEAR(m_Control.m_ClimbBlend.Keys[1].End.y, 100.0f - 18.2f, 1e-4f);
        EXPECT_EQ(C::MoveCommand(m_Control.m_CurrentMoveCommand), C::MOVE_CLIMB);
        EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_BUSY));
        m_Actor.StopCustomAnimation(0.0f);
    }
}

// Another player blocks a destination when the two boxes (3 to each side, 18 up from the feet)
// overlap; touching is no overlap. Only the level's active camera asks, and only with two players.
TEST_F(Ladder, AnotherPlayerBlocksTheWayWhereTheirBoxesOverlap)
{
    OnLadder(50.0f);
    BaseCombatActor other;
    // Players are found through the level's controls. The second one needs nothing but a character
    // whose position can be read.
    m_Level.m_PlayerControls.As<ActorControl>(1).m_ControlActor = &other;
    struct Case
    {
        const char* what;
        Vector3 offset; // the other's feet from the destination
        int32_t players;
        bool active, blocked;
    };
    // Two boxes reaching 3 to each side touch at a distance of 6, and boxes 18 high touch at 18,
    // so the rows stand just inside and exactly on those limits. The last two rows keep the full
    // overlap and take away the other conditions.
    const Case cases[] = {
        {"at the same place", Vector3(0.0f, 0.0f, 0.0f), 2, true, true},
        {"5.9 aside", Vector3(5.9f, 0.0f, 0.0f), 2, true, true},
        {"6 aside", Vector3(6.0f, 0.0f, 0.0f), 2, true, false},
        {"6 behind", Vector3(0.0f, 0.0f, -6.0f), 2, true, false},
        {"17.9 above", Vector3(0.0f, 17.9f, 0.0f), 2, true, true},
        {"18 above", Vector3(0.0f, 18.0f, 0.0f), 2, true, false},
        {"17.9 below", Vector3(0.0f, -17.9f, 0.0f), 2, true, true},
        {"18 below", Vector3(0.0f, -18.0f, 0.0f), 2, true, false},
        {"not the active camera", Vector3(0.0f, 0.0f, 0.0f), 2, false, false},
        {"one player", Vector3(0.0f, 0.0f, 0.0f), 1, true, false},
    };
    // Away from the origin, so that a check which left out the destination would give wrong
    // answers.
    const Vector3 destination(1.0f, 40.0f, 2.0f);
    for (const Case& k : cases)
    {
        m_Level.m_NumPlayers = k.players;
        m_Level.SetActiveCamera(k.active ? &m_Control : nullptr);
        other.GetModelNode().m_Position = destination + k.offset;
        EXPECT_EQ(OtherPlayerInTheWay(m_Control, destination), k.blocked) << k.what;
    }
    // On the ladder a blocked step down is refused: he stays where he is.
    m_Level.m_NumPlayers = 2;
    m_Level.SetActiveCamera(&m_Control);
    // The step would take his feet from 50 to 46.3. The other's feet are at 36.3 and his box
    // reaches up to 54.3, so the two overlap at the place the step leads to.
    other.GetModelNode().m_Position = Vector3(0.0f, 50.0f - 3.7f - 10.0f, 5.0f);
    Run(MOVE_BACK, 1, 3);
    EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_IDLE);
    EXPECT_FLOAT_EQ(Y(), 50.0f);
    m_Level.SetActiveCamera(nullptr);
    // The other character is gone when this test returns, so the level must no longer point at
    // him.
    m_Level.m_PlayerControls.As<ActorControl>(1).m_ControlActor = nullptr;
    m_Level.m_NumPlayers = 0;
}

// The pause after a slide ends once it has gone below zero, not at zero.
TEST_F(Ladder, ThePauseAfterASlideEndsBelowZero)
{
    OnLadder(50.0f);
    m_Control.m_ClimbModeMove = MOVE_BACK;
    // 0.25 and 0.375 are exact in binary, so the first update leaves exactly zero and the second
    // exactly -0.125. Decimal fractions such as 0.1 could round to either side of zero.
    m_Control.m_LadderPauseTime = 0.25f;
    m_Control.m_NextMoveCommand = C::MOVE_NONE;
    m_Control.UpdateLadder(0.25f);
    EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_BACK) << "at zero";
    m_Control.m_LadderPauseTime = 0.25f;
    m_Control.UpdateLadder(0.375f);
    EXPECT_EQ(m_Control.m_ClimbModeMove, MOVE_IDLE);
    EXPECT_TRUE(m_Actor.HasFlag2(BaseActor::F2_FROZEN));
}

TEST_F(Ladder, ASecondPlayerAtTheClimbPointRefusesTheClimb)
{
    BaseCombatActor other;
    m_Level.m_NumPlayers = 2;
    m_Level.m_PlayerControls.As<ActorControl>(1).m_ControlActor = &other;
    struct Case
    {
        float dx;
        bool climbs;
    };
    // The limit here lies between 2.9 and 3.5 aside, closer than the 6 at which two players' boxes
    // would touch.
    const Case cases[] = {{0.0f, false}, {2.9f, false}, {3.5f, true}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.dx);
        m_Helper = MakeHelper<GeomHelper>(Vector3(0.0f, 50.0f, 0.0f), Vector3(10.0f, 100.0f, 4.0f), 2, 0);
        Place(Vector3(0.0f, 100.0f, 2.5f), 0.0f);
        m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = C::MOVE_NONE;
        m_Actor.SetFlag(BaseActor::F_BUSY, false);
        // The last point of the climb: below the top, over the ladder's foot.
        other.GetModelNode().m_Position = Vector3(k.dx, 100.0f - 18.2f + 1.0f, 2.0f - 5.279f);
        EXPECT_EQ(m_Control.UseGeomHelperClimb(m_Helper.get()), k.climbs);
        m_Actor.StopCustomAnimation(0.0f);
    }
    m_Level.m_PlayerControls.As<ActorControl>(1).m_ControlActor = nullptr;
    m_Level.m_NumPlayers = 0;
}

TEST_F(Cover, AVaultLandsWithItsNoiseOnlyOnGroundWithinThreeUnits)
{
    // The height of the ground below his feet at 0, and whether the landing is heard.
    struct Case
    {
        float floor;
        bool noise;
    };
    const Case cases[] = {{-1.9f, true}, {-2.1f, false}};
    // They are used for their addresses: two separate objects stand for two surfaces although both
    // hold 0.
    static const int kGround = 0, kLeft = 0; // two surfaces: the ground below and the one left
    const uint32_t left = SurfaceValueOf(&kLeft);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.floor);
        m_AI.noises.clear();
        m_World.trace.floor = k.floor;
        m_World.trace.floorSurface = &kGround;
        // The surface he left is put in first. Finding ground must replace it, and finding none
        // must leave it as it is.
        m_Actor.m_MoveController.m_LastSurface = int32_t(left);
        Place(Vector3(0.0f, 0.0f, 0.0f), 0.0f);
        m_Control.m_ClimbKind = 0;
        // The same value that climbing over a box leaves in this field, as the test of the whole
        // vault shows.
        m_Control.m_ClimbDropNoise = 76;
        m_Control.m_CurrentMoveCommand = C::MOVE_CLIMB;
        // A climb sets this flag to hold the mover still. It is set by hand here because no climb
        // was started, and the end of the blend has to clear it.
        m_Actor.m_MoveController.m_Flags |= 0x4000u;
        m_Control.FinishPositionBlend();
        EXPECT_EQ(m_AI.noises.size(), k.noise ? 1u : 0u);
        if (k.noise)
        {
            // The noise has a radius of 80 and lies 5 above the place where he stands.
            EXPECT_FLOAT_EQ(m_AI.noises[0].second, 80.0f);
            EXPECT_FLOAT_EQ(m_AI.noises[0].first.y, 5.0f);
        }
        // The landing sounds of the ground found, or of the last one when none is found.
        EXPECT_EQ(uint32_t(m_Actor.m_MoveController.m_LastSurface), k.noise ? SurfaceValueOf(&kGround) : left);
        EXPECT_EQ(m_Control.m_ClimbDropNoise, 0);
        EXPECT_EQ(m_Control.m_CurrentMoveCommand, C::MOVE_NONE);
        EXPECT_EQ(m_Actor.m_MoveController.m_Flags & 0x4000u, 0u) << "the mover moves him again";
    }
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

TEST_F(Cover, TheVaultsPoseFindsTheFloorBeyondTheBoxWhateverTheWorldCallsAStoppedSweep)
{
    // The box spans z 2 to 8 and y -0.1 to 9.9, which gives the middle near 5 and the top at 9.9
    // that are checked below. Kind 1 is a box to vault over.
    auto box = MakeHelper<GeomHelper>(Vector3(0.0f, 4.9f, 5.0f), Vector3(30.0f, 10.0f, 6.0f), 1, 0);
    m_World.trace.floor = 0.0f;
    for (const bool stoppedIsFree : {false, true})
    {
        SCOPED_TRACE(stoppedIsFree);
        m_World.trace.stopsCountAsFree = stoppedIsFree;
        bool usable = false;
        // Tries the four quarter turns until the helper accepts one, so the test does not depend
        // on which facing the helper asks for.
        for (int k = 0; k < 4 && !usable; ++k)
        {
            Place(Vector3(0.0f, 0.0f, 0.0f), float(k) * 1.5707964f);
            usable = box->CanUse(&m_Actor);
        }
        ASSERT_TRUE(usable);
        GeomUsePose pose;
        float yaw = 0.0f;
        ASSERT_TRUE(box->GetUsePose(&m_Actor, pose, yaw)) << "the sweeps come down on the floor";
        ASSERT_EQ(pose.numPoints, 2);
        EXPECT_NEAR(pose.points[0].z, 5.01f, 1e-3f) << "along to the box's middle";
        EXPECT_NEAR(pose.points[1].y, 9.9f, 1e-3f) << "over the box's top";
    }
    m_World.trace.stopsCountAsFree = false;
}

TEST_F(Cover, AVaultGoesUpToTheBoxsTopAndDownBeyondWithItsLandingNoise)
{
    // The shape's sweeps stop where they end.
    auto saved = GeomHelper::s_Sweep;
    GeomHelper::s_Sweep = [](const BaseActor*, const Vector3&, const Vector3& end, Vector3& hit)
    {
        hit = end;
        return true;
    };
    auto box = MakeHelper<GeomHelper>(Vector3(0.0f, 4.9f, 5.0f), Vector3(30.0f, 10.0f, 6.0f), 1, 0);
    bool usable = false;
    for (int k = 0; k < 4 && !usable; ++k)
    {
        Place(Vector3(0.0f, 0.0f, 0.0f), float(k) * 1.5707964f);
        usable = box->CanUse(&m_Actor);
    }
    ASSERT_TRUE(usable);
    ASSERT_TRUE(m_Control.UseGeomHelperClimb(box.get()));
    GeomHelper::s_Sweep = saved;
    EXPECT_EQ(m_Control.m_ClimbKind, 0);
    EXPECT_EQ(m_Control.m_ClimbDropNoise, 76);
    EXPECT_EQ(m_Control.m_ClimbBlend.NumKeys, 2);
    // The first point is the character's own position and not the top he passes over: 9.9 less
    // 10.6 gives -0.7.
    EXPECT_NEAR(m_Control.m_ClimbBlend.Keys[0].End.y, 9.9f - 10.6f, 1e-3f) << "the box's top less 10.6";
    EXPECT_NE(m_Control.m_Flags & C::F_CLIMBBLENDPOS, 0u);
    EXPECT_EQ(C::MoveCommand(m_Control.m_CurrentMoveCommand), C::MOVE_CLIMB);
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_BUSY));
    EXPECT_NE(m_Actor.m_MoveController.m_Flags & 0x4000u, 0u) << "the mover holds still";
    // Refused while climbing.
    EXPECT_FALSE(m_Control.UseGeomHelperClimb(box.get()));
    m_Actor.StopCustomAnimation(0.0f);
}

} // namespace
} // namespace Vesk::kavrel
