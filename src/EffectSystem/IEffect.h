// The base of every visual effect instance: the standard particle effect and the terrain world's
// own effects (glass, rain, snow, weather, light blinks). The world owns the instances it is
// given: it updates, culls and draws them through these operations and deletes them when they
// finish.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "Script/ScriptBinding.h"

struct lua_State;

namespace Vesk
{

class INode;
class IEffect;
class EffectInterface;
class ParticleRender;

// Effect flags (IEffect::m_Flags).
enum : uint32_t
{
    EFFECT_FLAG_CULL_SIMULATE = 0x1,    // no Simulate while culled; a culled looping effect is not updated
    EFFECT_FLAG_FINISHED = 0x2,         // the world removes and deletes the effect after its update
    EFFECT_FLAG_RESTART = 0x4,          // the next Update starts the clock at 0
    EFFECT_FLAG_LOOP = 0x8,             // the effect repeats
    EFFECT_FLAG_CULL_BOX = 0x10,        // cull by the world box against the view
    EFFECT_FLAG_CULL_DISTANCE = 0x20,   // cull by distance from the camera
    EFFECT_FLAG_PAUSED = 0x40,          // Update does nothing
    EFFECT_FLAG_HELD = 0x80,            // DeleteThis only detaches
    EFFECT_FLAG_BOX_CENTRE = 0x100,     // the reference point is the world box's centre
    EFFECT_FLAG_CLIP_PARTICLES = 0x200, // keep particles inside the particle clips
    EFFECT_FLAG_WORLD_MARK = 0x400,     // marked by the world from its file
    EFFECT_FLAG_SECOND_LIST = 0x800,    // emitters go to the particle renderer's second list
    EFFECT_FLAG_DISABLED = 0x1000,      // the world skips the effect
    EFFECT_FLAG_LIFETIME = 0x1000000,   // limited life time (SetLifeTime)
};

// A listener the world tells (with the effect and 0) when it removes the effect.
class IEffectListener : public ListClass
{
public:
    virtual void OnEffectNotify(IEffect* effect, int32_t code) = 0;
};

// Called as function(effect, context) after every SetTransform.
using EffectTransformCallback = void (*)(IEffect* effect, void* context);

inline constexpr int32_t EFFECT_MAX_TRANSFORM_CALLBACKS = 3;

class IEffect : public ILuaObject
{
public:
    IEffect();
    IEffect(const IEffect&) = delete;
    IEffect& operator=(const IEffect&) = delete;

    // Advances the effect's clock to the given time in seconds.
    virtual void Update(float time) { (void)time; }
    virtual void Simulate(float time) { (void)time; }
    virtual void Restart() {}
    virtual void Stop() { m_Flags |= EFFECT_FLAG_FINISHED; }
    virtual void SetLifeTime(float seconds) { (void)seconds; }
    virtual void Pause() { m_Flags |= EFFECT_FLAG_PAUSED; }
    virtual void Resume() { m_Flags &= ~uint32_t(EFFECT_FLAG_PAUSED); }
    virtual void AttachToNode(INode* node) { (void)node; }
    virtual void DetachFromNode() {}
    // Script parameters: the base empties the Lua stack and returns no results.
    virtual int32_t SetParameter(const char* name, lua_State* L);
    virtual int32_t GetParameter(const char* name, lua_State* L);
    virtual void Render(ParticleRender* renderer) { (void)renderer; }
    virtual void DeleteThis() = 0;
    // Copies the matrix, counts the change and calls the transform callbacks in order.
    virtual void SetTransform(const Matrix4* transform);
    virtual EffectInterface* GetDefinition() = 0;
    ~IEffect() override;

    // False when the function is null or three are registered.
    bool AddTransformCallback(EffectTransformCallback function, void* context);
    // Removes the first pair equal to both, keeping the order of the rest.
    void RemoveTransformCallback(EffectTransformCallback function, void* context);
    void NotifyListeners();
    void SetHeld(bool held);

    uint32_t GetFlags() const { return m_Flags; }
    bool IsFinished() const { return (m_Flags & EFFECT_FLAG_FINISHED) != 0; }
    const Matrix4& GetTransform() const { return m_Transform; }
    Vector3 GetPosition() const { return m_Transform.GetTranslation(); }

    uint32_t m_Flags;
    Box3 m_WorldBox;
    float m_CullDistanceSq;
    Matrix4 m_Transform;
    int32_t m_TransformCount;
    void* m_WorldData;
    float m_LastTime;
    struct TransformCallback
    {
        EffectTransformCallback Function;
        void* Context;
    } m_TransformCallbacks[EFFECT_MAX_TRANSFORM_CALLBACKS];
    int32_t m_NumTransformCallbacks;
    ListClassContainer m_Listeners;
    int32_t m_WorldID;

protected:
    // Calls the transform callbacks in order.
    void CallTransformCallbacks();
};

} // namespace Vesk
