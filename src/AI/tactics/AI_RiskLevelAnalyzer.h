// Two small components that turn the guards' state into numbers about the player.
//
// RiskLevelAnalyzer (component 7) keeps one smoothed risk level per player slot: how much danger
// the guards who treat the player as an enemy mean to him right now, from their threat values,
// their knowledge of him and how far they have seen through his disguise. The level follows its
// target at 0.65 per second in either direction.
//
// SafetyAnalizer (component 1) is a pure function over the space in front of a viewer: how
// exposed a point is to someone standing at a position and looking along a horizontal direction.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/ai_common.h"
#include "AI/manager/AI_IManager.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class RiskLevelAnalyzer : public IComponent, public IRiskSource
{
public:
    static constexpr uint32_t ClassId = COMPONENT_RISK_LEVEL_ANALYZER;
    static constexpr uint16_t SAVE_VERSION = 0x1000;
    // How fast a level moves toward its target, per second.
    static constexpr float SMOOTH_SPEED = 0.65f;
    static constexpr float EPSILON = 0.000001f;

    // first: the risk level; second: a companion value the update keeps at 0.
    struct RiskPair
    {
        float first = 0.0f;
        float second = 0.0f;
    };

    explicit RiskLevelAnalyzer(Manager* manager) : IComponent(manager) {}

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "risk level analyzer"; }
    bool Initialize() override { return true; }
    // Every AI step: each seated player's level moves toward its target; the active player's
    // pair becomes the current one.
    void UpdateAsync() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // The target pair of a player slot; false when the slot has no player.
    bool ComputeRisk(uint32_t playerId, RiskPair& out);
    // One step of the slot's pair toward the target (the step's length is the AI step).
    void SmoothTowards(uint32_t playerId, const RiskPair& target);
    // The same with an explicit time step.
    void SmoothTowards(uint32_t playerId, const RiskPair& target, float dt);

    // The smoothed pair of a slot ((0, 0) past the slots) and its risk level.
    RiskPair GetLevel(uint32_t playerId) const { return playerId < MAX_PLAYERS ? m_Levels[playerId] : RiskPair{}; }
    float GetRiskLevel(uint32_t playerId) const override { return GetLevel(playerId).first; }
    // The active player's pair, each value at least 0.
    const RiskPair& GetCurrent() const { return m_Current; }

private:
    bool Serialize(ILoad* loader, ISave* saver);

    RiskPair m_Levels[MAX_PLAYERS];
    RiskPair m_Current;
};

class SafetyAnalizer : public IComponent
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SAFETY_ANALIZER;
    static constexpr uint16_t SAVE_VERSION = 0x1000;
    // The scale the component factory gives.
    static constexpr float DEFAULT_SCALE = 0.004f;

    SafetyAnalizer(Manager* manager, float scale) : IComponent(manager), m_Scale(scale) {}

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "safety analyzer"; }
    bool Initialize() override { return true; }
    void UpdateAsync() override {}
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // The exposure of p to a viewer at q looking along dir (horizontal, unit length): 0 behind
    // him and beyond 750 units (at the default scale), about 1.6 right in front of him.
    float GetSafety(const Vector3& p, const Vector3& q, const Vector3& dir) const;
    // The shape behind GetSafety over a lateral and a longitudinal distance (forward is negative).
    float SafetyFunction(float lateral, float longitudinal) const;

    float GetScale() const { return m_Scale; }

private:
    bool Serialize(ILoad* loader, ISave* saver);

    float m_Scale;
};

} // namespace Vesk::kavrel::ai
