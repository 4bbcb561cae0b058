// An actor's eyes: its view cones (a general one and one per player) and the question "can the
// actor see this point, object or player now?", answered by range, field of view and a height
// band around the eye, then by ray traces through the world that pass see-through objects. The
// actor holds it; the code is the NPC's (AI/npc/AI_Sence.cpp).
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;
class Object;
class Player;

class Sense
{
public:
    static constexpr uint32_t NUM_CONES = 5;
    enum : uint32_t
    {
        SEE_TRACE = 0x1,
        SEE_TRACE_MODE = 0x2,
        SEE_HALF_RANGE = 0x4,
        SEE_WIDE = 0x8,
        SEE_NO_TARGET_JITTER = 0x10,
        SEE_SCALED_RANGE = 0x20,
        SEE_NEAR_WIDENING = 0x40,
        SEE_DOORWAY = 0x80,
    };
    static constexpr float WIDE_FOV = 2.9670596f;

    struct Cone
    {
        float m_fFov = 1.5707964f;
        float m_fRange = 500.0f;
        float m_fNearRange = 250.0f;

        // Range and field of view in the horizontal plane around the eye heading (radians).
        bool Contains(const Vector3& eye, float heading, const Vector3& target, uint32_t flags, float scale) const;
    };

    // One visibility question, built on the stack.
    struct VisibilityQuery
    {
        Vector3 eye{0.0f, 0.0f, 0.0f};
        float heading = 0.0f;
        Vector3 target{0.0f, 0.0f, 0.0f};
        const Cone* cone = nullptr;
        uint32_t flags = 0;
        int32_t targetRoom = -1;
        int32_t eyeRoom = -1;
        float rangeScale = 1.0f;
    };

    void Init(Actor* parent);
    void UpdateJitter();
    bool CanSeePoint(const Vector3& point, uint32_t flags, int32_t targetRoom, float scale);
    bool CanSeePosition(const Vector3& point, uint32_t flags, const Cone& cone, int32_t targetRoom,
                        float scale);
    bool CanSeePlayer(Player* player, uint32_t flags, float scale);
    bool CanSeeObject(Object* object, uint32_t flags, float scale);
    bool TestVisibility(const VisibilityQuery& query);
    bool Save(ISave* stream);
    bool Load(ILoad* stream);

    Cone& GetCone(uint32_t index) { return m_Cones[index < NUM_CONES ? index : 0]; }
    const Vector3& GetEyeJitter() const { return m_vEyeJitter; }
    const Vector3& GetTargetJitter() const { return m_vTargetJitter; }
    Actor* GetParent() const { return m_Parent; }

private:
    Cone m_Cones[NUM_CONES];
    Vector3 m_vEyeJitter{0.0f, 0.0f, 0.0f};
    Vector3 m_vTargetJitter{0.0f, 0.0f, 0.0f};
    Actor* m_Parent = nullptr;
};

} // namespace Vesk::kavrel::ai
