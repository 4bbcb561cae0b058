// The world wrapper on the demo level's world: rooms, rays, the ray cache and the trace budget,
// the clamp of the actor search, and the switching of lights and effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "AIWorldFixture.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "EffectSystem/IEffect.h"
#include "World/SimpleWorld.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::AIWorldTest;
using testkit::kAbove;
using testkit::kAcross;
using testkit::kBelowFloor;

TEST_F(AIWorldTest, RoomsOfThePositions)
{
    WorldWrapper& w = Wrapper();
    const int32_t hall = w.GetRoomId(InHall());
    const int32_t store = w.GetRoomId(InStore());
    ASSERT_NE(hall, -1);
    ASSERT_NE(store, -1);
    EXPECT_NE(hall, store);
    EXPECT_EQ(w.GetRoomId(Outdoors()), -1);
    struct Case
    {
        int32_t room;
        Vector3 at;
        bool inside;
    };
    const Case cases[] = {
        {-1, Outdoors(), true}, {-1, InHall(), false}, {hall, InHall(), true},
        {hall, InStore(), false}, {store, InStore(), true}, {hall, Outdoors(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.IsInRoom(c.room, c.at), c.inside) << c.room << " at " << c.at.x << "," << c.at.z;
    Box3 box{};
    w.GetRoomBox(hall, box);
    EXPECT_FLOAT_EQ(box.min.z, -10.0f * kDemoScale);
    EXPECT_FLOAT_EQ(box.max.z, 0.0f);
}

// The demo rooms' contents by mode: the door between the hall and the store, the store's window
// to the outdoors; the open ones only with flag 1; and what the wrapper hands on is what its
// portal query describes, so that the room analyzer finds the door near a point of the hall.
TEST_F(AIWorldTest, RoomObjectsAreTheRoomsPortalsByMode)
{
    WorldWrapper& w = Wrapper();
    const int32_t hall = w.GetRoomId(InHall());
    const int32_t store = w.GetRoomId(InStore());
    const uint32_t door = m_World->FindPortalByID(0x401);
    const uint32_t window = m_World->FindPortalByID(0x402);
    const uint32_t doorway = m_World->FindPortalByID(0x403); // the hall's, out into the yard
    ASSERT_NE(door, 0u);
    ASSERT_NE(window, 0u);
    ASSERT_NE(doorway, 0u);
    m_World->SetPortalOpen(door, true);
    m_World->SetPortalOpen(window, false);
    struct Case
    {
        const char* name;
        int32_t room, capacity, mode;
        uint32_t flags;
        std::vector<uint32_t> objects;
    };
    const Case cases[] = {
        {"the hall's door", hall, 8, 0, 0, {door}},
        {"the store's door", store, 8, 0, 0, {door}},
        {"the store's window", store, 8, 1, 0, {window}},
        {"the hall's doorway out into the yard", hall, 8, 1, 0, {doorway}},
        {"the open door", hall, 8, 0, 1, {door}},
        {"the shut window", store, 8, 1, 1, {}},
        {"no room to hold it", store, 0, 0, 0, {}},
        {"the outdoors", -1, 8, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        void* out[8] = {};
        const int32_t n = w.GetRoomObjects(c.room, out, c.capacity, c.mode, c.flags);
        std::vector<uint32_t> got;
        for (int32_t i = 0; i < n && i < 8; ++i)
            got.push_back(uint32_t(reinterpret_cast<uintptr_t>(out[i])));
        EXPECT_EQ(got, c.objects) << c.name;
    }
    void* out[2] = {};
    ASSERT_EQ(w.GetRoomObjects(hall, out, 2, 0, 0), 1);
    PortalInfo info;
    ASSERT_TRUE(w.GetPortal(uint32_t(reinterpret_cast<uintptr_t>(out[0])), &info));
    EXPECT_NEAR(info.center.z, 0.0f, 1e-4f);
    EXPECT_EQ(std::min(info.room1, info.room2), std::min(hall, store));
    EXPECT_EQ(std::max(info.room1, info.room2), std::max(hall, store));
    auto* rooms = TheManager().GetComponent<RoomAnalyzer>();
    ASSERT_NE(rooms, nullptr);
    // Near is within 15 units of a portal's centre on the ground plane (the door at the hall's end).
    EXPECT_TRUE(rooms->IsNearRoomPortal(hall, Vector3(0.0f, 2.0f, -1.0f) * kDemoScale));
    EXPECT_FALSE(rooms->IsNearRoomPortal(hall, Vector3(0.0f, 2.0f, -16.0f)));
    EXPECT_FALSE(rooms->IsNearRoomPortal(hall, Vector3(20.0f, 2.0f, -10.0f) * kDemoScale));
    EXPECT_FALSE(rooms->IsNearRoomPortal(store, Vector3(0.0f, 2.0f, 25.0f + 10.0f) * kDemoScale));
    // Shut, the door is no longer among the open contents.
    m_World->SetPortalOpen(door, false);
    EXPECT_EQ(w.GetRoomObjects(hall, out, 2, 0, 1), 0);
    m_World->SetPortalOpen(door, true);
}

TEST_F(AIWorldTest, PointHashesQuantiseToTenthsAndSaturate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Truncation toward zero: both sides of 0 within a tenth are 0.
    EXPECT_EQ(WorldWrapper::PointHash({0.05f, -0.05f, 0.09f}), WorldWrapper::PointHash({0.0f, 0.0f, 0.0f}));
    EXPECT_NE(WorldWrapper::PointHash({0.15f, 0.0f, 0.0f}), WorldWrapper::PointHash({0.0f, 0.0f, 0.0f}));
    // NaN counts as 0; values past the 32-bit range saturate at its ends.
    EXPECT_EQ(WorldWrapper::PointHash({nan, 0.0f, 0.0f}), WorldWrapper::PointHash({0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(WorldWrapper::PointHash({inf, 0.0f, 0.0f}), WorldWrapper::PointHash({1e30f, 0.0f, 0.0f}));
    EXPECT_EQ(WorldWrapper::PointHash({-inf, 0.0f, 0.0f}), WorldWrapper::PointHash({-1e30f, 0.0f, 0.0f}));
    EXPECT_NE(WorldWrapper::PointHash({inf, 0.0f, 0.0f}), WorldWrapper::PointHash({-inf, 0.0f, 0.0f}));
    // The products wrap: y 1.0 and x 1.0 give (10 * 214748) and (10 * 21474).
    EXPECT_EQ(WorldWrapper::PointHash({0.0f, 1.05f, 0.0f}), 10u * 214748u);
    EXPECT_EQ(WorldWrapper::PointHash({1.05f, 0.0f, 2.05f}), (10u * 21474u) ^ (20u * 21472u));
}

TEST_F(AIWorldTest, RaysHitTheFloorAndMissTheAir)
{
    WorldWrapper& w = Wrapper();
    Vector3 hitPoint{};
    EXPECT_TRUE(w.TraceRay(kAbove, kBelowFloor, 0, nullptr, &hitPoint));
    EXPECT_NEAR(hitPoint.y, 0.5f * kDemoScale, 0.01f * kDemoScale);
    EXPECT_FALSE(w.TraceRay(kAbove, kAcross, 0));
    EXPECT_TRUE(w.TraceRayWithAreas(kAbove, kBelowFloor, 0, w.GetRoomId(kAbove), w.GetRoomId(kAbove), nullptr,
                                    nullptr, nullptr));
    EXPECT_EQ(w.GetTraceCount(), 3u);
    w.UpdateAsync();
    EXPECT_EQ(w.GetTraceCount(), 0u);
}

TEST_F(AIWorldTest, CachedRaysAreReusedWithinATenthAndKeptApartByOption)
{
    WorldWrapper& w = Wrapper();
    // Ends a few hundredths apart that quantise alike, over the hall's floor and under it.
    const Vector3 past{0.01f, 0.01f, 0.01f};
    const Vector3 start = Vector3(0.0f, 3.0f, -5.0f) * kDemoScale + past;
    const Vector3 end = Vector3(0.0f, -1.0f, -5.0f) * kDemoScale + past;
    const Vector3 nudge{0.05f, 0.05f, 0.05f};
    ASSERT_EQ(WorldWrapper::PointHash(start), WorldWrapper::PointHash(start + nudge));
    ASSERT_EQ(WorldWrapper::PointHash(end), WorldWrapper::PointHash(end + nudge));
    struct Step
    {
        Vector3 start;
        Vector3 end;
        int32_t option;
        bool hit;
        uint32_t traces; // the trace count after the call
    };
    const Step steps[] = {
        {start, end, 0, true, 1},
        {start + nudge, end + nudge, 0, true, 1}, // served by the cache
        {start, end, 1, true, 2},                 // another option byte: traced
        {start, end, 0x100, true, 2},             // the same low byte as 0
        {kAbove, kAcross, 0, false, 3},
        {kAbove, kAcross, 0, false, 3},
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(w.CachedTrace(s.start, s.end, s.option), s.hit) << s.option;
        EXPECT_EQ(w.GetTraceCount(), s.traces) << s.option;
    }
    EXPECT_EQ(w.GetCacheSize(), 3u);
}

TEST_F(AIWorldTest, EndsThatHashAlikeButLieApartAreTracedAgainAndTheFirstEntryStays)
{
    WorldWrapper& w = Wrapper();
    // (-x, y, z) and (x, -y, z) share their hash for these x and y; the first ray crosses the
    // hall's air, the second goes down through its floor. Each end lies a twentieth past its
    // tenth, away from 0, where truncation keeps it.
    const float s = kDemoScale, d = 0.05f;
    const Vector3 start{d, 3.0f * s + d, -5.0f * s - d};
    const Vector3 air{-3.6f * s - d, 3.0f * s + d, -5.0f * s - d};
    const Vector3 floor{3.6f * s + d, -3.0f * s - d, -5.0f * s - d};
    ASSERT_EQ(WorldWrapper::PointHash(air), WorldWrapper::PointHash(floor));
    EXPECT_FALSE(w.CachedTrace(start, air, 0));
    EXPECT_TRUE(w.CachedTrace(start, floor, 0));
    EXPECT_EQ(w.GetTraceCount(), 2u);
    EXPECT_FALSE(w.CachedTrace(start, air, 0)) << "the first entry was kept";
    EXPECT_EQ(w.GetTraceCount(), 2u);
    EXPECT_EQ(w.GetCacheSize(), 1u);
}

// The cache keys rays by the point hashes of their ends, also where a coordinate is NaN or past
// the 32-bit range once quantised (no world: nothing is traced, the answers are stored alike).
TEST(AIWorldWrapper, CachedRaysShareAnEntryExactlyWhenTheirEndsHashAlike)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        Vector3 a;
        Vector3 b;
        bool sameKey;
    };
    const Case cases[] = {
        {{0.0f, -0.05f, 0.09f}, {0.0f, 0.05f, 0.0f}, true}, {{0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, false},
        {{0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}, false},    {{0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.0f}, false},
        {{nan, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, true},      {{0.0f, 0.0f, nan}, {0.0f, 0.0f, 0.0f}, true},
        {{1e30f, 0.0f, 0.0f}, {3e9f, 0.0f, 0.0f}, true},    {{inf, 0.0f, 0.0f}, {1e30f, 0.0f, 0.0f}, true},
        {{0.0f, -1e30f, 0.0f}, {0.0f, -3e9f, 0.0f}, true},  {{3e9f, 0.0f, 0.0f}, {-3e9f, 0.0f, 0.0f}, false},
        {{0.0f, 0.0f, 2e8f}, {0.0f, 0.0f, 3e8f}, false},
    };
    const Vector3 other{1.0f, 2.0f, 3.0f};
    for (const Case& c : cases)
    {
        ASSERT_EQ(WorldWrapper::PointHash(c.a) == WorldWrapper::PointHash(c.b), c.sameKey)
            << c.a.x << "," << c.a.z;
        // The points as the rays' ends, then as their starts.
        for (int32_t asStart = 0; asStart < 2; ++asStart)
        {
            testkit::LevelManager manager;
            WorldWrapper& w = *manager.GetComponent<WorldWrapper>();
            w.CachedTrace(asStart ? c.a : other, asStart ? other : c.a, 0);
            w.CachedTrace(asStart ? c.b : other, asStart ? other : c.b, 0);
            EXPECT_EQ(w.GetCacheSize(), c.sameKey ? 1u : 2u)
                << c.a.x << "," << c.a.y << "," << c.a.z << " start " << asStart;
        }
    }
}

// Ends apart along the height while their hashes agree (y 0.85 and -0.85, z -0.15 and 0.15) are
// traced again: the distance counts every axis.
TEST(AIWorldWrapper, EndsThatHashAlikeButDifferInHeightAreTracedAgain)
{
    const Vector3 up{0.0f, 0.85f, -0.15f}, down{0.0f, -0.85f, 0.15f}, other{1.0f, 2.0f, 3.0f};
    ASSERT_EQ(WorldWrapper::PointHash(up), WorldWrapper::PointHash(down));
    for (int32_t asStart = 0; asStart < 2; ++asStart)
    {
        testkit::LevelManager manager;
        WorldWrapper& w = *manager.GetComponent<WorldWrapper>();
        w.CachedTrace(asStart ? up : other, asStart ? other : up, 0);
        w.CachedTrace(asStart ? down : other, asStart ? other : down, 0);
        EXPECT_EQ(w.GetTraceCount(), 2u) << asStart;
        EXPECT_EQ(w.GetCacheSize(), 1u) << asStart;
    }
}

// The table's generations run out after 65535 clears and start again with every slot forgotten;
// the cache goes on storing and finding its rays across the turn.
TEST(AIWorldWrapper, TheCacheWorksOnWhenItsGenerationsGoRound)
{
    TraceCacheTable table;
    ASSERT_TRUE(table.IsReady());
    auto keyOf = [](float x, uint8_t result)
    {
        TraceCacheInfo key;
        key.start = Vector3(x, 0.0f, 0.0f);
        key.end = Vector3(x, 10.0f, 0.0f);
        key.startHash = WorldWrapper::PointHash(key.start);
        key.endHash = WorldWrapper::PointHash(key.end);
        key.result = result;
        return key;
    };
    const TraceCacheInfo kept = keyOf(1.0f, 1);
    TraceCacheTable::Lookup lookup;
    for (uint32_t clear = 0; clear < 0x10001; ++clear)
    {
        const TraceCacheInfo key = keyOf(float(clear % 7), 1);
        ASSERT_EQ(table.Read(key, lookup), -1) << clear;
        table.CountAndInsert(key, lookup);
        ASSERT_EQ(table.Read(key, lookup), 1) << clear;
        table.ClearAbove(0);
        ASSERT_EQ(table.Count(), 0u) << clear;
    }
    ASSERT_EQ(table.Read(kept, lookup), -1);
    table.CountAndInsert(kept, lookup);
    EXPECT_EQ(table.Read(kept, lookup), 1);
    EXPECT_EQ(table.Count(), 1u);
}

TEST_F(AIWorldTest, TheCacheIsClearedWhenAMissFindsMoreThan1024Entries)
{
    WorldWrapper& w = Wrapper();
    auto ray = [](int32_t i) { return Vector3{-4.0f + 0.2f * float(i % 40), 3.0f, -9.0f + 0.2f * float(i / 40)}; };
    for (int32_t i = 0; i < 1025; ++i)
        w.CachedTrace(ray(i), ray(i) + Vector3(0.0f, -0.5f, 0.0f), 0);
    EXPECT_EQ(w.GetCacheSize(), 1025u);
    const uint32_t traces = w.GetTraceCount();
    w.CachedTrace(kAbove, kBelowFloor, 7);
    EXPECT_EQ(w.GetCacheSize(), 1u);
    EXPECT_EQ(w.GetTraceCount(), traces + 1);
    // The pool was taken back with the entries: it holds a full cache again.
    for (int32_t i = 0; i < 1024; ++i)
        w.CachedTrace(ray(i), ray(i) + Vector3(0.0f, -0.5f, 0.0f), 0);
    EXPECT_EQ(w.GetCacheSize(), 1025u);
}

TEST_F(AIWorldTest, TheBudgetRefusesThe257thRayOfAStep)
{
    WorldWrapper& w = Wrapper();
    ASSERT_EQ(w.TestRay(kAbove, kBelowFloor, 0, true), 1); // cached now
    w.UpdateAsync();
    for (uint32_t i = 0; i < WorldWrapper::MAX_TRACES_PER_STEP; ++i)
        ASSERT_EQ(w.TestRay(kAbove, kAcross, 0, false), 0) << i;
    EXPECT_EQ(w.TestRay(kAbove, kBelowFloor, 0, true), -1) << "even a cached ray";
    EXPECT_EQ(w.TestRay(kAbove, kAcross, 0, false), -1);
    w.UpdateAsync();
    EXPECT_EQ(w.TestRay(kAbove, kBelowFloor, 0, false), 1);
}

TEST_F(AIWorldTest, LightsAndEffectsThatDoNotExistAreRefused)
{
    WorldWrapper& w = Wrapper();
    EXPECT_FALSE(w.SwitchLight(0xDEAD, false));
    EXPECT_FALSE(w.SetEffectVisible(0xDEAD, false));
    EXPECT_EQ(w.GetObjectModelName(0xDEAD), nullptr);
    EXPECT_LE(w.GetLightLevel(InHall()), 1.0f);
}

// A world whose traces all go to one collider of the test's.
template <class Collider> class ColliderWorld : public SimpleWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &collider; }
    Collider collider;
};

// A manager whose level plays in the given world, and its world wrapper.
struct WrapperIn
{
    explicit WrapperIn(IWorld* world)
    {
        level.world = world;
        manager.SetLevel(&level);
    }
    WorldWrapper& Wrapper() { return *manager.GetComponent<WorldWrapper>(); }
    testkit::WorldLevel level;
    testkit::LevelManager manager;
};

// A world with one light and one effect, recording the switches it is sent.
class LitWorld : public SimpleWorld
{
public:
    struct Effect : IEffect
    {
        void DeleteThis() override {}
        EffectInterface* GetDefinition() override { return nullptr; }
    };
    WorldHandle FindLight(uint32_t id) override
    {
        return id == MakeFourCC('L', 'A', 'M', 'P') ? 7 : id == MakeFourCC('G', 'O', 'N', 'E') ? VESK_INVALID : 0;
    }
    void EnableLight(WorldHandle light, bool on) override { switched.push_back({light, on}); }
    IEffect* FindEffect(uint32_t code) override
    {
        return code == MakeFourCC('S', 'M', 'O', 'K') ? &effect : nullptr;
    }
    std::vector<std::pair<WorldHandle, bool>> switched;
    Effect effect;
};

TEST(AIWorldWrapper, LightsAndEffectsAreSwitchedByTheirCodes)
{
    LitWorld world;
    WrapperIn in(&world);
    WorldWrapper& w = in.Wrapper();
    EXPECT_TRUE(w.SwitchLight(MakeFourCC('L', 'A', 'M', 'P'), false));
    EXPECT_TRUE(w.SwitchLight(MakeFourCC('L', 'A', 'M', 'P'), true));
    EXPECT_FALSE(w.SwitchLight(MakeFourCC('G', 'O', 'N', 'E'), true)); // the world's "none"
    EXPECT_FALSE(w.SwitchLight(MakeFourCC('N', 'O', 'N', 'E'), true));
    const std::vector<std::pair<WorldHandle, bool>> expected = {{7, false}, {7, true}};
    EXPECT_EQ(world.switched, expected);

    // Hiding sets the disabled flag alone; showing clears it alone.
    world.effect.m_Flags = EFFECT_FLAG_LOOP;
    EXPECT_TRUE(w.SetEffectVisible(MakeFourCC('S', 'M', 'O', 'K'), false));
    EXPECT_EQ(world.effect.m_Flags, uint32_t(EFFECT_FLAG_LOOP | EFFECT_FLAG_DISABLED));
    EXPECT_TRUE(w.SetEffectVisible(MakeFourCC('S', 'M', 'O', 'K'), true));
    EXPECT_EQ(world.effect.m_Flags, uint32_t(EFFECT_FLAG_LOOP));
    EXPECT_FALSE(w.SetEffectVisible(MakeFourCC('N', 'O', 'N', 'E'), false));
}

// A collider that keeps the leg callback of a sound query and answers a fixed value.
class SoundCollider : public ITraceCollision
{
public:
    float GetAreaPathDistance(const Vector3*, const Vector3*, float maxDistance, PortalPassCallback callback,
                              AreaHandle, AreaHandle, Vector3*) override
    {
        asked = maxDistance;
        legs = callback;
        return 7.5f;
    }
    float asked = -1.0f;
    PortalPassCallback legs = nullptr;
};

using SoundWorld = ColliderWorld<SoundCollider>;

// Each leg of a door-damped sound takes its length off what is left; a closed portal then
// scales the rest by the closed-portal factor; once less than a millionth is left, the sound
// stops with nothing left.
TEST(AIWorldWrapper, DoorDampedSoundLosesEachLegAndIsScaledAtClosedPortals)
{
    SoundWorld world;
    WrapperIn in(&world);
    WorldWrapper& w = in.Wrapper();
    EXPECT_FLOAT_EQ(w.DoorDampedSoundDistance({0, 0, 0}, {20, 0, 0}, 40.0f), 7.5f);
    EXPECT_FLOAT_EQ(world.collider.asked, 40.0f);
    const PortalPassCallback leg = world.collider.legs;
    ASSERT_NE(leg, nullptr);

    const Vector3 a(0, 0, 0), b(3, 0, 4), c(3, 0, 14);
    float open = 40.0f;
    EXPECT_EQ(leg(&a, &b, 0, 1.0f, &open), 1);
    EXPECT_FLOAT_EQ(open, 35.0f);
    float closed = 35.0f;
    EXPECT_EQ(leg(&b, &c, 1, 1.0f, &closed), 1);
    float through = 25.0f;
    EXPECT_EQ(leg(&b, &c, 0, 1.0f, &through), 1);
    const float factor = closed / 15.0f;
    EXPECT_FLOAT_EQ(through, 15.0f);
    EXPECT_GT(factor, 0.0f);
    EXPECT_LT(factor, 1.0f);

    struct Case
    {
        float budget;
        uint8_t result;
        float left;
    };
    // A leg of length 5: what stays above a millionth goes on, the rest stops at 0.
    for (const Case& k : {Case{5.0f + 2e-6f, 1, 2e-6f}, Case{5.0f, 0, 0.0f}, Case{4.0f, 0, 0.0f}})
    {
        float budget = k.budget;
        EXPECT_EQ(leg(&a, &b, 0, 1.0f, &budget), k.result) << k.budget;
        EXPECT_NEAR(budget, k.left, 1e-6f) << k.budget;
    }
    float unused = 10.0f;
    EXPECT_EQ(leg(nullptr, &b, 0, 1.0f, &unused), 0);
    EXPECT_EQ(leg(&a, nullptr, 0, 1.0f, &unused), 0);
}

// A collider whose record trace notes the record it is given and writes one back.
class RecordCollider : public ITraceCollision
{
public:
    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t mask, TraceResult& result,
                  const TraceFilter*, INode* const*) override
    {
        given = result;
        from = start;
        towards = direction;
        asked = length;
        givenMask = mask;
        result.Position = Vector3(4.0f, 5.0f, 6.0f);
        if (result.Normal != nullptr)
            *result.Normal = Vector3(0.0f, 1.0f, 0.0f);
        result.Part = 9;
        result.HitFlags = 0x20;
        result.HitNode = hitNode;
        return true;
    }
    TraceResult given;
    Vector3 from, towards;
    float asked = 0.0f;
    int32_t givenMask = 0;
    INode* hitNode = nullptr;
};

using RecordWorld = ColliderWorld<RecordCollider>;

// The record trace hands the collider the caller's point, normal and words as they are, counts one
// trace, and copies the point and the words back; the fifth word says whether a node was hit.
TEST(AIWorldWrapper, ARecordTraceCarriesTheCallersRecordBothWays)
{
    RecordWorld world;
    WrapperIn in(&world);
    WorldWrapper& w = in.Wrapper();
    Vector3 normal(0.0f, 0.0f, 0.0f);
    TraceInfo info;
    info.position = Vector3(1.0f, 2.0f, 3.0f);
    info.normal = &normal;
    info.words[0] = 1;
    info.words[1] = 2;
    info.words[2] = 3;
    info.words[3] = 4;
    info.words[4] = 5;
    EXPECT_TRUE(w.TraceWithInfo({0, 1, 0}, {0, -1, 0}, 12.0f, 0x31, info));
    const TraceResult& given = world.collider.given;
    EXPECT_FLOAT_EQ(given.Position.y, 2.0f);
    EXPECT_EQ(given.Normal, &normal);
    EXPECT_EQ(given.Part, 1);
    EXPECT_EQ(given.HitFlags, 2u);
    EXPECT_EQ(given.User[0], 3u);
    EXPECT_EQ(given.User[1], 4u);
    EXPECT_FLOAT_EQ(world.collider.towards.y, -1.0f);
    EXPECT_FLOAT_EQ(world.collider.asked, 12.0f);
    EXPECT_EQ(world.collider.givenMask, 0x31);
    EXPECT_EQ(w.GetTraceCount(), 1u);

    EXPECT_FLOAT_EQ(info.position.x, 4.0f);
    EXPECT_FLOAT_EQ(normal.y, 1.0f);
    const uint32_t missed[5] = {9, 0x20, 3, 4, 0};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(info.words[i], missed[i]) << i;
    // A node hit is the fifth word's 1.
    auto* const node = reinterpret_cast<INode*>(uintptr_t(0x40));
    world.collider.hitNode = node;
    EXPECT_TRUE(w.TraceWithInfo({0, 1, 0}, {0, -1, 0}, 12.0f, 0x31, info));
    EXPECT_EQ(info.words[4], 1u);
}

// A world that records what its collider is asked, for the actor search.
class CountingCollider : public ITraceCollision
{
public:
    int32_t CollectRoomObjects(const Vector3*, float, void** out, int32_t capacity, int32_t mask,
                               PortalPassCallback, const void*, float* distances) override
    {
        lastCapacity = capacity;
        lastMask = mask;
        // With a limit, one entry more is written than the count answered.
        const int32_t count = limit >= 0 && limit < capacity ? limit : capacity;
        const int32_t written = count < capacity ? count + 1 : count;
        for (int32_t i = 0; i < written; ++i)
        {
            out[i] = reinterpret_cast<void*>(uintptr_t(0x1000 + 16 * i));
            if (distances != nullptr)
                distances[i] = float(i);
        }
        return count;
    }
    int32_t lastCapacity = -1;
    int32_t lastMask = -1;
    int32_t limit = -1;
};

using CountingWorld = ColliderWorld<CountingCollider>;

TEST(AIWorldWrapper, TheActorSearchTakesAtMost256AndKeepsOnlyNodesWithActors)
{
    CountingWorld world;
    WrapperIn in(&world);
    WorldWrapper& w = in.Wrapper();
    // Every other node has an actor.
    auto* const marker = reinterpret_cast<Actor*>(uintptr_t(0x10));
    w.SetActorLookup([marker](INode* node) { return (uintptr_t(node) / 16) % 2 == 0 ? marker : nullptr; });
    std::vector<Actor*> actors(1000);
    std::vector<float> distances(1000, -1.0f);
    const int32_t found = w.FindActorsInRange({0, 0, 0}, 10.0f, actors.data(), 1000, nullptr, distances.data());
    EXPECT_EQ(world.collider.lastCapacity, 256);
    EXPECT_EQ(world.collider.lastMask, 4);
    EXPECT_EQ(found, 128);
    EXPECT_FLOAT_EQ(distances[1], 2.0f);
    EXPECT_FLOAT_EQ(distances[128], -1.0f);
    EXPECT_EQ(w.FindActorsInRange({0, 0, 0}, 10.0f, actors.data(), 3, nullptr, nullptr), 2);
    // Only the nodes the collider counts are looked at (the fifth one written here is not).
    world.collider.limit = 4;
    EXPECT_EQ(w.FindActorsInRange({0, 0, 0}, 10.0f, actors.data(), 10, nullptr, nullptr), 2);

    // The plain collection hands on the collider's answer with the caller's capacity and kinds.
    void* nodes[10] = {};
    float nodeDistances[10] = {};
    EXPECT_EQ(w.CollectObjects({0, 0, 0}, 10.0f, nodes, 10, 2, nullptr, nodeDistances), 4);
    EXPECT_EQ(world.collider.lastCapacity, 10);
    EXPECT_EQ(world.collider.lastMask, 2);
    EXPECT_EQ(nodes[3], reinterpret_cast<void*>(uintptr_t(0x1030)));
    EXPECT_EQ(w.CollectObjects({0, 0, 0}, 10.0f, nullptr, 10, 2, nullptr, nodeDistances), 0);
}

} // namespace
} // namespace Vesk::kavrel::ai
