// The fire part of an NPC: the weapon events its fire policy asks for, the line of fire, the
// aimed shot with its scatter, and the bursts and pauses of a machine gun.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "AI/manager/AI_AttributesBaseNPC.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Parts.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/npc/AI_NpcSpace.h"
#include "AI/manager/AI_Template.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Utility.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

using Fire = BaseNPC::Fire;

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kFireRange = 500.0f;

float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

float Random01()
{
    // Lies in 0 to 1, both ends included, as long as Rand stays within 0 to 32767.
    return float(Rand()) / 32767.0f;
}

const BaseNPCAttributes& Attributes()
{
    // The defaults are static, so the returned reference stays valid in every fallback: no
    // template manager, no such set in it, or a null set.
    static const BaseNPCAttributes defaults;
    TemplateManager* templates = TemplateManager::Get();
    if (templates == nullptr || !templates->HasAttributes(BaseNPCAttributes::SetId))
        return defaults;
    const BaseNPCAttributes* set = templates->Get<BaseNPCAttributes>();
    return set != nullptr ? *set : defaults;
}

// Horizontal when the heights differ by less than 30, else the full distance.
float AIDistance(const Vector3& a, const Vector3& b)
{
    // The result jumps at the threshold: an offset of (30, 29, 40) measures 50, while (30, 40, 40)
    // measures about 64.
    const Vector3 d = b - a;
    if (d.y > -30.0f && d.y < 30.0f)
        return std::sqrt(d.x * d.x + d.z * d.z);
    return d.GetLength();
}

// A timer that is stopped or older than s seconds lets the next action through.
bool Passed(const utility::Timer& timer, float seconds)
{
    return !timer.IsActive() || timer.GetTime() > seconds;
}

// The aim point is where Aim starts from before scatter; the box decides whether a ray counts as a
// hit.
struct Volume
{
    Vector3 aimPoint;
    Box3 box;
};

// What a target gives to aim at: its aim point and box; false for a target that is gone.
bool TargetVolume(const Fire& fire, const Fire::Target& target, Volume& out)
{
    if (target.object != nullptr)
    {
        Object* o = target.object;
        out.aimPoint = (o->IsPlayer() || o->IsNpc()) ? o->GetSightPoint() : o->GetPositionRef();
        out.box = o->GetBox();
        // Written as a negation so that a box turned inside out and one with NaN in x both count
        // as missing. A cube of 40 units around the position replaces it.
        if (!(out.box.max.x >= out.box.min.x))
        {
            const Vector3 p = o->GetPositionRef();
            out.box = Box3{Vector3(p.x - 20.0f, p.y - 20.0f, p.z - 20.0f),
                           Vector3(p.x + 20.0f, p.y + 20.0f, p.z + 20.0f)};
        }
    }
    else if (target.point.IsSet())
    {
        const Vector3 p = target.point.v;
        out.aimPoint = p;
        out.box = Box3{Vector3(p.x - 20.0f, p.y - 20.0f, p.z - 20.0f),
                       Vector3(p.x + 20.0f, p.y + 20.0f, p.z + 20.0f)};
    }
    else
        return false;
    // Both rules below measure the target from the weapon origin to the middle of its box.
    const float d2 = ((out.box.min + out.box.max) * 0.5f - fire.m_WeaponOrigin).GetSquaredLength();
    // A crouching player is a lower target, the more so the closer he is (within 30 units).
    if (target.object != nullptr && target.object->IsPlayer())
        if (const auto* player = dynamic_cast<const Player*>(target.object);
            player != nullptr && player->GetStance() == 3)
            out.box.max.y -= (1.0f - Clamp(d2 / 900.0f, 0.0f, 1.0f)) * 4.0f;
    // Far targets are hit by a wider box.
    const Vector3 centre = (out.box.min + out.box.max) * 0.5f;
    // Beyond 50 units the box grows with distance around its centre: at 100 units s is 2, which
    // doubles each side, and the height gains 5 more at the top and bottom.
    if (d2 > 2500.0f)
    {
        const float s = std::sqrt(d2) / 50.0f;
        const Vector3 half = (out.box.max - out.box.min) * (0.5f * s);
        out.box.min = centre - half;
        out.box.max = centre + half;
        out.box.min.y -= 5.0f;
        out.box.max.y += 5.0f;
    }
    return true;
}

Vector3 TargetPoint(const Fire::Target& target)
{
    // A target with neither object nor point has nothing sensible to return here, so callers rule
    // that out first: CanShoot by its own test, Aim through TargetVolume.
    return target.object != nullptr ? target.object->GetPositionRef() : target.point.v;
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t)
{
    return a + (b - a) * t;
}

Vector3 Normalized(const Vector3& v, const Vector3& fallback)
{
    const float l = v.GetLength();
    // Too short, infinite and NaN lengths all take the fallback, as a comparison with NaN is
    // false. Callers therefore get a usable direction if their fallback is one.
    return l > 1e-6f && std::isfinite(l) ? v / l : fallback;
}

// Carries the two objects that the line search has to ignore through its untyped data pointer. It
// lives on the stack of CanShoot for the length of that call.
struct SpaceSkip
{
    const Object* self;
    const Object* target;
};

bool AllFinite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// The custom target as the 16 bytes of its 32-bit layout: the flag as a word (padding zero), then
// the point.
utility::RawRecord<16> PackOptional(const OptionalVector3& o)
{
    utility::RawRecord<16> r{};
    float f[3] = {o.v.x, o.v.y, o.v.z};
    uint32_t bits[4] = {o.bInit ? 1u : 0u, 0, 0, 0};
    std::memcpy(&bits[1], f, sizeof(f));
    // Bytes are cut out by shifts, lowest first, so the record doesn't depend on the machine's
    // byte order. A set flag becomes 1, 0, 0, 0.
    for (uint32_t w = 0; w < 4; ++w)
        for (uint32_t b = 0; b < 4; ++b)
            r.bytes[w * 4 + b] = uint8_t((bits[w] >> (8 * b)) & 0xFF);
    return r;
}

bool UnpackOptional(const utility::RawRecord<16>& r, OptionalVector3& o)
{
    uint32_t bits[4];
    for (uint32_t w = 0; w < 4; ++w)
        bits[w] = uint32_t(r.bytes[w * 4]) | (uint32_t(r.bytes[w * 4 + 1]) << 8) |
                  (uint32_t(r.bytes[w * 4 + 2]) << 16) | (uint32_t(r.bytes[w * 4 + 3]) << 24);
    float f[3];
    std::memcpy(f, &bits[1], sizeof(f));
    // Only the lowest byte of the flag word is looked at; the other three are padding. A flag
    // above 1 or a coordinate that is not finite is refused, and o keeps its former value.
    if ((bits[0] & 0xFF) > 1 || !AllFinite({f[0], f[1], f[2]}))
        return false;
    o.bInit = (bits[0] & 0xFF) != 0;
    o.v = Vector3(f[0], f[1], f[2]);
    return true;
}

void SaveInterval(utility::SerializerEx& pass, const BaseNPC::IntervalTimer& t)
{
    // Timer and interval travel as one ParamTimer: the constructor takes the interval, and the
    // base part is then assigned from the timer. LoadInterval takes them apart again.
    utility::ParamTimer p(t.interval);
    static_cast<utility::Timer&>(p) = t.timer;
    pass.Save(p);
}

void LoadInterval(utility::SerializerEx& pass, BaseNPC::IntervalTimer& t)
{
    utility::ParamTimer p;
    pass.Load(p);
    // t is written only after both tests, so a failed load leaves the old interval and timer in
    // place.
    if (pass.HasError())
        return;
    if (!std::isfinite(p.GetParam()))
    {
        pass.SetError("Loaded object is incorrect");
        return;
    }
    t.timer = p;
    t.interval = p.GetParam();
}

// Paces by the interval: true (and restarts) when the interval has passed.
bool Pace(BaseNPC::IntervalTimer& t)
{
    // The timer restarts only on success; a refused call doesn't push the next one back. A stopped
    // timer lets the first call through.
    if (!Passed(t.timer, t.interval))
        return false;
    t.timer.Start();
    return true;
}
} // namespace

namespace npcparts
{

float BurstTime(int32_t posture)
{
    // Posture 0 gives bursts of 0.3 to 0.7 seconds, the other postures 0.4 to 0.9.
    const float r = Random01();
    return posture != 0 ? 0.4f + 0.5f * r : 0.3f + 0.4f * r;
}

float PauseTime(int32_t posture)
{
    // The base doubles at most: 0.5 to 1.0 seconds for posture 0, 0.3 to 0.6 for the others.
    const float x = posture != 0 ? 0.3f : 0.5f;
    return x + x * Random01();
}

float Spread(const Fire& fire, const Frame& frame, float t)
{
    if (fire.m_ActiveWeapon == nullptr && (fire.m_WeaponFlags & Fire::WF_HAS_WEAPON) == 0)
        return 0.0f;
    const float a = fire.m_Accuracy;
    // The range of full steadiness grows with accuracy: 100 at accuracy 0, 250 at 0.5, 400 at 1.
    // It can't reach zero while accuracy stays within 0 to 1, so the division below holds.
    const float nearRange = (1.0f - a) * 100.0f + a * 400.0f;
    float k = 0.0f;
    if (t < nearRange)
        k = 1.0f;
    else if (t < 2.0f * nearRange)
        k = 1.0f - (t - nearRange) / nearRange;
    k = std::max(k, 0.2f);
    // The result is the steadiness that is missing. With accuracy 0.5 and t at 375, k is 0.5;
    // posture 0 turns it into 0.425, and 0.575 of AimCoeff_2 is left as spread. The floor of 0.2
    // keeps very distant targets from getting worse without end.
    const float v = Clamp((frame.posture == 0 ? 0.85f : 1.0f) * k, 0.0f, 1.0f);
    return (1.0f - v) * Attributes().AimCoeff_2;
}

float Gauss(float variance)
{
    // Rejection sampling of a bell over [-60, 60]; bounded, so a run of bad draws cannot hang.
    float x = 0.0f;
    for (int32_t tries = 0; tries < 1000; ++tries)
    {
        x = 120.0f * Random01() - 60.0f;
        const float u = Random01();
        if (u <= std::exp(-x * x / 40.0f))
            break;
    }
    // The curve exp(-x * x / 40) belongs to a variance of 20, so the draw is rescaled to the one
    // asked for: a variance of 5 halves x. A negative variance counts as 0 and gives no scatter.
    // If all tries fail, the last draw is used.
    return x * std::sqrt(std::max(variance, 0.0f) / 20.0f);
}

void DefaultRay(const Fire& fire, const Frame& frame, Vector3& origin, Vector3& direction)
{
    // A custom animation leaves pitch and stance out: the ray is level, 17 units above the
    // position, along the torso.
    if (frame.customAnimation)
    {
        direction = Vector3(-std::sin(frame.torsoAngle), 0.0f, -std::cos(frame.torsoAngle));
        origin = frame.position + Vector3(0.0f, 17.0f, 0.0f);
        return;
    }
    const float yawOffset = frame.crouched ? 0.13f : -0.002f;
    // An angle of 0 looks along negative z, and a positive pitch raises the ray. The small yaw
    // offset turns only the direction; the barrel's place below is worked out from the bare torso
    // angle.
    const float heading = frame.torsoAngle + yawOffset;
    const float p = frame.bodyPitch;
    direction = Vector3(-std::sin(heading) * std::cos(p), std::sin(p), -std::cos(heading) * std::cos(p));
    // The barrel's offset from the feet, turned with the torso.
    const Vector3 td(-std::sin(frame.torsoAngle), 0.0f, -std::cos(frame.torsoAngle));
    const float a = frame.crouched ? -0.85f : -0.75f;
    const float b = frame.crouched ? 8.5392f : 15.235f;
    const float c = frame.crouched ? 0.51f : 0.65f;
    // Sideways, up, then against the facing direction. Standing at angle 0, td is (0, 0, -1) and
    // the origin lies at (-0.75, 15.235, 0.65) from the position.
    origin = frame.position + a * Vector3(-td.z, 0.0f, td.x) + Vector3(0.0f, b, 0.0f) - c * td;
    (void)fire;
}

bool CanShoot(Fire& fire, const Frame& frame, const Fire::Target& target, bool allowed, uint32_t mask)
{
    // The mask chooses the tests. 0x01 lets a weapon that isn't ready skip the ray tests, 0x02
    // takes the actor's weapon ray when there is one, 0x04 refuses on an empty clip, 0x08 wants
    // the ray to meet the target's box, 0x10 looks for other NPCs in the way, and 0x20 drops the
    // weapon and clip tests. The facing test has no bit of its own and runs whenever the ray part
    // does.
    if (!allowed)
        return false;
    if (target.object == nullptr && !target.point.IsSet())
        return false;
    const Vector3 point = TargetPoint(target);
    const float d = AIDistance(frame.position, point);
    // The range is longer while firing, so a target near the limit doesn't flip the answer back
    // and forth. It is used only by the clip test below.
    const float range =
        kFireRange +
        ((fire.m_WeaponFlags & Fire::WF_FIRING) != 0 ? Attributes().InProcessDistanceAddition : 0.0f);
    if ((mask & 0x20) == 0)
    {
        if (fire.m_Weapon == nullptr)
            return false;
        // An empty clip refuses the shot for targets nearer than the range plus 100, and for
        // weapon classes 2 and 6 at any distance.
        if ((mask & 0x04) != 0 && (fire.m_WeaponFlags & Fire::WF_CLIP_EMPTY) != 0 &&
            (d < range + 100.0f || fire.m_WeaponClass == 2 || fire.m_WeaponClass == 6))
            return false;
    }
    if ((mask & 0x01) == 0 || (fire.m_WeaponFlags & Fire::WF_READY) != 0)
    {
        Vector3 origin, direction;
        if ((mask & 0x02) != 0 && (fire.m_WeaponFlags & Fire::WF_ACTOR_RAY) != 0)
        {
            origin = fire.m_WeaponOrigin;
            direction = fire.m_WeaponDirection;
        }
        else
            DefaultRay(fire, frame, origin, direction);
        // The target must lie ahead of the barrel, within about 75 degrees.
        const Vector3 to = point - origin;
        // Only the horizontal parts are compared, so height alone can't fail a target. When either
        // part is almost zero there is no angle to measure and the test is left out, which also
        // avoids dividing by zero.
        const float hd = std::sqrt(direction.x * direction.x + direction.z * direction.z);
        const float ht = std::sqrt(to.x * to.x + to.z * to.z);
        if (hd > 1e-6f && ht > 1e-6f && (direction.x * to.x + direction.z * to.z) / (hd * ht) < 0.25f)
            return false;
        if ((mask & 0x08) != 0)
        {
            Volume volume;
            if (!TargetVolume(fire, target, volume))
                return false;
            const Vector3 unit = Normalized(direction, Vector3(0.0f, 0.0f, 1.0f));
            // The segment runs half as far again as the target's point, so that a box lying partly
            // behind that point can still be met.
            if (!utility::SegmentMeetsBox(origin, unit * (1.5f * to.GetLength()), volume.box.min,
                                          volume.box.max))
                return false;
        }
        if ((mask & 0x10) != 0 && !frame.isPlayer && fire.m_Manager != nullptr)
        {
            // Another NPC in the line of fire holds the shot; players do not.
            INpcSpace* space = GetNpcSpace(fire.m_Manager);
            if (space != nullptr)
            {
                // This search runs towards the target, not along the barrel, and covers at most
                // the first 50 units, or less if the target is nearer.
                const Vector3 unit = Normalized(to, Vector3(0.0f, 0.0f, 1.0f));
                const SpaceSkip skip{frame.self, target.object};
                // Room for one result is enough, since a single NPC in the way already refuses the
                // shot.
                Object* found[1] = {};
                const int32_t n = space->FindNpcsOnSegment(
                    origin, unit * std::min(to.GetLength(), 50.0f), found, 1,
                    [](const Object* o, const void* data)
                    {
                        const SpaceSkip& s = *static_cast<const SpaceSkip*>(data);
                        return o != s.self && o != s.target && !o->IsPlayer();
                    },
                    &skip);
                if (n > 0)
                    return false;
            }
        }
    }
    return true;
}

bool Aim(Fire& fire, const Frame& frame, const Fire::Target& target)
{
    // Works out the ray of the next shot and stores it in fire. A false result leaves the earlier
    // shot ray and its flag as they were.
    if (fire.m_Weapon == nullptr)
        return false;
    // Only these two policies demand a ready weapon here; the custom and script ones aim without
    // it.
    if ((fire.m_FirePolicy == BaseNPC::FIRE_POLICY_AGGRESIVE ||
         fire.m_FirePolicy == BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC) &&
        (fire.m_WeaponFlags & Fire::WF_READY) == 0)
        return false;
    Volume volume;
    if (!TargetVolume(fire, target, volume))
        return false;
    const BaseNPCAttributes& attributes = Attributes();
    const float d = AIDistance(frame.position, TargetPoint(target));
    // The first error grows with distance up to 20 units, reached at 400: at 100 it is 5.
    const float e = std::min(d / 400.0f, 1.0f) * 20.0f;
    float r[6];
    for (float& x : r)
        x = Random01();
    // The difference of two draws lies between -1 and 1 and favours the middle, so small errors
    // are more common than large ones. At accuracy 1 the whole offset vanishes.
    const Vector3 offset((r[0] - r[1]) * e, (r[2] - r[3]) * e, (r[4] - r[5]) * e);
    const Vector3 aim = volume.aimPoint + offset * (attributes.AimCoeff_1 * (1.0f - fire.m_Accuracy));

    const Vector3 origin = fire.m_WeaponOrigin;
    const Vector3 to = aim - origin;
    const float t = std::max(std::sqrt(to.x * to.x + to.z * to.z), 1e-6f);
    const float k = Spread(fire, frame, t);
    // Both ways give a radius around the aim point. The Gaussian one takes k * t as its variance,
    // so it widens with distance directly; the uniform one feels distance only through k.
    const float v = attributes.GaussRandomMethod
                        ? Gauss(k * t) * attributes.RadiusCoeff
                        : Random01() * k * (1.0f - 0.5f * fire.m_Accuracy) * attributes.TargetingDispersion *
                              attributes.RadiusCoeff;
    const float theta = 2.0f * kPi * Random01();
    const Vector3 side = Normalized(Vector3(-to.z, 0.0f, to.x), Vector3(1.0f, 0.0f, 0.0f));
    // E is 0 without scatter and nears -5 as the radius grows, which lowers and stretches the
    // pattern. With v * v at 20, v is about 4.5 and E is -2.5, so the shot can land about 7 above
    // the aim point but 12 below it.
    const float E = 5.0f / (1.0f + 0.05f * v * v) - 5.0f;
    const Vector3 shot =
        aim + side * (v * std::cos(theta)) + Vector3(0.0f, (v - 2.0f * E) * std::sin(theta) + E, 0.0f);
    const Vector3 weaponDir = Normalized(fire.m_WeaponDirection, Vector3(0.0f, 0.0f, 1.0f));
    Vector3 direction = Normalized(shot - origin, weaponDir);

    // Lean the shot towards where the barrel points; a shot that would hit anyway stays true.
    const float p = direction.Dot(weaponDir);
    // The cosine between shot and barrel is itself the weight, so a shot already close to the
    // barrel is drawn almost onto it. One at a right angle or more takes the barrel's direction
    // outright.
    const Vector3 blended = p > 0.0f ? Normalized(Lerp(direction, weaponDir, p), weaponDir) : weaponDir;
    // The ray is tested 20 units past the shot point. Only a miss is replaced by the blended
    // direction.
    if (!utility::SegmentMeetsBox(origin, direction * ((shot - origin).GetLength() + 20.0f), volume.box.min,
                                  volume.box.max))
        direction = blended;
    direction = Normalized(direction, weaponDir);

    if ((fire.m_WeaponFlags & Fire::WF_HAND_MACHINEGUN) != 0 && frame.poseCurrent)
    {
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN,
        // hence the clamp. Up to 18 degrees the shot is left alone and from 72 degrees it follows
        // the barrel fully; at 45 degrees the weight is one half.
        const float angle = std::acos(Clamp(direction.Dot(weaponDir), -1.0f, 1.0f));
        if (angle > kPi / 10.0f)
            direction = Normalized(
                Lerp(direction, weaponDir, std::min((angle - kPi / 10.0f) / (0.3f * kPi), 1.0f)), weaponDir);
    }
    fire.m_ShotDirection = direction;
    fire.m_ShotOrigin = origin;
    fire.m_Flags |= Fire::F_SHOT_RAY;
    return true;
}

void UpdateFire(Fire& fire, const Frame& frame, IFireNPC& npc, bool trackTarget)
{
    if ((fire.m_WeaponFlags & Fire::WF_HAS_WEAPON) == 0)
        return;
    // While another weapon than the custom one is in hand, the only request is to put it away. No
    // policy runs until the two match or the custom weapon is cleared.
    if ((fire.m_WeaponFlags & Fire::WF_CUSTOM_WEAPON) != 0 && fire.m_Weapon != nullptr &&
        fire.m_CustomWeapon != nullptr && fire.m_Weapon != fire.m_CustomWeapon)
    {
        npc.QueueEvent(BaseNPC::EVENT_HIDE_WEAPON);
        return;
    }
    const uint32_t policy = fire.m_FirePolicy;
    // The script policy shoots at a fixed point and the others at an object, so just one half of
    // the target is filled in.
    const bool script = policy == BaseNPC::FIRE_POLICY_SCRIPT_SHOOT;
    Fire::Target target;
    if (script)
        target.point = fire.m_CustomTarget;
    else
        target.object = fire.m_TargetObject;

    // The state is read once for the whole pass, so events queued below don't change its
    // decisions. Firing is taken from m_FiringState and not from F_FIRING: the flag is the request
    // made here, the state is what is reported back.
    const bool W = fire.m_Weapon != nullptr;
    const bool R = (fire.m_WeaponFlags & Fire::WF_READY) != 0;
    const bool E = (fire.m_WeaponFlags & Fire::WF_CLIP_EMPTY) != 0;
    const bool Fp = fire.m_FiringState != 0;
    // Wants a clip that isn't empty and a quarter of a second since the last cancel, so the weapon
    // doesn't flicker between ready and not ready.
    const bool canReady = !E && Passed(fire.m_CancelTimer, 0.25f);
    auto cancelReady = [&]
    {
        if (Passed(fire.m_ReadyTimer, 0.25f))
            npc.QueueEvent(BaseNPC::EVENT_CANCEL_READY_TO_FIRE);
    };
    auto ready = [&]
    {
        if (canReady && Passed(fire.m_FireStopTimer, 0.25f))
            npc.QueueEvent(BaseNPC::EVENT_READY_TO_FIRE);
    };
    auto autoReload = [&]
    {
        if ((fire.m_Flags & Fire::F_MANUAL_RELOAD) == 0)
            npc.QueueEvent(BaseNPC::EVENT_RELOAD_WEAPON);
    };
    auto stopFiring = [&]
    {
        // Only the request changes here; m_FiringState may stay set for a while. m_FireStopTimer
        // then holds back the ready helper for 0.25 seconds.
        fire.m_BurstTimer.Stop();
        fire.m_Flags &= ~Fire::F_FIRING;
        fire.m_Flags |= Fire::F_RELEASE;
        fire.m_FireStopTimer.Start();
    };
    auto startFiring = [&]
    {
        fire.m_Flags &= ~Fire::F_RELEASE;
        fire.m_Flags |= Fire::F_FIRING;
        fire.m_BurstTimer.Start();
    };
    auto noShotFor = [&](float limit)
    {
        fire.m_NoShotTimer.Start();
        fire.m_NoShotTimer.SetLimit(limit);
    };
    // The wait without a line of fire is over only once it has run past its limit: a stopped timer
    // (a burst began since) has no wait to be over.
    auto noShotPassedLimit = [&] { return fire.m_NoShotTimer.IsActive() && fire.m_NoShotTimer.IsExpired(); };

    switch (policy)
    {
    case BaseNPC::FIRE_POLICY_IDLE:
        return;
    case BaseNPC::FIRE_POLICY_NEUTRAL:
        // Winds down one stage a pass: stop firing, then leave readiness, then hide the weapon.
        // Each stage waits until the state shows that the one before is done.
        if (Fp)
            stopFiring();
        else if (R)
            cancelReady();
        else if (W)
            npc.QueueEvent(BaseNPC::EVENT_HIDE_WEAPON);
        return;
    case BaseNPC::FIRE_POLICY_WAIT:
        if (Fp)
            stopFiring();
        // For the first second after the policy was set the weapon may stay ready, so a short wait
        // doesn't lower it. SetFirePolicy starts this timer.
        if (fire.m_PolicyTimer.IsActive() && fire.m_PolicyTimer.GetTime() < 1.0f)
            return;
        if (R)
            cancelReady();
        return;
    case BaseNPC::FIRE_POLICY_READY_TO_FIRE:
        if (Fp)
        {
            stopFiring();
            return;
        }
        if (frame.customAnimation)
            return;
        if (!W)
            npc.QueueEvent(canReady ? BaseNPC::EVENT_READY_TO_FIRE : BaseNPC::EVENT_RAISE_WEAPON);
        else if (!E)
        {
            // The clip isn't empty in this branch, so canReady can be false only because of a
            // recent cancel. A weapon that still counts as ready is then asked to be ready again,
            // to undo that cancel.
            if (!R)
                ready();
            else if (!canReady && Passed(fire.m_ReadyTimer, 0.25f))
                npc.QueueEvent(BaseNPC::EVENT_READY_TO_FIRE);
        }
        else if (R)
            cancelReady();
        else
            autoReload();
        return;
    case BaseNPC::FIRE_POLICY_ATTENTIVE:
        if (Fp)
        {
            stopFiring();
            return;
        }
        if (!W)
        {
            if (!frame.customAnimation)
                npc.QueueEvent(BaseNPC::EVENT_RAISE_WEAPON);
        }
        else if (R)
            cancelReady();
        return;
    case BaseNPC::FIRE_POLICY_ATTENTIVE_CLOSEOBJECT:
        if (Fp)
        {
            stopFiring();
            return;
        }
        if (!W)
        {
            if (!frame.customAnimation)
                npc.QueueEvent(BaseNPC::EVENT_WEAPON_CLOSEOBJECT);
        }
        else if ((fire.m_WeaponFlags & Fire::WF_CLOSE_POSITION) == 0 && Passed(fire.m_ReadyTimer, 0.25f))
            npc.QueueEvent(BaseNPC::EVENT_WEAPON_CLOSEOBJECT);
        return;
    case BaseNPC::FIRE_POLICY_AGGRESIVE_CUSTOM:
    {
        if (npc.CommandsPending())
            return;
        if (E)
        {
            // F_RELOAD_SENT makes this a single request per empty clip. It falls when the next
            // FIRE is sent or the policy changes.
            if ((fire.m_Flags & (Fire::F_RELOAD_SENT | Fire::F_MANUAL_RELOAD)) == 0)
            {
                npc.QueueEvent(BaseNPC::EVENT_RELOAD_WEAPON);
                fire.m_Flags &= ~Fire::F_CUSTOM_FIRE_SENT;
                fire.m_Flags |= Fire::F_RELOAD_SENT;
            }
            return;
        }
        // Played once for each time the policy is set, as SetFirePolicy clears the flag. It comes
        // before the pacing, so it doesn't wait for the check timer.
        if ((fire.m_Flags & Fire::F_CUSTOM_READY_PLAYED) == 0)
        {
            npc.PlayCustomAnimation(fire.m_CustomReadyAnimation.Get());
            fire.m_Flags |= Fire::F_CUSTOM_READY_PLAYED;
        }
        if (!Pace(fire.m_CheckTimer))
            return;
        // Two phases share this branch. Before FIRE is sent, the code waits for a line of fire;
        // afterwards it renews the aim at each check while the line holds, and falls back to the
        // ready animation once it is lost.
        if ((fire.m_Flags & Fire::F_CUSTOM_FIRE_SENT) == 0)
        {
            // 0x0C tests clip and box along the default ray. The 0x0E used after FIRE adds 0x02,
            // so the test then follows the weapon's real ray if there is one.
            if (CanShoot(fire, frame, target, trackTarget, 0x0C))
            {
                npc.SendAnimationEvent("FIRE");
                fire.m_Flags &= ~Fire::F_RELOAD_SENT;
                fire.m_Flags |= Fire::F_CUSTOM_FIRE_SENT;
            }
            else if ((fire.m_Flags & Fire::F_RELOAD_SENT) == 0 && fire.m_NoShotTimer.IsActive() &&
                     fire.m_NoShotTimer.GetTime() > 4.0f)
            {
                fire.m_Flags |= Fire::F_RELOAD_SENT;
                npc.QueueEvent(BaseNPC::EVENT_RELOAD_WEAPON);
            }
        }
        else if (CanShoot(fire, frame, target, trackTarget, 0x0E))
            Aim(fire, frame, target);
        else
        {
            npc.PlayCustomAnimation(fire.m_CustomReadyAnimation.Get());
            fire.m_Flags &= ~Fire::F_CUSTOM_FIRE_SENT;
            float left = 0.0f;
            // Time still left of the old wait is added to the new one: a limit of 5 with 2 seconds
            // gone leaves 3, and the new limit falls between 6 and 9.
            if (fire.m_NoShotTimer.IsActive())
                left = std::max(fire.m_NoShotTimer.GetLimit() - fire.m_NoShotTimer.GetTime(), 0.0f);
            noShotFor(Random01() * 3.0f + 3.0f + left);
        }
        return;
    }
    case BaseNPC::FIRE_POLICY_AGGRESIVE:
    case BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC:
    case BaseNPC::FIRE_POLICY_SCRIPT_SHOOT:
        break;
    default:
        return; // not a fire policy
    }

    // The shooting cycle.
    const bool dynamic = policy == BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC;
    // A script shoots whatever trackTarget says.
    const bool allowed = script ? true : trackTarget;
    if (!W)
    {
        if (!canReady)
        {
            npc.QueueEvent(BaseNPC::EVENT_RAISE_WEAPON);
            return;
        }
        // Nothing is in hand yet, so 0x2C passes over the weapon and clip tests and asks only
        // whether the default ray would meet the target. If it would, the ready event is queued
        // straight away in place of a plain raise.
        if (CanShoot(fire, frame, target, true, script ? 0x04 : 0x2C))
        {
            npc.QueueEvent(BaseNPC::EVENT_READY_TO_FIRE);
            return;
        }
        npc.QueueEvent(BaseNPC::EVENT_RAISE_WEAPON);
    }
    if (E)
    {
        autoReload();
        return;
    }
    // Uses the way to a distant goal for a reload: the weapon isn't ready, more than 20 units are
    // left to go, and no shot has been possible for longer than m_ReloadDelay. The flag keeps it
    // to one request until a burst starts or the policy changes.
    if (dynamic && (fire.m_Flags & Fire::F_MANUAL_RELOAD) == 0 && frame.posture != 1 && frame.hasPath &&
        frame.hasPathFinish && AIDistance(frame.position, frame.pathFinish) > 20.0f && !R &&
        (fire.m_Flags & Fire::F_RELOAD_SENT) == 0 && fire.m_NoShotTimer.IsActive() &&
        fire.m_NoShotTimer.GetTime() > fire.m_ReloadDelay)
    {
        npc.QueueEvent(BaseNPC::EVENT_RELOAD_WEAPON);
        fire.m_Flags |= Fire::F_RELOAD_SENT;
        return;
    }
    if (!R)
    {
        if (!canReady)
            return;
        // The dynamic policy doesn't ready the weapon for a target that it couldn't hit from its
        // present pose, nor, once the wait has run out, for one that it may not shoot at.
        if (dynamic && (!CanShoot(fire, frame, target, true, 0x0C) ||
                        (noShotPassedLimit() && !CanShoot(fire, frame, target, trackTarget, 0x04))))
            return;
        ready();
        return;
    }
    bool cancel = !canReady;
    // The order of these conditions matters: Pace restarts its timer as soon as it is reached and
    // due, even if a later condition fails. The 1.5 seconds after a lost line keep the weapon
    // ready in case the target shows again.
    if (dynamic && Pace(fire.m_MoveCheckTimer) && Passed(fire.m_LostShotTimer, 1.5f) && !Fp)
    {
        if (!CanShoot(fire, frame, target, true, 0x0C))
            cancel = true;
        else if (noShotPassedLimit() && !CanShoot(fire, frame, target, trackTarget, 0x04))
        {
            // m_NoShotTimer runs on, so the reload test above comes due 1 to 5 seconds after the
            // limit: with a limit of 5, between 6 and 10 seconds.
            fire.m_ReloadDelay = Random01() * 4.0f + 1.0f + fire.m_NoShotTimer.GetLimit();
            cancel = true;
        }
    }
    if (cancel)
    {
        cancelReady();
        return;
    }
    if (!Fp)
    {
        // A burst starts once the line of fire holds, checked at most every 0.3 s.
        if (!Pace(fire.m_CheckTimer))
            return;
        // For a burst 0x1F applies every test on the actual ray. A script asks for 0x01 alone,
        // which leaves the weapon and the facing test.
        if (!CanShoot(fire, frame, target, allowed, script ? 0x01 : 0x1F))
            return;
        // Aiming comes before the pause test, so the shot ray stays current during a pause and is
        // ready when the burst starts.
        Aim(fire, frame, target);
        if ((fire.m_Flags & Fire::F_PAUSE) != 0)
        {
            if (fire.m_PauseTimer.IsActive() && fire.m_PauseTimer.GetTime() <= fire.m_PauseTime)
                return;
            fire.m_Flags &= ~Fire::F_PAUSE;
            fire.m_PauseTimer.Stop();
        }
        startFiring();
        fire.m_Flags &= ~Fire::F_RELOAD_SENT;
        fire.m_NoShotTimer.Stop();
        // Drawn once per burst. Drawing it at each check would favour short bursts, as any low
        // draw would end one.
        fire.m_BurstTime = BurstTime(frame.posture);
        return;
    }
    // A burst runs.
    if (Pace(fire.m_CheckTimer))
    {
        if (!CanShoot(fire, frame, target, allowed, script ? 0x00 : 0x1F))
        {
            // Starts the 1.5 seconds in which the dynamic policy doesn't cancel readiness, and a
            // wait of 4 to 7 seconds without a shot.
            fire.m_LostShotTimer.Start();
            stopFiring();
            noShotFor(Random01() * 3.0f + 4.0f);
        }
        else
            Aim(fire, frame, target);
    }
    // Only machine guns pause between bursts.
    if ((fire.m_WeaponFlags & Fire::WF_HAND_MACHINEGUN) != 0 && (fire.m_Flags & Fire::F_PAUSE) == 0 &&
        fire.m_BurstTimer.IsActive() && fire.m_BurstTimer.GetTime() > fire.m_BurstTime)
    {
        // F_PAUSE also keeps this block from running again while m_FiringState still says firing;
        // otherwise each pass would draw a new pause and restart its timer.
        stopFiring();
        fire.m_Flags |= Fire::F_PAUSE;
        fire.m_PauseTime = PauseTime(frame.posture);
        fire.m_PauseTimer.Start();
        noShotFor(Random01() * 3.0f + 4.0f);
    }
}

} // namespace npcparts

Fire::Fire(Manager* manager, BaseNPC* npc)
    : m_Manager(manager), m_NpcState(npc), m_Npc(npc), m_CustomReadyAnimation("Custom_MG_WallL_Ready")
{
}

// The timers leave the set of loaded timers as they go.
Fire::~Fire() = default;

bool Fire::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    // The target is forgotten when the event names it, so that the raw pointer isn't used
    // afterwards. Only the address is compared; the object itself isn't touched.
    if (kind == 0 && m_TargetObject != nullptr && first.GetPointer() == m_TargetObject)
        m_TargetObject = nullptr;
    return true;
}

void Fire::SetFirePolicy(uint32_t policy)
{
    // Setting the same policy again must change nothing, or a caller that repeats it would keep
    // restarting m_PolicyTimer and replaying the custom ready animation.
    if (policy == m_FirePolicy)
        return;
    m_FirePolicy = policy;
    m_PolicyTimer.Start();
    m_PauseTimer.Stop();
    m_NoShotTimer.Stop();
    // F_FIRING is not among the cleared flags: a running burst is ended, or carried on, by the
    // next UpdateFire under the new policy.
    m_Flags &= ~(F_PAUSE | F_RELOAD_SENT | F_CUSTOM_READY_PLAYED | F_CUSTOM_FIRE_SENT);
}

void Fire::SetAccuracy(float accuracy)
{
    // Clamp alone would let NaN through, and it would then spread into every aimed shot. Such a
    // value leaves the old accuracy in place.
    if (std::isfinite(accuracy))
        m_Accuracy = Clamp(accuracy, 0.0f, 1.0f);
}

void Fire::SetTargetObject(Object* object)
{
    m_TargetObject = object;
}

void Fire::SetCustomTarget(const Vector3& point)
{
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z))
        m_CustomTarget.Set(point);
}

void Fire::SetCustomWeapon(BaseCombatWeapon* weapon)
{
    m_CustomWeapon = weapon;
    // The flag is set even for a null weapon, so UpdateFire tests the pointer as well.
    m_WeaponFlags |= WF_CUSTOM_WEAPON;
}

void Fire::ClearCustomWeapon()
{
    m_CustomWeapon = nullptr;
    m_WeaponFlags &= ~WF_CUSTOM_WEAPON;
}

void Fire::SetCustomReadyAnimation(const char* name)
{
    // Null becomes an empty name, because a string must not be assigned from a null pointer.
    m_CustomReadyAnimation = name != nullptr ? name : "";
}

void Fire::SetManualReload(bool on)
{
    m_Flags = on ? (m_Flags | F_MANUAL_RELOAD) : (m_Flags & ~F_MANUAL_RELOAD);
}

void Fire::SetVirtualReload(bool on)
{
    m_Flags = on ? (m_Flags | F_VIRTUAL_RELOAD) : (m_Flags & ~F_VIRTUAL_RELOAD);
}

void Fire::SetMagazineReload(bool on)
{
    m_Flags = on ? (m_Flags | F_MAGAZINE_RELOAD) : (m_Flags & ~F_MAGAZINE_RELOAD);
}

void Fire::Suspend()
{
    // Both requests are dropped, so neither a running burst nor a pending release is carried
    // across the suspension.
    m_Flags &= ~(F_FIRING | F_RELEASE);
}

void Fire::Resume()
{
    m_Flags |= F_RESUMED;
}

bool Fire::Save(ISave* stream, IManager* manager)
{
    utility::SerializerEx pass(manager);
    // The items carry no names here, so Load must read the same fields with the same types in the
    // same order. A field added on one side has to be added at the same place on the other.
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    auto entity = [&](BaseCombatWeapon* const& w)
    {
        // EntityItem works on a BaseEntity pointer, so the weapon pointer is copied into a local
        // of that type first.
        BaseEntity* e = w;
        pass.Save(utility::EntityItem{&e});
    };
    entity(m_Weapon);
    pass.Save(m_WeaponOrigin);
    pass.Save(m_WeaponDirection);
    pass.Save(m_FiringState);
    // The class numbers are signed but written as unsigned words; the integer helper in Load turns
    // them back.
    pass.Save(uint32_t(m_WeaponClass));
    entity(m_ActiveWeapon);
    pass.Save(uint32_t(m_ActiveClass));
    pass.Save(m_WeaponFlags);
    pass.Save(m_WeaponYaw);
    pass.Save(m_ClassRange);
    pass.Save(m_ClassRate);
    pass.Save(m_WeaponYawOffset);
    pass.Save(m_OriginOffset);
    pass.Save(m_FireStopTimer);
    entity(m_CustomWeapon);
    pass.Save(m_FirePolicy);
    pass.Save(m_Flags);
    pass.Save(m_Accuracy);
    pass.Save(m_RaiseTimer);
    pass.Save(m_ReadyTimer);
    pass.Save(m_CancelTimer);
    pass.Save(m_ReloadTimer);
    pass.Save(m_PolicyTimer);
    pass.Save(m_PauseTimer);
    pass.Save(m_BurstTimer);
    pass.Save(m_NoShotTimer);
    SaveInterval(pass, m_CheckTimer);
    pass.Save(m_ShotDirection);
    pass.Save(m_ShotOrigin);
    pass.Save(utility::ObjectItem{&m_TargetObject});
    pass.Save(PackOptional(m_CustomTarget));
    pass.Save(m_LostShotTimer);
    SaveInterval(pass, m_MoveCheckTimer);
    pass.Save(m_BurstTime);
    pass.Save(m_PauseTime);
    pass.Save(m_ReloadDelay);
    pass.Save(m_CustomReadyAnimation);
    pass.Save(m_ShotEventTimer);
    SaveInterval(pass, m_AimEventTimer);
    return !pass.HasError();
}

bool Fire::Load(ILoad* stream, IManager* manager)
{
    utility::SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    auto entity = [&](BaseCombatWeapon*& w)
    {
        BaseEntity* e = nullptr;
        utility::EntityItem item{&e};
        pass.Load(item);
        // Only a weapon is taken for a weapon slot.
        w = dynamic_cast<BaseCombatWeapon*>(e);
    };
    auto integer = [&](int32_t& v)
    {
        uint32_t raw = 0;
        pass.Load(raw);
        v = int32_t(raw);
    };
    entity(m_Weapon);
    pass.Load(m_WeaponOrigin);
    pass.Load(m_WeaponDirection);
    pass.Load(m_FiringState);
    integer(m_WeaponClass);
    entity(m_ActiveWeapon);
    integer(m_ActiveClass);
    pass.Load(m_WeaponFlags);
    pass.Load(m_WeaponYaw);
    pass.Load(m_ClassRange);
    pass.Load(m_ClassRate);
    pass.Load(m_WeaponYawOffset);
    pass.Load(m_OriginOffset);
    pass.Load(m_FireStopTimer);
    entity(m_CustomWeapon);
    pass.Load(m_FirePolicy);
    pass.Load(m_Flags);
    pass.Load(m_Accuracy);
    pass.Load(m_RaiseTimer);
    pass.Load(m_ReadyTimer);
    pass.Load(m_CancelTimer);
    pass.Load(m_ReloadTimer);
    pass.Load(m_PolicyTimer);
    pass.Load(m_PauseTimer);
    pass.Load(m_BurstTimer);
    pass.Load(m_NoShotTimer);
    LoadInterval(pass, m_CheckTimer);
    pass.Load(m_ShotDirection);
    pass.Load(m_ShotOrigin);
    utility::ObjectItem target{&m_TargetObject};
    // The target is read straight into m_TargetObject through the item, at the place where Save
    // wrote it.
    pass.Load(target);
    utility::RawRecord<16> raw{};
    pass.Load(raw);
    // The record is looked at only if it was read without error, as its bytes are plain zeros
    // otherwise.
    if (!pass.HasError() && !UnpackOptional(raw, m_CustomTarget))
        pass.SetError("Loaded object is incorrect");
    pass.Load(m_LostShotTimer);
    LoadInterval(pass, m_MoveCheckTimer);
    pass.Load(m_BurstTime);
    pass.Load(m_PauseTime);
    pass.Load(m_ReloadDelay);
    pass.Load(m_CustomReadyAnimation);
    pass.Load(m_ShotEventTimer);
    LoadInterval(pass, m_AimEventTimer);
    // NaN or infinity in these fields would spread through the aiming maths, so the load is
    // refused. The members have been overwritten by then, so after a false result the object holds
    // a mix of loaded and old values.
    if (!pass.HasError() &&
        !AllFinite({m_WeaponOrigin.x,    m_WeaponOrigin.y,    m_WeaponOrigin.z,  m_WeaponDirection.x,
                    m_WeaponDirection.y, m_WeaponDirection.z, m_ClassRange,      m_ClassRate,
                    m_WeaponYawOffset,   m_OriginOffset.x,    m_OriginOffset.y,  m_OriginOffset.z,
                    m_Accuracy,          m_ShotDirection.x,   m_ShotDirection.y, m_ShotDirection.z,
                    m_ShotOrigin.x,      m_ShotOrigin.y,      m_ShotOrigin.z,    m_BurstTime,
                    m_PauseTime,         m_ReloadDelay}))
        pass.SetError("Loaded object is incorrect");
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
