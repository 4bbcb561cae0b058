// The sound manager's life cycle, its sound thread, volumes and streams. With sound off (output
// mode -1, or a failed start) there is no server: streams are null, volumes and presets do
// nothing.
//
// Plays, effects and the cache are in SoundEffects.cpp, presets in SoundPresets.cpp.
#include "Client/app/SoundManager.h"
#include "Audio/AudioServer.h"
#include "Client/app/SoundEffect.h"
#include "Core/Log.h"
#include "Core/Memory.h"

#include <new>

#include <algorithm>
#include <cmath>

namespace Vesk
{

SoundManager* g_sgSoundMgr = nullptr;

// The effect table and its node listeners are allocated without exceptions. Failure of either one
// leaves m_EffectTable null and the free-slot count at 0, so a non-null table means that both
// arrays exist.
SoundManager::SoundManager()
{
    VESK_ASSERT(g_sgSoundMgr == NULL);
    g_sgSoundMgr = this;
    VESK_MARK_ALLOCATION_SITE("Vesk::SoundManager::SoundManager");
    m_EffectTable = new (std::nothrow) SoundEffect[MAX_EFFECTS];
    VESK_MARK_ALLOCATION_SITE("Vesk::SoundManager::SoundManager");
    m_NodeListeners = new (std::nothrow) SoundEffectNodeListener[MAX_EFFECTS];
    if (m_NodeListeners == nullptr && m_EffectTable != nullptr)
    {
        VESK_DELETE_ARRAY("Vesk::SoundManager::SoundManager", m_EffectTable);
        m_EffectTable = nullptr;
    }
    for (int32_t i = 0; i < MAX_EFFECTS; ++i)
    {
        // Starting at 1 keeps a handle's upper half non-zero: slot 0 in its first generation gives
        // 1 << 16 | 1 = 0x10001.
        m_Generation[i] = 1;
        // The free slots form a stack used from its end, so the last entry, index 511, holds slot
        // 0.
        m_FreeSlots[i] = MAX_EFFECTS - 1 - i; // slot 0 is taken first
    }
    m_NumFreeSlots = m_EffectTable != nullptr ? MAX_EFFECTS : 0;
}

// The order matters. The thread ends first, so no pass runs during the teardown. Effects go before
// the cached sounds they point to, and presets go after the effects, whose Desc may point into
// them. The audio part is skipped when there is no server.
SoundManager::~SoundManager()
{
    Wait();
    Stop();
    StopAllEffects();
    {
        CriticalSectionGuard guard(m_Lock);
        ReleaseAll();
    }
    if (m_Audio != nullptr)
    {
        m_Audio->Update3D(0.0f);
        CriticalSectionGuard guard(m_Lock);
        m_Audio->SetListener(nullptr);
        m_Audio->DestroyListener(m_Listener);
        m_Listener = nullptr;
        // The loop ends only when the server reports no first stream, so it relies on each release
        // taking that stream off the server's list.
        while (m_Audio->GetFirstStream() != nullptr)
            m_Audio->ReleaseStream(m_Audio->GetFirstStream());
        m_Audio->Shutdown();
        AudioSystem::DestroyAudioServer(m_Audio);
        m_Audio = nullptr;
    }
    S_DeleteSoundPresets();
    if (m_EffectTable != nullptr)
        VESK_DELETE_ARRAY("Vesk::SoundManager::~SoundManager", m_EffectTable);
    m_EffectTable = nullptr;
    if (m_NodeListeners != nullptr)
        VESK_DELETE_ARRAY("Vesk::SoundManager::~SoundManager", m_NodeListeners);
    m_NodeListeners = nullptr;
    VESK_ASSERT(g_sgSoundMgr == this);
    if (g_sgSoundMgr == this)
        g_sgSoundMgr = nullptr;
}

// Returns true without a server for mode -1, and false if a server already exists. Every later
// failure undoes the steps before it and leaves m_Audio null, so the manager then behaves as with
// sound off. The thread starts last, once the server and the listener are in place.
bool SoundManager::Initialize(window::HWND window, int32_t deviceIndex, int32_t outputMode)
{
    VESK_ASSERT(m_Audio == NULL);
    if (m_Audio != nullptr)
        return false;
    if (outputMode == -1)
        return true;
    m_Audio = AudioSystem::CreateAudioServer(2);
    if (m_Audio == nullptr)
    {
        LogPrintf("WARNING: Failed to create audio server");
        return false;
    }
    m_Audio->SetOutputMode(outputMode);
    m_Audio->SetDistanceFactor(0.1f);
    if (!m_Audio->Init(window, -1, 2, deviceIndex, 0))
    {
        LogPrintf("WARNING: Failed to initialize sound device");
        AudioSystem::DestroyAudioServer(m_Audio);
        m_Audio = nullptr;
        return false;
    }
    m_Listener = m_Audio->NewListener();
    if (m_Listener == nullptr)
    {
        m_Audio->Shutdown();
        AudioSystem::DestroyAudioServer(m_Audio);
        m_Audio = nullptr;
        LogPrintf("WARNING: Failed to create audio listener");
        return false;
    }
    m_Audio->SetListener(m_Listener);
    m_Listener->SetDopplerFactor(0.85f);
    {
        ScopedSpinLock lock(&m_TimeLock);
        m_AccumulatedTime = 0.0f;
    }
    Start(this, "Sound");
    return true;
}

void SoundManager::Update(float dt)
{
    {
        // Frame time gathered before the thread runs would otherwise be added to its first pass.
        ScopedSpinLock lock(&m_TimeLock);
        // Time adds up until a pass takes it: two frames of 0.02 s with no pass between them give
        // one pass of 0.04 s, so slow passes lose no time.
        m_AccumulatedTime += dt;
    }
    TryResume();
}

void SoundManager::WaitForPass()
{
    Wait();
}

// The pass reads the world and the listener's area under the manager's lock, and the level script
// reads the area under the area lock: changes from the game's thread take both, in the pass's order.
void SoundManager::SetWorld(IWorld* world)
{
    CriticalSectionGuard guard(m_Lock);
    m_World = world;
    ScopedSpinLock lock(&m_AreaLock);
    m_ListenerArea = AREA_NONE;
    m_ListenerAreaMask = 0;
}

void SoundManager::InvalidateObstacles()
{
    m_Flags |= FLAG_OBSTACLES;
}

void SoundManager::OnStart()
{
    LogPrintf("Sound thread started");
}

void SoundManager::OnStop()
{
    LogPrintf("Sound thread stopped");
}

void SoundManager::Process()
{
    float t = 0.0f;
    {
        // Reading and zeroing under one hold of the lock keeps a frame time that Update adds
        // meanwhile from being lost. The lock is released before the pass, so Update does not spin
        // for the pass's whole length.
        ScopedSpinLock lock(&m_TimeLock);
        t = m_AccumulatedTime;
        m_AccumulatedTime = 0.0f;
    }
    RunPass(t);
}

// Between two passes: the obstacle paths that a start, a resumption, a door or a new listener
// area made stale are computed again.
void SoundManager::OnSync()
{
    CriticalSectionGuard effects(m_EffectsLock);
    for (SoundEffect* e = m_EffectsStart; e != nullptr; e = e->Next)
    {
        // A skipped effect keeps its own FS_OBSTACLES flag and is picked up by a later sync once
        // it plays. The manager-wide flag, in contrast, is cleared after a single walk.
        if (e->Active == 0 || e->Sound == nullptr || !e->Sound->m_pSound->IsPlaying() ||
            (e->Desc->Flags & SOUNDEFF_OBSTACLES) == 0)
            continue;
        if ((m_Flags & FLAG_OBSTACLES) == 0 && (e->StateFlags & SoundEffect::FS_OBSTACLES) == 0)
            continue;
        ComputeObstaclePath(e);
        HandPathToSound(e);
        e->StateFlags &= uint16_t(~SoundEffect::FS_OBSTACLES);
    }
    m_Flags &= ~uint32_t(FLAG_OBSTACLES);
}

void SoundManager::OnSyncBusy() {}

float SoundManager::GetMasterVolume() const
{
    return m_Audio != nullptr ? m_Audio->GetMasterVolume() : 1.0f;
}

void SoundManager::SetMasterVolume(float volume)
{
    if (m_Audio == nullptr)
        return;
    CriticalSectionGuard guard(m_Lock);
    m_Audio->SetMasterVolume(volume);
}

void SoundManager::SetEffectsVolume(float volume)
{
    // The test uses the value as it was passed, not the clamped one: after a call with 1.5 the
    // volume in use is 1.0, and a second call with 1.5 returns here.
    if (volume == m_EffectsVolumeSet)
        return;
    CriticalSectionGuard guard(m_Lock);
    m_EffectsVolumeSet = volume;
    m_EffectsVolume = std::clamp(volume, 0.0f, 1.0f);
    ApplyGroupVolume(0, m_EffectsVolume);
}

void SoundManager::SetAmbienceVolume(float volume)
{
    if (volume == m_AmbienceVolumeSet)
        return;
    CriticalSectionGuard guard(m_Lock);
    m_AmbienceVolumeSet = volume;
    // The curve maps 1.0 to 0.5 * log10(100) = 1.0, 0.1 to 0.5, and 0.01 to 0. Smaller settings
    // give a negative level and are silent. Zero gives minus infinity and a negative setting gives
    // NaN; both fail the >= 0 test below and also end at 0.
    const float level = 0.5f * std::log10(100.0f * volume);
    m_AmbienceVolume = level >= 0.0f ? std::min(level, 1.0f) : 0.0f;
    ApplyGroupVolume(SOUNDEFF_AMBIENCECTRL, m_AmbienceVolume);
}

void SoundManager::SetVoiceVolume(float volume)
{
    if (volume == m_VoiceVolume)
        return;
    CriticalSectionGuard guard(m_Lock);
    m_VoiceVolume = std::clamp(volume, 0.0f, 1.0f);
    ApplyGroupVolume(SOUNDEFF_ISVOICE, m_VoiceVolume);
}

// Callers hold m_Lock. A mask of 0 selects the effects that belong to neither the ambience nor the
// voice group. Ambience takes precedence: a descriptor with both flags follows the ambience volume
// only, so each effect belongs to exactly one group.
void SoundManager::ApplyGroupVolume(uint32_t mask, float volume)
{
    auto inGroup = [mask](const SM_SoundEffectDesc* d) {
        if (d == nullptr)
            return false;
        if (mask == SOUNDEFF_AMBIENCECTRL)
            return (d->Flags & SOUNDEFF_AMBIENCECTRL) != 0;
        if (mask == SOUNDEFF_ISVOICE)
            return (d->Flags & SOUNDEFF_AMBIENCECTRL) == 0 && (d->Flags & SOUNDEFF_ISVOICE) != 0;
        return (d->Flags & (SOUNDEFF_AMBIENCECTRL | SOUNDEFF_ISVOICE)) == 0;
    };
    auto apply = [&](SoundEffect* e) {
        if (e->Sound == nullptr || e->Sound->m_pSound == nullptr || !inGroup(e->Desc))
            return;
        ISound* s = e->Sound->m_pSound;
        s->m_BaseVolume = volume;
        // The sound's own factor is kept apart from the group volume, so repeated changes do not
        // build up: a factor of 0.8 in a group at 0.5 gives 0.4, and back at 1.0 it gives 0.8
        // again.
        s->m_Volume = s->m_NewSoundFactor * volume;
        s->m_VolumeChanged = 1;
        s->m_3DChanged = 1;
    };
    {
        CriticalSectionGuard effects(m_EffectsLock);
        for (SoundEffect* e = m_EffectsStart; e != nullptr; e = e->Next)
            apply(e);
    }
    for (SoundEffect* e = m_RoomedStart; e != nullptr; e = e->Next)
        apply(e);
}

int32_t SoundManager::GetNumEffects() const
{
    return m_NumSoundEffects;
}

IAudioStream* SoundManager::CreateStream(const char* fileName)
{
    if (m_Audio == nullptr)
        return nullptr;
    CriticalSectionGuard guard(m_Lock);
    return m_Audio->CreateAudioStream(fileName, 0);
}

void SoundManager::PauseStreams()
{
    if (m_Audio == nullptr)
        return;
    CriticalSectionGuard guard(m_Lock);
    m_Audio->PauseAllStreams();
}

void SoundManager::ResumeStreams()
{
    if (m_Audio == nullptr)
        return;
    CriticalSectionGuard guard(m_Lock);
    m_Audio->ResumeAllStreams();
}

// --- Areas -----------------------------------------------------------------------------------
// The level script's active and start areas; only equality matters to the manager.

void SoundManager::PushActiveArea(int32_t area)
{
    // The stack holds the areas to return to, not the current one. With area 3 active, pushing 7
    // stores 3 and activates 7, and the next pop makes 3 active again. A push onto a full stack
    // changes nothing and is only logged.
    ScopedSpinLock lock(&m_AreaLock);
    if (m_NumActiveAreas >= MAX_ACTIVE_AREA)
    {
        LogPrintf("WARNING: The active sound area stack holds %d areas already, %d is not pushed",
                  MAX_ACTIVE_AREA, area);
        return;
    }
    m_ActiveAreaStack[m_NumActiveAreas++] = m_ActiveArea;
    m_ActiveArea = area;
}

// Returns the area that is active afterwards, not the one removed. On an empty stack the active
// area stays as it is.
int32_t SoundManager::PopActiveArea()
{
    ScopedSpinLock lock(&m_AreaLock);
    if (m_NumActiveAreas > 0)
        m_ActiveArea = m_ActiveAreaStack[--m_NumActiveAreas];
    return m_ActiveArea;
}

void SoundManager::ClearActiveAreas()
{
    ScopedSpinLock lock(&m_AreaLock);
    m_NumActiveAreas = 0;
    m_ActiveArea = 0;
}

void SoundManager::SetActiveArea(int32_t area)
{
    // The saved areas are untouched, so the next pop still returns to the area below the replaced
    // one.
    ScopedSpinLock lock(&m_AreaLock);
    m_ActiveArea = area;
}

int32_t SoundManager::GetActiveArea()
{
    ScopedSpinLock lock(&m_AreaLock);
    return m_ActiveArea;
}

void SoundManager::SetStartArea(int32_t area)
{
    ScopedSpinLock lock(&m_AreaLock);
    m_StartArea = area;
}

int32_t SoundManager::GetStartArea()
{
    ScopedSpinLock lock(&m_AreaLock);
    return m_StartArea;
}

void SoundManager::ResetListenerArea()
{
    // The manager's lock comes before the area lock, as in SetWorld; taking them in the opposite
    // order could deadlock with a thread that holds the first and waits for the second.
    CriticalSectionGuard guard(m_Lock);
    ScopedSpinLock lock(&m_AreaLock);
    m_ListenerArea = AREA_NONE;
    m_ListenerAreaMask = 0;
}

AreaHandle SoundManager::GetListenerArea()
{
    ScopedSpinLock lock(&m_AreaLock);
    return m_ListenerArea;
}

void SoundManager::FadeAllAmbientSounds(float seconds)
{
    CriticalSectionGuard guard(m_Lock);
    // Running the queue first lets ambient plays that are still waiting in it join the list, so
    // they can be faded too.
    ProcessCommands();
    for (SoundEffect* e = m_RoomedStart; e != nullptr; e = e->Next)
        if ((e->StateFlags & SoundEffect::FS_AMBINET) != 0 && e->Sound != nullptr &&
            e->Sound->m_pSound->IsPlaying())
            StartFade(e, seconds, false);
}

// Stops every sound where it is; the effects stay paused until the queued resume-all runs.
void SoundManager::PauseAll()
{
    CriticalSectionGuard guard(m_Lock);
    // Commands queued earlier must run before the paused flag is tested. A ResumeAll followed at
    // once by PauseAll then resumes first and ends paused; otherwise the pause would return early
    // and the waiting resume would undo it.
    ProcessCommands();
    if ((m_Flags & FLAG_PAUSED) != 0)
        return;
    auto hold = [](SoundEffect* e, bool deferred) {
        ScopedSpinLock spin(&e->SpinWord);
        if (e->Sound == nullptr)
            return;
        ISound* s = e->Sound->m_pSound;
        // The position and the playing state are read before the stop because ResumeAllNow
        // restarts the sound from them.
        e->SavedPosition = s->GetPlayPosition();
        if (s->IsPlaying())
            e->StateFlags |= SoundEffect::FS_WASPLAYING;
        s->Stop(deferred);
    };
    {
        CriticalSectionGuard effects(m_EffectsLock);
        // Effects that were already paused on their own are passed over and get no FS_PAUSEDALL
        // mark, so a later resume-all leaves them paused.
        for (SoundEffect* e = m_EffectsStart; e != nullptr; e = e->Next)
            if (e->IsPaused == 0)
            {
                hold(e, false);
                e->StateFlags |= SoundEffect::FS_PAUSEDALL;
                e->IsPaused = 1;
            }
        for (SoundEffect* e = m_RoomedStart; e != nullptr; e = e->Next)
            if (e->IsPaused == 0 && e->Sound != nullptr)
            {
                hold(e, true);
                e->StateFlags |= SoundEffect::FS_PAUSEDALL;
                e->IsPaused = 1;
            }
    }
    m_Flags |= FLAG_PAUSED;
}

void SoundManager::ResumeAll()
{
    SoundCommand c;
    c.Type = SoundCommand::TYPE_RESUMEALL;
    // PauseAll acts at once, but this takes effect only when the queue is processed, after the
    // commands queued before it.
    PushCommand(&c);
}

void SoundManager::SyncEffectPositions()
{
    SoundCommand c;
    c.Type = SoundCommand::TYPE_SYNCPOSITIONS;
    PushCommand(&c);
}

void SoundManager::ResumeAllNow()
{
    if ((m_Flags & FLAG_PAUSED) == 0)
        return;
    auto resume = [this](SoundEffect* e, bool ordinary) {
        if ((e->StateFlags & SoundEffect::FS_PAUSEDALL) == 0)
            return;
        e->StateFlags &= uint16_t(~SoundEffect::FS_PAUSEDALL);
        e->IsPaused = 0;
        if ((e->StateFlags & SoundEffect::FS_WASPLAYING) == 0 || e->Sound == nullptr)
            return;
        ISound* s = e->Sound->m_pSound;
        // The callback gives a fraction, so it is scaled by the length: 0.25 of a length of 8
        // gives 2. Roomed ambients ignore the callback and continue from the saved position.
        if (ordinary && e->PositionCallback != nullptr)
            s->SetPlayPosition(e->PositionCallback(e->Handle, e->UserData) * s->m_Length);
        else
            s->SetPlayPosition(e->SavedPosition);
        // The path is handed over before Play so that the sound does not restart with the path
        // from before the pause.
        if (ordinary && (e->Desc->Flags & SOUNDEFF_OBSTACLES) != 0)
        {
            ComputeObstaclePath(e);
            HandPathToSound(e);
        }
        s->Play((e->Desc->Flags & SOUNDEFF_LOOPED) != 0);
        e->StateFlags &= uint16_t(~SoundEffect::FS_WASPLAYING);
    };
    {
        CriticalSectionGuard effects(m_EffectsLock);
        for (SoundEffect* e = m_EffectsStart; e != nullptr; e = e->Next)
            resume(e, true);
        for (SoundEffect* e = m_RoomedStart; e != nullptr; e = e->Next)
            resume(e, false);
    }
    m_Flags &= ~uint32_t(FLAG_PAUSED);
}

void SoundManager::SyncPositionsNow()
{
    CriticalSectionGuard effects(m_EffectsLock);
    for (SoundEffect* e = m_EffectsStart; e != nullptr; e = e->Next)
    {
        // The callback runs with the effects lock and this effect's spin word held, so it has to
        // return quickly.
        ScopedSpinLock spin(&e->SpinWord);
        if (e->Sound != nullptr && e->PositionCallback != nullptr)
            e->Sound->m_pSound->SetPlayPosition(e->PositionCallback(e->Handle, e->UserData) *
                                                e->Sound->m_pSound->m_Length);
    }
}

} // namespace Vesk
