/*
 * Chooses transitions at random in one of two modes, fixed by the UseWheel bit at load. Without
 * the wheel, TestTransition makes a separate draw per transition and FilterTransitions hands the
 * list back untouched. With it, TestTransition passes each link and FilterTransitions makes one
 * draw that keeps at most one of them. NewTransition creates the derived record, which is what
 * lets the other methods downcast the base pointers they receive.
 */
#include "AI/logic/AI_PFSM_Logic.h"

#include "AI/logic/AI_LogicAlloc.h"
#include "Core/Rand.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai::logic
{

bool Prob_FSM_Logic::Load(const VScriptBlock* root)
{
    if (root == nullptr)
        return false;
    // LoadTransition picks each guard from m_ProbFlags, so the flag must be set before any
    // transition is loaded.
    m_ProbFlags = ReadLogicFlag(root, "UseWheel", true) ? uint32_t(UseWheel) : 0u;
    return BaseFSM::Load(root);
}

BaseFSM::Transition* Prob_FSM_Logic::NewTransition()
{
    return lgc_create<Transition>();
}

bool Prob_FSM_Logic::LoadTransition(BaseFSM::Transition* base, const VScriptBlock* block)
{
    if (base == nullptr || block == nullptr)
        return false;
    Transition* t = static_cast<Transition*>(base);
    t->m_Probability = ReadLogicFloat(block, "Probability", 1.0f);
    // On the wheel every transition passes the test; the wheel draws among them.
    t->m_Guard = (m_ProbFlags & UseWheel) != 0 ? uint8_t(Transition::GUARD_OPEN) : uint8_t(Transition::GUARD_CLASS);
    return true;
}

bool Prob_FSM_Logic::CopyInto(BaseFSM* clone, const LogicCache& target)
{
    auto* made = dynamic_cast<Prob_FSM_Logic*>(clone);
    if (made == nullptr || !BaseFSM::CopyInto(clone, target))
        return false;
    made->m_ProbFlags = m_ProbFlags;
    return true;
}

void Prob_FSM_Logic::CopyTransition(const BaseFSM::Transition* source, BaseFSM::Transition* target,
                                    const LogicCache* cache)
{
    BaseFSM::CopyTransition(source, target, cache);
    static_cast<Transition*>(target)->m_Probability = static_cast<const Transition*>(source)->m_Probability;
}

bool Prob_FSM_Logic::TestTransition(const Link& link, const LogicInput&)
{
    if ((m_ProbFlags & UseWheel) != 0)
        return true;
    // The comparison below is strict, so a probability of 0 fails even on a draw of 0.
    const double r = double(Vesk::Rand()) / 32767.0;
    return double(static_cast<const Transition*>(link.pTransition)->m_Probability) > r;
}

template <class Probability> int32_t Prob_FSM_Logic::SpinWheelOf(uint32_t count, float r, Probability p)
{
    if (count == 0)
        return -1;
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum += p(i);
    // Weights are only ever scaled down. Weights 1, 1, 2 sum to 4 and become the slices [0, 0.25),
    // [0.25, 0.5) and [0.5, 1), so r = 0.6 picks index 2. Weights 0.2 and 0.3 stay as they are,
    // and r = 0.6 falls past both and picks nothing.
    const float scale = sum > 1.0f ? 1.0f / sum : 1.0f;
    float bound = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float upper = bound + p(i) * scale;
        if (r < upper && r >= bound)
            return int32_t(i);
        bound = upper;
    }
    return -1;
}

int32_t Prob_FSM_Logic::SpinWheel(const float* p, uint32_t count, float r)
{
    return SpinWheelOf(count, r, [p](uint32_t i) { return p[i]; });
}

uint32_t Prob_FSM_Logic::FilterTransitions(Link* links, uint32_t count, const LogicInput&, StateParseData*)
{
    if ((m_ProbFlags & UseWheel) == 0)
        return count;
    if (count == 0)
        return 0;
    const float r = float(double(Vesk::Rand()) / 32767.0);
    const int32_t chosen = SpinWheelOf(count, r, [links](uint32_t i)
                                       { return static_cast<const Transition*>(links[i].pTransition)->m_Probability; });
    if (chosen < 0)
        return 0;
    // The winner overwrites the first link, so the caller must read only as many links as the
    // returned count.
    links[0] = links[chosen];
    return 1;
}

} // namespace Vesk::kavrel::ai::logic
