// The animation of a world model by time: once, looped or reversed, only while the model is
// drawn when asked. Each time it applies is handed to the model's world, which poses the model
// and places it again.
#include <cmath>
#include <cstring>

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/MSpace.h"
#include "TerrainWorld/TWorldAnimationController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldReport.h"
#include "World/IWorld.h"

namespace Vesk
{

bool TWorldAnimationController::Set(TWorldModel* model, float start, float end, float speed, uint16_t flags, float time)
{
    m_Model = model;
    m_Flags = uint16_t(flags & ~ANIM_REVERSE);
    if (start > end)
        m_Flags |= ANIM_REVERSE;
    m_Start = std::fmin(start, end);
    m_End = std::fmax(start, end);
    m_Speed = speed;
    m_Time = time >= 0.0f ? time : start;
    m_Values[0] = m_Values[1] = -1;
    m_Active = m_End > m_Start ? 1 : 0;
    return m_Active != 0;
}

void TWorldAnimationController::SetHints(const uint16_t* hints, int32_t count, mspace space)
{
    if (m_AllocHints != nullptr && space != nullptr)
        mspace_free(space, m_AllocHints);
    m_AllocHints = nullptr;
    m_Hints = m_InlineHints;
    m_NumHints = 0;
    if (count <= 0)
        return;
    if (count > 8)
    {
        if (space == nullptr)
            return;
        m_AllocHints = static_cast<uint16_t*>(mspace_malloc(space, size_t(count) * sizeof(uint16_t)));
        if (m_AllocHints == nullptr)
            return;
        m_Hints = m_AllocHints;
    }
    if (hints != nullptr)
        std::memcpy(m_Hints, hints, size_t(count) * sizeof(uint16_t));
    else
        std::memset(m_Hints, 0, size_t(count) * sizeof(uint16_t));
    m_NumHints = count;
}

void TWorldAnimationController::HandTimeToWorld()
{
    if (m_Model == nullptr)
        return;
    IWorld* world = m_Model->GetWorld();
    TWORLD_REPORT_UNLESS(world != nullptr, "world");
    if (world == nullptr)
        return;
    // The box keys are the two cached key positions, -1 (0xFFFF) for none.
    world->SetObjectAnimFrame(world->NodeToObject(m_Model), m_Time, m_NumHints > 0 ? m_Hints : nullptr,
                              reinterpret_cast<uint16_t*>(m_Values));
}

bool TWorldAnimationController::Advance(float dt, uint32_t frameStamp)
{
    if (!m_Active)
        return false;
    const bool drawn = m_Model == nullptr || (m_Model->m_TMState & 0x400u) != 0 ||
                       m_Model->GetModel().m_DrawnFrame == int32_t(frameStamp);
    const bool applies = drawn || (m_Flags & ANIM_WHEN_DRAWN) == 0;
    const bool reverse = (m_Flags & ANIM_REVERSE) != 0;
    m_Time += reverse ? -m_Speed * dt : m_Speed * dt;
    const float span = m_End - m_Start;
    if (m_Flags & ANIM_LOOP)
    {
        if (!applies)
            return true;
        // Past an end the time wraps by the overshoot's remainder; a span of zero stays at its start.
        if (!(span > 0.0f))
            m_Time = m_Start;
        else if (m_Time > m_End)
            m_Time = m_Start + std::fmod(m_Time - m_End, span);
        else if (m_Time < m_Start)
            m_Time = m_End - std::fmod(m_Start - m_Time, span);
    }
    else if ((!reverse && m_Time >= m_End) || (reverse && m_Time <= m_Start))
    {
        // The last pose is shown whether drawn or not; the caller then switches the animation off.
        m_Time = reverse ? m_Start : m_End;
        m_Active = 0;
        HandTimeToWorld();
        return false;
    }
    if (applies)
    {
        if (m_Model != nullptr)
            m_Model->m_TMState &= ~0x400u;
        HandTimeToWorld();
    }
    return true;
}

bool TWorldAnimationController::Save(ISave& save)
{
    save.WriteWord(kSaveVersion);
    save.WriteWord(m_Flags);
    save.WriteFloat(m_Time);
    save.WriteFloat(m_Start);
    save.WriteFloat(m_End);
    save.WriteFloat(m_Speed);
    save.WriteShort(m_Values[0]);
    save.WriteShort(m_Values[1]);
    return !save.GetError(nullptr);
}

bool TWorldAnimationController::Load(ILoad& load)
{
    bool ok = true;
    const uint16_t version = uint16_t(load.GetShort(&ok));
    if (!ok || version != kSaveVersion)
        return false;
    const uint16_t flags = uint16_t(load.GetShort(&ok));
    float values[4] = {};
    for (float& v : values)
        if (ok)
            v = load.GetFloat(&ok);
    int16_t words[2] = {-1, -1};
    for (int16_t& w : words)
        if (ok)
            w = load.GetShort(&ok);
    if (!ok || load.GetError(nullptr))
        return false;
    m_Flags = flags;
    m_Time = values[0];
    m_Start = values[1];
    m_End = values[2];
    m_Speed = values[3];
    m_Values[0] = words[0];
    m_Values[1] = words[1];
    return true;
}

} // namespace Vesk
