// The head part of an NPC: where the head looks, how fast it turns, when it tires, and the head
// effects it plays on top.
#include <algorithm>
#include <cmath>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Parts.h"
#include "AI/npc/AI_HeadEffect.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/npc/AI_SampledCurve.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Timer.h"

namespace Vesk::kavrel::ai
{

using Head = BaseNPC::Head;

namespace
{
constexpr float kPi = 3.14159265358979f;
// Seconds the head keeps looking straight after the body's last turning frame.
constexpr float kHoldAfterTurn = 0.35f;
// Seconds after a yaw jump during which a speed profile may drive the turn; VelocityCheck then
// clears the flags.
constexpr float kVelocityProfileTime = 0.76f;
// Yaw speed per attention level, in units of m_Yaw, which runs from -1 to 1. At level 0 with a
// coefficient of 1, a full sweep from -1 to 1 takes one second.
const float kSpeedByAttention[3] = {2.0f, 2.5f, 3.0f};
// The angle in radians that a yaw of 1 stands for, per attention level: 50, 60 and 70 degrees.
const float kMaxAngleByAttention[3] = {0.8726646f, 1.0471976f, 1.2217305f};

float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

float ClampPitch(float p)
{
    return Clamp(p, Head::MIN_PITCH, Head::MAX_PITCH);
}

// The last step lands exactly on the target, so the head neither overshoots nor trembles around
// it. From 0 to 0.05 in steps of 0.03 it goes 0.03, then 0.05.
float MoveTowards(float value, float target, float step)
{
    const float gap = target - value;
    if (std::fabs(gap) <= step || std::fabs(gap) <= 1e-6f)
        return target;
    return value + (gap > 0.0f ? step : -step);
}

// Turns the sine of an elevation into its angle. The clamp matters because rounding can push the
// sine just past 1, where asin gives NaN. Below 0.01 the sine and the angle are practically equal.
float Elevation(float s)
{
    s = Clamp(s, -1.0f, 1.0f);
    return s * s < 1e-4f ? s : std::asin(s);
}

// These two policies play a nod of their own: they ignore the hold flags and run even on a
// protected head.
bool IsHitDefend(uint32_t policy)
{
    return policy == BaseNPC::HEAD_POLICY_HIT_DEFEND || policy == BaseNPC::HEAD_POLICY_HIT_DEFEND_2;
}

// The signed angle from a to b about the axis: negative when b lies to the left.
float SignedAngle(const Vector3& a, const Vector3& b, const Vector3& axis)
{
    // With a unit axis, both values scale with the lengths of a and b, so these cancel in atan2
    // and neither vector needs normalizing.
    const float side = CrossProduct(a, b).Dot(axis);
    const float along = a.Dot(b);
    if (!std::isfinite(side) || !std::isfinite(along) || (side == 0.0f && along == 0.0f))
        return 0.0f;
    return -std::atan2(side, along);
}

// Height is left out and the result is squared, so callers compare it with a squared limit.
float HorizontalDistance2(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// Where an object is looked at: an actor by its eye, anything else by its position. Another NPC
// counts as an actor here, as it does for the senses: its eye is where its head is, and a head
// that turned to its feet would nod at every guard it looks at. The same point serves the yaw and
// the pitch; for an object without eyes its position is its eye.
Vector3 LookPointOf(Object* object)
{
    if (object->IsPlayer() || object->IsNpc())
        return object->GetSightPoint();
    return object->GetPositionRef();
}

// A point closer than 1 unit across the floor is at the head's feet: it is not followed. Exactly
// 1 unit away counts as away ("within" reads as "closer than", as the height rule of the AI
// distance does).
void LookAt(Head& head, const Vector3& point)
{
    if (HorizontalDistance2(point, head.m_HeadState.Position) < 1.0f)
    {
        head.m_TargetYaw = 0.0f;
        head.m_TargetPitch = 0.0f;
        return;
    }
    // The two targets differ in unit: yaw is a fraction of m_MaxAngle, pitch is in radians.
    head.m_TargetYaw = head.YawTo(point);
    head.m_TargetPitch = head.PitchTo(point);
}

// Only the targets are reset. The head itself travels back to the middle at its normal speed in
// IntegrateHead.
void Straight(Head& head)
{
    head.m_TargetYaw = 0.0f;
    head.m_TargetPitch = 0.0f;
}

// Works in layers, and the order counts: the policy sets both targets afresh, then the hold flags,
// the body turn and the pitch limits cut them down, and the effect is added last. Because the
// policy assigns rather than adds, the effect does not pile up from frame to frame.
void TargetStep(Head& head, const npcparts::Frame& frame, Object* target, bool trackTarget, bool seen,
                bool bodyTurning)
{
    const uint32_t policy = head.m_HeadPolicy;
    switch (policy)
    {
    case BaseNPC::HEAD_POLICY_DEFAULT:
        break;
    case BaseNPC::HEAD_POLICY_FROM_BODY_DIRECTION:
        Straight(head);
        break;
    case BaseNPC::HEAD_POLICY_FROM_TARGET:
        if ((head.m_Flags & Head::F_TARGET_POSITION) != 0)
            LookAt(head, head.m_TargetPosition);
        else
            Straight(head);
        break;
    case BaseNPC::HEAD_POLICY_FROM_ENEMY:
        if (target != nullptr && (trackTarget || seen))
            LookAt(head, LookPointOf(target));
        else
            Straight(head);
        break;
    case BaseNPC::HEAD_POLICY_FROM_SCRIPT:
        // The sway runs on the policy timer, which SetHeadPolicy restarts when it switches to this
        // policy, so it begins at time 0.
        head.m_TargetYaw = npcparts::HeadSway(
            head.m_SwayKind, head.m_PolicyTimer.IsActive() ? head.m_PolicyTimer.GetTime() : 0.0f);
        head.m_TargetPitch = 0.0f;
        break;
    case BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS:
        if (target != nullptr)
            LookAt(head, LookPointOf(target));
        else
            Straight(head);
        break;
    case BaseNPC::HEAD_POLICY_FROM_OBJECT:
        if (head.m_TargetObject != nullptr)
            LookAt(head, LookPointOf(head.m_TargetObject));
        else
            Straight(head);
        break;
    case BaseNPC::HEAD_POLICY_FROM_WEAPON:
        // Looks at a point 50 units along the weapon's direction, so the head faces where the
        // weapon points and not the weapon itself.
        if (frame.weaponReady)
            LookAt(head, frame.weaponOrigin + 50.0f * frame.weaponDirection);
        else
            Straight(head);
        break;
    case BaseNPC::HEAD_POLICY_FROM_ENEMY_SEE_ONLY:
        // UpdateHead restarts m_SeenTimer on each frame that tracks the target, so the head goes
        // on following for one second after tracking stops.
        if (target != nullptr &&
            (trackTarget || (head.m_SeenTimer.IsActive() && head.m_SeenTimer.GetTime() < 1.0f)))
            LookAt(head, LookPointOf(target));
        else
            Straight(head);
        break;
    case BaseNPC::HEAD_POLICY_HIT_DEFEND:
    case BaseNPC::HEAD_POLICY_HIT_DEFEND_2:
    {
        // A nod that is over after pi/16 seconds.
        head.m_TargetYaw = 0.0f;
        // At 0.0625 seconds b is 0.5 and the formula below gives about 0.86 radians before the
        // clamp, close to its peak. At b = pi/2 it reaches 0, so the nod ends without a jump.
        const float b = head.m_PolicyTimer.IsActive() ? 8.0f * head.m_PolicyTimer.GetTime() : 0.0f;
        float p = 0.0f;
        if (b <= kPi / 2.0f)
            p = ClampPitch(std::sin(b) * (kPi / 2.0f - b) * (kPi / 2.0f - b) * (kPi / 3.0f) * 1.5f);
        head.m_TargetPitch = policy == BaseNPC::HEAD_POLICY_HIT_DEFEND_2 ? -p : p;
        break;
    }
    // The return also skips the holds, the limits and the effect below.
    default:
        return; // not a head policy: the targets stay
    }

    if (!IsHitDefend(policy))
    {
        // A held axis is zeroed before the effect is added, so an effect can still move it.
        if ((head.m_Flags & Head::F_HOLD_YAW) != 0)
            head.m_TargetYaw = 0.0f;
        if ((head.m_Flags & Head::F_HOLD_PITCH) != 0)
            head.m_TargetPitch = 0.0f;
    }
    // Straight ahead while the body turns and a moment after.
    if (bodyTurning)
    {
        Straight(head);
        // Restarted on every turning frame, so the hold time counts from the end of the turn and
        // not from its start.
        head.m_HoldTimer.Start();
        head.m_HoldTimer.SetLimit(kHoldAfterTurn);
    }
    else if (head.m_HoldTimer.IsActive() && !head.m_HoldTimer.IsExpired())
        Straight(head);
    else
        head.m_HoldTimer.Stop();
    // A head tilted far looks up and down less the further it looks aside.
    const float upY = head.m_Up.y;
    // Beyond a yaw of 0.5 the allowed pitch range shrinks: at 0.75 k is 0.25 and f is 0.5, which
    // leaves half the range, and at 1 nothing is left.
    if (upY < 0.5f)
    {
        const float k = Clamp(std::fabs(head.m_TargetYaw) - 0.5f, 0.0f, 1.0f);
        const float f = 1.0f - 2.0f * k;
        if (f < 1.0f)
        {
            // The min and max keep lo below hi even if f turns negative.
            const float lo = std::min(f * Head::MIN_PITCH, f * Head::MAX_PITCH);
            const float hi = std::max(f * Head::MIN_PITCH, f * Head::MAX_PITCH);
            const float clamped = Clamp(head.m_TargetPitch, lo, hi);
            // Fades the limit in between an up.y of 0.5 and 0.4, so the pitch does not snap when
            // the tilt crosses the threshold. At 0.45 half of the cut applies.
            const float w = Clamp((upY - 0.4f) / 0.1f, 0.0f, 1.0f);
            head.m_TargetPitch = clamped + w * (head.m_TargetPitch - clamped);
        }
    }
    // Uses the yaw the head has now, not its target. At a yaw of 0.5 a quarter of the pitch
    // remains, at 1 none, and it returns as the head swings back.
    const float aside = 1.0f - std::fabs(head.m_Yaw);
    head.m_TargetPitch *= aside * aside;
    if (head.m_Effect != nullptr)
    {
        const float t = head.m_EffectTimer.IsActive() ? head.m_EffectTimer.GetTime() : 0.0f;
        head.m_TargetYaw += SampleYaw(*head.m_Effect, t);
        head.m_TargetPitch += SamplePitch(*head.m_Effect, t);
    }
}

bool AllFinite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}
} // namespace

namespace npcparts
{

// Runs through the curve at half speed and scales it to 0.85. A kind without a table gives no
// sway.
float HeadSway(uint32_t kind, float t)
{
    const HeadCurveTable* table = GetHeadSwayTable(kind);
    if (table == nullptr)
        return 0.0f;
    return SampleWrapped(*table, t * 0.5f) * 0.85f;
}

// Must run after TargetStep, since a tired head overrides whatever targets were chosen there, the
// effect's share included.
void Tiredness(Head& head, bool posture0, float dt)
{
    if (head.m_HeadPolicy == BaseNPC::HEAD_POLICY_DEFAULT ||
        head.m_HeadPolicy == BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS)
    {
        head.m_Flags &= ~Head::F_TIRED;
        head.m_Tiredness = 0.0f;
        return;
    }
    // Held far aside the head tires; held near the middle it recovers.
    const float y = std::fabs(head.m_Yaw);
    // The balance point is a yaw of about 0.89 in posture 0 and 0.84 otherwise. Held at 1, both
    // gain 0.15 a second, so the head tires after about 6.7 seconds. At 0 it loses 0.6 or 0.35 a
    // second.
    head.m_Tiredness += (posture0 ? (y * y - 0.8f) * 3.0f : (y * y - 0.7f) * 2.0f) * dt * 0.25f;
    // The flag is set above 1 but cleared only below 0. The gap keeps a tired head straight until
    // it has fully recovered, instead of flickering at one threshold.
    if (head.m_Tiredness > 1.0f)
        head.m_Flags |= Head::F_TIRED;
    else if (head.m_Tiredness < 0.0f)
    {
        head.m_Flags &= ~Head::F_TIRED;
        head.m_Tiredness = 0.0f;
    }
    if ((head.m_Flags & Head::F_TIRED) != 0)
        Straight(head);
}

// Looks for a sudden change of the target yaw between two frames and picks the speed profile
// IntegrateHead plays for it. The two flags exclude each other, and a new jump starts the profile
// over.
void VelocityCheck(Head& head, float oldYaw, float newYaw)
{
    const float jump = std::fabs(newYaw - oldYaw);
    if (jump > 0.15f)
    {
        if (jump > 1.25f)
            head.m_Flags = (head.m_Flags | Head::F_VELOCITY_180) & ~Head::F_VELOCITY_90;
        else
            head.m_Flags = (head.m_Flags | Head::F_VELOCITY_90) & ~Head::F_VELOCITY_180;
        // Jumps over 1 play the profile slower, so the longer way gets more time: a jump of 1.6
        // gives a scale of 0.625.
        head.m_VelocityScale = jump > 1.0f ? 1.0f / jump : 1.0f;
        head.m_VelocityTimer.Start();
    }
    if (head.m_VelocityTimer.IsActive() && head.m_VelocityTimer.GetTime() > kVelocityProfileTime)
    {
        head.m_VelocityTimer.Stop();
        head.m_Flags &= ~(Head::F_VELOCITY_90 | Head::F_VELOCITY_180);
    }
}

// Moves the actual yaw and pitch towards their targets at a limited speed. Attention is clamped
// because it indexes the speed table.
void IntegrateHead(Head& head, int32_t attention, float dt)
{
    const int32_t level = std::clamp(attention, 0, 2);
    float yawSpeed = kSpeedByAttention[level] * head.m_VelocityCoeff;
    // Only the lowest attention level uses the profiles; the higher ones turn at constant speed.
    if (level == 0 && head.m_VelocityTimer.IsActive())
    {
        const HeadCurveTable* profile = nullptr;
        if ((head.m_Flags & Head::F_VELOCITY_180) != 0)
            profile = GetHeadProfile180Table();
        else if ((head.m_Flags & Head::F_VELOCITY_90) != 0)
            profile = GetHeadProfile90Table();
        if (profile != nullptr)
            yawSpeed = SampleWrapped(*profile, head.m_VelocityTimer.GetTime() * head.m_VelocityScale) *
                       head.m_VelocityCoeff;
    }
    // Radians per second: 600 degrees for the nod, which lasts only about 0.2 seconds, and 120
    // degrees otherwise.
    const float pitchSpeed = head.m_HeadPolicy == BaseNPC::HEAD_POLICY_HIT_DEFEND ? 10.471975f : 2.0943952f;
    // Written as a negation so that a NaN time step also leaves the head where it is.
    if (!(dt > 0.0f))
        return;
    if (pitchSpeed > 0.0f)
        head.m_Pitch = MoveTowards(head.m_Pitch, head.m_TargetPitch, pitchSpeed * dt);
    if (yawSpeed > 0.0f)
        head.m_Yaw = MoveTowards(head.m_Yaw, head.m_TargetYaw, yawSpeed * dt);
}

// Runs the head for one frame: targets first, then tiredness, then the jump check on the final
// target, then the movement. Under the default policy nothing changes at all, and a protected head
// moves only for the hit-defend policies.
void UpdateHead(Head& head, const Frame& frame, Object* target, bool trackTarget, bool seen, bool bodyTurning)
{
    if (head.m_HeadPolicy == BaseNPC::HEAD_POLICY_DEFAULT)
        return;
    if (head.IsHeadProtected() && !IsHitDefend(head.m_HeadPolicy))
        return;
    // Taken before TargetStep overwrites it; VelocityCheck needs both values to measure the jump.
    const float oldYaw = head.m_TargetYaw;
    // Has to come before TargetStep, which reads this timer.
    if (trackTarget)
        head.m_SeenTimer.Start();
    TargetStep(head, frame, target, trackTarget, seen, bodyTurning);
    const float dt = GetAITimeStep();
    Tiredness(head, frame.posture == 0, dt);
    VelocityCheck(head, oldYaw, head.m_TargetYaw);
    IntegrateHead(head, frame.attention, dt);
}

} // namespace npcparts

Head::Head(Manager* manager, BaseNPC* npc) : m_Manager(manager), m_Npc(npc) {}

Head::~Head()
{
    m_Effect = nullptr;
}

bool Head::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    // Forgets the watched object when the event carries its pointer, so it is not used again.
    // HEAD_POLICY_FROM_OBJECT then looks straight ahead.
    if (kind == 0 && m_TargetObject != nullptr && first.GetPointer() == m_TargetObject)
        m_TargetObject = nullptr;
    return true;
}

// Returns the yaw to a point as a fraction of m_MaxAngle, from -1 to 1. With a maximum of 60
// degrees, a point 30 degrees aside gives a magnitude of 0.5 and one at 90 degrees is cut to 1.
float Head::YawTo(const Vector3& point) const
{
    const Vector3 to = point - m_HeadState.Position;
    float d = 0.0f;
    if (m_Up.y > 0.25f)
    {
        const Vector3 up = m_Up.GetNormalized();
        // Removes the part along the up axis, so a difference in height does not count as yaw.
        const Vector3 flat = to - up * to.Dot(up);
        d = SignedAngle(m_Forward, flat, up);
    }
    else
    {
        // With the head tilted this far its own up axis is a poor reference, so the angle is
        // measured on the floor plane against the body's forward axis.
        Vector3 flat(to.x, 0.0f, to.z);
        if (flat.x * flat.x + flat.z * flat.z < 0.01f * 0.01f)
        {
            // A point straight above or below has no direction across the floor, so the head's own
            // direction stands in for it.
            flat = Vector3(m_HeadState.Direction.x, 0.0f, m_HeadState.Direction.z);
            if (!(flat.GetLength() > 0.0001f))
                return 0.0f;
        }
        d = SignedAngle(m_BodyForward, flat, Vector3(0.0f, 1.0f, 0.0f));
    }
    if (!(m_MaxAngle > 0.0f))
        return 0.0f;
    return Clamp(d / m_MaxAngle, -1.0f, 1.0f);
}

// Returns the pitch in radians, positive for a point above the head's current line. Only 85
// percent of the difference is followed.
float Head::PitchTo(const Vector3& point) const
{
    if ((m_Flags & F_NO_PITCH) != 0 || HorizontalDistance2(point, m_HeadState.Position) < 1.0f)
        return 0.0f;
    const Vector3 to = point - m_HeadState.Position;
    const float length = to.GetLength();
    if (!(length > 1e-6f))
        return 0.0f;
    const float up = Elevation(to.y / length);
    // Against the pitch of the head's frame, as the yaw is against its forward axis.
    const float current =
        Elevation(m_Forward.GetLength() > 1e-4f ? m_Forward.y / m_Forward.GetLength() : 0.0f);
    float p = (up - current) * 0.85f;
    // A soft dead zone: small changes of height are not followed.
    constexpr float a = -0.17453292f, b = -0.08726646f, c = 0.34906584f, e = 0.4363323f;
    // In degrees: between -5 and 20 the result is 0, and from -10 to -5 and 20 to 25 it ramps up
    // to the full value, so there is no jump at the edges. For example, 22.5 gives 11.25.
    if (p > a && p < e)
    {
        if (p <= b)
            p = p * (p - b) / (a - b);
        else if (p < c)
            p = 0.0f;
        else
            p = p * (p - c) / (e - c);
    }
    return ClampPitch(p);
}

void Head::SetHeadPolicy(uint32_t policy)
{
    // Setting the same policy again does not restart its timer. To play a second nod of the same
    // kind, the policy has to change in between.
    if (policy != m_HeadPolicy && (policy == BaseNPC::HEAD_POLICY_FROM_SCRIPT || IsHitDefend(policy)))
        m_PolicyTimer.Start();
    m_HeadPolicy = policy;
}

// Does not switch the policy. Null is allowed and makes HEAD_POLICY_FROM_OBJECT look straight
// ahead.
void Head::SetTargetObject(Object* object)
{
    m_TargetObject = object;
}

void Head::SetTargetPosition(const Vector3& point)
{
    // A bad point is ignored and the previous one stays. The flag below tells
    // HEAD_POLICY_FROM_TARGET that a point was ever given.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return;
    m_TargetPosition = point;
    m_Flags |= F_TARGET_POSITION;
}

// Writes the same field as the AI_MaxHeadAngle parameter, so the later call wins. A level outside
// 0 to 2 changes nothing.
void Head::SetAttention(int32_t level)
{
    if (level >= 0 && level < 3)
        m_MaxAngle = kMaxAngleByAttention[level];
}

// A missing, wrongly typed, non-finite or non-positive angle or coefficient keeps the present
// value. YawTo relies on this, since it divides by m_MaxAngle.
void Head::LoadParameters(const utility::VariantTableParams* params)
{
    if (params == nullptr)
        return;
    using utility::Variant;
    if (const auto* n = params->Find("AI_MaxHeadAngle");
        n != nullptr && n->value.Type == Variant::VARIANT_TYPE_FLOAT)
    {
        const float v = n->value.GetFloat();
        if (std::isfinite(v) && v > 0.0f)
            m_MaxAngle = v;
    }
    if (const auto* n = params->Find("AI_HeadVelocityCoeff");
        n != nullptr && n->value.Type == Variant::VARIANT_TYPE_FLOAT)
    {
        const float v = n->value.GetFloat();
        if (std::isfinite(v) && v > 0.0f)
            m_VelocityCoeff = v;
    }
    const auto* n = params->Find("AI_DisableHeadPitch");
    // Unlike the two values above, a missing entry resets this one and allows pitch again.
    if (n == nullptr)
        m_Flags &= ~F_NO_PITCH;
    else if (n->value.Type == Variant::VARIANT_TYPE_BOOL)
        m_Flags = n->value.GetBool() ? (m_Flags | F_NO_PITCH) : (m_Flags & ~F_NO_PITCH);
}

void Head::Resume()
{
    m_Flags |= F_RESET;
}

void Head::PlayEffect(const char* fileName)
{
    // An empty name leaves the running effect alone; StopEffect is the way to end it.
    if (fileName == nullptr || fileName[0] == '\0')
        return;
    HeadEffectManager* manager = GetHeadEffectManager();
    m_Effect = manager != nullptr ? manager->Create(fileName) : nullptr;
    m_EffectTimer.Start();
}

void Head::StopEffect()
{
    m_Effect = nullptr;
    m_EffectTimer.Stop();
}

// The order of these calls is the save format. Load reads the same fields in the same order, so a
// change here needs the same change there.
bool Head::Save(ISave* stream, IManager* manager)
{
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    pass.Save(m_HeadState.Yaw);
    pass.Save(m_HeadState.Direction);
    pass.Save(m_HeadState.Position);
    pass.Save(m_Yaw);
    pass.Save(m_Pitch);
    pass.Save(m_VelocityTimer);
    pass.Save(m_VelocityScale);
    pass.Save(m_TargetYaw);
    pass.Save(m_VelocityCoeff);
    pass.Save(m_Tiredness);
    pass.Save(m_TargetPitch);
    pass.Save(m_PolicyTimer);
    pass.Save(m_MaxAngle);
    pass.Save(utility::ObjectItem{&m_TargetObject});
    pass.Save(m_TargetPosition);
    pass.Save(m_HeadPolicy);
    pass.Save(m_SwayKind);
    pass.Save(m_Flags);
    pass.Save(m_Forward);
    pass.Save(m_Up);
    pass.Save(m_BodyForward);
    pass.Save(m_HoldTimer);
    // Tells Load whether a name follows.
    pass.Save(m_Effect != nullptr);
    if (m_Effect != nullptr)
        pass.Save(m_Effect->Name);
    pass.Save(m_EffectTimer);
    pass.Save(m_SeenTimer);
    return !pass.HasError();
}

bool Head::Load(ILoad* stream, IManager* manager)
{
    utility::SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    pass.Load(m_HeadState.Yaw);
    pass.Load(m_HeadState.Direction);
    pass.Load(m_HeadState.Position);
    pass.Load(m_Yaw);
    pass.Load(m_Pitch);
    pass.Load(m_VelocityTimer);
    pass.Load(m_VelocityScale);
    pass.Load(m_TargetYaw);
    pass.Load(m_VelocityCoeff);
    pass.Load(m_Tiredness);
    pass.Load(m_TargetPitch);
    pass.Load(m_PolicyTimer);
    pass.Load(m_MaxAngle);
    utility::ObjectItem target{&m_TargetObject};
    pass.Load(target);
    pass.Load(m_TargetPosition);
    pass.Load(m_HeadPolicy);
    pass.Load(m_SwayKind);
    pass.Load(m_Flags);
    pass.Load(m_Forward);
    pass.Load(m_Up);
    pass.Load(m_BodyForward);
    pass.Load(m_HoldTimer);
    bool hasEffect = false;
    pass.Load(hasEffect);
    // Dropped first, so a save without an effect does not leave the old one playing.
    m_Effect = nullptr;
    if (hasEffect && !pass.HasError())
    {
        BufString<32, 0> name;
        // Read even when there is no effect manager, otherwise the timers after it would be read
        // from the wrong place.
        pass.Load(name);
        // The name comes from the save: only an effect already loaded, or a file inside the data
        // roots, is opened (the AI's file cache refuses any other).
        HeadEffectManager* effects = GetHeadEffectManager();
        if (!pass.HasError() && effects != nullptr)
            m_Effect = effects->Create(name.Get());
    }
    pass.Load(m_EffectTimer);
    pass.Load(m_SeenTimer);
    // A NaN would never leave the head again, as MoveTowards only adds to it, and YawTo needs a
    // positive m_MaxAngle. On failure the fields already hold the loaded values, so the caller has
    // to heed the result.
    if (!pass.HasError() && (!AllFinite({m_HeadState.Direction.x,
                                         m_HeadState.Direction.y,
                                         m_HeadState.Direction.z,
                                         m_HeadState.Position.x,
                                         m_HeadState.Position.y,
                                         m_HeadState.Position.z,
                                         m_Yaw,
                                         m_Pitch,
                                         m_VelocityScale,
                                         m_TargetYaw,
                                         m_VelocityCoeff,
                                         m_Tiredness,
                                         m_TargetPitch,
                                         m_MaxAngle,
                                         m_TargetPosition.x,
                                         m_TargetPosition.y,
                                         m_TargetPosition.z,
                                         m_Forward.x,
                                         m_Forward.y,
                                         m_Forward.z,
                                         m_Up.x,
                                         m_Up.y,
                                         m_Up.z,
                                         m_BodyForward.x,
                                         m_BodyForward.y,
                                         m_BodyForward.z}) ||
                             !(m_MaxAngle > 0.0f)))
        pass.SetError("Loaded object is incorrect");
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
