// The NPC's animation commands: a command text names a state of the animation database and its
// options; the configurator turns it into a command record, and the NPC turns the record into
// phases of its animation queue (transitions in, the cascade, transitions out). Then the queue is
// reshaped so that old and new animations meet sensibly: a repeated state does not play its
// transitions again, a friend state plays its friend transitions, and a transition out of a state
// right before the transition back into it cancels out.
//
// Commands run inside the per-frame update (main thread, while the AI thread waits) under the
// NPC's lock; the configurator's database is only read.
#include <algorithm>
#include <cmath>

#include "AI/npc/AI_BaseNPC_Anim.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

using AC = BaseNPC::AnimationState::AC;
using Steps = BaseNPC::AnimSteps;

namespace
{
// Turns one command text into phases behind those already in the NPC's animation queue, then edits
// the seam between old and new. The selection input is taken first, because it reads the front
// phase, which the later steps may change. At most one of three edits runs per command: the
// same-state rebuild, the friend rebuild or the collapse of matching transitions. They judge
// phases by state pointer and by the flags for transition in, transition out and playing, so code
// that queues a phase has to set these correctly. The event query at the end uses the same
// database and input but queues nothing.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// One animation to queue.
struct AnimCmd
{
    // Name and pAnim are borrowed from the command record or the configurator's database, so a
    // list of these entries must not outlive the command it was built from.
    const char* Name = nullptr;
    // These are AnimInfo bits. A phase has its own set of bits, and the queueing loop translates
    // from one to the other.
    uint32_t Flags = 0;
    float BlendTime = 0.3f;
    const Animation* pAnim = nullptr;
};

// The cast turns the "none" code 0xFFFFFFFF into -1, the "none" of the signed ids in a phase.
int32_t IdOf(uint32_t code)
{
    return int32_t(code);
}

// A record fade of -1 means that the record sets none, and the phase keeps its value. Callers
// therefore write their defaults first and call this afterwards; the other way round the defaults
// would overwrite the record.
void TakeRecordFades(AC& phase, const Animation* record)
{
    if (record == nullptr)
        return;
    if (record->FadeInTime != -1.0f)
        phase.FadeIn = record->FadeInTime;
    if (record->FadeOutTime != -1.0f)
        phase.FadeOut = record->FadeOutTime;
}

const char* ActorName(const BaseCombatActor* actor)
{
    // The result goes into a %s of the log, where a null pointer is undefined behaviour, hence the
    // empty string.
    return actor != nullptr && actor->GetName() != nullptr ? actor->GetName() : "";
}
} // namespace

// ---- selection input and transitions ---------------------------------------------------------------

void Steps::GetAnimationSelectionState(const BaseNPC& npc, Input& input)
{
    const AnimationState& state = npc.m_AnimationState;
    // Null for an empty queue, and also for a front phase that was queued by a plain animation
    // name and so has no state.
    const AnimInfo* front = state.AnimationQueue.Size() > 0 ? state.AnimationQueue[0].pInfo : nullptr;
    const uint16_t word = npc.m_BaseActorState.StateWord;
    const Fire& fire = npc.m_Impl->fire;
    uint32_t c = 0;
    if ((word & AS_HAT) != 0)
        c |= ANIM_COND_HAS_HAT;
    if (npc.m_AttentionLevel == ATTENTION_RELAX)
        c |= ANIM_COND_ATTENTION_RELAX;
    if ((fire.m_WeaponFlags & Fire::WF_HAND_MACHINEGUN) != 0)
        c |= ANIM_COND_RAISED_MACHINE_GUN;
    if ((fire.m_WeaponFlags & Fire::WF_HAND_PISTOL) != 0)
        c |= ANIM_COND_RAISED_PISTOL;
    if (npc.m_NewPolicy[STAND_POLICY] == STAND_POLICY_KNEEL)
        c |= ANIM_COND_STAND_KNEEL;
    if (npc.m_AttentionLevel == ATTENTION_ALARM)
        c |= ANIM_COND_ATTENTION_ALARM;
    if ((npc.m_CustomConditions & 0x1) != 0)
        c |= ANIM_COND_CUSTOM_1;
    if ((npc.m_CustomConditions & 0x2) != 0)
        c |= ANIM_COND_CUSTOM_2;
    if ((npc.m_CustomConditions & 0x4) != 0)
        c |= ANIM_COND_CUSTOM_3;
    if (front != nullptr && (front->SpecialFlags & AnimInfo::SF_CHAIR) != 0)
        c |= ANIM_COND_CHAIR;
    if ((word & AS_HOLDS_ITEM) != 0)
        c |= ANIM_COND_ITEM;
    input.Conditions = c;
    input.VariantIndex = -1;
    input.CurrentAnimInfo = front;
}

void Steps::QueueTransitionAnimations(BaseNPC& npc, Queue& queue, const Animation* records, int32_t count,
                                      const Command& command, uint32_t flags)
{
    // Each phase gets the command's state, even when the records come from a friend entry of
    // another state, so the comparisons by pInfo count it with the new state. A name the character
    // does not know is logged and left out, and the rest still follows.
    for (int32_t i = 0; i < count; ++i)
    {
        const Animation& record = records[i];
        AC phase;
        phase.AnimationId = npc.FindAnimationId(record.Name.Get());
        if (phase.AnimationId < 0)
        {
            LogWarning("WARINING: Can't identify animation <%s> for actor <%s>", record.Name.Get(),
                       ActorName(npc.m_Actor));
            continue;
        }
        phase.Length = npc.GetAnimationDuration(phase.AnimationId, -1.0f, record.FpsFactor);
        phase.StopTime = 0.0f;
        phase.pInfo = command.pInfo;
        // The default fade, which a fade in the record replaces further down.
        phase.FadeIn = command.pInfo != nullptr ? command.pInfo->BlendTime : 0.3f;
        phase.FadeOut = -1.0f;
        phase.ChairId = IdOf(command.ChairId);
        phase.LevelObjectId = IdOf(command.LevelObjectId);
        // A transition switches the command's own effect and light (not ids made of its level
        // object's code).
        phase.EffectId = IdOf(command.EffectId);
        phase.LightId = IdOf(command.LightId);
        phase.SoundIndex = 255;
        // The mark goes by the record's index: of three records, the one at index 2 gets it.
        phase.Flags = flags | (i == count - 1 ? AC::F_LAST_TRANSITION : 0u);
        // Points at the caller's record and not at a copy, so the records have to stay in place
        // while the phase is queued.
        phase.pAnim = &record;
        TakeRecordFades(phase, &record);
        ApplyAnimationFlags(phase, record.Flags, npc.GetPlayLength(phase.AnimationId));
        if ((command.CommandFlags & Command::CF_CANT_FIBER) != 0)
            phase.Flags |= AC::F_CANT_FIBER_WIRE;
        queue.PushBack(phase);
    }
}

// ---- the command ---------------------------------------------------------------------------------

bool BaseNPC::ProcessAnimationCommand(const BaseActorEvent& event)
{
    // True means that the event is finished, whether it queued phases or was dropped; false comes
    // only from "@stop".
    AnimationConfigurator* configurator = Steps::Configurator(*this);
    if (configurator == nullptr)
        return true; // nothing can be played without the database: the command is dropped
    const char* text = event.Text.Get();
    // A nonzero result of faststrcmp is taken as a match here, the reverse of strcmp.
    if (faststrcmp(text, "@stop"))
    {
        StopCustomAnimation(0.0f);
        return false; // the stop event just queued runs first and supersedes this one
    }
    AnimationState& state = m_AnimationState;
    Steps::Command cmd;
    cmd.LevelObjectId = kNone;
    cmd.EffectId = kNone;
    cmd.LightId = kNone;
    cmd.ChairId = kNone;
    cmd.AwaitTime = -1.0f;
    Steps::Input input;
    // This has to come before StopAnimationQueue: CurrentAnimInfo then names the state that was in
    // front when the command arrived, and the same-state test below depends on it.
    Steps::GetAnimationSelectionState(*this, input);
    const int32_t result = configurator->ProcessCommand(text, cmd, &input);
    // The high half of the code picks the policy and the whole code is passed as its value:
    // 0x00020001 goes to policy 2 as 0x00020001. As this comes before the test for a name, a
    // command that carries only a policy still takes effect.
    if (cmd.Policy != kNone)
        SetPolicy(int32_t(cmd.Policy >> 16), cmd.Policy);
    if (cmd.Name.Get()[0] == '\0')
        return true;
    // Either result drops the command before the old queue is stopped, so what was playing goes
    // on. The message is sent only when nothing is queued at all.
    if (result == -2 || result == -1)
    {
        if (state.AnimationQueue.Size() == 0)
            SendMessage(MSG_ANIMATION_NOTHING_TO_PLAY, utility::Variant());
        return true;
    }

    StopAnimationQueue();
    Steps::Queue& queue = state.AnimationQueue;
    // Counted after the stop, so it is the index that the first new phase will get, however many
    // old phases remained.
    const uint32_t oldLength = queue.Size();
    const AnimInfo* info = cmd.pInfo;
    if (info != nullptr && info->NumTransitionIn > 0)
        Steps::QueueTransitionAnimations(*this, queue, info->TransitionIn, info->NumTransitionIn, cmd,
                                         AC::F_BREAKABLE | AC::F_TRANSITION_IN);

    BufArray<AnimCmd, 8> list;
    if (info == nullptr)
    {
        // No state of that name: the name may be an animation of the character itself.
        AnimCmd entry;
        entry.Name = cmd.Name.Get();
        entry.Flags = AnimInfo::F_BREAKABLE;
        entry.BlendTime = 0.3f;
        list.PushBack(entry);
    }
    else if ((info->Flags & AnimInfo::F_USE_RANDOM) != 0 && info->NumAnimations > 0)
    {
        // One animation is drawn by weight. With weights 1 and 3 the sum is 4, and a draw from the
        // middle of the range gives an r just under 2: the running sum 1 is not above it, 4 is, so
        // index 1 is taken. Negative weights count as 0.
        const int32_t n = std::min(info->NumAnimations, AnimInfo::MAX_CASCADE_ANIMATIONS);
        float sum = 0.0f;
        for (int32_t i = 0; i < n; ++i)
            sum += std::max(info->Animations[i].Probability, 0.0f);
        // The last animation is the choice when the weights sum to 0.
        int32_t pick = n - 1;
        if (sum > 0.0f)
        {
            // The factor keeps r below the sum even at the highest draw, so the strict comparison
            // in the loop finds an entry. Being strict, it also passes over a leading weight of 0
            // when r is 0.
            const float r = sum * (float(Rand()) / float(VESK_RAND_MAX)) * 0.99999f;
            float running = 0.0f;
            for (int32_t i = 0; i < n; ++i)
            {
                running += std::max(info->Animations[i].Probability, 0.0f);
                if (running > r)
                {
                    pick = i;
                    break;
                }
            }
        }
        else
            LogWarning("WARNING: Animation state <%s> chooses at random among weights that sum to 0",
                       info->Name.Get());
        const Animation& chosen = info->Animations[pick];
        list.PushBack(AnimCmd{chosen.Name.Get(), chosen.Flags, info->BlendTime, &chosen});
    }
    else
    {
        // A child named by the command plays ahead of the state's cascade, not instead of it, and
        // with its own blend time if the state lists it.
        if (const Animation* child = cmd.pAnimation)
        {
            const AnimInfo::Child* entry = info->FindChild(child->Name.Get());
            list.PushBack(AnimCmd{child->Name.Get(), child->Flags,
                                  entry != nullptr ? entry->ChildBlendTime : info->BlendTime, child});
        }
        const int32_t n = std::min(info->NumAnimations, AnimInfo::MAX_CASCADE_ANIMATIONS);
        for (int32_t i = 0; i < n; ++i)
            list.PushBack(AnimCmd{info->Animations[i].Name.Get(), info->Animations[i].Flags, info->BlendTime,
                                  &info->Animations[i]});
    }

    for (uint32_t i = 0; i < list.Size(); ++i)
    {
        const AnimCmd& entry = list[i];
        AC phase;
        phase.AnimationId = FindAnimationId(entry.Name);
        if (phase.AnimationId < 0)
        {
            LogWarning("WARINING: Can't identify animation <%s> for actor <%s>", cmd.Name.Get(),
                       ActorName(m_Actor));
            continue;
        }
        const Animation* record = entry.pAnim;
        // The command's time goes to the first entry only; the others pass -1, as transitions do.
        phase.Length = GetAnimationDuration(phase.AnimationId, i == 0 ? cmd.Time : -1.0f,
                                            record != nullptr ? record->FpsFactor : 1.0f);
        phase.StopTime = 0.0f;
        phase.FadeIn = entry.BlendTime;
        phase.FadeOut = -1.0f;
        phase.pInfo = info;
        phase.LevelObjectId = IdOf(cmd.LevelObjectId);
        phase.SoundName = cmd.SoundName;
        phase.ChairId = IdOf(cmd.ChairId);
        phase.EffectId = IdOf(cmd.EffectId);
        phase.LightId = IdOf(cmd.LightId);
        phase.SoundIndex = cmd.SoundIndex;
        phase.pAnim = record;
        TakeRecordFades(phase, record);
        if ((entry.Flags & AnimInfo::F_BREAKABLE) != 0)
            phase.Flags |= AC::F_BREAKABLE;
        if ((entry.Flags & AnimInfo::F_BREAKABLE_SYNCHRO_LOOP) != 0)
            phase.Flags |= AC::F_SYNCHRO_LOOP;
        const float play = GetPlayLength(phase.AnimationId);
        ApplyAnimationFlags(phase, entry.Flags, play);
        if ((cmd.CommandFlags & Steps::Command::CF_CANT_FIBER) != 0)
            phase.Flags |= AC::F_CANT_FIBER_WIRE;
        // With this flag the state's first animation counts as a transition in, and the edits
        // below treat it as one.
        if (i == 0 && info != nullptr && (info->Flags & AnimInfo::F_TRANSITION_OUT_ONLY) != 0)
            phase.Flags |= AC::F_TRANSITION_IN;
        // 255 leaves the length as it is. Any other count replaces it, even a time given by the
        // command: a play length of 2, a loop length of 1.5 and 3 loops give 2 + 1.5 * 3 = 6.5.
        if (record != nullptr && record->Loops != 255)
            phase.Length = play + GetLoopLength(phase.AnimationId) * float(record->Loops);
        queue.PushBack(phase);
    }

    if (info != nullptr && info->NumTransitionOut > 0)
    {
        // The fast way out needs the state's flag and also an NPC that is not relaxed or has its
        // own flag for it. The choice is made when the command is queued, not when the state is
        // left.
        const bool fast = (info->Flags & AnimInfo::F_FAST_TRANSITION_OUT) != 0 &&
                          (m_AttentionLevel != ATTENTION_RELAX || HasFlag(F_FAST_TRANSITION_OUT));
        if (fast)
            Steps::QueueTransitionAnimations(*this, queue, info->TransitionOutFast,
                                             info->NumTransitionOutFast, cmd, AC::F_TRANSITION_OUT);
        else
            Steps::QueueTransitionAnimations(*this, queue, info->TransitionOut, info->NumTransitionOut, cmd,
                                             AC::F_TRANSITION_OUT);
    }

    // If every animation name was unknown, nothing was added and index oldLength would lie past
    // the end. The timer goes to the first new phase and starts counting now, not when that phase
    // plays.
    if ((cmd.CommandFlags & Steps::Command::CF_AWAIT) != 0 && oldLength < queue.Size())
    {
        utility::LimitedTimer& await = queue[oldLength].AwaitTimer;
        await.SetLimit(cmd.AwaitTime);
        await.Start();
    }

    bool rebuilt = false;
    // The same state again: its transitions in are not played once more, and a transition out
    // that waits is dropped with the transitions right behind it.
    if (input.CurrentAnimInfo != nullptr && queue.Size() > 0)
    {
        // True only if old and new phases alike belong to the state that was in front before the
        // command; a single phase of another state leaves the work to the friend step.
        bool same = true;
        for (const AC& phase : queue)
            same = same && phase.pInfo == input.CurrentAnimInfo;
        if (same)
        {
            Steps::Queue fresh;
            bool seenOut = false;
            for (uint32_t i = 0; i < queue.Size(); ++i)
            {
                const AC& phase = queue[i];
                const bool playing = (phase.Flags & AC::F_PLAYING) != 0;
                if (!seenOut && (phase.Flags & AC::F_TRANSITION_OUT) != 0)
                {
                    seenOut = true;
                    if (playing)
                    {
                        fresh.PushBack(phase);
                        continue;
                    }
                    while (i + 1 < queue.Size() &&
                           (queue[i + 1].Flags & (AC::F_TRANSITION_IN | AC::F_TRANSITION_OUT)) != 0)
                        ++i;
                    continue;
                }
                if ((phase.Flags & AC::F_TRANSITION_IN) != 0)
                {
                    // A transition in is kept when the state has transitions out, because one that
                    // already plays may stand before it and the NPC then has to get back into the
                    // state. Without any, a waiting transition in is dropped.
                    if (playing || phase.pInfo == nullptr || phase.pInfo->NumTransitionOut > 0)
                        fresh.PushBack(phase);
                    continue;
                }
                fresh.PushBack(phase);
            }
            queue = fresh;
            rebuilt = true;
        }
    }

    // Friend states: the first pair of neighbouring phases of different states.
    if (!rebuilt)
        for (uint32_t j = 0; j + 1 < queue.Size(); ++j)
        {
            const AC& first = queue[j];
            // Only the first border between two states counts, as each path beyond this test
            // leaves the loop.
            if (first.pInfo == nullptr || first.pInfo == queue[j + 1].pInfo)
                continue;
            // Friends are found by name, so a state can also have a friend that is a plain
            // animation of the character and no state.
            const char* name = info != nullptr ? info->Name.Get() : cmd.Name.Get();
            const AnimInfo::Friend* pal = first.pInfo->FindFriend(name);
            if (pal == nullptr && first.pInfo != info)
                break;
            uint32_t start = queue.Size();
            // For a command without a state, info is null and this finds the first phase that has
            // no state either.
            for (uint32_t k = 0; k < queue.Size(); ++k)
                if (queue[k].pInfo == info)
                {
                    start = k;
                    break;
                }
            if (start == queue.Size())
                break; // no phase of the command's state: the queue stays as it is
            // first refers into queue, so what is needed from it has to be read before queue is
            // replaced below.
            float fade = pal != nullptr ? pal->FriendBlendTime : first.FadeIn;
            if (pal != nullptr && !(fade > 0.0f))
            {
                // A friend without a blend time of its own blends as the state it comes from.
                LogWarning("WARNING: Friend <%s> of animation state <%s> has no blend time above 0",
                           pal->Name.Get(), first.pInfo->Name.Get());
                fade = first.FadeIn;
            }
            Steps::Queue fresh;
            for (uint32_t k = 0; k < start; ++k)
            {
                const AC& phase = queue[k];
                if ((phase.Flags & AC::F_TRANSITION_OUT) != 0 && (phase.Flags & AC::F_PLAYING) == 0)
                    continue;
                fresh.PushBack(phase);
            }
            // These go straight into the new queue. They are marked as transitions in of the
            // command's state, so the filter in the next loop would remove them if they stood in
            // the old one.
            if (pal != nullptr)
                Steps::QueueTransitionAnimations(
                    *this, fresh, pal->Transitions,
                    std::min(pal->NumTransitions, AnimInfo::MAX_FRIEND_TRANSITIONS), cmd,
                    AC::F_BREAKABLE | AC::F_TRANSITION_IN);
            for (uint32_t k = start; k < queue.Size(); ++k)
            {
                AC phase = queue[k];
                if (phase.pInfo == info && (phase.Flags & AC::F_TRANSITION_IN) != 0 &&
                    (phase.Flags & AC::F_PLAYING) == 0)
                    continue;
                // The friend's blend time replaces the fade in, then a fade set by the record
                // itself takes over again.
                phase.FadeIn = fade;
                TakeRecordFades(phase, phase.pAnim);
                fresh.PushBack(phase);
            }
            queue = fresh;
            rebuilt = true;
            break;
        }

    if (!rebuilt && (cmd.CommandFlags & Steps::Command::CF_FULL_ANIM) == 0)
        CollapseTransitions();

    // An animation that starts at once cuts every phase in front of it.
    if (info != nullptr)
    {
        // The last such phase decides: at index 2 it marks phases 0 and 1, new ones included.
        // Without one, last stays -1 and the marking loop does not run.
        int32_t last = -1;
        for (uint32_t k = 0; k < queue.Size(); ++k)
            if (queue[k].pAnim != nullptr &&
                (queue[k].pAnim->SpecialFlags & AnimInfo::SF_IMMEDIATE_START) != 0)
                last = int32_t(k);
        for (int32_t k = 0; k < last; ++k)
            queue[uint32_t(k)].Flags |= AC::F_STOPPING;
    }
    return true;
}

void BaseNPC::CollapseTransitions()
{
    // Three passes take out transitions that undo each other. A waiting phase is erased, while one
    // that already plays is only marked F_STOPPING. An in-state id of -1 skips all three passes.
    AnimationState& state = m_AnimationState;
    if (state.InStateAnimationId == -1)
        return;
    Steps::Queue& queue = state.AnimationQueue;
    auto playing = [](const AC& phase) { return (phase.Flags & AC::F_PLAYING) != 0; };
    auto stopBoth = [&](uint32_t j)
    {
        queue[j].Flags |= AC::F_STOPPING;
        queue[j + 1].Flags |= AC::F_STOPPING;
    };
    // A reversed transition out followed by the transition in of the same animation.
    for (bool again = true; again;)
    {
        // Removing a pair can bring the next one together: in R2 R1 I1 I2 the inner two go first,
        // then R2 meets I2 and both go. Each repeat has removed two phases, so the loop ends.
        again = false;
        for (uint32_t j = 0; j + 1 < queue.Size(); ++j)
        {
            const AC& a = queue[j];
            const AC& b = queue[j + 1];
            if ((a.Flags & (AC::F_TRANSITION_OUT | AC::F_REVERSED)) !=
                    (AC::F_TRANSITION_OUT | AC::F_REVERSED) ||
                (b.Flags & AC::F_TRANSITION_IN) == 0 || a.AnimationId != b.AnimationId)
                continue;
            if (playing(a))
                stopBoth(j);
            else
            {
                // The higher index goes first, since erasing j would move its neighbour down. a
                // and b refer into the queue and must not be used after this.
                queue.Erase(j + 1);
                queue.Erase(j);
                again = true;
            }
            break;
        }
    }
    // A transition out right before the transition into the state the NPC is in.
    for (uint32_t j = 0; j + 1 < queue.Size(); ++j)
    {
        const AC& a = queue[j];
        const AC& b = queue[j + 1];
        if ((a.Flags & AC::F_TRANSITION_OUT) == 0 || (b.Flags & AC::F_TRANSITION_IN) == 0 ||
            b.AnimationId != state.InStateAnimationId)
            continue;
        if (!playing(a))
        {
            queue.Erase(j + 1);
            queue.Erase(j);
            break;
        }
        stopBoth(j);
    }
    // A transition into the state the NPC is already in.
    for (uint32_t j = 0; j + 1 < queue.Size(); ++j)
    {
        // The loop ends before the last phase, so a transition in at the very end stays and this
        // pass cannot empty the queue.
        AC& a = queue[j];
        if ((a.Flags & AC::F_TRANSITION_IN) == 0 || a.AnimationId != state.InStateAnimationId)
            continue;
        if (playing(a))
        {
            a.Flags |= AC::F_STOPPING;
            continue;
        }
        queue.Erase(j);
        break;
    }
}

bool BaseNPC::FindEventTransition(const char* eventName, EventTransition* out) const
{
    // Only a query: out is written after the last test has passed, so on false the caller's struct
    // is unchanged.
    if (eventName == nullptr)
    {
        LogWarning("WARNING: An NPC is asked for the answer to an event without a name");
        return false;
    }
    const AnimationState& state = m_AnimationState;
    if ((m_BaseActorState.StateWord & AS_CUSTOM_ANIMATION) == 0 || IsPlayingFiniteAnimation() ||
        state.AnimationQueue.Size() == 0)
        return false;
    AnimationConfigurator* configurator = Steps::Configurator(*this);
    if (configurator == nullptr)
        return false;
    Steps::Input input;
    Steps::GetAnimationSelectionState(*this, input);
    if (input.CurrentAnimInfo == nullptr)
        return false;
    const char* text = configurator->ChooseEventCommand(StringToFourCC(eventName), input);
    if (text == nullptr)
        return false;
    // The command is read with the NPC's own selection input, as the answer to the event would
    // be (the event's handler runs the same text as an animation command): a state with variants
    // then answers with the variant this NPC would play, not with its first one.
    Steps::Command cmd;
    // Stricter than running the command, which goes on with any result but -1 and -2. The
    // animation count has to be tested because Animations[0] is read below.
    if (configurator->ProcessCommand(text, cmd, &input) != 1 || cmd.pInfo == nullptr ||
        cmd.pInfo->NumAnimations <= 0)
        return false;
    const AnimInfo* info = cmd.pInfo;
    const char* name =
        cmd.pAnimation != nullptr ? cmd.pAnimation->Name.Get() : info->Animations[0].Name.Get();
    const int32_t id = FindAnimationId(name);
    if (id < 0)
        return false;
    // out may be null when the caller only wants to know whether there is an answer.
    if (out != nullptr)
    {
        out->Duration = GetAnimationDuration(id, -1.0f, info->Animations[0].FpsFactor);
        out->AnimationName = name;
        out->pAnimation = &info->Animations[0];
        out->pInfo = info;
        out->EventName = eventName;
        out->Valid = 1;
    }
    return true;
}

} // namespace Vesk::kavrel::ai
