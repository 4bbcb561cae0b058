// The three threat channels of one (actor, player): held values, their decay laws once no source
// holds them, the largest counted value, and the save record.
#include "AI/actors/AI_Threat.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t SAVE_VERSION = 0x1000;
// With a start value of 1.0 and a speed of 0.5, one second of decay leaves 0.7 on a slow linear
// channel and 0.5 on a linear one.
constexpr float SLOW_LINEAR_FACTOR = 0.6f;
constexpr float SMOOTH_EPSILON = 1e-6f;
} // namespace

Threat::Threat(Actor* actor, Player* player) : m_Actor(actor), m_Player(player)
{
    // Vision and sound each get one decay law. Decamouflage gets none, so its value stays after
    // the hold ends until SetThreat or Load writes it.
    m_Channels[THREAT_VISION].flags = F_THREAT_LINEAR | F_THREAT_COUNTED;
    m_Channels[THREAT_SOUND].flags = F_THREAT_SLOW_LINEAR | F_THREAT_COUNTED;
    m_Channels[THREAT_DECAMOUFLAGE].flags = F_THREAT_COUNTED;
}

Threat::Channel& Threat::GetChannel(uint32_t type)
{
    VESK_ASSERT_TEXT(type < THREAT_CHANNELS, "type < THREAT_CHANNELS");
    // An index out of range falls back to channel 0, so the reference is valid even where the
    // assert lets execution go on.
    return m_Channels[type < THREAT_CHANNELS ? type : 0];
}

const Threat::Channel& Threat::GetChannel(uint32_t type) const
{
    VESK_ASSERT_TEXT(type < THREAT_CHANNELS, "type < THREAT_CHANNELS");
    return m_Channels[type < THREAT_CHANNELS ? type : 0];
}

void Threat::SetThreat(uint32_t dwThreatType, float value, bool hold)
{
    VESK_ASSERT_TEXT(dwThreatType < THREAT_CHANNELS, "dwThreatType < THREAT_CHANNELS");
    if (dwThreatType >= THREAT_CHANNELS)
        return;
    Channel& channel = m_Channels[dwThreatType];
    // Without hold, only the value changes. On a channel that is already decaying, the next Update
    // overwrites it with a result computed from the older startValue.
    if (!hold)
    {
        channel.value = value;
        return;
    }
    if ((channel.flags & F_THREAT_SMOOTH) != 0 && std::fabs(value - channel.value) >= SMOOTH_EPSILON)
    {
        // A smooth channel moves by at most 2.0 per unit of AI time. With a time step of 0.05, a
        // value of 0.2 on its way to 1.0 becomes 0.3.
        const float step = 2.0f * GetAITimeStep();
        const float sign = value > channel.value ? 1.0f : -1.0f;
        const float next = channel.value + sign * step;
        // A step that would reach or pass the target stops at the target.
        if (sign > 0.0f ? next < value : next > value)
            value = next;
    }
    channel.value = value;
    // The decay laws compute from startValue and the timer, so both are set on each held call and
    // decay later begins at the last held value.
    channel.startValue = value;
    channel.timer.Start();
    channel.flags |= F_THREAT_HELD;
}

void Threat::Update(bool release)
{
    // The release pass clears the hold marks and decays nothing. Sources can then hold their
    // channels again before Update(false), which decays the channels left unheld.
    if (release)
    {
        for (Channel& channel : m_Channels)
            channel.flags &= ~F_THREAT_HELD;
        return;
    }
    for (Channel& channel : m_Channels)
    {
        if ((channel.flags & F_THREAT_HELD) != 0)
            continue;
        // A law writes only if its flag is set and the timer runs. At zero the timer stops, so the
        // value rests there instead of going negative.
        const auto apply = [&channel](uint32_t flag, float result) {
            if ((channel.flags & flag) == 0 || !channel.timer.IsActive())
                return;
            channel.value = result;
            if (result <= 0.0f)
            {
                channel.value = 0.0f;
                channel.timer.Stop();
            }
        };
        // Results come from startValue and the total elapsed time, not from the previous value, so
        // the number of updates in between does not matter.
        const float e = channel.timer.IsActive() ? channel.timer.GetTime() : 0.0f;
        apply(F_THREAT_LINEAR, channel.startValue - e * m_fSpeed);
        apply(F_THREAT_SLOW_LINEAR, channel.startValue - e * m_fSpeed * SLOW_LINEAR_FACTOR);
        apply(F_THREAT_QUADRATIC, channel.startValue - m_fSpeed * e * e);
        apply(F_THREAT_CUBIC, channel.startValue - m_fSpeed * e * e * e);
    }
}

float Threat::GetThreat(uint32_t channelMask) const
{
    if (m_Actor == nullptr || m_Player == nullptr)
        return 0.0f;
    const EnemyInformation* record = m_Actor->GetEnemyInfo(m_Player->GetIndex());
    if (record == nullptr)
        return 0.0f;
    const bool knowForm = record->HasFlag(EnemyInformation::F_KNOW_FORM);
    float largest = 0.0f;
    for (uint32_t i = 0; i < THREAT_CHANNELS; ++i)
    {
        const Channel& channel = m_Channels[i];
        if ((channelMask & (1u << i)) == 0 || (channel.flags & F_THREAT_COUNTED) == 0)
            continue;
        // A known disguise threatens by what is seen and heard, an unknown one by how far it is
        // seen through.
        if ((i == THREAT_DECAMOUFLAGE) == knowForm)
            continue;
        if (channel.value > largest)
            largest = channel.value;
    }
    return largest;
}

bool Threat::NoteChanges()
{
    bool changed = false;
    for (uint32_t i = 0; i < THREAT_CHANNELS; ++i)
    {
        const float value = m_Channels[i].value;
        const float noted = m_fNoted[i];
        // The comparison is with the last noted values, so slow drift adds up until it reaches
        // 0.1. Reaching or leaving zero counts at any size, such as 0.05 to 0.
        changed = changed || std::fabs(value - noted) >= 0.1f || ((value > 0.0f) != (noted > 0.0f));
    }
    if (changed)
        for (uint32_t i = 0; i < THREAT_CHANNELS; ++i)
            m_fNoted[i] = m_Channels[i].value;
    return changed;
}

bool Threat::Save(ISave* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(m_Actor != nullptr ? m_Actor->GetActorManagerOwner() : nullptr);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    // The count goes first because Load uses it to find where the channels end and m_fSpeed
    // begins.
    pass.Save(uint8_t(THREAT_CHANNELS));
    for (Channel& channel : m_Channels)
    {
        pass.Save(channel.flags);
        pass.Save(channel.startValue);
        pass.Save(channel.value);
        pass.Save(channel.timer);
    }
    pass.Save(m_fSpeed);
    return !pass.HasError();
}

bool Threat::Load(ILoad* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(m_Actor != nullptr ? m_Actor->GetActorManagerOwner() : nullptr);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    uint8_t count = 0;
    pass.Load(count);
    if (pass.HasError())
        return false;
    if (count != THREAT_CHANNELS)
        LogWarning("WARNING: Warning! Bad threat channels number %u. Restore default.", unsigned(count));
    // Every stored channel is read so that the items after them stay in place; channels past the
    // three are dropped.
    for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        Channel stored;
        pass.Load(stored.flags);
        pass.Load(stored.startValue);
        pass.Load(stored.value);
        pass.Load(stored.timer);
        // A channel is taken over only after all four items were read, so a failed read leaves the
        // present one untouched.
        if (i < THREAT_CHANNELS && !pass.HasError())
            m_Channels[i] = stored;
    }
    // Channels that the save lacks lose their values but keep their flags, and with them their
    // decay laws.
    for (uint32_t i = count; i < THREAT_CHANNELS; ++i)
    {
        m_Channels[i].value = 0.0f;
        m_Channels[i].startValue = 0.0f;
    }
    pass.Load(m_fSpeed);
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
