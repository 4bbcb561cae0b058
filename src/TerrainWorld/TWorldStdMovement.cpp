// The standard movement of nodes: characters' std controllers turn the motion their owners ask
// for into a collision-free displacement once per frame on the main thread. The pre-pass lets
// them push each other, the step adds gravity, meets other characters and bodies through the
// dynamic collider and slides the node's ellipsoid along the world's triangles, the post-pass
// writes the nodes, puts idle controllers to sleep and follows the node across portals.
#include <algorithm>
#include <cmath>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldStdMovement.h"
#include "TerrainWorld/TWorldTraceCollision.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "UI/ConVar.h"
#include "World/IAreaTrigger.h"
#include "World/INode.h"
#include "World/NodePhysicsController.h"

namespace Vesk
{

// Controllers are recognised by CLASS_ID and then cast, while gravity is asked for by the
// enumerator. The two must be the same number, or a controller would be known under one id and
// fall under another.
static_assert(NodePhysicsController::CLASS_ID == int32_t(NODECTRL_CLASSID_PHYSICS_STD));

namespace
{

using F = NodePhysicsFlags;

// Longer frames are cut to this many seconds, which bounds the fall and the fall factor's growth
// in one step: a frame of 1.0 moves characters by 0.4 seconds only.
constexpr float kStepLimit = 0.4f;
// Shorter frames are not stepped at all. The step state then keeps the mark that PrepareStdPhysics
// has set.
constexpr float kMinStep = 0.001f;
// The longest horizontal way that a push or the return from a shift may add in one step.
constexpr float kCorrectionLimit = 4.0f;
constexpr int32_t kIdleStepsToSleep = 10;
constexpr uint32_t kBaseNodeClass = 0; // a plain scene node
constexpr uint32_t kStdTouchNotifyClient = 0x4; // the template flag StdTouchNotifyClient
constexpr int32_t kTriggerChannel = 4;          // the quad tree's channel of area triggers
constexpr uint32_t kTriggerRegistered = 0x100;  // a registered trigger's record entry word

// The std list links its controllers through their world links.
NodePhysicsController* Std(ListStruct* l)
{
    // Neither cast is checked, so nothing but the world links of std controllers may be put into
    // this list.
    return static_cast<NodePhysicsController*>(static_cast<NodeControllerLink*>(l)->Owner);
}

NodePhysicsController* StdControllerOf(const INode* node)
{
    INodeController* c = node != nullptr ? node->GetController(0) : nullptr;
    return c != nullptr && c->GetClassID() == NodePhysicsController::CLASS_ID ? static_cast<NodePhysicsController*>(c)
                                                                              : nullptr;
}

Vector3 Gravity()
{
    // The physics manager may be missing; the console variable then gives the vertical pull.
    if (TPhysicsManager::m_Sg != nullptr)
        return TPhysicsManager::m_Sg->GetGravity(NODECTRL_CLASSID_PHYSICS_STD);
    return Vector3(0.0f, ph_actor_gravity.GetFloat(), 0.0f);
}

// Grows the box along v: a positive component raises the maximum, a negative one lowers the
// minimum.
void GrowBy(Box3& box, const Vector3& v)
{
    (v.x > 0.0f ? box.max.x : box.min.x) += v.x;
    (v.y > 0.0f ? box.max.y : box.min.y) += v.y;
    (v.z > 0.0f ? box.max.z : box.min.z) += v.z;
}

// The box grows by d on both sides of each axis, so its size grows by twice that.
void Inflate(Box3& box, float d)
{
    box.min = box.min - Vector3(d, d, d);
    box.max = box.max + Vector3(d, d, d);
}

// Gives one mode at most, the first that applies: own motion over 0.1 or an impulse comes before a
// push by others, and that before the return from a shift. A walking character that is also being
// pushed is thus stepped as a walking one, without the push.
uint32_t ModeOf(const NodePhysicsController& c)
{
    if (c.m_Motion.GetSquaredLength() > 0.01f || (c.m_Flags & F::Impulse))
        return PM_MODE_VELOCITY;
    if (c.m_Flags & F::ChangeDynamicPosition)
        return PM_MODE_DYNAMIC;
    if (c.m_Flags & F::Shifted)
        return PM_MODE_SHIFT;
    return 0;
}

// The height is dropped before the length is taken, so it neither counts towards the limit nor
// comes back. (6, 3, 8) has a horizontal length of 10 and becomes (2.4, 0, 3.2).
Vector3 HorizontalLimited(const Vector3& v)
{
    Vector3 h(v.x, 0.0f, v.z);
    const float length = h.GetLength();
    if (length > kCorrectionLimit)
        h = h * (kCorrectionLimit / length);
    return h;
}

void Notify(NodePhysicsController& c, uint32_t code, uintptr_t argument, bool* result)
{
    // Without a client the result is not written, so callers set the answer they want by default
    // before the call.
    if (c.m_NotifyClient != nullptr)
        c.m_NotifyClient->OnPhysicsNotify(code, argument, result);
}

// The node's world box; a node without a box of its own (a plain node) is seen through its
// controller's shape.
Box3 NodeBox(const NodePhysicsController& c)
{
    const Box3& b = c.GetNode()->m_WorldBox;
    // One axis with an extent is enough for the box to count; only a box that is empty or inverted
    // on all three gives way to the shape.
    if (b.max.x > b.min.x || b.max.y > b.min.y || b.max.z > b.min.z)
        return b;
    Box3 shape;
    return c.GetShapeBox(shape);
}

// A node without a template is in every mask.
uint32_t MaskID(const PhysicsTemplateParams* t)
{
    return t != nullptr ? t->TemplateMaskID : 0xFFFFFFFFu;
}

} // namespace

// ---- The list ----

void TerrainWorld::AttachStdController(NodePhysicsController* ctrl)
{
    if (ctrl == nullptr)
        return;
    ListStructContainer& list = m_ControllerLists.Get(TWCL_STANDARD);
    // The links are part of the controllers themselves, so adding one twice would break the chain.
    // The walk makes a second call harmless, at a cost that grows with the list.
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
        if (l == &ctrl->m_WorldLink)
            return;
    list.AddTail(&ctrl->m_WorldLink);
}

void TerrainWorld::DetachStdController(NodePhysicsController* ctrl)
{
    if (ctrl == nullptr)
        return;
    ListStructContainer& list = m_ControllerLists.Get(TWCL_STANDARD);
    // A controller that is not listed is passed over silently, and its link is left alone.
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
        if (l == &ctrl->m_WorldLink)
        {
            list.Remove(l);
            return;
        }
}

// ---- Pre-pass ----

void TerrainWorld::PrepareStdPhysics(float dt, bool busy)
{
    VESK_ASSERT_TEXT(m_BaseThreadId == 0 || m_BaseThreadId == os::GetCurrentThreadId(),
                     "m_BaseThreadId == GetCurrentThreadId()");
    const Vector3 g = Gravity();
    ListStructContainer& list = m_ControllerLists.Get(TWCL_STANDARD);
    // All ones mean not stepped in this frame. StepStdControllers takes only controllers in this
    // state, which is how its four passes step a controller once.
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
        Std(l)->m_StepState = 0xFFFFFFFFu;
    // Syncing has a loop of its own because the loop below pushes neighbours. Done there, a
    // controller late in the list would be synced after earlier ones had already pushed it.
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
        Std(l)->SyncDynamicPosition();
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
    {
        NodePhysicsController& c = *Std(l);
        c.m_FrameMotion = c.m_Motion;
        // Sleep ends as soon as there is something to do: a push, a shift, an impulse, or a
        // motion, rotation or carry longer than 0.001. It must come before the next test, which
        // skips sleepers.
        if ((c.m_Flags & F::SimulateDisabled) &&
            ((c.m_Flags & (F::ChangeDynamicPosition | F::Shifted | F::Impulse)) ||
             c.m_Motion.GetSquaredLength() > 1e-6f || c.m_RotationDelta.GetSquaredLength() > 1e-6f ||
             c.m_CarryVelocity.GetSquaredLength() > 1e-6f))
            c.m_Flags &= ~F::SimulateDisabled;
        if ((c.m_Flags & (F::DisabledDynamicCollider | F::SimulateDisabled)) ||
            (c.m_Flags & (F::Simulate | F::Collide)) != (F::Simulate | F::Collide))
            continue;
        INode* node = c.GetNode();
        if (node == nullptr)
            continue;
        const PhysicsTemplateParams* t = c.m_Template;
        Box3 box = NodeBox(c);
        // Sideways motion, height and fall are added one after the other, so opposite directions
        // both widen the box. A jump of 2 with a fall of -0.5 raises the top by 2 and lowers the
        // bottom by 0.5, where their sum would only raise the top by 1.5.
        GrowBy(box, Vector3(c.m_Motion.x, 0.0f, c.m_Motion.z));
        GrowBy(box, Vector3(0.0f, c.m_Motion.y, 0.0f));
        GrowBy(box, Vector3(0.0f, (c.m_Flags & F::Gravity) ? c.m_FallFactor * g.y * dt : 0.0f, 0.0f));
        box.min = box.min - Vector3(1.0f, 1.0f, 1.0f);
        // The top gets one unit more than the other sides.
        box.max = box.max + Vector3(1.0f, 2.0f, 1.0f);
        // EnableMask is added here, unlike in the step, so that the objects which this character
        // is to wake are collected too.
        const uint32_t templateMask = t != nullptr ? (t->BlockMask | t->PushMask | t->EnableMask) : 0xFFFFFFFFu;
        const uint32_t staticBlock = t != nullptr ? t->StaticBlock : 0xFFFFFFFFu;
        // Terrain and vegetation are left out: only the neighbours are wanted here.
        CollectForStd(FindAreaOfNode(node), box, c.m_CollectMask & ~1u, templateMask, uint8_t(staticBlock));
        if (!busy && t != nullptr)
            WakeObjectsNearBody(t->EnableMask);
        INode* neighbours[MAX_STD_NEIGHBOURS];
        int32_t count = 0;
        const TWorldCollisionBuffers& b = m_CollisionBuffers;
        for (int32_t i = 0; i < b.NumCandidates && count < MAX_STD_NEIGHBOURS; ++i)
        {
            // The kind is checked before the owner is cast; world models share the same buffer.
            if (b.Candidates[i]->m_VisChannel != COLLECT_KIND_SCENE_NODE)
                continue;
            INode* near = static_cast<INode*>(b.Candidates[i]->m_Owner);
            NodePhysicsController* other = StdControllerOf(near);
            if (near == node || other == nullptr || (other->m_Flags & F::DisabledDynamicCollider))
                continue;
            // A neighbour is woken even if no push follows. A sleeper that was pushed would
            // otherwise be skipped by the step and stay where it is.
            other->m_Flags &= ~F::SimulateDisabled;
            neighbours[count++] = near;
        }
        c.ClearBlockers(nullptr, 0);
        if (count > 0)
        {
            CollisionObject collider;
            Matrix4 scratch;
            c.GetDynamicCollisionObject(collider, scratch);
            PushStdNeighbours(&c, node->GetWorldMatrix(), c.m_Motion, collider, neighbours, count);
        }
    }
}

// Moves no node itself: it tests the neighbours against the mover's collider set ahead by its
// motion and hands each push to ChangeDynamicPosition. The pushed character covers the way in its
// own step, where its collisions are checked. A mover that hardly moves, below about 0.003, pushes
// nobody.
bool TerrainWorld::PushStdNeighbours(NodePhysicsController* ctrl, const Matrix4& transform, const Vector3& motion,
                                     const CollisionObject& collider, INode** neighbours, int32_t count)
{
    (void)transform;
    if (motion.GetSquaredLength() < 1e-5f)
        return false;
    if (ctrl->m_Flags & F::DisabledDynamicCollider)
        return true;
    const PhysicsTemplateParams* mover = ctrl->m_Template;
    Matrix4 ahead = *collider.Transform;
    // The test is made at the place the mover wants to reach, so neighbours give way before the
    // step and not only after it was blocked.
    ahead.SetTranslationPart(ahead.GetTranslation() + motion);
    const CollisionObject moved{collider.Geom, &ahead, nullptr, collider.Body};
    for (int32_t i = 0; i < count; ++i)
    {
        INode* n = neighbours[i];
        INodeController* nc = n != nullptr ? n->GetController(0) : nullptr;
        VESK_ASSERT_TEXT(nc != nullptr, "node_ctrl != NULL");
        if (nc == nullptr)
            continue;
        VESK_ASSERT_TEXT(nc->GetClassID() == NodePhysicsController::CLASS_ID,
                         "node_ctrl->GetClassID() == NODECTRL_CLASSID_PHYSICS_STD");
        if (nc->GetClassID() != NodePhysicsController::CLASS_ID)
            continue;
        NodePhysicsController& other = *static_cast<NodePhysicsController*>(nc);
        if (mover != nullptr && !(mover->PushMask & MaskID(other.m_Template)))
            continue;
        bool touchedBefore = false;
        for (int32_t k = 0; k < ctrl->GetNumBlockers(); ++k)
            touchedBefore = touchedBefore || ctrl->GetBlocker(k) == n;
        if (mover != nullptr && (mover->Flags & kStdTouchNotifyClient) && other.m_NotifyClient != nullptr &&
            !touchedBefore)
        {
            // True is the answer of a client that does not write one, and it lets the push go on.
            bool answer = true;
            Notify(other, NPC_NOTIFY_TOUCH, reinterpret_cast<uintptr_t>(n), &answer);
            // A neighbour that refused is asked once more, with another code, when the mover has
            // been stuck for longer than the limit. If it then gives in, it is listed as a blocker
            // and pushed; if it refuses again, it stays.
            if (ctrl->m_StuckTime > STD_STUCK_TOUCH_TIME && !answer)
            {
                answer = true;
                Notify(other, NPC_NOTIFY_TOUCH_BLOCKED, reinterpret_cast<uintptr_t>(ctrl->GetNode()), &answer);
                if (!answer)
                    continue;
                ctrl->AddBlocker(n);
            }
            else if (!answer)
                continue;
        }
        CollisionObject theirs;
        Matrix4 scratch;
        other.GetDynamicCollisionObject(theirs, scratch);
        CollisionContact contact;
        if (Collide(&theirs, &moved, 1, &contact, theirs.Body, moved.Body) <= 0)
            continue;
        if (!(other.m_Flags & F::Pushable))
            continue;
        // The contact's normal points from the mover to the neighbour, and c is turned back
        // towards the mover.
        const Vector3 c = contact.normal * -1.0f;
        const float d = contact.depth;
        const Vector3 m(motion.x, 0.0f, motion.z);
        const float mc = m.x * c.x + m.z * c.z;
        float k = 0.0f;
        const float t1 = m.GetLength();
        // A horizontal motion too short to give a direction pushes straight out.
        if (mc < 0.0f && t1 > 1e-3f)
            k = -mc / t1;
        // This cross product tells on which side the mover will pass. For a motion straight at the
        // neighbour it vanishes and the up axis stands in, so a side is still chosen.
        Vector3 s = c.Cross(m);
        if (s.GetSquaredLength() < 1e-6f)
            s = Vector3(0.0f, 1.0f, 0.0f);
        else
            s.Normalize();
        // The push leads away from the mover and to the side out of its path. With the neighbour
        // along x and a motion of (1, 0, 1), c is (-1, 0, 0), s is (0, 1, 0) and the factor is
        // 0.707. The push is then (1, 0, -0.707) times the depth: the mover drifts towards z and
        // the neighbour steps the other way.
        const Vector3 push = (c * -1.0f + c.Cross(s) * k) * d;
        other.ChangeDynamicPosition(push);
    }
    return true;
}

// ---- Step ----

void TerrainWorld::UpdateStdPhysics(float dt, bool busy)
{
    if (dt < kMinStep)
        return;
    dt = std::min(dt, kStepLimit);
    // The order of the passes is an order of precedence: pushed characters make room first, then
    // those moving by themselves follow, then the shifted ones return. The last pass takes
    // whatever is left, whose mode is 0.
    StepStdControllers(dt, busy, PM_MODE_DYNAMIC);
    StepStdControllers(dt, busy, PM_MODE_VELOCITY);
    StepStdControllers(dt, busy, PM_MODE_SHIFT);
    StepStdControllers(dt, busy, 0);
}

// One pass over all controllers, of which it steps those in its mode. For these it adds up the
// fall and the corrections, sends the motion through the dynamic collider and then through the
// world's triangles, settles the ground state and stores a new position and rotation. The node
// itself is written later, by ApplyStdPhysics.
void TerrainWorld::StepStdControllers(float dt, bool busy, uint32_t pass)
{
    const Vector3 g = Gravity();
    ListStructContainer& list = m_ControllerLists.Get(TWCL_STANDARD);
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
    {
        NodePhysicsController& c = *Std(l);
        INode* node = c.GetNode();
        if (node == nullptr)
            continue;
        if (c.m_Flags & F::Gravity)
        {
            // The ground state found by an earlier step is reported here, on a change only. The
            // second flag remembers what was reported, so the four passes do not send it again.
            if ((c.m_Flags & F::StandingGround) && !(c.m_Flags & F::WasStandingGround))
            {
                c.SetWasStandingGround(true);
                Notify(c, NPC_NOTIFY_GROUND, 1, nullptr);
            }
            else if (!(c.m_Flags & F::StandingGround) && (c.m_Flags & F::WasStandingGround))
            {
                Notify(c, NPC_NOTIFY_GROUND, 0, nullptr);
                c.SetWasStandingGround(false);
            }
        }
        if (c.m_Flags & F::TriggersDirty)
            UpdateStdTriggers(&c);
        // Stepping twice would apply the motion twice, so a controller done in an earlier pass is
        // left out, as are sleepers.
        if (c.m_StepState != 0xFFFFFFFFu || (c.m_Flags & F::SimulateDisabled))
            continue;
        const uint32_t mode = ModeOf(c);
        VESK_ASSERT_TEXT((mode & ~PM_MODE_MASK) == 0, "(mode & (~PM_MODE_MASK)) == 0");
        if (pass != 0 && !(pass & mode))
            continue;
        // The motion as the owner asked for it, before impulses, pushes and shifts are added. The
        // dynamic collider pushes bodies by this one.
        const Vector3 m0 = c.m_Motion;
        Vector3 push(0.0f, 0.0f, 0.0f);
        if (!(c.m_Flags & F::Simulate))
        {
            c.ResetShift();
            continue;
        }
        // Leaving the all-ones mark makes the controller count as stepped even if it does not
        // move; the bits for what changed are added at the end.
        c.m_StepState = 0;
        Vector3 fall(0.0f, 0.0f, 0.0f);
        if (c.m_Flags & F::Gravity)
        {
            // The factor grows only in the air and up to its maximum. On the ground it stays at
            // the value it got on landing, so that the fall keeps pressing the node down and the
            // ground is found again in each step.
            if (!(c.m_Flags & F::StandingGround))
                c.m_FallFactor = std::min(c.m_FallFactor + c.m_FallAccel * dt, c.m_FallFactorMax);
            fall = Vector3(0.0f, c.m_FallFactor * g.y * dt, 0.0f);
            if (c.m_Flags & F::Impulse)
            {
                Vector3 p;
                // With gravity the impulse goes into the fall and not into the motion, so the
                // solver treats it together with gravity.
                fall = fall + c.GetPushOffset(p, dt);
            }
        }
        else if (c.m_Flags & F::Impulse)
        {
            Vector3 p;
            c.m_Motion = c.m_Motion + c.GetPushOffset(p, dt);
        }
        const Vector3 position = node->m_Position;
        if (mode == PM_MODE_VELOCITY)
            c.ResetShift();
        else if (mode == PM_MODE_DYNAMIC)
        {
            // The push is the way still missing to the dynamic position, measured from the node's
            // present place.
            push = HorizontalLimited(c.m_DynamicPosition - position);
            c.m_Motion = c.m_Motion + push;
        }
        else if (mode == PM_MODE_SHIFT)
            c.m_Motion = c.m_Motion + HorizontalLimited(c.m_Shift * -1.0f);

        bool moved = true;
        if (!(c.m_Flags & F::Gravity))
            moved = false;
        else if (c.m_Flags & F::Collide)
        {
            const PhysicsTemplateParams* t = c.m_Template;
            // a. The candidates around the box of the whole move.
            Box3 shapeBox;
            c.GetShapeBox(shapeBox);
            if (!(c.m_Flags & F::ChangeDynamicPosition))
                push = Vector3(0.0f, 0.0f, 0.0f);
            Box3 box = shapeBox;
            GrowBy(box, fall);
            GrowBy(box, push);
            GrowBy(box, c.m_Motion);
            Inflate(box, 2.0f);
            const uint32_t templateMask = t != nullptr ? (t->BlockMask | t->PushMask) : 0xFFFFFFFFu;
            // This collection serves the dynamic collider and all the ellipsoid moves below.
            // Whatever refills the shared buffers must not come between them.
            CollectForStd(FindAreaOfNode(node), box, c.m_CollectMask, templateMask,
                          uint8_t(t != nullptr ? t->StaticBlock : 0xFFu));
            // c. Other characters and bodies.
            const Vector3 saved = c.m_Motion;
            int32_t dynamicSurface = -1;
            uint32_t flags = mode | STD_COLLIDE_ALL;
            // While the world is busy, bodies do not carry the characters standing on them.
            if (busy)
                flags &= ~STD_COLLIDE_CARRY;
            const bool moved1 = CollideStdDynamic(node, m0, c.m_Motion, fall, dynamicSurface, dt, flags,
                                                  Vector3(0.0f, 0.0f, 0.0f));
            // 0 reports a fall held by something dynamic, which has no surface of its own here.
            // The last surface stands in and still differs from -1, so the ground test below sees
            // ground.
            if (dynamicSurface == 0)
                dynamicSurface = c.m_LastSurface;
            // d. Stuck time.
            if (c.m_Motion.GetSquaredLength() > 1e-6f)
            {
                const float asked = saved.GetLength();
                // Less than a quarter of the way left counts as being stuck: 0.2 left of 1.0 adds
                // dt, 0.3 sets the time back to 0. PushStdNeighbours reads this time to ask
                // refusing neighbours again.
                if (asked > 0.0f && c.m_Motion.GetLength() / asked < 0.25f)
                    c.m_StuckTime += dt;
                else
                    c.m_StuckTime = 0.0f;
            }
            // e. The world's triangles.
            box = shapeBox;
            // The box is built anew because the dynamic collider may have shortened or turned the
            // motion and the fall.
            GrowBy(box, c.m_Motion);
            GrowBy(box, fall);
            GrowBy(box, push);
            Inflate(box, 2.0f);
            int32_t solverSurface = -1;
            const Vector3 offsets = c.m_ShapeOffset + c.m_CenterOffset;
            const bool moved2 = MoveStdEllipsoid(node, box, c.m_Extents, offsets, c.m_Motion, fall, solverSurface);
            // f. Carried by moving bodies.
            bool moved3 = false;
            if (c.m_CarryVelocity.GetSquaredLength() > 1e-4f)
            {
                // The carried way is moved separately, from the place the own motion has reached
                // and without a fall, so a wall stops the carrying without taking back the node's
                // own steps.
                Vector3 carry = c.m_CarryVelocity * dt;
                shapeBox.min = shapeBox.min + c.m_Motion;
                shapeBox.max = shapeBox.max + c.m_Motion;
                box = shapeBox;
                GrowBy(box, fall);
                GrowBy(box, push);
                GrowBy(box, carry);
                Inflate(box, 0.5f);
                Vector3 noFall(0.0f, 0.0f, 0.0f);
                MoveStdEllipsoid(node, box, c.m_Extents, offsets + c.m_Motion, carry, noFall, solverSurface);
                if (carry.GetSquaredLength() > 1e-4f)
                {
                    c.m_Motion = c.m_Motion + carry;
                    moved3 = true;
                }
            }
            // The velocity is gathered afresh in each step; kept, it would go on moving the node
            // after it had left the body.
            c.m_CarryVelocity = Vector3(0.0f, 0.0f, 0.0f);
            // g. A pending shape is taken once it fits.
            if ((c.m_Flags & F::PendingShape) && c.m_Motion.GetSquaredLength() > 1e-4f)
            {
                box = shapeBox;
                GrowBy(box, c.m_Motion);
                Inflate(box, 0.5f);
                // The trial works on copies, so the motion, the fall and the surface found for the
                // present shape stay as they are.
                Vector3 t2 = c.m_Motion;
                Vector3 fallCopy = fall;
                int32_t ignored = solverSurface;
                if (MoveStdEllipsoid(node, box, c.m_PendingExtents, c.m_PendingOffset + c.m_CenterOffset, t2, fallCopy,
                                     ignored) &&
                    (t2 - c.m_Motion).GetSquaredLength() < 0.01f)
                    c.ApplyPendingSize();
            }
            // h. Ground.
            if (dynamicSurface == -1 && solverSurface == -1)
            {
                // Neither collider met ground. The flag falls, and the fall factor starts to grow
                // in the next step.
                c.m_Flags &= ~F::StandingGround;
                c.m_LastSurface = 0;
            }
            else
            {
                if (!(c.m_Flags & F::StandingGround))
                {
                    // On landing the factor goes back to its starting value, so the speed of the
                    // last fall does not carry over into the next one.
                    c.m_FallFactor = c.m_FallFactorStart;
                    c.m_Flags |= F::StandingGround;
                }
                if (dynamicSurface != -1)
                    c.m_LastSurface = dynamicSurface;
                // Written last, so the surface of the world's triangles wins over a dynamic one
                // when both were found.
                if (solverSurface != -1)
                    c.m_LastSurface = solverSurface;
            }
            moved = moved1 || moved2 || moved3;
        }
        else
        {
            // Without collision the motion is applied as asked, without the fall.
        }
        // The new transform starts from the node's present one, and the two calls below add to it.
        // An unmoved node therefore has valid values here too.
        c.m_NewPosition = node->m_Position;
        c.m_NewRotation = node->m_Rotation;
        if (ApplyStdRotation(&c))
            c.m_StepState |= 7;
        if (moved && ApplyStdMotion(&c, dt))
            c.m_StepState |= 4;
        // The low half holds what changed, the high half the mode, which ApplyStdPhysics needs to
        // decide what becomes of the shift.
        c.m_StepState |= mode << 16;
        c.UpdateDynamicTransform();
    }
}

// Moves an ellipsoid from the node's position plus offset, and gives back in motion the way it
// really went. The candidates must have been collected before; the triangles are gathered anew on
// each call. The surface is written only on a hit in a move with a fall, so the caller's starting
// value of -1 otherwise stays.
bool TerrainWorld::MoveStdEllipsoid(INode* node, const Box3& box, const Vector3& radii, const Vector3& offset,
                                    Vector3& motion, Vector3& fall, int32_t& surface)
{
    VESK_ASSERT_TEXT(node != nullptr, "node != NULL");
    NodePhysicsController* ctrl = StdControllerOf(node);
    VESK_ASSERT_TEXT(ctrl != nullptr, "ctrl != NULL");
    if (node == nullptr || ctrl == nullptr)
        return false;
    const Vector3 start = node->m_Position + offset;
    EllipsoidCollisionSolver& solver = m_EllipsoidSolver;
    if (!solver.SetRadius(radii))
    {
        // A node without a size cannot be moved through the world.
        motion = Vector3(0.0f, 0.0f, 0.0f);
        return false;
    }
    solver.m_StepHeight = ctrl->m_StepHeight;
    solver.m_SlopeLimit = ctrl->m_SlopeLimit;
    solver.m_GravitySlopeLimit = 0.2f;
    solver.m_PushBackOnGravity = fall.GetSquaredLength() > 1e-5f;
    // Gathering appends to what the solver holds, so without this the triangles of the previous
    // character would block this one.
    solver.ClearTriangles();
    // The node's own item answers no gathering while its triangles are collected.
    NodeData* record = node->m_World == this ? GetNodeData(node) : nullptr;
    // The category is held in a local and put back right after gathering. Nothing may return in
    // between, or the node would stay invisible to the gatherings of others.
    const uint32_t category = record != nullptr ? record->Item.m_Category : 0;
    if (record != nullptr)
        record->Item.m_Category = 0;
    const bool gathered = GatherStdTriangles(box, ctrl->m_Template);
    if (record != nullptr)
        record->Item.m_Category = category;
    // Without a triangle near, nothing can stop the node: it takes its motion and the whole fall.
    if (!gathered)
    {
        motion = motion + fall;
        return true;
    }
    // Must follow the gathering and come before either kind of move, since the triangles are added
    // in world space.
    solver.ToEllipsoidSpace();
    if (!(ctrl->m_Flags & F::Gravity) || fall.GetSquaredLength() <= 1e-5f)
        return solver.Move(start, motion, false);
    bool result;
    // A standing node is tested with the stand slope limit for gravity, and what is left below
    // 0.01 is dropped, so that it does not creep down a gentle slope by tiny steps.
    if (motion.GetSquaredLength() < 1e-6f)
    {
        solver.m_SlopeLimit = ctrl->m_SlopeLimit;
        solver.m_GravitySlopeLimit = ctrl->m_StandSlopeLimit;
        result = solver.CollideAndSlide(start, motion, fall);
        if (motion.GetSquaredLength() < 1e-4f)
            motion = Vector3(0.0f, 0.0f, 0.0f);
    }
    else
        result = solver.CollideAndSlide(start, motion, fall);
    const int32_t hit = solver.GetLastHitTriangle();
    // The last triangle hit gives the surface, which is the value that AppendMeshFaces handed over
    // with it.
    if (hit >= 0 && hit < solver.GetNumTriangles())
        surface = int32_t(solver.GetTriangle(hit).UserData);
    return result;
}

// Consumes the motion: it is added to the new position and set to zero, so the owner has to ask
// again for the next step. True only if the way is longer than 0.001; a shorter one is dropped and
// does not add up over the frames.
bool TerrainWorld::ApplyStdMotion(NodePhysicsController* ctrl, float dt)
{
    Vector3 d = ctrl->m_Motion;
    INode* node = ctrl->GetNode();
    if ((ctrl->m_Flags & F::PressizeTesting) && ctrl->m_ExTestSphereRadius > 0.0f && (ctrl->m_Flags & F::Collide) &&
        node != nullptr && dt > 0.0f)
        d = PreciseGroundMotion(*ctrl, *node, dt);
    ctrl->m_Motion = Vector3(0.0f, 0.0f, 0.0f);
    if (d.GetSquaredLength() > 1e-6f)
    {
        ctrl->m_NewPosition = ctrl->m_NewPosition + d;
        return true;
    }
    return false;
}

Vector3 TerrainWorld::PreciseGroundMotion(NodePhysicsController& c, INode& node, float dt)
{
    // The sphere rides at the test offset while the node stands and sinks to the shape's centre
    // as the node falls at full speed.
    const float fastest = c.m_FallFactorMax * dt;
    // The share of full falling speed: 0 when standing or rising, 1 at the fastest fall. With a
    // fastest way of 2 and a motion of -1 it is 0.5, and the sphere starts halfway between the two
    // heights. The test for zero avoids a division by it.
    const float r = fastest > 0.0f ? std::clamp(-c.m_Motion.y / fastest, 0.0f, 1.0f) : 1.0f;
    const float h = (1.0f - r) * c.m_ExTestSphereOffset + r * (c.m_ShapeOffset.y + c.m_CenterOffset.y);
    const Vector3 p(node.m_Position.x, node.m_Position.y + h, node.m_Position.z);
    TraceFilter filter;
    filter.Flags = 0;
    filter.Categories = 127;
    filter.Mask1 = c.m_Template != nullptr ? c.m_Template->StaticBlock : 0xFFFFFFFFu;
    filter.Mask2 = 0xFFFFFFFFu;
    const float flat = c.m_Motion.x * c.m_Motion.x + c.m_Motion.z * c.m_Motion.z;
    // A slow node is tested with a thinner sphere: 0.8 of the radius without horizontal motion,
    // 0.9 at a squared length of 0.5 and the full radius from 1 on, without a jump at the limit.
    const float radius = flat > 1.0f ? c.m_ExTestSphereRadius : c.m_ExTestSphereRadius * (0.8f + 0.2f * flat);
    TWorldTraceCollision& tracer = m_Tracer[THREAD_ID_BASE];
    // The flag makes SkipsModel keep hidden models during these checks. It belongs to the whole
    // world, so it must be cleared again on the way out, and no return may stand in between.
    m_Flags |= TWF_PRECISE_GROUND_TEST;
    Vector3 end = p;
    Vector3 reached;
    // The whole way is tried first. If it meets nothing and the node is in the air, a straight
    // drop with the full radius is tried as well, to catch ground that the thinner sphere passed
    // by. Without a hit the end stays at the start and no motion is given.
    if (tracer.CheckSphere(radius, p, p + c.m_Motion, &reached, 1, nullptr, &filter))
        end = reached;
    else if (!(c.m_Flags & F::StandingGround) &&
             tracer.CheckSphere(c.m_ExTestSphereRadius, p, p + Vector3(0.0f, c.m_Motion.y, 0.0f), &reached, 1,
                                nullptr, &filter))
        end = reached;
    m_Flags &= ~TWF_PRECISE_GROUND_TEST;
    return end - p;
}

bool TerrainWorld::ApplyStdRotation(NodePhysicsController* ctrl)
{
    const Vector3 a = ctrl->m_RotationDelta;
    // An exact comparison with zero, so even the smallest turn asked for is carried out.
    if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f)
        return false;
    const float angles[3] = {a.x, a.y, a.z};
    const Vector3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    Quaternion increment = Quaternion::IDENTITY;
    for (int i = 0; i < 3; ++i)
    {
        if (angles[i] == 0.0f)
            continue;
        Quaternion r;
        r.SetAxisAngle(angles[i], axes[i]);
        // The turns are multiplied in the order x, y, z, and rotations do not commute: another
        // order gives another result as soon as two of the angles are set.
        increment = increment * r;
    }
    ctrl->m_NewRotation = ctrl->m_NewRotation * increment;
    ctrl->m_RotationDelta = Vector3(0.0f, 0.0f, 0.0f);
    return true;
}

// ---- Post-pass ----

void TerrainWorld::ApplyStdPhysics(float dt, bool busy)
{
    (void)dt;
    (void)busy;
    ListStructContainer& list = m_ControllerLists.Get(TWCL_STANDARD);
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
    {
        NodePhysicsController& c = *Std(l);
        INode* node = c.GetNode();
        if (node == nullptr)
            continue;
        const uint32_t s = c.m_StepState;
        const bool asleep = (c.m_Flags & F::SimulateDisabled) != 0;
        if (!(c.m_Flags & F::TriggersDirty) && (asleep || s == 0xFFFFFFFFu))
            continue;
        if (!asleep || s != 0xFFFFFFFFu)
        {
            const uint32_t parts = s & 0xFFFFu;
            if (parts != 0)
            {
                // Read before the node is written, because the shift below is the way from this
                // place to the new one.
                Vector3 unshifted;
                c.GetUnshiftedPosition(unshifted);
                if (parts & 4)
                    node->m_Position = c.m_NewPosition;
                if (parts & 1)
                    node->m_Rotation = c.m_NewRotation;
                // Kept over the updates and put back after them, so that bringing the transform up
                // to date does not change the position the character was pushed to.
                const Vector3 dynamic = c.m_DynamicPosition;
                node->UpdateLocalTransformParts(parts);
                node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
                node->NotifyUpdate(1);
                c.UpdateDynamicTransform();
                c.m_DynamicPosition = dynamic;
                const uint32_t mode = s >> 16;
                if (mode != 0xFFFFu)
                {
                    // Walking ends a shift, while being pushed or returning sets it anew. With an
                    // unshifted x of 4 and a new x of 5 the shift is 1, and a later step in shift
                    // mode adds -1 to bring the node back.
                    if (mode & PM_MODE_VELOCITY)
                        c.ResetShift();
                    else if (mode & PM_MODE_DYNAMIC)
                        c.SetShift(c.m_NewPosition - unshifted);
                    else if (mode & PM_MODE_SHIFT)
                    {
                        VESK_ASSERT_TEXT((mode & PM_MODE_VELOCITY) == 0, "(mode & PM_MODE_VELOCITY) == FALSE");
                        c.SetShift(c.m_NewPosition - unshifted);
                    }
                }
            }
            else if ((c.m_Flags & F::StandingGround) && !(c.m_Flags & F::Shifted))
            {
                // The count is raised before it is compared, so the eleventh idle step puts the
                // controller to sleep. A shifted node is not counted, as it still has a way to
                // return.
                if (++c.m_IdleSteps > kIdleStepsToSleep)
                {
                    c.m_IdleSteps = 0;
                    c.m_Flags |= F::SimulateDisabled;
                }
            }
        }
        if (c.m_TriggerMask != 0 && ((s & 4) || (c.m_Flags & F::TriggersDirty)))
            UpdateStdTriggers(&c);
        if ((s & 4) || (c.m_Flags & F::Shifted))
        {
            // The area is read from the node's record only if the node belongs to this world;
            // another world's record would name a room unknown here.
            NodeData* record = node->m_World == this ? GetNodeData(node) : nullptr;
            VisibleArea* current = record != nullptr ? record->Area : nullptr;
            // A move of any length changes rooms in the step that makes it, judged by the
            // controller's shape at the new position: the node's world box stays where the world
            // last placed it, which may be a long way behind (a blend carries a character any
            // distance in one step), and a node left in the room it left would gather only that
            // room's ground and fall through the ground at its new place.
            Box3 placed;
            VisibleArea* area = FindAreaAcrossPortals(c.GetShapeBox(placed), current);
            // Plain nodes are filed by the quad tree alone: only model nodes change rooms.
            if (record != nullptr && area != current && node->GetClassID() != kBaseNodeClass)
            {
                // A node that leaves all rooms is filed in the quad tree again, since from then on
                // it is found there and not through a room.
                SetNodeArea(area, node);
                if (area == nullptr && m_QuadTree != nullptr && record->Item.m_Tree != nullptr)
                    m_QuadTree->UpdateData(&record->Item, true);
            }
        }
    }
}

// Brings the list of triggers the node stands in up to date and sends the enter and leave calls.
// It refills the shared candidate buffers, so it must not run between a collection for the step
// and the moves that use it; the step calls it before collecting.
void TerrainWorld::UpdateStdTriggers(NodePhysicsController* ctrl)
{
    // Cleared first, so that a trigger which marks the controller dirty from its enter or leave
    // call is seen in a later update.
    ctrl->m_Flags &= ~F::TriggersDirty;
    INode* node = ctrl->GetNode();
    if (node == nullptr || m_QuadTree == nullptr)
        return;
    const Vector3 centre = node->GetWorldMatrix().GetTranslation() + ctrl->m_ShapeOffset + ctrl->m_CenterOffset;
    const Box3 box{centre - ctrl->m_Extents, centre + ctrl->m_Extents};
    TWorldCollisionBuffers& b = m_CollisionBuffers;
    b.NumCandidates = m_QuadTree->GetDataInBoxMasked(box, b.Candidates, MAX_COLLECT_CANDIDATES, kTriggerChannel,
                                                     AREATRIGGER_COLLISION_MASK, THREAD_ID_BASE);
    const int32_t found = b.NumCandidates;
    // Count and sum of the addresses are compared with those of the list, which needs neither
    // sorting nor a search and does not depend on the order in which the tree gives the triggers.
    uintptr_t sum = 0;
    for (int32_t i = 0; i < found; ++i)
        sum += reinterpret_cast<uintptr_t>(b.Candidates[i]->m_Owner);
    const bool changedSet = (m_Flags & TWF_TRIGGERS_CHANGED) != 0;
    if (found == ctrl->GetNumTriggers() && sum == ctrl->GetTriggerSum() && !changedSet)
        return;
    // Walked from the end, so that removing an entry does not disturb the indices still to be
    // visited.
    for (int32_t i = ctrl->GetNumTriggers() - 1; i >= 0; --i)
    {
        IAreaTrigger* t = ctrl->GetTrigger(i);
        const auto* record = static_cast<const NodeData*>(t->GetWorldData());
        if (record == nullptr || record->Item.m_VisBits != kTriggerRegistered)
        {
            ctrl->RemoveTrigger(i); // gone from the world: no leave
            continue;
        }
        // Leaving is judged by the trigger's own box against the node's present one, not by the
        // list the tree gave.
        if (!BoxesOverlap(t->GetBox(), box))
        {
            t->OnLeave(node);
            ctrl->RemoveTrigger(i);
        }
    }
    // If as many are left as were found, there is nothing to enter, unless the world's set of
    // triggers has changed.
    if (ctrl->GetNumTriggers() == found && !changedSet)
        return;
    // A node in more triggers than its list holds keeps the first ones.
    for (int32_t i = 0; i < found && ctrl->GetNumTriggers() < NodePhysicsController::MAX_TRIGGERS; ++i)
    {
        auto* t = static_cast<IAreaTrigger*>(b.Candidates[i]->m_Owner);
        if (t == nullptr || !(t->GetCategoryMask() & ctrl->m_TriggerMask))
            continue;
        bool listed = false;
        for (int32_t k = 0; k < ctrl->GetNumTriggers() && !listed; ++k)
            listed = ctrl->GetTrigger(k) == t;
        // The enter call goes out only if the trigger was really added, so a trigger already
        // listed is not entered twice.
        if (!listed && ctrl->AddTrigger(t))
            t->OnEnter(node);
    }
}

// Gives the room for the middle of the box, or null for outside. The present room is tried first,
// which spares the search for a node that stays in it and keeps it there where rooms overlap.
VisibleArea* TerrainWorld::FindAreaAcrossPortals(const Box3& box, VisibleArea* current)
{
    const Vector3 p = (box.min + box.max) * 0.5f;
    if (current != nullptr && current->IsPointInside(p))
        return current;
    if (m_QuadTree == nullptr)
        return nullptr;
    QTreeData* found[16];
    const int32_t n = m_QuadTree->GetDataAtPoint(p, found, 16, 3, 0xFFFFFFFFu);
    for (int32_t i = 0; i < n; ++i)
    {
        auto* area = static_cast<VisibleArea*>(found[i]->m_Owner);
        if (area != nullptr && area->IsPointInside(p))
            return area;
    }
    // Reached when the middle lies in none of the rooms found, as in a doorway between two of
    // them. The first portal that overlaps the box then decides.
    for (int32_t i = 0; i < n; ++i)
    {
        auto* area = static_cast<VisibleArea*>(found[i]->m_Owner);
        if (area == nullptr)
            continue;
        const int32_t counts[2] = {area->m_NumPortals, area->m_NumOutsidePortals};
        const uint16_t* lists[2] = {area->m_PortalList, area->m_OutsidePortalList};
        for (int32_t list = 0; list < 2; ++list)
            for (int32_t k = 0; k < counts[list]; ++k)
            {
                const uint16_t index = lists[list][k];
                VisPortal* portal = index < m_NumPortals ? &m_Portals[index] : nullptr;
                VESK_ASSERT_TEXT(portal != nullptr, "portal != NULL");
                if (portal == nullptr || !BoxesOverlap(portal->m_Box, box))
                    continue;
                // A portal that joins the present room keeps the node there until its middle is
                // inside another one. For a node outside, whose room is null, a portal with an
                // empty side does the same.
                if (portal->m_Areas[0] == current || portal->m_Areas[1] == current)
                    return current;
                // The portal does not touch the present room, so one of its own rooms is taken,
                // the first side that has one.
                return portal->m_Areas[0] != nullptr ? portal->m_Areas[0] : portal->m_Areas[1];
            }
    }
    return nullptr;
}

} // namespace Vesk
