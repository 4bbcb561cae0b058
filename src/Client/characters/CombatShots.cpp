// Bullets of combat characters: each shot a weapon fires is traced from the character's fire
// origin through the world. It may pass through bodies, thin and shoot-through surfaces and glass,
// hurts the characters it meets (each at most once), breaks panes, lamps and breakable objects,
// tells the AI what it heard and where the bullet went, and leaves impact effects, decals and
// sounds. The player's shots are counted in the level statistics.
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BulletTypes.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/IEffect.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldModel.h"
#include "UI/ConVar.h"
#include "World/INodePhysicsController.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

#include <cmath>

namespace Vesk::kavrel
{
// Serves as both switch and lifetime for bullet marks: at zero or below no decal is made, and the
// surface's hit sound, which sits inside the same test, stays silent too.
extern ConVar g_decaltime;
// Scales health damage only for living targets shot by the player or by a character with
// m_AIWeaponUser set. Shots of other characters and hits on the dead use the weapon's plain value.
extern ConVar bullet_p;

namespace
{

constexpr int32_t kShotMask = 0x4700F;
constexpr uint32_t kCharacterTypeMask = 4;
constexpr float kBodyForce = 1500.0f;
constexpr float kLiveBodyForce = 3000.0f;
// Distance the next trace starts beyond a surface the bullet went through. Without it the new
// trace could begin on the same face and hit it again.
constexpr float kStep = 0.01f;
// A shot meets at most this many surfaces: shoot-through faces cost no penetration, so a long
// row of them must not keep the loop going.
constexpr int32_t kMaxTraces = 256;
// Characters one bullet can pass through before it stops (the shooter takes the first place).
constexpr int32_t kMaxSkipped = 16;

constexpr uint32_t kHitBreakable = 0x1;
// Two bits that count only together, which is why the tests compare the masked value with the
// whole constant instead of with zero.
constexpr uint32_t kHitPhysics = 0x6;
constexpr uint32_t kHitWorldObject = 0x8;

// The array reference of five takes exactly four letters and the terminator, so a tag of another
// length does not compile.
constexpr uint32_t Code(const char (&s)[5])
{
    return ActorCode(s[0], s[1], s[2], s[3]);
}

constexpr uint32_t kHead = Code("HEAD");
constexpr uint32_t kGlass = Code("GLAS");
constexpr uint32_t kLamp = Code("LAMP");
constexpr uint32_t kCars = Code("CARS");
constexpr uint32_t kSkip = Code("SKIP");

constexpr uint32_t kNoiseShot = 4;
constexpr uint32_t kNoiseGlass = 8;
constexpr uint32_t kNoiseLamp = 9;
constexpr int32_t kSurfaceGlass = 12;
constexpr uint32_t kTemplateNoBulletDamage = 0x400;

// Statistics of the player's shots: the head hits, and kills in pairs (silent weapon, sniper
// rifle, other), the second of a pair while the player wears the level's reference outfit.
constexpr int32_t kStatFired = 5;
constexpr int32_t kStatHit = 6;
constexpr int32_t kStatHeadHits = 7;
constexpr int32_t kStatKillsSilent = 9;
constexpr int32_t kStatKillsSniper = 11;
constexpr int32_t kStatKillsOther = 13;

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vector3 NormalisedIfLong(const Vector3& v)
{
    // A vector too short to divide by comes back unchanged, so a zero vector does not turn into
    // NaNs.
    const float l = Length(v);
    return l > 1e-6f ? v * (1.0f / l) : v;
}

float Random01()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

BaseCombatActor* CombatActorOfNode(Level* level, const INode* node)
{
    BaseActor* actor = level != nullptr ? level->FindActorByNode(node) : nullptr;
    // The static_cast checks nothing itself, so the class ID test must come first. A null result
    // tells FireBullet to treat the node as an object and not as a character.
    return actor != nullptr && actor->GetClassID().SuperClassID() == BASEACTOR_SUPER_CLASSID
               ? static_cast<BaseCombatActor*>(actor)
               : nullptr;
}

uint32_t TypeWordOf(const BaseActor* actor)
{
    const BaseActorTemplate* t = actor->GetActorTemplate();
    // An actor without a template gets 0, whose zero low half makes him a target that anyone's
    // bullet affects.
    return t != nullptr ? t->m_TypeWord : 0;
}

// Sounds looked up by name once: -1 not looked up yet, -2 not found.
void PlayCachedSound(int64_t& cache, const char* name, const Vector3& at, float volume)
{
    // Tested before the cache is touched: a call made while there is no sound manager must not
    // record the sound as missing, so a later call can still look it up.
    if (g_sgSoundMgr == nullptr)
        return;
    if (cache == -1)
    {
        const SoundEffectId id = g_sgSoundMgr->FindEffect(name, 0, 2);
        // A failed lookup is remembered as -2, so the name is not searched again at every impact.
        cache = id == SOUND_EFFECT_NONE ? -2 : int64_t(id);
    }
    if (cache < 0)
        return;
    SoundPlayParams params;
    params.Volume = volume;
    g_sgSoundMgr->PlayEffectEx(SoundEffectId(cache), &at, params);
}

int64_t s_BodyImpactSound = -1;
int64_t s_LampImpactSound = -1;

// The shooter's node is left out of the traces by its type mask; mines, scripts and explosions
// that run during the shot see it again.
class ShooterMask
{
public:
    // Construction hides the node and destruction restores it, so each way out of FireBullet
    // leaves the shooter with his former mask. The node must outlive this object, which holds only
    // a reference.
    explicit ShooterMask(INode& node) : m_Node(node), m_Saved(node.m_TypeMask) { m_Node.SetTypeMask(0); }
    ~ShooterMask() { m_Node.SetTypeMask(m_Saved); }
    template <class F> void Visible(F&& f)
    {
        // If the saved mask was already 0, restoring it would leave the shooter hidden from the
        // callback, so the character mask stands in for that time. Afterwards the node is hidden
        // again for the traces still to come.
        m_Node.SetTypeMask(m_Saved != 0 ? m_Saved : kCharacterTypeMask);
        f();
        m_Node.SetTypeMask(0);
    }

private:
    INode& m_Node;
    uint32_t m_Saved;
};

} // namespace

// Follows one bullet with a loop of ray traces, each pass handling the nearest hit. Start, range,
// budget, passDistance and penetrations carry the bullet's remaining strength from pass to pass; a
// hit either changes them and goes on, or breaks out. m_FireOrigin and m_FireDirection must be set
// before the call. A null bullet is ignored silently, while other missing prerequisites are
// logged, and neither case touches the statistics.
void BaseCombatActor::FireBullet(float spread, const BulletType* bullet,
                                 const BaseCombatWeaponTemplate* weaponTemplate)
{
    if (bullet == nullptr)
        return;
    Level* level = m_Level;
    IWorld* world = level != nullptr ? level->GetWorld() : nullptr;
    ITraceCollision* tracer = world != nullptr ? world->GetTraceContext(0) : nullptr;
    if (weaponTemplate == nullptr || level == nullptr || world == nullptr || tracer == nullptr)
    {
        LogWarning("WARNING: FireBullet: %s", weaponTemplate == nullptr ? "weaponTemplate"
                                              : level == nullptr        ? "m_Level"
                                              : world == nullptr        ? "world"
                                                                        : "tracer");
        return;
    }
    const BaseCombatWeaponTemplate& wt = *weaponTemplate;
    const bool dart = bullet->m_Kind == kBulletKindDart;
    const bool player = level->GetPlayer() == this;
    const bool aimsLikePlayer = player || m_AIWeaponUser != nullptr;
    ai::ILevelAI* aiManager = level->GetAI();

    // Must be in place before the first trace, because the ray starts at the shooter himself.
    ShooterMask mask(m_VmfNode);
    Vector3 start = m_FireOrigin;
    float range = wt.m_MaxFireDistance;
    float passDistance = bullet->m_PenetrationReach;
    // Strength against surfaces, compared with each surface's m_PenetrationPower and reduced by
    // each one penetrated. Bodies do not draw on it; they use passDistance instead.
    float budget = bullet->m_PenetrationFactor * wt.m_PenetrationPower;
    int32_t penetrations = wt.m_PenetrationCount;

    // The spread turns the direction within a cone around the aim.
    Vector3 direction = m_FireDirection;
    const float cone = spread * (m_Template != nullptr ? m_Template->m_FireSpread : 1.0f);
    // With no cone the direction stays exactly m_FireDirection. Nothing here normalises it in that
    // case, so it must already have unit length for the small steps and range sums below to be
    // true distances.
    if (cone > 0.0f)
    {
        // Each sum lies between -1 and 1 and gathers around 0, so most shots land near the aim.
        // With spread 0.02 and m_FireSpread 1.5 the cone is 0.03, and u = 1 shifts the direction
        // by 0.03 per unit of length, about 1.7 degrees.
        const float u = 0.5f * (Random01() - Random01()) + 0.5f * (Random01() - Random01());
        const float v = 0.5f * (Random01() - Random01()) + 0.5f * (Random01() - Random01());
        const Vector3 d = m_FireDirection;
        // Builds a sideways axis from the cross product with the Y axis. For an aim almost
        // straight up or down that product shrinks towards zero, so the Z axis is used there.
        const Vector3 a = NormalisedIfLong(std::fabs(d.y) < 0.99f ? Vector3(0.0f, 1.0f, 0.0f).Cross(d)
                                                                  : Vector3(0.0f, 0.0f, 1.0f).Cross(d));
        const Vector3 b = d.Cross(a);
        direction = NormalisedIfLong(d + a * (cone * u) + b * (cone * v));
    }

    // A loudness radius of 0 makes the weapon silent: the AI gets no sound event, and the same
    // value later sorts a kill into the silent pair.
    if (aiManager != nullptr && wt.m_LoudnessRadius >= 1)
    {
        const Vector3 at = (start + m_VmfNode.GetWorldPosition()) * 0.5f;
        if (!player || m_AIWeaponUser != nullptr)
        {
            const struct
            {
                uint32_t kind;
                float value;
                uint32_t extra;
            } noise{3, 5.0f, 0};
            aiManager->AddSoundEventEx(at, float(wt.m_LoudnessRadius), kNoiseShot, &noise);
        }
        else
            aiManager->AddSoundEvent(at, float(wt.m_LoudnessRadius), kNoiseShot);
    }

    // Gates both the statistics and the messages sent by report, so other characters' shots
    // produce neither. It is cleared for the rest of the bullet once the player hits a corpse.
    bool counted = player;
    // Remembers that the AI has been told about this bullet, so the fallback after the loop does
    // not send a second message.
    bool reported = false;
    auto report = [&](const Vector3& end, const Vector3& from)
    {
        if (!counted || aiManager == nullptr)
            return;
        ai::BulletEffectInfo info;
        info.end = end;
        info.direction = direction;
        info.start = from;
        aiManager->PostMessage(ai::MSG_BULLET_EFFECT, this, &info);
        reported = true;
    };
    auto cameraWithin = [&](const Vector3& at, float distance) { return IsCameraCloserThan(at, distance); };

    // The characters a bullet has met are left out of the traces after it: one bullet hurts a
    // character once, and spends its pass distance and a penetration on him once.
    INode* skipped[kMaxSkipped + 1] = {&m_VmfNode};
    // Slot 0 is the shooter, and a null always follows the last entry. Bodies are added only while
    // the count is below 16, so the last null lands at index 16, the final element of the array.
    int32_t numSkipped = 1;

    // Penetrations count the hits the bullet has left, including the one that stops it; a weapon
    // with a count of 0 therefore traces nothing.
    for (int32_t traces = 0; penetrations >= 1 && traces < kMaxTraces; ++traces)
    {
        // Set afresh for each trace, so a decal cannot take over the normal of an earlier surface.
        Vector3 normal(0.0f, 1.0f, 0.0f);
        TraceResult hit;
        hit.Normal = &normal;
        // Written as a negated comparison so that a NaN range ends the loop as well.
        if (!(range > 0.0f) || !tracer->TraceRay(start, direction, range, kShotMask, hit, nullptr, skipped))
            break;
        const Vector3 point = hit.Position;
        // Measured from the muzzle and not from the current start, so falloff and the penetration
        // limits see the bullet's whole way, however many surfaces it has crossed.
        const float distance = Length(point - m_FireOrigin);

        if (hit.HitNode != nullptr)
        {
            // Beyond the effective distance the bullet reaches less and less often.
            if (distance > wt.m_EffectiveFireDist)
            {
                if (!(wt.m_MaxFireDistance > 0.0f))
                {
                    LogWarning("WARNING: FireBullet: weaponTemplate->MaxFireDistance>0.0f");
                    break;
                }
                // The chance to go on is exp(-2h²), with h the share of the maximum distance. At
                // half of it h is 0.5 and about 61% of bullets get through; at the full distance
                // about 14% do. The roll is made for each node hit, not for world geometry, and a
                // failed roll ends the bullet there.
                const float h = std::min(distance / wt.m_MaxFireDistance, 100.0f);
                if (Random01() > std::exp(-2.0f * h * h))
                    break;
            }
            if (BaseCombatActor* target = CombatActorOfNode(level, hit.HitNode))
            {
                const uint32_t part = uint32_t(hit.Part);
                const uint32_t kind = dart ? 8 : 2;
                // The parts add up like separate bits: 167 is 0xA7, which has neither 0x8 nor 0x10
                // set. A dart from a sniper rifle gives 0xAF, and 0xBF with the 0x10 added further
                // down.
                const int32_t flags =
                    (dart ? 167 : 0) + (wt.m_Class == BaseCombatWeaponTemplate::CLASS_SNIPERRIFLE ? 8 : 0);
                const uint32_t shooterWord = TypeWordOf(this);
                const uint32_t targetWord = TypeWordOf(target);
                // The high halves of the type words must differ, unless the target's low half is
                // 0. A shooter with 0x00020001 does nothing to 0x00020005 but hurts 0x00020000 and
                // 0x00030005. A target that is not affected still costs the bullet its pass
                // distance or stops it.
                const bool affects = (shooterWord >> 16) != (targetWord >> 16) || (targetWord & 0xFFFF) == 0;
                if (affects)
                {
                    // These shooters skip the template's no-damage flag, the bullet_p scale, the
                    // dart message and the statistics.
                    if (!aimsLikePlayer)
                        target->Damage(part, kind, wt.m_HealthDamage, kBodyForce, &direction, &point, flags);
                    else
                    {
                        const BaseActorTemplate* tt = target->GetActorTemplate();
                        if (tt != nullptr && (tt->m_Flags & kTemplateNoBulletDamage) != 0)
                            break;
                        if (target->HasFlag(F_DEAD))
                        {
                            // A dead body takes damage kind 2 even from a dart, and the health
                            // damage is not scaled.
                            target->Damage(part, 2, wt.m_HealthDamage, kBodyForce, &direction, &point,
                                           flags + 0x10);
                            // From here on this bullet adds nothing more to the statistics, not
                            // even as a shot fired, and sends no bullet message to the AI. A hit
                            // already counted on a body in front remains.
                            counted = false;
                        }
                        else if (dart)
                        {
                            if (aiManager != nullptr)
                            {
                                ai::RecieveDamageInfo info;
                                // The damage field carries the dart's direction of flight, and
                                // kind4cc the part that was hit. No Damage call is made for a
                                // living target in this branch.
                                info.damage = direction;
                                info.kind4cc = part;
                                aiManager->PostMessage(ai::MSG_RECEIVE_DART, target, &info);
                            }
                            reported = true;
                        }
                        else
                        {
                            Level::Statistics& stats = level->m_Statistics;
                            if (counted)
                            {
                                ++stats.values[kStatHit];
                                if (part == kHead)
                                    ++stats.values[kStatHeadHits];
                            }
                            const float force = target->HasFlag(F_DISABLED) ? kBodyForce : kLiveBodyForce;
                            target->Damage(part, kind, wt.m_HealthDamage * bullet_p.GetFloat(), force,
                                           &direction, &point, flags + 0x10);
                            // This branch is entered only while F_DEAD is clear, so finding it set
                            // after Damage means that this bullet made the kill.
                            if (counted && target->HasFlag(F_DEAD))
                            {
                                // Silence is tested before the weapon class, so a silent sniper
                                // rifle counts as silent. A loud sniper kill goes to 11, or to 12
                                // in the reference outfit.
                                const int32_t pair =
                                    wt.m_LoudnessRadius == 0 ? kStatKillsSilent
                                    : wt.m_Class == BaseCombatWeaponTemplate::CLASS_SNIPERRIFLE
                                        ? kStatKillsSniper
                                        : kStatKillsOther;
                                // A negative initial form means there is no reference outfit, and
                                // the first value of the pair is used.
                                const bool reference = level->m_PlayerInitialForm >= 0 &&
                                                       int32_t(m_WearFormId) == level->m_PlayerInitialForm;
                                ++stats.values[pair + (reference ? 1 : 0)];
                            }
                        }
                    }
                    if (cameraWithin(point, 100.0f))
                        PlayCachedSound(s_BodyImpactSound, "bullet_impact_body", point, 0.5f);
                }
                // On through the body while the pass distance reaches it.
                if (passDistance > 0.0f && passDistance >= distance && numSkipped < kMaxSkipped)
                {
                    passDistance *= 0.75f;
                    --penetrations;
                    // Start and range stay as they are: the next trace runs again from the same
                    // point and gets past this body only because its node is now in the list.
                    skipped[numSkipped++] = &target->GetModelNode();
                    skipped[numSkipped] = nullptr;
                    continue;
                }
                break;
            }

            // Any other object stops the bullet.
            report(point, start);
            BaseItem* item = BaseItem::FromNode(hit.HitNode);
            if (item != nullptr && level->HasItem(item))
            {
                auto* weapon = item->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID
                                   ? static_cast<BaseCombatWeapon*>(item)
                                   : nullptr;
                // The mine is detonated with the shooter's mask restored, so that the blast can
                // find him as well.
                if (weapon != nullptr && weapon->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_MINE)
                    mask.Visible([&] { level->DetonateMine(weapon); });
                else if (weapon != nullptr && weapon->GetPhysicsController() != nullptr)
                {
                    // Physics is switched on before the push, and the controller is fetched again
                    // afterwards. One of another type fails the cast and gets no force.
                    weapon->EnablePhysics();
                    if (auto* body = dynamic_cast<INodePhysicsController*>(weapon->GetPhysicsController()))
                        body->AddForceAtPoint(direction * kBodyForce, point);
                }
                else
                    mask.Visible(
                        [&]
                        {
                            item->OnBulletHit(bullet, weaponTemplate, this, direction, wt.m_HealthDamage,
                                              uint32_t(hit.Part), point);
                        });
            }
            break;
        }

        // World geometry.
        const SurfaceDesc::Material* surface = static_cast<const SurfaceDesc::Material*>(hit.Surface);
        // The default may be null too, so the uses below keep testing the pointer.
        if (surface == nullptr)
            surface = SurfaceDesc::GetDefaultSurface();
        // The trace names the model it hit; the world's object calls take its handle.
        WorldObject object = hit.HitObject != nullptr ? world->NodeToObject(hit.HitObject) : 0;
        // Both invalid handle values are folded into 0, which lets the code below test for an
        // object with a single comparison.
        if (object == VESK_INVALID || object == VESK_INVALID_PTR)
            object = 0;
        uint32_t traceFlags = hit.HitFlags;
        // Includes the small step, so range shrinks by just as much as the start point moves
        // forward.
        const float travelled = Length(point - start) + kStep;
        // Such a face costs only range: budget and penetrations stay untouched, and no effect,
        // decal or AI message is made. A physics object is still pushed.
        if (surface != nullptr && (surface->m_Flags & SurfaceDesc::SURFACE_SHOOT_THROUGH) != 0)
        {
            start = point + direction * kStep;
            range -= travelled;
            if (range < 0.0f)
                break;
            if (object != 0 && (traceFlags & kHitWorldObject) != 0 &&
                (traceFlags & kHitPhysics) == kHitPhysics)
                world->ApplyImpulse(object, point, direction, float(wt.m_DamageForce) * kBodyForce);
            continue;
        }

        const bool glassSurface = surface != nullptr && surface->m_SurfaceType == kSurfaceGlass;
        bool stops = !glassSurface;
        bool passes = glassSurface;
        bool penetrated = false;
        // Needs two penetrations, one to spend here and one for the next hit. With a budget of 50,
        // a surface of power 20 and scale 0.5 is penetrated and leaves 25, so a following surface
        // of power 30 stops the bullet.
        if (surface != nullptr && penetrations >= 2 && surface->m_PenetrationPower < budget &&
            distance < surface->m_PenetrationDistance)
        {
            range -= travelled;
            // With no more than the step left the bullet could not leave the far side, so it stops
            // in this surface.
            if (range > kStep)
            {
                start = point + direction * kStep;
                budget *= surface->m_PenetrationScale;
                stops = false;
                penetrated = true;
            }
        }
        bool marks = !dart;
        bool skipEffects = false;

        if ((traceFlags & kHitWorldObject) != 0 && object != 0)
        {
            const uint32_t type = world->GetObjectTag(object);
            if (type == kGlass)
            {
                VmfModelContext* model = world->GetObjectModel(object);
                const int32_t skins =
                    model != nullptr && model->GetModel() != nullptr ? model->GetModel()->GetNumSkins() : 0;
                // A pane with several skins first switches to its last one. With three skins and
                // skin 0 showing, the hit sets skin 2; a pane already showing skin 2 takes the
                // other branch.
                if (skins > 1 && model->m_Skin < skins - 1)
                {
                    model->SetSkin(skins - 1, 9);
                    // Keeps the breakable block below from also breaking the pane with the same
                    // shot.
                    traceFlags &= ~kHitBreakable;
                }
                else
                {
                    if ((traceFlags & kHitBreakable) != 0)
                        world->SetObjectTag(object, 0);
                    else
                        world->SetObjectOption(object, 3, 1);
                    // The pane gives way, so a decal at this point would have nothing to sit on.
                    marks = false;
                }
                world->SetObjectOption(object, 5, 1);
                if (aiManager != nullptr)
                    aiManager->AddSoundEvent(point, 100.0f, kNoiseGlass);
                if (!dart)
                {
                    stops = false;
                    passes = true;
                }
            }
            else if (type == kLamp)
            {
                uint32_t on = 0;
                if (world->QueryObjectState(object, 2, &on))
                {
                    world->SetObjectOption(object, 2, 0);
                    Matrix4 at = Matrix4::IDENTITY;
                    at.SetTranslationPart(point);
                    world->CreateEffect("SPRK", &at, nullptr, 0, 0);
                }
                // Cleared whether or not the sparks were made, so that later bullets no longer
                // treat the object as a lamp.
                world->SetObjectTag(object, 0);
                if (aiManager != nullptr)
                    aiManager->AddSoundEvent(point, 50.0f, kNoiseLamp);
                PlayCachedSound(s_LampImpactSound, "bullet_impact_lamp", point, 0.5f);
                marks = false;
            }
        }

        if (object != 0 && (traceFlags & kHitBreakable) != 0)
        {
            // The result is a four-letter code that decides the bullet's fate: CARS explodes and
            // ends it, GLAS lets it through unless it is a dart, and SKIP lets even a dart through
            // without effects. With another result the object stops it, even if its surface was
            // penetrated above, unless passes is already set.
            const uint32_t broke = uint32_t(world->AdvanceObjectTimer(object, 24.0f, &direction));
            if (broke == kCars)
            {
                // CreateExplosion runs with the shooter visible, so he can be caught in his own
                // explosion.
                mask.Visible(
                    [&]
                    {
                        Level::ExplosionParams explosion;
                        explosion.position = point;
                        explosion.weaponTemplate = "F1";
                        level->CreateExplosion(explosion);
                    });
                report(point, start);
                break;
            }
            if (broke == kGlass)
            {
                if (!dart)
                {
                    stops = false;
                    passes = true;
                }
                if (aiManager != nullptr)
                    aiManager->AddSoundEvent(point, 100.0f, kNoiseGlass);
            }
            else if (broke == kSkip)
            {
                stops = false;
                passes = true;
                skipEffects = true;
            }
            else if (!passes)
                stops = true; // a pane of its own kind above let the bullet through already
        }
        else if (object != 0 && (traceFlags & kHitPhysics) == kHitPhysics)
            world->ApplyImpulse(object, point, direction, float(wt.m_DamageForce) * kBodyForce);

        // The player's impacts are shown at any distance, those of others only near the camera,
        // which saves effects and decals nobody would see.
        if (!skipEffects && surface != nullptr && (player || cameraWithin(point, 300.0f)))
        {
            if (surface->m_BulletHitEffect != nullptr)
            {
                Matrix4 at = Matrix4::IDENTITY;
                at.SetTranslationPart(point);
                auto* effects = static_cast<EffectInterface*>(surface->m_BulletHitEffect);
                if (IEffect* effect = effects->CreateEffect(&at, nullptr))
                    world->AddEffect(effect, 0);
            }
            // The sound below depends on marks too, so darts, lamps and panes that gave way leave
            // neither decal nor surface sound.
            if (g_decaltime.GetFloat() > 0.0f && marks)
            {
                auto* material = const_cast<SurfaceDesc::Material*>(surface);
                if (!material->m_BulletHitDecal.Empty())
                {
                    WorldDecalParams decal;
                    decal.Position = point;
                    decal.Direction = normal;
                    decal.PlaneValue = 0.05f;
                    decal.Flags = player ? 0xC90001u : 0x1C90001u;
                    decal.Lifetime = g_decaltime.GetFloat();
                    decal.Width = decal.Height = surface->m_BulletHitDecalSize;
                    decal.DecalTexture = material->GetDecalTexture(0);
                    world->CreateDecal(&decal, nullptr);
                }
                if (surface->m_BulletHitSound != SOUND_EFFECT_NONE && g_sgSoundMgr != nullptr &&
                    cameraWithin(point, 100.0f))
                {
                    SoundPlayParams params;
                    params.Volume = 0.5f;
                    g_sgSoundMgr->PlayEffectEx(surface->m_BulletHitSound, &point, params);
                }
            }
        }

        if (stops)
        {
            report(point, start);
            break;
        }
        // This way through costs range but no penetration, unlike the penetrated case below.
        if (passes)
        {
            start = point + direction * kStep;
            // A penetrated surface has already taken this distance off the range, and taking it
            // twice would cut the shot short.
            if (!penetrated)
                range -= travelled;
            if (!(range > 0.0f))
                break;
        }
        else if (penetrated)
            --penetrations;
    }

    // Covers bullets that left the loop without a message, such as those that met nothing or ran
    // out of range.
    if (counted && !reported)
        report(start, m_FireOrigin);
    // Counted once per bullet, after the loop, however many bodies it went through.
    if (counted)
        ++level->m_Statistics.values[kStatFired];
}

} // namespace Vesk::kavrel
