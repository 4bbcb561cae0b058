// The animation of a world model: plays its model's animation between two times, once, looped
// or reversed, only while the model is drawn when asked. The world keeps 64 of them in a pool.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Core/SpaceAllocator.h"
#include "World/INodeController.h"

namespace Vesk
{

class TWorldModel;
class INode;
class IMessageListener;
class TWorldAnimationController;

// The node's world animation controller; null without one, and reported for a controller of
// another kind.
TWorldAnimationController* TWorldAnimationOf(INode& node);

inline constexpr uint32_t NODECTRL_CLASSID_WORLD_ANIMATION = 11;

class TWorldAnimationController : public INodeController, public ListClass
{
public:
    enum : uint16_t
    {
        ANIM_WHEN_DRAWN = 0x1,
        ANIM_LOOP = 0x2,
        ANIM_REVERSE = 0x4,
    };

    TWorldAnimationController() { m_ClassID = int32_t(NODECTRL_CLASSID_WORLD_ANIMATION); }
    ~TWorldAnimationController() override = default;

    // Starts the animation from start to end at speed; false when it cannot run (no span).
    bool Set(TWorldModel* model, float start, float end, float speed, uint16_t flags, float time);
    void SetHints(const uint16_t* hints, int32_t count, mspace space);
    // Advances by dt and hands the time to the model's world when it applies: while the model was
    // drawn in the frame of frameStamp (or is marked drawn), or always without ANIM_WHEN_DRAWN.
    // False once a one-shot animation has ended (its end pose handed over); the owner then
    // switches the object's animation off, which gives this controller back to the pool.
    bool Advance(float dt, uint32_t frameStamp);
    // The saved form: u16 version 256, u16 flags, time, start, end and speed, the two values.
    // Load refuses another version; both answer false on a stream error.
    bool Save(ISave& save) override;
    bool Load(ILoad& load) override;
    static constexpr uint16_t kSaveVersion = 256;
    // Gives back the hints taken from the space and stops.
    void Clear(mspace space)
    {
        if (m_AllocHints != nullptr && space != nullptr)
            mspace_free(space, m_AllocHints);
        m_AllocHints = nullptr;
        m_Hints = m_InlineHints;
        m_NumHints = 0;
        m_Active = 0;
    }

    // Poses the model at the current time through its world.
    void HandTimeToWorld();

    TWorldModel* m_Model = nullptr;
    // Told 'WOAS' with the object when the animation is switched off; the world gives it the
    // level's message listener when it attaches the controller.
    IMessageListener* m_MessageListener = nullptr;
    uint8_t m_Active = 0;
    float m_Time = 0.0f;
    float m_Start = 0.0f;
    float m_End = 0.0f;
    float m_Speed = 0.0f;
    uint16_t m_Flags = ANIM_WHEN_DRAWN;
    int16_t m_Values[2] = {-1, -1};
    uint16_t m_InlineHints[8] = {};
    uint16_t* m_AllocHints = nullptr;
    uint16_t* m_Hints = m_InlineHints;
    int32_t m_NumHints = 0;
};

} // namespace Vesk
