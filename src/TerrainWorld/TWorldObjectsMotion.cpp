// World objects that animate and objects that test their way: the world animation controllers
// lent from the world's pool, posing an object's model at a time, and the test of whether an
// object (a door, a lift) may move without hitting a character.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "Collision/Collision.h"
#include "Collision/CollisionMesh.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/INodePhysicsController.h"
#include "World/NodePhysicsController.h"

namespace Vesk
{

namespace
{

constexpr uint32_t TMS_DRAWN = 0x400;
constexpr uint32_t TMS_ANIM_PLAYING = 0x40000;
// The area query writes into the same 96-entry array as the later node query, so this limit must
// not exceed kMaxTestNodes.
constexpr int32_t kMaxTestAreas = 16;
constexpr int32_t kMaxTestNodes = 96;
constexpr int32_t kRoomChannel = 3;
constexpr int32_t kNodeChannel = 0;
constexpr uint16_t kNoBoxKey = 0xFFFF; // a box key pair's word for no cached key

Vector3 Centre(const Box3& b)
{
    return Vector3((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f);
}

} // namespace

// ---- Animation -------------------------------------------------------------------------------

TWorldAnimationController* TWorldAnimationOf(INode& node)
{
    // The class ID is checked before the cast because the slot may hold another kind of
    // controller. Such a controller is reported and treated as no animation, so callers need only
    // one null test.
    INodeController* ctrl = node.m_AnimationController;
    if (ctrl == nullptr)
        return nullptr;
    const bool world = ctrl->GetClassID() == int32_t(NODECTRL_CLASSID_WORLD_ANIMATION);
    TWORLD_REPORT_UNLESS(world,
                         "model->GetAnimationController()->GetClassID() == NODECTRL_CLASSID_ANIMATION_WORLD");
    return world ? static_cast<TWorldAnimationController*>(ctrl) : nullptr;
}

// The sign of start picks the action. With play false, a negative start pauses and any other start
// ends the animation. With play true, a negative start resumes with the range, speed and flags
// already set, while zero or more sets new ones. Stopping an object that has no animation
// succeeds; starting fails without a model, without a free controller, or when another kind of
// controller holds the slot.
bool TerrainWorld::EnableObjectAnim(WorldObject object, bool play, float start, float end, float speed, bool loop,
                                    float current, bool secondMode, const void* stopNotify)
{
    TWorldModel* m = CheckObject(object, "EnableObjectAnim");
    if (m == nullptr)
        return false;
    if (!play)
    {
        if (m->m_AnimationController == nullptr)
            return true;
        TWorldAnimationController* ctrl = TWorldAnimationOf(*m);
        if (ctrl == nullptr)
            return true;
        // Cleared for a pause as well as for an end, before the two cases part.
        m->m_TMState &= ~TMS_ANIM_PLAYING;
        if (start < 0.0f)
        {
            ctrl->m_Active = 0; // paused: the controller stays
            return true;
        }
        // Ended: the controller's listener hears of it, and the controller goes back to the pool.
        m->m_AnimationController = nullptr;
        // Model and controller are parted before the listener is called. A listener that starts
        // the object again from inside the message finds an empty slot and takes another
        // controller from the pool, as this one is not yet returned.
        ctrl->SetNode(nullptr);
        if (IMessageListener* listener = ctrl->m_MessageListener)
        {
            ctrl->m_MessageListener = nullptr;
            listener->OnMessage(TWorldTag("WOAS"), reinterpret_cast<void*>(object), 0);
        }
        ctrl->Clear(m_MemArena.GetSpace());
        // The controller is itself the list item, so it has to leave the list before the pool
        // takes it back. Otherwise AdvanceWorldAnimations would walk into a returned controller.
        m_AnimControllers.Remove(ctrl);
        m_AnimControllerPool.Delete(ctrl);
        return true;
    }

    if (!m->HasModel())
        return false;
    TWorldAnimationController* ctrl = nullptr;
    if (m->m_AnimationController == nullptr)
    {
        ctrl = m_AnimControllerPool.New();
        TWORLD_REPORT_UNLESS(ctrl != nullptr, "ac");
        // Nothing on the model has changed yet, so a failed allocation leaves the object as it
        // was.
        if (ctrl == nullptr)
            return false;
        m->m_AnimationController = ctrl;
        ctrl->SetNode(m);
        ctrl->m_Model = m;
        ctrl->m_MessageListener = GetMessageListener();
        ctrl->SetHints(nullptr, 0, m_MemArena.GetSpace());
        // AdvanceWorldAnimations walks this list, so from here on the controller gets its time
        // steps.
        m_AnimControllers.AddTail(ctrl);
    }
    else
        ctrl = TWorldAnimationOf(*m);
    if (ctrl == nullptr)
        return false;
    ctrl->m_Active = 1;
    m->m_TMState = (m->m_TMState & ~TMS_DRAWN) | TMS_ANIM_PLAYING;
    if (start >= 0.0f)
    {
        const uint16_t flags = uint16_t((loop ? TWorldAnimationController::ANIM_LOOP : 0) |
                                        (secondMode ? TWorldAnimationController::ANIM_WHEN_DRAWN : 0));
        ctrl->Set(m, start, end, speed, flags, -1.0f);
        TWORLD_REPORT_UNLESS(stopNotify == nullptr, "stopNotify==NULL");
    }
    // Written after Set, so an explicit time is the one that stands. A negative value leaves the
    // controller's time alone.
    if (current >= 0.0f)
        ctrl->m_Time = current;
    return true;
}

void TerrainWorld::AdvanceWorldAnimations(float timeStep, uint32_t frameStamp)
{
    // One-shot animations that end are switched off after the walk: switching off tells the
    // level's listener, which may start or stop other animations, and the list must not change
    // under the walk.
    WorldObject ended[kNumAnimControllers];
    int32_t numEnded = 0;
    for (ListClass* item = m_AnimControllers.m_Head; item != nullptr; item = item->m_Next)
    {
        auto* ctrl = static_cast<TWorldAnimationController*>(item);
        if (ctrl->m_Active == 0)
            continue;
        // A false result from Advance marks the end of the animation. The object's handle is kept
        // rather than the model pointer, because a listener called in the second loop may remove
        // objects whose turn is still to come; GetObject looks each one up again.
        if (!ctrl->Advance(timeStep, frameStamp) && ctrl->m_Model != nullptr &&
            numEnded < int32_t(std::size(ended)))
            ended[numEnded++] = GetObjectHandle(ctrl->m_Model);
    }
    for (int32_t i = 0; i < numEnded; ++i)
    {
        // Started again by a listener meanwhile: it plays on.
        TWorldModel* m = GetObject(ended[i]);
        TWorldAnimationController* ctrl = m != nullptr ? TWorldAnimationOf(*m) : nullptr;
        // The start of 0 matters: it selects the ending branch of EnableObjectAnim, while a
        // negative start would only pause and keep the controller out of the pool.
        if (ctrl != nullptr && ctrl->m_Active == 0)
            EnableObjectAnim(ended[i], false, 0.0f, 0.0f, 0.0f, false, -1.0f, false, nullptr);
    }
}

// Unpacks an animation command from floats, where any nonzero value means true for the switches.
// For example {1, 0, 2.5, 1, 1, -1, 0} plays from 0 to 2.5 at speed 1, looped, with the current
// time left alone, and {0, -1} at the front pauses. The last of the eight values is not read.
bool TerrainWorld::SetObjectExtra(WorldObject object, const float values[8])
{
    if (values == nullptr)
        return false;
    return EnableObjectAnim(object, values[0] != 0.0f, values[1], values[2], values[3], values[4] != 0.0f, values[5],
                            values[6] != 0.0f, nullptr);
}

// Poses the model at one given time without needing an animation controller. The caller owns both
// optional key caches and passes the same ones again, so that a later call can start from the keys
// found before.
void TerrainWorld::SetObjectAnimFrame(WorldObject object, float time, uint16_t* keyHints, uint16_t* boxKeys)
{
    TWorldModel* m = CheckObject(object, "SetObjectAnimFrame");
    if (m == nullptr)
        return;
    TWORLD_REPORT_UNLESS(m->HasModel(), "model->GetModel().GetModel()");
    if (!m->HasModel())
        return;
    VmfModelContext& context = m->GetModel();
    if (keyHints != nullptr)
        context.AnimateWithHints(time, keyHints);
    else
        context.Animate(time);
    m->m_AnimationTime = time;
    // The node's step updates the mesh matrices and their inverses, the box, centre and radius.
    m->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m->TransformChanged(3);
    // The model's animated box at the time, its key positions cached in the pair.
    const VmfModelRef* model = context.GetModel();
    if (boxKeys != nullptr && model->GetBBoxMinTrack() != nullptr)
    {
        // The caller's 16-bit words are widened because the box lookup takes -1 for no cached key:
        // 0xFFFF becomes -1, and 12 stays 12.
        int32_t keys[2] = {boxKeys[0] == kNoBoxKey ? -1 : int32_t(boxKeys[0]),
                           boxKeys[1] == kNoBoxKey ? -1 : int32_t(boxKeys[1])};
        float b[6];
        model->GetBoundingBox(time, b, keys);
        // Packs the keys back. A negative key, or one of 65535 and above, does not fit beside the
        // marker and is stored as 0xFFFF, so the next call starts without a cached key.
        for (int32_t i = 0; i < 2; ++i)
            boxKeys[i] = keys[i] < 0 || keys[i] >= int32_t(kNoBoxKey) ? kNoBoxKey : uint16_t(keys[i]);
        m->SetWorldBoxFrom(Box3{Vector3(b[0], b[1], b[2]), Vector3(b[3], b[4], b[5])});
    }
    // Placement comes last, so it runs with the new pose and box already in the model.
    PlaceWorldModel(m, true);
}

// ---- Testing an object against nodes ---------------------------------------------------------

bool TerrainWorld::TestObjectCollision(WorldObject object, uint32_t nodeMask, const Box3* box, float margin)
{
    // Works in three stages: find the areas the object can touch, gather nodes from them and from
    // outdoors, then collide each node's cylinder with the object's collision meshes. The first
    // contact returns true. An unknown object, no quad tree, no nodes or no collision meshes all
    // return false.
    TWorldModel* m = CheckObject(object, "TestObjectCollision");
    if (m == nullptr || m_QuadTree == nullptr)
        return false;
    // A box from the caller only steers the choice of areas and portals. Nodes are still compared
    // with the object's own world box.
    const Box3 test = box != nullptr ? *box : m->m_WorldBox;
    const Box3& objectBox = m->m_WorldBox;
    const bool outdoors = FindPointArea(Centre(objectBox), kMaxTestAreas) == nullptr;

    // Portal marks of this test: stamp + 1 overlaps the test box, stamp + 2 does not.
    if (m_CollisionStamps[0] > 0x0FFFFFFFu)
        ResetCollisionStamps(0);
    // Each test reserves three numbers. With a stamp of 30, portals are marked 31 or 32 and the
    // next test starts at 33, so marks left by earlier tests match neither value and need no
    // clearing.
    const uint32_t stamp = m_CollisionStamps[0];
    m_CollisionStamps[0] += 3;
    // A portal reached from several areas has its box compared once per test and the answer kept
    // in its mark. The open flag is read on each call and is not part of the mark.
    auto openOverlapping = [&](uint16_t index) {
        VisPortal& p = m_Portals[index];
        if (p.m_CollisionStamps[0] != stamp + 1 && p.m_CollisionStamps[0] != stamp + 2)
            p.m_CollisionStamps[0] = BoxesOverlap(p.m_Box, test) ? stamp + 1 : stamp + 2;
        return (p.m_Flags & VisPortal::F_OPEN) != 0 && p.m_CollisionStamps[0] == stamp + 1;
    };

    INode* nodes[kMaxTestNodes];
    int32_t numNodes = 0;
    bool throughOutside = false;
    QTreeData* found[kMaxTestNodes];
    const int32_t numAreas = m_QuadTree->GetDataInBox(test, found, kMaxTestAreas, kRoomChannel, 0);
    for (int32_t i = 0; i < numAreas; ++i)
    {
        auto* area = static_cast<VisibleArea*>(found[i]->m_Owner);
        if (area == nullptr)
            continue;
        bool outward = false;
        for (int32_t k = 0; k < area->m_NumOutsidePortals && !outward; ++k)
            outward = openOverlapping(area->m_OutsidePortalList[k]);
        // From outdoors an area counts when an open outside portal touches the test box; from
        // indoors, when it holds the object's centre. Failing that, any open portal of the area
        // that touches the box will do.
        bool candidate = outdoors ? outward : area->IsPointInside(Centre(objectBox));
        for (int32_t k = 0; k < area->m_NumPortals && !candidate; ++k)
            candidate = openOverlapping(area->m_PortalList[k]);
        // Decided before the candidate check, so an open way out in any area found brings in the
        // outdoor nodes, even if that area's own nodes are skipped.
        if (!outdoors && outward)
            throughOutside = true;
        if (!candidate)
            continue;
        TWORLD_REPORT_UNLESS(area->m_QuadTree == nullptr, "0");
        for (ListStruct* l = area->m_Lists[VisibleArea::LIST_NODES].BeginIt; l != nullptr && numNodes < kMaxTestNodes;
             l = l->NextIt)
        {
            // The cast through void keeps the address unchanged, which requires the list link to
            // sit at the very start of TWorldNodeData.
            const auto* nd = static_cast<const TWorldNodeData*>(static_cast<const void*>(l));
            if ((nd->CollisionMask & nodeMask) != 0 && BoxesOverlap(nd->Node->m_WorldBox, objectBox))
                nodes[numNodes++] = nd->Node;
        }
    }
    if (outdoors || throughOutside)
    {
        // The areas are finished with, so their array is reused. This query applies the node mask
        // itself, unlike the area lists above.
        const int32_t n = m_QuadTree->GetDataInBoxMasked(objectBox, found, kMaxTestNodes, kNodeChannel, nodeMask, 0);
        // The channel is checked before the cast, since the owner of an entry from another channel
        // need not be an INode.
        for (int32_t i = 0; i < n && numNodes < kMaxTestNodes; ++i)
            if (found[i]->m_VisChannel == uint32_t(TERRVIS_NODE_CHANNEL) && found[i]->m_Owner != nullptr)
                nodes[numNodes++] = static_cast<INode*>(found[i]->m_Owner);
    }

    const VmfModelRef* model = m->GetModel().GetModel();
    if (numNodes == 0 || model == nullptr || model->GetNumCollisionSets() <= 0)
        return false;
    const VmfModelRef::CollisionSet& set = model->GetCollisionSet(0);
    // The index k below selects both a mesh of the set and the object's matrix record for it, and
    // at most three pairs are tested.
    const int32_t numShapes = std::min(set.m_NumMeshes, 3);
    for (int32_t i = 0; i < numNodes; ++i)
    {
        // The node's collision geometry: a standard controller's dynamic collider, or the
        // collision object of a simulated controller.
        INodeController* ctrl = nodes[i]->m_PhysicsController;
        if (ctrl == nullptr)
            continue;
        // Starts out empty, so a controller that supplies no collider is caught by the null test
        // below. The scratch matrix lives beside the probe, so a transform placed in it lasts
        // through the Collide calls.
        CollisionObject probe{};
        Matrix4 scratch;
        const NodePhysicsController* std = nullptr;
        if (ctrl->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_STD))
        {
            std = static_cast<const NodePhysicsController*>(ctrl);
            std->GetDynamicCollisionObject(probe, scratch);
        }
        else if (ctrl->GetClassID() >= int32_t(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL) &&
                 ctrl->GetClassID() <= int32_t(NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL) &&
                 ctrl->GetClassID() != int32_t(NODECTRL_CLASSID_PHYSICS_VIRTUAL))
        {
            // The collision object is copied, because the probe's geometry is replaced below and
            // the controller's own must keep its pointer.
            if (CollisionObject* own = *static_cast<INodePhysicsController*>(ctrl)->GetCollisionSlot())
                probe = *own;
        }
        if (probe.Geom == nullptr || probe.Transform == nullptr)
            continue;
        TWORLD_REPORT_UNLESS(probe.Geom->ClassID == COLOBJ_CLASSID_CYLINDER, "0");
        if (probe.Geom->ClassID != COLOBJ_CLASSID_CYLINDER)
            continue;
        // An upright cylinder of a standard controller is widened to its ellipsoid plus the margin.
        CollisionGeomCylinder cylinder = *static_cast<const CollisionGeomCylinder*>(probe.Geom);
        // With a radius of 0.4, extents of 0.5 and 0.3 and a margin of 0.1, the result is max(0.4,
        // 0.5 + 0.1) = 0.6. The outer max means a negative margin cannot shrink the cylinder below
        // its own radius. Only the local copy changes.
        if (std != nullptr && cylinder.Axis == 1)
            cylinder.Radius = std::max(cylinder.Radius, std::max(std->m_Extents.x, std->m_Extents.z) + margin);
        probe.Geom = &cylinder;
        for (int32_t k = 0; k < numShapes; ++k)
        {
            const TWorldModel::CollisionMeshRecord& r = m->m_CollisionMeshes[k];
            TWORLD_REPORT_UNLESS(r.Inverse != nullptr, "c.InverseTransform!=NULL");
            if (r.Matrix == nullptr || r.Inverse == nullptr)
                continue;
            CollisionObject shape{const_cast<CollisionGeomMesh*>(&set.m_Meshes[k]), r.Matrix, r.Inverse, m};
            CollisionContact contact;
            // One contact is enough for a yes or no answer, so no more are asked for.
            if (Collide(&probe, &shape, 1, &contact, nodes[i], m) > 0)
                return true;
        }
    }
    return false;
}

// Only tests and moves nothing; mode is passed on as the node mask and value as the margin. A box
// whose minimum exceeds its maximum on any axis, such as x from 1 to -1, means none was given, and
// the object's own box is used. A box of zero size still counts as given.
bool TerrainWorld::MoveObject(WorldObject object, int32_t mode, const Box3& box, float value)
{
    const bool given = box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
    return TestObjectCollision(object, uint32_t(mode), given ? &box : nullptr, value);
}

} // namespace Vesk

