// What the body, head and fire parts of an NPC read of their NPC and its character in one AI
// step, gathered once into a plain record, and the parts' steps on that record. The NPC's own
// operations (Body::Update, Head::Update, Fire::Update, ...) gather the record from the NPC and
// its character and call these; the tests drive them with records of their own.
#pragma once

#include <cstdint>

#include "AI/actors/AI_BaseNPC.h"

namespace Vesk::kavrel::ai::npcparts
{

struct Frame
{
    Vector3 position{0.0f, 0.0f, 0.0f};
    // 0 running, 1 the ready on-foot posture (turn animations allowed), 2 walking.
    int32_t posture = 1;
    bool crouched = false;
    bool poseCurrent = false; // the character was posed this world frame (its aim vector is valid)
    bool noPitchTracking = false;
    bool snappedToWall = false;
    bool actorBusy = false;
    int32_t attention = BaseNPC::ATTENTION_RELAX;
    float playerDistance = 1e9f;
    // Moving along a path under MOVETYPE_POLICY_PATH: the path's blend query and its finish.
    bool movingOnPath = false;
    float pathBlend = -1.0f;
    bool hasPathFinish = false;
    Vector3 pathFinish{0.0f, 0.0f, 0.0f};
    // A custom animation plays; its aim limits (radians) when it has them, and whether it has a
    // turn transition ("TNRT" or "TNLF").
    bool customAnimation = false;
    bool hasAimLimits = false;
    float aimMin = 0.0f, aimMax = 0.0f;
    bool customHasTurnTransition = false;
    bool isPlayer = false; // the NPC is one of the manager's players
    // The weapon state of the fire part.
    bool hasWeapon = false;
    bool weaponReady = false;
    Vector3 originOffset{0.0f, 0.0f, 0.0f};
    float weaponYawOffset = 0.0f;
    Vector3 weaponOrigin{0.0f, 0.0f, 0.0f};
    Vector3 weaponDirection{0.0f, 0.0f, 1.0f};
    // The eye point of the head part.
    Vector3 eye{0.0f, 17.0f, 0.0f};
    // The body part's torso heading and pitch, and its body direction.
    float torsoAngle = 3.14159265f;
    float bodyPitch = 0.0f;
    Vector3 bodyDirection{0.0f, 0.0f, 1.0f};
    // The NPC's own AI object (never in its own line of fire), and whether it has a path.
    const Object* self = nullptr;
    bool hasPath = false;
};

// The record of an NPC (its state block, its character and its parts).
Frame MakeFrame(const BaseNPC* npc);

// What the body's target gives it: the object's position and aim point (an actor's eye, a
// reference's point).
struct TargetView
{
    bool present = false;
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 aimPoint{0.0f, 0.0f, 0.0f};
};
TargetView ViewOf(Object* target);

// The character operations a turn animation needs.
class ITurnActor
{
public:
    virtual ~ITurnActor() = default;
    virtual bool IsTurning() = 0;
    // The duration of turn animation 0..3 (right, left, right far, left far); <= 0 when there is none.
    virtual float GetTurnDuration(int32_t index) = 0;
    virtual bool PlayTurn(int32_t index, float speed) = 0;
    // The NPC's animation transition of that name; false when it has none.
    virtual bool PlayTransition(const char* name) = 0;
};

// ---- the body ----
void UpdateBody(BaseNPC::Body& body, const Frame& frame, const TargetView& target, bool trackTarget,
                bool pitchEnabled);
void UpdateBodySpeeds(BaseNPC::Body& body, const Frame& frame);
void IntegrateBody(BaseNPC::Body& body, float yawSpeed, float twistSpeed, int32_t ready);
// Whether the request is settled (started, or dropped for good).
bool StartTurnAnimation(BaseNPC::Body& body, const Frame& frame, ITurnActor& actor, utility::Angle target,
                        utility::Angle start);
float BodyPitchTarget(BaseNPC::Body& body, const Frame& frame, const TargetView& target, bool trackTarget);
// The play speed of a turn animation by attention level, fast-turn mode and readiness.
float TurnPlaySpeed(int32_t attention, bool fastTurn, bool ready);

// ---- the fire part ----
// What the fire part asks of its NPC.
class IFireNPC
{
public:
    virtual ~IFireNPC() = default;
    // Queues a weapon event (EVENT_RAISE_WEAPON ...) on the NPC's actor-event queue.
    virtual void QueueEvent(int32_t id) = 0;
    // An animation command is still blending in or waits to start.
    virtual bool CommandsPending() = 0;
    virtual void PlayCustomAnimation(const char* command) = 0;
    virtual void SendAnimationEvent(const char* name) = 0;
};
void UpdateFire(BaseNPC::Fire& fire, const Frame& frame, IFireNPC& npc, bool trackTarget);
bool CanShoot(BaseNPC::Fire& fire, const Frame& frame, const BaseNPC::Fire::Target& target, bool allowed,
              uint32_t mask);
bool Aim(BaseNPC::Fire& fire, const Frame& frame, const BaseNPC::Fire::Target& target);
float BurstTime(int32_t posture);
float PauseTime(int32_t posture);
float Spread(const BaseNPC::Fire& fire, const Frame& frame, float distance);
float Gauss(float variance);
// The weapon ray the NPC's body gives when the character's weapon node gives none.
void DefaultRay(const BaseNPC::Fire& fire, const Frame& frame, Vector3& origin, Vector3& direction);

// ---- the head ----
void UpdateHead(BaseNPC::Head& head, const Frame& frame, Object* target, bool trackTarget, bool seen,
                bool bodyTurning);
void VelocityCheck(BaseNPC::Head& head, float oldYaw, float newYaw);
void IntegrateHead(BaseNPC::Head& head, int32_t attention, float dt);
void Tiredness(BaseNPC::Head& head, bool posture0, float dt);
float HeadSway(uint32_t kind, float t);

} // namespace Vesk::kavrel::ai::npcparts
