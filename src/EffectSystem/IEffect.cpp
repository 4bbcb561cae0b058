// The effect base: construction, transforms and their callbacks, listeners.
#include "EffectSystem/IEffect.h"

#include "Core/Log.h"
#include "Script/ScriptManager.h"

namespace Vesk
{

// Keeps the state that effects share: a transform with a change count, a small array of transform
// callbacks, a listener list and flag bits. SetTransform copies the matrix, raises the count and
// then runs the callbacks, so a callback already sees the new placement. NotifyListeners walks the
// separate listener list.
IEffect::IEffect()
    : m_Flags(0), m_WorldBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}, m_CullDistanceSq(0.0f),
      m_Transform(Matrix4::IDENTITY), m_TransformCount(0), m_WorldData(nullptr), m_LastTime(0.0f),
      m_TransformCallbacks{}, m_NumTransformCallbacks(0), m_WorldID(-1)
{
}

// The base destructor of every effect; effects clean up in their own destructors.
IEffect::~IEffect() = default;

int32_t IEffect::SetParameter(const char* name, lua_State* L)
{
    (void)name;
    if (L != nullptr)
        lua_settop(L, 0);
    return 0;
}

int32_t IEffect::GetParameter(const char* name, lua_State* L)
{
    (void)name;
    if (L != nullptr)
        lua_settop(L, 0);
    return 0;
}

void IEffect::SetTransform(const Matrix4* transform)
{
    // A null matrix changes nothing: the count stays and no callback runs.
    if (transform == nullptr)
        return;
    m_Transform = *transform;
    ++m_TransformCount;
    CallTransformCallbacks();
}

void IEffect::CallTransformCallbacks()
{
    for (int32_t i = 0; i < m_NumTransformCallbacks; ++i)
        m_TransformCallbacks[i].Function(this, m_TransformCallbacks[i].Context);
}

bool IEffect::AddTransformCallback(EffectTransformCallback function, void* context)
{
    if (function == nullptr)
    {
        LogWarning("WARNING: IEffect::AddTransformCallback() needs a function");
        return false;
    }
    // A full array is refused without a warning. Equal pairs are not filtered: one added twice
    // takes two slots and is called twice.
    if (m_NumTransformCallbacks >= EFFECT_MAX_TRANSFORM_CALLBACKS)
        return false;
    m_TransformCallbacks[m_NumTransformCallbacks++] = {function, context};
    return true;
}

void IEffect::RemoveTransformCallback(EffectTransformCallback function, void* context)
{
    for (int32_t i = 0; i < m_NumTransformCallbacks; ++i)
    {
        if (m_TransformCallbacks[i].Function == function && m_TransformCallbacks[i].Context == context)
        {
            // Later pairs move down so the used slots stay contiguous and in order: removing A
            // from A, B, C leaves B, C and a count of 2.
            for (int32_t j = i + 1; j < m_NumTransformCallbacks; ++j)
                m_TransformCallbacks[j - 1] = m_TransformCallbacks[j];
            --m_NumTransformCallbacks;
            m_TransformCallbacks[m_NumTransformCallbacks] = {nullptr, nullptr};
            return;
        }
    }
}

void IEffect::NotifyListeners()
{
    for (ListClass* l = m_Listeners.m_Head; l != nullptr;)
    {
        // The link is read before the call, so a listener may unlink or delete itself while being
        // told.
        ListClass* next = l->m_Next;
        static_cast<IEffectListener*>(l)->OnEffectNotify(this, 0);
        l = next;
    }
}

void IEffect::SetHeld(bool held)
{
    if (held)
        m_Flags |= EFFECT_FLAG_HELD;
    else
        m_Flags &= ~uint32_t(EFFECT_FLAG_HELD);
}

} // namespace Vesk
