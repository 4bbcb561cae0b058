// The main thread's side of the physics hand-off: the preparation of the next pass (world
// settings, bodies, ragdolls, scripted bodies), the load shedding of ragdolls and cloths, the
// per-frame list of nodes whose physics is to be switched, and the writing of simulated poses
// into nodes.
#include <algorithm>
#include <cmath>

#include "Core/Log.h"
#include "Core/Rand.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldLightmaps.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldPhysicsThread.h"
#include "UI/ConVar.h"
#include "World/INode.h"
#include "World/NodePhysicsController.h"

namespace Vesk
{

namespace
{

// Touching counts as overlap: spans 0 to 1 and 1 to 2 on an axis pass. One separated axis is
// enough to fail the test.
bool BoxesOverlap(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// The load-shedding score of a controller; the lowest is suspended first.
float ShedScore(const Vector3& velocity, float timeValue, float distance, int32_t contacts, bool drawn)
{
    // Speed counts fully from 10 upwards. The first factor is 0.125 at rest, 0.625 * 0.75 = 0.469
    // at speed 5 and 1 at speed 10, so resting objects are shed before moving ones.
    const float s = std::fmin(velocity.GetLength() / 10.0f, 1.0f);
    float score = (0.25f + 0.75f * s) * (0.5f + 0.5f * s);
    // Time scales the score down to a half, reached at 60; a value of 30 gives 0.75. Zero or less
    // leaves the score as it is.
    if (timeValue > 0.0f)
        score *= 0.5f + 0.5f * (1.0f - std::fmin(timeValue / 60.0f, 1.0f));
    // Distance takes up to another half away, reached at 400 and constant beyond that.
    score *= 0.5f + 0.5f * (1.0f - std::fmin(distance / 400.0f, 1.0f));
    // Four contacts or more halve the score and two give 0.75, so an object in a pile is shed
    // before a free one.
    score *= 0.5f + 0.5f * (1.0f - std::fmin(0.25f * float(contacts), 1.0f));
    // Being out of view weighs most of the scaling factors. An undrawn object at rest, 400 away,
    // with four contacts and a time value of 60 scores 0.125 * 0.5 * 0.5 * 0.5 * 0.3, about
    // 0.0047.
    score *= drawn ? 1.0f : 0.3f;
    return score;
}

float Uniform01()
{
    // Both operands become floats first, as an integer division would drop the fraction.
    return float(Rand()) / float(VESK_RAND_MAX);
}

} // namespace

// ---- Preparation ------------------------------------------------------------------------------

bool CompareCollisionCandidates(const QTreeData* a, const QTreeData* b)
{
    VESK_ASSERT_TEXT(a != nullptr && b != nullptr && a->m_WorldAABB != nullptr && b->m_WorldAABB != nullptr,
                     "a && b && a->m_WorldAABB && b->m_WorldAABB");
    // The assertion only reports, so incomplete input is still answered here. A null entry goes
    // behind a non-null one; an entry without a box compares false both ways and is not
    // dereferenced.
    if (a == nullptr || b == nullptr || a->m_WorldAABB == nullptr || b->m_WorldAABB == nullptr)
        return a != nullptr && b == nullptr;
    if (a->m_DataChannel != b->m_DataChannel)
        return a->m_DataChannel > b->m_DataChannel;
    // Box height plays no part on channel 0. Two entries of equal category have no order between
    // them, and std::sort may leave them either way round.
    if (a->m_DataChannel == 0)
        return a->m_Category < b->m_Category;
    // The sum of bottom and top is twice the centre height, which orders the same as the centre
    // itself and saves the halving.
    return a->m_WorldAABB->min.y + a->m_WorldAABB->max.y < b->m_WorldAABB->min.y + b->m_WorldAABB->max.y;
}

// Gathers what lies around the box into the shared m_CollisionBuffers, wakes neighbours if the
// controller moves fast enough, then fills the controller's own candidates from the buffers.
// Ragdolls pass byRecord as true; bodies and scripted controllers leave it at its default.
void TerrainWorld::CollectCandidates(TWorldSimController& c, INode* node, const Box3& box, bool byRecord)
{
    const PhysicsTemplateParams* t = c.GetTemplate();
    // Without a template the three masks and the static block value are zero, so the queries below
    // run with an empty mask.
    const uint32_t enable = t != nullptr ? t->EnableMask : 0;
    const uint32_t push = t != nullptr ? t->PushMask : 0;
    const uint32_t block = t != nullptr ? t->BlockMask : 0;
    const uint8_t staticBlock = t != nullptr ? uint8_t(t->StaticBlock) : 0;
    TWorldCollisionBuffers& buffers = m_CollisionBuffers;
    if (byRecord)
    {
        // From the node's room, its own record answering no query meanwhile.
        NodeData* record = GetNodeData(node);
        const uint32_t category = record != nullptr ? record->Item.m_Category : 0;
        const uint32_t mask = record != nullptr ? record->CollisionMask : 0;
        // The old values were copied just above, because they have to go back once the query is
        // done.
        if (record != nullptr)
            record->Item.m_Category = record->CollisionMask = 0;
        // The query takes the union of the three masks, while the later steps take their own
        // share: waking gets the enable mask, and the candidates get block and push.
        CollectForNode(box, record, c.GetCollisionKinds(), enable | push | block, staticBlock);
        if (record != nullptr)
        {
            // Left at zero, the record would stay hidden from later queries too, so other
            // controllers would no longer find this node.
            record->Item.m_Category = category;
            record->CollisionMask = mask;
        }
    }
    else
    {
        CollectForController(c.GetCollisionKinds(), node, box, enable | push | block, staticBlock);
        std::sort(buffers.Candidates, buffers.Candidates + buffers.NumCandidates, CompareCollisionCandidates);
    }
    Vector3 v, w;
    c.GetLinearVelocity(v);
    c.GetAngularVelocity(w);
    // The limits are on squared lengths, so either speed has to exceed about 1.41 before
    // neighbours are woken. A slowly settling object therefore does not keep waking the things
    // around it.
    if (v.GetSquaredLength() > 2.0f || w.GetSquaredLength() > 2.0f)
        WakeObjectsNearBody(enable);
    BuildCollisionCandidates(c.GetCandidates(), block | push, node);
}

// The first overlapping zone in array order decides; zones are not blended, so their order matters
// where they overlap. With no overlap the default state is returned.
TWorldWaterState TerrainWorld::FindPhysicsWater(const Box3& box) const
{
    TWorldWaterState water;
    for (int32_t i = 0; i < m_NumPhysicsWaterZones; ++i)
    {
        const PhysicsWaterZone& zone = m_PhysicsWaterZone[i];
        if (!BoxesOverlap(zone.Box, box))
            continue;
        // An ocean zone's surface is its top moved by the waves at the box's centre.
        water.InWater = true;
        water.Level = zone.Box.max.y;
        water.Ocean = (zone.Value & 1) != 0;
        if (water.Ocean)
            water.Level += m_Ocean.GetWaterHeight((box.min + box.max) * 0.5f, m_WorldTime);
        water.DensityFactor = zone.A;
        water.Factor2 = zone.B;
        break;
    }
    return water;
}

// Sets up whichever of the three worlds exist, then prepares their controllers. A world is made by
// the first controller that needs it, so each one may still be null here.
void TerrainWorld::PrepareWorldsStep(float h)
{
    if (m_WorldODE != nullptr)
    {
        // Gravity is read from the console variable at each preparation, so a changed value takes
        // effect at the next one.
        m_WorldODE->SetGravity(0.0f, ph_gravity.GetFloat(), 0.0f);
        m_WorldODE->SetERP(0.2f);
    }
    if (m_WorldODE_Vehicle != nullptr)
    {
        m_WorldODE_Vehicle->SetGravity(0.0f, ph_vehicle_gravity.GetFloat(), 0.0f);
        m_WorldODE_Vehicle->SetERP(0.2f);
        // A little constraint softness keeps jointed assemblies stable in the solver. The vehicle
        // and ragdoll worlds get it here; the main world is given no such value.
        m_WorldODE_Vehicle->SetCFM(1.5e-5f);
        // Contacts may sink this deep before they are pushed apart, which keeps resting contacts
        // from flickering on and off.
        m_WorldODE_Vehicle->SetContactSurfaceLayer(0.2f);
    }
    if (m_WorldODE_Ragdoll != nullptr)
    {
        m_WorldODE_Ragdoll->SetGravity(0.0f, ph_gravity.GetFloat(), 0.0f);
        m_WorldODE_Ragdoll->SetERP(0.2f);
        m_WorldODE_Ragdoll->SetCFM(1.5e-5f);
    }
    // The reset has to come before the three calls below, since CollectCandidates works in these
    // same buffers for the new pass.
    m_CollisionBuffers.ResetFramePools();
    PrepareBodyControllers(h);
    PrepareRagdollControllers(h);
    PrepareVehicleControllers(h);
}

// Readies each listed body for a step of h. Time advances for every body, but only those neither
// disabled nor skipping the step are counted and given candidates and a water state.
void TerrainWorld::PrepareBodyControllers(float h)
{
    m_NumActiveBodies = 0;
    ForEachSimController<TWorldBodyController>(m_ControllerLists.Get(TWCL_BODY), [this, h](TWorldBodyController& c) {
        c.PrepareFrame();
        const bool changed = c.QueryPreStep(h);
        // Cleared before the early return, so a body that sits this pass out keeps no candidates
        // from the previous one.
        c.GetCandidates() = CollisionCandidates{};
        c.AdvanceTime(h);
        INode* node = c.GetNode();
        if (c.IsDisabled() || c.SkipStep(h))
        {
            // The switch is only queued here; DeactivateFrameNodes carries it out later. The index
            // 0xFFFF means no start entry and is stored for activation marks alone.
            if (changed && node != nullptr && node->IsClassID(NODE_CLASSID_WORLD))
                MarkNodeFramePhysics(node, INode::FRAME_PHYSICS_DEACTIVATE, 0xFFFF);
            // This leaves the lambda for one body; the loop goes on with the next.
            return;
        }
        c.UpdateRest(h);
        c.PreStep(h);
        ++m_NumActiveBodies;
        Box3 box;
        // The box is taken after PreStep and for the whole of h. The same box then serves the
        // candidates and the water search.
        c.GetSweptBox(h, box);
        CollectCandidates(c, node, box);
        const TWorldWaterState water = FindPhysicsWater(box);
        c.SetWaterState(water);
    });
}

void TerrainWorld::PrepareRagdollControllers(float h)
{
    m_NumActiveRagdolls = 0;
    ForEachSimController<TWorldRagdollController>(
        m_ControllerLists.Get(TWCL_RAGDOLL), [this, h](TWorldRagdollController& c) {
            VESK_ASSERT_TEXT(c.GetNode() != nullptr, "node != NULL");
            c.GetCandidates() = CollisionCandidates{};
            // Both pass preparations run ahead of the test below, so disabled and suspended
            // ragdolls get them as well.
            c.PreparePass();
            c.PreparePassTime(h);
            // A ragdoll suspended by ThrottleRagdolls drops out here with empty candidates and is
            // not counted as active.
            if (c.IsDisabled() || c.SkipStep(h) || c.IsSuspended())
                return;
            c.PrepareStep(h);
            Box3 box;
            c.GetBox(box);
            // The last argument selects the search from the node's own room, with its record
            // hidden during the query.
            CollectCandidates(c, c.GetNode(), box, true);
            c.SetWaterState(FindPhysicsWater(box));
            ++m_NumActiveRagdolls;
        });
}

void TerrainWorld::UpdateScriptControllers(float dt)
{
    ForEachSimController<TWorldScriptController>(
        m_ControllerLists.Get(TWCL_SCRIPT), [this, dt](TWorldScriptController& c) {
            INode* node = c.GetNode();
            const bool worldModel = node != nullptr && node->IsClassID(NODE_CLASSID_WORLD);
            if (worldModel)
            {
                const bool seen = IsNodeDrawnThisFrame(node);
                // The visible bit is removed first and set again only if the node is drawn, so it
                // follows the current frame while the other bits are kept.
                uint32_t flags = c.GetScriptFlags() & ~uint32_t(TWorldScriptController::SCRIPT_VISIBLE);
                if (seen)
                    flags |= TWorldScriptController::SCRIPT_VISIBLE;
                c.SetScriptFlags(flags);
                // Models with this state bit run only while in view: losing sight disables the
                // controller and being seen enables it. Other models just get the flag.
                if ((static_cast<TWorldModel*>(node)->m_TMState & TMS_PHYSICS_INIT) != 0)
                {
                    if (!seen && !c.IsDisabled())
                        c.Enable(false);
                    else if (seen && c.IsDisabled())
                        c.Enable(true);
                }
            }
            // This tests the state after the switch above. A controller enabled a moment ago is
            // stepped in this same call, and one disabled a moment ago goes through TestWake.
            if (c.IsDisabled())
            {
                if (c.TestWake(dt) && worldModel)
                    MarkNodeFramePhysics(node, INode::FRAME_PHYSICS_DEACTIVATE, 0xFFFF);
                return;
            }
            c.PreStep(dt);
            c.GetCandidates() = CollisionCandidates{};
            // Scripted controllers without the collide flag, or without a node, go on with the
            // empty candidates set just above.
            if ((c.GetScriptFlags() & TWorldScriptController::SCRIPT_COLLIDES) != 0 && node != nullptr)
            {
                Box3 box;
                c.GetSweptBox(dt, box);
                CollectCandidates(c, node, box);
            }
        });
}

// ---- Waking --------------------------------------------------------------------------------------

void TerrainWorld::WakeObjectsNearCamera()
{
    if (m_CameraActivation.Size() == 0)
        return;
    const Vector3 camera = GetPhysicsCameraPosition();
    VisibleArea* cameraArea = nullptr;
    // A separate flag is needed because the lookup may yield null, which must not trigger a second
    // search. The search runs at most once per call, and only if a room-bound model asks for it.
    bool cameraAreaFound = false;
    for (int32_t i = 0; i < m_CameraActivation.Size(); ++i)
    {
        TWorldModel* model = m_CameraActivation[i];
        // A model that has a controller is already simulated or can be enabled by other means, so
        // closeness to the camera does not matter for it.
        if (model->m_PhysicsCtrl != nullptr)
            continue;
        // Objects bound to their room wake only with the camera in that room.
        if ((model->m_PhysicsFlags & 0x2) != 0)
        {
            if (!cameraAreaFound)
            {
                cameraArea = FindAreaOfPoint(camera);
                cameraAreaFound = true;
            }
            if (model->m_VisArea != cameraArea)
                continue;
        }
        const Vector3 p = model->GetWorldPosition();
        // Height is ignored: an object 3 and 4 away along x and z is at distance 5, however far
        // above or below the camera. The radius must exceed the distance, so a radius of zero
        // wakes nothing.
        const float dx = p.x - camera.x, dz = p.z - camera.z;
        if (model->m_ActivationRadius > std::sqrt(dx * dx + dz * dz))
            MarkNodeFramePhysics(model, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
    }
}

void TerrainWorld::WakeVisibleObjects()
{
    // Models are marked on each call while they are drawn, with or without a controller. Repeated
    // marks do no harm, since a listed node is not linked twice.
    for (int32_t i = 0; i < m_VisibleActivation.Size(); ++i)
        if (IsNodeDrawnThisFrame(m_VisibleActivation[i]))
            MarkNodeFramePhysics(m_VisibleActivation[i], INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
}

Vector3 TerrainWorld::GetPhysicsCameraPosition()
{
    return m_ViewFrames[m_RenderViewFrame].m_Camera.GetPosition();
}

bool TerrainWorld::IsNodeDrawnThisFrame(INode* node)
{
    // A missing node or one that is no model has no drawn state to ask for and counts as drawn,
    // which keeps its controller from being shed while it is near the camera.
    if (node == nullptr || !node->IsClassID(NODE_CLASSID_VMF))
        return true;
    // A frame counter of zero means nothing is drawn yet. Without that test a model whose own
    // stamp is still zero would match it.
    if (node->IsClassID(NODE_CLASSID_WORLD))
        return m_QTreeFrame != 0 && static_cast<TWorldModel*>(node)->m_FrustumFrame == m_QTreeFrame;
    // Other model nodes: the renderer's visible-node list comes with the world renderer; until
    // then they count as not drawn.
    return false;
}

// ---- Load shedding ----------------------------------------------------------------------------------

namespace
{

// Does two jobs in one walk: suspended controllers have their suspension advanced, and the lowest
// scorer among the others is found. At most one controller is suspended per call, so load is shed
// gradually.
template <class T, class Contacts>
void Throttle(TerrainWorld& world, ListStructContainer& list, float h, int32_t busyCount, const Vector3& camera,
              Contacts contacts)
{
    T* lowest = nullptr;
    float lowestScore = 0.0f;
    ForEachSimController<T>(list, [&](T& c) {
        if (c.IsSuspended())
        {
            c.AdvanceSuspension(h);
            return;
        }
        // With a busy count of 1 or less nobody new is suspended, yet suspensions already running
        // still advance, because that branch comes first.
        if (busyCount <= 1 || c.IsDisabled())
            return;
        INode* node = c.GetNode();
        const Vector3 p = node != nullptr ? node->GetWorldPosition() : Vector3(0.0f, 0.0f, 0.0f);
        const float distance = (p - camera).GetLength();
        const bool drawn = world.IsNodeDrawnThisFrame(node);
        // What the player sees within 100 is exempt whatever its score; an undrawn object at the
        // same distance can still be chosen.
        if (drawn && distance < 100.0f)
            return;
        Vector3 v;
        c.GetLinearVelocity(v);
        const float score = ShedScore(v, c.GetTimeValue(), distance, contacts(c), drawn);
        // The strict comparison leaves a tie with the controller that comes first in the list.
        if (lowest == nullptr || score < lowestScore)
        {
            lowest = &c;
            lowestScore = score;
        }
    });
    if (lowest != nullptr)
    {
        const float r1 = Uniform01();
        const float r2 = Uniform01();
        // The difference of two draws centres the length on 0.4 and spreads it from 0.2 to 0.6, so
        // suspensions do not all end together. Draws of 0.9 and 0.4 give 0.5.
        lowest->Suspend(0.4f + 0.2f * (r1 - r2));
    }
}

} // namespace

void TerrainWorld::ThrottleRagdolls(float h, int32_t busyCount, const Vector3& camera, uint32_t frame)
{
    (void)frame;
    Throttle<TWorldRagdollController>(*this, m_ControllerLists.Get(TWCL_RAGDOLL), h, busyCount, camera,
                                      [](TWorldRagdollController& c) {
                                          // Both counts are added, so four contacts in total
                                          // already bring the full contact reduction.
                                          return c.GetContactCount(0) + c.GetContactCount(1);
                                      });
}

void TerrainWorld::ThrottleCloths(float h, int32_t busyCount, const Vector3& camera, uint32_t frame)
{
    (void)frame;
    // Cloths report no contacts, which leaves the contact factor of their score at 1.
    Throttle<TWorldClothController>(*this, m_ControllerLists.Get(TWCL_CLOTH), h, busyCount, camera,
                                    [](TWorldClothController&) { return 0; });
}

// ---- The per-frame physics list ------------------------------------------------------------------

void TerrainWorld::MarkNodeFramePhysics(INode* node, uint8_t flag, uint16_t initIndex)
{
    if (node == nullptr)
        return;
    // The lock covers the links, the flags and the index together, so two marks at once cannot
    // lose a node or leave the tail wrong.
    ScopedSpinLock lock(&m_FramePhysicsLock);
    // The list runs through the nodes themselves, so a node can be in it once. This bit tells that
    // it is linked, and a further mark only adds its flag.
    if ((node->m_FramePhysicsFlags & INode::FRAME_PHYSICS_ATLIST) == 0)
    {
        VESK_ASSERT_TEXT(node->m_FramePhysicsFlags == 0, "node->m_FramePhysicsFlags == 0");
        node->m_FramePhysicsFlags = INode::FRAME_PHYSICS_ATLIST;
        node->m_NextFramePhysics = nullptr;
        if (m_FramePhysicsTail != nullptr)
            m_FramePhysicsTail->m_NextFramePhysics = node;
        else
            m_FramePhysicsHead = node;
        m_FramePhysicsTail = node;
    }
    node->m_FramePhysicsFlags |= flag;
    // The latest activation mark decides the start entry, while a deactivation mark leaves the
    // index alone. One node may carry both flags.
    if ((flag & INode::FRAME_PHYSICS_ACTIVATE) != 0)
        node->m_PhysicsInitIndex = initIndex;
}

// Takes a node out of everything here that refers to it. It must run before the node is destroyed,
// because the frame list is linked through the node's own fields.
void TerrainWorld::ForgetPhysicsNode(INode* node)
{
    ForgetExplodedNode(node);
    ForgetCollisionEvents(node);
    ScopedSpinLock lock(&m_FramePhysicsLock);
    if ((node->m_FramePhysicsFlags & INode::FRAME_PHYSICS_ATLIST) == 0)
        return;
    INode* previous = nullptr;
    // The links go one way, so the walk carries the previous node along to close the gap.
    for (INode* it = m_FramePhysicsHead; it != nullptr; previous = it, it = it->m_NextFramePhysics)
    {
        if (it != node)
            continue;
        if (previous != nullptr)
            previous->m_NextFramePhysics = it->m_NextFramePhysics;
        else
            m_FramePhysicsHead = it->m_NextFramePhysics;
        // If the node was the sole entry, previous is null here and head and tail both end up
        // empty, which is the state MarkNodeFramePhysics starts a new list from.
        if (m_FramePhysicsTail == it)
            m_FramePhysicsTail = previous;
        break;
    }
    // With link, flags and index reset, the node counts as unlisted and can be marked afresh.
    node->m_NextFramePhysics = nullptr;
    node->m_FramePhysicsFlags = 0;
    node->m_PhysicsInitIndex = 0xFFFF;
}

uint16_t TerrainWorld::AddNodePhysicsInit(int32_t kind, const Vector3& a, const Vector3& b, float force, float radius)
{
    // A full table yields 0xFFFF, the same value that stands for no entry, so a node marked with
    // it is still activated but gets no push.
    if (m_NumNodePhysicsInit >= MAX_NODE_PHYSICS_INIT)
        return 0xFFFF;
    NodePhysicsInit& init = m_NodePhysicsInit[m_NumNodePhysicsInit];
    init.Kind = kind;
    init.Values[0] = a.x;
    init.Values[1] = a.y;
    init.Values[2] = a.z;
    // Kind 0 stores a point with force and radius and ignores b; other kinds store the two
    // vectors. ActivateFrameNodes has to unpack the slots in the same layout.
    if (kind == 0)
    {
        init.Values[3] = force;
        init.Values[4] = radius;
        init.Values[5] = 0.0f;
    }
    else
    {
        init.Values[3] = b.x;
        init.Values[4] = b.y;
        init.Values[5] = b.z;
    }
    // The index from before the increment is returned, so the first entry is 0. It is good until
    // ActivateFrameNodes empties the table.
    return uint16_t(m_NumNodePhysicsInit++);
}

void TerrainWorld::DeactivateFrameNodes()
{
    for (INode* node = m_FramePhysicsHead; node != nullptr; node = node->m_NextFramePhysics)
    {
        if ((node->m_FramePhysicsFlags & INode::FRAME_PHYSICS_DEACTIVATE) == 0)
            continue;
        // Only this bit goes. The node stays linked with its other flags, so ActivateFrameNodes
        // can walk the same list.
        node->m_FramePhysicsFlags &= uint8_t(~INode::FRAME_PHYSICS_DEACTIVATE);
        if (node->m_PhysicsCallback != nullptr)
            node->m_PhysicsCallback->DeactivatePhysics();
    }
}

void TerrainWorld::ActivateFrameNodes()
{
    for (int32_t i = 0; i < m_LoadActivation.Size(); ++i)
        m_LoadActivation[i]->ActivatePhysics();
    // Emptied after use, so load activation happens once until CollectPhysicsActivations fills the
    // list again.
    m_LoadActivation.Clear();

    for (INode* node = m_FramePhysicsHead; node != nullptr; node = node->m_NextFramePhysics)
    {
        if ((node->m_FramePhysicsFlags & INode::FRAME_PHYSICS_ACTIVATE) == 0)
            continue;
        // The flag and the index are taken off before any callback runs, so one mark leads to one
        // activation and a used index does not linger on the node.
        node->m_FramePhysicsFlags &= uint8_t(~INode::FRAME_PHYSICS_ACTIVATE);
        const uint16_t index = node->m_PhysicsInitIndex;
        node->m_PhysicsInitIndex = 0xFFFF;
        if (INodeController* controller = GetNodePhysicsController(node))
        {
            // A standard controller wakes through its own callback; the simulated kinds but the
            // vehicle are enabled.
            if (controller->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_STD))
                static_cast<NodePhysicsController*>(controller)->ActivatePhysics();
            else if (TWorldSimController* sim = TWorldSimController::From(controller))
                if (sim->GetClassID() != 4 && sim->IsDisabled())
                    sim->Enable(true);
            // Start entries are for controllers made below; a node that already had one is just
            // woken.
            continue;
        }
        // Without a controller the node's owner makes one (a dormant world model, an item).
        if (node->m_PhysicsCallback != nullptr)
            node->m_PhysicsCallback->ActivatePhysics();
        if (index == 0xFFFF)
            continue;
        VESK_ASSERT_TEXT(index < m_NumNodePhysicsInit && index < MAX_NODE_PHYSICS_INIT,
                         "index < m_NumNodePhysicsInit");
        // Looked up again, because the callback may have created the controller just now. If it
        // made none, or a vehicle, the start entry is passed over.
        TWorldSimController* sim = TWorldSimController::From(GetNodePhysicsController(node));
        if (sim == nullptr || sim->GetClassID() == 4 || index >= m_NumNodePhysicsInit)
            continue;
        const NodePhysicsInit& init = m_NodePhysicsInit[index];
        const Vector3 a(init.Values[0], init.Values[1], init.Values[2]);
        // Slot 4 is the radius and slot 3 the force, so they are passed in the opposite order to
        // their storage. Kind 1 passes b as the impulse and a as the point.
        if (init.Kind == 0)
            sim->ApplyExplosion(a, init.Values[4], init.Values[3]);
        else if (init.Kind == 1)
            sim->ApplyImpulse(Vector3(init.Values[3], init.Values[4], init.Values[5]), a);
        else
            VESK_ASSERT_TEXT(false, "NULL");
    }
    // All indices handed out so far end here, and numbering starts at 0 again.
    m_NumNodePhysicsInit = 0;
}

void TerrainWorld::SetNodeTransformFromPhysics(INode* node, const Matrix4& m, const Quaternion* q)
{
    VESK_ASSERT_TEXT(node != nullptr, "node != NULL");
    if (node == nullptr)
        return;
    // The other thread slots trace the node's matrix and box while the hand-off moves it (the
    // AI's traces run meanwhile): they change under the trace lock, as the node's placement does.
    CriticalSectionGuard trace(m_TraceLock);
    node->m_LocalMatrix = m;
    node->m_Position = m.GetTranslation();
    // A rotation supplied by the caller is stored directly; without one it is derived from the
    // matrix.
    if (q != nullptr)
        node->m_Rotation = *q;
    else
        node->m_Rotation.SetFromMatrix(m);
    node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    if (node->IsClassID(NODE_CLASSID_WORLD))
    {
        // Matrix, position and rotation are all in place by now, so the placement works from the
        // new pose. World models return here and skip the room change and notification below.
        node->TransformChanged(3);
        PlaceWorldModel(static_cast<TWorldModel*>(node), true);
        return;
    }
    // The node changes rooms now: the next pass gathers its candidates from its room before the
    // world's update of the node (the registry's) places it again, and a body that left its room
    // in this pass (through a wall, or far in one long step) would gather only the room it left
    // and fall through the ground at its new place.
    SetNodeAreaAt(node, m);
    node->NotifyUpdate(1);
}

void TerrainWorld::ReleaseWorldModelBodies()
{
    // Rigid bodies and scripted movers both go back to the manager.
    auto release = [](TWorldModel* model) {
        // The null test must come first, as most of the condition reads the controller's class.
        // Cloths are let go through the model itself instead.
        if (model->m_PhysicsCtrl != nullptr &&
            (model->m_PhysicsCtrl->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_BODY) ||
             model->m_PhysicsCtrl->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_SCRIPT)))
            ReleaseWorldModelBody(*model);
        else if (model->m_PhysicsCtrl != nullptr &&
                 model->m_PhysicsCtrl->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_CLOTH))
            model->ReleaseClothPhysics();
    };
    // Brushes are held in an array of models and the others through pointers, so both need their
    // own loop.
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        release(&m_Brushes[i]);
    for (int32_t i = 0; i < m_WorldModels.Size(); ++i)
        release(m_WorldModels[i]);
}

// Sorts the models into the three wake lists by flag. The lists hold plain pointers, so they are
// valid only as long as those models stay where they are.
void TerrainWorld::CollectPhysicsActivations()
{
    m_LoadActivation.Clear();
    m_CameraActivation.Clear();
    m_VisibleActivation.Clear();
    // The tests are independent: flags of 0x5 put a model in both the camera and the visible list.
    // Bit 0x2 selects no list; it is the room binding read by WakeObjectsNearCamera.
    auto collect = [this](TWorldModel* model) {
        if ((model->m_PhysicsFlags & 0x8) != 0)
            m_LoadActivation.Add(model);
        if ((model->m_PhysicsFlags & 0x1) != 0)
            m_CameraActivation.Add(model);
        if ((model->m_PhysicsFlags & 0x4) != 0)
            m_VisibleActivation.Add(model);
    };
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        collect(&m_Brushes[i]);
    for (int32_t i = 0; i < m_WorldModels.Size(); ++i)
        collect(m_WorldModels[i]);
}

} // namespace Vesk
