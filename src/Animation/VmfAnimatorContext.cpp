// The animation player of one instance: slots per blender, fades, channels, transitions, the
// pending request, synchronised starts, the per-frame update and its callbacks, and the queries.
#include "Animation/VmfAnimator.h"

#include "Core/Log.h"

#include <cmath>
#include <cstring>

namespace Vesk
{
namespace
{

using Context = VmfAnimator::Context;
using AnimSlot = Context::AnimSlot;
using BlenderContext = Context::BlenderContext;

// Each blender has this many slots, and every slot is either in the blender's playing list or on
// its stack of free slots. Arrays in this code that hold one entry per slot of a blender are sized
// by it.
constexpr int32_t kSlots = BlenderContext::MAX_ANIMATIONS;
// Fades up to this long, in the unit of the update step, start at full weight at once unless the
// slot copies a synchronised one.
constexpr float kInstantFade = 0.0001f;

// Frames over a rate as seconds; a slot that does not move (rate 0) has taken none.
float FramesToSeconds(float frames, float rate)
{
    // The sign of the rate is dropped, so only the sign of the frame distance carries into the
    // result: 15 frames at a rate of 30 or -30 give 0.5.
    return rate != 0.0f ? frames / std::fabs(rate) : 0.0f;
}

// A section of zero length yields 0 instead of a division by zero, which the phase queries rely
// on.
float Ratio(float a, float b)
{
    return b != 0.0f ? a / b : 0.0f;
}

// Where the notifications of a loop's lap begin: the first node inside the loop section.
const VmfAnimator::Notification* LapCursor(const VmfAnimator::Animation& a, bool reverse)
{
    // Relies on the order of the lists: ascending frames in the forward list, descending in the
    // reverse one. With a loop from 120 to 180, a forward lap skips a node at 100 and begins at
    // one at 120. Null means the lap has nothing to report.
    const VmfAnimator::Notification* n = reverse ? a.m_ReverseNotify : a.m_ForwardNotify;
    while (n != nullptr && (reverse ? n->m_Frame > a.m_LoopEnd : n->m_Frame < a.m_LoopStart))
        n = n->m_Next;
    return n;
}

// The state is a set of bits, so the order of the tests decides the word. A slot that is fading in
// also has the playing bit and must be caught before it. The paused bit is not shown.
const char* StateName(int32_t state)
{
    if (state & Context::STATE_STOPPED)
        return "stoped";
    if (state & Context::STATE_FADEOUT)
        return "fadeout";
    if (state & Context::STATE_FADEIN)
        return "fadein";
    if (state & Context::STATE_PLAYING)
        return "playing";
    return "unknown";
}

} // namespace

// --- Binding and clearing -----------------------------------------------------------------------

Context::~Context()
{
    FreeBlenders();
}

// The pointers and counts are reset as well, so a second call, such as the destructor after
// ClearAll, deletes only nulls. No stop callback is made for slots still playing.
void Context::FreeBlenders()
{
    delete[] m_BlenderContexts;
    delete[] m_Hints;
    delete[] m_Stopped;
    delete[] m_Transitions;
    delete[] m_NotifyRuns;
    m_BlenderContexts = nullptr;
    m_Hints = nullptr;
    m_Stopped = nullptr;
    m_Transitions = nullptr;
    m_NotifyRuns = nullptr;
    m_NumBlenders = 0;
    m_NumAnimationHints = 0;
}

void Context::ClearAll()
{
    FreeBlenders();
    m_Animator = nullptr;
    m_StopedNotify = nullptr;
    m_StopUser = nullptr;
    m_StopParam = 0;
    m_FuncNotification = nullptr;
    m_EventUser = nullptr;
    m_Speed = 1.0f;
    m_Paused = 0;
    m_ExecuteUpdate = 0;
    m_NumStopped = m_NumTransitions = m_NumNotifyRuns = 0;
    m_Reporting = 0;
}

// Forgets the playing list without reporting it and rebuilds the free stack. Slots are pushed from
// last to first, so the first pop hands out m_Slots[0].
void Context::ResetBlenderContext(BlenderContext& bc)
{
    bc.AnimsStart = bc.AnimsEnd = nullptr;
    for (int32_t c = 0; c < MAX_TRANSITION_CHANNELS; ++c)
    {
        bc.m_QueuedTransition[c] = -1;
        bc.m_QueuedFlags[c] = 0;
    }
    ClearPending(bc);
    bc.NumFreeAnimations = 0;
    for (int32_t k = kSlots - 1; k >= 0; --k)
        bc.m_FreeSlots[bc.NumFreeAnimations++] = &bc.m_Slots[k];
}

// m_NumBlenders and the context array must be set up before this runs, because the synchroniser is
// resolved to a pointer into that array. The context it points to may itself be initialised later.
void Context::InitBlenderContext(int32_t index, uint16_t* hints, int32_t hintsPerSlot)
{
    BlenderContext& bc = m_BlenderContexts[index];
    const Blender& blender = m_Animator->m_Blenders[index];
    bc.m_Active = blender.m_Active;
    bc.m_Blender = &blender;
    ResetBlenderContext(bc);
    const int32_t sync = blender.m_Synchronizer;
    // An index outside the blenders means no synchroniser, and PlayAnimation then ignores
    // PLAY_SYNCHRONIZE for this blender.
    bc.m_Synchronizer = sync >= 0 && sync < m_NumBlenders ? &m_BlenderContexts[sync] : nullptr;
    bc.m_HintsPerSlot = hints != nullptr ? hintsPerSlot : 0;
    for (int32_t k = 0; k < kSlots; ++k)
    {
        // The slot is overwritten in place, so the addresses already on the free stack stay valid.
        bc.m_Slots[k] = AnimSlot();
        // The slots share one block of hints, cut into equal pieces: with 40 hints per slot, slot
        // 2 starts at entry 80.
        bc.m_Slots[k].m_Hints = hints != nullptr ? hints + size_t(k) * size_t(hintsPerSlot) : nullptr;
    }
}

// An animation of -1 is what marks the request as empty. Fade, flags, weight and speed keep their
// old values and mean nothing until the next request fills them.
void Context::ClearPending(BlenderContext& bc)
{
    bc.m_PendingAnim = -1;
    bc.m_PendingNotify = nullptr;
    bc.m_PendingUser = nullptr;
    bc.m_PendingParam = 0;
}

// Only the links are reset; everything else still holds the values of the slot's previous use, so
// PlayAnimation has to fill in each field it depends on.
AnimSlot* Context::PopFreeSlot(BlenderContext& bc)
{
    if (bc.NumFreeAnimations <= 0)
        return nullptr;
    AnimSlot* slot = bc.m_FreeSlots[--bc.NumFreeAnimations];
    slot->m_Next = slot->m_Prev = nullptr;
    return slot;
}

// The slot's fields are left alone, so a caller can still read its stop callback after the push,
// as long as nothing has popped the slot again. It must already be out of the playing list.
void Context::PushFreeSlot(BlenderContext& bc, AnimSlot* slot)
{
    VESK_ASSERT(bc.NumFreeAnimations < kSlots);
    bc.m_FreeSlots[bc.NumFreeAnimations++] = slot;
}

// Handles a slot at either end by moving the list's own pointers, so the slot must really belong
// to this blender's list.
void Context::Unlink(BlenderContext& bc, AnimSlot* slot)
{
    if (slot->m_Prev != nullptr)
        slot->m_Prev->m_Next = slot->m_Next;
    else
        bc.AnimsStart = slot->m_Next;
    if (slot->m_Next != nullptr)
        slot->m_Next->m_Prev = slot->m_Prev;
    else
        bc.AnimsEnd = slot->m_Prev;
    slot->m_Next = slot->m_Prev = nullptr;
}

// New slots go to the tail, which keeps the list in the order of starting. Newest depends on this
// when it searches backwards.
void Context::Append(BlenderContext& bc, AnimSlot* slot)
{
    slot->m_Prev = bc.AnimsEnd;
    slot->m_Next = nullptr;
    if (bc.AnimsEnd != nullptr)
        bc.AnimsEnd->m_Next = slot;
    else
        bc.AnimsStart = slot;
    bc.AnimsEnd = slot;
}

// --- Settings and lookups -----------------------------------------------------------------------

void Context::SetNotifyCallback(int32_t kind, StopCallback callback, void* user, int32_t parameter)
{
    // The callback is kept as a setting for later starts: PlayAnimation copies it into the slot,
    // so slots already playing keep the one they were started with.
    if (kind != 1)
        return;
    m_StopedNotify = callback;
    m_StopUser = user;
    m_StopParam = parameter;
}

void Context::SetEventCallback(EventCallback callback, void* user)
{
    m_FuncNotification = callback;
    m_EventUser = user;
}

// Only stores what follows on the channel. It starts when an armed slot of that channel reaches
// its transition point in Update, or when StopAnimation ends such a slot early. An animation of -1
// empties the entry.
void Context::SetChannelTransition(int32_t blender, int32_t channel, int32_t animation, int32_t flags)
{
    if (blender == -1)
        return;
    VESK_ASSERT(blender < m_NumBlenders);
    VESK_ASSERT(channel < MAX_TRANSITION_CHANNELS);
    m_BlenderContexts[blender].m_QueuedTransition[channel] = animation;
    m_BlenderContexts[blender].m_QueuedFlags[channel] = flags;
}

int32_t Context::FindBlender(const char* name) const
{
    // A null name ends the loop before the first comparison and gives -1, like an unknown name.
    for (int32_t i = 0; name != nullptr && i < m_NumBlenders; ++i)
        if (faststricmp(m_BlenderContexts[i].m_Blender->m_Name, name))
            return i;
    return -1;
}

int32_t Context::FindAnimation(const char* name) const
{
    VESK_ASSERT(m_Animator);
    return m_Animator->FindAnimation(name);
}

const VmfAnimator::Animation* Context::GetAnimationInfo(int32_t animation) const
{
    VESK_ASSERT(m_Animator);
    VESK_ASSERT(animation >= 0 && animation < m_Animator->m_NumAnims);
    return &m_Animator->m_Animations[animation];
}

bool Context::IsAnimationLooped(int32_t animation) const
{
    // The test for -1 comes first because GetAnimationInfo asserts on it; this lets the result of
    // a failed lookup be passed straight in.
    return animation != -1 && GetAnimationInfo(animation)->IsLooped();
}

const BlenderContext& Context::Checked(int32_t blender) const
{
    VESK_ASSERT(blender >= 0 && blender < m_NumBlenders);
    return m_BlenderContexts[blender];
}

// Searches from the tail, so when an animation or channel is present several times, for instance
// during a crossfade, the one started last answers. Null when no slot passes the test.
template <class Test> const AnimSlot* Context::Newest(int32_t blender, Test test) const
{
    for (const AnimSlot* s = Checked(blender).AnimsEnd; s != nullptr; s = s->m_Prev)
        if (test(*s))
            return s;
    return nullptr;
}

// --- Playing and stopping -----------------------------------------------------------------------

void Context::ArmTransition(AnimSlot& slot, float fade)
{
    // The first arming wins; a later one has no effect until the transition has fired or been
    // cancelled.
    if (slot.m_Transition)
        return;
    slot.m_Transition = 1;
    slot.m_TransitionFade = fade;
    slot.m_TransitionPoint = slot.m_Reverse ? slot.m_Anim->m_StartFrame + slot.m_Rate * fade
                                            : slot.m_Anim->m_EndFrame - slot.m_Rate * fade;
}

// Takes a free slot, or reclaims one that is ending, or else keeps the request as the blender's
// single pending one, which StartPending plays after an update has freed a slot. True therefore
// means accepted, not necessarily playing. Must not be called during the walk in Update, since it
// changes the list being walked.
bool Context::PlayAnimation(int32_t blender, int32_t animation, float fadeTime, int32_t flags, float weight,
                            int32_t channel, float transitionFade, float startPhase)
{
    if (blender == -1 || animation == -1)
        return false;
    VESK_ASSERT(m_Animator);
    VESK_ASSERT(blender < m_NumBlenders);
    VESK_ASSERT(m_ExecuteUpdate == false);
    VESK_ASSERT(animation >= 0 && animation < m_Animator->m_NumAnims);
    VESK_ASSERT(channel >= 0 && channel < MAX_TRANSITION_CHANNELS);
    BlenderContext& bc = m_BlenderContexts[blender];

    // A start that finds a free slot supersedes a request still waiting, which is dropped without
    // its callback.
    if (bc.NumFreeAnimations > 0)
        ClearPending(bc);
    else
    {
        // Reclaim the faintest slot that is on its way out, the newest of equal weights.
        AnimSlot* faintest = nullptr;
        float bound = 10000.0f;
        // Slots that are neither fading out nor stopped are not candidates, so a running animation
        // is not cut off by a new one. The strict comparison while going from tail to head is what
        // keeps the newest of equal weights.
        for (AnimSlot* s = bc.AnimsEnd; s != nullptr; s = s->m_Prev)
            if ((s->m_State & (STATE_FADEOUT | STATE_STOPPED)) && s->m_Weight < bound)
            {
                bound = s->m_Weight;
                faintest = s;
            }
        if (faintest != nullptr)
        {
            Unlink(bc, faintest);
            PushFreeSlot(bc, faintest);
            // The slot is already free here, so the callback may start an animation itself and use
            // it up. This is why the number of free slots is tested again below.
            if (faintest->m_StopNotify != nullptr)
                faintest->m_StopNotify(this, faintest->m_AnimID, faintest->m_StopUser, faintest->m_StopParam);
        }
    }

    if (bc.NumFreeAnimations == 0)
    {
        LogPrintf("WARNING: Not enough animation slots to run animation <%s>",
                  m_Animator->m_Animations[animation].GetID());
        // The old request is copied out before it is overwritten, and its callback runs last, when
        // the new request is completely stored; the callback may call PlayAnimation, which touches
        // the same fields.
        const int32_t skipped = bc.m_PendingAnim;
        const StopCallback skippedNotify = bc.m_PendingNotify;
        void* const skippedUser = bc.m_PendingUser;
        const int32_t skippedParam = bc.m_PendingParam;
        bc.m_PendingAnim = animation;
        bc.m_PendingFade = fadeTime;
        bc.m_PendingFlags = flags;
        bc.m_PendingWeight = weight;
        // The speed and the stop callback are context settings that may change before a slot
        // becomes free, so their present values are kept with the request.
        bc.m_PendingSpeed = m_Speed;
        bc.m_PendingNotify = m_StopedNotify;
        bc.m_PendingUser = m_StopUser;
        bc.m_PendingParam = m_StopParam;
        if (skipped != -1)
        {
            LogPrintf("WARNING: Animation skiped <%s> because not enought animation slots to run it",
                      m_Animator->m_Animations[animation].GetID());
            if (skippedNotify != nullptr)
                skippedNotify(this, skipped, skippedUser, skippedParam);
        }
        return true;
    }

    AnimSlot& slot = *PopFreeSlot(bc);
    slot.m_HintsValid = -1;
    const bool reverse = (flags & PLAY_REVERSE) != 0;
    const AnimSlot* model = nullptr;
    // Looks in the synchroniser for the oldest running slot with the same animation and direction.
    // If there is none, the animation starts by itself as if the flag were not set.
    if ((flags & PLAY_SYNCHRONIZE) && bc.m_Synchronizer != nullptr)
        for (const AnimSlot* s = bc.m_Synchronizer->AnimsStart; s != nullptr && model == nullptr; s = s->m_Next)
            if (s->m_AnimID == animation && s->IsRunning() && (s->m_Reverse != 0) == reverse)
                model = s;
    const Animation& anim = m_Animator->m_Animations[animation];
    if (model != nullptr)
    {
        // Copying time, rate, loop state and notification cursor puts both slots at the same
        // place, advancing by the same amount per step. The start phase and the current speed have
        // no effect in this case.
        slot.m_InLoop = model->m_InLoop;
        slot.m_Time = model->m_Time;
        slot.m_Anim = model->m_Anim;
        slot.m_AnimID = model->m_AnimID;
        slot.m_Rate = model->m_Rate;
        slot.m_Reverse = model->m_Reverse;
        slot.m_NotifyCursor = model->m_NotifyCursor;
    }
    else
    {
        slot.m_AnimID = animation;
        slot.m_Anim = &anim;
        slot.m_Rate = anim.m_FPS * m_Speed;
        slot.m_InLoop = 0;
        slot.m_Reverse = reverse ? 1 : 0;
        if (startPhase > 0.0f)
        {
            // The phase covers the loop section when there is one: a loop from 120 to 180 with a
            // phase of 0.25 starts at frame 135. A phase of 0 or less means the natural beginning,
            // which is the end frame in reverse.
            const float a = anim.IsLooped() ? anim.m_LoopStart : anim.m_StartFrame;
            const float b = anim.IsLooped() ? anim.m_LoopEnd : anim.m_EndFrame;
            slot.m_Time = a + startPhase * (b - a);
        }
        else
            slot.m_Time = reverse ? anim.m_EndFrame : anim.m_StartFrame;
        slot.m_NotifyCursor = reverse ? anim.m_ReverseNotify : anim.m_ForwardNotify;
    }
    slot.m_FadeTime = fadeTime;
    slot.m_FadeElapsed = 0.0f;
    // The weight passed in is the target of the fade-in. Update scales it by the elapsed share of
    // the fade to get m_Weight.
    slot.m_StartWeight = weight;
    slot.m_Transition = 0;
    slot.m_Channel = uint8_t(channel);
    slot.m_StopNotify = m_StopedNotify;
    slot.m_StopUser = m_StopUser;
    slot.m_StopParam = m_StopParam;
    // A synchronised slot fades for any positive time, while one that starts fresh treats the
    // tiniest fades as none.
    if (fadeTime <= (model != nullptr ? 0.0f : kInstantFade))
    {
        slot.m_State = STATE_PLAYING;
        slot.m_Weight = weight;
    }
    else
    {
        slot.m_State = STATE_FADEIN | STATE_PLAYING;
        slot.m_Weight = 0.0f;
    }
    // Stays at zero until the next Update has weighed the channels against each other.
    slot.m_EffectiveWeight = 0.0f;
    Append(bc, &slot);
    // Arming comes after the rate, direction and animation are set, because the transition point
    // is computed from them.
    if (transitionFade > 0.0f)
        ArmTransition(slot, transitionFade);
    return true;
}

bool Context::PlayAnimationWithTransition(int32_t blender, int32_t animation, float fadeTime, int32_t flags,
                                          int32_t next, float transitionTime, int32_t nextFlags, int32_t channel)
{
    if (blender == -1)
        return false;
    VESK_ASSERT(channel >= 0 && channel < MAX_TRANSITION_CHANNELS);
    // Must come before the start: StopChannel works by channel and would otherwise stop the new
    // slot too. Since it also clears the queue, the next animation is stored only further down. If
    // the start is refused, the channel has still been stopped.
    StopChannel(blender, fadeTime, channel, true);
    if (!PlayAnimation(blender, animation, fadeTime, flags, 1.0f, channel))
        return false;
    BlenderContext& bc = m_BlenderContexts[blender];
    VESK_ASSERT(bc.AnimsEnd);
    if (bc.AnimsEnd != nullptr)
        ArmTransition(*bc.AnimsEnd, transitionTime);
    bc.m_QueuedTransition[channel] = next;
    bc.m_QueuedFlags[channel] = nextFlags;
    return true;
}

// Ends the oldest slot of this animation on the channel that has not stopped yet, and does nothing
// when there is none. The slot is not released here: Update removes it later and reports its stop
// callback then.
void Context::StopAnimation(int32_t blender, int32_t animation, float fadeTime, int32_t channel)
{
    if (blender == -1)
        return;
    VESK_ASSERT(blender < m_NumBlenders);
    VESK_ASSERT(m_ExecuteUpdate == false);
    BlenderContext& bc = m_BlenderContexts[blender];
    AnimSlot* slot = bc.AnimsStart;
    while (slot != nullptr && (slot->m_AnimID != animation || slot->m_Channel != channel || slot->IsStopped()))
        slot = slot->m_Next;
    if (slot == nullptr)
        return;
    if (!(slot->m_State & STATE_FADEOUT))
        slot->m_FadeElapsed = 0.0f;
    slot->m_StartWeight = slot->m_Weight;
    slot->m_FadeTime = fadeTime;
    const bool armed = slot->m_Transition != 0;
    slot->m_Transition = 0;
    // A fade-out replaces the fade-in but leaves the playing bit, so the animation keeps moving
    // while it disappears. Without a fade the slot is only marked, and the next update of an
    // active blender frees it.
    slot->m_State = fadeTime <= 0.0f ? STATE_STOPPED : ((slot->m_State & ~STATE_FADEIN) | STATE_FADEOUT);
    // The slot was just disarmed and will not reach its transition point, so what was queued
    // behind it starts now, fading in over the same time. The entry is emptied first so that it
    // cannot start twice.
    if (armed && channel >= 0 && channel < MAX_TRANSITION_CHANNELS && bc.m_QueuedTransition[channel] != -1)
    {
        const int32_t queued = bc.m_QueuedTransition[channel];
        bc.m_QueuedTransition[channel] = -1;
        PlayAnimation(blender, queued, fadeTime, bc.m_QueuedFlags[channel] | PLAY_SYNCHRONIZE, 1.0f, 0);
    }
}

void Context::StopChannel(int32_t blender, float fadeTime, int32_t channel, bool clearQueued)
{
    if (blender == -1)
        return;
    VESK_ASSERT(blender < m_NumBlenders);
    VESK_ASSERT(m_ExecuteUpdate == false);
    VESK_ASSERT(channel >= 0 && channel < MAX_TRANSITION_CHANNELS);
    BlenderContext& bc = m_BlenderContexts[blender];
    for (AnimSlot* s = bc.AnimsStart; s != nullptr; s = s->m_Next)
    {
        // Slots that are already ending keep their own fades.
        if (s->m_Channel != channel || !s->IsRunning())
            continue;
        // The fade starts from the present weight, so a slot stopped at 0.4 during its fade-in
        // goes down from 0.4 instead of jumping to its full weight first.
        s->m_StartWeight = s->m_Weight;
        s->m_FadeElapsed = 0.0f;
        s->m_FadeTime = fadeTime;
        s->m_State = fadeTime <= 0.0f ? STATE_STOPPED : ((s->m_State & ~STATE_FADEIN) | STATE_FADEOUT);
        // Without clearQueued an armed slot that is fading keeps its transition, and can still
        // start the queued animation if it reaches the point before the fade ends.
        if (clearQueued)
        {
            s->m_Transition = 0;
            bc.m_QueuedTransition[channel] = -1;
        }
    }
}

// Takes the slots out at once, without a fade and without waiting for Update; a blender of -1
// means all of them. The callbacks of one blender run before the next one is searched.
void Context::RemoveAnimation(int32_t animation, int32_t blender)
{
    VESK_ASSERT(m_ExecuteUpdate == false);
    for (int32_t b = 0; b < m_NumBlenders; ++b)
    {
        if (blender != -1 && b != blender)
            continue;
        BlenderContext& bc = m_BlenderContexts[b];
        // The slots are taken first: their callbacks may start the animation again.
        AnimSlot* found[kSlots];
        int32_t n = 0;
        for (AnimSlot* s = bc.AnimsStart; s != nullptr; s = s->m_Next)
            if (s->m_AnimID == animation)
                found[n++] = s;
        StoppedRecord ended[kSlots];
        for (int32_t i = 0; i < n; ++i)
        {
            Unlink(bc, found[i]);
            PushFreeSlot(bc, found[i]);
            // The callback data is copied because the slots are free now, and an animation started
            // by one of the callbacks could overwrite them.
            ended[i] = {b, found[i]->m_AnimID, found[i]->m_StopNotify, found[i]->m_StopUser, found[i]->m_StopParam};
        }
        for (int32_t i = 0; i < n; ++i)
            if (ended[i].Notify != nullptr)
                ended[i].Notify(this, ended[i].Animation, ended[i].User, ended[i].Param);
    }
}

// Drops everything that plays without fades and without stop callbacks, unlike RemoveAnimation.
void Context::ClearBlender(int32_t blender)
{
    VESK_ASSERT(blender >= 0 && blender < m_NumBlenders);
    BlenderContext& bc = m_BlenderContexts[blender];
    for (AnimSlot* s = bc.AnimsStart; s != nullptr;)
    {
        // The successor has to be read before the links are wiped.
        AnimSlot* next = s->m_Next;
        s->m_Next = s->m_Prev = nullptr;
        PushFreeSlot(bc, s);
        s = next;
    }
    // Holds because each slot is either listed or free; a failure means a slot was lost or
    // released twice.
    VESK_ASSERT(bc.NumFreeAnimations == BlenderContext::MAX_ANIMATIONS);
    bc.AnimsStart = bc.AnimsEnd = nullptr;
    for (int32_t c = 0; c < MAX_TRANSITION_CHANNELS; ++c)
        bc.m_QueuedTransition[c] = -1;
}

void Context::ClearAllBlenders()
{
    for (int32_t b = 0; b < m_NumBlenders; ++b)
        if (m_BlenderContexts[b].AnimsStart != nullptr)
            ClearBlender(b);
}

// Applies to every slot of the animation in all blenders. The bit is added to the state, so the
// slot's other bits survive the pause. Only time stands still: Update still carries on a fade.
void Context::SetAnimationPaused(int32_t animation, bool paused)
{
    for (int32_t b = 0; b < m_NumBlenders; ++b)
        for (AnimSlot* s = m_BlenderContexts[b].AnimsStart; s != nullptr; s = s->m_Next)
            if (s->m_AnimID == animation)
                s->m_State = paused ? (s->m_State | STATE_PAUSED) : (s->m_State & ~STATE_PAUSED);
}

void Context::SetAnimationWeight(int32_t animation, float weight)
{
    for (int32_t b = 0; b < m_NumBlenders; ++b)
        for (AnimSlot* s = m_BlenderContexts[b].AnimsStart; s != nullptr; s = s->m_Next)
            if (s->m_AnimID == animation)
                s->m_StartWeight = s->m_Weight = weight;
}

AnimSlot* Context::SetAnimationTime(int32_t blender, int32_t animation, float frames, bool loopRelative)
{
    // Newest is const so that the queries can share it. The slot belongs to this non-const
    // context, so it may be written through the cast.
    AnimSlot* slot = const_cast<AnimSlot*>(
        Newest(blender, [&](const AnimSlot& s) { return s.m_AnimID == animation && s.IsRunning(); }));
    if (slot == nullptr)
        return nullptr;
    const Animation& a = *slot->m_Anim;
    if (loopRelative && a.IsLooped())
        slot->m_Time = std::fmin(a.m_LoopStart + frames, a.m_LoopEnd);
    else
    {
        // Frames beyond the end frame continue in the loop section. With a start of 0, an end of
        // 100 and a loop from 120 to 180, 130 frames lead to 120 + 130 - 100 = 150. The result is
        // capped at the loop end, not wrapped; without a loop it stays at the end frame.
        slot->m_Time = a.m_StartFrame + frames;
        if (slot->m_Time > a.m_EndFrame)
            slot->m_Time = a.IsLooped() ? std::fmin(a.m_LoopStart + frames - (a.m_EndFrame - a.m_StartFrame), a.m_LoopEnd)
                                        : a.m_EndFrame;
    }
    return slot;
}

AnimSlot* Context::SetAnimationPhase(int32_t blender, int32_t animation, float phase, bool loopRelative)
{
    AnimSlot* slot =
        const_cast<AnimSlot*>(Newest(blender, [&](const AnimSlot& s) { return s.m_AnimID == animation; }));
    if (slot == nullptr)
        return nullptr;
    const Animation& a = *slot->m_Anim;
    if (loopRelative && a.IsLooped())
    {
        slot->m_Time = std::fmin(a.m_LoopStart + phase * (a.m_LoopEnd - a.m_LoopStart), a.m_LoopEnd);
        // Tells StepTime that the first pass is over, so the next wrap is measured at the edge of
        // the loop section and not at the end of the animation.
        slot->m_InLoop = 1;
    }
    else
        slot->m_Time = std::fmin(a.m_StartFrame + phase * (a.m_EndFrame - a.m_StartFrame), a.m_EndFrame);
    return slot;
}

// --- Queries ------------------------------------------------------------------------------------

int32_t Context::GetChannelAnimation(int32_t blender, int32_t channel) const
{
    const AnimSlot* s = Newest(blender, [&](const AnimSlot& s) { return s.m_Channel == channel && s.IsRunning(); });
    return s != nullptr ? s->m_AnimID : -1;
}

int32_t Context::GetCurrentAnimation(int32_t blender) const
{
    const AnimSlot* s = Newest(blender, [](const AnimSlot& s) { return s.IsRunning(); });
    return s != nullptr ? s->m_AnimID : -1;
}

// Picks the highest channel, which is also the one that Update lets cover the others. Slots that
// are fading out count too. The time is written only when an animation is found.
int32_t Context::GetTopAnimation(int32_t blender, float& time) const
{
    const AnimSlot* top = nullptr;
    // Going backwards with a strict comparison keeps the newest slot among those of the same
    // channel.
    for (const AnimSlot* s = Checked(blender).AnimsEnd; s != nullptr; s = s->m_Prev)
        if (!s->IsStopped() && (top == nullptr || s->m_Channel > top->m_Channel))
            top = s;
    if (top == nullptr)
        return -1;
    time = top->m_Time;
    return top->m_AnimID;
}

const VmfAnimator::Animation* Context::GetChannelAnimationInfo(int32_t blender, int32_t channel, float& time) const
{
    const AnimSlot* s = Newest(blender, [&](const AnimSlot& s) { return s.m_Channel == channel && s.IsRunning(); });
    if (s == nullptr)
        return nullptr;
    time = s->m_Time;
    return s->m_Anim;
}

float Context::GetChannelPhase(int32_t blender, int32_t channel, bool loopRelative) const
{
    const AnimSlot* s = Newest(blender, [&](const AnimSlot& s) { return s.m_Channel == channel && s.IsRunning(); });
    if (s == nullptr)
        return 0.0f;
    const Animation& a = *s->m_Anim;
    if (!a.IsLooped())
        return Ratio(s->m_Time - a.m_StartFrame, a.m_EndFrame - a.m_StartFrame);
    // Before the loop section is reached the phase is 0. Otherwise, with a loop from 120 to 180,
    // frame 150 gives 0.5.
    if (loopRelative)
        return s->m_Time > a.m_LoopStart ? Ratio(s->m_Time - a.m_LoopStart, a.m_LoopEnd - a.m_LoopStart) : 0.0f;
    // Without loopRelative the phase of a looped animation runs from the start frame to the loop
    // end.
    return Ratio(s->m_Time - a.m_StartFrame, a.m_LoopEnd - a.m_StartFrame);
}

namespace
{
float Elapsed(const AnimSlot& s)
{
    const VmfAnimator::Animation& a = *s.m_Anim;
    // Past the loop start, the whole first pass counts as played, plus the position in the current
    // lap; completed laps are not added. With a start of 0, an end of 100, a loop start of 120, a
    // time of 150 and 30 frames per second this is 130 / 30, about 4.33 seconds.
    if (a.IsLooped() && s.m_Time > a.m_LoopStart)
        return FramesToSeconds(a.m_EndFrame - a.m_StartFrame + s.m_Time - a.m_LoopStart, a.m_FPS);
    return FramesToSeconds(s.m_Time - a.m_StartFrame, s.m_Rate);
}
} // namespace

float Context::GetChannelElapsed(int32_t blender, int32_t channel) const
{
    const AnimSlot* s = Newest(blender, [&](const AnimSlot& s) { return s.m_Channel == channel && s.IsRunning(); });
    return s != nullptr ? Elapsed(*s) : 0.0f;
}

float Context::GetAnimationElapsed(int32_t blender, int32_t animation) const
{
    const AnimSlot* s = Newest(blender, [&](const AnimSlot& s) { return s.m_AnimID == animation; });
    // -1 tells an animation that is not playing from one that has only just started and gives 0.
    return s != nullptr && !s->IsStopped() ? Elapsed(*s) : -1.0f;
}

float Context::GetRemainingFrames(int32_t blender, int32_t animation) const
{
    const AnimSlot* s = Newest(blender, [&](const AnimSlot& s) { return s.m_AnimID == animation; });
    if (s == nullptr || s->IsStopped())
        return 0.0f;
    // A loop has no end, so a large fixed number stands for it. The result is in frames, not
    // seconds.
    if (s->m_Anim->IsLooped())
        return 10000.0f;
    return s->m_Reverse ? s->m_Time - s->m_Anim->m_StartFrame : s->m_Anim->m_EndFrame - s->m_Time;
}

float Context::GetCurrentFrame(int32_t blender) const
{
    const AnimSlot* s = Newest(blender, [](const AnimSlot& s) { return s.IsRunning(); });
    if (s == nullptr)
        return 0.0f;
    // For a looped animation the count starts at the loop section, so it is negative while the
    // time is still before it.
    return s->m_Time - (s->m_Anim->IsLooped() ? s->m_Anim->m_LoopStart : s->m_Anim->m_StartFrame);
}

bool Context::IsAnimationPlaying(int32_t blender, int32_t animation) const
{
    return Newest(blender, [&](const AnimSlot& s) { return s.m_AnimID == animation && s.IsRunning(); }) != nullptr;
}

// Also true during a fade-out, where IsAnimationPlaying is meant for running slots only.
bool Context::IsAnimationActive(int32_t blender, int32_t animation) const
{
    return Newest(blender, [&](const AnimSlot& s) { return s.m_AnimID == animation && !s.IsStopped(); }) != nullptr;
}

int32_t Context::GetAnimationState(int32_t blender, int32_t animation) const
{
    const AnimSlot* s = Newest(blender, [&](const AnimSlot& s) { return s.m_AnimID == animation; });
    // The newest slot is taken whatever its state, so the stopped bit can be seen until Update
    // removes the slot. 0 means there is no slot at all.
    return s != nullptr ? s->m_State : 0;
}

void Context::DumpState() const
{
    for (int32_t b = 0; b < m_NumBlenders; ++b)
    {
        const BlenderContext& bc = m_BlenderContexts[b];
        LogPrintf("Blender: %s (%s)", bc.m_Blender->m_Name, bc.m_Active ? "active" : "not active");
        for (const AnimSlot* s = bc.AnimsStart; s != nullptr; s = s->m_Next)
            LogPrintf(" Animation <%s>: time(%f) weight(%f) state(%s)", s->m_Anim->GetID(), double(s->m_Time),
                      double(s->m_Weight), StateName(s->m_State));
    }
}

// --- The per-frame update -----------------------------------------------------------------------

void Context::PassNotifications(int32_t blender, AnimSlot& slot, float time, float limit)
{
    const Notification* first = slot.m_NotifyCursor;
    const Notification* node = first;
    if (slot.m_Reverse)
        while (node != nullptr && node->m_Frame >= time && node->m_Frame >= limit)
            node = node->m_Next;
    else
        while (node != nullptr && node->m_Frame <= time && node->m_Frame <= limit)
            node = node->m_Next;
    slot.m_NotifyCursor = node;
    if (node != first)
        m_NotifyRuns[m_NumNotifyRuns++] = {blender, first, node, time};
}

void Context::StepTime(int32_t blender, AnimSlot& s, float dt)
{
    const Animation& a = *s.m_Anim;
    const bool notify = m_FuncNotification != nullptr;
    const float length = a.m_LoopEnd - a.m_LoopStart;
    if (!s.m_Reverse)
    {
        s.m_Time += s.m_Rate * dt;
        // The first pass runs to the end frame; only the laps after it turn round at the loop end.
        const float wrapAt = s.m_InLoop ? a.m_LoopEnd : a.m_EndFrame;
        if (a.IsLooped() && s.m_Time > wrapAt)
        {
            // What was passed before the wrap is reported too; each lap reports the loop section's
            // notifications, the first lap included.
            if (notify)
                PassNotifications(blender, s, s.m_Time, wrapAt);
            // The part beyond the wrap is carried into the loop, so no time is lost. In a loop
            // from 120 to 180, a step to 184 lands on 124. The fmod handles a step longer than the
            // whole loop; laps skipped that way are not reported one by one.
            s.m_Time = a.m_LoopStart + std::fmod(s.m_Time - wrapAt, length);
            s.m_NotifyCursor = LapCursor(a, false);
            s.m_InLoop = 1;
        }
        else if (!a.IsLooped() && s.m_Time >= a.m_EndFrame)
        {
            // The time is set to the last frame before the notifications are passed, so one placed
            // exactly there is still recorded. The slot stays listed until the next update, which
            // frees it and reports the stop.
            s.m_Time = a.m_EndFrame;
            s.m_State = STATE_STOPPED;
        }
        if (notify)
            PassNotifications(blender, s, s.m_Time, s.m_Time);
    }
    else
    {
        s.m_Time -= s.m_Rate * dt;
        const float wrapAt = s.m_InLoop ? a.m_LoopStart : a.m_StartFrame;
        if (a.IsLooped() && s.m_Time < wrapAt)
        {
            if (notify)
                PassNotifications(blender, s, s.m_Time, wrapAt);
            // Mirrors the forward case: what went below the wrap point is taken off the loop end.
            s.m_Time = a.m_LoopEnd - std::fmod(wrapAt - s.m_Time, length);
            s.m_NotifyCursor = LapCursor(a, true);
            s.m_InLoop = 1;
        }
        else if (!a.IsLooped() && s.m_Time <= a.m_StartFrame)
        {
            s.m_Time = a.m_StartFrame;
            s.m_State = STATE_STOPPED;
        }
        if (notify)
            PassNotifications(blender, s, s.m_Time, s.m_Time);
    }
}

// Works in two phases. First it walks all slots, moving times, fades and weights, and only records
// what has to be reported; then it starts transitions and pending requests and makes the
// callbacks. PlayAnimation and StopAnimation may be used in the second phase but not in the first.
void Context::Update(float dt)
{
    if (m_Paused)
        return;
    VESK_ASSERT(m_ExecuteUpdate == false);
    // A nested update would reset the record counts and overwrite the arrays that the outer call
    // is still going through.
    if (m_Reporting)
    {
        LogPrintf("WARNING: Animator context updated from its own callback; the update is skipped");
        return;
    }
    m_ExecuteUpdate = 1;
    m_NumStopped = m_NumTransitions = m_NumNotifyRuns = 0;

    for (int32_t b = 0; b < m_NumBlenders; ++b)
    {
        BlenderContext& bc = m_BlenderContexts[b];
        // Slots of an inactive blender are frozen: neither times nor fades advance, and stopped
        // slots are not removed.
        if (!bc.m_Active || bc.AnimsStart == nullptr)
            continue;
        float sums[MAX_TRANSITION_CHANNELS] = {};
        int32_t highest = 0;
        for (AnimSlot* s = bc.AnimsStart; s != nullptr;)
        {
            // Read before anything else, since the slot may be unlinked below.
            AnimSlot* const next = s->m_Next;
            if (s->m_State & STATE_STOPPED)
            {
                Unlink(bc, s);
                PushFreeSlot(bc, s);
                // A record is made even without a callback when a request is waiting, because the
                // loop over these records is what calls StartPending.
                if (s->m_StopNotify != nullptr || bc.m_PendingAnim != -1)
                    m_Stopped[m_NumStopped++] = {b, s->m_AnimID, s->m_StopNotify, s->m_StopUser, s->m_StopParam};
                s = next;
                continue;
            }
            if (s->m_State & STATE_FADEIN)
            {
                s->m_FadeElapsed += dt;
                // With a fade of 0.5 and a target of 0.8, the weight after 0.1 is 0.1 / 0.5 * 0.8
                // = 0.16.
                if (s->m_FadeElapsed < s->m_FadeTime)
                    s->m_Weight = s->m_FadeElapsed / s->m_FadeTime * s->m_StartWeight;
                else
                {
                    s->m_State = (s->m_State & ~STATE_FADEIN) | STATE_PLAYING;
                    s->m_Weight = s->m_StartWeight;
                }
            }
            if ((s->m_State & STATE_PLAYING) && !(s->m_State & STATE_PAUSED))
                StepTime(b, *s, dt);
            // Tested after the time has moved. A slot that reached its last frame in this same
            // step still passes here, so the queued animation is not lost.
            if (s->m_Transition &&
                (s->m_Reverse ? s->m_Time <= s->m_TransitionPoint : s->m_Time >= s->m_TransitionPoint))
            {
                // The time passed since the transition point: point 85, frame 88 and a rate of 30
                // give 0.1. The absolute value serves both directions.
                const float overshoot = FramesToSeconds(std::fabs(s->m_Time - s->m_TransitionPoint), s->m_Rate);
                s->m_StartWeight = s->m_Weight;
                // The fade-out block below adds dt in this same step, so it is subtracted here.
                // The fade then stands at exactly the overshoot, as if it had begun at the point
                // itself.
                s->m_FadeElapsed = overshoot - dt;
                s->m_Transition = 0;
                s->m_FadeTime = s->m_TransitionFade;
                s->m_State = s->m_TransitionFade <= 0.0f ? STATE_STOPPED : (s->m_State | STATE_FADEOUT);
                s->m_State &= ~STATE_FADEIN;
                // The successor fades in over what is left, for example 0.4 of 0.5, so that both
                // fades end together.
                s->m_TransitionFade -= overshoot;
                const int32_t c = s->m_Channel;
                if (bc.m_QueuedTransition[c] != -1)
                {
                    m_Transitions[m_NumTransitions++] = {b, bc.m_QueuedTransition[c], s->m_TransitionFade,
                                                         bc.m_QueuedFlags[c], c};
                    // Emptied at once, so another slot of the channel that reaches its point later
                    // in the walk cannot start the same animation again.
                    bc.m_QueuedTransition[c] = -1;
                }
            }
            if (s->m_State & STATE_FADEOUT)
            {
                s->m_FadeElapsed += dt;
                s->m_Weight = s->m_FadeElapsed < s->m_FadeTime
                                  ? (1.0f - s->m_FadeElapsed / s->m_FadeTime) * s->m_StartWeight
                                  : 0.0f;
                // Covers the end of the fade as well as one that began at weight zero. The slot no
                // longer counts in this frame and is freed by the next update.
                if (s->m_Weight == 0.0f)
                    s->m_State = STATE_STOPPED;
            }
            if (s->m_State & STATE_STOPPED)
                s->m_EffectiveWeight = 0.0f;
            else
            {
                s->m_EffectiveWeight = s->m_Weight;
                sums[s->m_Channel] += s->m_Weight;
                if (s->m_Channel > highest)
                    highest = s->m_Channel;
            }
            s = next;
        }
        // With channel 0 alone there is nothing to cover it, and the effective weights stay equal
        // to the plain ones.
        if (highest > 0)
        {
            float factors[MAX_TRANSITION_CHANNELS];
            for (int32_t c = 0; c <= highest; ++c)
            {
                factors[c] = sums[c] > 0.0f ? 1.0f : 0.0f;
                // Each higher channel leaves the lower ones what it does not use. With sums of 1,
                // 0.25 and 0.5 for channels 0 to 2, channel 0 is scaled by 0.75 * 0.5 = 0.375,
                // channel 1 by 0.5 and channel 2 by 1.
                for (int32_t k = c + 1; k <= highest && sums[c] > 0.0f; ++k)
                    factors[c] *= 1.0f - sums[k];
            }
            for (AnimSlot* s = bc.AnimsStart; s != nullptr; s = s->m_Next)
                s->m_EffectiveWeight *= factors[s->m_Channel];
        }
    }
    // Has to be cleared before the reports, as PlayAnimation, StopAnimation and RemoveAnimation
    // assert that no walk is in progress.
    m_ExecuteUpdate = 0;

    // Reported after the walk: what the callbacks change no longer affects it.
    m_Reporting = 1;
    for (int32_t i = 0; i < m_NumTransitions; ++i)
    {
        const TransitionRecord& t = m_Transitions[i];
        PlayAnimation(t.Blender, t.Animation, t.Fade, t.Flags | PLAY_SYNCHRONIZE, 1.0f, t.Channel);
    }
    for (int32_t i = 0; i < m_NumStopped; ++i)
    {
        const StoppedRecord& r = m_Stopped[i];
        // The waiting request gets the freed slot before the callback can start something else in
        // it. StartPending empties the request, so further records of this blender normally find
        // nothing to start.
        if (m_BlenderContexts[r.Blender].m_PendingAnim != -1)
            StartPending(r.Blender);
        if (r.Notify != nullptr)
            r.Notify(this, r.Animation, r.User, r.Param);
    }
    for (int32_t i = 0; i < m_NumNotifyRuns; ++i)
    {
        const NotifyRun& run = m_NotifyRuns[i];
        // The callback is tested for every node because an earlier call may have removed it
        // through SetEventCallback. Nodes meant for another blender are passed over. The fourth
        // argument is the lateness in frames.
        for (const Notification* n = run.First; n != run.Stop && m_FuncNotification != nullptr; n = n->m_Next)
            if (n->m_Blender == run.Blender)
                m_FuncNotification(this, n->m_Id, run.Blender, std::fabs(run.Time - n->m_Frame), m_EventUser);
    }
    m_Reporting = 0;
}

// PlayAnimation takes the speed and the stop callback from the context, so the values saved with
// the request are put there for the call and the current ones restored afterwards.
void Context::StartPending(int32_t blender)
{
    BlenderContext& bc = m_BlenderContexts[blender];
    const int32_t animation = bc.m_PendingAnim;
    const StopCallback savedNotify = m_StopedNotify;
    void* const savedUser = m_StopUser;
    const int32_t savedParam = m_StopParam;
    const float savedSpeed = m_Speed;
    m_StopedNotify = bc.m_PendingNotify;
    m_StopUser = bc.m_PendingUser;
    m_StopParam = bc.m_PendingParam;
    m_Speed = bc.m_PendingSpeed;
    const float fade = bc.m_PendingFade, weight = bc.m_PendingWeight;
    const int32_t flags = bc.m_PendingFlags;
    // Cleared after its values are copied and before the start. If there were again no slot,
    // PlayAnimation would otherwise take the old entry for a skipped request and call its
    // callback.
    ClearPending(bc);
    PlayAnimation(blender, animation, fade, flags, weight, 0);
    m_StopedNotify = savedNotify;
    m_StopUser = savedUser;
    m_StopParam = savedParam;
    m_Speed = savedSpeed;
}

} // namespace Vesk
