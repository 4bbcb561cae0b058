// Weapons that run on their own once started: thrown blades flying at a character (traced on the
// way, breaking glass and lamps, sticking in wood or grass, bouncing off the rest), the attractor
// burning its fuse, and the fuse times of lit explosives.
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/ItemCharacters.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "TerrainWorld/TWorldModel.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

#include <cmath>

namespace Vesk::kavrel
{

namespace
{

constexpr float kTwoPi = 6.28318530718f;
// Height added to the model node when a character offers neither a torso nor a head bone.
constexpr float kAimHeight = 16.0f;
constexpr float kTorsoAimReach = 4.7f;
constexpr uint32_t kTraceMask = 7;
// Bits of the trace's HitFlags. The first lets ImpactWorld treat the hit as a world object; the
// second lets it push the object and, for tagged glass, picks how the pane is changed.
constexpr uint32_t kHitWorldObject = 0x8;
constexpr uint32_t kHitBreak = 0x1;
constexpr uint32_t kTagLamp = 0x4C414D50u;  // 'LAMP'
constexpr uint32_t kTagGlass = 0x474C4153u; // 'GLAS'
constexpr int32_t kSurfaceWood = 2;
constexpr int32_t kSurfaceGrass = 4;
constexpr int32_t kSurfaceGlass = 12;
// Kinds of sound event reported to the level's AI, separate from the audible effects that
// PlayNamed starts.
constexpr uint32_t kSoundBlade = 6;
constexpr uint32_t kSoundGlass = 8;
constexpr uint32_t kSoundLamp = 9;
constexpr uint32_t kSoundAttractor = 10;
// A squared distance: 250 * 250, compared with the squared distance to the camera.
constexpr float kAttractorRange2 = 62500.0f;
constexpr uint32_t kClipHit = 0x434C5048u; // 'CLPH'
// The statistics' kills by a thrown weapon: in another outfit, and in the player's own.
constexpr int32_t kStatKillsThrown = 19;
constexpr int32_t kStatKillsThrownOwnForm = 20;

// StartExplosiveFuse stamps m_TimeB from this clock, so the time given to IsFuseBurnt has to come
// from it as well.
float ClockOf(const Level* level)
{
    return level != nullptr ? level->m_Time : GlobalTimer::GetTime();
}

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A vector too short to normalise is returned as it is, so the result is not of unit length then.
// UpdateFlight checks the span's length for itself before tracing.
Vector3 Normalised(const Vector3& v)
{
    const float l = Length(v);
    return l > 1e-6f ? Vector3(v.x / l, v.y / l, v.z / l) : v;
}

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The rotation whose forward axis (z) points along dir.
Quaternion FacingAlong(const Vector3& dir)
{
    const float yaw = std::atan2(dir.x, dir.z);
    // The sign is turned because a positive rotation about x tips the z axis downwards. The clamp
    // keeps asin from returning NaN when rounding leaves dir.y slightly beyond 1.
    const float pitch = -std::asin(dir.y < -1.0f ? -1.0f : (dir.y > 1.0f ? 1.0f : dir.y));
    const float cy = std::cos(yaw * 0.5f), sy = std::sin(yaw * 0.5f);
    const float cp = std::cos(pitch * 0.5f), sp = std::sin(pitch * 0.5f);
    // The product of yaw and pitch written out, with pitch applied first. For dir (1, 0, 0) the
    // yaw is a quarter turn and the pitch zero, which carries z onto x.
    return Quaternion(cy * sp, sy * cp, -sy * sp, cy * cp);
}

// The combined rotation applies b first and then a, so the order of the arguments matters.
Quaternion Multiply(const Quaternion& a, const Quaternion& b)
{
    return Quaternion(
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// The axis must have unit length, or the result is not a unit quaternion.
Quaternion AxisAngle(const Vector3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// The side axis of a facing along dir: the first column of its rotation.
Vector3 SideAxis(const Vector3& dir)
{
    // Perpendicular to dir and level: dir (0, 0, 1) gives (1, 0, 0), and (1, 0, 0) gives (0, 0,
    // -1). A vertical dir has no such horizontal direction, hence the fixed x axis as a fallback.
    Vector3 side(dir.z, 0.0f, -dir.x);
    const float l = Length(side);
    return l > 1e-6f ? Vector3(side.x / l, 0.0f, side.z / l) : Vector3(1.0f, 0.0f, 0.0f);
}

void PlayNamed(const char* name, uint32_t group, const Vector3& at, float volume)
{
    if (g_sgSoundMgr == nullptr)
        return;
    const SoundEffectId id = g_sgSoundMgr->FindEffect(name, 0, group);
    if (id == SOUND_EFFECT_NONE)
        return;
    SoundPlayParams params;
    params.Volume = volume;
    g_sgSoundMgr->PlayEffectEx(id, &at, params);
}

} // namespace

// A thrown blade reaching a character: the blow is the character's to take.
bool (*BaseCombatWeapon::s_ThrowHit)(BaseCombatWeapon* weapon, BaseActor* target, const Vector3& direction) =
    [](BaseCombatWeapon* weapon, BaseActor* target, const Vector3& direction)
{
    const IItemCharacters* characters = GetItemCharacters();
    return characters != nullptr && characters->ThrowHit(*weapon, *target, direction);
};

// Relies on F_BY_PLAYER and not on the owner, because UpdateFlight has already cleared
// m_ActorOwner by this point. The statistic is counted even for a target that was already down;
// the death sound is not played then.
void BaseCombatWeapon::CountThrownKill(BaseActor& target, bool wasDown, const Vector3& at)
{
    const IItemCharacters* characters = GetItemCharacters();
    if (characters == nullptr)
        return;
    if ((m_Flags & F_BY_PLAYER) != 0 && m_Level != nullptr && m_Level->GetPlayer() != nullptr)
    {
        // Compares the form the player wears now with the one the level started with; a match
        // counts under 20, otherwise under 19.
        const bool ownForm = characters->WornFormOf(*m_Level->GetPlayer()) == m_Level->m_PlayerInitialForm;
        ++m_Level->GetStatistics().values[ownForm ? kStatKillsThrownOwnForm : kStatKillsThrown];
    }
    if (!wasDown)
        characters->PlayDeathSound(target, at);
}

// A null actor, or characters not yet registered, gives the origin and not an error, so callers
// have to check these first.
Vector3 BaseCombatWeapon::AimPointOf(BaseActor* actor)
{
    const IItemCharacters* characters = GetItemCharacters();
    if (actor == nullptr || characters == nullptr)
        return Vector3(0.0f, 0.0f, 0.0f);
    // Just in front of the chest, else the head, else the node raised to the chest.
    Vector3 bone(0.0f, 0.0f, 0.0f), axis(0.0f, 0.0f, 0.0f);
    // The reach is measured along the bone's axis: a bone at (10, 40, 0) with axis (0, 0, 1) gives
    // (10, 40, 4.7).
    if (characters->TorsoBonePosition(*actor, bone, &axis))
        return bone + axis * kTorsoAimReach;
    if (characters->HeadBonePosition(*actor, bone))
        return bone;
    const Vector3 p = characters->ModelNodeOf(*actor).GetWorldPosition();
    return Vector3(p.x, p.y + kAimHeight, p.z);
}

// Sets up the flight that UpdateFlight then carries out, so without a level to call Update the
// throw is refused. The return value says that the flight was set up, not that anything was hit.
bool BaseCombatWeapon::ThrowAt(BaseActor* target, uint32_t unused)
{
    (void)unused;
    if (m_Level == nullptr)
    {
        LogWarning("WARNING: ThrowAt: the weapon has no level (m_Level)");
        return false;
    }
    m_Level->AddUpdateObject(this);
    m_ThrowTarget = target;
    // During flight m_Spread holds the distance covered since the last trace, and no longer the
    // firing spread.
    m_Spread = 0.0f;
    m_LastTracePoint = m_VmfNode.GetWorldPosition();
    m_Flags &= ~F_STUCK;
    m_Flags |= F_THROWN;
    const IItemCharacters* characters = GetItemCharacters();
    // Who threw the blade is settled now, while the owner is known; arrival clears the owner but
    // CountThrownKill still needs the answer.
    const bool player = m_ActorOwner != nullptr && characters != nullptr &&
                        m_Level->GetPlayerIndex(characters->ActorOf(m_ActorOwner)) >= 0;
    m_Flags = player ? (m_Flags | F_BY_PLAYER) : (m_Flags & ~F_BY_PLAYER);
    return true;
}

void BaseCombatWeapon::Update(float dt)
{
    if (m_WeaponClass == CLASS_ATTRACTOR)
        UpdateAttractor(dt);
    else
        UpdateFlight(dt);
}

// Decides how a blade meets the world: through glass, stuck, or bounced off. The point comes in as
// the hit position and leaves as the resting place; arrived is set back to false when the flight
// goes on; stuckCandidate receives the object to attach to, or -1 for none.
void BaseCombatWeapon::ImpactWorld(const TraceHit& hit, const Vector3& direction, Vector3& point,
                                   bool& arrived, int64_t& stuckCandidate)
{
    const SurfaceDesc::Material* surface = static_cast<const SurfaceDesc::Material*>(hit.result.Surface);
    if (surface == nullptr)
        surface = SurfaceDesc::GetDefaultSurface();
    IWorld* world = GetLevelWorld();
    ai::ILevelAI* ai = m_Level != nullptr ? m_Level->GetAI() : nullptr;
    bool glass = false;
    bool hard = false;
    // The trace names the model it hit; the world's object calls take its handle.
    WorldObject object = hit.result.HitObject != nullptr && world != nullptr
                             ? world->NodeToObject(hit.result.HitObject)
                             : 0;
    // Both invalid values are folded into 0, so the tests below need one comparison.
    if (object == VESK_INVALID || object == VESK_INVALID_PTR)
        object = 0;
    if ((hit.result.HitFlags & kHitWorldObject) != 0 && object != 0 && world != nullptr)
    {
        const uint32_t tag = world->GetObjectTag(object);
        if (tag == kTagLamp)
        {
            uint32_t on = 0;
            // Sparks come only from a lamp whose state 2 reads nonzero, and that state is then set
            // to 0. Clearing the tag afterwards makes a second hit skip this branch altogether.
            if (world->QueryObjectState(object, 2, &on) && on != 0)
            {
                world->SetObjectOption(object, 2, 0);
                Matrix4 at = Matrix4::IDENTITY;
                at.SetTranslationPart(point);
                world->CreateEffect("SPRK", &at, nullptr, 0, 0);
            }
            world->SetObjectTag(object, 0);
            if (ai != nullptr)
                ai->AddSoundEvent(point, 50.0f, kSoundLamp);
            if ((hit.result.HitFlags & kHitBreak) != 0)
                world->ApplyImpulse(object, point, direction, 24.0f);
            PlayNamed("bullet_impact_lamp", 2, point, 0.5f);
            hard = true;
        }
        else if (tag == kTagGlass)
        {
            // Breaking glass loses its tag, so later hits no longer come here. Glass that does not
            // break keeps its tag and has option 3 set instead.
            if ((hit.result.HitFlags & kHitBreak) != 0)
                world->SetObjectTag(object, 0);
            else
                world->SetObjectOption(object, 3, 1);
            world->SetObjectOption(object, 5, 1);
            if (ai != nullptr)
                ai->AddSoundEvent(point, 100.0f, kSoundGlass);
            if ((hit.result.HitFlags & kHitBreak) != 0)
                world->ApplyImpulse(object, point, direction, 24.0f);
            PlayNamed("bullet_impact_glass", 2, point, 0.5f);
            glass = true;
            hard = true;
        }
    }
    // F_THROWN and the target are left as they were, so UpdateFlight carries on. Its last trace
    // point has already moved to the end of this step, and the next ray starts from there.
    if (surface != nullptr && surface->m_SurfaceType == kSurfaceGlass)
    {
        if ((hit.result.HitFlags & kHitBreak) != 0 && world != nullptr && object != 0)
            world->ApplyImpulse(object, point, direction, 24.0f);
        arrived = false; // on through the pane
        return;
    }
    // From here on the character is no longer the goal. UpdateFlight takes the cleared flag to
    // mean that the blade ended in the world.
    m_Flags &= ~F_THROWN;
    m_ThrowTarget = nullptr;
    const float e = HalfLength();
    const int32_t type = surface != nullptr ? surface->m_SurfaceType : 0;
    const Vector3 normal = hit.normal;
    // The blade sticks when it strikes within about 53 degrees of the normal, the angle whose
    // cosine is 0.6. Head on, the product is 1 and it sticks; at 60 degrees it is 0.5 and the
    // blade bounces. The absolute value makes the normal's side irrelevant.
    if (!glass && !hard && (type == kSurfaceWood || type == kSurfaceGrass) &&
        std::fabs(Dot(normal, direction)) > 0.6f)
    {
        // The node stops three quarters of a half length short, so a quarter goes in: with a half
        // length of 8 the centre rests 6 before the surface and 2 are buried.
        point = hit.result.Position - direction * (0.75f * e);
        stuckCandidate = (hit.result.HitFlags & kHitWorldObject) != 0 ? int64_t(object) : -1;
        // A blade that sticks must not go on being moved by physics, and UpdateFlight attaches it
        // to an object only when controller 0 is absent.
        if (m_VmfNode.GetController(0) != nullptr)
            DisablePhysics();
        m_Flags |= F_STUCK;
        if (ai != nullptr)
            ai->AddSoundEvent(hit.result.Position, 20.0f, kSoundBlade);
        PlayNamed(type == kSurfaceWood ? "knife_hit_wood" : "knife_hit_grass", 4, hit.result.Position, 1.0f);
        return;
    }
    m_Flags &= ~F_STUCK;
    // Backed off by the whole half length and 0.5 more, so the blade starts its fall clear of the
    // surface: 8.5 away for a half length of 8.
    point = hit.result.Position - direction * (e + 0.5f);
    stuckCandidate = -1;
    if (ai != nullptr)
        ai->AddSoundEvent(hit.result.Position, 100.0f, kSoundBlade);
}

// The farther reach of the model's local box from the node's origin along y: a box from -3 to 9
// gives 9. Without a model it is 0, and the offsets built on it shrink accordingly.
float BaseCombatWeapon::HalfLength()
{
    if (!HasModel())
        return 0.0f;
    const Box3& box = m_VmfNode.m_LocalBox;
    const float low = std::fabs(box.min.y);
    return low > box.max.y ? low : box.max.y;
}

void BaseCombatWeapon::MoveNode(const Vector3& position, const Quaternion& rotation)
{
    m_VmfNode.m_Position = position;
    m_VmfNode.m_Rotation = rotation;
    CommitNodeTransform();
    // Queued unless already: a flight step may move it twice before the world's update.
    m_VmfNode.NotifyUpdate(1);
}

// Aims afresh at the target's current position on each call, so the blade follows a moving
// character. A step either moves the node and returns, or falls through to the arrival code, which
// ends the updates, settles the blade and deals the blow.
void BaseCombatWeapon::UpdateFlight(float dt)
{
    // The blade flies at a character: none is reached before the characters are registered.
    const IItemCharacters* characters = GetItemCharacters();
    if ((m_Flags & F_THROWN) == 0 || m_ThrowTarget == nullptr || characters == nullptr)
        return;
    const Vector3 position = m_VmfNode.m_Position;
    Vector3 target = AimPointOf(m_ThrowTarget);
    Vector3 d = target - position;
    const float distance = Length(d);
    d = Normalised(d);
    // Built from the reversed direction, so the blade's z axis points back along its flight. This
    // is the resting attitude; the tumbling one is computed separately.
    const Quaternion facing = FacingAlong(Vector3(-d.x, -d.y, -d.z));
    const Vector3 side = SideAxis(Vector3(-d.x, -d.y, -d.z));
    int64_t stuckCandidate = -1;
    bool arrived = false;
    Vector3 travel = d;
    Vector3 final = target;

    if (distance <= 0.01f)
    {
        arrived = true;
        // At the target, the direction to it is too short to use, so the way the blade came since
        // the last trace stands in for it.
        travel = Normalised(position - m_LastTracePoint);
    }
    else
    {
        float step = kFlightSpeed * dt;
        // Keeps a long frame from overshooting: with 10 left and a step of 15, the blade moves 10
        // and arrives.
        if (step > distance)
        {
            step = distance;
            arrived = true;
        }
        // Six turns per unit of dt: for dt = 1/60 the blade turns a tenth of a circle, 36 degrees.
        const Quaternion turned = Multiply(m_VmfNode.m_Rotation, AxisAngle(side, -kTwoPi * 6.0f * dt));
        const Vector3 q = position + d * step;
        m_Spread += step;
        // Tracing waits until enough distance has gathered, and the ray then spans all steps since
        // the last trace, so nothing between them is skipped. The step that reaches the target is
        // not traced.
        if (!arrived && m_Spread > kTraceStep)
        {
            const Vector3 span = q - m_LastTracePoint;
            const float length = Length(span);
            ITraceCollision* trace =
                GetLevelWorld() != nullptr ? GetLevelWorld()->GetTraceContext(0) : nullptr;
            TraceHit hit;
            // The trace writes the normal through this pointer, so it must be set before the call;
            // ImpactWorld reads hit.normal.
            hit.result.Normal = &hit.normal;
            // The ray is given the thrower's and the target's model nodes to ignore. Reaching the
            // target is decided by distance, not by the trace.
            INode* ignore[3] = {m_ActorOwner != nullptr
                                    ? &characters->ModelNodeOf(*characters->ActorOf(m_ActorOwner))
                                    : nullptr,
                                &characters->ModelNodeOf(*m_ThrowTarget), nullptr};
            const bool struck = trace != nullptr && length > 1e-6f &&
                                trace->TraceRay(m_LastTracePoint, Normalised(span), length,
                                                int32_t(kTraceMask), hit.result, nullptr, ignore);
            m_LastTracePoint = q;
            m_Spread = 0.0f;
            if (struck)
            {
                final = hit.result.Position;
                arrived = true;
                // Another character in the way becomes the target and takes the blow in place of
                // the first.
                if (BaseActor* other = characters->ActorOfNode(m_Level, hit.result.HitNode))
                {
                    m_ThrowTarget = other;
                    final = AimPointOf(other);
                }
                else if (hit.result.HitNode == nullptr)
                    ImpactWorld(hit, travel, final, arrived, stuckCandidate);
            }
        }
        // Also reached after a pane of glass, since ImpactWorld has then set arrived back to
        // false.
        if (!arrived)
        {
            MoveNode(q, turned);
            return;
        }
    }

    // Arrival.
    const bool atTarget = (m_Flags & F_THROWN) != 0 && m_ThrowTarget != nullptr;
    if (atTarget)
    {
        // The blade ends in the neck when the target has one.
        Vector3 neck(0.0f, 0.0f, 0.0f);
        // The node is set back along the flight so that the blade's end, not its centre, meets the
        // body. With a half length of 10, flying along z to a neck at z = 100, it rests at 90;
        // without a neck bone it stays 12 short of the aim point.
        final = characters->NeckBonePosition(*m_ThrowTarget, neck) ? neck - travel * HalfLength()
                                                                   : final - travel * (1.2f * HalfLength());
    }
    if (m_Level != nullptr)
        m_Level->RemoveUpdateObject(this);
    // The blade now belongs to nobody and can be picked up; F_BY_PLAYER still tells who threw it.
    m_ActorOwner = nullptr;
    EnablePickup(true);
    // Whatever it ends in, the blade comes to rest pointing along its flight.
    MoveNode(final, facing);

    if (atTarget)
    {
        BaseActor* target = m_ThrowTarget;
        // Read before the blow, because afterwards there is no telling whether the character was
        // already down or dead. A kill counts only when health was above zero before and the
        // target is dead after.
        const bool wasDown = characters->IsDisabled(*target);
        const int32_t health = characters->HealthOf(*target);
        const bool hitTaken = s_ThrowHit != nullptr && s_ThrowHit(this, target, travel);
        if (characters->IsDead(*target) && health > 0)
            CountThrownKill(*target, wasDown, AimPointOf(target));
        // The blade stays where it is only if the blow was taken and the target is now disabled.
        // In the other cases it is detached and falls, still moving along its flight.
        if (!(hitTaken && characters->IsDisabled(*target)))
        {
            if (m_VmfNode.GetParent() != nullptr)
                m_VmfNode.DetachFromParent();
            m_Flags &= ~F_STUCK;
            EnablePhysics();
            // The controller is tested after EnablePhysics, as there may still be none to take the
            // velocity.
            if (GetPhysicsController() != nullptr)
                SetVelocities(travel * 30.0f, nullptr);
        }
    }
    else if ((m_Flags & F_STUCK) != 0)
    {
        IWorld* world = GetLevelWorld();
        // Attaching the node makes the blade move with the object it sticks in. The object's ID is
        // recorded only if the attachment succeeds, so m_StuckInObject does not name an object the
        // blade is not fixed to.
        if (stuckCandidate != -1 && m_VmfNode.GetController(0) == nullptr && world != nullptr)
        {
            INode* node = world->ObjectToNode(WorldObject(stuckCandidate));
            if (node != nullptr && node->AttachChild(&m_VmfNode, -1))
                m_StuckInObject = world->GetObjectID(WorldObject(stuckCandidate));
        }
    }
    else
    {
        EnablePhysics();
        if (GetPhysicsController() != nullptr)
        {
            // The tumble keeps the sense it had in flight, at four turns where the flight uses
            // six.
            const Vector3 spin = side * (-kTwoPi * 4.0f);
            SetVelocities(travel * 30.0f, &spin);
        }
    }
    m_Flags &= ~F_THROWN;
    // Cleared last, since the blow above still reads the target.
    m_ThrowTarget = nullptr;
}

void BaseCombatWeapon::OnMessage(uint32_t message, void* param0, uint32_t param1)
{
    // 'CLPH': the body touched a surface; the first parameter is the contact's flag word, the
    // second the touched surface's type (the material's pointer does not fit the 32-bit word).
    if (message != kClipHit || m_WeaponClass != CLASS_GRENADE)
        return;
    auto* flags = static_cast<uint32_t*>(param0);
    if (flags == nullptr)
    {
        LogWarning("WARNING: 'CLPH' without its contact (Param0!=0)");
        return;
    }
    // Written as a negated comparison so that a NaN in m_Spread is turned away too.
    if (int32_t(param1) != kSurfaceGlass || !(m_Spread > 0.2f))
        return;
    if (IWorld* world = GetLevelWorld())
    {
        // Half the diagonal of the world box serves as the radius: a box of 6 by 8 by 0 has a
        // diagonal of 10 and gives 5.
        const Vector3 size = m_VmfNode.m_WorldBox.max - m_VmfNode.m_WorldBox.min;
        world->ApplyExplosion(m_VmfNode.GetWorldPosition(), 0.5f * Length(size), 2.0f);
    }
    *flags |= 0x8;
}

// ---- fuses ----

void BaseCombatWeapon::SetFuseLit(bool on, bool byPlayer, uint32_t unused)
{
    (void)unused;
    // The work is done only on a change of state, so repeated calls with the same value neither
    // register the object twice nor alter F_BY_PLAYER.
    const bool lit = (m_Flags & F_FUSE_LIT) != 0;
    // A mesh number of 255 or more counts as having no wave.
    const bool wave = m_Template != nullptr && m_Template->m_WaveMesh < 255 && HasModel();
    if (on && !lit)
    {
        if (m_WeaponClass == CLASS_ATTRACTOR)
        {
            // An attractor whose time has run out cannot be lit again.
            if (m_TimeA < 1e-4f)
                return;
            if (wave)
            {
                m_AnimFrame = 0.0f;
                m_VmfNode.GetModel().EnableMesh(m_Template->m_WaveMesh, true);
                // A zero step puts the ring in place before the first regular update without using
                // up any fuse time. The test above ensures that m_TimeA is positive, so this call
                // does not take the burnt-out branch.
                UpdateAttractor(0.0f);
            }
            if (m_Level != nullptr)
                m_Level->AddUpdateObject(this);
        }
        m_Flags |= F_FUSE_LIT;
        if (byPlayer)
            m_Flags |= F_BY_PLAYER;
    }
    else if (!on && lit)
    {
        if (m_WeaponClass == CLASS_ATTRACTOR)
        {
            if (m_Level != nullptr)
                m_Level->RemoveUpdateObject(this);
            if (wave)
                m_VmfNode.GetModel().EnableMesh(m_Template->m_WaveMesh, false);
        }
        m_Flags &= ~(F_FUSE_LIT | F_BY_PLAYER);
    }
}

// For an attractor, whose m_TimeA counts down, this is the share still left: 3 of 12 gives 0.25. A
// template without a fuse time gives 0, which avoids the division.
float BaseCombatWeapon::GetFuseFraction() const
{
    if (m_Template == nullptr || !(m_Template->m_FuseTime > 0.0f))
        return 0.0f;
    return m_TimeA / m_Template->m_FuseTime;
}

// Here m_TimeA is a fixed duration and m_TimeB the start, unlike the attractor, which counts
// m_TimeA down. IsFuseBurnt relies on this pairing.
void BaseCombatWeapon::StartExplosiveFuse()
{
    m_Flags |= F_EXPLOSIVE_FUSED;
    m_TimeB = ClockOf(m_Level);
}

bool BaseCombatWeapon::IsFuseBurnt(float time) const
{
    // A fuse started at 100 with m_TimeA of 5 is not burnt at 105 but is at 105.1.
    return time - m_TimeB > m_TimeA;
}

// For these three classes m_TimeB is taken as an offset from the given time: -2 restored at 50
// becomes 48, so 2 have already elapsed. Calling it twice would add the time twice. For the rest
// the stamp is reset.
void BaseCombatWeapon::RestoreTimeBase(float time)
{
    if (m_WeaponClass == CLASS_GRENADE || m_WeaponClass == CLASS_EXPLOSIVE ||
        m_WeaponClass == CLASS_SMOKEGRENADE)
        m_TimeB += time;
    else
        m_TimeB = 0.0f;
}

// Counts the fuse down, reports the noise to the AI on each call and drives the ring. SetFuseLit
// also calls it with a zero step.
void BaseCombatWeapon::UpdateAttractor(float dt)
{
    m_TimeA -= dt;
    const bool wave = m_Template != nullptr && m_Template->m_WaveMesh < 255 && HasModel();
    if (m_TimeA < 0.0f)
    {
        // Does the same clearing as SetFuseLit(false), and just once, as the flag is gone
        // afterwards.
        if ((m_Flags & F_FUSE_LIT) != 0)
        {
            if (m_Level != nullptr)
                m_Level->RemoveUpdateObject(this);
            if (wave)
                m_VmfNode.GetModel().EnableMesh(m_Template->m_WaveMesh, false);
            m_Flags &= ~(F_FUSE_LIT | F_BY_PLAYER);
        }
        return;
    }
    const Vector3 at = m_VmfNode.GetWorldPosition();
    if (m_Level != nullptr && m_Level->GetAI() != nullptr)
        m_Level->GetAI()->AddSoundEvent(Vector3(at.x, at.y + 10.0f, at.z), 100.0f, kSoundAttractor);
    if (!wave)
        return;
    // With no camera, this far-off default puts the attractor out of range and the ring stays
    // hidden.
    Vector3 camera(0.0f, 0.0f, 1e9f);
    if (m_Level != nullptr && m_Level->GetActiveCamera() != nullptr)
        m_Level->GetActiveCamera()->GetPosition(camera);
    const Vector3 d = at - camera;
    const bool near = Dot(d, d) < kAttractorRange2;
    const bool shown = (m_Flags & F_WAVE_HIDDEN) == 0;
    // F_WAVE_HIDDEN remembers the last choice, so the mesh is switched only when the camera
    // crosses the range, and the ring then starts from its smallest size.
    if (near != shown)
    {
        m_VmfNode.GetModel().EnableMesh(m_Template->m_WaveMesh, near);
        m_Flags = near ? (m_Flags & ~F_WAVE_HIDDEN) : (m_Flags | F_WAVE_HIDDEN);
        m_AnimFrame = 0.0f;
    }
    if (near)
    {
        // A phase runs from 0 to 1 in about 0.91 units of dt and then starts over.
        m_AnimFrame += 1.1f * dt;
        if (m_AnimFrame > 1.0f)
            m_AnimFrame = 0.0f;
        PlaceAttractorWave();
    }
}

// Expects a template and a model, which UpdateAttractor has checked before calling. The mesh index
// is still compared with the model's own count, because it comes from the template.
void BaseCombatWeapon::PlaceAttractorWave()
{
    VmfModelContext& model = m_VmfNode.GetModel();
    const int32_t wave = int32_t(m_Template->m_WaveMesh);
    VmfModelRef* ref = model.GetModel();
    if (ref == nullptr || wave >= ref->GetNumMeshes() || model.m_LocalTransforms == nullptr)
        return;
    // The ring grows twentyfold over one phase, flat, and stays level whatever the attractor's
    // own rotation: placed at the node's world position and expressed in the node's space.
    const float s = 20.0f * m_AnimFrame + 1.0f;
    // Over a phase s goes from 1 to 21. Halfway through, at 0.5, it is 11 across and 2.2 in
    // height.
    Matrix4 ring = Matrix4::IDENTITY;
    ring.m[0][0] = s;
    ring.m[1][1] = 0.2f * s;
    ring.m[2][2] = s;
    ring.SetTranslationPart(m_VmfNode.GetWorldPosition());
    Matrix4 toNode;
    // Multiplying by the inverse of the node's world matrix cancels the node's transform when the
    // model is drawn with it, which leaves the ring level at the world position set above.
    m_VmfNode.GetWorldMatrix().GetInverse(toNode);
    ring.Multiply(toNode, model.m_LocalTransforms[wave]);
    model.EnableMeshTransform(wave, true);
    // It fades as it grows.
    if (Skin* skin = ref->GetSkin(0); skin != nullptr)
        if (Material* material = skin->GetMaterial(0))
        {
            material->m_Constants[0][0] = 0.03f;
            // Falls as the phase rises: 0.75 at phase 0.25, and 0 at the end, when the ring is
            // largest.
            material->m_Constants[0][3] = 1.0f - m_AnimFrame;
        }
    m_VmfNode.UpdateTagNodes();
}

} // namespace Vesk::kavrel
