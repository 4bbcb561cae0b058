// The physics manager object: step rates, gravity, shape names, wind, release queues, geometry
// pools, controllers, shape parameters of every kind, the memory space and the interface
// defaults of physics controllers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "Core/MSpace.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/tests/PhysicsTestSupport.h"
#include "UI/ConVar.h"
#include "World/NodePhysicsController.h"
#include "tests/support/LogLines.h"

namespace Vesk
{
namespace
{

using test::LogLines;
using test::Manager;
using ShapeParams = TPhysicsManager::ShapeParams;
using ModelParameterEx = TPhysicsManager::ModelParameterEx;

// Compares component by component, so the tolerance is a bound per axis and not on the length of
// the difference. The checks are non-fatal: a wrong vector is reported with its label and the
// calling test runs on.
void ExpectNear(const Vector3& expected, const Vector3& actual, float tolerance, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

// Sets a console variable for the scope.
struct ScopedFloat
{
    ConVar& var;
    float old;
    // The old value is read in the initializer list, before the body overwrites the variable. The
    // destructor puts it back even when a failed ASSERT leaves the test early, so later tests
    // don't inherit the changed setting.
    ScopedFloat(ConVar& v, float value) : var(v), old(v.GetFloat()) { var.SetFloat(value); }
    ~ScopedFloat() { var.SetFloat(old); }
};

// --- Rates, gravity, names ---------------------------------------------------------------------

TEST(PhysicsManagerTest, StepRatesByControllerClass)
{
    const struct
    {
        uint32_t classId;
        int32_t rate;
    } cases[] = {{1, -1}, {2, 80}, {3, 65}, {4, 80}, {5, 80}, {6, -1}, {7, -1}, {0, -1}, {9, -1}};
    // Classes without a step rate give -1, and so do the ids 0 and 9, so a caller has to test for
    // -1 before dividing by the rate.
    for (const auto& c : cases)
        EXPECT_EQ(c.rate, Manager().GetStepRate(c.classId)) << c.classId;
    // The rate is cut to a whole number, not rounded: 79.9 gives 79. The variable is read on each
    // call, so the change shows at once.
    ScopedFloat fps(ph_fps, 79.9f);
    EXPECT_EQ(79, Manager().GetStepRate(5));
    // A float of 1e20 doesn't fit an int32, and converting it directly would be undefined. The
    // rate has to stop at the largest int32. The scope object still restores the value from before
    // 79.9, since it saved that one.
    ph_fps.SetFloat(1e20f);
    EXPECT_EQ(2147483647, Manager().GetStepRate(5));
}

TEST(PhysicsManagerTest, GravityByControllerClass)
{
    // The three variables get three different values, so a class that reads the wrong variable
    // fails the table. Class 6 must still give -98.1, which is none of them, and classes 7 and 99
    // give no gravity at all.
    ScopedFloat gravity(ph_gravity, -50.0f);
    ScopedFloat actor(ph_actor_gravity, -40.0f);
    ScopedFloat vehicle(ph_vehicle_gravity, -30.0f);
    const struct
    {
        uint32_t classId;
        float y;
    } cases[] = {{1, -40.0f}, {2, -50.0f}, {3, -50.0f}, {5, -50.0f},
                 {4, -30.0f}, {6, -98.1f}, {7, 0.0f},   {99, 0.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(Vector3(0.0f, c.y, 0.0f), Manager().GetGravity(c.classId)) << c.classId;
}

TEST(PhysicsManagerTest, ShapeNamesAndGeometryNames)
{
    // Names match whatever their case, and two kinds have a second name: "capsule" means the same
    // as "capsuley" (3), and "cylindery" the same as "cylinder" (6). Other names, the empty one
    // included, give -1.
    const struct
    {
        const char* name;
        int32_t kind;
    } kinds[] = {{"box", 0},       {"SPHERE", 1},   {"capsulex", 2}, {"capsuley", 3},
                 {"CAPSULE", 3},   {"capsuleZ", 4}, {"chair", 5},    {"cylinder", 6},
                 {"Cylindery", 6}, {"box2", 7},     {"box3", -1},    {"", -1}};
    for (const auto& k : kinds)
        EXPECT_EQ(k.kind, Manager().ShapeKindByName(k.name)) << k.name;

    // This lookup knows fewer names than the one for shape kinds. "capsule" gives a geometry of
    // the cylinder class here, while "capsuley", a valid shape kind above, gives none.
    const struct
    {
        const char* name;
        int32_t classId; // 0: none
    } geoms[] = {{"box", COLOBJ_CLASSID_BOX},
                 {"Sphere", COLOBJ_CLASSID_SPHERE},
                 {"capsule", COLOBJ_CLASSID_CYLINDER},
                 {"CYLINDER", COLOBJ_CLASSID_CYLINDER},
                 {"capsuley", 0},
                 {"plane", 0}};
    for (const auto& g : geoms)
    {
        CollisionGeom* geom = Manager().CreateCollisionGeomByName(g.name, true);
        if (g.classId == 0)
        {
            EXPECT_EQ(nullptr, geom) << g.name;
            continue;
        }
        // Fatal, because the next line reads through the pointer. The names that must give nothing
        // have already left through the continue, so they never get to DisposeGeom.
        ASSERT_NE(nullptr, geom) << g.name;
        EXPECT_EQ(g.classId, geom->ClassID) << g.name;
        Manager().DisposeGeom(geom);
    }
}

// --- Wind --------------------------------------------------------------------------------------

TEST(PhysicsManagerTest, WindTablePeaksAtOne)
{
    WindPresetParams params{0, nullptr, nullptr};
    Vector3 out;
    Manager().GetWindPreset(0, params, out); // builds the table
    ASSERT_TRUE(Manager().IsWindTableBuilt());
    float largest = 0.0f;
    // The loop checks both sides of the scaling: no entry may exceed 1 in size, and the largest
    // must come to 1. The upper bound alone would also pass for a table of zeros.
    for (int i = 0; i < 1024; ++i)
    {
        EXPECT_LE(std::fabs(Manager().GetWindTable()[i]), 1.0f);
        largest = std::fmax(largest, std::fabs(Manager().GetWindTable()[i]));
    }
    EXPECT_FLOAT_EQ(1.0f, largest);
}

TEST(PhysicsManagerTest, WindStepsFollowTheTableAndNoWaveGrowsBeyondOne)
{
    TPhysicsManager& m = Manager();
    // A step of zero length comes first, then the time is noted, so that the comparison below
    // measures the long step alone.
    m.UpdateWind(0.0f);
    // A long step counts as 0.3 s.
    const float before = m.GetWindTime();
    m.UpdateWind(2.0f);
    EXPECT_FLOAT_EQ(before + 0.3f, m.GetWindTime());

    // Every third step is 0.3 s and the others 0.05 s, which makes 134 x 0.3 + 266 x 0.05 = 53.5 s
    // in all. That moves the table index on by about 107 entries and lets the waves grow far
    // enough to meet the length limit.
    for (int step = 0; step < 400; ++step)
    {
        // The waves are copied before the step, because each expected value is the previous wave
        // plus one increment.
        Vector3 old[NUM_WIND_WAVES];
        for (uint32_t i = 0; i < NUM_WIND_WAVES; ++i)
            old[i] = m.GetWindWave(i);
        const float s = step % 3 == 0 ? 0.3f : 0.05f;
        m.UpdateWind(s);
        // The index moves by two entries per whole second and stands still in between: at 5.9 s
        // the base is 10. The time is read after UpdateWind, so the expected entry belongs to the
        // already advanced time.
        const int32_t base = int32_t(m.GetWindTime()) * 2;
        for (uint32_t i = 0; i < NUM_WIND_WAVES; ++i)
        {
            // Unsigned arithmetic lets the index wrap, and the mask brings it into the 1024
            // entries. The z component reads half a table behind x: for n = 3, n - 512 wraps below
            // zero and the mask gives 515.
            const uint32_t n = uint32_t(int32_t(i) + base);
            Vector3 expected = old[i] + Vector3(m.GetWindTable()[n & 1023u] * s, 0.0f,
                                                m.GetWindTable()[(n - 512u) & 1023u] * s);
            // Only waves longer than 1 are scaled, and they keep their direction: (0.8, 0, 0.8)
            // has a squared length of 1.28 and becomes about (0.707, 0, 0.707). Shorter ones stay
            // as they are, so the limit never lengthens a wave.
            if (expected.GetSquaredLength() > 1.0f)
                expected *= 1.0f / expected.GetLength();
            const Vector3& wave = m.GetWindWave(i);
            ExpectNear(expected, wave, 1e-6f, "wave");
            EXPECT_EQ(0.0f, wave.y);
            EXPECT_LE(wave.GetLength(), 1.0f + 1e-6f);
        }
    }
}

TEST(PhysicsManagerTest, WindPresetsScaleTheDirectionByAWavesStrength)
{
    TPhysicsManager& m = Manager();
    bool negative = false, positive = false;
    // Steps until x values of both signs have turned up among the waves, because preset 1 treats
    // the two signs differently. The limit of 200 steps ends the search if one sign never appears,
    // and the ASSERT then reports it.
    for (int step = 0; step < 200 && !(negative && positive); ++step)
    {
        m.UpdateWind(0.3f);
        for (uint32_t i = 0; i < NUM_WIND_WAVES; ++i)
        {
            const Vector3 wave = m.GetWindWave(i);
            negative = negative || wave.x < 0.0f;
            positive = positive || wave.x > 0.0f;
        }
    }
    ASSERT_TRUE(negative && positive);
    // The direction is given a length of 4 on purpose. Preset 1 must use only where it points, so
    // the length must not show in the result.
    const Vector3 direction(0.0f, 0.0f, 4.0f), zero(0.0f, 0.0f, 0.0f);
    for (uint32_t i = 0; i < NUM_WIND_WAVES; ++i)
    {
        Vector3 wave, scaled, still;
        m.GetWindPreset(0, WindPresetParams{i, nullptr, nullptr}, wave);
        EXPECT_EQ(m.GetWindWave(i), wave);
        m.GetWindPreset(1, WindPresetParams{i, nullptr, &direction}, scaled);
        // The strength is the x component of the wave. With x = 0.25 the result is (0, 0, 0.25)
        // and not (0, 0, 1), so the direction is brought to unit length first. A negative x gives
        // no wind instead of wind blowing backwards.
        EXPECT_EQ(wave.x < 0.0f ? zero : Vector3(0.0f, 0.0f, wave.x), scaled) << i;
        // A zero direction has no unit vector. The preset must give zero here and not the NaN that
        // a division by its length would bring.
        m.GetWindPreset(1, WindPresetParams{i, nullptr, &zero}, still);
        EXPECT_EQ(zero, still);
    }
}

TEST(PhysicsManagerTest, BadWindQueriesWriteNothingAndWarn)
{
    // The output starts with a value that no query here would produce, so any write in a refused
    // query shows up.
    const Vector3 sentinel(7.0f, 7.0f, 7.0f), direction(1.0f, 0.0f, 0.0f);
    const struct
    {
        uint32_t mode;
        WindPresetParams params;
        const char* warning;
    } cases[] = {
        {0, {16, nullptr, nullptr}, "WARNING: Wind wave 16 is beyond the 16 waves"},
        {1, {4000000000u, nullptr, &direction}, "WARNING: Wind wave 4000000000 is beyond"},
        {1, {3, nullptr, nullptr}, "WARNING: Wind preset 1 needs a direction"},
        {2, {0, nullptr, &direction}, "WARNING: Bad wind preset 2"},
    };
    for (const auto& c : cases)
    {
        // Each case has its own log, so a warning from an earlier row can't satisfy the check of a
        // later one.
        LogLines log;
        Vector3 out = sentinel;
        Manager().GetWindPreset(c.mode, c.params, out);
        EXPECT_EQ(sentinel, out) << c.warning;
        EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
    }
}

// --- Geometries and their pools ----------------------------------------------------------------

TEST(PhysicsManagerTest, GeometriesAreMadeAsTheirClassAndComeBackWhereTheyCameFrom)
{
    // Pool use is compared with the counts at the start, so the test looks at changes and doesn't
    // need the pools to be empty.
    const PhysicsPoolCounts empty = GetPhysicsPoolCounts();
    const struct
    {
        uint32_t classId;
        // A pointer to member picks the counter that belongs to the class, which lets one loop
        // serve three pools. In the checks below, .* binds tighter than +, so one is added to the
        // count and not to the pointer.
        uint32_t PhysicsPoolCounts::*pool;
    } cases[] = {{COLOBJ_CLASSID_SPHERE, &PhysicsPoolCounts::spheres},
                 {COLOBJ_CLASSID_BOX, &PhysicsPoolCounts::boxes},
                 {COLOBJ_CLASSID_CYLINDER, &PhysicsPoolCounts::cylinders}};
    for (const auto& c : cases)
    {
        CollisionGeom* pooled = Manager().CreateCollisionGeom(c.classId, true);
        // The pooled and the heap geometry exist at the same time, yet the pool count rises by one
        // only. DisposeGeom isn't told which is which and has to find the origin by itself.
        CollisionGeom* heap = Manager().CreateCollisionGeom(c.classId, false);
        ASSERT_NE(nullptr, pooled);
        ASSERT_NE(nullptr, heap);
        EXPECT_EQ(int32_t(c.classId), pooled->ClassID);
        EXPECT_NE(nullptr, pooled->Ops);
        EXPECT_EQ(empty.*c.pool + 1, GetPhysicsPoolCounts().*c.pool);
        Manager().DisposeGeom(heap); // freed to the heap: the pool is not touched
        EXPECT_EQ(empty.*c.pool + 1, GetPhysicsPoolCounts().*c.pool);
        Manager().DisposeGeom(pooled);
        EXPECT_EQ(empty.*c.pool, GetPhysicsPoolCounts().*c.pool);
    }
    // A new box has zero size and a new cylinder lies along axis 2, that is z. Code that makes a
    // geometry has to fill in the real values before it is used for collision.
    auto* box = static_cast<CollisionGeomBox*>(Manager().CreateCollisionGeom(COLOBJ_CLASSID_BOX, true));
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), box->Size);
    auto* cylinder =
        static_cast<CollisionGeomCylinder*>(Manager().CreateCollisionGeom(COLOBJ_CLASSID_CYLINDER, true));
    EXPECT_EQ(2, cylinder->Axis);
    Manager().DisposeGeom(box);
    Manager().DisposeGeom(cylinder);

    LogLines log;
    EXPECT_EQ(nullptr, Manager().CreateCollisionGeom(COLOBJ_CLASSID_MESH, true));
    EXPECT_TRUE(log.Contains("WARNING: Unknown collision geometry class 5"));
    EXPECT_EQ(nullptr, Manager().CreateComplexGeom(8, true));
    EXPECT_TRUE(log.Contains("WARNING: Unknown physics shape kind 8"));
    // The plane lives on the stack, so disposal must not free it or put it in a pool. DisposeGeom
    // knows no class 4, warns and leaves the object alone.
    CollisionGeomPlane plane;
    InitCollisionGeom(&plane);
    Manager().DisposeGeom(&plane);
    EXPECT_TRUE(log.Contains("WARNING: Unknown collision geometry class 4 is not disposed"));
}

TEST(PhysicsManagerTest, CompoundsOfEachKindAndTheirPartsGoInOneFlush)
{
    const PhysicsPoolCounts empty = GetPhysicsPoolCounts();
    // Kinds 0 to 4 come back as one plain geometry, the three capsule kinds all as cylinders.
    // Kinds 5 to 7 become a compound of two parts, of which the second is a box each time.
    const struct
    {
        uint32_t kind;
        int32_t classId;
        int32_t firstPart;
    } cases[] = {{0, COLOBJ_CLASSID_BOX, 0},
                 {1, COLOBJ_CLASSID_SPHERE, 0},
                 {2, COLOBJ_CLASSID_CYLINDER, 0},
                 {3, COLOBJ_CLASSID_CYLINDER, 0},
                 {4, COLOBJ_CLASSID_CYLINDER, 0},
                 {5, COLOBJ_CLASSID_COMPLEX, COLOBJ_CLASSID_BOX},
                 {6, COLOBJ_CLASSID_COMPLEX, COLOBJ_CLASSID_CYLINDER},
                 {7, COLOBJ_CLASSID_COMPLEX, COLOBJ_CLASSID_BOX}};
    for (const auto& c : cases)
    {
        for (bool fromPool : {true, false})
        {
            CollisionGeom* geom = Manager().CreateComplexGeom(c.kind, fromPool);
            ASSERT_NE(nullptr, geom) << c.kind;
            EXPECT_EQ(c.classId, geom->ClassID) << c.kind;
            if (c.classId == COLOBJ_CLASSID_COMPLEX)
            {
                auto* compound = static_cast<CollisionGeomComplex*>(geom);
                EXPECT_EQ(2, compound->Count);
                EXPECT_EQ(c.firstPart, compound->Geoms[0]->ClassID);
                EXPECT_EQ(COLOBJ_CLASSID_BOX, compound->Geoms[1]->ClassID);
                EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), compound->Offsets[1]);
                // With fromPool false only the parts come from the heap, so the count is 1 in both
                // rounds. It also requires that no other compound is alive when this test runs.
                EXPECT_EQ(1u, GetPhysicsPoolCounts().compounds); // always from its pool
            }
            // Only the compound is queued, not its parts. After a single flush the queue must be
            // empty and all four counts back at the start, so the parts have to be released in the
            // same pass and not be left for the next one.
            Manager().QueueReleaseGeom(geom);
            Manager().FlushReleases();
            EXPECT_EQ(0u, Manager().GetNumQueuedGeoms());
            const PhysicsPoolCounts now = GetPhysicsPoolCounts();
            EXPECT_EQ(empty.boxes, now.boxes) << c.kind;
            EXPECT_EQ(empty.spheres, now.spheres) << c.kind;
            EXPECT_EQ(empty.cylinders, now.cylinders) << c.kind;
            EXPECT_EQ(empty.compounds, now.compounds) << c.kind;
        }
    }
}

TEST(PhysicsManagerTest, HalfMadeCompoundQueuesItsFirstPartAndGivesNothing)
{
    const uint32_t capacity = GetPhysicsPoolCapacities().boxes;
    std::vector<CollisionGeom*> boxes;
    // Leaves exactly one free slot. The compound of two boxes then gets its first box and fails on
    // the second, which is the half-made state this test is about.
    while (GetPhysicsPoolCounts().boxes < capacity - 1)
        boxes.push_back(Manager().CreateCollisionGeom(COLOBJ_CLASSID_BOX, true));
    EXPECT_EQ(nullptr, Manager().CreateComplexGeom(PHYSICS_SHAPE_BOX2, true));
    EXPECT_EQ(1u, Manager().GetNumQueuedGeoms()); // the first box
    EXPECT_EQ(0u, GetPhysicsPoolCounts().compounds);
    // The queued first box keeps its slot until the flush, so the pool still counts as full
    // although the caller got nothing. After FlushReleases the count drops back to capacity - 1.
    EXPECT_EQ(capacity, GetPhysicsPoolCounts().boxes);
    // A full pool gives nothing, the heap still does.
    EXPECT_EQ(nullptr, Manager().CreateCollisionGeom(COLOBJ_CLASSID_BOX, true));
    CollisionGeom* heap = Manager().CreateCollisionGeom(COLOBJ_CLASSID_BOX, false);
    ASSERT_NE(nullptr, heap);
    Manager().FlushReleases();
    EXPECT_EQ(capacity - 1, GetPhysicsPoolCounts().boxes);
    Manager().DisposeGeom(heap);
    for (CollisionGeom* b : boxes)
        Manager().DisposeGeom(b);
    EXPECT_EQ(0u, GetPhysicsPoolCounts().boxes);
}

// --- Controllers -------------------------------------------------------------------------------

// A virtual controller that notes the order of its disposal.
class NotingController : public NodePhysicsVirtualController
{
public:
    NotingController(std::vector<int>& order, int id) : m_Order(order), m_Id(id) {}
    // The destructor is what records the id, so an entry in the list proves that the object was
    // really destroyed. The list is held by reference and has to outlive every controller,
    // including those still waiting in the queue.
    ~NotingController() override { m_Order.push_back(m_Id); }

private:
    std::vector<int>& m_Order;
    int m_Id;
};

TEST(PhysicsManagerTest, ControllerClassesAndVariants)
{
    for (bool fromPool : {true, false})
    {
        // Virtual controllers are made through CreateController. The second argument is the
        // variant, 0 here; the table further down passes others to CreateControllerNonVirtual.
        INodePhysicsController* c = Manager().CreateController(NODECTRL_CLASSID_PHYSICS_VIRTUAL, 0, fromPool);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(8, c->GetClassID()); // from construction
        Manager().DisposeController_Impl(c);
        // The rigid body, the scripted body, the human and the virtual ragdoll.
        for (uint32_t kind : {uint32_t(NODECTRL_CLASSID_PHYSICS_BODY), uint32_t(NODECTRL_CLASSID_PHYSICS_SCRIPT),
                              uint32_t(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL),
                              uint32_t(NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL)})
        {
            c = Manager().CreateController(kind, 0, fromPool);
            ASSERT_NE(nullptr, c);
            EXPECT_EQ(int32_t(kind), c->GetClassID());
            Manager().DisposeController_Impl(c);
        }
    }
    const struct
    {
        uint32_t classId;
        int32_t variant;
        const char* warning; // null: no warning
    } cases[] = {
        {6, 2, nullptr},
        {6, -2, nullptr},
        {4, 0, "WARNING: Unknown physics controller class 4"},
        {2, 0, "WARNING: Unknown physics controller class 2"},
        {1, 0, "WARNING: Unknown physics controller class 1"},
    };
    for (const auto& c : cases)
    {
        LogLines log;
        EXPECT_EQ(nullptr, Manager().CreateControllerNonVirtual(c.classId, c.variant, true)) << c.classId;
        if (c.warning != nullptr)
            EXPECT_TRUE(log.Contains(c.warning)) << c.classId << " " << c.variant;
        else
            EXPECT_TRUE(log.lines.empty()) << c.classId << " " << c.variant;
    }
}

TEST(PhysicsManagerTest, StdControllersComeFromTheArrayOrTheHeapAndGoBackThroughTheQueue)
{
    // One controller of each origin is alive before both are queued, so a single flush has to tell
    // them apart.
    NodePhysicsController* pooled = Manager().CreateStdController(true);
    NodePhysicsController* heap = Manager().CreateStdController(false);
    ASSERT_NE(nullptr, pooled);
    ASSERT_NE(nullptr, heap);
    EXPECT_EQ(int32_t(NODECTRL_CLASSID_PHYSICS_STD), pooled->GetClassID());
    EXPECT_EQ(0x207u, heap->m_Flags);
    Manager().QueueReleaseStdController(pooled);
    Manager().QueueReleaseStdController(heap);
    Manager().FlushReleases(); // each goes back where it came from
    // Getting the same address back shows that the slot did return to the array. The controller is
    // then released again, so the test leaves no slot taken.
    NodePhysicsController* again = Manager().CreateStdController(true);
    EXPECT_EQ(pooled, again); // the slot released last is reused first
    Manager().QueueReleaseStdController(again);
    Manager().FlushReleases();
}

// Pooled ragdolls and scripted movers go back to their arrays: the slot given back last is the
// next one handed out. Heap ones are deleted.
TEST(PhysicsManagerTest, PooledControllersGoBackToTheirArrays)
{
    for (uint32_t kind :
         {uint32_t(NODECTRL_CLASSID_PHYSICS_SCRIPT), uint32_t(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL),
          uint32_t(NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL)})
    {
        SCOPED_TRACE(kind);
        INodePhysicsController* pooled = Manager().CreateControllerNonVirtual(kind, 0, true);
        INodePhysicsController* heap = Manager().CreateControllerNonVirtual(kind, 0, false);
        ASSERT_NE(nullptr, pooled);
        ASSERT_NE(nullptr, heap);
        // The heap controller goes first, which makes the pooled one the last to be given back.
        // Creating another pooled one must then return the same address.
        Manager().DisposeController_Impl(heap);
        Manager().DisposeController_Impl(pooled);
        INodePhysicsController* again = Manager().CreateControllerNonVirtual(kind, 0, true);
        EXPECT_EQ(pooled, again);
        Manager().DisposeController_Impl(again);
    }
}

TEST(PhysicsManagerTest, ControllerOfUnknownClassIsNotDisposed)
{
    // The class id is set to 0, which the disposal doesn't know. The object is on the stack, so
    // the test also depends on an unknown controller being neither deleted nor put in an array.
    struct Plain : NodePhysicsVirtualController
    {
        Plain() { m_ClassID = 0; }
    } plain;
    LogLines log;
    Manager().DisposeController_Impl(&plain);
    EXPECT_TRUE(log.Contains("WARNING: Physics controller of class 0 is not disposed"));
}

TEST(PhysicsManagerTest, The257thReleaseMovesTheQueueToItsArrayAndOrderIsKept)
{
    std::vector<int> order;
    // The queue holds 256 entries in place. With i = 255 it is exactly full and still there; the
    // next entry, i = 256, moves them all to the array. The queue owns what it is given, so
    // nothing is deleted here.
    for (int i = 0; i < 257; ++i)
    {
        Manager().QueueReleaseController(new NotingController(order, i));
        EXPECT_EQ(i == 256, Manager().GetControllerQueue().IsReserved()) << i;
    }
    EXPECT_EQ(512u, Manager().GetControllerQueue().ReservedCapacity());
    // The array starts at 512 entries. The 513th release makes it grow by 256 to 768, which is
    // enough for all 600.
    for (int i = 257; i < 600; ++i)
        Manager().QueueReleaseController(new NotingController(order, i));
    EXPECT_EQ(768u, Manager().GetControllerQueue().ReservedCapacity()); // then by 256
    EXPECT_TRUE(order.empty());                                         // nothing goes before the drain
    Manager().FlushReleases();
    ASSERT_EQ(600u, order.size());
    // The controllers must go in the order they were queued, across both the move to the array and
    // its later growth.
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(i, order[size_t(i)]);
    EXPECT_EQ(0u, Manager().GetNumQueuedControllers());
    // After the drain the queue fills its in-place entries first again, while the array stays
    // allocated. IsReserved tells where the entries are, not whether an array exists.
    EXPECT_FALSE(Manager().GetControllerQueue().IsReserved());
    EXPECT_EQ(768u, Manager().GetControllerQueue().ReservedCapacity()); // kept for the next time
}

TEST(PhysicsManagerTest, VirtualControllerKeepsItsVelocities)
{
    NodePhysicsVirtualController c;
    Vector3 v;
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), c.GetLinearVelocity(v));
    c.SetLinearVelocity(Vector3(1.0f, 2.0f, 3.0f));
    c.SetAngularVelocity(Vector3(0.0f, 0.0f, 2.0f));
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), c.GetLinearVelocity(v));
    EXPECT_EQ(Vector3(0.0f, 0.0f, 2.0f), c.GetAngularVelocity(v));
    // The velocity at a point is the linear one plus angular x point: (0, 0, 2) x (0, 1, 0) = (-2,
    // 0, 0), and added to (1, 2, 3) that makes (-1, 2, 3).
    c.GetPointVelocity(Vector3(0.0f, 1.0f, 0.0f), v);
    EXPECT_EQ(Vector3(-1.0f, 2.0f, 3.0f), v);
    EXPECT_TRUE(c.IsPhysicsController());
    EXPECT_FALSE(c.HasCollision());
    EXPECT_EQ(0, c.GetStateSize());
    EXPECT_FALSE(c.LoadStateFromFile("missing"));
}

TEST(PhysicsManagerTest, PushScalesTheDirectionByThePushFactor)
{
    // The mass is overridden because the push factor depends on the ratio of strength to mass, and
    // the cases need to choose that mass.
    struct Weighted : NodePhysicsVirtualController
    {
        float mass = 10.0f;
        float GetMass() const override { return mass; }
    } c;
    // The factor is the square of strength / mass, at most 1: 5 / 10 gives 0.25 and 20 / 10 gives
    // 1. Very small results become zero: 0.5 / 10 would be 0.0025 and gives 0, while 1 / 10 keeps
    // its 0.01. A mass of zero counts as a full push, so nothing is divided by it.
    const struct
    {
        float strength;
        float mass;
        float factor;
    } cases[] = {{5.0f, 10.0f, 0.25f}, {0.5f, 10.0f, 0.0f},  {1.0f, 10.0f, 0.01f},
                 {20.0f, 10.0f, 1.0f}, {10.0f, 10.0f, 1.0f}, {3.0f, 0.0f, 1.0f}};
    for (const auto& k : cases)
    {
        c.mass = k.mass;
        // One controller serves all the cases, and the second expects 0 after the first left 0.5,
        // so a push replaces the velocity and doesn't add to it. The 99 has no influence on the
        // expected result.
        c.PushAtPoint(Vector3(2.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f), 99.0f, k.strength);
        Vector3 v;
        c.GetLinearVelocity(v);
        EXPECT_FLOAT_EQ(2.0f * k.factor, v.x) << k.strength << " " << k.mass;
    }
}

TEST(PhysicsManagerTest, CollideUsesTheControllersCollisionAndCollideAheadItsVelocity)
{
    // The collision tables have to be set up before the first Collide call that tests real
    // geometry.
    InitCollisionTables();
    NodePhysicsVirtualController c;
    CollisionGeomPlane plane;
    InitCollisionGeom(&plane);
    plane.Normal = Vector3(0.0f, 1.0f, 0.0f);
    plane.Distance = 0.0f;
    // The variables ground and self serve only as addresses that tell the owners apart in the
    // contacts; their values are never read.
    int ground = 0;
    const CollisionObject other{&plane, &Matrix4::IDENTITY, nullptr, &ground};
    CollisionContact contacts[8];
    // Without a collision of its own the controller reports no contacts, even against a valid
    // object.
    EXPECT_EQ(0, c.Collide(&other, 8, contacts));

    CollisionGeomBox box;
    InitCollisionGeom(&box);
    box.Size = Vector3(2.0f, 2.0f, 2.0f);
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(Vector3(0.0f, 1.5f, 0.0f)); // half a unit above the plane
    int self = 0;
    CollisionObject mine{&box, &at, nullptr, &self};
    c.SetCollision(&mine);
    EXPECT_EQ(&mine, *c.GetCollisionSlot());
    EXPECT_EQ(0, c.Collide(&other, 8, contacts));
    // In 0.1 s the box falls 10 x 0.1 = 1 unit. Its underside moves from 0.5 above the plane to
    // 0.5 below, so CollideAhead finds contacts where Collide found none.
    c.SetLinearVelocity(Vector3(0.0f, -10.0f, 0.0f));
    const int32_t n = c.CollideAhead(&other, 8, contacts, 0.1f);
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(&ground, contacts[i].body1);
        // The controller's own side of the contact is null although its collision carries &self.
        // Code that reads these contacts can't identify the controller by body2.
        EXPECT_EQ(nullptr, contacts[i].body2);
    }
    EXPECT_EQ(Vector3(0.0f, 1.5f, 0.0f), at.GetTranslation()); // the collision itself stays
}

TEST(PhysicsManagerTest, RemoveTouchingObjectTestsTheEntryMovedIntoTheFreedPlace)
{
    int a, b, c, x;
    const struct
    {
        std::vector<void*> before;
        std::vector<void*> after;
    } cases[] = {
        {{&x, &a, &x, &x}, {&a}},
        {{&x, &b, &x}, {&b}},
        {{&x, &x}, {}},
        {{&a, &b, &c}, {&a, &b, &c}},
        {{&a, &x, &b, &c, &x}, {&a, &c, &b}},
        {{}, {}},
    };
    PhysicsCollisionController part;
    std::vector<void*> lists[3];
    for (const auto& k : cases)
    {
        for (int l = 0; l < 3; ++l)
        {
            lists[l] = k.before;
            // The controller only borrows the memory of the vectors. Each list is assigned first
            // and its pointer taken afterwards, because the assignment may move the data. Removal
            // lowers the count held in the controller, not the size of the vector.
            part.m_Touching[l] = {lists[l].data(), int32_t(lists[l].size())};
        }
        part.RemoveTouchingObject(&x);
        for (int l = 0; l < 3; ++l)
        {
            ASSERT_EQ(int32_t(k.after.size()), part.m_Touching[l].count);
            for (size_t i = 0; i < k.after.size(); ++i)
                EXPECT_EQ(k.after[i], part.m_Touching[l].objects[i]);
        }
    }
}

// --- Shape parameters --------------------------------------------------------------------------

PhysicsMaterialParams Density(float density)
{
    PhysicsMaterialParams m{};
    m.Density = density;
    return m;
}

const Box3 kBounds{{-1.0f, 0.0f, -2.0f}, {1.0f, 3.0f, 2.0f}}; // full sizes 2, 3, 4

ShapeParams Build(uint32_t kind, const Box3& bounds = kBounds, const ModelParameterEx* p = nullptr)
{
    ShapeParams out;
    // The fill makes any field that BuildShapeParams leaves unset show up as garbage. The later
    // checks for zero, above all those on the unused fields, mean something only because of it.
    std::memset(&out, 0xAB, sizeof(out));
    // Density 0.5 together with the factor 2 gives a mass of 1 per cubic unit, so for the plain
    // box the expected mass equals the volume: 2 x 3 x 4 = 24.
    EXPECT_TRUE(Manager().BuildShapeParams(Density(0.5f), kind, 2.0f, p, bounds, out));
    return out;
}

TEST(PhysicsManagerTest, ShapeParamsOfSingleShapes)
{
    const float pi = 3.14159265f;
    const struct
    {
        uint32_t kind;
        Vector3 size;
        int32_t axis;
        float mass;
        Vector3 inertia;
        float factor;
        Vector3 size2;
        float tolerance;
    } cases[] = {
        {0,
         {2.0f, 3.0f, 4.0f},
         0,
         24.0f,
         {25.0f / 12.0f, 20.0f / 12.0f, 13.0f / 12.0f},
         0.0f,
         {0, 0, 0},
         1e-5f},
        {1, {1.0f, 0.0f, 0.0f}, 0, 4.0f / 3.0f * pi, {0.4f, 0.4f, 0.4f}, 0.4f, {0, 0, 0}, 1e-5f},
        {2,
         {2.02f, 1.515f, 0.0f},
         0,
         14.5655372f,
         {30.0880667f, 58.2569357f, 58.2569357f},
         0.4f,
         {0, 0, 0},
         2e-4f},
        {3,
         {3.03f, 1.01f, 0.0f},
         1,
         7.5525008f,
         {26.5248251f, 6.7137524f, 26.5248251f},
         0.4f,
         {0, 0, 0},
         1e-4f},
        {4,
         {4.04f, 1.01f, 0.0f},
         2,
         10.7892868f,
         {46.8862054f, 46.8862054f, 8.3646751f},
         0.4f,
         {0, 0, 0},
         2e-4f},
        {6,
         {2.97f, 1.0f, 1.41421356f},
         1,
         9.3305302f,
         {0.985075f, 0.5f, 0.985075f},
         0.4f,
         {3.0f, 1.41421356f, 0.0f},
         1e-5f},
    };
    for (const auto& c : cases)
    {
        const ShapeParams s = Build(c.kind);
        // Capsules are made 1% larger than the bounds. Kind 3 has length 3 x 1.01 = 3.03 and
        // radius 1.01, and weighs a ball of 4.316 plus a cylinder of length 3.03 - 2.02. The
        // cylinder, kind 6, is 1% shorter instead: 3 x 0.99 = 2.97.
        ExpectNear(c.size, s.Size, 1e-5f, "Size");
        // Only the cylinder uses Size2 here, for its box part: 3 high with sides of 1.414, the
        // square that just fits in a circle of radius 1.
        ExpectNear(c.size2, s.Size2, 1e-5f, "Size2");
        EXPECT_EQ(c.axis, s.Axis) << c.kind;
        EXPECT_NEAR(c.mass, s.Mass, c.tolerance * 10.0f) << c.kind;
        ExpectNear(c.inertia, s.Inertia, c.tolerance * 10.0f, "Inertia");
        EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), s.InertiaProducts) << c.kind;
        EXPECT_FLOAT_EQ(c.factor, s.ShapeFactor) << c.kind;
        EXPECT_EQ(Vector3(0.0f, 1.5f, 0.0f), s.Center) << c.kind;
        EXPECT_EQ(Vector3(0.0f, 1.5f, 0.0f), s.CenterOfMass) << c.kind;
        EXPECT_EQ(kBounds.min, s.Bounds.min);
        EXPECT_EQ(kBounds.max, s.Bounds.max);
        EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), s.Offset1);
        EXPECT_EQ(0u,
                  s.Unused7[0] | s.Unused7[1] | s.Unused18[0] | s.Unused18[5] | s.Unused31[0] | s.Unused37);
    }
}

TEST(PhysicsManagerTest, ThinBoxKeepsItsMassButIsHalfAUnitWide)
{
    const ShapeParams s = Build(0, Box3{{-0.1f, 0.0f, -2.0f}, {0.1f, 3.0f, 2.0f}});
    EXPECT_FLOAT_EQ(0.5f, s.Size.x);
    EXPECT_NEAR(2.4f, s.Mass, 1e-5f); // 0.2 x 3 x 4
    // The inertia uses the widened size of 0.5, so 0.5² + 4² = 16.25 over 12, while the mass still
    // comes from the true width of 0.2.
    EXPECT_NEAR((0.25f + 16.0f) / 12.0f, s.Inertia.y, 1e-6f);
}

TEST(PhysicsManagerTest, ShortCapsuleWeighsItsBallAlone)
{
    // Length 1.515 against a radius of 1.01: the ends overlap.
    const ShapeParams s = Build(3, Box3{{-1.0f, 0.0f, -1.0f}, {1.0f, 1.5f, 1.0f}});
    // The straight part would have a length of 1.515 - 2.02, below zero, and must count as nothing
    // instead of taking mass away. What stays is 4/3 pi 1.01³ = 4.3157.
    EXPECT_NEAR(4.3157147f, s.Mass, 1e-5f);
}

TEST(PhysicsManagerTest, CapsuleRadiusIsTheSmallerHalfSizeAcrossItsAxis)
{
    // Three different half sizes make every choice of radius visible. Along z the radius is the
    // smaller of 3 and 2, times 1.01, so 2.02; taking the smallest of all three would wrongly give
    // 1.01.
    const Box3 bounds{{-3.0f, 0.0f, -1.0f}, {3.0f, 4.0f, 1.0f}}; // half sizes 3, 2, 1
    const struct
    {
        uint32_t kind;
        float length, radius;
    } cases[] = {
        {2, 6.06f, 1.01f}, // along x: across y and z
        {3, 4.04f, 1.01f}, // along y: across z and x
        {4, 2.02f, 2.02f}, // along z: across x and y
    };
    for (const auto& c : cases)
    {
        const ShapeParams s = Build(c.kind, bounds);
        EXPECT_NEAR(c.length, s.Size.x, 1e-5f) << c.kind;
        EXPECT_NEAR(c.radius, s.Size.y, 1e-5f) << c.kind;
        EXPECT_EQ(int32_t(c.kind - 2), s.Axis) << c.kind;
    }
}

TEST(PhysicsManagerTest, ShapeParamsOfTwoBoxShapes)
{
    ModelParameterEx chair;
    chair.Chair.ChairGeometryPlane = 0.45f;
    chair.Chair.ChairGeometryNormal = Vector3(0.0f, 0.0f, -1.0f);
    ModelParameterEx table;
    table.Boxes.vBox1Sides = Vector3(1.0f, 0.2f, 1.0f);
    table.Boxes.vBox2Sides = Vector3(0.1f, 1.0f, 0.1f);
    table.Boxes.vBox1Offset = Vector3(0.0f, 1.0f, 0.0f);
    table.Boxes.vBox2Offset = Vector3(0.0f, 0.0f, 0.0f);
    const Box3 wide{{-2.0f, 0.0f, -1.0f}, {2.0f, 3.0f, 1.0f}}; // 4, 3, 2: split along x
    const struct
    {
        const char* what;
        uint32_t kind;
        Box3 bounds;
        const ModelParameterEx* p;
        Vector3 size1, size2, offset1, offset2;
        float mass;
        Vector3 com, inertia, products;
    } cases[] = {
        {"chair",
         5,
         kBounds,
         nullptr,
         {2.0f, 1.2f, 4.0f},
         {2.0f, 1.8f, 0.8f},
         {0.0f, -0.9f, 0.0f},
         {0.0f, 0.6f, 1.6f},
         4.896f,
         {0.0f, -0.28235294f, 0.65882353f},
         {2.15309112f, 1.75967705f, 1.06008074f},
         {0.58131488f, 0.0f, 0.0f}},
        {"chair along x",
         5,
         wide,
         nullptr,
         {1.6f, 3.0f, 2.0f},
         {2.4f, 0.6f, 2.0f},
         {-1.2f, 0.0f, 0.0f},
         {0.8f, 1.2f, 0.0f},
         4.896f,
         {-0.37647059f, 0.49411765f, 0.0f},
         {1.13565167f, 1.62532872f, 2.09431373f},
         {0.0f, 0.0f, 0.58131488f}},
        {"chair with parameters",
         5,
         kBounds,
         &chair,
         {2.0f, 1.35f, 4.0f},
         {2.0f, 1.65f, 0.8f},
         {0.0f, -0.825f, 0.0f},
         {0.0f, 0.675f, 1.6f},
         5.088f,
         {0.0f, -0.28018868f, 0.58113208f},
         {2.16003768f, 1.79385784f, 1.03284651f},
         {0.55509078f, 0.0f, 0.0f}},
        {"box2",
         7,
         kBounds,
         nullptr,
         {1.0f, 1.5f, 2.0f},
         {1.0f, 1.5f, 2.0f},
         {0, 0, 0},
         {0, 0, 0},
         6.0f,
         {0.0f, 0.0f, 0.0f},
         {0.52083333f, 0.41666667f, 0.27083333f},
         {0, 0, 0}},
        {"box2 with parameters",
         7,
         kBounds,
         &table,
         {2.0f, 0.5f, 2.0f},
         {0.5f, 2.0f, 0.5f},
         {0.0f, 1.0f, 0.0f},
         {0, 0, 0},
         2.5f,
         {0.0f, 0.8f, 0.0f},
         {0.51416667f, 0.54166667f, 0.51416667f},
         {0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        // With parameters, the chair plane is a share of the height, 0.45 x 3 = 1.35. The sides of
        // a box2 are half sizes, so they are doubled and then raised to at least 0.5: 0.1 becomes
        // 0.2 and ends as 0.5. Its offsets are used as given.
        const ShapeParams s = Build(c.kind, c.bounds, c.p);
        ExpectNear(c.size1, s.Size, 1e-5f, c.what);
        ExpectNear(c.size2, s.Size2, 1e-5f, c.what);
        ExpectNear(c.offset1, s.Offset1, 1e-5f, c.what);
        ExpectNear(c.offset2, s.Offset2, 1e-5f, c.what);
        EXPECT_NEAR(c.mass, s.Mass, 1e-5f) << c.what;
        ExpectNear(c.com, s.CenterOfMass, 1e-5f, c.what);
        ExpectNear(c.inertia, s.Inertia, 1e-5f, c.what);
        // Products are per unit of mass and about the common centre of mass. For the default chair
        // the mass shares are 0.588 and 0.412 and the boxes lie 1.5 and 1.6 apart in y and z:
        // 0.588 x 0.412 x 1.5 x 1.6 = 0.581.
        ExpectNear(c.products, s.InertiaProducts, 1e-5f, c.what);
        EXPECT_EQ(0.0f, s.ShapeFactor) << c.what;
    }
}

TEST(PhysicsManagerTest, TwoBoxesOfNoVolumeHaveNoInertia)
{
    // The bounds are a single point, so both boxes weigh nothing. Centre of mass and inertia are
    // averages over the mass, and dividing by a total of zero would give NaN, which these exact
    // comparisons would catch.
    const ShapeParams s = Build(7, Box3{{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}});
    EXPECT_EQ(0.0f, s.Mass);
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), s.Inertia);
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), s.InertiaProducts);
}

TEST(PhysicsManagerTest, ComputeBoxInertiaGivesMomentsAndProductsAboutTheOrigin)
{
    float out[6];
    TPhysicsManager::ComputeBoxInertia(out, 0.0f, 2.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    // The values are averages over the box, with no mass in them. The mean of x² over 0 to 2 is
    // 4/3, of y² over 0 to 1 is 1/3 and of z² over -1 to 1 is 1/3, so the first is 1/3 + 1/3. The
    // last three are the products yz, zx and xy; xy is 1 x 0.5.
    const float expected[6] = {2.0f / 3.0f, 5.0f / 3.0f, 5.0f / 3.0f, 0.0f, 0.0f, 0.5f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(expected[i], out[i], 1e-6f) << i;
    // An extent of zero must not lead to a division by zero. The mean of z² is then simply 2² = 4,
    // and the product zx is 2 x 1 = 2.
    TPhysicsManager::ComputeBoxInertia(out, 1.0f, 1.0f, -1.0f, 1.0f, 2.0f, 2.0f); // no extent in x and z
    EXPECT_NEAR(1.0f / 3.0f + 4.0f, out[0], 1e-6f);
    EXPECT_NEAR(2.0f, out[4], 1e-6f);
}

TEST(PhysicsManagerTest, CustomBoxOfTheModelReplacesTheGivenBounds)
{
    ModelParameterEx p;
    // Flag 1 switches the custom box on. Its sides count from the centre outwards, so side 1 at
    // offset 2 spans 1 to 3 in y and the full size is 2. With the flag cleared the same filled-in
    // box is ignored and the given bounds apply.
    p.Flags = 1;
    p.CustomBoxSides = Vector3(1.0f, 1.0f, 1.0f);
    p.CustomBoxOffset = Vector3(0.0f, 2.0f, 0.0f);
    const ShapeParams s = Build(0, kBounds, &p);
    EXPECT_EQ(Vector3(-1.0f, 1.0f, -1.0f), s.Bounds.min);
    EXPECT_EQ(Vector3(1.0f, 3.0f, 1.0f), s.Bounds.max);
    EXPECT_EQ(Vector3(2.0f, 2.0f, 2.0f), s.Size);
    EXPECT_EQ(Vector3(0.0f, 2.0f, 0.0f), s.Center);
    p.Flags = 0;
    EXPECT_EQ(Vector3(2.0f, 3.0f, 4.0f), Build(0, kBounds, &p).Size);
}

TEST(PhysicsManagerTest, UnknownShapeKindGivesNoShape)
{
    LogLines log;
    ShapeParams s;
    EXPECT_FALSE(Manager().BuildShapeParams(Density(1.0f), 8, 1.0f, nullptr, kBounds, s));
    // An unknown kind is reported by the return value, and the result carries no mass either.
    EXPECT_EQ(0.0f, s.Mass);
    EXPECT_TRUE(log.Contains("WARNING: Unknown physics shape kind 8"));
}

// --- Memory ------------------------------------------------------------------------------------

TEST(PhysicsManagerTest, MemorySpaceLendsBlocksAndResetEmptiesIt)
{
    const MSpace* space = Manager().GetMemorySpace();
    ASSERT_NE(nullptr, space);
    EXPECT_EQ(TPhysicsManager::kMemorySpaceSize, space->GetCapacity());
    EXPECT_STREQ("Physics", space->GetName());
    void* a = Manager().AllocMemory(40);
    void* b = Manager().AllocAlignedMemory(100);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % 16u);
    EXPECT_TRUE(space->Contains(a));
    // Two blocks are still lent out, so a request for the whole capacity can't be met. It must
    // give null and not reach past the space.
    EXPECT_EQ(nullptr, Manager().AllocMemory(TPhysicsManager::kMemorySpaceSize));
    const uint32_t held = space->GetAllocated();
    Manager().FreeMemory(a);
    EXPECT_LT(space->GetAllocated(), held) << "the block is given back";
    Manager().FreeAlignedMemory(b);

    std::vector<void*> blocks;
    // Takes blocks until the space gives null, which is what ends the loop. The blocks are never
    // freed one by one: ResetMemory takes them all back at once, so the pointers in the vector
    // must not be used after it.
    while (void* block = Manager().AllocMemory(4096))
        blocks.push_back(block);
    EXPECT_GT(blocks.size(), 100u);
    // The sphere waits in the queue when the reset comes. ResetMemory has to drain the releases
    // before it empties the space, and the queue and pool counts below show that it did.
    Manager().QueueReleaseGeom(Manager().CreateCollisionGeom(COLOBJ_CLASSID_SPHERE, true));
    Manager().ResetMemory();
    EXPECT_EQ(0u, space->GetAllocated());
    EXPECT_EQ(0u, Manager().GetNumQueuedGeoms()); // the releases went first
    EXPECT_EQ(0u, GetPhysicsPoolCounts().spheres);
    // One block of 409600 bytes fits only if the reset joined the small pieces into free space
    // again; a mere count of free bytes wouldn't show that.
    void* again = Manager().AllocMemory(4096 * 100);
    EXPECT_NE(nullptr, again);
    // The manager is shared by the tests, so the space is emptied again before the next one uses
    // it.
    Manager().ResetMemory();
}

} // namespace
} // namespace Vesk
