// Saving and restoring an animator context: slots, fades, transitions and the pending request of
// every blender, stored by name; callbacks by the id the caller's table gives them. A record read
// back is outside data: every value that indexes or steers the context is checked, and a record
// that does not fit leaves the context bound with no running slots.
#include "Animation/VmfAnimator.h"

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

#include <cmath>
#include <cstdint>

namespace Vesk
{
namespace
{

using Context = VmfAnimator::Context;
using AnimSlot = Context::AnimSlot;

// LoadSlot refuses a state with a bit outside this mask, so a state added to the context has to be
// added here too, or slots saved in it fail to load. A state of 0 has no bits and passes.
constexpr int32_t kKnownStates = Context::STATE_FADEIN | Context::STATE_FADEOUT | Context::STATE_PLAYING |
                                 Context::STATE_STOPPED | Context::STATE_PAUSED;

// Callback and user must both match, since one function can serve several objects, and the first
// match wins. Id 0 stands for no callback. It is also the result for a callback the table lacks,
// which is logged and comes back as null on load. ResolveNotifyId reads 0 and 0xFFFFFFFF as none,
// so table entries can't use those ids.
uint32_t FindNotifyId(Context::StopCallback callback, void* user, const Context::NotifyEntry* table, int32_t size)
{
    if (callback == nullptr)
        return 0;
    for (int32_t i = 0; table != nullptr && i < size; ++i)
        if (table[i].m_Callback == callback && table[i].m_User == user)
            return table[i].m_Id;
    // The whole address, in the message's upper-case hexadecimal.
    LogPrintf("WARNING: Failed to find vmfanimator serialize notify func (0x%llX)",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(callback)));
    return 0;
}

// A saved name: shorter than the name fields, or the record is damaged.
bool ReadName(ILoad& load, BufString<32, 0>& out)
{
    return load.ReadString(out) && out.Length() < uint32_t(VmfAnimator::kMaxName);
}

// The value is stored in out before the test, so a refused NaN or infinity is already there.
// Callers either read into locals they throw away or, as Load does with m_Speed, put the old value
// back.
bool ReadFinite(ILoad& load, float& out)
{
    return load.ReadFloat(out) && std::isfinite(out);
}

} // namespace

// The way back from FindNotifyId. The parameter goes in as saved and may come out remapped. An
// unknown id gives false, but the loading code goes on regardless with a null callback, because
// the record itself is still readable.
bool Context::ResolveNotifyId(uint32_t id, const NotifyEntry* table, int32_t tableSize, StopCallback& callback,
                              void*& user, int32_t& parameter)
{
    // Cleared before any exit, so no path leaves the pair from an earlier request in place.
    callback = nullptr;
    user = nullptr;
    if (id == 0 || id == 0xFFFFFFFFu)
    {
        parameter = 0;
        return true;
    }
    const NotifyEntry* entry = nullptr;
    for (int32_t i = 0; table != nullptr && i < tableSize && entry == nullptr; ++i)
        if (table[i].m_Id == id)
            entry = &table[i];
    if (entry == nullptr)
    {
        char text[8];
        FourCCToString(id, text, sizeof(text));
        LogPrintf("WARNING: Failed to find vmfanimator serialize notify id (%s)", text);
        parameter = 0;
        return false;
    }
    callback = entry->m_Callback;
    user = entry->m_User;
    // m_Remap is a flat list of from, to pairs, ended by a from of -1; a parameter of -1 could
    // never be matched and is left alone. With {3, 7, 5, -1, -1}, parameter 3 becomes 7, 4 stays
    // 4, and 5 loses its callback.
    if (entry->m_Remap != nullptr && parameter != -1)
        for (const int32_t* pair = entry->m_Remap; pair[0] != -1; pair += 2)
            if (pair[0] == parameter)
            {
                // A target of -1 drops the callback rather than passing -1 to it. The id was still
                // found, so the result is true.
                if (pair[1] == -1)
                {
                    callback = nullptr;
                    user = nullptr;
                    parameter = 0;
                }
                else
                    parameter = pair[1];
                // One step of remapping at most: with {3, 5, 5, 9, -1}, a 3 becomes 5 and is not
                // carried on to 9.
                break;
            }
    return true;
}

// Writes speed, pause and blender count, then for each blender its request, its slots and its
// queued transitions. Load, LoadBlender and LoadSlot read the same fields in the same order and
// types, so a change here needs the same change there and a new kSaveVersion. The first failed
// write clears ok and stops the rest.
bool Context::Save(ISave& save, const NotifyEntry* table, int32_t tableSize) const
{
    // Neither an update in progress nor a waiting stop notification has a place in the record, so
    // saving must happen between updates.
    VESK_ASSERT(m_ExecuteUpdate == false);
    VESK_ASSERT(m_StopedNotify == NULL);
    // A context bound to no animator (its character's machine did not load) has no blenders.
    const Animation* anims = m_Animator != nullptr ? m_Animator->m_Animations : nullptr;
    const int32_t numBlenders = m_Animator != nullptr ? m_NumBlenders : 0;
    bool ok = save.WriteInt(kSaveVersion) && save.WriteFloat(m_Speed) && save.WriteInt(m_Paused ? 1 : 0) &&
              save.WriteDword(uint32_t(numBlenders));
    for (int32_t b = 0; ok && b < numBlenders; ++b)
    {
        const BlenderContext& bc = m_BlenderContexts[b];
        // With no request pending the name is empty, yet the other request fields are still
        // written. The layout stays fixed, and the reader drops the fields when it sees the empty
        // name.
        ok = save.WriteString(bc.m_Blender->m_Name) && save.WriteBool(bc.m_Active != 0) &&
             save.WriteInt(int32_t(FindNotifyId(bc.m_PendingNotify, bc.m_PendingUser, table, tableSize))) &&
             save.WriteInt(bc.m_PendingParam) && save.WriteFloat(bc.m_PendingFade) &&
             save.WriteInt(bc.m_PendingFlags) && save.WriteFloat(bc.m_PendingWeight) &&
             save.WriteFloat(bc.m_PendingSpeed) &&
             save.WriteString(bc.m_PendingAnim >= 0 ? anims[bc.m_PendingAnim].GetID() : "");
        // The list is walked once to count and again to write, because the reader needs the count
        // before the first slot.
        uint32_t count = 0;
        for (const AnimSlot* s = bc.AnimsStart; s != nullptr; s = s->m_Next)
            ++count;
        ok = ok && save.WriteDword(count);
        for (const AnimSlot* s = bc.AnimsStart; ok && s != nullptr; s = s->m_Next)
        {
            const Animation& a = *s->m_Anim;
            int32_t cursor = -1;
            // A pointer means nothing in a later run, so the cursor is stored as its position in
            // the animation's forward list: the third node gives 2. No cursor gives -1, and so
            // does a node missing from the list.
            if (s->m_NotifyCursor != nullptr)
            {
                int32_t i = 0;
                for (const Notification* n = a.m_ForwardNotify; n != nullptr && cursor < 0; n = n->m_Next, ++i)
                    if (n == s->m_NotifyCursor)
                        cursor = i;
                if (cursor < 0)
                    LogPrintf("WARNING: StartNotification not found for <%s>..", a.GetID());
            }
            // Time and transition point are stored relative to the animation's start frame, so
            // they survive the animation moving within its frames. Time 112 in an animation
            // starting at 100 is saved as 12, and loads as 212 if the start is then 200.
            ok = save.WriteString(a.GetID()) && save.WriteFloat(s->m_FadeTime) && save.WriteFloat(s->m_FadeElapsed) &&
                 save.WriteFloat(s->m_StartWeight) && save.WriteFloat(s->m_Weight) &&
                 save.WriteFloat(s->m_EffectiveWeight) && save.WriteBool(s->m_InLoop != 0) &&
                 save.WriteBool(s->m_Reverse != 0) && save.WriteInt(s->m_State) &&
                 save.WriteFloat(s->m_Time - a.m_StartFrame) && save.WriteFloat(s->m_Rate) &&
                 save.WriteBool(s->m_Transition != 0) && save.WriteFloat(s->m_TransitionFade) &&
                 save.WriteFloat(s->m_TransitionPoint - a.m_StartFrame) && save.WriteChar(s->m_Channel) &&
                 save.WriteInt(int32_t(FindNotifyId(s->m_StopNotify, s->m_StopUser, table, tableSize))) &&
                 save.WriteInt(s->m_StopParam) && save.WriteInt(cursor);
        }
        // Flags follow a name only when something is queued, so this part varies in length and
        // LoadBlender must make the same test on the empty name.
        for (int32_t c = 0; ok && c < MAX_TRANSITION_CHANNELS; ++c)
        {
            const int32_t queued = bc.m_QueuedTransition[c];
            ok = save.WriteString(queued >= 0 ? anims[queued].GetID() : "");
            if (ok && queued >= 0)
                ok = save.WriteInt(bc.m_QueuedFlags[c]);
        }
    }
    return ok;
}

bool Context::Load(ILoad& load, const NotifyEntry* table, int32_t tableSize)
{
    VESK_ASSERT(m_ExecuteUpdate == false);
    // The header is read straight into m_Speed and m_Paused, so the old values are kept here for
    // the failure branch.
    const float speed = m_Speed;
    const uint8_t paused = m_Paused;
    int32_t version = 0, storedPaused = 0;
    uint32_t blenders = 0;
    bool ok = load.ReadInt(version) && version == kSaveVersion && ReadFinite(load, m_Speed) &&
              load.ReadInt(storedPaused) && load.ReadDword(blenders);
    // The count must match exactly, although LoadBlender finds each blender by name and so accepts
    // them in another order. A context without an animator accepts just a count of 0.
    if (ok && blenders != uint32_t(m_Animator != nullptr ? m_NumBlenders : 0))
    {
        LogPrintf("WARNING: Invalid blenders stored for animcontext..");
        ok = false;
    }
    m_Paused = storedPaused != 0 ? 1 : 0;
    for (uint32_t b = 0; ok && b < blenders; ++b)
        ok = LoadBlender(load, table, tableSize);
    if (!ok)
    {
        // What was restored before the damage goes: no slot of a half-read record runs.
        for (int32_t b = 0; m_Animator != nullptr && b < m_NumBlenders; ++b)
        {
            ClearBlender(b);
            ClearPending(m_BlenderContexts[b]);
            for (int32_t c = 0; c < MAX_TRANSITION_CHANNELS; ++c)
                m_BlenderContexts[b].m_QueuedFlags[c] = 0;
        }
        m_Speed = speed;
        m_Paused = paused;
    }
    return ok;
}

// Reads one blender's part of the record. An unknown blender name fails the load, while an unknown
// animation is logged and skipped, since its fields have been read and the stream still stands at
// the next item.
bool Context::LoadBlender(ILoad& load, const NotifyEntry* table, int32_t tableSize)
{
    BufString<32, 0> name;
    if (!ReadName(load, name))
        return false;
    const int32_t index = FindBlender(name.Get());
    if (index < 0)
    {
        LogPrintf("WARNING: Failed to find blender mixer (%s)..", name.Get());
        return false;
    }
    BlenderContext& bc = m_BlenderContexts[index];
    if (bc.AnimsStart != nullptr)
        ClearBlender(index);
    // The request is reset now because an empty or unknown animation name further down leaves
    // these fields untouched.
    ClearPending(bc);

    // The request is read into locals first, so a record that ends halfway does not leave part of
    // a request in the blender.
    bool active = false;
    int32_t pendingId = 0, pendingParam = 0, pendingFlags = 0;
    float pendingFade = 0.0f, pendingWeight = 0.0f, pendingSpeed = 0.0f;
    BufString<32, 0> pendingName;
    if (!(load.ReadBool(active) && load.ReadInt(pendingId) && load.ReadInt(pendingParam) &&
          ReadFinite(load, pendingFade) && load.ReadInt(pendingFlags) && ReadFinite(load, pendingWeight) &&
          ReadFinite(load, pendingSpeed) && ReadName(load, pendingName)))
        return false;
    bc.m_Active = active ? 1 : 0;
    if (pendingName.Length() > 0)
    {
        const int32_t anim = m_Animator->FindAnimation(pendingName.Get());
        if (anim < 0)
            LogPrintf("WARNING: Failed to find anim <%s>..", pendingName.Get());
        else
        {
            bc.m_PendingAnim = anim;
            bc.m_PendingFade = pendingFade;
            bc.m_PendingFlags = pendingFlags;
            bc.m_PendingWeight = pendingWeight;
            bc.m_PendingSpeed = pendingSpeed;
            bc.m_PendingParam = pendingParam;
            // m_PendingParam has to be set before this call, which reads it for the remapping and
            // may overwrite it.
            ResolveNotifyId(uint32_t(pendingId), table, tableSize, bc.m_PendingNotify, bc.m_PendingUser,
                            bc.m_PendingParam);
        }
    }

    uint32_t slots = 0;
    if (!load.ReadDword(slots))
        return false;
    // A blender never runs more slots than it has, so a larger count is not a record this context
    // wrote: the load fails rather than reading on from a damaged record.
    if (slots > uint32_t(BlenderContext::MAX_ANIMATIONS))
    {
        LogPrintf("WARNING: Invalid serialize slot count (%u) for blender <%s>..", slots, name.Get());
        return false;
    }
    for (uint32_t i = 0; i < slots; ++i)
        if (!LoadSlot(load, bc, table, tableSize))
            return false;

    for (int32_t c = 0; c < MAX_TRANSITION_CHANNELS; ++c)
    {
        BufString<32, 0> queued;
        if (!ReadName(load, queued))
            return false;
        bc.m_QueuedTransition[c] = -1;
        bc.m_QueuedFlags[c] = 0;
        if (queued.Length() == 0)
            continue;
        int32_t flags = 0;
        if (!load.ReadInt(flags))
            return false;
        const int32_t anim = m_Animator->FindAnimation(queued.Get());
        if (anim < 0)
            LogPrintf("WARNING: Failed to restore transition anim <%s>..", queued.Get());
        // An unknown animation stores -1, the same as nothing queued, and Save then writes no
        // flags for it.
        bc.m_QueuedTransition[c] = anim;
        bc.m_QueuedFlags[c] = flags;
    }
    return true;
}

// Reads the whole slot record before taking a slot. True means the stream stands at the next
// record, even if this slot was dropped for want of room or of its animation; false means the
// record is damaged and the load ends.
bool Context::LoadSlot(ILoad& load, BlenderContext& bc, const NotifyEntry* table, int32_t tableSize)
{
    BufString<32, 0> name;
    AnimSlot v;
    bool inLoop = false, reverse = false, transition = false;
    uint8_t channel = 0;
    int32_t stopId = 0, cursor = -1;
    if (!(ReadName(load, name) && ReadFinite(load, v.m_FadeTime) && ReadFinite(load, v.m_FadeElapsed) &&
          ReadFinite(load, v.m_StartWeight) && ReadFinite(load, v.m_Weight) &&
          ReadFinite(load, v.m_EffectiveWeight) && load.ReadBool(inLoop) && load.ReadBool(reverse) &&
          load.ReadInt(v.m_State) && ReadFinite(load, v.m_Time) && ReadFinite(load, v.m_Rate) &&
          load.ReadBool(transition) && ReadFinite(load, v.m_TransitionFade) &&
          ReadFinite(load, v.m_TransitionPoint) && load.ReadChar(channel) && load.ReadInt(stopId) &&
          load.ReadInt(v.m_StopParam) && load.ReadInt(cursor)))
        return false;
    // The channel indexes the per-channel arrays, so it is bounded here. The cursor's upper bound
    // depends on the animation's list and is found by the walk further down.
    if (channel >= MAX_TRANSITION_CHANNELS || (v.m_State & ~kKnownStates) != 0 || cursor < -1)
    {
        LogPrintf("WARNING: Invalid serialize anim <%s>: channel(%u) state(0x%X) notify(%d)..", name.Get(),
                  unsigned(channel), unsigned(v.m_State), cursor);
        return false;
    }
    if (bc.NumFreeAnimations == 0)
        return true; // no room: the slot is dropped
    const int32_t anim = m_Animator->FindAnimation(name.Get());
    if (anim < 0)
    {
        LogPrintf("WARNING: Failed to find serialize anim <%s>..", name.Get());
        return true;
    }
    AnimSlot& slot = *PopFreeSlot(bc);
    // The assignment from v overwrites every field, including the slot's own hint buffer pointer,
    // so that pointer is saved before and put back after it.
    uint16_t* const hints = slot.m_Hints;
    const Animation& a = m_Animator->m_Animations[anim];
    slot = v;
    slot.m_Hints = hints;
    slot.m_AnimID = anim;
    slot.m_Anim = &a;
    slot.m_InLoop = inLoop ? 1 : 0;
    slot.m_Reverse = reverse ? 1 : 0;
    slot.m_Transition = transition ? 1 : 0;
    slot.m_Channel = channel;
    slot.m_Time += a.m_StartFrame;
    slot.m_TransitionPoint += a.m_StartFrame;
    ResolveNotifyId(uint32_t(stopId), table, tableSize, slot.m_StopNotify, slot.m_StopUser, slot.m_StopParam);
    slot.m_NotifyCursor = nullptr;
    // A cursor of 2 takes two steps from the head. If the list is now too short the walk ends on
    // null, and the slot runs without a cursor instead of failing the load.
    if (cursor >= 0)
    {
        const Notification* node = a.m_ForwardNotify;
        for (int32_t i = 0; i < cursor && node != nullptr; ++i)
            node = node->m_Next;
        if (node == nullptr)
            LogPrintf("WARNING: Invalid serialize anim start notify <%s>..", a.GetID());
        slot.m_NotifyCursor = node;
    }
    // The buffer still holds hints from the slot's earlier use, so they are marked as not valid
    // for this animation.
    slot.m_HintsValid = -1;
    Append(bc, &slot);
    return true;
}

} // namespace Vesk
