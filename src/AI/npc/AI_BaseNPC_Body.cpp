// The body part of an NPC: where the body faces, the torso twist, the body pitch and the turn
// animations that carry large turns.
#include <algorithm>
#include <cmath>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Parts.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/npc/AI_SampledCurve.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Timer.h"

namespace Vesk::kavrel::ai
{

using utility::Angle;
using Body = BaseNPC::Body;

namespace
{
constexpr float kPi = 3.14159265358979f;
// This is the unit of the twist: m_Twist and m_TwistTarget count in steps of 45 degrees, so a
// twist of 1 turns the torso by pi/4 and a gap of pi gives 4. Speeds and angles stay in radians,
// hence the many divisions by it.
constexpr float kQuarter = kPi / 4.0f;
constexpr float kFarTurn = 1.9634954929351807f; // 5/8 of a half turn: beyond it the eased profile
constexpr float k40Degrees = 0.6981317f;
constexpr float k55Degrees = 0.9599311f;

// Angle 0 faces -Z and angle pi faces +Z.
Vector3 DirectionOf(float angle)
{
    return Vector3(-std::sin(angle), 0.0f, -std::cos(angle));
}

// The heading of a horizontal vector; the fallback when it has no finite direction.
float HeadingOf(float x, float z, float fallback)
{
    // Infinite or NaN parts and the zero vector have no heading, and a NaN let through here would
    // stay in the body's angles from frame to frame.
    if (!std::isfinite(x) || !std::isfinite(z) || (x == 0.0f && z == 0.0f))
        return fallback;
    return Angle(Vector3(x, 0.0f, z)).Get();
}

float Wrapped(float radians)
{
    return std::isfinite(radians) ? Angle(radians).Get() : 0.0f;
}

// +Difference when the way from `from` to `to` turns right, -Difference otherwise.
float SignedDifference(float from, float to)
{
    // Right counts as positive because RefreshDirections subtracts the twist from the body angle:
    // with the body at pi, a twist of 1 puts the torso at 3 pi / 4.
    const float d = Angle::Difference(from, to);
    return Angle(from).GetRotateDirection(Angle(to)) == Angle::RIGHT ? d : -d;
}

float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

// Moves towards the target by at most step; a gap of at most 1e-6 counts as reached.
float MoveTowards(float value, float target, float step)
{
    // The step must not be negative, or the value would move away from its target. Landing exactly
    // on the target stops it from swinging around it.
    const float gap = target - value;
    if (std::fabs(gap) <= step || std::fabs(gap) <= 1e-6f)
        return target;
    return value + (gap > 0.0f ? step : -step);
}

// asin of a sine, or the sine itself when it is tiny.
float Elevation(float s)
{
    // Rounding can push a normalised component slightly past 1, where asin gives NaN. Sines below
    // 0.01 in size are returned as they are, since the angle is nearly the same there.
    s = Clamp(s, -1.0f, 1.0f);
    return s * s < 1e-4f ? s : std::asin(s);
}

bool IsHitDefendPitch(uint32_t policy)
{
    return policy == BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND ||
           policy == BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND_2;
}

// The yaw towards a point from the weapon's origin, less the barrel's offset; the fallback when
// the point is too close.
float YawFromWeapon(const npcparts::Frame& frame, const Vector3& point, float fallback)
{
    const float dx = point.x - (frame.position.x + frame.originOffset.x);
    const float dz = point.z - (frame.position.z + frame.originOffset.z);
    // The limit is on the squared distance, so it means 1e-6 units. This fallback is returned
    // without taking off the barrel's offset.
    if (dx * dx + dz * dz < 1e-12f)
        return fallback;
    return Wrapped(HeadingOf(dx, dz, fallback) - frame.weaponYawOffset);
}

// Holds references to the caller's frame and target, so it must not outlive the UpdateBody call
// that builds it.
struct Input
{
    const npcparts::Frame& frame;
    const npcparts::TargetView& target;
    bool trackTarget;
};

// Picks the yaw to aim at: the live position while tracking, else the remembered position while
// its timer runs, else the body's own angle, which gives a twist of 0. With no target present the
// remembered position is not used either.
float GetTargetYaw(Body& body, const Input& in)
{
    const float bodyAngle = body.m_BodyAngle.Get();
    if (!in.target.present)
        return bodyAngle;
    if (in.trackTarget)
        return YawFromWeapon(in.frame, in.target.position, bodyAngle);
    if (body.m_LastTargetTimer.IsActive())
    {
        const Vector3 d = body.m_LastTargetPosition - in.frame.position;
        // Standing within 0.01 of the remembered spot gives no usable heading, so the torso keeps
        // the way it already faces.
        if (d.x * d.x + d.z * d.z < 0.01f * 0.01f)
            return HeadingOf(body.m_TorsoDirection.x, body.m_TorsoDirection.z, bodyAngle);
        return YawFromWeapon(in.frame, body.m_LastTargetPosition, bodyAngle);
    }
    return bodyAngle;
}

// Twist over: the twist target turns the torso more than an eighth of a turn from the body.
bool TwistOver(float twistTarget)
{
    // Folds the angle into 0..pi before comparing. A twist of 6 is 270 degrees, folds to 90 and
    // counts as over; a twist of 7.5 is 337.5 degrees, folds to 22.5 and does not.
    float x = std::fmod(std::fabs(twistTarget) * kQuarter, 2.0f * kPi);
    if (x > kPi)
        x = 2.0f * kPi - x;
    return x / kQuarter > 1.0f;
}

// Turns the current policy into a target angle, a twist target and perhaps a turn request. It
// moves nothing itself except for zeroing a locked twist; IntegrateBody does the moving
// afterwards.
void PolicyStep(Body& body, const Input& in)
{
    // Read once at entry, so a request made further down in this same step does not count as
    // turning until the next step.
    const bool turning = (body.m_Flags & Body::F_TURNING) != 0;
    const float bodyAngle = body.m_BodyAngle.Get();
    const bool turnAnimationsOff = (body.m_Flags & Body::F_NO_TURN_ANIMATION) != 0;
    auto request = [&](uint32_t bits, float angle)
    {
        // A request is dropped while another one is pending, while turn animations are off, while
        // bit 0 of m_ActorState is set or while a turn runs. Without this the stored target and
        // start angle would change under a turn already asked for.
        if ((body.m_Flags & (Body::F_TURN_REQUEST | Body::F_NO_TURN_ANIMATION)) != 0 ||
            (body.m_ActorState & 1) != 0 || turning)
            return;
        body.m_Flags |= bits;
        body.m_TurnTarget = angle;
        body.m_TurnStartAngle = bodyAngle;
        body.m_TurnAttention = in.frame.attention;
    };
    // Makes the body follow the direction given to SetMoveAngle. During a turn the target is left
    // alone, so the turn still ends where it was meant to.
    auto followMove = [&]
    {
        body.m_Flags |= Body::F_ORIENTED;
        if (!turning && (body.m_Flags & Body::F_MOVE_ANGLE) != 0)
            body.m_TargetAngle = body.m_MoveAngle.Get();
    };
    auto turnBeyond = [&](float ref, float limit)
    {
        // Small gaps, or any gap with turn animations off, go straight into the target angle for
        // the body to close by itself. Larger gaps leave the target as it is and become a request;
        // StartTurnAnimation sets the target later.
        if (Angle::Difference(bodyAngle, ref) <= limit || turnAnimationsOff)
            body.m_TargetAngle = ref;
        else
            request(Body::F_TURN_REQUEST | Body::F_TURNING, ref);
    };

    switch (body.m_BodyPolicy)
    {
    case BaseNPC::BODY_POLICY_SIMPLE_STANDING:
        body.m_Flags &= ~Body::F_ORIENTED;
        if (!turning)
            body.m_TargetAngle = bodyAngle;
        body.m_TwistTarget = 0.0f;
        break;
    case BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT:
        followMove();
        body.m_TwistTarget = 0.0f;
        if (Angle::Difference(bodyAngle, body.m_TargetAngle.Get()) > kQuarter)
            request(Body::F_TURN_REQUEST, body.m_TargetAngle.Get());
        break;
    case BaseNPC::BODY_POLICY_SIMPLE_FIRING:
        if (!turning)
        {
            body.m_Flags &= ~Body::F_ORIENTED;
            body.m_TargetAngle = bodyAngle;
        }
        // The twist is not limited here: a target 90 degrees to the right gives 2, and a value
        // past 1 is what makes IntegrateBody start a turn in place.
        body.m_TwistTarget = SignedDifference(bodyAngle, GetTargetYaw(body, in)) / kQuarter;
        // Held to 1, the twist cannot start a turn in place, so a custom animation with no turn
        // transition is not asked for one.
        if (in.frame.customAnimation && !in.frame.customHasTurnTransition)
            body.m_TwistTarget = Clamp(body.m_TwistTarget, -1.0f, 1.0f);
        break;
    case BaseNPC::BODY_POLICY_MOVEMENT_FIRING:
    {
        followMove();
        const float t = SignedDifference(bodyAngle, GetTargetYaw(body, in)) / kQuarter;
        // A target more than 56.25 degrees off is given up and the torso faces ahead. A twist of
        // 1.2 is kept and UpdateBody cuts it to 1, while 1.3 becomes 0; the margin above 1 keeps
        // the torso from dropping the target right at its limit.
        body.m_TwistTarget = std::fabs(t) > 1.25f ? 0.0f : t;
        if (Angle::Difference(bodyAngle, body.m_TargetAngle.Get()) > kQuarter)
            request(Body::F_TURN_REQUEST, body.m_TargetAngle.Get());
        break;
    }
    case BaseNPC::BODY_POLICY_POSITION_FIRING:
    {
        followMove();
        float t = SignedDifference(bodyAngle, GetTargetYaw(body, in)) / kQuarter;
        // The limits are in radians and are converted to twist units. Taking the larger of both as
        // the upper one keeps the range valid when aimMax lies below aimMin.
        if (in.frame.hasAimLimits)
            t = Clamp(t, in.frame.aimMin / kQuarter, std::max(in.frame.aimMin, in.frame.aimMax) / kQuarter);
        body.m_TwistTarget = t;
        break;
    }
    case BaseNPC::BODY_POLICY_SCRIPT_STAND:
    {
        body.m_Flags |= Body::F_ORIENTED;
        if (turning)
            break;
        body.m_TargetAngle = bodyAngle;
        const BodySwayTable* sway = GetSwayTable();
        float s = 0.0f;
        // The sway runs on the timer that SetBodyPolicy starts on entry to this policy, at half
        // speed and 85 percent of the table's value. With no table or no timer the torso stays
        // straight.
        if (sway != nullptr && body.m_ScriptStandTimer.IsActive())
            s = 0.85f * SampleWrapped(*sway, body.m_ScriptStandTimer.GetTime() * 0.5f);
        body.m_TwistTarget = Clamp(s, -1.0f, 1.0f);
        break;
    }
    case BaseNPC::BODY_POLICY_TURN_OBJECT:
        body.m_Flags |= Body::F_ORIENTED;
        body.m_TwistTarget = 0.0f;
        if (!turning && body.m_TurnObject != nullptr)
        {
            const Vector3 d = body.m_TurnObject->GetPositionRef() - in.frame.position;
            const float a = HeadingOf(d.x, d.z, bodyAngle);
            // An object within 45 degrees of the front asks for no turn and leaves the target
            // angle as it was.
            if (Angle::Difference(bodyAngle, a) > kQuarter)
                request(Body::F_TURN_REQUEST | Body::F_TURNING, a);
        }
        break;
    case BaseNPC::BODY_POLICY_SIMPLE_ROTATION:
        body.m_Flags |= Body::F_ORIENTED;
        body.m_TwistTarget = 0.0f;
        if (!turning)
            turnBeyond((body.m_Flags & Body::F_MOVE_ANGLE) != 0 ? body.m_MoveAngle.Get()
                                                                : body.m_TargetAngle.Get(),
                       kQuarter);
        break;
    case BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED:
        body.m_Flags |= Body::F_ORIENTED;
        body.m_TwistTarget = 0.0f;
        if (!turning)
            turnBeyond(GetTargetYaw(body, in), k55Degrees);
        break;
    case BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT:
        body.m_Flags |= Body::F_ORIENTED;
        body.m_TwistTarget = 0.0f;
        if (!turning)
        {
            const float ref = GetTargetYaw(body, in);
            // Inside 55 degrees the target angle is kept, where BODY_POLICY_TURN_ENEMY_LOCKED
            // would follow the enemy.
            if (Angle::Difference(bodyAngle, ref) > k55Degrees)
                turnBeyond(ref, k55Degrees);
        }
        break;
    default:
        return; // not a body policy: nothing changes
    }
    if ((body.m_Flags & Body::F_TWIST_LOCK) != 0)
        body.m_Twist = 0.0f;
    // Holding the yaw cancels a request, even one made a few lines above. Since `turning` dates
    // from entry, the target still goes back to the body's angle in that case, and IntegrateBody
    // then finds no gap and clears F_TURNING.
    if ((body.m_Flags & Body::F_HOLD_YAW) != 0)
    {
        body.m_Flags &= ~Body::F_TURN_REQUEST;
        if ((body.m_ActorState & 1) == 0 && !turning)
            body.m_TargetAngle = bodyAngle;
    }
}

// Ends the turn in place, so the next UpdateBody goes back to PolicyStep. Both flags go together:
// a leftover F_TIP_REQUEST would block the request of the next turn in place.
void LeaveTurnInPlace(Body& body)
{
    body.m_Flags &= ~(Body::F_TURN_IN_PLACE | Body::F_TIP_REQUEST);
}

// Runs instead of PolicyStep while F_TURN_IN_PLACE is set. When firing it first brings the torso
// back over the body (phase 0), then turns the whole body to the target (phase 1); most other
// policies just straighten the torso and leave.
void TurnInPlace(Body& body, const Input& in)
{
    const bool turning = (body.m_Flags & Body::F_TURNING) != 0;
    const float bodyAngle = body.m_BodyAngle.Get();
    const float ref =
        (body.m_Flags & Body::F_MOVE_ANGLE) != 0 ? body.m_MoveAngle.Get() : body.m_TargetAngle.Get();
    auto straighten = [&]
    {
        body.m_Flags |= Body::F_ORIENTED;
        if (!turning)
            body.m_TargetAngle = ref;
        body.m_TwistTarget = 0.0f;
    };
    switch (body.m_BodyPolicy)
    {
    case BaseNPC::BODY_POLICY_SIMPLE_FIRING:
        if (body.m_TurnPhase == 0)
        {
            body.m_Flags |= Body::F_ORIENTED;
            if (!turning)
                body.m_TargetAngle = bodyAngle;
            // UpdateBodySpeeds sets the speed anew each frame before this runs, so the factor
            // slows the body to a fifth and does not pile up.
            body.m_YawSpeed *= 0.2f;
            body.m_TwistTarget = 0.0f;
            // Phase 1 starts once the torso is within half a twist unit, 22.5 degrees, of the
            // body.
            if (Angle::Difference(body.m_TorsoAngle.Get(), bodyAngle) / kQuarter < 0.5f)
                body.m_TurnPhase = 1;
        }
        else if (body.m_TurnPhase == 1)
        {
            const float t = GetTargetYaw(body, in);
            body.m_Flags |= Body::F_ORIENTED;
            // F_TIP_REQUEST is both set and tested here, so one turn in place asks for its turn
            // only once.
            const uint32_t blocking =
                Body::F_TURNING | Body::F_TURN_REQUEST | Body::F_NO_TURN_ANIMATION | Body::F_TIP_REQUEST;
            if ((body.m_Flags & blocking) == 0 && (body.m_ActorState & 1) == 0)
            {
                body.m_TargetAngle = t;
                body.m_Flags |= Body::F_TURN_REQUEST | Body::F_TURNING | Body::F_TIP_REQUEST;
                body.m_TurnTarget = t;
                body.m_TurnStartAngle = bodyAngle;
                body.m_TurnAttention = in.frame.attention;
            }
            // While the turn plays, the torso leads towards the target by at most 45 degrees. With
            // no turn playing, a gap below 0.1 units, 4.5 degrees, means the body has arrived.
            if ((body.m_Flags & Body::F_TIP_REQUEST) != 0 && (body.m_ActorState & 1) != 0)
                body.m_TwistTarget = Clamp(SignedDifference(bodyAngle, t) / kQuarter, -1.0f, 1.0f);
            else if (Angle::Difference(bodyAngle, t) / kQuarter < 0.1f)
                LeaveTurnInPlace(body);
            // The request made here is settled and no turn is left running, so the turn in place
            // ends even if the body did not quite reach the target. Any remaining gap is judged
            // afresh by PolicyStep.
            if ((body.m_Flags & Body::F_TIP_REQUEST) != 0 &&
                (body.m_Flags & (Body::F_TURN_REQUEST | Body::F_TURNING)) == 0 &&
                (body.m_ActorState & 1) == 0)
                LeaveTurnInPlace(body);
        }
        else
            body.m_TurnPhase = 0; // an unknown phase starts over
        break;
    case BaseNPC::BODY_POLICY_MOVEMENT_FIRING:
        straighten();
        // Like the yaw speed above, this is reset by UpdateBodySpeeds every frame, so the factor
        // does not build up.
        body.m_TwistSpeed *= 1.1f;
        if (std::fabs(body.m_Twist) < 0.1f)
            LeaveTurnInPlace(body);
        break;
    // These policies do not need the torso straightened first; control returns to PolicyStep on
    // the next frame, and this frame keeps the targets it had.
    case BaseNPC::BODY_POLICY_POSITION_FIRING:
    case BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT:
    case BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED:
    case BaseNPC::BODY_POLICY_TURN_OBJECT:
        LeaveTurnInPlace(body);
        break;
    case BaseNPC::BODY_POLICY_SIMPLE_STANDING:
    case BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT:
    case BaseNPC::BODY_POLICY_SIMPLE_ROTATION:
    case BaseNPC::BODY_POLICY_SCRIPT_STAND:
        straighten();
        if (std::fabs(body.m_Twist) < 0.1f)
            LeaveTurnInPlace(body);
        break;
    default:
        break;
    }
}

// Derives the torso angle and both direction vectors from the body angle and the twist. It has to
// run after either one changes, since GetTargetYaw and WatchPitch read the results on the next
// frame.
void RefreshDirections(Body& body)
{
    body.m_TorsoAngle = Wrapped(body.m_BodyAngle.Get() - body.m_Twist * kQuarter);
    body.m_TorsoDirection = DirectionOf(body.m_TorsoAngle.Get());
    body.m_BodyDirection = DirectionOf(body.m_BodyAngle.Get());
}

// Gives the pitch that leans the body towards the target's aim point, or 0 when there is nothing
// to watch. It reads m_Pitch, m_Twist and m_BodyDirection as the last IntegrateBody left them.
float WatchPitch(Body& body, const npcparts::Frame& frame, const npcparts::TargetView& target,
                 bool trackTarget)
{
    if (frame.noPitchTracking || !trackTarget || !target.present)
        return 0.0f;
    const Vector3 toPoint = target.aimPoint - frame.eye;
    const float length = toPoint.GetLength();
    // Written as a negated comparison so that a NaN length is turned away as well.
    if (!(length > 1e-6f))
        return 0.0f;
    const float elevation = Elevation(toPoint.y / length);
    const float aim = Elevation(body.m_AimDirection.y);
    // k is the part of the aim elevation that the body's pitch does not supply. It is cut to steps
    // of 0.1 so small changes in aim do not shake the body: aim 0.50 and pitch 0.23 give about
    // 0.27, cut to 0.2, and an elevation of 0.6 then asks for 0.4.
    const float k = aim - body.m_Pitch;
    const float h = elevation - (k - std::fmod(k, 0.1f));
    float g = Clamp(h, -kPi / 6.0f, frame.crouched ? kPi / 6.0f : kPi / 3.0f);
    // Up to 11.25 degrees the body does not lean at all, and from there to 15 degrees the lean
    // fades in, so there is no jump at either end. At 13.125 degrees the factor is 0.5 and the
    // result about 6.6 degrees.
    const float a = std::fabs(g);
    if (a < kPi / 12.0f)
        g = a <= kPi / 16.0f ? 0.0f : g * (a - kPi / 16.0f) / (kPi / 48.0f);
    float hx = target.aimPoint.x - frame.position.x, hz = target.aimPoint.z - frame.position.z;
    const float hl = std::sqrt(hx * hx + hz * hz);
    float w = 0.0f;
    // The weight is the cosine of the angle between body and target, doubled and limited to 0..1:
    // full within 60 degrees of the front, none from 90 degrees on.
    if (hl > 1e-6f)
        w = Clamp((body.m_BodyDirection.x * hx + body.m_BodyDirection.z * hz) / hl / 0.5f, 0.0f, 1.0f);
    const float m = frame.crouched ? 0.75f : 1.0f;
    // The lean also fades as the torso twists and is gone at a twist of 1.
    return w * m * (1.0f - std::fabs(body.m_Twist)) * g;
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

// Gives the play rate that StartTurnAnimation divides the duration by, so a larger value means a
// shorter turn. A ready weapon slows the turn wherever it matters, and an unknown attention gets
// the slow relaxed rate.
float TurnPlaySpeed(int32_t attention, bool fastTurn, bool ready)
{
    switch (attention)
    {
    case BaseNPC::ATTENTION_RELAX:
        return fastTurn ? (ready ? 1.8f : 2.2f) : 1.2f;
    case BaseNPC::ATTENTION_GUARDER:
        return fastTurn ? (ready ? 1.75f : 2.25f) : (ready ? 1.25f : 1.8f);
    case BaseNPC::ATTENTION_ALARM:
        return ready ? 3.25f : 4.5f;
    default:
        return 1.2f;
    }
}

// Sets the yaw and twist speeds, in radians per second, from scratch each frame. It must run
// before the policy step, which scales them, and therefore sees the target angle and twist target
// of the previous frame.
void UpdateBodySpeeds(Body& body, const Frame& frame)
{
    const bool running = frame.posture == 0;
    // c is the speed in use and d the faster one it can rise to on a path.
    float c = running ? 7.22f : 3.0f;
    const float d = running ? 18.0f : 9.85f;
    if (frame.movingOnPath)
    {
        if (frame.playerDistance < 150.0f && frame.poseCurrent)
        {
            const float q = frame.pathBlend;
            // The blend is complete at 0.4. Running with a pathBlend of 0.2 gives f = 0.5 and a
            // speed of 12.61, halfway between 7.22 and 18.
            const float f = q < 0.0f ? 0.0f : (q > 0.4f ? 1.0f : q / 0.4f);
            c = (1.0f - f) * c + f * d;
        }
        if (c < d - 1e-6f && frame.hasPathFinish)
        {
            // Within 10 units of the path's end the speed rises towards d. Running from 7.22 at 5
            // units away, g is 0.25 and the speed becomes about 15.3.
            const Vector3 to = frame.pathFinish - frame.position;
            const float g = Clamp(to.GetSquaredLength() / 100.0f, 0.0f, 1.0f);
            c = (d - c) * (1.0f - g) + c;
        }
    }
    // Slow frames turn faster per second, so a turn takes as many frames as at 20 frames a second.
    const float dt = GetAITimeStep();
    // At 10 frames a second c is doubled. The first test keeps a zero time step out of the
    // division.
    if (dt > 1e-6f && 1.0f / dt < 20.0f)
        c = c * 20.0f / (1.0f / dt);

    switch (body.m_BodyPolicy)
    {
    case BaseNPC::BODY_POLICY_SIMPLE_FIRING:
        body.m_YawSpeed = c;
        body.m_TwistSpeed = 0.85f * c;
        break;
    case BaseNPC::BODY_POLICY_MOVEMENT_FIRING:
        body.m_YawSpeed = (frame.posture != 0 ? 0.7f : 0.4f) * c;
        body.m_TwistSpeed = std::min(1.25f * c, 18.0f);
        break;
    case BaseNPC::BODY_POLICY_POSITION_FIRING:
        body.m_YawSpeed = c;
        body.m_TwistSpeed =
            (Angle::Difference(body.m_TargetAngle.Get(), body.m_BodyAngle.Get()) < 0.1f ? 1.5f : 0.7f) * c;
        break;
    case BaseNPC::BODY_POLICY_SCRIPT_STAND:
        c *= frame.posture == 0 ? 0.4f : (frame.crouched ? 1.2f : 1.0f);
        body.m_YawSpeed = body.m_TwistSpeed = c;
        break;
    case BaseNPC::BODY_POLICY_SIMPLE_STANDING:
    case BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT:
    case BaseNPC::BODY_POLICY_SIMPLE_ROTATION:
    case BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT:
    case BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED:
    case BaseNPC::BODY_POLICY_TURN_OBJECT:
        body.m_YawSpeed = body.m_TwistSpeed = c;
        break;
    default:
        return;
    }
    // A torso twisted towards a far target straightens slowly while the body still turns.
    const float e = Angle::Difference(body.m_BodyAngle.Get(), body.m_TargetAngle.Get());
    // With a twist target of 1 and the body 90 degrees from its target, g is 0.5 and the twist
    // speed falls to a sixteenth.
    const float g = body.m_TwistTarget * Clamp(e / kPi, 0.0f, 1.0f);
    if (g > 0.0f)
        body.m_TwistSpeed = body.m_TwistSpeed * std::pow(1.0f - g, 4.0f);
}

// Moves twist, body angle and pitch one time step towards their targets, then decides whether a
// turn in place has to start. A speed of 0 freezes that part, which UpdateBody uses to hold the
// yaw.
void IntegrateBody(Body& body, float yawSpeed, float twistSpeed, int32_t ready)
{
    const float dt = GetAITimeStep();
    // A zero, negative or NaN time step changes nothing, not even the flags.
    if (!(dt >= 1e-6f))
        return;
    // Dividing by the quarter turns radians into twist units: 3 radians per second over 0.05
    // seconds moves the twist by about 0.19.
    if (twistSpeed > 0.0f)
        body.m_Twist = MoveTowards(body.m_Twist, body.m_TwistTarget, twistSpeed / kQuarter * dt);
    if (yawSpeed > 0.0f)
    {
        // F_TURNING falls only when the gap is closed and the actor's own turn has ended. In the
        // ready posture the body also waits while a request is pending, so that it does not use up
        // the turn before the animation starts.
        if (Angle::Difference(body.m_BodyAngle.Get(), body.m_TargetAngle.Get()) < 0.001f &&
            (body.m_ActorState & 1) == 0)
            body.m_Flags &= ~Body::F_TURNING;
        else if (!((body.m_Flags & Body::F_TURN_REQUEST) != 0 && ready != 0))
            body.m_BodyAngle.RotateTowards(body.m_TargetAngle, dt * yawSpeed);
    }
    RefreshDirections(body);
    const uint32_t policy = body.m_BodyPolicy;
    // UpdateBody limits the twist target to 1 for the policies other than
    // BODY_POLICY_SIMPLE_FIRING, so when called from there only that policy can get past this test
    // or TwistOver below.
    if (policy != BaseNPC::BODY_POLICY_POSITION_FIRING && (body.m_Flags & Body::F_TURN_IN_PLACE) == 0 &&
        body.m_TwistTarget > 1.0f && std::fabs(body.m_TwistTarget - body.m_Twist) > 0.1f)
    {
        body.m_Flags |= Body::F_TURN_IN_PLACE;
        body.m_TurnPhase = 0;
    }
    body.m_Flags &= ~Body::F_TWIST_OVER;
    if (policy != BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT && policy != BaseNPC::BODY_POLICY_MOVEMENT_FIRING &&
        policy != BaseNPC::BODY_POLICY_POSITION_FIRING && policy != BaseNPC::BODY_POLICY_SCRIPT_STAND &&
        TwistOver(body.m_TwistTarget))
    {
        body.m_Flags |= Body::F_TWIST_OVER;
        // A turn in place already under way keeps its phase; setting it to 0 each frame would
        // never let it reach the turn itself.
        if ((body.m_Flags & Body::F_TURN_IN_PLACE) == 0)
        {
            body.m_Flags |= Body::F_TURN_IN_PLACE;
            body.m_TurnPhase = 0;
        }
    }
    // The jolt from BodyPitchTarget is over in about half a second, so following it needs a pitch
    // speed ten times the usual one.
    const float pitchSpeed = body.m_PitchPolicy == BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND ? 12.0f : 1.2f;
    body.m_Pitch = MoveTowards(body.m_Pitch, body.m_PitchTarget, pitchSpeed * dt);
}

float BodyPitchTarget(Body& body, const Frame& frame, const TargetView& target, bool trackTarget)
{
    const uint32_t policy = body.m_PitchPolicy;
    // A locked twist also keeps the body upright, but the hit-defend jolts still come through.
    if (!IsHitDefendPitch(policy) && (body.m_Flags & Body::F_TWIST_LOCK) != 0)
        return 0.0f;
    if (policy == BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY)
        return WatchPitch(body, frame, target, trackTarget);
    if (IsHitDefendPitch(policy))
    {
        if (!body.m_PitchTimer.IsActive())
            return 0.0f;
        // A jolt of the upper body that has died out after pi/6 seconds.
        const float b = 3.0f * body.m_PitchTimer.GetTime();
        if (b > kPi / 2.0f)
            return 0.0f;
        // The curve leaps up and dies away slowly: it peaks at about 0.41 radians after 0.04
        // seconds and is back at 0 when b reaches pi/2. The test above keeps the base of the power
        // from going negative.
        const float p = Clamp(std::sin(b) * 9.0f * std::pow((kPi / 2.0f - b) / (kPi / 2.0f), 12.0f),
                              -kPi / 6.0f, kPi / 3.0f);
        return policy == BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND_2 ? -p : p;
    }
    return 0.0f;
}

// Runs one frame of the body. The order matters: speeds are set first because the policies scale
// them, the target's position is stored before the policies ask for a yaw, and integration comes
// last, when all targets are final.
void UpdateBody(Body& body, const Frame& frame, const TargetView& target, bool trackTarget, bool pitchEnabled)
{
    UpdateBodySpeeds(body, frame);
    const Input in{frame, target, trackTarget};
    if (trackTarget && target.present)
    {
        body.m_LastTargetPosition = target.position;
        body.m_LastTargetTimer.Start();
    }
    else if (body.m_LastTargetTimer.IsActive() && body.m_LastTargetTimer.GetTime() > 50.0f)
        body.m_LastTargetTimer.Stop();
    body.m_PitchTarget = pitchEnabled ? BodyPitchTarget(body, frame, target, trackTarget) : 0.0f;
    if ((body.m_Flags & Body::F_TURN_IN_PLACE) != 0)
        TurnInPlace(body, in);
    else
        PolicyStep(body, in);
    // BODY_POLICY_SIMPLE_FIRING keeps larger values because they are its signal to start a turn in
    // place.
    if (body.m_BodyPolicy != BaseNPC::BODY_POLICY_SIMPLE_FIRING)
        body.m_TwistTarget = Clamp(body.m_TwistTarget, -1.0f, 1.0f);

    const bool actorTurning = (body.m_ActorState & 1) != 0;
    // A new steady turn speed whose animation is not yet reported by m_ActorState holds the yaw
    // for this one step, so the body does not run ahead of the animation. The flag is cleared
    // below, so the hold does not repeat.
    const bool hold = (body.m_Flags & Body::F_NEW_TURN_SPEED) != 0 &&
                      (body.m_Flags & Body::F_EASED_TURN) == 0 && !actorTurning;
    if (actorTurning || (body.m_Flags & Body::F_NEW_TURN_SPEED) != 0)
    {
        body.m_YawSpeed = body.m_TwistSpeed = body.m_TurnAnimSpeed;
        if ((body.m_Flags & Body::F_EASED_TURN) != 0 && body.m_TurnTimer.IsActive())
        {
            const float tau = body.m_TurnTimer.GetTime();
            const float* p = body.m_TurnProfile;
            // For a turn of pi in 1 second the profile gives about 4.71 at the half-way time. The
            // lower limit matters at both ends: the curve is 0 at the start and negative past its
            // end, and the body would otherwise never set off or never close the last gap.
            body.m_YawSpeed = body.m_TwistSpeed = Clamp(p[0] * tau * tau + p[1] * tau + p[2], 0.025f, 10.0f);
        }
        body.m_Flags &= ~Body::F_NEW_TURN_SPEED;
    }
    // With no move direction set, the move angle follows the body, so it holds no stale heading.
    if ((body.m_Flags & Body::F_MOVE_ANGLE) == 0)
        body.m_MoveAngle = body.m_BodyAngle;
    IntegrateBody(body, hold ? 0.0f : body.m_YawSpeed, body.m_TwistSpeed, frame.posture == 1 ? 1 : 0);
    if (hold)
        return;
    if (frame.hasWeapon && frame.weaponReady && frame.posture != 1 && !actorTurning &&
        (body.m_Flags & (Body::F_ARMED_BIG_TURN | Body::F_ACTOR_TURNING)) == 0 &&
        Angle::Difference(body.m_TargetAngle.Get(), body.m_BodyAngle.Get()) > k40Degrees)
        body.m_Flags |= Body::F_ARMED_BIG_TURN;
}

// Tries to start the turn that was asked for. True means the request is settled, with or without
// an animation; false means it should be tried again. F_TURN_REQUEST itself is not touched here.
bool StartTurnAnimation(Body& body, const Frame& frame, ITurnActor& actor, Angle target, Angle start)
{
    if (actor.IsTurning())
        return false;
    float leftOver = 0.0f;
    if (body.m_TurnCooldown.IsActive())
    {
        const float elapsed = body.m_TurnCooldown.GetTime();
        // Until the cooldown of the last turn has run out, the request has to wait.
        if (!(elapsed > body.m_TurnCooldown.GetLimit()))
            return false;
        leftOver = std::max(body.m_TurnCooldown.GetLimit() - elapsed, 0.0f);
    }
    body.m_TurnCooldown.Stop();
    if (frame.snappedToWall || frame.actorBusy)
        return false;
    // Outside the ready posture no animation plays, and the body turns at its own speed. The
    // request is only settled once its target is the body's: a target left where it was would let
    // the turn end at once and the policy ask for it again, every frame, without a turn.
    if (frame.posture != 1)
    {
        body.m_TargetAngle = target;
        return true;
    }

    const float distance = Angle::Difference(start.Get(), target.Get());
    const Angle::Direction direction = start.GetRotateDirection(target);
    // Bit 0 is set for a left turn and bit 1 for a turn beyond 112.5 degrees, so 120 degrees to
    // the left gives index 3.
    const int32_t index = (direction != Angle::RIGHT ? 1 : 0) + (distance > kFarTurn ? 2 : 0);
    float duration = actor.GetTurnDuration(index);
    // A missing or broken duration counts as 0.6 seconds, since the cooldown and the turn speed
    // are both worked out from it.
    if (!(duration > 0.0f) || !std::isfinite(duration))
        duration = 0.6f;
    const float fps = TurnPlaySpeed(frame.attention, (body.m_Flags & Body::F_FAST_TURN) != 0,
                                    frame.hasWeapon && frame.weaponReady) *
                      body.m_SpeedFactor;

    // The named transition is tried only if the indexed turn does not play.
    const bool started =
        actor.PlayTurn(index, fps) || actor.PlayTransition(direction == Angle::RIGHT ? "TNRT" : "TNLF");
    if (!started)
    {
        // The first failure asks for one more try. After a second failure in a row the code goes
        // on, and the body turns at the animation's speed without an animation.
        if ((body.m_Flags & Body::F_TURN_RETRY) == 0)
        {
            body.m_Flags |= Body::F_TURN_RETRY;
            return false;
        }
    }
    body.m_Flags &= ~Body::F_TURN_RETRY;

    // The next turn may start just before this one's full duration: 0.6 seconds with a step of
    // 0.05 gives a limit of 0.52. The floor of 0.1 covers very short turns and long frames.
    const float h = std::max(duration * 0.95f - GetAITimeStep(), 0.1f);
    body.m_TurnCooldown.Start();
    body.m_TurnCooldown.SetLimit(h + leftOver);

    // A play speed of nothing (a turn-speed factor of 0) would make the turn endless: the body
    // then turns at its own speed.
    const float fTime = fps > V3D_EPSILON ? duration / fps : 0.0f;
    if (!(fTime > 0.0f && fTime < 1000.0f))
        return true;
    // This speed makes the body arrive as the animation ends: 90 degrees with a duration of 0.6 at
    // a rate of 1.2 takes 0.5 seconds, so about 3.14 radians per second.
    body.m_TurnAnimSpeed = distance / fTime;
    body.m_TargetAngle = target;
    body.m_Flags |= Body::F_TURNING;
    body.m_Flags &= ~Body::F_EASED_TURN;
    if (index >= 2)
    {
        // Speed 6 d tau (T - tau) / T^3: from rest to rest, covering exactly d in T.
        body.m_TurnTimer.Start();
        body.m_TurnProfile[0] = -6.0f * distance / (fTime * fTime * fTime);
        body.m_TurnProfile[1] = 6.0f * distance / (fTime * fTime);
        body.m_TurnProfile[2] = 0.0f;
        // The steady speed is not needed here, because UpdateBody reads the speed from the profile
        // while the timer runs.
        body.m_TurnAnimSpeed = 0.0f;
        body.m_Flags |= Body::F_EASED_TURN;
    }
    // Makes the next UpdateBody take over the new speed even if m_ActorState does not show the
    // turn yet.
    body.m_Flags |= Body::F_NEW_TURN_SPEED;
    return true;
}

} // namespace npcparts

Body::Body(Manager* manager, BaseNPC* npc) : m_Manager(manager), m_Npc(npc)
{
    // All angles start equal, facing +Z, so a new body has no gap to close and no turn to make.
    m_TorsoAngle = kPi;
    m_BodyAngle = kPi;
    m_AimAngle = kPi;
    m_TargetAngle = kPi;
    m_MoveAngle = kPi;
    m_TurnTarget = kPi;
    m_TurnStartAngle = kPi;
}

// The timers leave the set of loaded timers as they go; nothing else holds them.
Body::~Body() = default;

bool Body::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    // Forgets the turn object when event 0 names it, because PolicyStep reads its position through
    // this plain pointer every frame.
    if (kind == 0 && m_TurnObject != nullptr && first.GetPointer() == m_TurnObject)
        m_TurnObject = nullptr;
    return true;
}

// The fields are written one after another, and Load reads them back in the same order. Adding,
// dropping or moving one here needs the same change there, and that includes the two reserved
// fields.
bool Body::Save(ISave* stream, IManager* manager)
{
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    pass.Save(m_TorsoDirection);
    pass.Save(m_BodyDirection);
    pass.Save(m_AimDirection);
    pass.Save(m_TorsoAngle);
    pass.Save(m_BodyAngle);
    pass.Save(m_AimAngle);
    pass.Save(m_ActorState);
    pass.Save(m_Pitch);
    pass.Save(m_TurnAttention);
    pass.Save(m_TurnTarget);
    pass.Save(m_TurnStartAngle);
    pass.Save(m_PitchPolicy);
    pass.Save(m_BodyPolicy);
    pass.Save(m_Reserved8);
    pass.Save(m_TurnPhase);
    pass.Save(m_Reserved16);
    pass.Save(m_Flags);
    pass.Save(m_TwistTarget);
    pass.Save(m_Twist);
    pass.Save(m_TwistSpeed);
    pass.Save(m_SpeedFactor);
    pass.Save(m_YawSpeed);
    pass.Save(m_TargetAngle);
    pass.Save(m_PitchTarget);
    pass.Save(m_ScriptStandTimer);
    pass.Save(m_TurnCooldown);
    pass.Save(m_TurnAnimSpeed);
    pass.Save(m_MoveAngle);
    pass.Save(utility::ObjectItem{&m_TurnObject});
    pass.Save(m_TurnTimer);
    pass.Save(uint32_t(3));
    for (float f : m_TurnProfile)
        pass.Save(f);
    pass.Save(m_LastTargetPosition);
    pass.Save(m_LastTargetTimer);
    pass.Save(m_PitchTimer);
    return !pass.HasError();
}

// Reads straight into the members, so a failed load can leave the body partly replaced; the caller
// has to go by the result.
bool Body::Load(ILoad* stream, IManager* manager)
{
    utility::SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, LOAD_VERSION, 0))
        return false;
    pass.Load(m_TorsoDirection);
    pass.Load(m_BodyDirection);
    pass.Load(m_AimDirection);
    pass.Load(m_TorsoAngle);
    pass.Load(m_BodyAngle);
    pass.Load(m_AimAngle);
    pass.Load(m_ActorState);
    pass.Load(m_Pitch);
    pass.Load(m_TurnAttention);
    pass.Load(m_TurnTarget);
    pass.Load(m_TurnStartAngle);
    pass.Load(m_PitchPolicy);
    pass.Load(m_BodyPolicy);
    pass.Load(m_Reserved8);
    pass.Load(m_TurnPhase);
    pass.Load(m_Reserved16);
    pass.Load(m_Flags);
    pass.Load(m_TwistTarget);
    pass.Load(m_Twist);
    pass.Load(m_TwistSpeed);
    pass.Load(m_SpeedFactor);
    pass.Load(m_YawSpeed);
    pass.Load(m_TargetAngle);
    pass.Load(m_PitchTarget);
    pass.Load(m_ScriptStandTimer);
    pass.Load(m_TurnCooldown);
    pass.Load(m_TurnAnimSpeed);
    pass.Load(m_MoveAngle);
    utility::ObjectItem turnObject{&m_TurnObject};
    pass.Load(turnObject);
    pass.Load(m_TurnTimer);
    uint32_t count = 0;
    pass.Load(count);
    // The stored count comes from the stream, so it is checked against the array's size before
    // use. A smaller count is accepted and leaves the remaining entries as they were.
    if (count > 3)
        pass.SetError("Loaded object is incorrect");
    for (uint32_t i = 0; i < count && i < 3 && !pass.HasError(); ++i)
        pass.Load(m_TurnProfile[i]);
    pass.Load(m_LastTargetPosition);
    pass.Load(m_LastTargetTimer);
    pass.Load(m_PitchTimer);
    // The body turns and pitches by these every frame: they must be numbers.
    if (!pass.HasError() && !AllFinite({m_TorsoDirection.x,
                                        m_TorsoDirection.y,
                                        m_TorsoDirection.z,
                                        m_BodyDirection.x,
                                        m_BodyDirection.y,
                                        m_BodyDirection.z,
                                        m_AimDirection.x,
                                        m_AimDirection.y,
                                        m_AimDirection.z,
                                        m_Pitch,
                                        m_TwistTarget,
                                        m_Twist,
                                        m_TwistSpeed,
                                        m_SpeedFactor,
                                        m_YawSpeed,
                                        m_PitchTarget,
                                        m_TurnAnimSpeed,
                                        m_TurnProfile[0],
                                        m_TurnProfile[1],
                                        m_TurnProfile[2],
                                        m_LastTargetPosition.x,
                                        m_LastTargetPosition.y,
                                        m_LastTargetPosition.z}))
        pass.SetError("Loaded object is incorrect");
    return !pass.HasError();
}

// Only the horizontal part counts. A direction without one is ignored and the previous move angle
// stays; the flag lasts until SetBodyPolicy changes to BODY_POLICY_SIMPLE_STANDING.
void Body::SetMoveAngle(const Vector3& direction)
{
    if (!std::isfinite(direction.x) || !std::isfinite(direction.z) ||
        (direction.x == 0.0f && direction.z == 0.0f))
        return;
    m_MoveAngle = Angle(Vector3(direction.x, 0.0f, direction.z));
    m_Flags |= F_MOVE_ANGLE;
}

void Body::SetBodyPolicy(uint32_t policy)
{
    // Setting the same policy again changes nothing, so callers may do it every frame without
    // restarting the sway or breaking off a turn in place.
    if (policy != m_BodyPolicy)
    {
        m_Flags &= ~F_TURN_IN_PLACE;
        m_ScriptStandTimer.Stop();
        if (policy == BaseNPC::BODY_POLICY_SCRIPT_STAND)
            m_ScriptStandTimer.Start();
        if (policy == BaseNPC::BODY_POLICY_SIMPLE_STANDING)
            m_Flags &= ~F_MOVE_ANGLE;
    }
    m_BodyPolicy = policy;
}

void Body::SetPitchPolicy(uint32_t policy)
{
    // The jolt starts on a change to a hit-defend policy, including from one of the two to the
    // other. Repeating the same one does not start it again.
    if (policy != m_PitchPolicy && IsHitDefendPitch(policy))
        m_PitchTimer.Start();
    m_PitchPolicy = policy;
}

// Sets or clears both flags on each call, so a caller that wants to change one has to pass the
// current state of the other.
void Body::SetHoldFlags(bool twistLock, bool holdYaw)
{
    m_Flags = twistLock ? (m_Flags | F_TWIST_LOCK) : (m_Flags & ~F_TWIST_LOCK);
    m_Flags = holdYaw ? (m_Flags | F_HOLD_YAW) : (m_Flags & ~F_HOLD_YAW);
}

// Gives up what is left of a turn. The next integration with a yaw speed finds no gap and clears
// F_TURNING, unless the actor's own turn is still playing.
void Body::HoldCurrentYaw()
{
    m_TargetAngle = m_BodyAngle;
}

// Raises F_RESET and goes back to standing. Angles and twist are not snapped; the standing policy
// brings the twist back to 0 over the next frames.
void Body::Reset()
{
    m_Flags |= F_RESET;
    SetBodyPolicy(BaseNPC::BODY_POLICY_SIMPLE_STANDING);
}

// A pending request counts as unfinished even if the angles already agree, because its target may
// not have reached m_TargetAngle yet. With turn animations off a request does not hold this up.
// The tolerance of 0.001 radians is the one IntegrateBody uses.
bool Body::IsTurnComplete() const
{
    if ((m_ActorState & 1) != 0)
        return false;
    return ((m_Flags & F_TURN_REQUEST) == 0 || (m_Flags & F_NO_TURN_ANIMATION) != 0) &&
           Angle::Difference(m_BodyAngle.Get(), m_TargetAngle.Get()) <= 0.001f;
}

} // namespace Vesk::kavrel::ai
