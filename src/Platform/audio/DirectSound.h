// The audio layer's DirectSound-shaped device, in the shape the second audio back-end calls: the
// device with its cooperative level, speaker configuration and primary format; static and
// streaming secondary buffers with two-part locks, play cursor, status, duplicates, volume in
// hundredths of a decibel, frequency and pan; position notifications; 3D buffers and the 3D
// listener with deferred settings.
//
// It runs on the layer's own mixer: each device makes one engine (XAudio2.h) with a mastering
// voice at its first secondary buffer (48000 Hz for a 48000 Hz primary format, else 44100 Hz),
// with the speakers of its speaker configuration (one speaker when the primary format is mono);
// each secondary buffer plays through a source voice of that engine, fed from the buffer's bytes
// after each pass, two passes ahead: the write cursor is the first byte not yet handed over, and
// writes from there on are heard when the play cursor reaches them. A
// buffer that plays out stops with its play cursor back at 0. Secondary buffers need a
// cooperative level first; 3D buffers are mono. 3D buffers are placed by the layer's 3D
// calculation (X3DAudio.h) with the device's own distance model: the level falls as
// minimum / (minimum + rolloff x (distance - minimum)) beyond the minimum distance, up to the
// maximum distance (where a buffer made with MUTE3DATMAXDISTANCE falls silent). One panner serves
// the three 3D algorithm identifiers.
//
// Values that no caller fixes are the layer's own: the result codes below, the interface ids,
// the speaker-configuration codes and the default primary format (22050 Hz, 8 bits, stereo).
#pragma once

#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/WaveFormat.h"
#include "Platform/audio/XAudio2.h"
#include "Platform/os/Os.h"
#include "Platform/window/Window.h"

#include <cstdint>

namespace Vesk::audio
{

inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
inline constexpr HRESULT DSERR_GENERIC = E_FAIL;
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = int32_t(0x8878001Eu);
inline constexpr HRESULT DSERR_INVALIDCALL = int32_t(0x88780032u);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = int32_t(0x88780046u);
inline constexpr HRESULT DSERR_NODRIVER = int32_t(0x88780078u);
inline constexpr HRESULT DSERR_BUFFERLOST = int32_t(0x88780096u);
inline constexpr HRESULT DSERR_UNINITIALIZED = int32_t(0x887800AAu);

// Cooperative levels.
inline constexpr uint32_t DSSCL_NORMAL = 1;
inline constexpr uint32_t DSSCL_PRIORITY = 2;
inline constexpr uint32_t DSSCL_EXCLUSIVE = 3;
inline constexpr uint32_t DSSCL_WRITEPRIMARY = 4;

// Speaker configurations.
inline constexpr uint32_t DSSPEAKER_HEADPHONE = 1;
inline constexpr uint32_t DSSPEAKER_MONO = 2;
inline constexpr uint32_t DSSPEAKER_QUAD = 3;
inline constexpr uint32_t DSSPEAKER_STEREO = 4;
inline constexpr uint32_t DSSPEAKER_SURROUND = 5;
inline constexpr uint32_t DSSPEAKER_5POINT1 = 6;
inline constexpr uint32_t DSSPEAKER_7POINT1 = 7;

// Buffer capabilities.
inline constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr uint32_t DSBCAPS_STATIC = 0x2;
inline constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x8;
inline constexpr uint32_t DSBCAPS_CTRL3D = 0x10;
inline constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
inline constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
inline constexpr uint32_t DSBCAPS_CTRLFX = 0x200;
inline constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
inline constexpr uint32_t DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;
inline constexpr uint32_t DSBCAPS_LOCDEFER = 0x40000;

// Buffer status bits.
inline constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
inline constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
inline constexpr uint32_t DSBSTATUS_LOOPING = 0x4;

inline constexpr uint32_t DSBPLAY_LOOPING = 0x1;
inline constexpr uint32_t DSBLOCK_FROMWRITECURSOR = 0x1;
inline constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x2;
inline constexpr uint32_t DSBPN_OFFSETSTOP = 0xFFFFFFFFu;
inline constexpr uint32_t DSBSIZE_MIN = 4;
inline constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;
inline constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;
inline constexpr uint32_t DSBFREQUENCY_MIN = 100;
inline constexpr uint32_t DSBFREQUENCY_MAX = 200000;
inline constexpr int32_t DSBVOLUME_MIN = -10000;
inline constexpr int32_t DSBVOLUME_MAX = 0;
inline constexpr int32_t DSBPAN_LEFT = -10000;
inline constexpr int32_t DSBPAN_RIGHT = 10000;

// 3D settings: applied at once, or kept until CommitDeferredSettings.
inline constexpr uint32_t DS3D_IMMEDIATE = 0;
inline constexpr uint32_t DS3D_DEFERRED = 1;
inline constexpr uint32_t DS3DMODE_NORMAL = 0;
inline constexpr uint32_t DS3DMODE_HEADRELATIVE = 1;
inline constexpr uint32_t DS3DMODE_DISABLE = 2;

extern const GUID GUID_NULL;
extern const GUID IID_IDirectSound8;
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSoundBuffer8;
extern const GUID IID_IDirectSound3DBuffer8;
extern const GUID IID_IDirectSound3DListener8;
extern const GUID IID_IDirectSoundNotify8;
// The 3D algorithms: no virtualisation, light and full HRTF.
extern const GUID DS3DALG_NO_VIRTUALIZATION;
extern const GUID DS3DALG_HRTF_LIGHT;
extern const GUID DS3DALG_HRTF_FULL;

struct DS3DVECTOR
{
    float x, y, z;
};

struct DSBUFFERDESC
{
    uint32_t dwSize; // sizeof(DSBUFFERDESC)
    uint32_t dwFlags;
    uint32_t dwBufferBytes; // 0 for the primary buffer
    uint32_t dwReserved;
    const WAVEFORMATEX* lpwfxFormat; // null for the primary buffer
    GUID guid3DAlgorithm;
};

struct DSBPOSITIONNOTIFY
{
    uint32_t dwOffset; // a byte of the buffer, or DSBPN_OFFSETSTOP
    os::HANDLE hEventNotify;
};

// 64 bytes as the platform lays them out.
struct DS3DBUFFER
{
    uint32_t dwSize; // 64
    DS3DVECTOR vPosition;
    DS3DVECTOR vVelocity;
    uint32_t dwInsideConeAngle; // whole degrees
    uint32_t dwOutsideConeAngle;
    DS3DVECTOR vConeOrientation;
    int32_t lConeOutsideVolume; // hundredths of a decibel
    float flMinDistance;
    float flMaxDistance;
    uint32_t dwMode;
};
static_assert(sizeof(DS3DBUFFER) == 64, "the 3D buffer block is 64 bytes");

struct DS3DLISTENER
{
    uint32_t dwSize; // 64
    DS3DVECTOR vPosition;
    DS3DVECTOR vVelocity;
    DS3DVECTOR vOrientFront;
    DS3DVECTOR vOrientTop;
    float flDistanceFactor; // metres per unit
    float flRolloffFactor;
    float flDopplerFactor;
};
static_assert(sizeof(DS3DLISTENER) == 64, "the 3D listener block is 64 bytes");

class IDirectSoundBuffer : public IUnknown
{
public:
    virtual HRESULT GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, uint32_t bytes, uint32_t* written) = 0;
    virtual HRESULT GetVolume(int32_t* volume) = 0;
    virtual HRESULT GetPan(int32_t* pan) = 0;
    virtual HRESULT GetFrequency(uint32_t* frequency) = 0;
    virtual HRESULT GetStatus(uint32_t* status) = 0;
    // Two parts: the bytes from the offset to the buffer's end, and the rest from its start.
    virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                         uint32_t* bytes2, uint32_t flags) = 0;
    virtual HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual HRESULT SetCurrentPosition(uint32_t position) = 0;
    // The primary buffer's format (secondary buffers refuse it).
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(int32_t volume) = 0;
    virtual HRESULT SetPan(int32_t pan) = 0;
    virtual HRESULT SetFrequency(uint32_t frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) = 0;
    // A lost buffer gets its memory back (its contents are not kept).
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() override = default;
};

class IDirectSoundBuffer8 : public IDirectSoundBuffer
{
protected:
    ~IDirectSoundBuffer8() override = default;
};

class IDirectSound3DBuffer8 : public IUnknown
{
public:
    virtual HRESULT GetAllParameters(DS3DBUFFER* parameters) = 0;
    virtual HRESULT SetAllParameters(const DS3DBUFFER* parameters, uint32_t apply) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, uint32_t apply) = 0;

protected:
    ~IDirectSound3DBuffer8() override = default;
};

class IDirectSound3DListener8 : public IUnknown
{
public:
    virtual HRESULT GetAllParameters(DS3DLISTENER* parameters) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* parameters, uint32_t apply) = 0;
    // Applies every deferred setting of the listener and of the device's 3D buffers.
    virtual HRESULT CommitDeferredSettings() = 0;

protected:
    ~IDirectSound3DListener8() override = default;
};

class IDirectSoundNotify8 : public IUnknown
{
public:
    // Replaces the buffer's notifications (0 clears them); refused while the buffer plays. The
    // event of a position is set each time the play cursor passes it; those of DSBPN_OFFSETSTOP
    // when the buffer stops or ends.
    virtual HRESULT SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) = 0;

protected:
    ~IDirectSoundNotify8() override = default;
};

class IDirectSound8 : public IUnknown
{
public:
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(window::HWND window, uint32_t level) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT GetSpeakerConfig(uint32_t* config) = 0;
    virtual HRESULT SetSpeakerConfig(uint32_t config) = 0;

protected:
    ~IDirectSound8() override = default;
};

// The device (device: null or GUID_NULL for the default one). Releasing its last reference
// stops every buffer of it: a buffer still held then answers DSERR_UNINITIALIZED.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** ds, IUnknown* outer);

// The memory output of a device that mixes into memory, its mixer made when it has none yet;
// null when it plays on a real device.
HeadlessOutput* GetHeadlessOutput(IDirectSound8* ds);

} // namespace Vesk::audio
