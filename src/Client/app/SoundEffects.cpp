// Playing effects: the effect table and its handles, plays, the command queue, the sound
// thread's update of each effect (range, "$" pauses, files one after another, fades) and the
// cache of loaded sounds.
//
// A handle is a 32-bit id: the slot's generation in the high half, the slot + 1 in the low
// half. A freed slot's generation moves on, so an old handle is refused, also once a later play
// took the slot; 0 and VESK_INVALID are never handed out.
//
// An effect is ordinary (positional), a plain ambient, or a roomed ambient: an ambient tied to a
// world area, heard only while the listener is in it. Synchronised effects of one looped file
// share a play clock; obstacle effects are heard along the path through the areas' portals.
// An effect played on a node follows it; when the node is destroyed the effect stays where the
// node was last.
#include "Audio/AudioServer.h"
#include "Audio/Sound2.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/Rand.h"
#include "Core/Timer.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace Vesk
{

// Bundles what the play functions hand to PlayRequest. The pointers are borrowed and may aim at
// the caller's locals: PlayRequest reads them before it returns and copies the start position and
// the fade time by value into the command. A null FadeIn means no fade, a null Params means
// default parameters.
struct SoundManager::PlayRequestArgs
{
    const Vector3* Position = nullptr;
    INode* Node = nullptr;
    SoundEffectId Id = SOUND_EFFECT_NONE;
    const SoundPlayParams* Params = nullptr;
    SoundPlayHistory* History = nullptr;
    const float* FadeIn = nullptr;
};

namespace
{

// File names that begin with "$" stand for a silence in the effect's list of files; CreateSound
// turns the number after the sign into a wait. A null name is no pause.
bool IsPause(const char* name)
{
    return name != nullptr && name[0] == '$';
}

// A negative CurrentSound means that no file has been chosen yet; the first one is named then.
const char* NameOf(const SoundEffect* e)
{
    return e->Desc->GetAudioName(e->CurrentSound < 0 ? 0 : e->CurrentSound);
}

// Squared, so that range tests can compare with MaxDistanceSq and spare the square root.
float LengthSq(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float Distance(const Vector3& a, const Vector3& b)
{
    return std::sqrt(LengthSq(a, b));
}

// An ambient without an area is a plain one and lives in the ordinary list. This test decides
// which list LinkEffect uses and whether StartEffect and ResumeEffectNow look at the listener's
// area.
bool IsRoomed(const SoundEffect* e)
{
    return (e->StateFlags & SoundEffect::FS_AMBINET) != 0 && e->Area != AREA_NONE;
}

// Roomed ambients with several files are the ones that need an update in each pass, to move on
// from one file to the next; StartEffect enters them in m_UpdateRoomedAmbients for that.
bool IsMixingRoomed(const SoundEffect* e)
{
    return IsRoomed(e) && (e->Desc->Flags & SOUNDEFF_MIXSOUNDS) != 0 && e->Desc->NumAudioFiles > 1;
}

// One clock for the whole process, not one per manager. SetClock can replace it; HandOverSynhro
// and GetStartPosition must read the same clock, because they subtract its values from one
// another.
SoundManager::ClockFn s_Clock = &GlobalTimer::GetTime;

} // namespace

// --- The effect table -------------------------------------------------------------------------

SoundEffect* SoundManager::Resolve(SoundEffectHandle handle)
{
    // Turns a handle into its table entry, or null when it is stale. Active is not tested here, so
    // while FreeEffect runs its stop callback the handle still resolves although IsEffectValid
    // already says no.
    if (handle == 0 || handle == SOUND_EFFECT_NONE || m_EffectTable == nullptr)
        return nullptr;
    // Handle 0x00030006 gives slot 5 and generation 3. A low half of 0 wraps round to 0xFFFFFFFF
    // in unsigned arithmetic and is refused by the range test below.
    const uint32_t slot = (handle & 0xFFFF) - 1;
    if (slot >= uint32_t(MAX_EFFECTS) || (handle >> 16) != m_Generation[slot])
        return nullptr;
    SoundEffect* e = &m_EffectTable[slot];
    // The entry must also carry this very handle: a slot that was given back holds
    // SOUND_EFFECT_NONE until PlayRequest fills it again.
    return e->Handle == handle ? e : nullptr;
}

bool SoundManager::IsEffectValid(SoundEffectHandle handle)
{
    SoundEffect* e = Resolve(handle);
    return e != nullptr && e->Active != 0;
}

namespace
{
// Takes a free slot; -1 when every slot is in use.
int32_t TakeSlot(int32_t* slots, int32_t& count, volatile int32_t* lock)
{
    ScopedSpinLock guard(lock);
    // Slots come off the end of the list, where GiveBack puts them, so the slot freed last is
    // reused first. That quick reuse is why the generation in the handle matters.
    return count > 0 ? slots[--count] : -1;
}
} // namespace

// Ends the life of a table entry. It has to be the last step on an effect: once the slot is on the
// free list, another thread's play may take it and overwrite the entry. The node, the play clock
// and the sound must have been let go before.
void SoundManager::GiveBack(SoundEffect* effect)
{
    const int32_t slot = int32_t(effect - m_EffectTable);
    ScopedSpinLock guard(&m_TableLock);
    // The next generation of the slot (1 .. 0x7FFF), so that no handle is 0 or all ones.
    m_Generation[slot] = uint16_t(m_Generation[slot] % 0x7FFF + 1);
    // Generation and handle change under the same lock that TakeSlot uses, so a new play sees the
    // new generation. The count runs from 0x7FFF back to 1, as 0x7FFF % 0x7FFF + 1 is 1.
    effect->Handle = SOUND_EFFECT_NONE;
    effect->Active = 0;
    m_FreeSlots[m_NumFreeSlots++] = slot;
}

// --- Plays ------------------------------------------------------------------------------------

SoundEffectHandle SoundManager::PlayRequest(const SM_SoundEffectDesc* desc, const PlayRequestArgs& request)
{
    // The common end of the play functions. It fills a table slot on the caller's thread, ties it
    // to its node and play clock, and queues a play command; the sound itself is made later, when
    // the sound thread executes the command. SOUND_EFFECT_NONE comes back when there is no
    // descriptor, no audio server, no free slot, no playable variant or no room in the queue.
    if (desc == nullptr || m_Audio == nullptr || m_EffectTable == nullptr)
        return SOUND_EFFECT_NONE;
    const int32_t slot = TakeSlot(m_FreeSlots, m_NumFreeSlots, &m_TableLock);
    if (slot < 0)
        return SOUND_EFFECT_NONE;
    SoundEffect* e = &m_EffectTable[slot];
    *e = SoundEffect{};
    // The slot is stored plus one, so the low half is not 0. Slot 5 at generation 3 becomes
    // 0x00030006.
    e->Handle = (uint32_t(m_Generation[slot]) << 16) | uint32_t(slot + 1);
    const SoundPlayParams defaults;
    const SoundPlayParams& p = request.Params != nullptr ? *request.Params : defaults;
    e->Desc = desc;
    e->Id = request.Id;
    e->PositionCallback = p.PositionCallback;
    e->UserData = p.UserData;
    e->Active = 1;
    // The owner starts out as the effect id and stays so until SetEffectOwner replaces it.
    e->Owner = request.Id;
    e->StartArea = m_StartArea;
    e->History = request.History;
    e->AreaMask = p.AreaMask;
    // A variant outside the descriptor's files is ignored, and the effect keeps the default
    // CurrentSound.
    if (p.Variant >= 0 && p.Variant < desc->NumAudioFiles)
        e->CurrentSound = p.Variant;
    if (p.Ambient != 0 || (desc->Flags & SOUNDEFF_AMBIENT) != 0)
        e->StateFlags |= SoundEffect::FS_AMBINET;
    // Adds a user to the shared clock of this file, or gets null when none can be had. From here
    // on, a way out that gives up the play must call ReleaseSynhro.
    if ((desc->Flags & SOUNDEFF_SYNCHRO) != 0)
        e->Synhro = GetSynhro(desc);
    Vector3 nodePosition;
    const Vector3* position = request.Position;
    if (request.Node != nullptr)
    {
        // Listeners lie in an array parallel to the effect table, one per slot. DetachNode finds
        // the listener through the effect's index, so it must be removed before the slot goes
        // back.
        SoundEffectNodeListener& listener = m_NodeListeners[slot];
        listener.Effect = e;
        e->Node = request.Node;
        request.Node->AddListener(INode::LISTENER_DESTROY, &listener);
        nodePosition = request.Node->GetWorldPosition();
        // The node's position wins over a position that the caller passed along with it.
        position = &nodePosition;
    }
    // Without this flag, or without a world, Area keeps its default. An ambient given an area here
    // becomes a roomed one by IsRoomed, so this must be settled before the play command is
    // executed.
    if (m_World != nullptr && (desc->Flags & SOUNDEFF_USEROOM) != 0)
    {
        if (request.Node != nullptr)
            e->Area = m_World->GetNodeArea(request.Node);
        else if (position != nullptr)
            e->Area = m_World->GetPointArea(*position);
    }
    e->VolumeScale = p.Volume;
    if (p.Volume != 1.0f)
        e->StateFlags |= SoundEffect::FS_VOLUMESCALE;
    e->FrameCallback = p.FrameCallback;
    e->FrameArgument = p.FrameArgument;
    if (p.FrameCallback != nullptr)
        e->StateFlags |= SoundEffect::FS_FRAMECALLBACK;
    if ((e->StateFlags & SoundEffect::FS_AMBINET) == 0)
    {
        // Ambients have no place in the world, so they skip this. For the others BasePosition is
        // the point asked for and Position the point where it is heard; they differ by
        // RegionOffset alone.
        e->BasePosition = e->Position = position != nullptr ? *position : Vector3(0.0f, 0.0f, 0.0f);
        if ((desc->Flags & SOUNDEFF_USEREGION) != 0)
        {
            const float r = 1.0f / float(VESK_RAND_MAX);
            // The difference of two random fractions lies between -1 and 1 and falls near 0 more
            // often than near the ends. With 0.75 and 0.25 and a region of 4 the offset is 2. It
            // is drawn once per play and kept, so that MoveEffect can add the same offset to later
            // positions.
            e->RegionOffset.x = (float(Rand()) * r - float(Rand()) * r) * desc->Region.x;
            e->RegionOffset.y = (float(Rand()) * r - float(Rand()) * r) * desc->Region.y;
            e->RegionOffset.z = (float(Rand()) * r - float(Rand()) * r) * desc->Region.z;
            e->Position = e->BasePosition + e->RegionOffset;
        }
    }
    // When no file can be played, what was taken above is undone: first the listener and the
    // clock, then the slot, because GiveBack opens the entry to other threads.
    if (!MarkVariantPlayed(e))
    {
        DetachNode(e);
        ReleaseSynhro(e->Synhro);
        GiveBack(e);
        return SOUND_EFFECT_NONE;
    }
    // The flags say whether A and B were given at all, since 0 is itself a valid start position
    // and fade time.
    SoundCommand cmd;
    cmd.Type = SoundCommand::TYPE_PLAY;
    cmd.Effect = e->Handle;
    cmd.Desc = desc;
    if (p.StartPosition != nullptr)
    {
        cmd.A.f = *p.StartPosition;
        cmd.Flags |= SoundCommand::FLAG_START;
    }
    if (request.FadeIn != nullptr)
    {
        cmd.B.f = *request.FadeIn;
        cmd.Flags |= SoundCommand::FLAG_FADE;
    }
    cmd.C.f = p.Volume;
    // The handle is read before the push. As soon as the command is queued, the sound thread may
    // start the effect and free it again, and GiveBack then overwrites the handle in the entry.
    const SoundEffectHandle handle = e->Handle;
    // A refused command would leave an entry that no one starts or frees, so it is given back here
    // in the same order as above.
    if (!PushCommand(&cmd))
    {
        DetachNode(e);
        ReleaseSynhro(e->Synhro);
        GiveBack(e);
        return SOUND_EFFECT_NONE;
    }
    return handle;
}

SoundEffectHandle SoundManager::PlayEffect(SoundEffectId id, const Vector3* position)
{
    SoundPlayParams params;
    return PlayEffectEx(id, position, params);
}

SoundEffectHandle SoundManager::PlayEffectEx(SoundEffectId id, const Vector3* position,
                                             const SoundPlayParams& params)
{
    // A null node makes this a play at a fixed point; the node variant serves both cases.
    return PlayEffectOnNode(id, nullptr, position, params);
}

SoundEffectHandle SoundManager::PlayEffectOnNode(SoundEffectId id, INode* node, const Vector3* position,
                                                 const SoundPlayParams& params)
{
    SoundPlayHistory* history = nullptr;
    const SM_SoundEffectDesc* desc = GetDescriptor(id, &history);
    if (desc == nullptr)
        return SOUND_EFFECT_NONE;
    PlayRequestArgs r;
    r.Position = position;
    r.Node = node;
    r.Id = id;
    r.Params = &params;
    // A history supplied by the caller takes the place of the one that GetDescriptor keeps for the
    // id, so a caller can track the variants it has played on its own.
    r.History = params.History != nullptr ? params.History : history;
    return PlayRequest(desc, r);
}

SoundEffectHandle SoundManager::PlayEffectOnNodeAt(SoundEffectId id, INode* node, float startPosition)
{
    SoundPlayParams params;
    // The address of a local is enough here, because PlayRequest copies the value into the command
    // before this function returns.
    params.StartPosition = &startPosition;
    return PlayEffectOnNode(id, node, nullptr, params);
}

SoundEffectHandle SoundManager::PlayEffectFadeIn(SoundEffectId id, INode* node, float fadeIn)
{
    SoundPlayHistory* history = nullptr;
    const SM_SoundEffectDesc* desc = GetDescriptor(id, &history);
    if (desc == nullptr)
        return SOUND_EFFECT_NONE;
    SoundPlayParams params;
    PlayRequestArgs r;
    r.Node = node;
    r.Id = 0;
    r.Params = &params;
    r.History = history;
    // The fade time goes along by pointer, which lets PlayRequest tell "no fade" from "a fade of
    // 0". StartEffect starts the sound at volume 0 for a time above 0.
    r.FadeIn = &fadeIn;
    return PlayRequest(desc, r);
}

SoundEffectHandle SoundManager::PlayDesc(const SM_SoundEffectDesc* desc, const Vector3* position,
                                         const SoundPlayParams& params)
{
    return PlayDescOnNode(desc, nullptr, position, params);
}

SoundEffectHandle SoundManager::PlayDescOnNode(const SM_SoundEffectDesc* desc, INode* node,
                                               const Vector3* position, const SoundPlayParams& params)
{
    PlayRequestArgs r;
    r.Position = position;
    r.Node = node;
    r.Params = &params;
    // There is no id here, so nothing looks up a history: the effect has one only if the caller's
    // parameters bring it. Its Id and Owner stay SOUND_EFFECT_NONE.
    r.History = params.History;
    return PlayRequest(desc, r);
}

SoundEffectHandle SoundManager::PlayDescFadeIn(const SM_SoundEffectDesc* desc, const Vector3* position,
                                               float fadeIn, const SoundPlayParams* frame)
{
    SoundPlayParams params;
    // The frame callback and its argument are taken from the parameters passed in; volume,
    // variant, start position and the rest keep their defaults.
    if (frame != nullptr)
    {
        params.FrameCallback = frame->FrameCallback;
        params.FrameArgument = frame->FrameArgument;
    }
    PlayRequestArgs r;
    r.Position = position;
    r.Id = 0;
    r.Params = &params;
    r.FadeIn = &fadeIn;
    return PlayRequest(desc, r);
}

// --- Handle operations ------------------------------------------------------------------------

namespace
{
SoundManager::SoundCommand Command(int32_t type, SoundEffectHandle effect)
{
    SoundManager::SoundCommand c;
    c.Type = type;
    c.Effect = effect;
    return c;
}
} // namespace

void SoundManager::StopEffect(SoundEffectHandle effect)
{
    // The handle is not resolved here. A stale one is dropped by ExecuteCommand, which has to test
    // it anyway, since the effect may end while the command waits.
    if (effect == SOUND_EFFECT_NONE)
        return;
    const SoundCommand c = Command(SoundCommand::TYPE_STOP, effect);
    PushCommand(&c);
}

void SoundManager::FadeOutEffect(SoundEffectHandle effect, float seconds)
{
    if (effect == SOUND_EFFECT_NONE)
        return;
    SoundCommand c = Command(SoundCommand::TYPE_FADEOUT, effect);
    // The time is judged when the command is executed: below 0.1 seconds the effect ends at once
    // without a fade.
    c.Value.f = seconds;
    PushCommand(&c);
}

void SoundManager::PauseEffect(SoundEffectHandle effect)
{
    if (effect == SOUND_EFFECT_NONE)
        return;
    const SoundCommand c = Command(SoundCommand::TYPE_PAUSE, effect);
    PushCommand(&c);
}

void SoundManager::ResumeEffect(SoundEffectHandle effect)
{
    if (effect == SOUND_EFFECT_NONE)
        return;
    const SoundCommand c = Command(SoundCommand::TYPE_RESUME, effect);
    PushCommand(&c);
}

void SoundManager::SetEffectPosition(SoundEffectHandle effect, const Vector3& position, bool smooth)
{
    // Ambients are refused because they have no position. For the others the new position takes
    // effect once the sound thread executes the command, so GetEffectPosition may return the old
    // one until then.
    SoundEffect* e = Resolve(effect);
    if (e == nullptr || (e->StateFlags & SoundEffect::FS_AMBINET) != 0)
        return;
    e->StateFlags |= SoundEffect::FS_NEWPOSITION;
    SoundCommand c = Command(SoundCommand::TYPE_POSITION, effect);
    // The vector is spread over the value fields of the command, x in Value, y in A and z in B;
    // the TYPE_POSITION case puts it together in the same order.
    c.Value.f = position.x;
    c.A.f = position.y;
    c.B.f = position.z;
    c.C.u = smooth ? 1 : 0;
    PushCommand(&c);
}

void SoundManager::SetEffectFrequency(SoundEffectHandle effect, uint32_t hertz)
{
    // A stale handle is turned away here and takes no room in the queue; the command is tested
    // once more when it is executed.
    if (Resolve(effect) == nullptr)
        return;
    SoundCommand c = Command(SoundCommand::TYPE_FREQUENCY, effect);
    // The value travels as a float and is turned back by ExecuteCommand. Whole numbers up to
    // 16,777,216 survive this unchanged, far above usual sampling rates.
    c.Value.f = float(hertz);
    PushCommand(&c);
}

void SoundManager::SetEffectVolume(SoundEffectHandle effect, float volume)
{
    if (Resolve(effect) == nullptr)
        return;
    SoundCommand c = Command(SoundCommand::TYPE_VOLUME, effect);
    c.Value.f = volume;
    PushCommand(&c);
}

void SoundManager::SetEffectOwner(SoundEffectHandle effect, uintptr_t owner)
{
    // Written straight into the entry and not queued, so IsEffectOwnedBy sees the new owner at
    // once, even before the play command has been executed.
    if (SoundEffect* e = Resolve(effect))
        e->Owner = owner;
}

bool SoundManager::IsEffectOwnedBy(SoundEffectHandle effect, uintptr_t owner)
{
    SoundEffect* e = Resolve(effect);
    return e != nullptr && e->Active != 0 && e->Owner == owner;
}

void SoundManager::SetEffectStopCallback(SoundEffectHandle effect, SoundEffectStopCallback callback,
                                         void* argument)
{
    SoundEffect* e = Resolve(effect);
    if (e == nullptr)
        return;
    // Callback and argument change together under SpinWord, the lock that FreeEffect holds for the
    // call, so that an old argument does not meet a new callback. The callback must not expect to
    // take that lock itself.
    ScopedSpinLock guard(&e->SpinWord);
    e->StopCallback = callback;
    e->StopArgument = argument;
}

float SoundManager::GetEffectPlayPosition(SoundEffectHandle effect)
{
    SoundEffect* e = Resolve(effect);
    if (e == nullptr)
        return 0.0f;
    // SpinWord guards the Sound pointer, which the sound thread clears when an effect is
    // suspended, paused or ended. The result is 0 whenever the effect has no sound at the moment,
    // for instance before its play command was executed or during a "$" pause.
    ScopedSpinLock guard(&e->SpinWord);
    return e->Sound != nullptr && e->Sound->m_pSound != nullptr ? e->Sound->m_pSound->GetPlayPosition()
                                                                : 0.0f;
}

float SoundManager::GetEffectLength(SoundEffectHandle effect)
{
    SoundEffect* e = Resolve(effect);
    if (e == nullptr)
        return 0.0f;
    ScopedSpinLock guard(&e->SpinWord);
    // This is the length of the file in use now, not the sum of an effect's files.
    return e->Sound != nullptr && e->Sound->m_pSound != nullptr ? e->Sound->m_pSound->m_Length : 0.0f;
}

bool SoundManager::GetEffectPosition(SoundEffectHandle effect, Vector3* position)
{
    SoundEffect* e = Resolve(effect);
    if (e == nullptr || position == nullptr)
        return false;
    *position = e->Position;
    // The position includes the random region offset, so it may differ from the one the caller
    // passed to the play.
    return true;
}

INode* SoundManager::GetEffectNode(SoundEffectHandle effect)
{
    SoundEffect* e = Resolve(effect);
    if (e == nullptr)
        return nullptr;
    ScopedSpinLock guard(&e->SpinWord);
    return e->Node;
}

void SoundEffectNodeListener::OnNodeNotify(INode* node)
{
    (void)node;
    // The lock makes the notice wait while FollowNode or DetachNode uses the node. Clearing the
    // pointer is enough to stop the following: Position keeps its last value, and DetachNode later
    // finds no node to leave.
    ScopedSpinLock guard(&Effect->SpinWord);
    Effect->Node = nullptr;
}

void SoundManager::DetachNode(SoundEffect* effect)
{
    // The lock is shared with OnNodeNotify, so either the node is still there and the listener is
    // removed, or the notice came first and there is nothing to do. A second call returns at the
    // test below.
    ScopedSpinLock guard(&effect->SpinWord);
    if (effect->Node == nullptr)
        return;
    effect->Node->RemoveListener(INode::LISTENER_DESTROY, &m_NodeListeners[effect - m_EffectTable]);
    effect->Node = nullptr;
}

void SoundManager::FollowNode(SoundEffect* effect, float dt)
{
    // The position is copied out in a scope of its own, so that the lock is released before
    // MoveEffect takes the same one.
    Vector3 p;
    {
        ScopedSpinLock guard(&effect->SpinWord);
        if (effect->Node == nullptr)
            return;
        p = effect->Node->GetWorldPosition();
    }
    // With a region the node is compared with BasePosition. Position carries the random offset,
    // and comparing with it would look like a movement in each pass even if the node stood still.
    // The limit is a squared length: 0.0001 means a move of more than 0.01 units.
    const bool region = (effect->Desc->Flags & SOUNDEFF_USEREGION) != 0;
    if (LengthSq(p, region ? effect->BasePosition : effect->Position) > 0.0001f)
        MoveEffect(effect, p, true, dt);
}

const SM_SoundEffectDesc* SoundManager::GetEffectDescriptor(SoundEffectHandle effect)
{
    SoundEffect* e = Resolve(effect);
    return e != nullptr ? e->Desc : nullptr;
}

// --- The command queue ------------------------------------------------------------------------

bool SoundManager::PushCommand(const SoundCommand* cmd)
{
    // Callable from other threads. The function returns false when the command is malformed or
    // finds no room, and PlayRequest depends on that answer to take back its slot.
    if (cmd == nullptr || cmd->Type < 0 || cmd->Type >= SoundCommand::TYPE_COMMAND_NUMBER)
        return false;
    ScopedSpinLock guard(&m_CommandLock);
    if (m_NumCommands < MAX_COMMANDS)
    {
        m_Commands[m_NumCommands++] = *cmd;
        return true;
    }
    // A full queue keeps what ends or holds an effect for the next pass; plays are refused. A lost
    // stop would leave a looped sound playing with no one holding its handle any more.
    const bool keep = cmd->Type == SoundCommand::TYPE_STOP || cmd->Type == SoundCommand::TYPE_FADEOUT ||
                      cmd->Type == SoundCommand::TYPE_PAUSE;
    // Stop, fade-out and pause go to the spare list; the other types, a resume among them, are
    // refused when the queue is full.
    if (!keep || m_NumDeferredCommands >= MAX_DEFERRED_COMMANDS)
        return false;
    m_DeferredCommands[m_NumDeferredCommands++] = *cmd;
    return true;
}

void SoundManager::ProcessCommands()
{
    // The queue is copied out under the lock and executed after the lock is released. Threads that
    // push wait for the copy alone, and a stop callback that runs during execution can push
    // commands of its own.
    int32_t count = 0;
    {
        ScopedSpinLock guard(&m_CommandLock);
        for (int32_t i = 0; i < m_NumCommands; ++i)
            m_Processing[count++] = m_Commands[i];
        m_NumCommands = 0;
        // Those that waited go first; they met a full queue earlier than the rest arrived.
        for (int32_t i = 0; i < m_NumDeferredCommands && m_NumCommands < MAX_COMMANDS; ++i)
            m_Commands[m_NumCommands++] = m_DeferredCommands[i];
        // The deferred commands are not executed in this pass. They become the first entries of
        // the emptied queue and run in the next one, still behind the play they may refer to. They
        // fit as long as MAX_DEFERRED_COMMANDS does not exceed MAX_COMMANDS.
        m_NumDeferredCommands = 0;
    }
    for (int32_t i = 0; i < count; ++i)
        ExecuteCommand(m_Processing[i]);
}

void SoundManager::ExecuteCommand(const SoundCommand& cmd)
{
    // The next two types concern the manager as a whole and carry no usable handle, so they must
    // be dealt with before the handle is resolved.
    if (cmd.Type == SoundCommand::TYPE_RESUMEALL)
        return ResumeAllNow();
    if (cmd.Type == SoundCommand::TYPE_SYNCPOSITIONS)
        return SyncPositionsNow();
    SoundEffect* e = Resolve(cmd.Effect);
    if (e == nullptr || e->Active == 0)
        return; // freed since: a second stop, or a command after a stop
    switch (cmd.Type)
    {
    case SoundCommand::TYPE_PLAY:
    {
        // A and B mean something only with their flags; otherwise StartEffect gets null and
        // decides by itself.
        const float start = cmd.A.f;
        const float fade = cmd.B.f;
        if (!StartEffect(e, cmd.Desc, (cmd.Flags & SoundCommand::FLAG_START) != 0 ? &start : nullptr,
                         (cmd.Flags & SoundCommand::FLAG_FADE) != 0 ? &fade : nullptr, cmd.C.f))
            return;
        // Linked after the start, so the lists hold effects that have been started. A roomed
        // ambient joins its list even when it is silent for now, because OnListenerAreaChanged
        // looks for it there.
        LinkEffect(e, IsRoomed(e));
        break;
    }
    case SoundCommand::TYPE_FADEOUT:
        // The mark makes AdvanceFades free the effect at the end of the fade. If the time is under
        // 0.1 or the fade table is full, the effect is freed now, so that a fade-out ends the
        // effect in either case.
        if (cmd.Value.f >= 0.1f && StartFade(e, cmd.Value.f, false))
            e->StateFlags |= SoundEffect::FS_STOPAFTERFADE;
        else
            FreeEffect(e);
        break;
    case SoundCommand::TYPE_STOP:
        FreeEffect(e);
        break;
    case SoundCommand::TYPE_PAUSE:
        PauseEffectNow(e);
        break;
    case SoundCommand::TYPE_RESUME:
        ResumeEffectNow(e);
        break;
    case SoundCommand::TYPE_POSITION:
        // A dt of 1 makes the velocity equal to the whole displacement: a smooth move by 3 units
        // gives a speed of 3 units per second, whatever time really passed between two calls.
        MoveEffect(e, Vector3(cmd.Value.f, cmd.A.f, cmd.B.f), (cmd.C.u & 0xFF) != 0, 1.0f);
        e->StateFlags &= uint16_t(~SoundEffect::FS_NEWPOSITION);
        break;
    case SoundCommand::TYPE_FREQUENCY:
        if (e->Sound != nullptr && e->Sound->m_pSound != nullptr)
            e->Sound->m_pSound->SetFrequency(uint32_t(cmd.Value.f));
        break;
    case SoundCommand::TYPE_VOLUME:
        if (e->Sound != nullptr && e->Sound->m_pSound != nullptr)
        {
            ISound* s = e->Sound->m_pSound;
            // Own volume and group volume are kept apart and multiplied: a factor of 0.8 with a
            // group volume of 0.5 gives 0.4. The two marks tell the sound that its volume has to
            // be worked out again.
            s->m_NewSoundFactor = cmd.Value.f;
            s->m_Volume = s->m_BaseVolume * cmd.Value.f;
            s->m_VolumeChanged = 1;
            s->m_3DChanged = 1;
        }
        break;
    default:
        break;
    }
}

// --- Effects on the sound thread --------------------------------------------------------------

void SoundManager::LinkEffect(SoundEffect* effect, bool roomed)
{
    // Appends at the end of one of two lists, so effects are updated in the order in which they
    // started. InList records which one, and UnlinkEffect relies on it instead of judging the
    // effect again.
    CriticalSectionGuard guard(m_EffectsLock);
    SoundEffect*& start = roomed ? m_RoomedStart : m_EffectsStart;
    SoundEffect*& end = roomed ? m_RoomedEnd : m_EffectsEnd;
    effect->Prev = end;
    effect->Next = nullptr;
    if (end != nullptr)
        end->Next = effect;
    else
        start = effect;
    end = effect;
    effect->InList = roomed ? SoundEffect::LIST_ROOMED : SoundEffect::LIST_EFFECTS;
    ++m_NumSoundEffects;
}

void SoundManager::UnlinkFrom(SoundEffect*& start, SoundEffect*& end, SoundEffect* effect)
{
    // Start and end are references to the heads of the right list, so taking out the first or the
    // last effect moves them as well. The effect's own links are left for UnlinkEffect to clear.
    if (effect->Prev != nullptr)
        effect->Prev->Next = effect->Next;
    else
        start = effect->Next;
    if (effect->Next != nullptr)
        effect->Next->Prev = effect->Prev;
    else
        end = effect->Prev;
}

void SoundManager::UnlinkEffect(SoundEffect* effect)
{
    // RunPass holds this lock while it frees effects and so arrives here with it taken; the lock
    // must let the same thread in twice.
    CriticalSectionGuard guard(m_EffectsLock);
    // An effect whose start has not reached LinkEffect is in no list, and the count must not go
    // down for it.
    if (effect->InList == 0)
        return;
    if (effect->InList == SoundEffect::LIST_ROOMED)
        UnlinkFrom(m_RoomedStart, m_RoomedEnd, effect);
    else
        UnlinkFrom(m_EffectsStart, m_EffectsEnd, effect);
    effect->Next = effect->Prev = nullptr;
    effect->InList = 0;
    --m_NumSoundEffects;
}

void SoundManager::FreeEffect(SoundEffect* effect)
{
    // Ends an effect for good, whatever state it is in. Active drops first, so a second call for
    // the same effect returns here, also one made during the steps below.
    if (effect == nullptr || effect->Active == 0)
        return;
    effect->Active = 0;
    if (effect->StopCallback != nullptr)
    {
        ScopedSpinLock guard(&effect->SpinWord);
        // The handle still resolves during the callback, as GiveBack has not run yet, but
        // IsEffectValid already answers false. The callback runs with the effect's SpinWord held,
        // which queries such as GetEffectLength take too.
        effect->StopCallback(effect->Handle, effect->Owner, effect->StopArgument);
    }
    // The clock is handed over while the sound is still there, because its play position is read;
    // after that the use of the clock is given up. Swapping this with the release of the sound
    // would lose the place of the loop.
    HandOverSynhro(effect);
    ReleaseSynhro(effect->Synhro);
    effect->Synhro = nullptr;
    DetachNode(effect);
    {
        ScopedSpinLock guard(&effect->SpinWord);
        if (effect->Sound != nullptr)
        {
            if (effect->Sound->m_pSound != nullptr)
                effect->Sound->m_pSound->Stop(true);
            // With m_Held at 0 the sound stays in the cache, where AcquireSound may offer it to
            // another effect or AgeSounds may let it go.
            effect->Sound->m_Held = 0;
            effect->Sound = nullptr;
        }
    }
    if ((effect->StateFlags & SoundEffect::FS_FADING) != 0)
        RemoveFade(effect);
    // The last entry fills the gap, so the order of this table is not kept. An effect left in it
    // would be updated after its slot had been given back.
    for (int32_t i = 0; i < m_NumUpdateRoomedAmbients; ++i)
        if (m_UpdateRoomedAmbients[i] == effect)
        {
            m_UpdateRoomedAmbients[i] = m_UpdateRoomedAmbients[--m_NumUpdateRoomedAmbients];
            break;
        }
    UnlinkEffect(effect);
    GiveBack(effect);
}

float SoundManager::OwnVolumeOf(const SoundEffect* effect) const
{
    // Descriptor volume times the scale of this play, without the group volume: 0.5 with a scale
    // of 0.5 gives 0.25. The flag spares the product when the scale is 1.
    float v = effect->Desc->Volume;
    if ((effect->StateFlags & SoundEffect::FS_VOLUMESCALE) != 0)
        v *= effect->VolumeScale;
    return v;
}

float SoundManager::GroupVolumeOf(const SM_SoundEffectDesc* desc) const
{
    // An effect with both flags counts as ambience, since that test comes first; one with neither
    // follows the effects volume.
    if ((desc->Flags & SOUNDEFF_AMBIENCECTRL) != 0)
        return m_AmbienceVolume;
    if ((desc->Flags & SOUNDEFF_ISVOICE) != 0)
        return m_VoiceVolume;
    return m_EffectsVolume;
}

void SoundManager::ReadListener(Vector3& position)
{
    // Without a listener the result is the origin. The listener's own lock keeps the three
    // coordinates from being read halfway through a change.
    position = Vector3(0.0f, 0.0f, 0.0f);
    if (m_Listener == nullptr)
        return;
    ScopedSpinLock guard(&m_Listener->m_Busy);
    m_Listener->GetPosition(&position.x, &position.y, &position.z);
}

bool SoundManager::StartEffect(SoundEffect* effect, const SM_SoundEffectDesc* desc, const float* start,
                               const float* fadeIn, float volume)
{
    (void)desc;
    if (IsRoomed(effect))
    {
        // A roomed ambient gets a sound now if the listener is in its area; otherwise it waits
        // silently for OnListenerAreaChanged. One in AREA_OUTSIDE must also have been played under
        // the active area that holds now, so ambients outside that belong to another one stay
        // quiet.
        if (effect->Area == m_ListenerArea &&
            (effect->StartArea == m_ActiveArea || effect->Area != AREA_OUTSIDE))
        {
            StartSound(effect, 0.0f, start);
            // It comes in softly even when no fade was asked for, over 2 seconds. The sound has to
            // start first at level 0; AdvanceFades raises it from there.
            StartFade(effect, fadeIn != nullptr ? *fadeIn : 2.0f, true);
        }
        if (IsMixingRoomed(effect))
        {
            // When the table is full, the ambient still plays its first file but does not move on
            // to the next.
            if (m_NumUpdateRoomedAmbients < MAX_ROOM_AMBIENT)
                m_UpdateRoomedAmbients[m_NumUpdateRoomedAmbients++] = effect;
            else
                LogPrintf("WARNING: %d mixing room ambients play already, \"%s\" is not updated",
                          MAX_ROOM_AMBIENT, effect->Desc->Name.Get());
        }
        return true;
    }
    if ((effect->StateFlags & SoundEffect::FS_AMBINET) != 0)
    {
        if (fadeIn != nullptr && *fadeIn > 0.0f)
        {
            StartSound(effect, 0.0f, start);
            StartFade(effect, *fadeIn, true);
        }
        else
            StartSound(effect, volume, start);
        return true;
    }
    // Starting out of the area sets the flag without a fade, as nothing is audible yet.
    // UpdateEffect sees the change when the listener comes in, clears the flag and fades the
    // effect in.
    if ((effect->Desc->Flags & SOUNDEFF_USEROOM) != 0 && m_World != nullptr && !IsInEffectArea(effect))
        effect->StateFlags |= SoundEffect::FS_OUTOFAREA;
    if ((effect->StateFlags & SoundEffect::FS_OUTOFAREA) != 0 ||
        LengthSq(effect->Position, m_ListenerPosition) > effect->Desc->MaxDistanceSq)
    {
        // Out of range or area: it starts suspended, with no sound yet.
        effect->SavedPosition = start != nullptr ? *start : 0.0f;
        effect->IsWaiting = 1;
        effect->WaitTime = 0.0f;
        if (fadeIn != nullptr && *fadeIn > 0.0f)
            StartFade(effect, *fadeIn, true);
        return true;
    }
    // The way has to be known before StartSound hands it to the new sound.
    if ((effect->Desc->Flags & SOUNDEFF_OBSTACLES) != 0)
        ComputeObstaclePath(effect);
    if (fadeIn != nullptr && *fadeIn > 0.0f)
    {
        StartSound(effect, 0.0f, start);
        StartFade(effect, *fadeIn, true);
    }
    else
        StartSound(effect, volume, start);
    return true;
}

// Gives the effect a sound for its current file and plays it, dropping the one it had. If the file
// is a "$" pause, CreateSound sets the wait instead and the function ends with no sound. Callers
// tell the two failures apart by FS_WAITING.
void SoundManager::StartSound(SoundEffect* effect, float fadeVolume, const float* start)
{
    {
        // The lock is held in two separate stretches, because CreateSound between them takes it
        // for itself.
        ScopedSpinLock guard(&effect->SpinWord);
        if (effect->Sound != nullptr)
            effect->Sound->m_Held = 0;
        // The old sound is let go but not stopped. That lets a file of a mixing effect play out
        // its tail while the next one begins.
        effect->Sound = nullptr;
    }
    if (!MarkVariantPlayed(effect))
        return;
    CreateSound(NameOf(effect), effect, OwnVolumeOf(effect));
    ScopedSpinLock guard(&effect->SpinWord);
    BaseSound* bs = effect->Sound;
    if (bs == nullptr || bs->m_pSound == nullptr)
        return;
    ISound* s = bs->m_pSound;
    // The owner factor carries the fade level. It is set before Play, so that a sound that fades
    // in is not heard at full volume for a moment.
    s->m_OwnerFactor = fadeVolume;
    const float at = GetStartPosition(effect, start);
    if (at > 0.0f)
        s->SetPlayPosition(at);
    else
        s->Rewind();
    TakeSynhroReference(effect, true);
    if ((effect->Desc->Flags & SOUNDEFF_OBSTACLES) != 0)
    {
        effect->StateFlags |= SoundEffect::FS_OBSTACLES;
        HandPathToSound(effect);
    }
    else
    {
        // A reused sound may still carry the obstacle path of its last effect; without this reset
        // it would be heard from the wrong place.
        s->SetPosition(effect->Position.x, effect->Position.y, effect->Position.z);
        s->m_PathFlag = 0;
        s->m_PathLength = 0.0f;
    }
    // The hold is taken once the sound really plays. If it does not, the effect is left without a
    // sound and UpdateEffect ends it.
    if (s->Play((effect->Desc->Flags & SOUNDEFF_LOOPED) != 0))
        bs->m_Held = 1;
    else
    {
        s->Stop(true);
        bs->m_Held = 0;
        effect->Sound = nullptr;
    }
}

void SoundManager::CreateSound(const char* name, SoundEffect* effect, float ownVolume)
{
    const bool ambient = (effect->StateFlags & SoundEffect::FS_AMBINET) != 0;
    // For a name such as "$5" no sound is made: the effect waits 5 seconds. Text that atoi can't
    // read gives 0, and the wait is over at the next update.
    if (IsPause(name) && (!ambient || (effect->Desc->Flags & SOUNDEFF_MIXSOUNDS) != 0))
    {
        effect->StateFlags |= SoundEffect::FS_WAITING;
        effect->WaitTime = float(std::atoi(name + 1));
        return;
    }
    // Ambients and effects under the ambience volume are made without 3D, so they get no
    // distances, position or velocity.
    const bool positional = !ambient && (effect->Desc->Flags & SOUNDEFF_AMBIENCECTRL) == 0;
    BaseSound* bs = RequestSound(name, positional, effect->Desc, ownVolume);
    ScopedSpinLock guard(&effect->SpinWord);
    effect->Sound = bs;
    if (bs != nullptr && positional)
    {
        bs->m_pSound->SetMinMaxDistance(effect->Desc->MinDistance, effect->Desc->MaxDistance);
        bs->m_pSound->SetPosition(effect->Position.x, effect->Position.y, effect->Position.z);
        // The sound may come from the cache with the velocity of an earlier effect.
        bs->m_pSound->SetVelocity(0.0f, 0.0f, 0.0f);
    }
}

bool SoundManager::SuspendEffect(SoundEffect* effect)
{
    // Silences an effect that is out of reach but leaves it alive. Looped and mixing effects give
    // their sound back and later begin anew through StartSound. A one-shot keeps its sound held
    // together with the place it had reached, so that it can go on as if it had played all the
    // time.
    if (effect->IsWaiting != 0)
        return true;
    // The clock must get the play position before the sound is stopped, so that other loops of the
    // file keep in step.
    HandOverSynhro(effect);
    if (BaseSound* bs = effect->Sound)
    {
        ISound* s = bs->m_pSound;
        const float position = s->GetPlayPosition();
        if (s->IsPlaying())
            s->Stop(true);
        if ((effect->Desc->Flags & (SOUNDEFF_LOOPED | SOUNDEFF_MIXSOUNDS)) != 0)
        {
            ScopedSpinLock guard(&effect->SpinWord);
            bs->m_Held = 0;
            effect->Sound = nullptr;
        }
        else
            effect->SavedPosition = position;
    }
    // WaitTime changes its meaning here: during a "$" pause it counts down, in a suspended effect
    // it counts up.
    effect->IsWaiting = 1;
    effect->WaitTime = 0.0f;
    return true;
}

// The counterpart of SuspendEffect. A result of false means that a one-shot is over or could not
// be played, and UpdateEffect then has the effect freed.
bool SoundManager::ResumeSuspended(SoundEffect* effect, float fadeVolume)
{
    if ((effect->Desc->Flags & (SOUNDEFF_LOOPED | SOUNDEFF_MIXSOUNDS)) != 0)
    {
        effect->IsWaiting = 0;
        StartSound(effect, fadeVolume, nullptr);
        return true;
    }
    BaseSound* bs = effect->Sound;
    if (bs == nullptr)
    {
        effect->IsWaiting = 0;
        return true;
    }
    ISound* s = bs->m_pSound;
    bs->m_Held = 0;
    // The place where the sound would be now. Suspended at 3 seconds and resumed 4 seconds later
    // it goes on at 7; a file of 6 seconds has ended meanwhile, so the sound is let go.
    float at = effect->SavedPosition + effect->WaitTime;
    if (at > s->m_Length)
    {
        ScopedSpinLock guard(&effect->SpinWord);
        effect->Sound = nullptr;
        return false;
    }
    // A synchronised effect follows the sound that leads the clock, not its own count, or the two
    // would be heard apart.
    if (effect->Synhro != nullptr && effect->Synhro->Reference != nullptr && effect->Synhro->Reference != bs)
        at = effect->Synhro->Reference->m_pSound->GetPlayPosition();
    s->SetPlayPosition(at);
    s->m_OwnerFactor = fadeVolume;
    if ((effect->Desc->Flags & SOUNDEFF_OBSTACLES) != 0)
    {
        effect->StateFlags |= SoundEffect::FS_OBSTACLES;
        HandPathToSound(effect);
    }
    else
        s->SetPosition(effect->Position.x, effect->Position.y, effect->Position.z);
    // Looped effects have left this function above, so what arrives here is played without a loop.
    if (!s->Play(false))
    {
        ScopedSpinLock guard(&effect->SpinWord);
        effect->Sound = nullptr;
        return false;
    }
    bs->m_Held = 1;
    effect->IsWaiting = 0;
    return true;
}

// Moves an effect on by one pass. First comes the end of a "$" pause, then for positional effects
// the area, range, fade and frame callback, and last the question whether the file is over. False
// means that the effect has ended, and RunPass frees it; for roomed ambients the result is not
// used, so they last until they are stopped.
bool SoundManager::UpdateEffect(SoundEffect* effect, float dt, const Vector3& listener)
{
    const bool ambient = (effect->StateFlags & SoundEffect::FS_AMBINET) != 0;
    if ((effect->StateFlags & SoundEffect::FS_WAITING) != 0)
    {
        effect->WaitTime -= dt;
        if (effect->WaitTime >= 0.0f)
            return true;
        // Clearing FS_VARIANTCHOSEN makes the next StartSound move on to another file; with the
        // flag left set the pause itself would remain the current choice.
        effect->StateFlags &= uint16_t(~(SoundEffect::FS_WAITING | SoundEffect::FS_VARIANTCHOSEN));
        effect->WaitTime = 0.0f;
        if (ambient)
        {
            effect->IsWaiting = 0;
            StartSound(effect, 1.0f, nullptr);
        }
        else
        {
            // A positional effect does not start its next file here, because it may have moved out
            // of reach during the pause. As a waiting effect it goes through the range test first.
            effect->IsWaiting = 1; // resumes with its next file below
        }
    }
    if (!ambient)
    {
        if ((effect->StateFlags & SoundEffect::FS_PATHBLEND) != 0)
            BlendPath(effect, dt);
        if ((effect->Desc->Flags & SOUNDEFF_USEROOM) != 0 && m_World != nullptr)
        {
            // The flag remembers the last answer, so a fade of 1 second begins when the listener
            // crosses the border and not in each pass.
            const bool in = IsInEffectArea(effect);
            const bool outFlag = (effect->StateFlags & SoundEffect::FS_OUTOFAREA) != 0;
            if (in && outFlag)
            {
                StartFade(effect, 1.0f, true);
                effect->StateFlags &= uint16_t(~SoundEffect::FS_OUTOFAREA);
            }
            else if (!in && !outFlag)
            {
                StartFade(effect, 1.0f, false);
                effect->StateFlags |= SoundEffect::FS_OUTOFAREA;
            }
        }
        const bool outOfRange = (effect->StateFlags & SoundEffect::FS_OUTOFAREA) != 0 ||
                                LengthSq(effect->Position, listener) > effect->Desc->MaxDistanceSq;
        const bool fading = (effect->StateFlags & SoundEffect::FS_FADING) != 0;
        if (outOfRange)
        {
            // A fade holds a sound that still plays; a suspended effect keeps counting its
            // virtual play time while it fades, so that a one-shot still ends on time.
            if (fading && effect->IsWaiting == 0)
            {
                if (effect->Sound != nullptr)
                    effect->Sound->m_pSound->m_OwnerFactor = effect->FadeFactor;
                return true;
            }
            if (effect->IsWaiting != 0)
            {
                if (effect->Sound != nullptr)
                {
                    effect->WaitTime += dt;
                    // The one-shot has run out in virtual time although it was silent, so it ends
                    // here and does not come back when the listener returns.
                    if (effect->SavedPosition + effect->WaitTime > effect->Sound->m_pSound->m_Length)
                    {
                        ScopedSpinLock guard(&effect->SpinWord);
                        effect->Sound->m_Held = 0;
                        effect->Sound = nullptr;
                        return false;
                    }
                }
                return true;
            }
            return SuspendEffect(effect);
        }
        const float c = fading ? effect->FadeFactor : 1.0f;
        if (effect->FrameCallback != nullptr && effect->Sound != nullptr)
        {
            ScopedSpinLock guard(&effect->SpinWord);
            ISound* s = effect->Sound->m_pSound;
            const float scale =
                (effect->StateFlags & SoundEffect::FS_VOLUMESCALE) != 0 ? effect->VolumeScale : 1.0f;
            // The callback gets and returns the volume without the scale of this play. With a
            // scale of 0.5 and a factor of 0.4 it sees 0.8; if it answers 0.6, a factor of 0.3 is
            // stored.
            float v = s->m_NewSoundFactor / scale;
            effect->FrameCallback->OnEffectFrame(v, effect->Handle, effect->FrameArgument);
            s->m_NewSoundFactor = v * scale;
            s->m_Volume = s->m_BaseVolume * s->m_NewSoundFactor;
            s->m_VolumeChanged = 1;
            s->m_3DChanged = 1;
        }
        if (effect->IsWaiting != 0)
        {
            // Back in reach: the last stretch is counted before ResumeSuspended works out the
            // position.
            effect->WaitTime += dt;
            if (effect->Sound == nullptr && (effect->StateFlags & SoundEffect::FS_VARIANTCHOSEN) == 0)
            {
                // After a pause: the next file.
                effect->IsWaiting = 0;
                StartSound(effect, c, nullptr);
                // The next file may be a pause again, which leaves no sound but keeps the effect
                // alive.
                return effect->Sound != nullptr || (effect->StateFlags & SoundEffect::FS_WAITING) != 0;
            }
            if (!ResumeSuspended(effect, c))
                return false;
            if (effect->IsWaiting != 0)
                return true;
        }
        else if (effect->Sound != nullptr)
        {
            // If the sound that led the shared clock is gone, this one takes its place.
            TakeSynhroReference(effect, false);
            effect->Sound->m_pSound->m_OwnerFactor = c;
        }
    }
    // Here an effect without a sound has ended, unless it is waiting out a pause.
    BaseSound* bs = effect->Sound;
    if (bs == nullptr)
        return (effect->StateFlags & SoundEffect::FS_WAITING) != 0;
    ISound* s = bs->m_pSound;
    if ((effect->Desc->Flags & SOUNDEFF_MIXSOUNDS) != 0)
    {
        // With a length of 10 seconds and a MixDuration of 2 the next file begins at 8, and both
        // are heard for the last 2 seconds. The old sound is no longer held but still plays;
        // AcquireSound and AgeSounds both pass over playing sounds, so it can finish.
        if (s->GetPlayPosition() >= s->m_Length - effect->Desc->MixDuration || !s->IsPlaying())
        {
            {
                ScopedSpinLock guard(&effect->SpinWord);
                bs->m_Held = 0;
                effect->Sound = nullptr;
            }
            // Without this the same file would be chosen again.
            effect->StateFlags &= uint16_t(~SoundEffect::FS_VARIANTCHOSEN);
            StartSound(effect, (effect->StateFlags & SoundEffect::FS_FADING) != 0 ? effect->FadeFactor : 1.0f,
                       nullptr);
        }
        return true;
    }
    if (s->IsPlaying())
        return true;
    ScopedSpinLock guard(&effect->SpinWord);
    // A one-shot has come to its end. The sound returns to the cache, and the caller frees the
    // effect.
    bs->m_Held = 0;
    effect->Sound = nullptr;
    return false;
}

void SoundManager::MoveEffect(SoundEffect* effect, const Vector3& position, bool smooth, float dt)
{
    // The time is a divisor below, so a pass of nearly no length counts as 1 second.
    if (dt < 1e-6f)
        dt = 1.0f;
    const Vector3 old = effect->Position;
    effect->Position = position;
    if ((effect->Desc->Flags & SOUNDEFF_USEREGION) != 0)
    {
        // BasePosition keeps the bare point that FollowNode compares with; the offset drawn at the
        // play is added anew, so the effect keeps its distance to the node.
        effect->BasePosition = position;
        effect->Position = position + effect->RegionOffset;
    }
    ScopedSpinLock guard(&effect->SpinWord);
    // A suspended or paused effect still takes its new position above; the sound it gets later
    // starts there.
    if (effect->Sound == nullptr)
        return;
    ISound* s = effect->Sound->m_pSound;
    s->SetPositionNow(effect->Position.x, effect->Position.y, effect->Position.z);
    if (smooth)
    {
        // A move of 0.5 units in a pass of 0.1 seconds gives 5 units per second. Without smooth
        // the velocity is left as it was, so a jump is not taken for a fast movement.
        const float inv = 1.0f / dt;
        s->SetVelocityNow((effect->Position.x - old.x) * inv, (effect->Position.y - old.y) * inv,
                          (effect->Position.z - old.z) * inv);
    }
}

// Pausing gives the sound back to the cache and remembers its position, so a long pause does not
// tie up a sound. A suspended effect has its place saved already and must not have it overwritten.
// RunPass skips paused effects, which also stops their wait counters and their following of a
// node.
void SoundManager::PauseEffectNow(SoundEffect* effect)
{
    if (effect->IsPaused != 0)
        return;
    if (effect->IsWaiting == 0)
    {
        ScopedSpinLock guard(&effect->SpinWord);
        if (effect->Sound != nullptr)
        {
            effect->SavedPosition = effect->Sound->m_pSound->GetPlayPosition();
            effect->Sound->m_pSound->Stop(true);
            effect->Sound->m_Held = 0;
            effect->Sound = nullptr;
        }
        else
            effect->SavedPosition = 0.0f;
    }
    effect->IsPaused = 1;
}

void SoundManager::ResumeEffectNow(SoundEffect* effect)
{
    if (effect->IsPaused == 0)
        return;
    effect->IsPaused = 0;
    // An effect that was in a "$" pause or suspended when it was paused just goes on waiting;
    // UpdateEffect brings it back when its time or place has come.
    if ((effect->StateFlags & SoundEffect::FS_WAITING) != 0 || effect->IsWaiting != 0)
        return;
    if (effect->CurrentSound < 0)
        effect->CurrentSound = 0;
    const bool ambient = (effect->StateFlags & SoundEffect::FS_AMBINET) != 0;
    if (IsRoomed(effect))
    {
        // In another area it waits for the listener; in the listener's it comes back softly.
        if (effect->Area != m_ListenerArea)
            return;
        // Level 0 first and then a fade of 2 seconds, the same pair as in StartEffect. The saved
        // position counts unless a shared clock decides the place.
        StartSound(effect, 0.0f, &effect->SavedPosition);
        StartFade(effect, 2.0f, true);
        return;
    }
    if (!ambient)
    {
        ScopedSpinLock guard(&effect->SpinWord);
        // A paused effect does not follow its node, so the node may be far from the stored
        // position by now. It is read afresh before the range is tested.
        if (effect->Node != nullptr)
        {
            effect->BasePosition = effect->Node->GetWorldPosition();
            effect->Position = effect->BasePosition + effect->RegionOffset;
        }
    }
    if (!ambient)
    {
        // Out of its room or out of range it resumes suspended, as a play there starts.
        const bool outOfArea =
            (effect->Desc->Flags & SOUNDEFF_USEROOM) != 0 && m_World != nullptr && !IsInEffectArea(effect);
        if (outOfArea)
            effect->StateFlags |= SoundEffect::FS_OUTOFAREA;
        if (outOfArea || LengthSq(effect->Position, m_ListenerPosition) > effect->Desc->MaxDistanceSq)
        {
            // UpdateEffect takes it from here once the listener is near enough or in the area.
            effect->IsWaiting = 1;
            effect->WaitTime = 0.0f;
            return;
        }
    }
    // CreateSound is used and not StartSound, because the effect goes on with the same file where
    // it stopped and must not choose another one.
    CreateSound(NameOf(effect), effect, OwnVolumeOf(effect));
    ScopedSpinLock guard(&effect->SpinWord);
    if (effect->Sound == nullptr)
        return;
    ISound* s = effect->Sound->m_pSound;
    // A fade may have run on during the pause, as AdvanceFades does not look at IsPaused; the new
    // sound takes the level reached by now.
    s->m_OwnerFactor = (effect->StateFlags & SoundEffect::FS_FADING) != 0 ? effect->FadeFactor : 1.0f;
    s->SetPlayPosition(effect->SavedPosition);
    if ((effect->Desc->Flags & SOUNDEFF_OBSTACLES) != 0)
    {
        // The walls may have changed while it was paused: the next synchronisation finds the way.
        effect->StateFlags |= SoundEffect::FS_OBSTACLES;
        HandPathToSound(effect);
    }
    if (s->Play((effect->Desc->Flags & SOUNDEFF_LOOPED) != 0))
        effect->Sound->m_Held = 1;
    else
    {
        effect->Sound->m_Held = 0;
        effect->Sound = nullptr;
    }
}

// --- Fades ------------------------------------------------------------------------------------

bool SoundManager::StartFade(SoundEffect* effect, float t, bool fadeIn)
{
    // Enters an effect in the fade table or turns its running fade around. Written this way the
    // test refuses 0, negative times and NaN, so AdvanceFades does not divide by 0. False also
    // comes back when the table is full, and the caller must then do without the fade.
    if (!(t > 0.0f))
        return false;
    if ((effect->StateFlags & SoundEffect::FS_FADING) != 0)
    {
        for (int32_t i = 0; i < m_NumFadeEffects; ++i)
            if (m_FadeEffects[i].Effect == effect)
            {
                FadeEntry& f = m_FadeEffects[i];
                const float level = effect->Sound != nullptr ? effect->Sound->m_pSound->m_OwnerFactor : 0.0f;
                f.Duration = t;
                f.FadeIn = fadeIn ? 1 : 0;
                // Elapsed is set so that the new fade goes on from the level heard now. At level
                // 0.25 with 2 seconds a fade-in starts at 0.5 seconds and a fade-out at 1.5; both
                // give 0.25 again. Without a sound there is no level to keep, so the fade starts
                // from its beginning.
                f.Elapsed = effect->Sound != nullptr ? t * (fadeIn ? level : 1.0f - level) : 0.0f;
                return true;
            }
    }
    if (m_NumFadeEffects >= MAX_FADE_EFFECTS)
    {
        LogPrintf("WARNING: %d sound effects fade already, this one does not", MAX_FADE_EFFECTS);
        return false;
    }
    m_FadeEffects[m_NumFadeEffects++] = FadeEntry{effect, 0.0f, t, fadeIn ? 1 : 0};
    effect->StateFlags |= SoundEffect::FS_FADING;
    // An effect that was not fading starts from silence or from full level.
    effect->FadeFactor = fadeIn ? 0.0f : 1.0f;
    return true;
}

void SoundManager::RemoveFade(SoundEffect* effect)
{
    for (int32_t i = 0; i < m_NumFadeEffects; ++i)
        if (m_FadeEffects[i].Effect == effect)
        {
            // Filling the gap with the last entry changes the order, so a loop that removes
            // entries through this function has to run from the end to the start.
            m_FadeEffects[i] = m_FadeEffects[--m_NumFadeEffects];
            break;
        }
    effect->StateFlags &= uint16_t(~SoundEffect::FS_FADING);
}

void SoundManager::AdvanceFades(float dt)
{
    // Runs downwards because a finished entry is replaced by the last one. That one has already
    // been moved on in this pass and must not be counted twice.
    for (int32_t i = m_NumFadeEffects - 1; i >= 0; --i)
    {
        FadeEntry& f = m_FadeEffects[i];
        SoundEffect* e = f.Effect;
        f.Elapsed += dt;
        bool done = false;
        float level = 0.0f;
        if (f.FadeIn != 0)
        {
            level = f.Elapsed / f.Duration;
            if (level > 1.0f)
                level = 1.0f, done = true;
        }
        else
        {
            // After 0.5 of 2 seconds a fade-out stands at 0.75. The fade is done when the value
            // passes the limit, not when it just reaches it.
            level = 1.0f - f.Elapsed / f.Duration;
            if (level < 0.0f)
                level = 0.0f, done = true;
        }
        e->FadeFactor = level;
        // An ambient gets its level here, since UpdateEffect passes over that step for ambients;
        // for a positional effect FadeFactor is enough, as UpdateEffect copies it to the sound.
        if ((e->StateFlags & SoundEffect::FS_AMBINET) != 0)
        {
            ScopedSpinLock guard(&e->SpinWord);
            if (e->Sound != nullptr)
            {
                if (done && f.FadeIn == 0)
                {
                    // A faded-out ambient gives up its sound. A roomed one stays in its list and
                    // gets a new sound when the listener comes back.
                    e->Sound->m_pSound->Stop(true);
                    e->Sound->m_Held = 0;
                    e->Sound = nullptr;
                }
                else
                    e->Sound->m_pSound->m_OwnerFactor = level;
            }
        }
        if (!done)
            continue;
        // Flag and entry go before the effect is freed; FreeEffect then finds no fade to remove
        // and leaves the table alone while this loop walks it.
        e->StateFlags &= uint16_t(~SoundEffect::FS_FADING);
        m_FadeEffects[i] = m_FadeEffects[--m_NumFadeEffects];
        if ((e->StateFlags & SoundEffect::FS_STOPAFTERFADE) != 0)
            FreeEffect(e);
    }
}

// --- The pass ---------------------------------------------------------------------------------

void SoundManager::RunPass(float t)
{
    {
        CriticalSectionGuard guard(m_Lock);
        // Sounds that AgeSounds listed at the end of the last pass are deleted now, after Update3D
        // has run once without their being offered to an effect.
        ReleasePendingSounds();
        // The commands run before the new listener position is read, so a play started here is
        // judged by the position of the pass before; the update further down in this pass corrects
        // it.
        ProcessCommands();
        ReadListener(m_ListenerPosition);
        AreaHandle area = AREA_OUTSIDE;
        if (m_Listener != nullptr)
        {
            ScopedSpinLock guard(&m_Listener->m_Busy);
            area = AreaHandle(m_Listener->m_RoomId);
        }
        // The area change comes before the fades are moved on, so the fades it starts take their
        // first step in this pass.
        if (area != m_ListenerArea)
        {
            OnListenerAreaChanged(area);
            m_Flags |= FLAG_OBSTACLES;
        }
        AdvanceFades(t);
        // Just the mixing roomed ambients need this. The other roomed ones sit in their list and
        // react to area changes and fades.
        for (int32_t i = 0; i < m_NumUpdateRoomedAmbients; ++i)
        {
            SoundEffect* e = m_UpdateRoomedAmbients[i];
            if (e->IsPaused == 0 && e->Area == m_ListenerArea)
                UpdateEffect(e, t, m_ListenerPosition);
        }
        {
            CriticalSectionGuard effects(m_EffectsLock);
            for (SoundEffect* e = m_EffectsStart; e != nullptr;)
            {
                // Saved first, because FreeEffect clears the links of the effect it takes out.
                SoundEffect* next = e->Next;
                if (e->IsPaused != 0)
                {
                    e = next;
                    continue;
                }
                FollowNode(e, t);
                if (!UpdateEffect(e, t, m_ListenerPosition))
                    FreeEffect(e);
                e = next;
            }
        }
        // Runs after the updates, so sounds let go in this pass are seen as no longer held.
        AgeSounds(t);
    }
    m_LastPassTime = t;
    // Called after m_Lock has been released, so other threads that want the manager don't wait for
    // the 3D work.
    if (m_Audio != nullptr)
        m_Audio->Update3D(t);
}

void SoundManager::StopAllEffects()
{
    CriticalSectionGuard guard(m_Lock);
    // Plays still in the queue are started first, so that the loops below find and free them;
    // otherwise they would begin to sound in the next pass.
    ProcessCommands();
    for (int32_t i = m_NumFadeEffects - 1; i >= 0; --i)
    {
        SoundEffect* e = m_FadeEffects[i].Effect;
        // With the flag cleared, FreeEffect does not call RemoveFade, and the entries stay in
        // place while the loop runs. The table is emptied in one step afterwards.
        e->StateFlags &= uint16_t(~SoundEffect::FS_FADING);
        FreeEffect(e);
    }
    m_NumFadeEffects = 0;
    CriticalSectionGuard effects(m_EffectsLock);
    // FreeEffect unlinks the effect, so the start of the list moves on until it is null.
    while (m_EffectsStart != nullptr)
        FreeEffect(m_EffectsStart);
    while (m_RoomedStart != nullptr)
        FreeEffect(m_RoomedStart);
}

// After this call the lists hold no effect with this descriptor, which matters to a caller that
// wants to change or drop it, as effects keep a plain pointer to it.
void SoundManager::StopEffectsOf(const SM_SoundEffectDesc* desc)
{
    if (desc == nullptr)
        return;
    CriticalSectionGuard guard(m_Lock);
    ProcessCommands(); // a waiting play of it starts here and is freed below
    for (int32_t i = m_NumFadeEffects - 1; i >= 0; --i)
        if (i < m_NumFadeEffects && m_FadeEffects[i].Effect->Desc == desc)
            FreeEffect(m_FadeEffects[i].Effect);
    CriticalSectionGuard effects(m_EffectsLock);
    for (SoundEffect* start : {m_EffectsStart, m_RoomedStart})
        for (SoundEffect* e = start; e != nullptr;)
        {
            SoundEffect* next = e->Next;
            if (e->Desc == desc)
                FreeEffect(e);
            e = next;
        }
}

void SoundManager::StopAllSounds()
{
    // Silences sounds and not effects: the entries stay in their lists. At its next update an
    // audible ordinary effect finds its sound stopped and ends, while a mixing one goes on to its
    // next file.
    CriticalSectionGuard guard(m_Lock);
    ProcessCommands();
    for (BaseSound* head = m_CacheHead; head != nullptr; head = head->m_Next)
        for (BaseSound* b = head; b != nullptr; b = b->m_NextSibling)
            if (b->m_pSound != nullptr && b->m_pSound->IsPlaying())
                b->m_pSound->Stop(false);
}

// --- The sound cache --------------------------------------------------------------------------

BaseSound* SoundManager::RequestSound(const char* name, bool positional, const SM_SoundEffectDesc* desc,
                                      float ownVolume)
{
    // Translates the descriptor into the plain options of AcquireSound. The group volume is looked
    // up here, at the time of the request.
    return AcquireSound(name, positional, (desc->Flags & SOUNDEFF_CTRLFREQ) != 0, desc->CacheLifetime,
                        ownVolume, GroupVolumeOf(desc), (desc->Flags & SOUNDEFF_LOOPED) != 0,
                        (desc->Flags & SOUNDEFF_REVERB) != 0, (desc->Flags & SOUNDEFF_MUSIC) != 0,
                        desc->VolumeCurve, desc->ReverbLevel, desc->HdraPower);
}

// Finds or makes a sound for a file, sets it up and returns it without a hold. The caller must set
// m_Held when it plays; until then another request could be given the same sound.
BaseSound* SoundManager::AcquireSound(const char* name, bool positional, bool ctrlFreq, float lifetime,
                                      float ownVolume, float groupVolume, bool looped, bool reverb,
                                      bool music, int32_t curve, float reverbLevel, float hdraPower)
{
    if (m_Audio == nullptr || name == nullptr)
        return nullptr;
    // The options have to be complete before the search, because a cached sound is reused only if
    // its flags are equal to these.
    uint32_t flags = SOUND_CTRLVOLUME;
    if (positional)
        flags |= SOUND_3D | SOUND_MUTEATMAX | SOUND_FILTER;
    if (looped)
        flags |= SOUND_LOOP;
    if (reverb)
        flags |= SOUND_REVERB;
    if (ctrlFreq)
        flags |= SOUND_CTRLFREQ;
    if (music)
        flags |= SOUND_MUSIC;
    if (hdraPower > 0.0f)
        flags |= SOUND_HDRA;
    auto setUp = [&](BaseSound* b)
    {
        ISound* s = b->m_pSound;
        b->m_CacheLifetime = lifetime;
        // A negative idle time means "not idle yet"; AgeSounds starts the count from there, so a
        // reused sound gets its full lifetime again.
        b->m_IdleTime = -1.0f;
        s->m_OwnerFactor = 1.0f;
        s->m_NewSoundFactor = ownVolume;
        s->m_BaseVolume = groupVolume;
        s->m_Volume = groupVolume * ownVolume;
        // The curve comes from the descriptor and is limited to the existing ones before it is
        // narrowed to 8 bits.
        s->m_VolumeCurve = uint8_t(std::clamp(curve, 0, NUM_VOLUME_CURVE - 1));
        s->m_ReverbLevel2D = reverbLevel;
        s->m_HdrPower = hdraPower;
        s->m_VolumeChanged = 1;
        s->m_3DChanged = 1;
    };
    // The chain of the file: its first free sound of the same options is reused.
    BaseSound* head = m_CacheHead;
    // faststricmp is true when the names match, the other way round than the usual compare
    // functions.
    while (head != nullptr && !(head->m_pSound != nullptr && faststricmp(head->m_pSound->m_Name.Get(), name)))
        head = head->m_Next;
    for (BaseSound* b = head; b != nullptr; b = b->m_NextSibling)
        if (b->m_Held == 0 && b->m_OnReleaseList == 0 && b->m_pSound != nullptr &&
            !b->m_pSound->IsPlaying() && b->m_pSound->m_Flags == flags)
        {
            setUp(b);
            return b;
        }
    if (m_NumCachedSounds >= MAX_SOUNDS)
        return nullptr;
    // A busy file of the same options is duplicated (sharing its loaded data); the file is loaded
    // only when there is none or the duplicate fails.
    auto make = [this]() -> BaseSound*
    {
        auto* b = VESK_NEW("Vesk::SoundManager::AcquireSound")(std::nothrow) BaseSound(m_Audio);
        // A BaseSound that got no sound from the audio server is of no use; it is deleted here, so
        // the code below can count on m_pSound.
        if (b != nullptr && b->m_pSound == nullptr)
        {
            VESK_DELETE("Vesk::SoundManager::AcquireSound", b);
            b = nullptr;
        }
        return b;
    };
    auto drop = [](BaseSound* b)
    {
        b->m_pSound->ReleaseBuffer();
        VESK_DELETE("Vesk::SoundManager::AcquireSound", b);
    };
    BaseSound* b = nullptr;
    // Duplicates are made from the chain's head, and only if its flags match; a chain belongs to a
    // file name and may hold sounds with different options. A failed duplicate is dropped and the
    // file loaded afresh.
    if (head != nullptr && head->m_pSound->m_Flags == flags && (b = make()) != nullptr &&
        !head->m_pSound->Duplicate(b->m_pSound))
    {
        drop(b);
        b = nullptr;
    }
    if (b == nullptr)
    {
        b = make();
        if (b == nullptr)
            return nullptr;
        if (!b->m_pSound->LoadSound(name, flags))
        {
            drop(b);
            return nullptr;
        }
    }
    setUp(b);
    if (head != nullptr)
    {
        // The meaning of m_SoundList depends on the place: in the head it points to the last
        // sibling, or is null if there is none, and in a sibling it points to the head. With A
        // alone, adding B gives A to B and B to A; adding C behind B then sets the head's pointer
        // to C.
        BaseSound* last = head->m_SoundList != nullptr ? head->m_SoundList : head;
        last->m_NextSibling = b;
        b->m_PrevSibling = last;
        b->m_SoundList = head;
        head->m_SoundList = b;
    }
    else
        AppendHead(b);
    ++m_NumCachedSounds;
    return b;
}

void SoundManager::AppendHead(BaseSound* b)
{
    // Heads form a list of their own through m_Next and m_Prev, one head per file name; siblings
    // are not in it.
    b->m_Next = nullptr;
    b->m_Prev = m_CacheTail;
    if (m_CacheTail != nullptr)
        m_CacheTail->m_Next = b;
    else
        m_CacheHead = b;
    m_CacheTail = b;
}

void SoundManager::ReleaseSound(BaseSound* b)
{
    // Takes a sound out of its chain and deletes it. No effect and no clock may point to it any
    // more. A missing previous sibling marks the head of a chain, whose place has to be filled.
    if (b->m_PrevSibling == nullptr)
    {
        // A chain head: its first sibling heads the chain now, at the end of the heads.
        if (b->m_Prev != nullptr)
            b->m_Prev->m_Next = b->m_Next;
        else
            m_CacheHead = b->m_Next;
        if (b->m_Next != nullptr)
            b->m_Next->m_Prev = b->m_Prev;
        else
            m_CacheTail = b->m_Prev;
        if (BaseSound* first = b->m_NextSibling)
        {
            first->m_PrevSibling = nullptr;
            // The new head inherits the pointer to the last sibling. If it was itself the last, it
            // is now alone and the pointer must be null, or it would point to itself.
            first->m_SoundList = b->m_SoundList != first ? b->m_SoundList : nullptr;
            // The remaining siblings still name the old head, which is about to be deleted.
            for (BaseSound* s = first->m_NextSibling; s != nullptr; s = s->m_NextSibling)
                s->m_SoundList = first;
            AppendHead(first);
        }
    }
    else
    {
        b->m_PrevSibling->m_NextSibling = b->m_NextSibling;
        if (b->m_NextSibling != nullptr)
            b->m_NextSibling->m_PrevSibling = b->m_PrevSibling;
        else
        {
            BaseSound* head = b->m_SoundList;
            // The last sibling goes, so the head must learn the new last one. If just the head is
            // left, null says so.
            head->m_SoundList = b->m_PrevSibling != head ? b->m_PrevSibling : nullptr;
        }
    }
    b->m_Next = b->m_Prev = b->m_NextSibling = b->m_PrevSibling = b->m_SoundList = nullptr;
    --m_NumCachedSounds;
    if (b->m_pSound != nullptr)
    {
        b->m_pSound->Stop(false);
        b->m_pSound->ReleaseBuffer();
    }
    VESK_DELETE("Vesk::SoundManager::ReleaseSound", b); // the server deletes its sound
}

void SoundManager::AgeSounds(float t)
{
    // Counts the sounds and puts idle ones on the release list. Deleting them here would pull the
    // chains apart under the two loops; ReleasePendingSounds does it in the next pass.
    m_NumPlayingSounds = 0;
    m_NumKeptSounds = 0;
    for (BaseSound* head = m_CacheHead; head != nullptr; head = head->m_Next)
        for (BaseSound* b = head; b != nullptr; b = b->m_NextSibling)
        {
            if (b->m_OnReleaseList != 0)
                continue;
            const bool playing = b->m_pSound != nullptr && b->m_pSound->IsPlaying();
            if (playing)
                ++m_NumPlayingSounds;
            // A lifetime of -1 keeps a sound in the cache for good, a held one stays whatever its
            // lifetime.
            if (b->m_Held != 0 || b->m_CacheLifetime == -1.0f)
            {
                ++m_NumKeptSounds;
                continue;
            }
            if (playing)
                continue;
            bool release = false;
            // A lifetime of 0 lets the sound go as soon as it is silent. Otherwise the first
            // silent pass sets the count to 0 and later ones add their time: with a lifetime of 10
            // it goes once more than 10 seconds have been added.
            if (b->m_CacheLifetime == 0.0f)
                release = true;
            else if (b->m_IdleTime < 0.0f)
                b->m_IdleTime = 0.0f;
            else
            {
                b->m_IdleTime += t;
                release = b->m_IdleTime > b->m_CacheLifetime;
            }
            if (!release)
            {
                ++m_NumKeptSounds;
                continue;
            }
            if (m_NumReleaseList >= m_ReleaseListCapacity)
            {
                // The list starts with room for 128 sounds and doubles. If there is no memory, the
                // sound just stays in the cache and is tried again in the next pass.
                const int32_t capacity = std::max(128, m_ReleaseListCapacity * 2);
                VESK_MARK_ALLOCATION_SITE("Vesk::SoundManager::AgeSounds");
                auto** list = new (std::nothrow) BaseSound*[size_t(capacity)];
                if (list == nullptr)
                    continue;
                std::copy(m_ReleaseList, m_ReleaseList + m_NumReleaseList, list);
                if (m_ReleaseList != nullptr)
                    VESK_DELETE_ARRAY("Vesk::SoundManager::AgeSounds", m_ReleaseList);
                m_ReleaseList = list;
                m_ReleaseListCapacity = capacity;
            }
            b->m_OnReleaseList = 1; // never offered again
            m_ReleaseList[m_NumReleaseList++] = b;
        }
}

void SoundManager::ReleasePendingSounds()
{
    // The flag m_OnReleaseList has kept these sounds from being reused since they were listed, so
    // none has a new user by now.
    for (int32_t i = 0; i < m_NumReleaseList; ++i)
        ReleaseSound(m_ReleaseList[i]);
    m_NumReleaseList = 0;
}

void SoundManager::ReleaseAll()
{
    // Listed sounds are still linked in the chains, so they go first; were the chains emptied
    // before, the list would point to deleted sounds. The effects must have been freed before this
    // call, since the clocks are deleted below without regard to their users.
    ReleasePendingSounds();
    while (m_CacheHead != nullptr)
        ReleaseSound(m_CacheHead);
    while (m_SynhroStart != nullptr)
    {
        SoundEffectSynhro* r = m_SynhroStart;
        m_SynhroStart = r->Next;
        VESK_DELETE("Vesk::SoundManager::ReleaseAll", r);
    }
    m_SynhroEnd = nullptr;
    m_NumSynhro = 0;
    if (m_ReleaseList != nullptr)
        VESK_DELETE_ARRAY("Vesk::SoundManager::ReleaseAll", m_ReleaseList);
    m_ReleaseList = nullptr;
    m_ReleaseListCapacity = 0;
}

// --- Areas ------------------------------------------------------------------------------------

bool SoundManager::IsInEffectArea(const SoundEffect* effect)
{
    // A mask, when there is one, replaces the comparison of areas: the effect is then heard in the
    // areas that share a bit with the listener's mask, even if its own area is another.
    if (effect->AreaMask != 0)
        return (effect->AreaMask & m_ListenerAreaMask) != 0;
    return effect->Area == m_ListenerArea;
}

bool SoundManager::IsRoomedAmbientIn(const SoundEffect* effect, AreaHandle area, uint32_t mask)
{
    // Unlike IsInEffectArea, either the area or the mask is enough here. Area and mask are
    // parameters because OnListenerAreaChanged asks about the area being entered while the members
    // still hold the old one.
    return (effect->Area == area || (effect->AreaMask & mask) != 0) &&
           (effect->StartArea == m_ActiveArea || effect->Area != AREA_OUTSIDE);
}

void SoundManager::OnListenerAreaChanged(AreaHandle area)
{
    ScopedSpinLock lock(&m_AreaLock);
    // Decides for each roomed ambient what the listener's move means: fade out, turn a fade
    // around, or start. Without a world the mask is 0, and the area alone counts.
    const uint32_t mask = m_World != nullptr ? m_World->GetAreaMask(area) : 0;
    for (SoundEffect* e = m_RoomedStart; e != nullptr; e = e->Next)
    {
        // A paused ambient (its pause command, or pause-all) stays silent whatever room the
        // listener enters; its resumption decides again where it is heard.
        if (e->IsPaused != 0)
            continue;
        const bool playing = e->Sound != nullptr && e->Sound->m_pSound->IsPlaying();
        if (!IsRoomedAmbientIn(e, area, mask))
        {
            // The sound goes on during the fade of 2 seconds; AdvanceFades then stops it and gives
            // it back.
            if (playing)
                StartFade(e, 2.0f, false);
            continue;
        }
        if (playing)
        {
            // The listener came back before the fade-out had ended. StartFade goes on from the
            // present level, so there is no jump.
            if ((e->StateFlags & SoundEffect::FS_FADING) != 0)
                StartFade(e, 0.25f, true); // turns a fade-out around
            continue;
        }
        // The ambient still has a sound, but it is silent, so that sound is started again instead
        // of asking the cache for one.
        if (e->Sound != nullptr)
        {
            ScopedSpinLock spin(&e->SpinWord);
            ISound* s = e->Sound->m_pSound;
            s->m_OwnerFactor = 0.0f;
            if (s->Play((e->Desc->Flags & SOUNDEFF_LOOPED) != 0))
            {
                e->Sound->m_Held = 1;
                StartFade(e, 0.5f, true);
            }
            else
            {
                e->Sound->m_Held = 0;
                e->Sound = nullptr;
            }
            continue;
        }
        StartSound(e, 0.0f, nullptr);
        StartFade(e, 0.5f, true);
    }
    // Stored at the end, after the loop has worked with the new values passed in. Later range
    // tests and RunPass's comparison use these members.
    m_ListenerArea = area;
    m_ListenerAreaMask = mask;
}

// --- Synchronised sounds ----------------------------------------------------------------------

void SoundManager::SetClock(ClockFn clock)
{
    // Null brings back the default clock. Start times already stored come from the old clock, so a
    // change while loops are in use would shift where they start.
    s_Clock = clock != nullptr ? clock : &GlobalTimer::GetTime;
}

SoundEffectSynhro* SoundManager::GetSynhro(const SM_SoundEffectDesc* desc)
{
    // The clock belongs to the first file's name, so different descriptors that loop the same file
    // share one.
    const char* name = desc->GetAudioName(0);
    if (name == nullptr)
        return nullptr;
    ScopedSpinLock lock(&m_SynhroLock);
    for (SoundEffectSynhro* r = m_SynhroStart; r != nullptr; r = r->Next)
        if (faststricmp(r->Name.Get(), name))
        {
            // Users goes up when a clock is shared but not when it is made, so it counts the users
            // beyond the first.
            ++r->Users;
            return r;
        }
    if (m_NumSynhro >= MAX_SYNCHRO)
        return nullptr; // it plays without a shared clock
    auto* r = VESK_NEW("Vesk::SoundManager::GetSynhro")(std::nothrow) SoundEffectSynhro;
    if (r == nullptr)
        return nullptr;
    r->Name = name;
    r->Prev = m_SynhroEnd;
    if (m_SynhroEnd != nullptr)
        m_SynhroEnd->Next = r;
    else
        m_SynhroStart = r;
    m_SynhroEnd = r;
    ++m_NumSynhro;
    return r;
}

void SoundManager::ReleaseSynhro(SoundEffectSynhro* r)
{
    if (r == nullptr)
        return;
    ScopedSpinLock lock(&m_SynhroLock);
    // Tests the count before lowering it. For a clock with two users it is 1 above its starting
    // value: the first release lowers it and returns, the second one takes the clock out of the
    // list and deletes it.
    if (r->Users-- > 0)
        return;
    if (r->Prev != nullptr)
        r->Prev->Next = r->Next;
    else
        m_SynhroStart = r->Next;
    if (r->Next != nullptr)
        r->Next->Prev = r->Prev;
    else
        m_SynhroEnd = r->Prev;
    --m_NumSynhro;
    VESK_DELETE("Vesk::SoundManager::ReleaseSynhro", r);
}

void SoundManager::HandOverSynhro(SoundEffect* effect)
{
    SoundEffectSynhro* r = effect->Synhro;
    // Matters just for the effect whose sound leads the clock; others leave without touching it.
    if (r == nullptr || effect->Sound == nullptr || r->Reference != effect->Sound)
        return;
    r->Reference = nullptr;
    if ((effect->Desc->Flags & SOUNDEFF_LOOPED) != 0)
    {
        // Time and position together fix where the loop stands, so a later effect can work out the
        // place even if nothing plays meanwhile.
        r->StartTime = s_Clock();
        r->StartPosition = effect->Sound->m_pSound->GetPlayPosition();
    }
}

void SoundManager::TakeSynhroReference(SoundEffect* effect, bool starting)
{
    SoundEffectSynhro* r = effect->Synhro;
    if (r == nullptr || effect->Sound == nullptr || r->Reference != nullptr)
        return;
    // A loop that starts before a start time has been stored does not become the leader at once;
    // UpdateEffect offers it the place again with starting set to false.
    if (starting && (effect->Desc->Flags & SOUNDEFF_LOOPED) != 0 && !(r->StartTime > 0.0f))
        return;
    r->Reference = effect->Sound;
}

float SoundManager::GetStartPosition(SoundEffect* effect, const float* start)
{
    const float length = effect->Sound != nullptr ? effect->Sound->m_pSound->m_Length : 0.0f;
    if (SoundEffectSynhro* r = effect->Synhro)
    {
        // The shared clock comes before the caller's wishes: a synchronised effect follows the
        // leading sound, and neither start nor the callback is looked at.
        if (r->Reference != nullptr && r->Reference != effect->Sound)
            return r->Reference->m_pSound->GetPlayPosition();
        // With a length of 10, a stored position of 7 and 25 seconds gone, the first remainder is
        // 5, the sum 12 and the result 2.
        if ((effect->Desc->Flags & SOUNDEFF_LOOPED) != 0 && r->StartTime > 0.0f && length > 0.0f)
            // Where the loop would be now; wrapped once more so that it stays inside the sound.
            return std::fmod(std::fmod(s_Clock() - r->StartTime, length) + r->StartPosition, length);
        return 0.0f;
    }
    if (start != nullptr)
        return *start;
    if (effect->PositionCallback != nullptr)
        return effect->PositionCallback(effect->Handle, effect->UserData) * length;
    return 0.0f;
}

// --- Obstacles --------------------------------------------------------------------------------

float SoundManager::ComputeObstaclePath(SoundEffect* effect)
{
    // Finds the way the sound takes to the listener through the portals. PathPoint becomes the
    // point from which the listener hears it, PathExtra the part of the way that lies behind that
    // point. The result is the length of the whole way; without a world or listener it is 0.
    effect->PathExtra = 0.0f;
    effect->PathPoint = effect->BasePosition;
    if (m_World == nullptr || m_Listener == nullptr)
        return 0.0f;
    ITraceCollision* trace = m_World->GetTraceContext(0);
    Vector3 listener;
    ReadListener(listener);
    const AreaHandle listenerArea = m_ListenerArea;
    float length = Distance(effect->Position, listener);
    AreaHandle from = AREA_NONE;
    if ((effect->Desc->Flags & SOUNDEFF_USEROOM) == 0)
    {
        const Vector3& b = effect->BasePosition;
        INode* node = effect->Node;
        from = node != nullptr && node->GetWorld() != nullptr ? m_World->GetNodeArea(node)
                                                              : m_World->GetPointArea(b);
        if (from != listenerArea)
        {
            // A point just outside its room (on a floor, in a wall) counts by its neighbours.
            const Vector3 probes[5] = {Vector3(0.0f, 1.0f, 0.0f), Vector3(1.0f, 1.0f, 0.0f),
                                       Vector3(0.0f, 1.0f, 1.0f), Vector3(-1.0f, -1.0f, 0.0f),
                                       Vector3(0.0f, -1.0f, -1.0f)};
            // If none of the five probes lands in the listener's area, the area at the first one
            // stands for the effect.
            from = m_World->GetPointArea(b + probes[0]);
            for (const Vector3& d : probes)
                if (m_World->GetPointArea(b + d) == listenerArea)
                {
                    from = listenerArea;
                    break;
                }
        }
    }
    // In the same area nothing is in the way: the sound comes straight from its position with no
    // extra length.
    if (from == listenerArea || trace == nullptr)
    {
        effect->PathPoint = effect->Position;
        effect->PathExtra = 0.0f;
    }
    else
    {
        const float maxDistance = effect->Desc->MaxDistance;
        Vector3 entry = listener;
        length = trace->GetAreaPathDistance(&effect->Position, &listener, maxDistance, &PathCallback, from,
                                            listenerArea, &entry);
        effect->PathPoint = entry;
        const float straight = Distance(entry, listener);
        if (length >= maxDistance - 0.000001f)
        {
            // The search was cut at the reach: once more with room for the last stretch.
            Vector3 again = entry;
            length = trace->GetAreaPathDistance(&effect->Position, &listener, maxDistance + straight,
                                                &PathCallback, from, listenerArea, &again);
        }
        // With a way of 30 units and an entry point 8 units from the listener the extra is 22. The
        // straight last stretch is left out, as it is the distance from PathPoint to the listener.
        effect->PathExtra = length - straight;
    }
    // A changed way is not handed over at once; the flag lets BlendPath lead the smoothed values
    // towards it over the next passes, so the sound does not jump from one portal to another.
    if (std::fabs(effect->PathExtra - effect->SmoothPathExtra) > 0.000001f)
        effect->StateFlags |= SoundEffect::FS_PATHBLEND;
    else
    {
        effect->SmoothPathExtra = effect->PathExtra;
        effect->SmoothPathPoint = effect->PathPoint;
        effect->StateFlags &= uint16_t(~SoundEffect::FS_PATHBLEND);
    }
    return length;
}

void SoundManager::HandPathToSound(SoundEffect* effect)
{
    if (effect->Sound == nullptr || effect->Sound->m_pSound == nullptr)
        return;
    ISound* s = effect->Sound->m_pSound;
    // The smoothed values go to the sound, not the newly computed ones. An extra of 0.01 or less
    // counts as no detour and switches the path off.
    s->m_PathPoint[0] = effect->SmoothPathPoint.x;
    s->m_PathPoint[1] = effect->SmoothPathPoint.y;
    s->m_PathPoint[2] = effect->SmoothPathPoint.z;
    s->m_PathLength = effect->SmoothPathExtra;
    s->m_PathFlag = effect->SmoothPathExtra > 0.01f ? 1 : 0;
    s->m_3DChanged = 1;
}

void SoundManager::BlendPath(SoundEffect* effect, float dt)
{
    // The values move by 200 units per second. In passes of 0.05 seconds the step is 10: an extra
    // that has to grow from 0 to 25 goes to 10, to 20 and then straight to 25, since 5 is less
    // than a step.
    const float step = 200.0f * dt;
    const float de = effect->PathExtra - effect->SmoothPathExtra;
    if (step > std::fabs(de))
    {
        effect->SmoothPathExtra = effect->PathExtra;
        effect->SmoothPathPoint = effect->PathPoint;
        effect->StateFlags &= uint16_t(~SoundEffect::FS_PATHBLEND);
    }
    else
    {
        effect->SmoothPathExtra += de > 0.0f ? step : -step;
        const float apart = Distance(effect->PathPoint, effect->SmoothPathPoint);
        // The point moves by the same step but not beyond its goal. The test avoids a division by
        // nearly 0 when the point is already there; it is set exactly once the extra has arrived.
        if (apart >= 0.000001f)
        {
            const float move = std::min(step, apart) / apart;
            effect->SmoothPathPoint =
                effect->SmoothPathPoint + (effect->PathPoint - effect->SmoothPathPoint) * move;
        }
    }
    ScopedSpinLock guard(&effect->SpinWord);
    HandPathToSound(effect);
}

uint8_t SoundManager::PathCallback(const Vector3* sourcePoint, const Vector3* destPoint, uint8_t side,
                                   float factor, float* remaining)
{
    (void)side;
    // Called by the path search with the two ends of a stretch to lower the reach that is left.
    // From 50 units, a stretch of 20 with a factor of 0.5 leaves 15; less than nothing becomes 0.
    // The return value is 1 in either case.
    if (sourcePoint == nullptr || destPoint == nullptr || remaining == nullptr)
        return 1;
    *remaining = (*remaining - Distance(*sourcePoint, *destPoint)) * factor;
    if (*remaining < 0.000001f)
        *remaining = 0.0f;
    return 1;
}

} // namespace Vesk
