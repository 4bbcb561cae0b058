// The tactical level: every actor's tactical group (its neighbours, their sound distances and
// the group's conditions), refreshed on short periods, the information exchange between
// neighbours, and the sound distance between two actors.
#pragma once

#include <cstdint>

#include "AI/AI_Component.h"
#include "AI/AI_Timer.h"
#include "Core/FixArray.h"

namespace Vesk::kavrel::ai
{

class Actor;

// One actor's tactical group; pooled.
class TacticalData : public IEventReceiver
{
public:
    static constexpr int32_t MAX_NEIGHBOURS = 16;
    static constexpr float DEFAULT_GROUP_RADIUS = 200.0f;
    enum : uint32_t
    {
        F_NEIGHBOUR_KNOWS_PLAYER = 0x1,
        F_NEIGHBOUR_SEES_PLAYER = 0x2,
        F_NEIGHBOUR_AT_FIRE_POINT = 0x4,
        F_NEIGHBOUR_IN_ROOM = 0x8,
    };

    explicit TacticalData(Actor* parent);
    virtual ~TacticalData() = default;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // From the pool, or the AI static memory when the pool is full; Release gives it back.
    static TacticalData* New(Actor* parent);
    static void Release(TacticalData* data);

    Actor* GetParent() const { return m_Parent; }
    int32_t NumNeighbours() const { return m_Neighbours.Size(); }
    Actor* GetNeighbour(int32_t i) const { return m_Neighbours[i]; }
    float GetSoundDistance(int32_t i) const { return m_fSoundDistance[i]; }
    uint32_t GetFlags() const { return m_Flags; }

    float m_GroupRadius = DEFAULT_GROUP_RADIUS;
    FixArray<float, MAX_NEIGHBOURS> m_fSoundDistance;
    FixArray<Actor*, MAX_NEIGHBOURS> m_Neighbours;
    uint32_t m_Flags = 0;
    Actor* m_Parent;
};

class TacticalLevel : public IComponent
{
public:
    static constexpr float NEIGHBOUR_NOTIFY_PERIOD = 0.1f;
    static constexpr float NEIGHBOUR_UPDATE_PERIOD = 0.025f;
    static constexpr float ASSAULT_CHECK_PERIOD = 2.5f;

    explicit TacticalLevel(Manager* manager);
    ~TacticalLevel() override;

    uint32_t GetClassId() const override;
    void UpdateAsync() override;
    const char* GetName() const override { return "tactical level"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // The sound distance between two actors.
    float GetSoundDistance(Actor* first, Actor* second);
    // Visits every living, not waiting neighbour that shares a synchronise bit with the actor and
    // runs the actor's information exchange for the pair (neighbour first).
    void ExchangeInformation(Actor* actor);

private:
    utility::Timer m_NotifyTimer;
    float m_NotifyPeriod = NEIGHBOUR_NOTIFY_PERIOD;
    utility::Timer m_UpdateTimer;
    float m_UpdatePeriod = NEIGHBOUR_UPDATE_PERIOD;
    utility::Timer m_AssaultCheckTimer;
    float m_AssaultCheckPeriod = ASSAULT_CHECK_PERIOD;
    utility::LimitedTimer m_AssaultCoolDown;
};

} // namespace Vesk::kavrel::ai
