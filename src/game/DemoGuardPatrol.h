// The patrol guard's round, until the patrol task exists (not yet): a marked demo step makes, at
// level start, the request the patrol task makes. The level's patrol guard ('GRD4', whom no other
// routine drives) gets his actor, is given the level's closed path "patrol" and asked to walk it
// (MOVETYPE_POLICY_PATH with MOVE_POLICY_WALK); his head follows the player, and after 20 s his
// weapon is made ready (FIRE_POLICY_READY_TO_FIRE). The NPC's movement step walks him along it.
// A second guard ('GRD5') stands in the store, on the patrol: when the NPC reports him ahead, the
// step asks what the go-aside will ask (an arrival beside him on the side the NPC chooses), then
// the patrol again from where he stands. A door the NPC finds closed ahead is opened for him
// through a door command, as the task will. The points he reaches, his turns with their turn
// animations, the doors and the steps aside are logged once each.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "AI/AI_Component.h"
#include "Math/Vector3.h"
#include "game/DemoLevelId.h"

namespace Vesk::kavrel
{
class Level;
class BaseCombatActor;

namespace ai
{
class Actor;
class IPath;
class Manager;
class Object;
} // namespace ai

inline constexpr uint32_t kDemoPatrolGuardId = 0x47524434;   // 'GRD4'
inline constexpr uint32_t kDemoStandingGuardId = 0x47524435; // 'GRD5'

class DemoGuardPatrol
{
public:
    // One frame of the active level: its patrol guard gets his actor and his patrol once; then,
    // while the AI thread waits, what he did is logged and the demo's requests are made. The demo
    // guard's NPC (null: none), whose character the other demo routines steer, leaves that
    // character's heading to them.
    void Frame(Level* level, ai::Actor* demoGuard, float dt);
    // The level goes: the actors are given back and the step forgets its guards.
    void Release();

    bool Started() const { return m_Started; }
    bool ReadyToFire() const { return m_ReadyToFire; }

    static constexpr const char* kPathName = "patrol";
    static constexpr float kReadyAfter = 20.0f;
    // A point of the path counts as reached within this distance (on the floor's plane).
    static constexpr float kReach = 0.8f;
    // The standing guard is stepped round once he is this near ahead, by this far to his side.
    static constexpr float kAsideFrom = 3.5f;
    static constexpr float kAsideBy = 1.5f;
    // A step aside that takes longer than this goes back to the patrol all the same.
    static constexpr float kAsideTime = 8.0f;

private:
    // The NPC's messages, on the AI thread, while the patrol task that takes them does not exist
    // (not yet): the actor sees each first; what it leaves is noted for the main thread.
    class Messages final : public ai::IMessageReceiver
    {
    public:
        bool OnMessage(uint32_t id, const ai::utility::Variant* value) override;
        ai::IMessageReceiver* next = nullptr;
        ai::Actor* npc = nullptr;
        ai::Manager* manager = nullptr;
        std::mutex lock;
        ai::Object* ahead = nullptr; // the NPC last reported ahead
        uint32_t arrived = 0;
        std::vector<uint32_t> doorsOpened; // door handles a command was given for
        std::vector<uint32_t> doorsRefused;
    };

    void Start(Level& level);
    void StartPatrol();
    void Watch(float dt);
    void StepAside(ai::Object* blocker);
    static ai::Actor* MakeActor(ai::Manager& manager, BaseCombatActor* guard);

    DemoLevelId m_Level;
    ai::Manager* m_Manager = nullptr;
    BaseCombatActor* m_Patroller = nullptr;
    BaseCombatActor* m_Stander = nullptr;
    ai::Actor* m_Actor = nullptr;
    ai::Actor* m_StandingActor = nullptr;
    ai::IPath* m_Path = nullptr; // the path manager's; held by the step only while he steps aside
    std::unique_ptr<Messages> m_Messages;
    std::vector<Vector3> m_Points;
    int32_t m_LastPoint = -1;
    const ai::Object* m_LastAhead = nullptr; // compared only
    uint32_t m_Reached = 0;
    bool m_Turning = false;
    uint32_t m_Turns = 0;
    bool m_Aside = false;
    float m_AsideTime = 0.0f;
    uint32_t m_Asides = 0;
    bool m_Started = false;
    bool m_ReadyToFire = false;
    float m_Time = 0.0f;
};

} // namespace Vesk::kavrel
