// The DirectSound-shaped device on the layer's own mixer. Each secondary buffer plays through a
// source voice of the device's engine; the device feeds the voice from the buffer's bytes in
// chunks of about one pass, after each pass of the engine (as its pass observer), so the play
// cursor, the loop, the end, the notifications and writes into a playing buffer all follow the
// bytes the mixer has taken.
//
// Locks: the device lock guards the buffer list and every buffer's state. It is taken after the
// engine's callback lock (the pass observer runs under it) and before the engine's own lock, so
// voices are destroyed and the observer is set only with the device lock released.
#include "Platform/audio/DirectSound.h"
#include "Platform/audio/AudioInternal.h"
#include "Platform/audio/DirectSoundTestHooks.h"
#include "Platform/audio/X3DAudio.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace Vesk::audio
{

// Lets callers create buffers, write PCM into them, play them and place them in 3D, while the
// mixing itself is left to an XAudio2-style engine. DirectSoundCreate8 makes only a bare device;
// the engine and its mastering voice come with the first secondary buffer, so the speaker
// configuration and the primary format have to be set before that to shape the output. Setters
// store a value under the device lock and recompute the voice's levels, and a buffer without a
// voice picks the stored values up on its next start. Control then returns through OnPassEnd,
// which moves each buffer forward by what was mixed and refills its voice. Buffers hold no
// reference on the device: when it goes, it stops them and clears their pointer, after which most
// of their methods answer DSERR_UNINITIALIZED.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID IID_IDirectSound8 = {0x5A3C1E01, 0x7B21, 0x4C0E, {0x9A, 0x10, 0x56, 0x45, 0x53, 0x4B, 0x44, 0x01}};
const GUID IID_IDirectSoundBuffer = {0x5A3C1E02, 0x7B21, 0x4C0E, {0x9A, 0x10, 0x56, 0x45, 0x53, 0x4B, 0x44, 0x02}};
const GUID IID_IDirectSoundBuffer8 = {0x5A3C1E03, 0x7B21, 0x4C0E, {0x9A, 0x10, 0x56, 0x45, 0x53, 0x4B, 0x44, 0x03}};
const GUID IID_IDirectSound3DBuffer8 = {0x5A3C1E04, 0x7B21, 0x4C0E, {0x9A, 0x10, 0x56, 0x45, 0x53, 0x4B, 0x44, 0x04}};
const GUID IID_IDirectSound3DListener8 = {0x5A3C1E05, 0x7B21, 0x4C0E, {0x9A, 0x10, 0x56, 0x45, 0x53, 0x4B, 0x44, 0x05}};
const GUID IID_IDirectSoundNotify8 = {0x5A3C1E06, 0x7B21, 0x4C0E, {0x9A, 0x10, 0x56, 0x45, 0x53, 0x4B, 0x44, 0x06}};
const GUID DS3DALG_NO_VIRTUALIZATION = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DS3DALG_HRTF_LIGHT = {0xC2413342, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DS3DALG_HRTF_FULL = {0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

namespace
{

// --- Test seams -------------------------------------------------------------------------------

std::array<std::atomic<HRESULT>, size_t(dstest::Fail::Count)> g_Failures{};

// The exchange reads and clears the armed result in one step, so an injected failure hits one call
// and the next one runs normally. With nothing armed it gives 0, which is S_OK, and the callers'
// FAILED test lets the real work go on.
HRESULT TakeFailure(dstest::Fail what)
{
    return g_Failures[size_t(what)].exchange(0);
}

// Hundredths of a decibel to a level.
float LevelOf(int32_t hundredths)
{
    // The minimum is cut to exact silence, because the formula alone would still leave
    // 10^(-10000/2000) = 0.00001. Above it, -2000 gives 10^-1 = 0.1 and 0 gives 1.
    if (hundredths <= DSBVOLUME_MIN)
        return 0.0f;
    return std::pow(10.0f, float(hundredths) / 2000.0f);
}

// Compares with no second format: it accepts mono or stereo PCM of 8 or 16 bits whose block size
// fits, for example 2 channels x 2 bytes = 4, at a rate the engine can take. ApplyLevels and Feed
// rely on these limits. The average byte rate is not looked at here; SetFormat checks it and
// CreateSoundBuffer computes it anew.
bool SameFormat(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nBlockAlign == f.nChannels * (f.wBitsPerSample / 8) && f.nSamplesPerSec >= XAUDIO2_MIN_SAMPLE_RATE &&
           f.nSamplesPerSec <= XAUDIO2_MAX_SAMPLE_RATE;
}

// Two cone angles of 360 mean no cone in ApplyLevels, so a new buffer sounds the same in all
// directions. The huge maximum distance lets the level keep falling with distance in practice.
DS3DBUFFER Default3DBuffer()
{
    DS3DBUFFER b{};
    b.dwSize = sizeof(DS3DBUFFER);
    b.dwInsideConeAngle = 360;
    b.dwOutsideConeAngle = 360;
    b.vConeOrientation = {0.0f, 0.0f, 1.0f};
    b.flMinDistance = 1.0f;
    b.flMaxDistance = 1e9f;
    b.dwMode = DS3DMODE_NORMAL;
    return b;
}

// Looks along +z with +y up. These are also the axes ApplyLevels uses for a head-relative buffer,
// so with an untouched listener both modes place a sound alike.
DS3DLISTENER DefaultListener()
{
    DS3DLISTENER l{};
    l.dwSize = sizeof(DS3DLISTENER);
    l.vOrientFront = {0.0f, 0.0f, 1.0f};
    l.vOrientTop = {0.0f, 1.0f, 0.0f};
    l.flDistanceFactor = 1.0f;
    l.flRolloffFactor = 1.0f;
    l.flDopplerFactor = 1.0f;
    return l;
}

// The mastering voice's channel count together with the speaker mask X3DAudio needs. The mask must
// have as many bits set as there are channels, as 0x33 has four.
struct SpeakerLayout
{
    uint32_t channels;
    uint32_t mask;
};

// A mono primary format wins over the speaker configuration. Otherwise the low byte alone selects
// the layout, so extra bits a caller put above it do not disturb the choice, and unlisted kinds
// fall back to stereo.
SpeakerLayout LayoutOf(uint32_t config, uint16_t primaryChannels)
{
    if (primaryChannels == 1)
        return {1, 0x4};
    switch (config & 0xFF)
    {
    case DSSPEAKER_MONO:
        return {1, 0x4};
    case DSSPEAKER_QUAD:
        return {4, 0x33};
    case DSSPEAKER_SURROUND:
        return {4, 0x107};
    case DSSPEAKER_5POINT1:
        return {6, 0x3F};
    case DSSPEAKER_7POINT1:
        return {8, 0xFF};
    default: // stereo and headphones
        return {2, 0x3};
    }
}

class Device;
class Buffer;

// The speed of sound in metres per second.
constexpr float kSpeedOfSound = 343.5f;
// Chunks a voice may hold ahead of the mixer, and the chunk slots (one more, so a slot is only
// rewritten once the mixer is done with it).
constexpr uint32_t kQueuedChunks = 2;
constexpr uint32_t kChunkSlots = kQueuedChunks + 1;

// The 3D face of a secondary buffer (its references are the buffer's).
class Buffer3D final : public IDirectSound3DBuffer8
{
public:
    explicit Buffer3D(Buffer* owner) : m_Owner(owner) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetAllParameters(DS3DBUFFER* parameters) override;
    HRESULT SetAllParameters(const DS3DBUFFER* parameters, uint32_t apply) override;
    HRESULT SetPosition(float x, float y, float z, uint32_t apply) override;
    HRESULT SetVelocity(float x, float y, float z, uint32_t apply) override;

private:
    // Shared body of SetPosition and SetVelocity; the member pointer selects which vector of the
    // settings is replaced.
    HRESULT SetVector(DS3DVECTOR DS3DBUFFER::*field, float x, float y, float z, uint32_t apply);

    Buffer* m_Owner;
};

// The notification face of a secondary buffer. It lives inside the buffer and forwards its
// references there, so holding it keeps the buffer alive and it is never deleted by itself.
class BufferNotify final : public IDirectSoundNotify8
{
public:
    explicit BufferNotify(Buffer* owner) : m_Owner(owner) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) override;

private:
    Buffer* m_Owner;
};

// The bytes of a buffer, shared by its duplicates.
struct BufferData
{
    // Sized once at creation and not resized afterwards. That keeps the pointers handed out by
    // Lock valid while the buffer or one of its duplicates lives.
    std::vector<uint8_t> bytes;
};

// A secondary buffer, or the primary buffer (no voice, no bytes).
class Buffer final : public IDirectSoundBuffer8
{
public:
    // Does not enter the buffer in the device's list. The creator does that under the device lock
    // once the fields are filled in, so a pass cannot meet a half-made buffer.
    Buffer(Device* device, bool primary, uint32_t flags) : m_Device(device), m_Primary(primary), m_Flags(flags) {}
    ~Buffer() override;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override;

    HRESULT GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) override;
    HRESULT GetFormat(WAVEFORMATEX* format, uint32_t bytes, uint32_t* written) override;
    HRESULT GetVolume(int32_t* volume) override;
    HRESULT GetPan(int32_t* pan) override;
    HRESULT GetFrequency(uint32_t* frequency) override;
    HRESULT GetStatus(uint32_t* status) override;
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2, uint32_t* bytes2,
                 uint32_t flags) override;
    HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    HRESULT SetCurrentPosition(uint32_t position) override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(int32_t volume) override;
    HRESULT SetPan(int32_t pan) override;
    HRESULT SetFrequency(uint32_t frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) override;
    HRESULT Restore() override;

    // Under the device lock.
    uint32_t Size() const { return uint32_t(m_Data->bytes.size()); }
    uint32_t Rate() const { return m_Frequency == DSBFREQUENCY_ORIGINAL ? m_Format.nSamplesPerSec : m_Frequency; }
    // The voice's levels, output matrix and ratio for the current settings (and the listener).
    void ApplyLevels();
    // Takes what the mixer consumed, fires notifications, ends a buffer that played out and
    // tops the voice up.
    void Advance();
    void Feed();
    void Notify(uint32_t from, uint32_t bytes);
    // The write cursor: the first byte not yet handed to the mixer (the play cursor when stopped).
    uint32_t WriteCursor() const { return m_Playing ? m_FeedPos % Size() : m_Cursor; }
    void NotifyStop();
    // Stops playing; the voice to destroy once the device lock is released.
    IXAudio2SourceVoice* StopLocked();
    HRESULT StartLocked();

    std::atomic<uint32_t> m_Refs{1};
    Device* m_Device; // null once the device went (under the device lock)
    const bool m_Primary;
    const uint32_t m_Flags;
    WAVEFORMATEX m_Format{};
    std::shared_ptr<BufferData> m_Data = std::make_shared<BufferData>();
    // Null before the first Play and after Stop. A buffer that played out keeps its stopped voice
    // for the next Play, so a voice here does not mean the buffer is playing.
    IXAudio2SourceVoice* m_Voice = nullptr;
    bool m_Playing = false;
    bool m_Looping = false;
    bool m_Lost = false;
    // How many further Restore calls have to fail before one succeeds; set through
    // ForceBufferLost.
    uint32_t m_RestoreFailures = 0;
    uint32_t m_RestoreCalls = 0;
    uint32_t m_Cursor = 0;    // the next byte the mixer takes
    uint32_t m_FeedPos = 0;   // the next byte handed to the voice
    // The voice's SamplesPlayed at the last look. That counter runs on for the voice's whole life,
    // so Advance needs this value to find what is new.
    uint64_t m_SamplesSeen = 0;
    uint32_t m_NextSlot = 0;
    // Copies of the buffer's bytes that the voice reads from. A slot has to stay untouched while
    // its chunk is queued, which is why Feed goes round them in order.
    std::array<std::vector<uint8_t>, kChunkSlots> m_Chunks;
    std::array<uint32_t, kChunkSlots> m_ChunkBytes{};
    int32_t m_Volume = 0;
    int32_t m_Pan = 0;
    uint32_t m_Frequency = DSBFREQUENCY_ORIGINAL;
    std::vector<DSBPOSITIONNOTIFY> m_Notifications;
    DS3DBUFFER m_3D = Default3DBuffer();
    // Settings waiting for CommitDeferredSettings; they mean something only while m_3DPending is
    // set.
    DS3DBUFFER m_3DDeferred = Default3DBuffer();
    bool m_3DPending = false;
    Buffer3D m_3DFace{this};
    BufferNotify m_NotifyFace{this};
};

// The listener face of a primary buffer, with its own reference count. Its settings live in the
// device, so several listeners see the same values and releasing one loses nothing. It holds a
// reference on the device, which is why its methods use m_Device without a null test.
class Listener final : public IDirectSound3DListener8
{
public:
    explicit Listener(Device* device) : m_Device(device) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override;
    HRESULT GetAllParameters(DS3DLISTENER* parameters) override;
    HRESULT SetAllParameters(const DS3DLISTENER* parameters, uint32_t apply) override;
    HRESULT CommitDeferredSettings() override;

    std::atomic<uint32_t> m_Refs{1};
    Device* m_Device;
};

// Owns the engine, the mastering voice and the listener state, and lists its live buffers without
// owning them. As the engine's pass observer it is called back after each pass, so it must be
// detached from the engine before it is deleted.
class Device final : public IDirectSound8, public detail::PassObserver
{
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override;
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override;
    HRESULT SetCooperativeLevel(window::HWND window, uint32_t level) override;
    HRESULT Compact() override;
    HRESULT GetSpeakerConfig(uint32_t* config) override;
    HRESULT SetSpeakerConfig(uint32_t config) override;
    void OnPassEnd() override;

    // Makes the engine and its mastering voice when there is none yet (device lock released).
    HRESULT EnsureEngine();
    void Unregister(Buffer* buffer);
    void Apply3DAll();

    std::atomic<uint32_t> m_Refs{1};
    std::mutex m_Lock;
    // Held over the whole of EnsureEngine so that two threads creating buffers cannot make two
    // engines. It is taken before m_Lock, which EnsureEngine takes only for short stretches inside
    // it.
    std::mutex m_EngineLock; // the engine's making
    IXAudio2* m_Engine = nullptr;
    IXAudio2MasteringVoice* m_Master = nullptr;
    // This value, the rate, the pass length and the mask hold defaults until EnsureEngine writes
    // the real ones. Secondary buffers are made only after that, so Feed and ApplyLevels see the
    // real ones.
    uint32_t m_MasterChannels = 2;
    uint32_t m_MasterRate = 44100;
    uint32_t m_PassFrames = 441;
    X3DAUDIO_HANDLE m_X3D{};
    uint32_t m_Mask = 0x3;
    // Zero means no cooperative level was set. SetCooperativeLevel refuses zero, so it cannot come
    // back once a level is set.
    uint32_t m_Level = 0;
    uint32_t m_SpeakerConfig = DSSPEAKER_STEREO;
    // 22050 Hz, stereo, 8 bits: 2 bytes a frame and 44100 bytes a second. Left as it is, it leads
    // to a mastering voice at 44100 Hz.
    WAVEFORMATEX m_PrimaryFormat{WAVE_FORMAT_PCM, 2, 22050, 22050 * 2, 2, 8, 0};
    int32_t m_PrimaryVolume = 0;
    DS3DLISTENER m_Listener = DefaultListener();
    DS3DLISTENER m_ListenerDeferred = DefaultListener();
    bool m_ListenerPending = false;
    // Guarded by m_Lock. Buffers add themselves to nothing: the create methods insert them, and
    // the destructor or the device's release takes them out.
    std::vector<Buffer*> m_Buffers;
};

// --- Buffer ----------------------------------------------------------------------------------

Buffer::~Buffer()
{
    IXAudio2SourceVoice* voice = nullptr;
    // A null device means its release already stopped this buffer and took the voice, so there is
    // nothing left to undo. Otherwise the buffer leaves the list under the lock, so no later pass
    // can reach it once its memory is gone.
    if (m_Device != nullptr)
    {
        std::lock_guard<std::mutex> lock(m_Device->m_Lock);
        voice = StopLocked();
        m_Device->Unregister(this);
    }
    if (voice != nullptr)
        voice->DestroyVoice();
}

uint32_t Buffer::Release()
{
    const uint32_t left = --m_Refs;
    if (left == 0)
        delete this;
    return left;
}

// Hands out the buffer itself or one of its faces, depending on the kind of buffer and its
// creation flags. Both faces count their references on the buffer, so AddRef is called on the
// buffer for them too.
HRESULT Buffer::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer || (!m_Primary && iid == IID_IDirectSoundBuffer8))
    {
        if (!m_Primary && iid == IID_IDirectSoundBuffer8)
            if (const HRESULT hr = TakeFailure(dstest::Fail::QueryBuffer8); FAILED(hr))
                return hr;
        AddRef();
        *object = static_cast<IDirectSoundBuffer8*>(this);
        return S_OK;
    }
    if (m_Primary && iid == IID_IDirectSound3DListener8 && (m_Flags & DSBCAPS_CTRL3D) != 0 && m_Device != nullptr)
    {
        if (const HRESULT hr = TakeFailure(dstest::Fail::QueryListener); FAILED(hr))
            return hr;
        // Each query makes a new listener object. The reference taken on the device below is given
        // back in Listener::Release.
        auto* listener = new (std::nothrow) Listener(m_Device);
        if (listener == nullptr)
            return E_OUTOFMEMORY;
        m_Device->AddRef();
        *object = static_cast<IDirectSound3DListener8*>(listener);
        return S_OK;
    }
    if (!m_Primary && iid == IID_IDirectSound3DBuffer8 && (m_Flags & DSBCAPS_CTRL3D) != 0)
    {
        if (const HRESULT hr = TakeFailure(dstest::Fail::Query3DBuffer); FAILED(hr))
            return hr;
        AddRef();
        *object = static_cast<IDirectSound3DBuffer8*>(&m_3DFace);
        return S_OK;
    }
    if (!m_Primary && iid == IID_IDirectSoundNotify8 && (m_Flags & DSBCAPS_CTRLPOSITIONNOTIFY) != 0)
    {
        if (const HRESULT hr = TakeFailure(dstest::Fail::QueryNotify); FAILED(hr))
            return hr;
        AddRef();
        *object = static_cast<IDirectSoundNotify8*>(&m_NotifyFace);
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The play cursor moves only when Advance runs after a pass, so it goes forward in steps of about
// a pass. The write cursor runs ahead of it by the bytes already copied into queued chunks.
HRESULT Buffer::GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (m_Primary)
        return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    if (playCursor != nullptr)
        *playCursor = m_Cursor;
    if (writeCursor != nullptr)
    {
        *writeCursor = WriteCursor();
    }
    return DS_OK;
}

HRESULT Buffer::GetFormat(WAVEFORMATEX* format, uint32_t bytes, uint32_t* written)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    // A null format is a question about the size: the caller gets the byte count through written
    // and can call again with enough room.
    if (format == nullptr)
    {
        if (written == nullptr)
            return DSERR_INVALIDPARAM;
        *written = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    if (bytes < sizeof(WAVEFORMATEX))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    *format = m_Primary ? m_Device->m_PrimaryFormat : m_Format;
    if (written != nullptr)
        *written = sizeof(WAVEFORMATEX);
    return DS_OK;
}

HRESULT Buffer::GetVolume(int32_t* volume)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if ((m_Flags & DSBCAPS_CTRLVOLUME) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (volume == nullptr)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    *volume = m_Primary ? m_Device->m_PrimaryVolume : m_Volume;
    return DS_OK;
}

// A primary buffer that has the pan flag reads 0 here, since SetPan refuses primary buffers and
// m_Pan keeps its initial value.
HRESULT Buffer::GetPan(int32_t* pan)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if ((m_Flags & DSBCAPS_CTRLPAN) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (pan == nullptr)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    *pan = m_Pan;
    return DS_OK;
}

HRESULT Buffer::GetFrequency(uint32_t* frequency)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (m_Primary || (m_Flags & DSBCAPS_CTRLFREQUENCY) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (frequency == nullptr)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    *frequency = Rate();
    return DS_OK;
}

HRESULT Buffer::GetStatus(uint32_t* status)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (status == nullptr)
        return DSERR_INVALIDPARAM;
    // m_Looping keeps the flag of the last Play after a stop, so looping is reported only together
    // with playing.
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    *status = (m_Playing ? DSBSTATUS_PLAYING : 0) | (m_Playing && m_Looping ? DSBSTATUS_LOOPING : 0) |
              (m_Lost ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

HRESULT Buffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2, uint32_t* bytes2,
                     uint32_t flags)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (m_Primary)
        return DSERR_PRIOLEVELNEEDED; // the primary buffer is written only at the write-primary level
    if (part1 == nullptr || bytes1 == nullptr)
        return DSERR_INVALIDPARAM;
    if (const HRESULT hr = TakeFailure(dstest::Fail::Lock); FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    if (m_Lost)
        return DSERR_BUFFERLOST;
    const uint32_t size = Size();
    // Replaces the caller's offset with the first byte not yet copied for the mixer, so new data
    // written there is still heard in this round.
    if ((flags & DSBLOCK_FROMWRITECURSOR) != 0)
    {
        offset = WriteCursor();
    }
    if ((flags & DSBLOCK_ENTIREBUFFER) != 0)
        bytes = size;
    if (offset >= size || bytes == 0 || bytes > size)
        return DSERR_INVALIDPARAM;
    uint8_t* data = m_Data->bytes.data();
    // A range running over the end is split in two. With 1000 bytes, offset 900 and 300 wanted,
    // the first part is the 100 bytes from 900 and the second is 200 bytes from the start. Both
    // point straight into the shared bytes, so Feed picks up what is written the next time it
    // copies that region.
    const uint32_t first = std::min(bytes, size - offset);
    *part1 = data + offset;
    *bytes1 = first;
    if (bytes > first && part2 == nullptr)
        return DSERR_INVALIDPARAM;
    if (part2 != nullptr)
        *part2 = bytes > first ? data : nullptr;
    if (bytes2 != nullptr)
        *bytes2 = bytes - first;
    return DS_OK;
}

// Nothing has to be copied back, because Lock gave out the buffer's own memory. The call only
// checks that the parts lie within it.
HRESULT Buffer::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (m_Primary)
        return DSERR_INVALIDCALL;
    if (const HRESULT hr = TakeFailure(dstest::Fail::Unlock); FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    const uint8_t* begin = m_Data->bytes.data();
    const uint8_t* end = begin + m_Data->bytes.size();
    // The pointer is compared with the end before the subtraction, so the remaining length cannot
    // be negative when it is turned into an unsigned number. A part of zero bytes right at the end
    // passes.
    auto inside = [&](const void* p, uint32_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= begin && b <= end && n <= uint32_t(end - b);
    };
    if (part1 == nullptr || !inside(part1, bytes1) || (part2 != nullptr && !inside(part2, bytes2)))
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT Buffer::Play(uint32_t reserved, uint32_t priority, uint32_t flags)
{
    (void)priority;
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (reserved != 0 || (flags & ~DSBPLAY_LOOPING) != 0)
        return DSERR_INVALIDPARAM;
    if (m_Primary)
        return DS_OK; // the primary buffer always mixes
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    if (m_Lost)
        return DSERR_BUFFERLOST;
    // Taken over even when the buffer already plays, so a second Play can switch looping on or off
    // without a restart; Feed and Advance use the new flag from their next run.
    m_Looping = (flags & DSBPLAY_LOOPING) != 0;
    if (m_Playing)
        return DS_OK;
    return StartLocked();
}

// Starts the voice from m_Cursor, with the device lock held. The voice is either new or the
// stopped one left by a buffer that played out.
HRESULT Buffer::StartLocked()
{
    Device* d = m_Device;
    if (m_Voice == nullptr)
    {
        // The limit is fixed when the voice is made, while ApplyLevels can later combine any
        // permitted frequency with a Doppler factor. It is therefore four times the ratio of the
        // highest frequency, capped at what XAudio2 allows.
        const float maxRatio = std::min(XAUDIO2_MAX_FREQ_RATIO, 4.0f * float(DSBFREQUENCY_MAX) / float(m_Format.nSamplesPerSec));
        if (FAILED(d->m_Engine->CreateSourceVoice(&m_Voice, &m_Format, 0, maxRatio, nullptr, nullptr, nullptr)))
        {
            m_Voice = nullptr;
            return DSERR_GENERIC;
        }
        m_SamplesSeen = 0;
        m_NextSlot = 0;
    }
    else
    {
        // A reused voice keeps counting from its earlier play. Taking its count as the new base
        // stops Advance from moving the cursor for frames of the last run.
        XAUDIO2_VOICE_STATE state{};
        m_Voice->GetState(&state);
        m_SamplesSeen = state.SamplesPlayed;
    }
    // Set before Feed, which does nothing for a buffer that is not playing. The levels and the
    // first chunks are then in place before the voice starts, so it neither begins at wrong levels
    // nor runs dry at once.
    m_Playing = true;
    m_FeedPos = m_Cursor;
    ApplyLevels();
    Feed();
    m_Voice->Start(0, XAUDIO2_COMMIT_NOW);
    return DS_OK;
}

// The device lock must be held, and the caller owns the returned voice, which may be null. The
// cursor stays where the mixer got to, so a later Play resumes there and copies the queued but
// unheard bytes again. Stop events fire only if the buffer was playing.
IXAudio2SourceVoice* Buffer::StopLocked()
{
    const bool wasPlaying = m_Playing;
    m_Playing = false;
    IXAudio2SourceVoice* voice = m_Voice;
    m_Voice = nullptr;
    if (wasPlaying)
        NotifyStop();
    return voice;
}

HRESULT Buffer::Stop()
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (m_Primary)
        return DS_OK;
    IXAudio2SourceVoice* voice = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Device->m_Lock);
        voice = StopLocked();
    }
    if (voice != nullptr)
        voice->DestroyVoice();
    return DS_OK;
}

HRESULT Buffer::SetCurrentPosition(uint32_t position)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (m_Primary)
        return DSERR_INVALIDCALL;
    IXAudio2SourceVoice* voice = nullptr;
    HRESULT hr = DS_OK;
    {
        std::lock_guard<std::mutex> lock(m_Device->m_Lock);
        if (position >= Size())
            return DSERR_INVALIDPARAM;
        // Rounded down to a whole frame, or the channels and sample bytes would be read shifted.
        // With 4-byte frames, position 1003 becomes 1000.
        m_Cursor = position - position % m_Format.nBlockAlign;
        // Handled without StopLocked because a seek is not a stop: the stop notifications must not
        // fire. A buffer that is not playing just gets the new cursor.
        if (m_Playing)
        {
            // The chunks handed to the voice go with it; a new voice starts from the position.
            m_Playing = false;
            voice = m_Voice;
            m_Voice = nullptr;
        }
    }
    if (voice != nullptr)
    {
        // The old voice has to be gone before the restart, since the new one begins at slot zero
        // and overwrites chunk memory the old one could still be reading.
        voice->DestroyVoice();
        std::lock_guard<std::mutex> lock(m_Device->m_Lock);
        // The lock was free during the destroy, so another call may have started the buffer again
        // in the meantime; its voice is then left alone.
        if (m_Device != nullptr && !m_Playing && m_Voice == nullptr)
            hr = StartLocked();
    }
    return hr;
}

// Only the primary buffer has a settable format, and what is stored is a wish for the mastering
// voice: EnsureEngine reads its channel count and rate when it makes the engine. The device needs
// at least the priority level.
HRESULT Buffer::SetFormat(const WAVEFORMATEX* format)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (!m_Primary)
        return DSERR_INVALIDCALL;
    if (const HRESULT hr = TakeFailure(dstest::Fail::SetFormat); FAILED(hr))
        return hr;
    if (format == nullptr || !SameFormat(*format) || format->nAvgBytesPerSec != format->nSamplesPerSec * format->nBlockAlign)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    if (m_Device->m_Level < DSSCL_PRIORITY)
        return DSERR_PRIOLEVELNEEDED;
    m_Device->m_PrimaryFormat = *format;
    m_Device->m_PrimaryFormat.cbSize = 0;
    return DS_OK;
}

HRESULT Buffer::SetVolume(int32_t volume)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if ((m_Flags & DSBCAPS_CTRLVOLUME) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    if (m_Primary)
    {
        // Stored even with no mastering voice yet; EnsureEngine applies it when it makes one.
        m_Device->m_PrimaryVolume = volume;
        if (m_Device->m_Master != nullptr)
            m_Device->m_Master->SetVolume(LevelOf(volume), XAUDIO2_COMMIT_NOW);
        return DS_OK;
    }
    m_Volume = volume;
    ApplyLevels();
    return DS_OK;
}

HRESULT Buffer::SetPan(int32_t pan)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (m_Primary || (m_Flags & DSBCAPS_CTRLPAN) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    m_Pan = pan;
    ApplyLevels();
    return DS_OK;
}

HRESULT Buffer::SetFrequency(uint32_t frequency)
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    if (m_Primary || (m_Flags & DSBCAPS_CTRLFREQUENCY) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    m_Frequency = frequency;
    ApplyLevels();
    return DS_OK;
}

// Does nothing but count for a buffer that is not lost. With m_RestoreFailures at 2, two calls
// answer DSERR_BUFFERLOST and the third succeeds. The old sound does not return: the bytes become
// silence and the caller has to write them again.
HRESULT Buffer::Restore()
{
    if (m_Device == nullptr)
        return DSERR_UNINITIALIZED;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    ++m_RestoreCalls;
    if (!m_Lost)
        return DS_OK;
    if (m_RestoreFailures > 0)
    {
        --m_RestoreFailures;
        return DSERR_BUFFERLOST;
    }
    m_Lost = false;
    // Unsigned 8-bit samples rest at 0x80, 16-bit ones at 0.
    std::fill(m_Data->bytes.begin(), m_Data->bytes.end(), uint8_t(m_Format.wBitsPerSample == 8 ? 0x80 : 0));
    m_Cursor = 0;
    return DS_OK;
}

// Recomputes everything from the stored settings instead of adjusting the last result, so setters
// can call it in any order and as often as they like. It needs the device lock, and without a
// voice it does nothing because StartLocked calls it again.
void Buffer::ApplyLevels()
{
    if (m_Voice == nullptr)
        return;
    Device* d = m_Device;
    const uint32_t in = m_Format.nChannels;
    const uint32_t out = d->m_MasterChannels;
    // Rows are outputs and columns are source channels: the level from source s to output o is at
    // o * in + s. The zero start leaves outputs that get no value silent, such as the rear
    // speakers for a panned buffer.
    float matrix[2 * XAUDIO2_MAX_CHANNELS] = {};
    float ratio = float(Rate()) / float(m_Format.nSamplesPerSec);
    const DS3DBUFFER& b = m_3D;
    if ((m_Flags & DSBCAPS_CTRL3D) != 0 && b.dwMode != DS3DMODE_DISABLE)
    {
        const DS3DLISTENER& l = d->m_Listener;
        X3DAUDIO_LISTENER listener{};
        listener.OrientFront = {0.0f, 0.0f, 1.0f};
        listener.OrientTop = {0.0f, 1.0f, 0.0f};
        X3DAUDIO_EMITTER emitter{};
        emitter.Position = {b.vPosition.x, b.vPosition.y, b.vPosition.z};
        emitter.Velocity = {b.vVelocity.x, b.vVelocity.y, b.vVelocity.z};
        // A head-relative buffer skips this, so its position is measured from a listener at the
        // origin with the default axes, and moving the real listener does not change it.
        if (b.dwMode == DS3DMODE_NORMAL)
        {
            listener.OrientFront = {l.vOrientFront.x, l.vOrientFront.y, l.vOrientFront.z};
            listener.OrientTop = {l.vOrientTop.x, l.vOrientTop.y, l.vOrientTop.z};
            listener.Position = {l.vPosition.x, l.vPosition.y, l.vPosition.z};
            listener.Velocity = {l.vVelocity.x, l.vVelocity.y, l.vVelocity.z};
        }
        // The cone: full level inside half the inside angle, the outside volume beyond half the
        // outside angle.
        const float radians = 3.14159265358979f / 180.0f;
        X3DAUDIO_CONE cone{float(b.dwInsideConeAngle) * radians, float(b.dwOutsideConeAngle) * radians, 1.0f,
                           LevelOf(b.lConeOutsideVolume), 0.0f, 0.0f, 1.0f, 1.0f};
        // With both angles at 360 there is no direction to account for, and no cone is passed.
        const bool coned = b.dwInsideConeAngle < 360 || b.dwOutsideConeAngle < 360;
        const DS3DVECTOR& o = b.vConeOrientation;
        const float olen = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
        emitter.pCone = coned && olen > 0.0f ? &cone : nullptr;
        // A zero orientation cannot be normalised, so the +z axis stands in and the cone is
        // dropped above.
        emitter.OrientFront = olen > 0.0f ? X3DAUDIO_VECTOR{o.x / olen, o.y / olen, o.z / olen}
                                          : X3DAUDIO_VECTOR{0.0f, 0.0f, 1.0f};
        // The top vector must not run along the front one. When the sound points almost straight
        // up or down, the x axis is used in place of y.
        emitter.OrientTop = std::fabs(emitter.OrientFront.y) < 0.99f ? X3DAUDIO_VECTOR{0.0f, 1.0f, 0.0f}
                                                                     : X3DAUDIO_VECTOR{1.0f, 0.0f, 0.0f};
        emitter.ChannelCount = 1;
        // A volume of 1 at both ends keeps X3DAudio from applying its own falloff, so distance is
        // counted once, by the gain worked out below.
        X3DAUDIO_DISTANCE_CURVE_POINT flat[2] = {{0.0f, 1.0f}, {1.0f, 1.0f}};
        X3DAUDIO_DISTANCE_CURVE curve{flat, 2};
        emitter.pVolumeCurve = &curve;
        emitter.CurveDistanceScaler = 1.0f;
        emitter.DopplerScaler = l.flDopplerFactor;
        X3DAUDIO_DSP_SETTINGS dsp{};
        dsp.pMatrixCoefficients = matrix;
        dsp.SrcChannelCount = 1;
        dsp.DstChannelCount = out;
        // Initialised on each call because a listener change can alter the distance factor. That
        // factor is metres per unit, so at 0.01 the speed of sound becomes 34350 units a second,
        // matching positions given in centimetres.
        X3DAudioInitialize(d->m_Mask, kSpeedOfSound / std::max(l.flDistanceFactor, 1e-6f), d->m_X3D);
        X3DAudioCalculate(d->m_X3D, &listener, &emitter, X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_DOPPLER,
                          &dsp);
        // The distance model: full level to the minimum distance, then min / (min + rolloff x
        // (distance - min)), held from the maximum distance on (or silent there when asked).
        const float distance = dsp.EmitterToListenerDistance;
        const float minimum = std::max(b.flMinDistance, 1e-6f);
        const float maximum = std::max(b.flMaxDistance, minimum);
        // With a minimum of 2, a rolloff of 1 and a distance of 6 the gain is 2 / (2 + 4), about
        // 0.33. A rolloff of 0 keeps it at 1. Muting begins only beyond the maximum, not at it.
        float gain = 1.0f;
        if ((m_Flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0 && distance > maximum)
            gain = 0.0f;
        else if (distance > minimum)
            gain = minimum / (minimum + l.flRolloffFactor * (std::min(distance, maximum) - minimum));
        // 3D buffers have one source channel, so entry i is simply the level into output i.
        for (uint32_t i = 0; i < out; ++i)
            matrix[i] *= gain;
        ratio *= dsp.DopplerFactor;
    }
    else
    {
        // Pan attenuates the other side: left for a pan to the right, right for one to the left.
        const float left = m_Pan > 0 ? LevelOf(-m_Pan) : 1.0f;
        // A pan of 1000 to the right leaves this side at 1 and brings the left one to
        // LevelOf(-1000), about 0.32. At full pan the other side is silent.
        const float right = m_Pan < 0 ? LevelOf(m_Pan) : 1.0f;
        if (out == 1)
        {
            // A stereo source is averaged into the single output, so two full channels together
            // cannot exceed full level.
            for (uint32_t s = 0; s < in; ++s)
                matrix[s] = in == 2 ? 0.5f : 1.0f;
        }
        else if (in == 1)
        {
            matrix[0] = left;
            matrix[1] = right;
        }
        else
        {
            matrix[0 * in + 0] = left;
            matrix[1 * in + 1] = right;
        }
    }
    m_Voice->SetOutputMatrix(nullptr, in, out, matrix, XAUDIO2_COMMIT_NOW);
    // Kept apart from the matrix, so the buffer's volume applies to 3D and panned buffers alike.
    m_Voice->SetVolume(LevelOf(m_Volume), XAUDIO2_COMMIT_NOW);
    m_Voice->SetFrequencyRatio(ratio, XAUDIO2_COMMIT_NOW);
}

// Copies the next bytes into free slots and submits them until the voice holds kQueuedChunks
// chunks. Called with the device lock held, from StartLocked for the first chunks and from Advance
// after each pass. The short queue is what lets data written into a playing buffer be heard soon.
void Buffer::Feed()
{
    if (!m_Playing || m_Voice == nullptr)
        return;
    XAUDIO2_VOICE_STATE state{};
    m_Voice->GetState(&state);
    Device* d = m_Device;
    const uint32_t align = m_Format.nBlockAlign;
    const uint32_t size = Size();
    // About one pass of source frames at the voice's rate, and a little more.
    const double frames = double(d->m_PassFrames) * double(Rate()) / double(d->m_MasterRate) + 2.0;
    // Whole frames only. A 16-bit mono buffer at 22050 Hz on a 44100 Hz master gives 441 x 0.5 + 2
    // = 222.5, so 222 frames or 444 bytes. A smaller buffer limits the chunk to its own size.
    const uint32_t chunk = std::min(size, uint32_t(frames) * align);
    for (uint32_t queued = state.BuffersQueued; queued < kQueuedChunks; ++queued)
    {
        if (!m_Looping && m_FeedPos >= size)
            return;
        // At most two chunks are queued and the slots are used in turn, so this one's earlier
        // chunk has been played and its memory may be rewritten.
        std::vector<uint8_t>& slot = m_Chunks[m_NextSlot];
        slot.resize(chunk);
        uint32_t filled = 0;
        // Goes round the end as needed. Looping over 1000 bytes with the feed position at 800 and
        // a chunk of 444, it copies 200 bytes, wraps, copies 244 more and ends at 244.
        while (filled < chunk)
        {
            if (m_FeedPos >= size)
            {
                // A buffer that does not loop ends with a shorter chunk holding just the bytes
                // that are left.
                if (!m_Looping)
                    break;
                m_FeedPos = 0;
            }
            const uint32_t n = std::min(chunk - filled, size - m_FeedPos);
            std::memcpy(slot.data() + filled, m_Data->bytes.data() + m_FeedPos, n);
            filled += n;
            m_FeedPos += n;
        }
        if (filled == 0)
            return;
        XAUDIO2_BUFFER buffer{};
        buffer.AudioBytes = filled;
        buffer.pAudioData = slot.data();
        if (FAILED(m_Voice->SubmitSourceBuffer(&buffer)))
            return;
        m_ChunkBytes[m_NextSlot] = filled;
        m_NextSlot = (m_NextSlot + 1) % kChunkSlots;
    }
}

// Sets the event of each position the cursor passed in this step. Advance limits the step to the
// buffer's size when looping, so a position fires at most once per call, and to the rest of the
// buffer otherwise, so positions behind the cursor stay quiet.
void Buffer::Notify(uint32_t from, uint32_t bytes)
{
    const uint32_t size = Size();
    for (const DSBPOSITIONNOTIFY& n : m_Notifications)
    {
        if (n.dwOffset == DSBPN_OFFSETSTOP)
            continue;
        // Passed when the cursor moved over it: from <= offset < from + bytes (round the end).
        const uint32_t rel = n.dwOffset >= from ? n.dwOffset - from : n.dwOffset + size - from;
        // With 1000 bytes, a start of 900 and 200 bytes moved, offset 50 lies 50 + 1000 - 900 =
        // 150 bytes ahead and fires; offset 100 lies 200 ahead and waits for the next step.
        if (rel < bytes)
            os::SetEvent(n.hEventNotify);
    }
}

void Buffer::NotifyStop()
{
    for (const DSBPOSITIONNOTIFY& n : m_Notifications)
        if (n.dwOffset == DSBPN_OFFSETSTOP)
            os::SetEvent(n.hEventNotify);
}

// Runs for each listed buffer after a pass, with the device lock held. The cursor follows the
// frames the voice reports as played and not the bytes submitted, so it stays behind the chunks
// still queued.
void Buffer::Advance()
{
    if (!m_Playing || m_Voice == nullptr)
        return;
    XAUDIO2_VOICE_STATE state{};
    m_Voice->GetState(&state);
    const uint64_t frames = state.SamplesPlayed - m_SamplesSeen;
    m_SamplesSeen = state.SamplesPlayed;
    const uint32_t size = Size();
    uint64_t bytes = frames * m_Format.nBlockAlign;
    if (bytes > 0)
    {
        const uint32_t from = m_Cursor;
        // Looping wraps the cursor, so from 900 a step of 200 in 1000 bytes ends at 100. Without
        // looping the step stops at the end of the buffer.
        if (m_Looping)
        {
            bytes = std::min<uint64_t>(bytes, size);
            Notify(from, uint32_t(bytes));
            m_Cursor = uint32_t((uint64_t(from) + bytes) % size);
        }
        else
        {
            bytes = std::min<uint64_t>(bytes, size - from);
            Notify(from, uint32_t(bytes));
            m_Cursor = uint32_t(from + bytes);
        }
    }
    // Both tests are needed: an empty queue alone may only mean the voice ran dry, and a feed
    // position at the end still leaves the last chunks to be played.
    if (!m_Looping && state.BuffersQueued == 0 && m_FeedPos >= size)
    {
        // Played out: the buffer stops and its cursor goes back to the start.
        m_Playing = false;
        m_Cursor = 0;
        // The voice is only stopped, since it may not be destroyed under the device lock. It stays
        // in m_Voice for the next Play, Stop or the destructor.
        m_Voice->Stop(0, XAUDIO2_COMMIT_NOW);
        NotifyStop();
        return;
    }
    Feed();
}

// --- Buffer3D and BufferNotify ----------------------------------------------------------------

HRESULT Buffer3D::QueryInterface(const GUID& iid, void** object)
{
    return m_Owner->QueryInterface(iid, object);
}
// Counting on the owner makes the buffer and its faces one object to the caller, so releasing the
// last face deletes the buffer.
uint32_t Buffer3D::AddRef()
{
    return m_Owner->AddRef();
}
uint32_t Buffer3D::Release()
{
    return m_Owner->Release();
}

HRESULT Buffer3D::GetAllParameters(DS3DBUFFER* parameters)
{
    Device* d = m_Owner->m_Device;
    if (d == nullptr)
        return DSERR_UNINITIALIZED;
    // The caller fills in dwSize before the call; another size means a different structure layout
    // and is refused.
    if (parameters == nullptr || parameters->dwSize != sizeof(DS3DBUFFER))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(d->m_Lock);
    *parameters = m_Owner->m_3D;
    return DS_OK;
}

namespace
{
// Each limit is written as a condition that must hold, so a NaN distance fails too. The positive
// minimum distance keeps the falloff in ApplyLevels well defined.
bool Valid3D(const DS3DBUFFER& b)
{
    return b.dwSize == sizeof(DS3DBUFFER) && b.dwInsideConeAngle <= 360 && b.dwOutsideConeAngle <= 360 &&
           b.dwInsideConeAngle <= b.dwOutsideConeAngle && b.lConeOutsideVolume >= DSBVOLUME_MIN &&
           b.lConeOutsideVolume <= DSBVOLUME_MAX && b.flMinDistance > 0.0f && b.flMaxDistance >= b.flMinDistance &&
           b.dwMode <= DS3DMODE_DISABLE;
}
} // namespace

HRESULT Buffer3D::SetAllParameters(const DS3DBUFFER* parameters, uint32_t apply)
{
    Device* d = m_Owner->m_Device;
    if (d == nullptr)
        return DSERR_UNINITIALIZED;
    if (parameters == nullptr || !Valid3D(*parameters) || apply > DS3D_DEFERRED)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(d->m_Lock);
    if (apply == DS3D_DEFERRED)
    {
        m_Owner->m_3DDeferred = *parameters;
        m_Owner->m_3DPending = true;
        return DS_OK;
    }
    // A complete immediate set replaces everything, so settings still waiting for a commit are
    // dropped.
    m_Owner->m_3D = *parameters;
    m_Owner->m_3DPending = false;
    m_Owner->ApplyLevels();
    return DS_OK;
}

HRESULT Buffer3D::SetVector(DS3DVECTOR DS3DBUFFER::*field, float x, float y, float z, uint32_t apply)
{
    Device* d = m_Owner->m_Device;
    if (d == nullptr)
        return DSERR_UNINITIALIZED;
    if (apply > DS3D_DEFERRED)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(d->m_Lock);
    // The deferred copy starts from the current settings only when nothing is pending. A deferred
    // position followed by a deferred velocity therefore keeps both.
    if (!m_Owner->m_3DPending)
        m_Owner->m_3DDeferred = m_Owner->m_3D;
    m_Owner->m_3DDeferred.*field = {x, y, z};
    if (apply == DS3D_DEFERRED)
    {
        m_Owner->m_3DPending = true;
        return DS_OK;
    }
    // The vector is applied together with whatever was pending, so an immediate velocity also puts
    // an earlier deferred position into effect and nothing is left for the commit.
    m_Owner->m_3D = m_Owner->m_3DDeferred;
    m_Owner->m_3DPending = false;
    m_Owner->ApplyLevels();
    return DS_OK;
}

HRESULT Buffer3D::SetPosition(float x, float y, float z, uint32_t apply)
{
    return SetVector(&DS3DBUFFER::vPosition, x, y, z, apply);
}

HRESULT Buffer3D::SetVelocity(float x, float y, float z, uint32_t apply)
{
    return SetVector(&DS3DBUFFER::vVelocity, x, y, z, apply);
}

HRESULT BufferNotify::QueryInterface(const GUID& iid, void** object)
{
    return m_Owner->QueryInterface(iid, object);
}
uint32_t BufferNotify::AddRef()
{
    return m_Owner->AddRef();
}
uint32_t BufferNotify::Release()
{
    return m_Owner->Release();
}

HRESULT BufferNotify::SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions)
{
    Device* d = m_Owner->m_Device;
    if (d == nullptr)
        return DSERR_UNINITIALIZED;
    if (const HRESULT hr = TakeFailure(dstest::Fail::Notify); FAILED(hr))
        return hr;
    if (count > 0 && positions == nullptr)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(d->m_Lock);
    // The list can be changed only while the buffer is stopped.
    if (m_Owner->m_Playing)
        return DSERR_INVALIDCALL;
    // All entries are checked before the list is replaced, so a bad one leaves the old list in
    // force. The stop marker is no real offset and is exempt from the size test; Notify needs the
    // others to lie inside the buffer. A count of zero clears the list.
    for (uint32_t i = 0; i < count; ++i)
        if ((positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= m_Owner->Size()) ||
            positions[i].hEventNotify == nullptr)
            return DSERR_INVALIDPARAM;
    m_Owner->m_Notifications.assign(positions, positions + count);
    return DS_OK;
}

// --- Listener ---------------------------------------------------------------------------------

HRESULT Listener::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDirectSound3DListener8)
        return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectSound3DListener8*>(this);
    return S_OK;
}

uint32_t Listener::Release()
{
    const uint32_t left = --m_Refs;
    if (left == 0)
    {
        // Gives back the reference taken in Buffer::QueryInterface. It may be the last one, in
        // which case the device is taken down here.
        if (m_Device != nullptr)
            m_Device->Release();
        delete this;
    }
    return left;
}

HRESULT Listener::GetAllParameters(DS3DLISTENER* parameters)
{
    if (parameters == nullptr || parameters->dwSize != sizeof(DS3DLISTENER))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    *parameters = m_Device->m_Listener;
    return DS_OK;
}

HRESULT Listener::SetAllParameters(const DS3DLISTENER* parameters, uint32_t apply)
{
    // The factors are tested in the negated form so that NaN is refused as well. The distance
    // factor must be above zero because ApplyLevels divides by it; the other two may be 0, which
    // turns rolloff or Doppler off.
    if (parameters == nullptr || parameters->dwSize != sizeof(DS3DLISTENER) || apply > DS3D_DEFERRED ||
        !(parameters->flDistanceFactor > 0.0f) || !(parameters->flRolloffFactor >= 0.0f) ||
        !(parameters->flDopplerFactor >= 0.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Device->m_Lock);
    if (apply == DS3D_DEFERRED)
    {
        m_Device->m_ListenerDeferred = *parameters;
        m_Device->m_ListenerPending = true;
        return DS_OK;
    }
    m_Device->m_Listener = *parameters;
    m_Device->m_ListenerPending = false;
    m_Device->Apply3DAll();
    return DS_OK;
}

// Puts the deferred settings of the listener and of all buffers into effect under one hold of the
// device lock, so OnPassEnd cannot run between them. The levels are recomputed once at the end,
// from the complete new scene.
HRESULT Listener::CommitDeferredSettings()
{
    Device* d = m_Device;
    std::lock_guard<std::mutex> lock(d->m_Lock);
    if (d->m_ListenerPending)
        d->m_Listener = d->m_ListenerDeferred;
    d->m_ListenerPending = false;
    for (Buffer* b : d->m_Buffers)
    {
        if (b->m_3DPending)
            b->m_3D = b->m_3DDeferred;
        b->m_3DPending = false;
    }
    d->Apply3DAll();
    return DS_OK;
}

// --- Device -----------------------------------------------------------------------------------

HRESULT Device::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDirectSound8)
        return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectSound8*>(this);
    return S_OK;
}

// The last release takes the device down in a fixed order: buffers stopped and detached, voices
// destroyed, observer removed, mastering voice destroyed, engine released. Voices are gathered
// under the lock and destroyed after it, as the lock order demands. A pass that ends in between
// finds an empty list and does nothing.
uint32_t Device::Release()
{
    const uint32_t left = --m_Refs;
    if (left != 0)
        return left;
    // Every buffer still held stops and forgets the device.
    std::vector<IXAudio2SourceVoice*> voices;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (Buffer* b : m_Buffers)
        {
            if (IXAudio2SourceVoice* v = b->StopLocked())
                voices.push_back(v);
            // The buffer's owner may keep it, but its methods now see that the device is gone, and
            // its destructor will not touch it.
            b->m_Device = nullptr;
        }
        m_Buffers.clear();
    }
    for (IXAudio2SourceVoice* v : voices)
        v->DestroyVoice();
    if (m_Engine != nullptr)
    {
        detail::SetPassObserver(m_Engine, nullptr);
        if (m_Master != nullptr)
            m_Master->DestroyVoice();
        m_Engine->Release();
    }
    delete this;
    return 0;
}

// The caller holds the device lock. A buffer that was never listed is ignored, which
// CreateSoundBuffer relies on when it drops one.
void Device::Unregister(Buffer* buffer)
{
    auto it = std::find(m_Buffers.begin(), m_Buffers.end(), buffer);
    if (it != m_Buffers.end())
        m_Buffers.erase(it);
}

// Needed after a listener change, because each 3D buffer's levels depend on the listener. The
// caller holds the device lock.
void Device::Apply3DAll()
{
    for (Buffer* b : m_Buffers)
        if ((b->m_Flags & DSBCAPS_CTRL3D) != 0)
            b->ApplyLevels();
}

void Device::OnPassEnd()
{
    // Waits for any setter in progress, so a pass sees a buffer's settings complete. Advance must
    // not add or remove buffers, as the list is being walked.
    std::lock_guard<std::mutex> lock(m_Lock);
    for (Buffer* b : m_Buffers)
        b->Advance();
}

// Returns at once when the mastering voice exists; its layout and rate are not changed later.
// After a failure nothing is stored, so the next call tries again from the start.
HRESULT Device::EnsureEngine()
{
    std::lock_guard<std::mutex> making(m_EngineLock);
    if (m_Master != nullptr)
        return DS_OK;
    uint32_t channels = 2;
    uint32_t rate = 44100;
    uint32_t mask = 0x3;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const SpeakerLayout layout = LayoutOf(m_SpeakerConfig, m_PrimaryFormat.nChannels);
        channels = layout.channels;
        mask = layout.mask;
        // The mastering voice runs at 48000 Hz only when the primary format asks for exactly that;
        // 22050, 44100 and the rest give 44100.
        rate = m_PrimaryFormat.nSamplesPerSec == 48000 ? 48000 : 44100;
    }
    IXAudio2* engine = nullptr;
    if (FAILED(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                reinterpret_cast<void**>(&engine))) ||
        engine == nullptr || FAILED(engine->Initialize(0, XAUDIO2_ANY_PROCESSOR)))
    {
        if (engine != nullptr)
            engine->Release();
        return DSERR_NODRIVER;
    }
    IXAudio2MasteringVoice* master = nullptr;
    if (FAILED(engine->CreateMasteringVoice(&master, channels, rate, 0, 0, nullptr)))
    {
        engine->Release();
        return DSERR_NODRIVER;
    }
    {
        // The members are filled in together only after both the engine and the voice were made,
        // so there is no state with an engine but no mastering voice.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Engine = engine;
        m_Master = master;
        m_MasterChannels = channels;
        m_MasterRate = rate;
        m_PassFrames = std::max(1u, rate / 100);
        m_Mask = mask;
        master->SetVolume(LevelOf(m_PrimaryVolume), XAUDIO2_COMMIT_NOW);
    }
    // Set last, with the device lock released, because passes may call OnPassEnd from here on and
    // that takes the lock.
    detail::SetPassObserver(engine, this);
    return DS_OK;
}

HRESULT Device::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer)
{
    if (buffer == nullptr || desc == nullptr || desc->dwSize != sizeof(DSBUFFERDESC))
        return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    const uint32_t flags = desc->dwFlags;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Level == 0)
            return DSERR_INVALIDCALL; // no cooperative level yet
    }
    // A primary buffer needs no engine, so a caller can create it, set its format and only then
    // create the secondary buffer that fixes the output. It takes no size or format here.
    if ((flags & DSBCAPS_PRIMARYBUFFER) != 0)
    {
        if (const HRESULT hr = TakeFailure(dstest::Fail::CreatePrimary); FAILED(hr))
            return hr;
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr ||
            (flags & (DSBCAPS_STATIC | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX | DSBCAPS_CTRLFREQUENCY)) != 0)
            return DSERR_INVALIDPARAM;
        auto* b = new (std::nothrow) Buffer(this, true, flags);
        if (b == nullptr)
            return DSERR_OUTOFMEMORY;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Buffers.push_back(b);
        *buffer = b;
        return DS_OK;
    }
    if (const HRESULT hr = TakeFailure(dstest::Fail::CreateBuffer); FAILED(hr))
        return hr;
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    if (f == nullptr || !SameFormat(*f) || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_CTRL3D) != 0 && (f->nChannels != 1 || (flags & DSBCAPS_CTRLPAN) != 0))
        return DSERR_INVALIDPARAM; // 3D buffers are mono and placed, not panned
    // The algorithm is only checked for being a known one; the choice does not change how the
    // buffer is mixed.
    const GUID& alg = desc->guid3DAlgorithm;
    if (!(alg == GUID_NULL || alg == DS3DALG_NO_VIRTUALIZATION || alg == DS3DALG_HRTF_LIGHT ||
          alg == DS3DALG_HRTF_FULL))
        return DSERR_INVALIDPARAM;
    // Called without the device lock, which EnsureEngine takes itself and which cannot be taken
    // twice by one thread.
    if (const HRESULT hr = EnsureEngine(); FAILED(hr))
        return hr;
    auto* b = new (std::nothrow) Buffer(this, false, flags);
    if (b == nullptr)
        return DSERR_OUTOFMEMORY;
    b->m_Format = *f;
    b->m_Format.cbSize = 0;
    b->m_Format.nAvgBytesPerSec = f->nSamplesPerSec * f->nBlockAlign;
    // Cut to whole frames, so 1001 bytes of 4-byte frames become 1000. Feed and the cursor
    // arithmetic count on a size that is a multiple of the frame.
    const uint32_t bytes = desc->dwBufferBytes - desc->dwBufferBytes % f->nBlockAlign;
    if (bytes == 0)
    {
        // Deleted before the lock below is taken, because the buffer's destructor takes the same
        // lock.
        delete b;
        return DSERR_INVALIDPARAM;
    }
    b->m_Data->bytes.assign(bytes, uint8_t(f->wBitsPerSample == 8 ? 0x80 : 0));
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Buffers.push_back(b);
    *buffer = b;
    return DS_OK;
}

// The copy shares the original's bytes, so a write through either is heard in both, but it has its
// own voice, cursor and loop state and can play at the same time. Only secondary buffers of this
// very device can be duplicated.
HRESULT Device::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate)
{
    if (original == nullptr || duplicate == nullptr)
        return DSERR_INVALIDPARAM;
    *duplicate = nullptr;
    if (const HRESULT hr = TakeFailure(dstest::Fail::Duplicate); FAILED(hr))
        return hr;
    auto* from = dynamic_cast<Buffer*>(original);
    if (from == nullptr || from->m_Primary || from->m_Device != this)
        return DSERR_INVALIDCALL;
    auto* b = new (std::nothrow) Buffer(this, false, from->m_Flags);
    if (b == nullptr)
        return DSERR_OUTOFMEMORY;
    std::lock_guard<std::mutex> lock(m_Lock);
    b->m_Format = from->m_Format;
    b->m_Data = from->m_Data;
    b->m_Volume = from->m_Volume;
    b->m_Pan = from->m_Pan;
    b->m_Frequency = from->m_Frequency;
    m_Buffers.push_back(b);
    *duplicate = b;
    return DS_OK;
}

HRESULT Device::SetCooperativeLevel(window::HWND window, uint32_t level)
{
    (void)window;
    if (const HRESULT hr = TakeFailure(dstest::Fail::CooperativeLevel); FAILED(hr))
        return hr;
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Level = level;
    return DS_OK;
}

// There is no sound memory to move here, so the call only answers whether the level would allow
// it.
HRESULT Device::Compact()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Level >= DSSCL_PRIORITY ? DS_OK : DSERR_PRIOLEVELNEEDED;
}

HRESULT Device::GetSpeakerConfig(uint32_t* config)
{
    if (config == nullptr)
        return DSERR_INVALIDPARAM;
    if (const HRESULT hr = TakeFailure(dstest::Fail::GetSpeakerConfig); FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_Lock);
    *config = m_SpeakerConfig;
    return DS_OK;
}

HRESULT Device::SetSpeakerConfig(uint32_t config)
{
    if (const HRESULT hr = TakeFailure(dstest::Fail::SetSpeakerConfig); FAILED(hr))
        return hr;
    // The kind is checked in the low byte, while the full value is stored and returned by
    // GetSpeakerConfig.
    const uint32_t kind = config & 0xFF;
    if (kind < DSSPEAKER_HEADPHONE || kind > DSSPEAKER_7POINT1)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_SpeakerConfig = config;
    return DS_OK;
}

} // namespace

// Only the default device exists, named by null or GUID_NULL; any other id gets DSERR_NODRIVER.
// The new device has one reference, owned by the caller.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** ds, IUnknown* outer)
{
    if (ds == nullptr)
        return DSERR_INVALIDPARAM;
    *ds = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    if (device != nullptr && !(*device == GUID_NULL))
        return DSERR_NODRIVER;
    if (const HRESULT hr = TakeFailure(dstest::Fail::Create); FAILED(hr))
        return hr;
    auto* d = new (std::nothrow) Device();
    if (d == nullptr)
        return DSERR_OUTOFMEMORY;
    *ds = d;
    return DS_OK;
}

// Asking for the output makes the engine if needed, which also settles the speaker layout and
// rate. Null means the object is not this device, the engine could not be made, or the engine has
// no memory output.
HeadlessOutput* GetHeadlessOutput(IDirectSound8* ds)
{
    auto* d = dynamic_cast<Device*>(ds);
    if (d == nullptr || FAILED(d->EnsureEngine()))
        return nullptr;
    return GetHeadlessOutput(d->m_Engine);
}

namespace dstest
{

void FailNext(Fail what, HRESULT result)
{
    // Count is the length of the table and not a call that can fail, so it and anything above it
    // are ignored. Arming the same call again before it ran replaces the earlier result.
    if (what < Fail::Count)
        g_Failures[size_t(what)] = result;
}

void ClearFailures()
{
    for (auto& f : g_Failures)
        f = 0;
}

// Stops the buffer as Stop would, stop events included, and marks it lost, so Lock and Play answer
// DSERR_BUFFERLOST until Restore succeeds after restoreFailures refusals.
void ForceBufferLost(IDirectSoundBuffer* buffer, uint32_t restoreFailures)
{
    auto* b = dynamic_cast<Buffer*>(buffer);
    if (b == nullptr || b->m_Device == nullptr)
        return;
    IXAudio2SourceVoice* voice = nullptr;
    {
        std::lock_guard<std::mutex> lock(b->m_Device->m_Lock);
        voice = b->StopLocked();
        b->m_Lost = true;
        b->m_RestoreFailures = restoreFailures;
    }
    if (voice != nullptr)
        voice->DestroyVoice();
}

uint32_t GetRestoreCalls(IDirectSoundBuffer* buffer)
{
    auto* b = dynamic_cast<Buffer*>(buffer);
    return b == nullptr ? 0 : b->m_RestoreCalls;
}

std::vector<uint32_t> GetNotificationOffsets(IDirectSoundBuffer* buffer)
{
    std::vector<uint32_t> offsets;
    auto* b = dynamic_cast<Buffer*>(buffer);
    if (b == nullptr || b->m_Device == nullptr)
        return offsets;
    std::lock_guard<std::mutex> lock(b->m_Device->m_Lock);
    for (const DSBPOSITIONNOTIFY& n : b->m_Notifications)
        offsets.push_back(n.dwOffset);
    return offsets;
}

// The voice still belongs to the buffer. The pointer goes stale after a stop, a seek during play,
// or the release of the buffer or device.
IXAudio2SourceVoice* GetVoice(IDirectSoundBuffer* buffer)
{
    auto* b = dynamic_cast<Buffer*>(buffer);
    if (b == nullptr || b->m_Device == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(b->m_Device->m_Lock);
    return b->m_Voice;
}

} // namespace dstest

} // namespace Vesk::audio
