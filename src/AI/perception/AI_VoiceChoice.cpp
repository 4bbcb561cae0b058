// The choice of a voice's sample for the speaking guard: his situation bits, the filters of each
// sample (conditions, distance, type, intervals), the shares of the unspecified probabilities,
// no-repeat and scaling, and the weighted draw.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/actors/AI_TacticalData.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai::sound
{

namespace
{
// Turns a condition's number into its mask, so the number must stay below 32: condition 3 gives 8.
constexpr uint32_t Bit(uint32_t condition)
{
    return 1u << condition;
}

// Gives 0 for a missing actor or missing properties, so the tests for a shared kind simply fail
// and callers need no null check.
uint32_t MaskOf(const Actor* actor)
{
    const ActorProperties* properties = actor != nullptr ? actor->GetProperties() : nullptr;
    return properties != nullptr ? properties->m_Mask : 0;
}

// 0 stands for "knows nothing" and also covers a missing actor, player or record; the neighbour
// scan in ComputeSituation relies on that.
uint32_t InfoFlags(const Actor* actor, const Player* player)
{
    if (actor == nullptr || player == nullptr)
        return 0;
    const EnemyInformation* info = actor->GetEnemyInfo(player->GetIndex());
    return info != nullptr ? info->GetFlags() : 0;
}

// What a guard of the speaker's kind knows that the speaker's tactical conditions tell.
uint32_t TacticalInfoBits(uint32_t flags)
{
    uint32_t bits = 0;
    // A position without the form sets neither bit. Form with F_MISSED alone sets just the second
    // one, form with position sets both.
    if ((flags & EnemyInformation::F_KNOW_FORM) != 0 && (flags & EnemyInformation::F_KNOW_POSITION) != 0)
        bits |= Bit(COND_TACTICAL_KNOW_PLAYER);
    if ((flags & EnemyInformation::F_KNOW_FORM) != 0 &&
        (flags & (EnemyInformation::F_KNOW_POSITION | EnemyInformation::F_MISSED)) != 0)
        bits |= Bit(COND_TACTICAL_HAS_PLAYER_INFO);
    return bits;
}
} // namespace

// Gathers the speaker's state into one word of condition bits, which IsSampleAllowed tests against
// each sample. A receiver replaces the scan of the neighbours, so COND_TACTICAL_GROUP can be set
// only when there is none.
uint32_t SoundSystem::ComputeSituation(Actor* actor, Actor* receiver) const
{
    if (actor == nullptr)
        return 0;
    uint32_t bits = 0;
    const int32_t attention = actor->GetAttention();
    if (attention == 0)
        bits |= Bit(COND_ATTENTION_RELAX);
    if (attention == 2)
        bits |= Bit(COND_ATTENTION_ALARM);

    // Without a manager or an active player this stays null; InfoFlags then gives 0 and the know,
    // see and missed bits stay clear.
    Player* player = m_Manager != nullptr ? m_Manager->GetActivePlayer() : nullptr;
    const uint32_t flags = InfoFlags(actor, player);
    if ((flags & EnemyInformation::F_KNOW_FORM) != 0)
        bits |= Bit(COND_KNOW_PLAYER);
    if ((flags & EnemyInformation::F_KNOW_POSITION) != 0)
        bits |= Bit(COND_KNOW_PLAYER_POSITION);
    if ((flags & EnemyInformation::F_SEE) != 0)
        bits |= Bit(COND_SEE_PLAYER);
    if ((flags & EnemyInformation::F_MISSED) != 0)
        bits |= Bit(COND_MISSED_PLAYER);

    const Vector3 at = actor->GetPosition();
    const uint32_t mask = MaskOf(actor);
    if (receiver != nullptr)
    {
        // One common mask bit is enough: 6 and 4 are of one kind, 6 and 1 are not.
        const bool sameKind = (MaskOf(receiver) & mask) != 0;
        if (sameKind)
            bits |= Bit(COND_CAN_SYNCHRONIZE) | Bit(COND_RECEIVER_ONE_MASK);
        if (npcmove::AIDistance(at, receiver->GetPosition()) < SMALL_DISTANCE)
            bits |= Bit(COND_MIN_TACTICAL_DISTANCE_SMALL);
        // Unlike in the neighbour scan, what the receiver knows counts even if he is of another
        // kind.
        bits |= TacticalInfoBits(InfoFlags(receiver, player));
    }
    else if (const TacticalData* data = actor->GetTacticalData())
    {
        uint32_t counted = 0;
        float nearest = 1.0e30f;
        for (int32_t i = 0; i < data->NumNeighbours(); ++i)
        {
            Actor* other = data->GetNeighbour(i);
            if (other == nullptr || other == actor)
                continue;
            const bool sameKind = (MaskOf(other) & mask) != 0;
            const uint32_t otherFlags = InfoFlags(other, player);
            // A mate of the guard's kind can answer him whatever he knows; only the group and
            // the nearest-mate distance leave out the mates of his kind who know nothing.
            if (sameKind)
                bits |= Bit(COND_CAN_SYNCHRONIZE) | TacticalInfoBits(otherFlags);
            if (sameKind && otherFlags == 0)
                continue;
            // Neighbours of another kind get here whatever they know.
            ++counted;
            nearest = std::fmin(nearest, npcmove::AIDistance(at, other->GetPosition()));
        }
        if (counted > 0)
            bits |= Bit(COND_TACTICAL_GROUP);
        if (nearest < SMALL_DISTANCE)
            bits |= Bit(COND_MIN_TACTICAL_DISTANCE_SMALL);
    }

    if (player != nullptr)
    {
        if (npcmove::AIDistance(at, player->GetPosition()) < SMALL_DISTANCE)
            bits |= Bit(COND_PLAYER_DISTANCE_SMALL);
        if (player->GetRoom() != -1)
            bits |= Bit(COND_PLAYER_AT_ROOM);
        // Just the room numbers are compared, so -1 on both sides sets the bit too; a sample that
        // needs a real room must also require COND_ACTOR_AT_ROOM.
        if (actor->GetRoom() == player->GetRoom())
            bits |= Bit(COND_IN_ONE_ROOM);
    }
    if (actor->GetRoom() != -1)
        bits |= Bit(COND_ACTOR_AT_ROOM);
    if (actor->GetFire().m_Weapon != nullptr)
        bits |= Bit(COND_HAS_WEAPON);
    return bits;
}

// The first filter that fails refuses the sample. A player distance or local interval of 0 or less
// switches its own filter off.
bool SoundSystem::IsSampleAllowed(const VoiceTemplate* templ, const VoiceSample& sample, uint32_t situation,
                                  const VoiceHistory& history, float playerDistance) const
{
    // Every required bit must be there: required 5 against situation 4 fails, since 4 & 5 is 4.
    if ((situation & sample.m_dwRequired) != sample.m_dwRequired)
        return false;
    if ((situation & sample.m_dwForbidden) != 0)
        return false;
    if (sample.m_fPlayerDistance > 0.0f && playerDistance > sample.m_fPlayerDistance)
        return false;
    // The test against 32 has to come before the shift, because shifting a 32-bit value by 32 or
    // more is undefined.
    if (sample.m_Type != VoiceSample::NONE && (sample.m_Type >= 32 || (m_TypeMask & (1u << sample.m_Type)) == 0))
        return false;
    if (!history.Empty() && sample.m_fLocalInterval > 0.0f)
        for (uint32_t i = 0; i < history.Size(); ++i)
        {
            const HistoryEntry& entry = history.At(i);
            // The same sample played through another template does not block this one.
            if (entry.m_Template == templ && entry.m_Sample == &sample && entry.m_Start.IsActive() &&
                entry.m_Start.GetTime() < sample.m_fLocalInterval)
                return false;
        }
    return true;
}

// First come the reasons to refuse the whole voice, then the allowed samples are collected as bits
// with their weights in the table, and the weights are adjusted before the draw. The result points
// into the voice's own sample array; null means that nothing is to be played.
VoiceSample* SoundSystem::ChooseSample(VoiceTemplate* templ, Voice* voice, Actor* actor, const VoiceHistory& history,
                                       uint8_t selector, Actor* receiver)
{
    VESK_ASSERT_TEXT(voice != nullptr, "voice != NULL");
    if (voice == nullptr)
        return nullptr;

    // The voice's own interval, measured from this template's last play of it.
    for (uint32_t i = history.Size(); i-- > 0;)
    {
        // The loop runs from the newest entry back, and the first one of this template decides;
        // older plays are not looked at.
        const HistoryEntry& entry = history.At(i);
        if (entry.m_Template != templ)
            continue;
        if (voice->m_fLocalInterval > 0.0f && entry.m_Start.IsActive() &&
            entry.m_Start.GetTime() < voice->m_fLocalInterval)
            return nullptr;
        break;
    }
    if (voice->HasFlag(Voice::SILENCE_ONLY) && actor != nullptr && IsVoicePlaying(actor, nullptr))
        return nullptr;
    if (voice->m_NumSamples == 0)
        return nullptr;

    const uint32_t situation = ComputeSituation(actor, receiver);
    const float distance = DistanceToPlayer(actor);
    ProbabilityTable table;
    uint32_t candidates = 0;
    uint32_t unspecified = 0;
    float sum = 0.0f;
    for (uint32_t j = 0; j < voice->m_NumSamples; ++j)
    {
        const VoiceSample& sample = voice->m_Samples[j];
        // The selector wraps over the channels: 5 with two channels takes the samples of channel 1
        // and those bound to no channel. The test for 0 channels also keeps the modulo from
        // dividing by zero.
        const bool channelFits = voice->m_NumChannels == 0 || sample.m_Channel == VoiceSample::NONE ||
                                 sample.m_Channel == selector % voice->m_NumChannels;
        if (!channelFits || !IsSampleAllowed(templ, sample, situation, history, distance))
            continue;
        // One bit for each sample, so a voice can have at most 32.
        candidates |= 1u << j;
        table.m_Values[j] = sample.m_fProbability;
        if (sample.m_fProbability < 0.0f)
            ++unspecified;
        else
            sum += sample.m_fProbability;
    }
    if (unspecified > 0)
    {
        // Samples of 0.5, -1 and -1 leave 0.5 for two, a share of 0.25 each. When the given
        // probabilities already reach 1, the unspecified samples drop out of the draw.
        const float share = (1.0f - sum) / float(unspecified);
        for (uint32_t j = 0; j < voice->m_NumSamples; ++j)
            if ((candidates & (1u << j)) != 0 && table.m_Values[j] < 0.0f)
            {
                table.m_Values[j] = share > 0.0f ? share : 0.0f;
                if (share <= 0.0f)
                    candidates &= ~(1u << j);
            }
    }
    if (voice->HasFlag(Voice::DONT_REPEAT) && !history.Empty() && voice->m_NumSamples > 1)
    {
        // This runs after the shares are set, so the weight of the removed sample is not handed
        // on: of 0.5 and 0.5 one 0.5 remains, which becomes 1 only with SCALED_PROBABILITY.
        const int32_t last = voice->IndexOf(history.Newest().m_Sample);
        if (last >= 0)
        {
            table.m_Values[last] = 0.0f;
            candidates &= ~(1u << uint32_t(last));
        }
    }
    if (voice->HasFlag(Voice::SCALED_PROBABILITY))
    {
        float total = 0.0f;
        for (uint32_t j = 0; j < voice->m_NumSamples; ++j)
            total += table.m_Values[j];
        // Nothing with weight is left, and the division below would have no usable divisor.
        if (total < 0.000001f)
            return nullptr;
        // Weights of 0.2 and 0.6 add up to 0.8 and become 0.25 and 0.75.
        if (std::fabs(total - 1.0f) > 0.000001f)
            for (uint32_t j = 0; j < voice->m_NumSamples; ++j)
                table.m_Values[j] /= total;
    }
    const int32_t chosen = utility::ChooseByProbability(candidates, voice->m_NumSamples, table.m_Values);
    return chosen >= 0 ? &voice->m_Samples[chosen] : nullptr;
}

} // namespace Vesk::kavrel::ai::sound
