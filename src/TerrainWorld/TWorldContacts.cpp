// Contact joints of the physics step and the collision events of a pass. Before each main-world
// step every body controller turns its world contacts into contact joints whose surface comes
// from the two sides' materials and whose sides the two templates decide (block, push, carry);
// strong impacts are kept as events, the strongest per source, destination and surface, and
// handed to the level's collision listener at the next hand-off; strikes on breakable models go
// to its message listener then too.
#include <algorithm>
#include <cmath>

#include "Core/Log.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodePhysicsScriptController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Core/RootServer.h"
#include "World/ICollisionNotify.h"
#include "World/INode.h"
#include "World/NodePhysicsController.h"
#include "World/SurfacePhysics.h"

namespace Vesk
{

namespace
{

// Compared with squared lengths, so no root is taken: 1e8 is a speed of 10000 units a second.
constexpr float kMaxSpeed2 = 1e8f;
// Simulated seconds without a runaway contact that end a body's runaway.
constexpr float kRunawayGap = 1.0f;

// The class ID test is what makes the static casts to the script controller valid. Null gives
// false, so event records without a controller can be passed as they are.
bool IsScriptController(const INodeController* c)
{
    return c != nullptr && c->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_SCRIPT);
}

float MassOf(const physics::Body* body)
{
    physics::Mass m;
    body->GetMass(m);
    return m.mass;
}

// Makes the touched surface move with velocity v by splitting v along and across the contact
// normal, which must be unit length. With normal (0,1,0) and v (3,2,4), motionN is 2, the sliding
// part is (3,0,4), motion1 is 5 and fdir1 is (0.6,0,0.8). The mode bits are added to those
// present, so SetContactSurface, which assigns the whole mode, must run first.
void SetMovingSurface(physics::ContactJoint& joint, const Vector3& v)
{
    physics::Contact& c = joint.contact;
    const Vector3& n = c.geom.normal;
    const float vn = v.Dot(n);
    const Vector3 t = v - n * vn;
    const float tl = t.GetLength();
    c.surface.motionN = vn;
    // Without a measurable sliding part there is no direction to normalize, and dividing by its
    // length would give a useless fdir1. Then just the motion along the normal is set.
    if (tl > 1e-6f)
    {
        c.surface.motion1 = tl;
        c.surface.motion2 = 0.0f;
        c.fdir1 = t / tl;
        c.surface.mode |= physics::CONTACT_FDIR1 | physics::CONTACT_MOTION1 | physics::CONTACT_MOTION_N;
    }
    else
        c.surface.mode |= physics::CONTACT_MOTION_N;
}

// The sound tag of a side: its model's parameters; else, for a side without a node, the touched
// surface's; else its material's.
const char* SoundTagOf(INode* node, const void* surface, const PhysicsMaterialParams* material)
{
    // Any missing link (no manager, no model, no parameters, an empty tag) falls through to the
    // next source of a tag rather than ending the search.
    if (node != nullptr && node->IsClassID(NODE_CLASSID_VMF) && TPhysicsManager::m_Sg != nullptr)
        if (const VmfModelRef* model = static_cast<VmfNode*>(node)->GetModel().GetModel())
            if (const TPhysicsManager::ModelParameterEx* p = TPhysicsManager::m_Sg->FindModelParameters(model->GetName()))
                if (!p->SoundTag.Empty())
                    return p->SoundTag.c_str();
    // A side with a node skips this step even when its model has no tag, and goes straight to its
    // material.
    if (node == nullptr)
        if (const char* tag = GetSurfaceSoundTag(surface); tag != nullptr && tag[0] != '\0')
            return tag;
    if (material != nullptr && material->SoundTag != nullptr && material->SoundTag[0] != '\0')
        return material->SoundTag;
    return nullptr;
}

} // namespace

// Fills the joint's contact from scratch: geometry from the world contact, surface from the two
// materials. Whatever adjusts the contact afterwards (the templates' depth limits and surface
// motion, a bone's friction factor) has to come after this call or it is wiped.
void TerrainWorld::SetContactSurface(physics::ContactJoint& joint, const WorldContact& contact,
                                     const PhysicsMaterialParams* source, bool bodyMode)
{
    // After the assertion a null source still gets a usable surface: friction 1, no bounce and a
    // soft ERP of 0.2.
    VESK_ASSERT_TEXT(source != nullptr, "materialSource != NULL");
    physics::Contact& c = joint.contact;
    c = physics::Contact{};
    c.geom.pos = contact.Position;
    c.geom.normal = contact.Normal;
    c.geom.depth = contact.Depth;
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    // The manager combines the source's material with the touched one's, here and for the bounce
    // below; without a manager the source's own value stands alone.
    const float friction = source == nullptr ? 1.0f
                           : manager != nullptr ? manager->GetFriction(source, contact.Material)
                                                : source->Friction;
    const float bounce = source == nullptr ? 0.0f
                         : manager != nullptr ? manager->GetBounce(source, contact.Material)
                                              : source->Bounce;
    c.surface.mu = friction;
    c.surface.bounce = bounce;
    c.surface.bounce_vel = source != nullptr ? source->BounceVelocity : 0.0f;
    c.surface.soft_erp = source != nullptr ? source->SoftErp : 0.2f;
    // Bodies always bounce; ragdoll bones only with a bounce above 1e-6.
    const bool withBounce = bodyMode || bounce > 1e-6f;
    c.surface.mode = physics::CONTACT_APPROX1 | physics::CONTACT_SOFT_ERP | (withBounce ? physics::CONTACT_BOUNCE : 0);
}

// A point moving faster than anything in the game (or not finite) is a runaway the solver has
// thrown: its contact pushes nothing and records no impact, and the game goes on. Every contact of
// a runaway is one, a ragdoll's bones share their owner and the speed changes from contact to
// contact: one warning names the owner for them all.
bool TerrainWorld::IsRunaway(const INodePhysicsController* owner, const void* body, const Vector3& v,
                             const Vector3& at)
{
    // A NaN makes this comparison false, so a velocity that is not finite falls through and counts
    // as a runaway. A speed of 9999 returns here, 10000 does not.
    if (v.GetSquaredLength() < kMaxSpeed2)
        return false;
    // The key is compared as an address and never dereferenced, so an entry may outlive the
    // controller or body it stands for. The body is the key just when there is no owner.
    const void* key = owner != nullptr ? static_cast<const void*>(owner) : body;
    // Main-world and ragdoll contacts share one list, so the later of the two clocks serves as a
    // common time. An entry last seen at 12.0 is still there at 12.9 and is dropped at 13.1, after
    // which the same owner is warned about again.
    const float now = std::fmax(m_MainSimTime, m_RagdollSimTime);
    // Runaways that ended, their owners perhaps gone since.
    std::erase_if(m_Runaways, [now](const Runaway& r) { return now - r.last > kRunawayGap; });
    for (Runaway& r : m_Runaways)
        if (r.owner == key)
        {
            // Refreshing the time keeps the entry alive while the runaway goes on, which is what
            // holds it to a single warning.
            r.last = now;
            return true;
        }
    m_Runaways.push_back(Runaway{key, now});
    char name[128];
    physics::World::NameOwner(owner, name, sizeof(name));
    LogWarning("WARNING: Physics: the body of <%s> runs away at %g units a second at (%.1f, %.1f, %.1f): its "
               "contacts are left out",
               name, double(v.GetLength()), double(at.x), double(at.y), double(at.z));
    return true;
}

// Decides from both sides' template masks whether the contact acts on both bodies or on the source
// alone. The answer comes back through destBody: set to null, the joint treats the other side as
// fixed, and any push or carry is given by hand instead. It therefore has to run after
// SetContactSurface and before the joint is attached.
void TerrainWorld::ApplyContactTemplates(const PhysicsTemplateParams* ts, INode* dest, physics::Body** source,
                                         physics::Body** destBody, physics::ContactJoint* joint, bool flag)
{
    VESK_ASSERT_TEXT(dest != nullptr, "nDest != NULL");
    VESK_ASSERT_TEXT(source != nullptr, "bpSource != NULL");
    VESK_ASSERT_TEXT(destBody != nullptr, "bpDest != NULL");
    VESK_ASSERT_TEXT(joint != nullptr, "joint != NULL");
    if (dest == nullptr || source == nullptr || destBody == nullptr || joint == nullptr)
        return;
    VESK_ASSERT_TEXT(*source != nullptr, "bSource != NULL");
    physics::Contact& c = joint->contact;
    const uint32_t destID = dest->IsClassID(NODE_CLASSID_WORLD)
                                ? GetModelTemplateID(static_cast<TWorldModel*>(dest))
                                : GetNodeTemplateID(dest);
    // The limits are on squared values, so motion below about 0.03 counts as rest. The velocity of
    // the contact point includes the node's turning: with w (0,1,0) and an offset of (2,0,0) from
    // the node's position, the turning adds (0,0,-2). destBody is left as the caller passed it.
    if (destID == 0)
    {
        // Outside every template: a node moved by the game carries what rests on it.
        Vector3 v, w;
        GetNodeLinearVelocity(dest, v);
        GetNodeAngularVelocity(dest, w);
        if (v.GetSquaredLength() > 0.001f || w.GetSquaredLength() > 0.001f)
            SetMovingSurface(*joint, v + w.Cross(c.geom.pos - dest->GetWorldPosition()));
        return;
    }
    const PhysicsTemplateParams* td = dest->IsClassID(NODE_CLASSID_WORLD)
                                          ? GetModelTemplate(static_cast<TWorldModel*>(dest))
                                          : GetNodeTemplate(dest);
    // A missing template gives ID 0 and empty masks, so every mask test with it fails: that side
    // neither blocks nor pushes.
    const uint32_t sourceID = ts != nullptr ? ts->TemplateMaskID : 0;
    const uint32_t sBlock = ts != nullptr ? ts->BlockMask : 0, sPush = ts != nullptr ? ts->PushMask : 0;
    const uint32_t dBlock = td != nullptr ? td->BlockMask : 0, dPush = td != nullptr ? td->PushMask : 0;
    // The body and ragdoll passes collect their contacts with the source's BlockMask, so a touched
    // node's template is expected to be in it.
    VESK_ASSERT_TEXT((sBlock & destID) != 0, "(tSource.BlockMask & tDest.TemplateMaskID) != FALSE");
    INodeController* destController = GetNodePhysicsController(dest);
    // A shallower depth makes the solver correct less: against a standard physics controller an
    // overlap of 0.2 is treated as 0.015.
    if (destController != nullptr && destController->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_STD))
        c.geom.depth = std::fmin(c.geom.depth, 0.015f);

    const bool sPushesD = (sPush & destID) != 0;
    const bool dBlocksS = (dBlock & sourceID) != 0;
    const bool dPushesS = (dPush & sourceID) != 0;
    // A joint can link two bodies of the same physics world only, so a pair from different worlds
    // has to be handled without one.
    const bool differentWorlds =
        *destBody != nullptr && (*source)->GetWorld() != nullptr && (*destBody)->GetWorld() != (*source)->GetWorld();
    // Stands in for the joint's effect on the other side: the source's velocity at the contact and
    // its mass go to the touched controller, which applies the push itself. Nothing happens unless
    // the source's template pushes the other one and the controller is simulated. A runaway source
    // pushes nothing, so its speed does not spread.
    auto pushDest = [&]() {
        if (!sPushesD || !IsSimulatedController(destController))
            return;
        Vector3 v;
        (*source)->GetPointVel(c.geom.pos, v);
        if (IsRunaway((*source)->GetOwner(), *source, v, c.geom.pos))
            return;
        const float mass = MassOf(*source);
        if (destController->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_BODY))
            static_cast<TWorldBodyController*>(destController)
                ->PushFromContact(v, c.geom.pos, c.geom.normal, mass, flag);
        else
            static_cast<INodePhysicsController*>(destController)->PushAtPoint(v, c.geom.pos, mass, mass);
    };
    // A joint between both bodies needs the source to push the destination and the destination
    // both to block and to push the source. Say the source's ID is 2 and the destination's 4: with
    // source push 4, destination block 2 and destination push 0, the last test fails. The source
    // then rests on a fixed obstacle while pushDest moves the destination.
    if (!(sPushesD && dBlocksS && dPushesS))
    {
        *destBody = nullptr;
        pushDest();
        if (dPushesS)
        {
            // With destBody null the joint knows nothing of the other side's motion, so that
            // motion is passed on as a moving surface. A controller that is not simulated leaves v
            // at zero and the surface still.
            Vector3 v(0.0f, 0.0f, 0.0f);
            if (IsSimulatedController(destController))
                static_cast<INodePhysicsController*>(destController)->GetPointVelocity(c.geom.pos, v);
            if (v.GetSquaredLength() > 0.0f)
                SetMovingSurface(*joint, v);
        }
        // A destination that does not block the source pushes it out gently: the depth that counts
        // is at most 0.1.
        if (!dBlocksS)
            c.geom.depth = std::fmin(c.geom.depth, 0.1f);
    }
    else if (differentWorlds)
    {
        *destBody = nullptr;
        // The templates ask for a two-way contact, but the joint can hold just the source; the
        // destination gets its share through its controller.
        pushDest();
    }
}

// Runs in separate passes over one body's contacts: collect, merge, mark those already covered by
// a joint, then build and attach. The contact array is reused from body to body, so only its first
// n entries are valid at any time.
void TerrainWorld::BuildBodyContacts(float dMain)
{
    if (m_WorldODE == nullptr)
        return;
    ICollisionNotify* listener = GetCollisionListener();
    WorldContact contacts[MAX_COLLISION_CONTACTS];
    for (ListStruct* it = m_ControllerLists.Get(TWCL_BODY).BeginIt; it != nullptr; it = it->NextIt)
    {
        auto* c = static_cast<TWorldBodyController*>(TWorldSimController::FromLink(it));
        if (c->IsDisabled())
            continue;
        physics::Body* body = c->GetBody();
        const PhysicsTemplateParams* t = c->GetTemplate();
        const CollisionObject* object = c->GetCollisionObject();
        int32_t n = 0;
        if (body != nullptr && object != nullptr)
            n = CollideWithWorld(object, c->GetCandidates(), contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr,
                                 t != nullptr ? t->BlockMask : 0, t != nullptr ? t->MeshCollideMask : 0);
        // Body1 is set before the merge because merging compares both bodies of two contacts.
        for (int32_t i = 0; i < n; ++i)
        {
            VESK_ASSERT_TEXT(contacts[i].Body2 != body, "ctrl->GetBody() != contacts[i].data2");
            contacts[i].Body1 = body;
            contacts[i].Skip = 0;
        }
        // The limit is a squared distance: 0.01 merges contacts closer than 0.1 units, and 0.5,
        // for bodies with the wide flag, those closer than about 0.7.
        MergeWorldContacts((c->GetBodyFlags() & TWorldBodyController::BODY_WIDE_MERGE) != 0 ? 0.5f : 0.01f, contacts,
                           n);

        // Between two simulated bodies only the first in list order builds the joints.
        const WorldContact* previous = nullptr;
        // This has to finish before the next loop attaches anything. Otherwise the body's own
        // first joint to a neighbour would make its later contacts with that neighbour look
        // already connected, and they would be skipped. Consecutive contacts with the same body
        // take over the previous skip without asking the world again.
        for (int32_t i = 0; i < n; ++i)
        {
            WorldContact& w = contacts[i];
            if (w.TouchedBody == nullptr)
                continue;
            if ((previous != nullptr && previous->TouchedBody == w.TouchedBody && previous->Skip != 0) ||
                m_WorldODE->AreConnectedByContact(body, w.TouchedBody))
                w.Skip = 1;
            previous = &w;
        }

        for (int32_t i = 0; i < n; ++i)
        {
            WorldContact& w = contacts[i];
            VESK_ASSERT_TEXT(w.Body2 != body, "body2 != body");
            physics::ContactJoint* joint = m_WorldODE->NewContactJoint();
            // When no more joints are to be had, the body's remaining contacts are dropped, but
            // its BuildContacts below still runs.
            if (joint == nullptr)
                break;
            SetContactSurface(*joint, w, c->GetMaterial(), true);
            physics::Body* other = w.Body2;
            // Skipped contacts pass through here too, so a one-way push still reaches the touched
            // controller. What they miss is the attached joint, the contact history and the impact
            // record.
            if (w.TouchedNode != nullptr)
                ApplyContactTemplates(t, w.TouchedNode, &body, &other, joint, false);
            if (w.Skip != 0)
                continue;

            INodeController* destController = w.TouchedNode != nullptr ? GetNodePhysicsController(w.TouchedNode) : nullptr;
            // A sleeping body is woken by touching a body controller that is awake. The class ID
            // is checked before the cast because the touched body's owner may be another kind of
            // controller.
            if (c->IsAsleep() && w.TouchedBody != nullptr && w.TouchedBody->GetOwner() != nullptr &&
                w.TouchedBody->GetOwner()->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_BODY) &&
                !static_cast<TWorldBodyController*>(w.TouchedBody->GetOwner())->IsAsleep())
                c->Wake();
            // -1 stays for what has no simulated mass, such as the landscape or a plain node.
            float otherMass = -1.0f;
            if (w.TouchedBody != nullptr)
                otherMass = MassOf(w.TouchedBody);
            else if (IsSimulatedController(destController))
                otherMass = static_cast<INodePhysicsController*>(destController)->GetMass();
            c->AddContactHistory(w.Position, w.Normal, otherMass);
            // Attached last, since the templates may have replaced other with null to make the
            // contact one-sided.
            m_WorldODE->AttachJoint(joint, body, other);

            // Events are kept for the message listener as well, because TellOfStrikes finds its
            // strikes in the same records.
            if (listener != nullptr || GetMessageListener() != nullptr)
                RecordImpact(c, body, w, destController);
        }
        c->BuildContacts(dMain);
    }
}

// Turns one contact into an event if it is strong enough. Script controllers pass a null body, and
// the velocity, owner and runaway key then come from the controller itself. The touched side
// prefers its body, then a simulated controller, and otherwise counts as standing still.
void TerrainWorld::RecordImpact(TWorldSimController* source, physics::Body* body, const WorldContact& w,
                                INodeController* destController)
{
    Vector3 vs(0.0f, 0.0f, 0.0f), vd(0.0f, 0.0f, 0.0f);
    if (body != nullptr)
        body->GetPointVel(w.Position, vs);
    else
        source->GetPointVelocity(w.Position, vs);
    if (w.TouchedBody != nullptr)
        w.TouchedBody->GetPointVel(w.Position, vd);
    else if (IsSimulatedController(destController))
        static_cast<INodePhysicsController*>(destController)->GetPointVelocity(w.Position, vd);
    const INodePhysicsController* sourceOwner = body != nullptr ? body->GetOwner() : source;
    const INodePhysicsController* destOwner = nullptr;
    if (w.TouchedBody != nullptr)
        destOwner = w.TouchedBody->GetOwner();
    else if (IsSimulatedController(destController))
        destOwner = static_cast<const INodePhysicsController*>(destController);
    const void* sourceBody = body != nullptr ? static_cast<const void*>(body) : source;
    const void* destBody =
        w.TouchedBody != nullptr ? static_cast<const void*>(w.TouchedBody) : destController;
    // Both sides are tested, because either one's absurd speed would make the event the strongest
    // of its kind and hide real impacts.
    if (IsRunaway(sourceOwner, sourceBody, vs, w.Position) || IsRunaway(destOwner, destBody, vd, w.Position))
        return;
    // The normal points toward the source body, so s1 is positive when the source moves into what
    // it touches. Falling at 5 onto still ground with normal (0,1,0) gives s1 = 5 and s2 = 0.
    const float s1 = -w.Normal.Dot(vs);
    const float s2 = w.Normal.Dot(vd);
    PhysicsCollisionInfo info;
    info.NormRelVelocity = s1 - s2;
    // Contacts at rest or separating from still ground end here, so lasting contact does not fill
    // the table. The negated test also rejects NaN.
    if (!(info.NormRelVelocity > 0.01f))
        return;
    info.Source = source->GetNode();
    info.SourceController = source;
    info.Dest = w.TouchedNode;
    info.DestController = IsSimulatedController(destController) ? destController : nullptr;
    info.SourceMaterial = source->GetMaterial();
    info.DestMaterial = w.Material;
    info.DestSurface = w.TouchedNode == nullptr ? w.Surface : nullptr;
    info.SourceSoundTag = SoundTagOf(info.Source, nullptr, info.SourceMaterial);
    info.DestSoundTag = SoundTagOf(info.Dest, info.DestSurface, info.DestMaterial);
    info.Position = w.Position;
    info.Normal = w.Normal;
    info.SourceVelocity = vs;
    info.DestVelocity = vd;
    info.SourceNormalSpeed = s1;
    info.DestNormalSpeed = s2;
    if (info.DestController != nullptr && info.Dest != nullptr && s1 < s2)
    {
        std::swap(info.Source, info.Dest);
        std::swap(info.SourceController, info.DestController);
        std::swap(info.SourceMaterial, info.DestMaterial);
        std::swap(info.SourceSoundTag, info.DestSoundTag);
        std::swap(info.SourceSurface, info.DestSurface);
        std::swap(info.SourceVelocity, info.DestVelocity);
        std::swap(info.SourceNormalSpeed, info.DestNormalSpeed);
        info.Normal = -info.Normal;
        info.NormRelVelocity = -info.NormRelVelocity;
    }
    VESK_ASSERT_TEXT(info.NormRelVelocity >= 0.0f, "info.NormRelVelocity >= 0.0f");
    // Events are chained through the source node, so a controller without a node records none.
    if (info.Source != nullptr)
        AddCollisionInfo(info);
}

// Script controllers get no contact joints here: their contacts are reported to the controller,
// which works out its own motion, and pushes go directly to the touched controllers.
void TerrainWorld::CollideScriptControllers(float dt)
{
    m_NumScriptColliders = 0;
    ICollisionNotify* listener = GetCollisionListener();
    WorldContact contacts[MAX_COLLISION_CONTACTS];
    ForEachSimController<TWorldScriptController>(m_ControllerLists.Get(TWCL_SCRIPT), [&](TWorldScriptController& c) {
        if (c.IsDisabled())
            return;
        ++m_NumScriptColliders;
        const PhysicsTemplateParams* t = c.GetTemplate();
        // The slot is read only when there is a collision; without one the controller still runs
        // its step with no contacts.
        const CollisionObject* object = c.HasCollision() ? *c.GetCollisionSlot() : nullptr;
        const uint32_t block = t != nullptr ? t->BlockMask : 0;
        const uint32_t push = t != nullptr ? t->PushMask : 0;
        int32_t n = 0;
        // Both masks are collected because a script body may push what does not block it. The loop
        // then tests them apart: with block 1 and push 4, a node of template 4 is pushed but does
        // not stop the body.
        if (object != nullptr)
            n = CollideWithWorld(object, c.GetCandidates(), contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr,
                                 block | push, t != nullptr ? t->MeshCollideMask : 0);
        MergeWorldContacts(0.01f, contacts, n);
        c.BeginContacts();
        for (int32_t i = 0; i < n; ++i)
        {
            const WorldContact& w = contacts[i];
            // Landscape and vegetation have no node, so they neither block a script body nor
            // record an impact here.
            if (w.TouchedNode == nullptr)
                continue;
            const uint32_t id = w.TouchedNode->IsClassID(NODE_CLASSID_WORLD)
                                    ? GetModelTemplateID(static_cast<TWorldModel*>(w.TouchedNode))
                                    : GetNodeTemplateID(w.TouchedNode);
            if ((block & id) != 0)
                c.OnBlockingContact(w);
            INodeController* other = GetNodePhysicsController(w.TouchedNode);
            if ((push & id) != 0 && other != nullptr)
            {
                // The push carries the velocity of the contact point, with -1 in place of a mass.
                // The touched controller's kind decides the call: a body controller also takes the
                // normal, another simulated one a push at the point, and a standard one just the
                // velocity to be carried along.
                Vector3 v;
                c.GetPointVelocity(w.Position, v);
                if (other->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_BODY))
                    static_cast<TWorldBodyController*>(other)->PushFromContact(v, w.Position, w.Normal, -1.0f, false);
                else if (IsSimulatedController(other))
                    static_cast<INodePhysicsController*>(other)->PushAtPoint(v, w.Position, -1.0f, -1.0f);
                else if (other->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_STD))
                    static_cast<NodePhysicsController*>(other)->AddCarryVelocity(v);
            }
            if (listener != nullptr)
                RecordImpact(&c, nullptr, w, other);
        }
        // With its contacts known, the controller checks them against its motion and moves.
        c.BuildContacts(dt);
    });
}

// Works like the body pass, but bone by bone and with joints made in the ragdoll world. A touched
// body that lives in another world is therefore pushed through its controller by
// ApplyContactTemplates rather than joined.
void TerrainWorld::BuildRagdollContacts(float dRagdoll)
{
    if (m_WorldODE_Ragdoll == nullptr)
        return;
    ICollisionNotify* listener = GetCollisionListener();
    WorldContact contacts[MAX_COLLISION_CONTACTS];
    ForEachSimController<TWorldRagdollController>(m_ControllerLists.Get(TWCL_RAGDOLL), [&](TWorldRagdollController& c) {
        if (c.IsDisabled() || c.IsIdle())
            return;
        const int32_t bones = c.GetNumBones();
        VESK_ASSERT_TEXT(bones < 32, "nbc<32");
        VESK_ASSERT_TEXT(bones <= TWorldRagdollController::MAX_RAGDOLL_BONES, "nbc <= 16");
        if (bones <= 0)
            return; // nothing of it touches the world
        const PhysicsMaterialParams* material = c.GetMaterial();
        VESK_ASSERT_TEXT(material != nullptr, "mt != NULL");
        if (material == nullptr)
            return;
        // Every entry starts at 1, which leaves the material's friction unchanged for a bone that
        // GetBoneFrictions does not set.
        float friction[TWorldRagdollController::MAX_RAGDOLL_BONES];
        for (float& f : friction)
            f = 1.0f;
        c.GetBoneFrictions(friction);
        const PhysicsTemplateParams* t = c.GetTemplate();
        // Keeps the bone index inside the friction array even where the assertions above are
        // compiled out.
        const int32_t count = std::min(bones, TWorldRagdollController::MAX_RAGDOLL_BONES);
        for (int32_t bone = 0; bone < count; ++bone)
        {
            physics::Body* body = c.GetBoneBody(bone);
            const CollisionObject* object = c.GetBoneCollision(bone);
            int32_t n = 0;
            if (body != nullptr && object != nullptr)
                n = CollideWithWorld(object, c.GetCandidates(), contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr,
                                     t != nullptr ? t->BlockMask : 0, t != nullptr ? t->MeshCollideMask : 0);
            for (int32_t i = 0; i < n; ++i)
            {
                VESK_ASSERT_TEXT(contacts[i].Body2 != body, "body != contacts[i].data2");
                contacts[i].Body1 = body;
            }
            MergeWorldContacts(0.01f, contacts, n);
            // Reported after merging and also when it is 0, so the controller does not keep an old
            // count.
            c.SetBoneContacts(bone, n);
            for (int32_t i = 0; i < n; ++i)
            {
                const WorldContact& w = contacts[i];
                physics::ContactJoint* joint = m_WorldODE_Ragdoll->NewContactJoint();
                if (joint == nullptr)
                    break;
                SetContactSurface(*joint, w, material, false);
                // Has to follow SetContactSurface, which assigns mu afresh: a combined friction of
                // 0.8 and a bone factor of 0.5 give 0.4.
                joint->contact.surface.mu *= friction[bone];
                physics::Body* source = body;
                physics::Body* other = w.Body2;
                if (w.TouchedNode != nullptr)
                    ApplyContactTemplates(t, w.TouchedNode, &source, &other, joint, false);
                m_WorldODE_Ragdoll->AttachJoint(joint, body, other);
                if (listener != nullptr)
                    RecordImpact(&c, body, w, w.TouchedNode != nullptr ? GetNodePhysicsController(w.TouchedNode) : nullptr);
            }
        }
        // With its world contacts made, the ragdoll adds its own (pushes, self-collision).
        c.StepBeforeWorld(dRagdoll);
    });
}

// ---- Collision events ----------------------------------------------------------------------------

void TerrainWorld::AddCollisionInfo(const PhysicsCollisionInfo& info)
{
    INode* source = info.Source;
    VESK_ASSERT_TEXT(source != nullptr, "info.Source != NULL");
    if (source == nullptr)
        return;
    // A node's m_CollisionInfoIndex is the position of its first record, and 0xFFFF means it has
    // none this pass. Later records of the same source hang off the first by Next. If a node's
    // first record is 5 and it then hits another surface, the new one may land at 9 and the chain
    // runs 5, 9.
    if (source->m_CollisionInfoIndex == 0xFFFF)
    {
        // A full table drops new events without notice.
        if (m_NumCollisionInfo >= MAX_COLLISION_INFO)
            return;
        m_CollisionInfo[m_NumCollisionInfo] = info;
        m_CollisionInfo[m_NumCollisionInfo].Next = nullptr;
        source->m_CollisionInfoIndex = uint16_t(m_NumCollisionInfo++);
        return;
    }
    VESK_ASSERT_TEXT(source->m_CollisionInfoIndex < m_NumCollisionInfo,
                     "info.Source->m_CollisionInfoIndex < m_NumCollisionInfo");
    if (source->m_CollisionInfoIndex >= m_NumCollisionInfo)
        return;
    PhysicsCollisionInfo* last = nullptr;
    for (PhysicsCollisionInfo* it = &m_CollisionInfo[source->m_CollisionInfoIndex]; it != nullptr; it = it->Next)
    {
        VESK_ASSERT_TEXT(it->Source == source, "it->Source == info.Source");
        // Sound tags are compared by address, not by text, so two equal strings stored apart count
        // as different.
        if (it->Dest == info.Dest && it->DestMaterial == info.DestMaterial && it->DestSoundTag == info.DestSoundTag &&
            it->DestSurface == info.DestSurface)
        {
            // A stronger impact overwrites the record in its place, and Next is put back because
            // the copied info would cut off the rest of the chain. This works with a full table
            // too, since no new entry is needed.
            if (info.NormRelVelocity > it->NormRelVelocity)
            {
                PhysicsCollisionInfo* next = it->Next;
                *it = info;
                it->Next = next;
            }
            return;
        }
        last = it;
    }
    // The walk found no match, so last is the end of the chain and the new record is linked there.
    if (m_NumCollisionInfo >= MAX_COLLISION_INFO || last == nullptr)
        return;
    PhysicsCollisionInfo& added = m_CollisionInfo[m_NumCollisionInfo++];
    added = info;
    added.Next = nullptr;
    last->Next = &added;
}

// The order matters: the collision listener, the strikes and the script notices all read the
// table, so it is emptied last.
void TerrainWorld::DeliverCollisionEvents()
{
    if (m_NumCollisionInfo > 0)
        if (ICollisionNotify* listener = GetCollisionListener())
            listener->OnCollisions(m_CollisionInfo, m_NumCollisionInfo);
    TellOfStrikes();
    for (int32_t i = 0; i < m_NumCollisionInfo; ++i)
    {
        // Scripted bodies tell their listeners of the pass's contacts: what they touched and how
        // hard, each from its own side.
        const PhysicsCollisionInfo& info = m_CollisionInfo[i];
        if (IsScriptController(info.SourceController))
            static_cast<NodePhysicsScriptController*>(info.SourceController)
                ->NotifyContact(info.Dest, info.SourceNormalSpeed);
        if (IsScriptController(info.DestController))
            static_cast<NodePhysicsScriptController*>(info.DestController)
                ->NotifyContact(info.Source, info.DestNormalSpeed);
        // Both nodes go back to 0xFFFF so that the next pass starts new chains; an index left
        // behind would point into a table that has been emptied. The null tests cover the
        // landscape and nodes that ForgetCollisionEvents has cleared.
        if (m_CollisionInfo[i].Source != nullptr)
            m_CollisionInfo[i].Source->m_CollisionInfoIndex = 0xFFFF;
        if (m_CollisionInfo[i].Dest != nullptr)
            m_CollisionInfo[i].Dest->m_CollisionInfoIndex = 0xFFFF;
    }
    m_NumCollisionInfo = 0;
}

// Each event between a breakable world model and another node tells the message listener that
// the node struck the model ('EXCL'); the listener judges whether the strike does damage.
void TerrainWorld::TellOfStrikes()
{
    IMessageListener* listener = GetMessageListener();
    if (listener == nullptr)
        return;
    auto breakable = [](INode* node)
    {
        return node != nullptr && node->IsClassID(NODE_CLASSID_WORLD) &&
               static_cast<const TWorldModel*>(node)->m_ExplosionModel != nullptr;
    };
    for (int32_t i = 0; i < m_NumCollisionInfo; ++i)
    {
        INode* source = m_CollisionInfo[i].Source;
        INode* dest = m_CollisionInfo[i].Dest;
        if (source == nullptr || dest == nullptr)
            continue;
        // When both sides are breakable, the destination is the one reported as struck, and the
        // event sends a single message.
        INode* struck = breakable(dest) ? dest : (breakable(source) ? source : nullptr);
        if (struck == nullptr)
            continue;
        // The strike lives on the stack, so the pointer the listener receives is good only during
        // the call.
        WorldStrike strike;
        strike.Object = NodeToObject(struck);
        strike.Node = struck == dest ? source : dest;
        listener->OnMessage(TWorldTag("EXCL"), &strike, 0);
    }
}

// The records stay in place with their node pointers cleared, since the other nodes' indices and
// the Next links refer to fixed positions in the table. Readers of the table therefore have to
// expect a null Source as well as a null Dest.
void TerrainWorld::ForgetCollisionEvents(INode* node)
{
    for (int32_t i = 0; i < m_NumCollisionInfo; ++i)
    {
        if (m_CollisionInfo[i].Source == node)
            m_CollisionInfo[i].Source = nullptr;
        if (m_CollisionInfo[i].Dest == node)
            m_CollisionInfo[i].Dest = nullptr;
    }
}

} // namespace Vesk
