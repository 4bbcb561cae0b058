// The patrol pair's round: the level's patrol guard ('GRD4') and his follower ('GRD7') get their
// actors at level start and run the guards' patrol tasks on the level's closed path "patrol"; the
// follower's task names the patrol guard as his commander and keeps the place he starts in. The
// NPCs' movement steps walk them along it. Each change of a patroller's task state is logged once
// ("AI: actor <guard04> patrol state STATE_PATROL_PATH"), and so are the points of the round the
// patrol guard reaches and his turns with their turn animations. His NPC's messages pass through
// a relay on their way to his actor: a closed door reported ahead and the door command his task
// answers it with, and a guard found in his way, are logged, as is his passing the standing guard
// (stepped round only if that guard was found in his way). The store's standing guard
// ('GRD5') gets his actor here too; the idle step gives him his task. His movement step looks
// for NPCs in his way only while his character is drawn (and for doors ahead every 3.5 s
// otherwise): each walk through the hall's doorway ('DRH1') and each meeting with the standing
// guard is logged with the door's state and how many of its frames showed him. The player's view
// looks elsewhere then, so for his first meeting the level's target camera watches him from
// above and behind, in the room he walks in, and gives the view back when it is over. A meeting
// ends with him stepping round the standing guard (found in his way, never nearer than a body's
// width), the standing guard stepping aside (his go-aside task ran), or just passing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AI/foundation/AI_Component.h"
#include "Math/Vector3.h"
#include "game/tests/showcase/DemoLevelId.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{
class Level;
class BaseCombatActor;

namespace ai
{
class Actor;
class Door;
class Manager;
class Object;
} // namespace ai

inline constexpr uint32_t kDemoPatrolGuardId = 0x47524434;    // 'GRD4'
inline constexpr uint32_t kDemoStandingGuardId = 0x47524435;  // 'GRD5'
inline constexpr uint32_t kDemoPatrolFollowerId = 0x47524437; // 'GRD7'

class DemoGuardPatrol
{
public:
    // One frame of the active level: the patrollers get their actors and tasks once; then, while
    // the AI thread waits, what they did is logged. The demo guard's NPC (null: none), whose
    // character the other demo routines steer, leaves that character's heading to them. The
    // level's camera may take the view for his meeting only while `mayWatch` holds (no routine
    // that follows needs the player's view yet).
    void Frame(Level* level, ai::Actor* demoGuard, float dt, bool mayWatch);
    // The level goes: the actors are given back and the step forgets its guards.
    void Release();

    bool Started() const { return m_Started; }
    uint32_t NumStateChanges() const { return m_Changes; }

    // A point of the path counts as reached within this distance (on the floor's plane).
    static constexpr float kReach = 0.8f * kDemoScale;
    // He comes up to the standing guard within this distance, and has gone round him beyond it.
    static constexpr float kMeet = 2.5f * kDemoScale;
    // He walks up to the hall's doorway from this far (the reach of a near door ahead).
    static constexpr float kDoorApproach = 1.5f * kDemoScale;
    // The level's camera watches his first meeting from this near to the standing guard on.
    static constexpr float kWatch = 6.0f * kDemoScale;
    // The camera's place: this far from his head, raised by this angle, behind him; its time
    // runs out on its own if the meeting outlasts it.
    static constexpr float kWatchDistance = 2.0f * kDemoScale;
    static constexpr float kWatchPitch = 40.0f;
    static constexpr float kWatchSeconds = 30.0f;
    // Two figures whose centres stay this far apart (about a body's width) have not walked into
    // each other.
    static constexpr float kClearance = 0.6f * kDemoScale;

private:
    // Stands between the patrol guard's NPC and his actor on the AI thread: each message goes on
    // to the actor, and what the door and NPC-ahead messages led to is kept for the log, read
    // on the main thread while the AI thread waits.
    class Relay : public ai::IMessageReceiver
    {
    public:
        bool OnMessage(uint32_t id, const ai::utility::Variant* values) override;
        ai::IMessageReceiver* next = nullptr;
        ai::Actor* actor = nullptr;
        const ai::Door* door = nullptr; // the door he last commanded open, until logged
        bool doorCommanded = false;
        uint32_t doorMessages = 0;         // closed doors ahead reported to his task
        const ai::Object* ahead = nullptr; // the NPC last found in his way, until logged
        bool asideAsked = false;           // and whether he was asked to step aside
    };

    struct Patroller
    {
        BaseCombatActor* character = nullptr;
        ai::Actor* actor = nullptr;
        std::string state;
        bool started = false;
        bool made = false; // the actor was made here (a character's own is not given back)
    };

    void Start(Level& level);
    bool StartPatrol(Patroller& guard, const char* task);
    void Report(Patroller& guard);
    void Watch(Level& level, bool mayWatch);
    void WatchMessages();
    void WatchStander(Level& level, bool mayWatch);
    void WatchDoorway();
    void WatchMeeting(Level& level, float distance, bool mayWatch);
    bool StanderGoesAside() const;
    static ai::Actor* MakeActor(ai::Manager& manager, BaseCombatActor* guard);

    DemoLevelId m_Level;
    ai::Manager* m_Manager = nullptr;
    Patroller m_Lead;     // the patrol guard
    Patroller m_Follower; // his follower
    BaseCombatActor* m_Stander = nullptr;
    ai::Actor* m_StandingActor = nullptr;
    bool m_StanderMade = false;
    std::vector<Vector3> m_Points;
    int32_t m_LastPoint = -1;
    uint32_t m_Reached = 0;
    bool m_Turning = false;
    uint32_t m_Turns = 0;
    Relay m_Relay;
    uint32_t m_DoorCommands = 0;
    uint32_t m_Asked = 0;
    // The hall's doorway: the door, the side of it he was last on, and his walk up to it.
    const ai::Door* m_HallDoor = nullptr;
    float m_DoorSide = 0.0f;
    uint32_t m_DoorFrames = 0;   // frames of his walk up to the doorway
    uint32_t m_DoorDrawn = 0;    // and those that drew him
    uint32_t m_DoorReported = 0; // closed doors reported ahead when he set out
    uint32_t m_DoorwayWalks = 0; // walks through it while it was closed
    bool m_Meeting = false;
    uint32_t m_MeetFrames = 0;   // frames of a meeting with the standing guard
    uint32_t m_MeetDrawn = 0;    // and those that drew him
    bool m_StanderStood = false; // the standing guard stood (or waited) when he was nearest
    bool m_InWay = false; // the standing guard was found in his way while he was near him
    bool m_Blocked = false;
    bool m_Aside = false;    // the standing guard's go-aside task ran in the meeting
    bool m_Watched = false;  // the level's camera has taken his first meeting
    bool m_Watching = false; // and watches it now
    float m_Closest = 0.0f;
    uint32_t m_StepsRound = 0;
    uint32_t m_StoodAside = 0;  // meetings in which the standing guard stepped aside
    uint32_t m_WatchFrames = 0; // frames the level's camera watched his meeting
    uint32_t m_WatchDrawn = 0;  // and those that drew him
    uint32_t m_Frames = 0;      // frames of his round
    uint32_t m_DrawnFrames = 0; // and those that drew him
    uint32_t m_Changes = 0;
    bool m_Started = false;
};

} // namespace Vesk::kavrel
