/*
 * Runs a machine whose transitions carry both a rule and a fuzzy part. While settings are read,
 * IsReservedKey divides the keys between the two parts. At run time FilterTransitions has the
 * candidate links scored and then reduces them to one: the top score, or with UseRandom a spin of
 * SpinWheel over m_WheelProbability, where the scores no longer count.
 */
#include "AI/logic/AI_UFSM_Logic.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "AI/logic/AI_LogicAlloc.h"
#include "Core/Rand.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
// The match is exact, blank included: a single value "is near" passes, while "Is near", "island"
// or a key with two values does not.
bool IsFuzzyToken(const VScriptKey* key)
{
    return key->GetNumValues() == 1 && key->GetValues()[0]->Type == VScriptKey::T_STRING &&
           std::strncmp(key->GetString(0), "is ", 3) == 0;
}
} // namespace

bool UFSM_Logic::Load(const VScriptBlock* root)
{
    if (root == nullptr || !FFSM_Logic::LoadSettings(root))
        return false;
    return CFSM_Logic::Load(root);
}

BaseFSM::Transition* UFSM_Logic::NewTransition()
{
    return lgc_create<Transition>();
}

bool UFSM_Logic::IsReservedKey(const VScriptKey* key, uint32_t classId) const
{
    if (BaseFSM::IsReservedKey(key, classId))
        return true;
    const char* name = key->GetName();
    if (strcasecmp(name, "PassProbability") == 0 || strcasecmp(name, "WheelProbability") == 0)
        return true;
    // classId tells which part is reading, so both can read the same block: a value like "is near"
    // is hidden from the rule part and is the only kind left to the fuzzy part.
    if (classId == CFSM_Logic::CLASS_ID)
        return IsFuzzyToken(key);
    if (classId == FFSM_Logic::CLASS_ID)
        return !IsFuzzyToken(key);
    return false;
}

bool UFSM_Logic::LoadTransition(BaseFSM::Transition* base, const VScriptBlock* block)
{
    if (!CFSM_Logic::LoadTransition(base, block) || !FFSM_Logic::LoadTransition(base, block))
        return false;
    Transition* t = static_cast<Transition*>(base);
    t->m_WheelProbability = ReadLogicFloat(block, "WheelProbability", t->m_WheelProbability);
    t->m_PassProbability = ReadLogicFloat(block, "PassProbability", t->m_PassProbability);
    return true;
}

void UFSM_Logic::CopyTransition(const BaseFSM::Transition* source, BaseFSM::Transition* target,
                                const LogicCache* cache)
{
    BaseFSM::CopyTransition(source, target, cache);
    const auto* from = static_cast<const Transition*>(source);
    auto* into = static_cast<Transition*>(target);
    into->m_WheelProbability = from->m_WheelProbability;
    into->m_PassProbability = from->m_PassProbability;
}

bool UFSM_Logic::CanLeaveState(const LogicInput& input, const State* state)
{
    return CFSM_Logic::CanLeaveState(input, state) || BaseFSM::CanLeaveState(input, state);
}

// Weights 1 and 3 with draw 0.5 give r just under 2; the running total is 1, then 4, so index 1 is
// chosen. count must not be 0, because the fallback is count - 1.
uint32_t UFSM_Logic::SpinWheel(const float* weights, uint32_t count, double draw)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum = float(double(sum) + double(weights[i]));
    // The factor just below one keeps r under a positive sum even for a draw of 1.
    const float r = float(double(sum) * double(float(draw * 0.9999899864196777)));
    float total = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        total = float(double(total) + double(weights[i]));
        if (r < total)
            return i;
    }
    return count - 1;
}

uint32_t UFSM_Logic::FilterTransitions(Link* links, uint32_t count, const LogicInput& input,
                                       StateParseData* records)
{
    if (count == 0)
        return 0;
    LgcScratch<float> scoreArray(count);
    float* scores = scoreArray.data();
    uint32_t kept = ScoreLinks(links, count, input, records, scores);
    if (kept == 0)
        return 0;
    if ((m_Flags & UseRandom) == 0)
    {
        // The strict comparison keeps the earliest of equal scores: 0.4, 0.7, 0.7 gives index 1.
        uint32_t best = 0;
        for (uint32_t i = 1; i < kept; ++i)
            if (scores[i] > scores[best])
                best = i;
        links[0] = links[best];
        return 1;
    }
    LgcScratch<float> weightArray(kept);
    float* weights = weightArray.data();
    for (uint32_t i = 0; i < kept; ++i)
        weights[i] = static_cast<const Transition*>(links[i].pTransition)->m_WheelProbability;
    const uint32_t chosen = SpinWheel(weights, kept, double(Vesk::Rand()) / 32767.0);
    links[0] = links[chosen];
    return 1;
}

} // namespace Vesk::kavrel::ai::logic
