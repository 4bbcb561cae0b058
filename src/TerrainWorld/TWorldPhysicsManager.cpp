// The physics manager object: its global objects and pools, the making and unmaking of
// controllers and collision geometries, the release queues, the memory space, gravity, step
// rates and the wind.
#include "TerrainWorld/TWorldPhysicsManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/DynamicArray.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "Core/FloatToInt.h"
#include "Core/FixPool.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/MSpace.h"
#include "Core/Rand.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/NodePhysicsScriptController.h"
#include "TerrainWorld/NodeModelClothController.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "TerrainWorld/NodeVirtualRagdollController.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "Physics/PhysicsWorld.h"
#include "World/NodePhysicsController.h"
#include "World/VmfNode.h"

namespace Vesk
{

// Read afresh in each GetStepRate call, so a change at run time takes effect at the next query.
// The float is cut to a whole number there: 80.0 gives 80, and 79.9 would give 79.
ConVar ph_fps("ph_fps", 80.0f);
ConVar ph_ragdoll_fps("ph_ragdoll_fps", 65.0f);
// Used by GetGravity as the Y component as it stands, so a negative value pulls towards -Y. Bodies
// and human ragdolls take this one.
ConVar ph_gravity("ph_gravity", -98.1f);
ConVar ph_actor_gravity("ph_actor_gravity", -80.0f);
ConVar ph_vehicle_gravity("ph_vehicle_gravity", -92.0f);

// Points to the live manager without owning it: the constructor sets it and the destructor clears
// it.
TPhysicsManager* TPhysicsManager::m_Sg = nullptr;

namespace
{

// A fixed pool of the manager with the name its holder keeps.
template <class T, int N> struct NamedPool
{
    // Keeps the pointer and not a copy of the text, so the name must outlive the pool. The pools
    // below pass string literals, which do.
    explicit NamedPool(const char* name) : m_Name(name) {}
    static constexpr uint32_t GetCapacity() { return FixPool<T, N, 0>::GetCapacity(); }
    const char* m_Name;
    FixPool<T, N, 0> m_Pool;
};

using SpherePool = NamedPool<CollisionGeomSphere, 128>;
using CylinderPool = NamedPool<CollisionGeomCylinder, 512>;
using BoxPool = NamedPool<CollisionGeomBox, 1024>;
using CompoundPool = NamedPool<CollisionGeomComplex, 128>;

GlobalObjectWrapper<TDebugOutput<TPhysicsManager>, 1> g_PhysicsManagerOutput("ph_draw_physics_manager",
                                                                             false);
GlobalObjectWrapper<MSpace, 3> g_PhysicsSpace(GlobalObjectCategory{"Physics"},
                                              TPhysicsManager::kMemorySpaceSize, "Physics");
GlobalObjectWrapper<SpherePool, 3> g_SpherePool(GlobalObjectCategory{"Physics"}, "physics::sphere_shape");
GlobalObjectWrapper<CylinderPool, 3> g_CylinderPool(GlobalObjectCategory{"Physics"},
                                                    "physics::cylinder_shape");
GlobalObjectWrapper<BoxPool, 3> g_BoxPool(GlobalObjectCategory{"Physics"}, "physics::box_shape");
GlobalObjectWrapper<CompoundPool, 3> g_CompoundPool(GlobalObjectCategory{"Physics"},
                                                    "physics::complex2_shape");
// The constructor of the manager limits g_PhysicsSpace and registers with g_PhysicsManagerOutput,
// and skips either one that is null. Both therefore have to exist before the manager does, or that
// setup is silently left out.
GlobalObjectWrapper<TPhysicsManager, 4> g_PhysicsManager(GlobalObjectCategory{"Physics"});
using StdControllerArray = DynamicArray<NodePhysicsController, 256>;
GlobalObjectWrapper<StdControllerArray, 3> g_StdControllers(GlobalObjectCategory{"Physics"});
// The body controllers' pool: a full pool makes creation fail. The controller pools take no lock of
// their own: every creation and disposal runs under the manager's lock.
using BodyControllerPool = FixPool<NodeBodyPhysicsController, 128, 0>;
GlobalObjectWrapper<BodyControllerPool, 3> g_BodyControllers(GlobalObjectCategory{"Physics"});
// The spring cloths' pool: a full pool makes creation fail, as for the bodies.
using SpringClothPool = FixPool<NodeSpringClothController, 8, 0>;
GlobalObjectWrapper<SpringClothPool, 3> g_SpringCloths(GlobalObjectCategory{"Physics"});
// The model cloths' pool.
using ModelClothPool = FixPool<NodeModelClothController, 32, 0>;
GlobalObjectWrapper<ModelClothPool, 3> g_ModelCloths(GlobalObjectCategory{"Physics"});
// The human ragdolls, in blocks of 64.
using HumanRagdollArray = DynamicArray<NodeHumanRagdollCtrl, 64>;
GlobalObjectWrapper<HumanRagdollArray, 3> g_HumanRagdolls(GlobalObjectCategory{"Physics"});
// The virtual ragdolls, in blocks of 8.
using VirtualRagdollArray = DynamicArray<NodeVirtualRagdollController, 8>;
GlobalObjectWrapper<VirtualRagdollArray, 3> g_VirtualRagdolls(GlobalObjectCategory{"Physics"});
// The scripted movers, in blocks of 32.
using ScriptControllerArray = DynamicArray<NodePhysicsScriptController, 32>;
GlobalObjectWrapper<ScriptControllerArray, 3> g_ScriptControllers(GlobalObjectCategory{"Physics"});

// A record from the pool when asked for and there is one, else (when not asked) from the heap;
// set up as its class.
template <class T, int N> T* NewGeom(NamedPool<T, N>* pool, bool fromPool)
{
    // Stays null when a pool record is asked for and the pool is missing or gives none. There is
    // no fallback to the heap, so a caller that passes fromPool must be ready for null.
    T* geom = nullptr;
    if (fromPool)
    {
        if (pool != nullptr)
            geom = pool->m_Pool.New();
    }
    else
    {
        VESK_MARK_ALLOCATION_SITE("CreateCollisionGeom");
        geom = new T();
    }
    // Needed on both paths: DisposeGeom chooses the pool by the ClassID in the record, so a
    // geometry has to be set up as its class before it is handed out.
    if (geom != nullptr)
        InitCollisionGeom(geom);
    return geom;
}

// Back to the pool when it lies in it, else to the heap.
template <class T, int N> void DeleteGeom(NamedPool<T, N>* pool, T* geom)
{
    // Ownership is found from the address, so callers need not remember which fromPool value they
    // created the geometry with. If the pool object is gone, a pooled record would reach the
    // delete below, so the pool must outlive its records.
    if (pool != nullptr && pool->m_Pool.Contains(geom))
    {
        pool->m_Pool.Delete(geom);
        return;
    }
    VESK_MARK_ALLOCATION_SITE("DisposeGeom");
    delete geom;
}

// The space lends only its own buffer: when that is full a block is refused, never taken from
// the system.
void KeepToBuffer(MSpace* space)
{
    // In dlmalloc a footprint limit of 0 does not mean "no limit" (that is the largest size_t): it
    // is taken as the smallest limit, one granule, which stops the space from growing.
    if (space != nullptr)
        mspace_set_footprint_limit(space->GetSpace(), 0);
}

template <class T> void PushRelease(BufArray<T, TPhysicsManager::kReleaseQueueInline>& queue, T item)
{
    queue.PushBack(item);
}

} // namespace

// The values go by position: sphere, box, cylinder, compound, which is not the order the pools are
// declared in. GetPhysicsPoolCapacities uses the same order, so change both together. A pool that
// does not exist counts as 0.
PhysicsPoolCounts GetPhysicsPoolCounts()
{
    return {g_SpherePool ? g_SpherePool->m_Pool.GetAllocated() : 0u,
            g_BoxPool ? g_BoxPool->m_Pool.GetAllocated() : 0u,
            g_CylinderPool ? g_CylinderPool->m_Pool.GetAllocated() : 0u,
            g_CompoundPool ? g_CompoundPool->m_Pool.GetAllocated() : 0u};
}

PhysicsPoolCounts GetPhysicsPoolCapacities()
{
    return {SpherePool::GetCapacity(), BoxPool::GetCapacity(), CylinderPool::GetCapacity(),
            CompoundPool::GetCapacity()};
}

// --- The object ----------------------------------------------------------------------------------

namespace
{

// The physics step's warnings name a body's owner by its node's model where it has one.
void NameBodyOwner(const INodePhysicsController* owner, char* out, size_t size)
{
    // Each path fills the buffer through snprintf, which cuts a long name to size and ends it with
    // a zero. The model name goes through "%s", so a percent sign in it is printed and not read as
    // a format.
    if (owner == nullptr)
    {
        std::snprintf(out, size, "no owner");
        return;
    }
    // The cast to VmfNode is made only after the class check. Without a usable model name the text
    // falls back to numbers, and a controller with no node reports node class -1.
    const INode* node = owner->GetNode();
    const char* model = nullptr;
    if (node != nullptr && node->IsClassID(NODE_CLASSID_VMF))
        model = static_cast<const VmfNode*>(node)->GetModelName();
    if (model != nullptr && model[0] != '\0')
        std::snprintf(out, size, "%s", model);
    else
        std::snprintf(out, size, "controller class %d, node class %d", int(owner->GetClassID()),
                      node != nullptr ? int(node->GetClassID()) : -1);
}

} // namespace

TPhysicsManager::TPhysicsManager() : m_Materials(32), m_Templates(32), m_ModelParameters(32)
{
    // The waves start at rest. The table is zeroed here too but filled later, by the first
    // UpdateWind or GetWindPreset call.
    for (Vector3& wave : m_WindWaves)
        wave = Vector3(0.0f, 0.0f, 0.0f);
    std::memset(m_WindTable, 0, sizeof(m_WindTable));
    // One manager at a time: a second one would take over m_Sg from the first.
    VESK_ASSERT(m_Sg == NULL);
    m_Sg = this;
    physics::World::SetOwnerNamer(NameBodyOwner);
    KeepToBuffer(g_PhysicsSpace);
    if (TDebugOutput<TPhysicsManager>* output = g_PhysicsManagerOutput)
        output->Add(this);
}

TPhysicsManager::~TPhysicsManager()
{
    VESK_ASSERT(m_Sg != NULL);
    if (TDebugOutput<TPhysicsManager>* output = g_PhysicsManagerOutput)
        output->Remove(this);
    // Must come before the space is reset, so that a destructor which gives a block back still
    // finds it there. It also needs the pools alive: with a null pool the disposal helpers would
    // pass a pooled object to delete.
    FlushReleases();
    if (MSpace* space = g_PhysicsSpace)
    {
        space->Reset();
        KeepToBuffer(space);
    }
    ClearConfiguration();
    // Cleared only when it still points here, so that another manager which has registered since
    // is not unhooked.
    if (m_Sg == this)
        m_Sg = nullptr;
}

void TPhysicsManager::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    (void)device;
    Enter();
    Leave();
}

// --- Controllers ---------------------------------------------------------------------------------

INodePhysicsController* TPhysicsManager::CreateController(uint32_t classId, int32_t variant, bool fromPool)
{
    return CreateControllerNonVirtual(classId, variant, fromPool);
}

INodePhysicsController* TPhysicsManager::CreateControllerNonVirtual(uint32_t classId, int32_t variant,
                                                                    bool fromPool)
{
    // The pools have no lock of their own, so this one guards New(). It is held for heap creations
    // as well.
    ScopedLock lock(this);
    (void)fromPool;
    switch (classId)
    {
    case NODECTRL_CLASSID_PHYSICS_VIRTUAL:
        // Always from the heap.
        VESK_MARK_ALLOCATION_SITE("CreateControllerNonVirtual");
        return new NodePhysicsVirtualController();
    case NODECTRL_CLASSID_PHYSICS_BODY:
    {
        if (!fromPool)
        {
            VESK_MARK_ALLOCATION_SITE("CreateControllerNonVirtual");
            return new NodeBodyPhysicsController();
        }
        // A missing pool and a full one look the same to the caller: both give null, without a
        // warning.
        BodyControllerPool* pool = g_BodyControllers;
        return pool != nullptr ? pool->New() : nullptr;
    }
    case NODECTRL_CLASSID_PHYSICS_SCRIPT:
    {
        if (!fromPool)
        {
            VESK_MARK_ALLOCATION_SITE("CreateControllerNonVirtual");
            return new NodePhysicsScriptController();
        }
        ScriptControllerArray* array = g_ScriptControllers;
        return array != nullptr ? array->New() : nullptr;
    }
    case NODECTRL_CLASSID_PHYSICS_CLOTH:
        // One class id covers two cloth types, told apart by variant: 0 and -1 (no preference)
        // give the spring cloth and 1 gives the model cloth. Any other value, such as 2, gives
        // null without a warning.
        if (variant == 0 || variant == -1)
        {
            if (!fromPool)
            {
                VESK_MARK_ALLOCATION_SITE("CreateControllerNonVirtual");
                return new NodeSpringClothController();
            }
            SpringClothPool* pool = g_SpringCloths;
            return pool != nullptr ? pool->New() : nullptr;
        }
        if (variant != 1)
            return nullptr;
        if (!fromPool)
        {
            VESK_MARK_ALLOCATION_SITE("CreateControllerNonVirtual");
            return new NodeModelClothController();
        }
        else
        {
            ModelClothPool* pool = g_ModelCloths;
            return pool != nullptr ? pool->New() : nullptr;
        }
    case NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL:
    {
        if (!fromPool)
        {
            VESK_MARK_ALLOCATION_SITE("CreateControllerNonVirtual");
            return new NodeHumanRagdollCtrl();
        }
        HumanRagdollArray* array = g_HumanRagdolls;
        return array != nullptr ? array->New() : nullptr;
    }
    case NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL:
    {
        if (!fromPool)
        {
            VESK_MARK_ALLOCATION_SITE("CreateControllerNonVirtual");
            return new NodeVirtualRagdollController();
        }
        VirtualRagdollArray* array = g_VirtualRagdolls;
        return array != nullptr ? array->New() : nullptr;
    }
    default:
        // Standard controllers end here as well: they have no case above and are made by
        // CreateStdController.
        LogWarning("WARNING: Unknown physics controller class %u", classId);
        return nullptr;
    }
}

NodePhysicsController* TPhysicsManager::CreateStdController(bool fromPool)
{
    // The counterpart of DisposeStdController. Standard controllers have their own pair of
    // functions and their own release queue, so do not pass them to DisposeController_Impl, which
    // has no branch for them.
    ScopedLock lock(this);
    if (fromPool)
    {
        StdControllerArray* array = g_StdControllers;
        return array != nullptr ? array->New() : nullptr;
    }
    VESK_MARK_ALLOCATION_SITE("CreateStdController");
    return new NodePhysicsController();
}

namespace
{
// Gives a controller back to the pool it came from, or deletes it when it was made outside the pool.
template <class Controller, class Pool> void ReturnOrDelete(Controller* controller, Pool* pool)
{
    // The caller casts to the concrete class first, because the pool holds objects of that class
    // and compares their addresses. A base pointer need not have the same address as the whole
    // object.
    if (pool != nullptr && pool->Contains(controller))
    {
        pool->Delete(controller);
        return;
    }
    VESK_MARK_ALLOCATION_SITE("DisposeController_Impl");
    delete controller;
}
} // namespace

void TPhysicsManager::DisposeController_Impl(INodePhysicsController* controller)
{
    ScopedLock lock(this);
    VESK_ASSERT_TEXT(controller != nullptr, "ctrl != NULL");
    if (controller == nullptr)
        return;
    // The class id picks the branch and the dynamic_cast then confirms the concrete type, which
    // decides the pool. A new controller class needs a branch here as well as a case in
    // CreateControllerNonVirtual.
    const int32_t classId = controller->GetClassID();
    if (classId == int32_t(NODECTRL_CLASSID_PHYSICS_BODY))
    {
        ReturnOrDelete(static_cast<NodeBodyPhysicsController*>(controller),
                       static_cast<BodyControllerPool*>(g_BodyControllers));
        return;
    }
    if (classId == int32_t(NODECTRL_CLASSID_PHYSICS_CLOTH))
    {
        // Both cloth types share one class id, so the id alone cannot tell which pool to ask. A
        // cloth of neither type falls through to the warning at the end.
        if (auto* model = dynamic_cast<NodeModelClothController*>(controller))
            return ReturnOrDelete(model, static_cast<ModelClothPool*>(g_ModelCloths));
        if (auto* cloth = dynamic_cast<NodeSpringClothController*>(controller))
            return ReturnOrDelete(cloth, static_cast<SpringClothPool*>(g_SpringCloths));
    }
    if (classId == int32_t(NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL))
        if (auto* ragdoll = dynamic_cast<NodeVirtualRagdollController*>(controller))
            return ReturnOrDelete(ragdoll, static_cast<VirtualRagdollArray*>(g_VirtualRagdolls));
    if (classId == int32_t(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL))
        if (auto* ragdoll = dynamic_cast<NodeHumanRagdollCtrl*>(controller))
            return ReturnOrDelete(ragdoll, static_cast<HumanRagdollArray*>(g_HumanRagdolls));
    if (classId == int32_t(NODECTRL_CLASSID_PHYSICS_SCRIPT))
        if (auto* script = dynamic_cast<NodePhysicsScriptController*>(controller))
            return ReturnOrDelete(script, static_cast<ScriptControllerArray*>(g_ScriptControllers));
    // Virtual controllers come from the heap whatever fromPool said, so no pool is asked. A script
    // controller gets here only if it is not a NodePhysicsScriptController, since those have
    // returned above.
    if (classId == int32_t(NODECTRL_CLASSID_PHYSICS_VIRTUAL) ||
        classId == int32_t(NODECTRL_CLASSID_PHYSICS_SCRIPT))
    {
        VESK_MARK_ALLOCATION_SITE("DisposeController_Impl");
        delete controller;
        return;
    }
    // A controller that matched no branch stays allocated: with its concrete type unknown, there
    // is no telling which pool it belongs to.
    LogWarning("WARNING: Physics controller of class %d is not disposed", classId);
}

void TPhysicsManager::DisposeStdController(NodePhysicsController* controller)
{
    VESK_ASSERT_TEXT(controller != nullptr, "ctrl != NULL");
    if (controller == nullptr)
        return;
    VESK_ASSERT_TEXT(controller->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_STD),
                     "ctrl->GetClassID() == NODECTRL_CLASSID_PHYSICS_STD");
    StdControllerArray* array = g_StdControllers;
    if (array != nullptr && array->Contains(controller))
    {
        array->Delete(controller);
        return;
    }
    VESK_MARK_ALLOCATION_SITE("DisposeStdController");
    delete controller;
}

void TPhysicsManager::QueueReleaseController(INodePhysicsController* controller)
{
    // Queues the pointer for FlushReleases, so a controller can be given up while something may
    // still be using it in this step. The queue does not look for duplicates: queue each
    // controller once, or it is disposed of twice.
    ScopedLock lock(this);
    PushRelease(m_ReleaseControllers, controller);
}

void TPhysicsManager::QueueReleaseStdController(NodePhysicsController* controller)
{
    ScopedLock lock(this);
    PushRelease(m_ReleaseStdControllers, controller);
}

// --- Geometries ----------------------------------------------------------------------------------

CollisionGeom* TPhysicsManager::CreateCollisionGeom(uint32_t geomClassId, bool fromPool)
{
    ScopedLock lock(this);
    switch (geomClassId)
    {
    case COLOBJ_CLASSID_SPHERE:
        return NewGeom(g_SpherePool.Get(), fromPool);
    case COLOBJ_CLASSID_BOX:
        return NewGeom(g_BoxPool.Get(), fromPool);
    case COLOBJ_CLASSID_CYLINDER:
        return NewGeom(g_CylinderPool.Get(), fromPool);
    default:
        LogWarning("WARNING: Unknown collision geometry class %u", geomClassId);
        return nullptr;
    }
}

CollisionGeom* TPhysicsManager::CreateComplexGeom(uint32_t shapeKind, bool fromPool)
{
    // The lock has to be re-entrant: it is held here while CreateCollisionGeom and
    // QueueReleaseGeom take it again.
    ScopedLock lock(this);
    switch (shapeKind)
    {
    case PHYSICS_SHAPE_BOX:
        return CreateCollisionGeom(COLOBJ_CLASSID_BOX, fromPool);
    case PHYSICS_SHAPE_SPHERE:
        return CreateCollisionGeom(COLOBJ_CLASSID_SPHERE, fromPool);
    // All three capsule kinds give the same cylinder record. The axis is not stored here, so the
    // caller must put it into the geometry's placement.
    case PHYSICS_SHAPE_CAPSULE_X:
    case PHYSICS_SHAPE_CAPSULE_Y:
    case PHYSICS_SHAPE_CAPSULE_Z:
        return CreateCollisionGeom(COLOBJ_CLASSID_CYLINDER, fromPool);
    // These kinds need two parts and go on below the switch.
    case PHYSICS_SHAPE_CHAIR:
    case PHYSICS_SHAPE_CYLINDER:
    case PHYSICS_SHAPE_BOX2:
        break;
    default:
        LogWarning("WARNING: Unknown physics shape kind %u", shapeKind);
        return nullptr;
    }
    // A compound of two parts always comes from its pool; its parts as the caller asks.
    CompoundPool* pool = g_CompoundPool;
    // The pool is used even when fromPool is false, so this can fail by a full compound pool
    // although the parts would come from the heap.
    CollisionGeomComplex* compound = pool != nullptr ? pool->m_Pool.New() : nullptr;
    if (compound == nullptr)
        return nullptr;
    InitCollisionGeom(compound);
    compound->Count = 2;
    // The first part is a cylinder for the cylinder kind and a box for the chair and box2 kinds;
    // the second is a box for all three. The parts get no size or position here.
    CollisionGeom* first = CreateCollisionGeom(
        shapeKind == PHYSICS_SHAPE_CYLINDER ? COLOBJ_CLASSID_CYLINDER : COLOBJ_CLASSID_BOX, fromPool);
    CollisionGeom* second = CreateCollisionGeom(COLOBJ_CLASSID_BOX, fromPool);
    // Either part may be missing, for example when the box pool has one record left and a chair
    // needs two. The part that was made is queued for release by hand, because the compound does
    // not refer to it yet and would not take it along.
    if (first == nullptr || second == nullptr)
    {
        if (first != nullptr)
            QueueReleaseGeom(first);
        if (second != nullptr)
            QueueReleaseGeom(second);
        // Goes back at once and not through the queue: nobody else has seen the compound, and its
        // parts are already dealt with.
        DeleteGeom(pool, compound);
        return nullptr;
    }
    compound->Geoms[0] = first;
    compound->Geoms[1] = second;
    return compound;
}

CollisionGeom* TPhysicsManager::CreateCollisionGeomByName(const char* name, bool fromPool)
{
    VESK_ASSERT_TEXT(name != nullptr, "geomName != NULL");
    if (name == nullptr)
        return nullptr;
    // faststricmp serves as a yes-or-no test here: true means the names match, unlike strcmp,
    // where a match is 0.
    if (faststricmp(name, "box"))
        return CreateCollisionGeom(COLOBJ_CLASSID_BOX, fromPool);
    if (faststricmp(name, "sphere"))
        return CreateCollisionGeom(COLOBJ_CLASSID_SPHERE, fromPool);
    // Both names give a single cylinder record, whereas ShapeKindByName tells them apart as 6 and
    // 3.
    if (faststricmp(name, "cylinder") || faststricmp(name, "capsule"))
        return CreateCollisionGeom(COLOBJ_CLASSID_CYLINDER, fromPool);
    return nullptr;
}

void TPhysicsManager::QueueReleaseGeom(CollisionGeom* geom)
{
    // The parts of a compound also come through here, from DisposeGeom, while FlushReleases is
    // walking this same queue.
    ScopedLock lock(this);
    PushRelease(m_ReleaseGeoms, geom);
}

void TPhysicsManager::DisposeGeom(CollisionGeom* geom)
{
    ScopedLock lock(this);
    VESK_ASSERT_TEXT(geom != nullptr, "geom != NULL");
    if (geom == nullptr)
        return;
    // The ClassID decides both the cast and the pool, so it must not be changed after creation.
    switch (geom->ClassID)
    {
    case COLOBJ_CLASSID_SPHERE:
        DeleteGeom(g_SpherePool.Get(), static_cast<CollisionGeomSphere*>(geom));
        return;
    case COLOBJ_CLASSID_BOX:
        DeleteGeom(g_BoxPool.Get(), static_cast<CollisionGeomBox*>(geom));
        return;
    case COLOBJ_CLASSID_CYLINDER:
        DeleteGeom(g_CylinderPool.Get(), static_cast<CollisionGeomCylinder*>(geom));
        return;
    case COLOBJ_CLASSID_COMPLEX:
    {
        // The parts are queued and not disposed of here. In FlushReleases, a compound at index 5
        // of a queue of 6 adds its parts at 6 and 7, and the loop goes on to reach them. After a
        // direct call they wait for the next flush.
        auto* compound = static_cast<CollisionGeomComplex*>(geom);
        // The parts go later in the same drain.
        for (int32_t i = 0; i < compound->Count && i < 2; ++i)
        {
            if (compound->Geoms[i] != nullptr)
                QueueReleaseGeom(compound->Geoms[i]);
        }
        if (compound->Count != 2)
        {
            LogWarning("WARNING: Compound geometry of %d parts is not disposed", compound->Count);
            return;
        }
        DeleteGeom(g_CompoundPool.Get(), compound);
        return;
    }
    default:
        LogWarning("WARNING: Unknown collision geometry class %d is not disposed", geom->ClassID);
        return;
    }
}

int32_t TPhysicsManager::ShapeKindByName(const char* name)
{
    if (name == nullptr)
        return -1;
    // Several names share a kind: "capsule" means "capsuley" and "cylinder" means "cylindery". The
    // search ignores case and compares whole names, so the order of the entries does not matter.
    static const struct
    {
        const char* name;
        int32_t kind;
    } kinds[] = {{"box", 0},      {"sphere", 1}, {"capsulex", 2}, {"capsuley", 3},  {"capsule", 3},
                 {"capsulez", 4}, {"chair", 5},  {"cylinder", 6}, {"cylindery", 6}, {"box2", 7}};
    for (const auto& k : kinds)
    {
        if (faststricmp(name, k.name))
            return k.kind;
    }
    // Null and unknown names both give -1, without a warning, so test for it before using the
    // result as an unsigned kind.
    return -1;
}

// --- Releases and memory -------------------------------------------------------------------------

void TPhysicsManager::FlushReleases()
{
    // Geometries go last, so one that is queued while a controller is being disposed of is still
    // released in this call. Each queue is cleared only after its loop, since the loop reads the
    // length afresh and takes late arrivals too.
    ScopedLock lock(this);
    for (uint32_t i = 0; i < m_ReleaseControllers.Size(); ++i)
        DisposeController_Impl(m_ReleaseControllers[i]);
    m_ReleaseControllers.Clear();
    for (uint32_t i = 0; i < m_ReleaseStdControllers.Size(); ++i)
        DisposeStdController(m_ReleaseStdControllers[i]);
    m_ReleaseStdControllers.Clear();
    // Compounds queue their parts while they go: the length is read afresh each time.
    for (uint32_t i = 0; i < m_ReleaseGeoms.Size(); ++i)
        DisposeGeom(m_ReleaseGeoms[i]);
    m_ReleaseGeoms.Clear();
}

void* TPhysicsManager::AllocMemory(uint32_t size)
{
    ScopedLock lock(this);
    MSpace* space = g_PhysicsSpace;
    // Null means that there is no space or that it is full; it is not allowed to grow past its
    // buffer, so callers must check.
    return space != nullptr ? space->Alloc(size) : nullptr;
}

void TPhysicsManager::FreeMemory(void* pointer)
{
    ScopedLock lock(this);
    MSpace* space = g_PhysicsSpace;
    if (space != nullptr && pointer != nullptr)
        space->Free(pointer);
}

void* TPhysicsManager::AllocAlignedMemory(uint32_t size)
{
    ScopedLock lock(this);
    MSpace* space = g_PhysicsSpace;
    // Aligned to 16 bytes. Give the block back through FreeAlignedMemory, which names the same
    // alignment, and not through FreeMemory.
    return space != nullptr ? space->AllocAligned(size, 16) : nullptr;
}

void TPhysicsManager::FreeAlignedMemory(void* pointer)
{
    ScopedLock lock(this);
    MSpace* space = g_PhysicsSpace;
    if (space != nullptr && pointer != nullptr)
        space->FreeAligned(pointer, 16);
}

void TPhysicsManager::ResetMemory()
{
    ScopedLock lock(this);
    // Releases run first, while blocks that the queued objects may hold are still valid to give
    // back. Only then is the space reset.
    FlushReleases();
    if (MSpace* space = g_PhysicsSpace)
    {
        space->Reset();
        // Set again after each Reset, as in the destructor, so that the space is under the same
        // limit when it is used anew.
        KeepToBuffer(space);
    }
}

const MSpace* TPhysicsManager::GetMemorySpace() const
{
    return g_PhysicsSpace.Get();
}

// --- Gravity, step rates, default template ---------------------------------------------------------

TPhysicsManager::Template* TPhysicsManager::GetDefaultTemplate(uint32_t which)
{
    // Only slot 0 exists, and an index outside m_Templates, such as a negative one, means there is
    // no default. The result points at the element itself, so writes through it change the stored
    // template.
    if (which != 0 || m_DefaultTemplate < 0 || m_DefaultTemplate >= m_Templates.Size())
        return nullptr;
    return &m_Templates[m_DefaultTemplate];
}

Vector3 TPhysicsManager::GetGravity(uint32_t classId)
{
    switch (classId)
    {
    case NODECTRL_CLASSID_PHYSICS_STD:
        return Vector3(0.0f, ph_actor_gravity.GetFloat(), 0.0f);
    case 2:
    case NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL:
    case NODECTRL_CLASSID_PHYSICS_BODY:
        return Vector3(0.0f, ph_gravity.GetFloat(), 0.0f);
    case NODECTRL_CLASSID_PHYSICS_VEHICLE:
        return Vector3(0.0f, ph_vehicle_gravity.GetFloat(), 0.0f);
    // Fixed, and not tied to ph_gravity: setting that to -50 changes bodies and human ragdolls but
    // leaves cloth at -98.1.
    case NODECTRL_CLASSID_PHYSICS_CLOTH:
        return Vector3(0.0f, -98.1f, 0.0f);
    default:
        // Scripted motion has no gravity; other kinds are not simulated.
        return Vector3(0.0f, 0.0f, 0.0f);
    }
}

namespace
{

} // namespace

int32_t TPhysicsManager::GetStepRate(uint32_t classId)
{
    switch (classId)
    {
    case 2:
    case NODECTRL_CLASSID_PHYSICS_VEHICLE:
    case NODECTRL_CLASSID_PHYSICS_BODY:
        return TruncToInt(ph_fps.GetFloat());
    case NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL:
        return TruncToInt(ph_ragdoll_fps.GetFloat());
    default:
        // No step rate of its own. Standard controllers and cloth get this too, so callers must
        // not divide by the result unchecked.
        return -1;
    }
}

// --- Wind ----------------------------------------------------------------------------------------

void TPhysicsManager::BuildWindTable()
{
    // Call with m_WindLock held and m_WindTableBuilt false: it writes the shared table in place.
    constexpr int kHarmonics = 100;
    float phase[kHarmonics], amplitude[kHarmonics];
    for (int k = 0; k < kHarmonics; ++k)
    {
        // Each harmonic gets a random phase within one turn and an amplitude from 1 to 2. A Rand()
        // at half its range gives half a turn and 1.5.
        phase[k] = float(Rand()) / float(VESK_RAND_MAX) * V3D_2PI;
        amplitude[k] = float(Rand()) / float(VESK_RAND_MAX) + 1.0f;
    }
    float largest = 0.0f;
    for (int j = 0; j < 1024; ++j)
    {
        float sum = 0.0f;
        // Harmonic k makes k + 1 whole turns over the 1024 entries, so entry 1023 runs on into
        // entry 0 without a jump. UpdateWind relies on this when it wraps its index.
        for (int k = 0; k < kHarmonics; ++k)
            sum += std::sin(float(k + 1) * float(j) * (V3D_2PI / 1024.0f) + phase[k]) * amplitude[k];
        m_WindTable[j] = sum;
        largest = std::fabs(sum) > largest ? std::fabs(sum) : largest;
    }
    // Scales the table so that its largest swing is exactly 1 in size: with a peak of 125, the
    // value -50 becomes -0.4. The test avoids dividing by 0 for a flat table.
    if (largest > 0.0f)
    {
        const float scale = 1.0f / largest;
        for (float& v : m_WindTable)
            v *= scale;
    }
    m_WindTableBuilt = true;
}

void TPhysicsManager::UpdateWind(float timeStep)
{
    {
        // Held just for the build. The table is not written again after that, so the reads below
        // need no lock.
        ScopedSpinLock lock(&m_WindLock);
        if (!m_WindTableBuilt)
            BuildWindTable();
    }
    // A long frame counts as 0.3 at most, so a hitch cannot push the waves far in one go.
    const float s = timeStep < 0.3f ? timeStep : 0.3f;
    m_WindTime += s;
    // Wrapping here keeps base at 200,000,000 or less, well inside int32_t.
    if (m_WindTime > 100000000.0f)
        m_WindTime = 0.0f;
    const int32_t base = int32_t(m_WindTime) * 2;
    Vector3 increments[NUM_WIND_WAVES];
    for (uint32_t i = 0; i < NUM_WIND_WAVES; ++i)
    {
        // Neighbouring waves read neighbouring entries, and x and z read half a table apart so
        // that they differ. At time 10.7 base is 20; wave 3 has n = 23 and reads entry 23 for x
        // and 535 for z. The subtraction n - 512 may wrap, which is harmless because the mask
        // keeps the low 10 bits.
        const uint32_t n = uint32_t(int32_t(i) + base);
        increments[i] = Vector3(m_WindTable[n & 1023u] * s, 0.0f, m_WindTable[(n - 512u) & 1023u] * s);
    }
    ScopedSpinLock lock(&m_WindLock);
    for (uint32_t i = 0; i < NUM_WIND_WAVES; ++i)
    {
        Vector3& wave = m_WindWaves[i];
        wave += increments[i];
        // The increments add up from frame to frame, so the length is held to 1. A wave of (0.9,
        // 0, 0.8) has a squared length of 1.45 and becomes about (0.75, 0, 0.66). Shorter waves
        // are left alone, and y stays 0.
        const float squared = wave.GetSquaredLength();
        if (squared > 1.0f)
            wave *= 1.0f / std::sqrt(squared);
    }
}

void TPhysicsManager::GetWindPreset(uint32_t mode, const WindPresetParams& params, Vector3& out)
{
    {
        ScopedSpinLock lock(&m_WindLock);
        if (!m_WindTableBuilt)
            BuildWindTable();
    }
    // On a bad mode, wave index or missing direction, out is left as it was, so the caller should
    // set it beforehand.
    if (mode != 0 && mode != 1)
    {
        LogWarning("WARNING: Bad wind preset %u", mode);
        return;
    }
    if (params.dwWaveId >= NUM_WIND_WAVES)
    {
        LogWarning("WARNING: Wind wave %u is beyond the %u waves", params.dwWaveId, NUM_WIND_WAVES);
        return;
    }
    if (mode == 0)
    {
        ScopedSpinLock lock(&m_WindLock);
        out = m_WindWaves[params.dwWaveId];
        return;
    }
    if (params.vDirection == nullptr)
    {
        LogWarning("WARNING: Wind preset 1 needs a direction");
        return;
    }
    Vector3 direction = *params.vDirection;
    direction.Normalize();
    float strength;
    {
        ScopedSpinLock lock(&m_WindLock);
        strength = m_WindWaves[params.dwWaveId].x;
    }
    // The x of the wave serves as a signed strength, and a negative one means calm, so the wind
    // does not turn against the given direction. With x = 0.4 and direction (0, 0, 2) the result
    // is (0, 0, 0.4); with x = -0.3 it is zero.
    out = strength < 0.0f ? Vector3(0.0f, 0.0f, 0.0f) : direction * strength;
}

const Vector3& TPhysicsManager::GetWindWave(uint32_t index) const
{
    // An index out of range gives wave 0. The result is a reference to the live wave, read without
    // the lock, and later UpdateWind calls change it; GetWindPreset with mode 0 copies the wave
    // under the lock.
    return m_WindWaves[index < NUM_WIND_WAVES ? index : 0];
}

// --- Collision part of controllers -------------------------------------------------------------------

void PhysicsCollisionController::RemoveTouchingObject(const void* object)
{
    // Removes each occurrence from each list but does not keep the order. Removing A from [A, B,
    // A] moves the last A to the front, finds it there again, moves B to the front and ends with
    // [B].
    for (TouchingList& list : m_Touching)
    {
        int32_t i = 0;
        while (i < list.count)
        {
            if (list.objects[i] == object)
            {
                // The last entry takes the place and is tested there in turn.
                list.objects[i] = list.objects[list.count - 1];
                --list.count;
            }
            else
            {
                ++i;
            }
        }
    }
}

} // namespace Vesk
