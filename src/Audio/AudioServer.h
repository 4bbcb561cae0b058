// The audio interfaces: the server (the device with its sounds, streams and listener), the 3D
// listener, the sound loaded whole into memory and the stream decoded while it plays, with the
// logic their bases share (the server's lists, its play list, reference-counted release, the
// master volume, duplicates of a loaded file) and the factory that picks the back-end.
//
// Locks: the server lock guards the play list, the sound list and the stream list. Sounds and
// streams are deleted, and back-end calls that may wait for the audio thread are made, only
// outside it, because the audio thread's callbacks take it.
#pragma once

#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Platform/window/Window.h"

#include <cstdint>

namespace Vesk
{

class RenderServer;
class DebugOutputDevice;
class VScriptBlock;
class IAudioServer;
class IAudioListener;
class ISound;
class IAudioStream;

class IAudioServer
{
public:
    IAudioServer();

    // Slots in order.
    virtual bool Init(window::HWND window, int32_t sampleRate, int32_t speakerConfig, int32_t deviceIndex,
                      uint32_t flags) = 0;
    virtual bool LoadReverbPresets(const VScriptBlock* block);
    virtual void Shutdown();
    virtual IAudioListener* NewListener() = 0;
    virtual void DestroyListener(IAudioListener* listener);
    virtual IAudioStream* CreateAudioStream(const char* fileName, uint32_t flags);
    virtual ISound* CreateSound(const char* fileName, uint32_t flags);
    virtual bool Compact() = 0;
    virtual void Update3D(float timeStep);
    virtual void SetOutputMode(int32_t mode);
    virtual int32_t GetOutputMode();
    virtual void SetReverbPreset(uint32_t preset, float fadeTime);
    virtual bool QueueSoundFile(const char* fileName, bool async);
    virtual ISound* New_Sound() = 0;
    virtual IAudioStream* New_AudioStream() = 0;
    virtual void Delete_Sound(ISound* sound);
    virtual void Delete_AudioStream(IAudioStream* stream);
    virtual void DebugDraw(RenderServer* rs, DebugOutputDevice* device);
    virtual ~IAudioServer();

    IAudioServer(const IAudioServer&) = delete;
    IAudioServer& operator=(const IAudioServer&) = delete;

    // Makes the listener current (null: none).
    void SetListener(IAudioListener* listener);
    IAudioListener* GetListener() const { return m_Listener; }
    // Clamped to 0..1 and passed to every stream.
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return m_MasterVolume; }
    void PauseAllStreams();
    void ResumeAllStreams();
    void AddToPlayList(ISound* sound);
    void RemoveFromPlayList(ISound* sound);
    // Drop one reference; the last one unlinks and deletes the object.
    void ReleaseSound(ISound* sound);
    void ReleaseStream(IAudioStream* stream);

    float GetDistanceFactor() const { return m_DistanceFactor; }
    void SetDistanceFactor(float factor) { m_DistanceFactor = factor; }
    float GetNewSoundVolume() const { return m_NewSoundVolume; }
    void SetNewSoundVolume(float factor) { m_NewSoundVolume = factor; }
    int32_t GetReverbPreset() const { return m_ReverbPreset; }

    // The lists, for walks under the server lock.
    CriticalSection& GetLock() { return m_Lock; }
    ISound* GetFirstSound() const { return m_lSounds; }
    ISound* GetLastSound() const { return m_lSounds == nullptr ? nullptr : m_lSoundsEnd; }
    ISound* GetFirstPlaying() const { return m_lPlaySounds; }
    ISound* GetLastPlaying() const { return m_lPlaySounds == nullptr ? nullptr : m_lPlaySoundsEnd; }
    IAudioStream* GetFirstStream() const { return m_lStreams; }
    IAudioStream* GetLastStream() const { return m_lStreams == nullptr ? nullptr : m_lStreamsEnd; }

    // The debug overlay's print routine.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device) { DebugDraw(rs, device); }

protected:
    float m_DistanceFactor = 1.0f;
    IAudioListener* m_Listener = nullptr;
    IAudioStream* m_lStreams = nullptr;
    IAudioStream* m_lStreamsEnd = nullptr;
    ISound* m_lSounds = nullptr;
    ISound* m_lSoundsEnd = nullptr;
    ISound* m_lPlaySounds = nullptr;
    ISound* m_lPlaySoundsEnd = nullptr;
    float m_MasterVolume = 1.0f;
    float m_NewSoundVolume = 1.0f;
    int32_t m_OutputMode = 0;
    int32_t m_ReverbPreset = 0;
    CriticalSection m_Lock;
};

class IAudioListener
{
public:
    IAudioListener() = default;
    IAudioListener(const IAudioListener&) = delete;
    IAudioListener& operator=(const IAudioListener&) = delete;

    // Slots in order.
    virtual void SetDopplerFactor(float factor);
    virtual void SetVelocity(float x, float y, float z);
    virtual void SetPosition(float x, float y, float z);
    virtual void SetOrientFront(float x, float y, float z);
    virtual void SetOrientTop(float x, float y, float z);
    virtual void SetRolloffFactor(float factor);
    virtual void GetVelocity(float* x, float* y, float* z);
    virtual void GetPosition(float* x, float* y, float* z);
    virtual void GetOrientFront(float* x, float* y, float* z);
    virtual void GetOrientTop(float* x, float* y, float* z);
    virtual float GetRolloffFactor();
    virtual float GetDopplerFactor();
    virtual bool Commit(bool deferred);
    virtual ~IAudioListener() = default;

    volatile int32_t m_Busy = 0; // spin word of the back-ends
    uint8_t m_Current = 0;       // set while the listener is the server's current one
    uint8_t m_Changed = 1;
    int32_t m_RoomId = -1;
    int32_t m_ReverbPreset = 0;
};

class ISound
{
public:
    explicit ISound(IAudioServer* server = nullptr);
    ISound(const ISound&) = delete;
    ISound& operator=(const ISound&) = delete;

    // Slots in order.
    virtual bool Play(bool loop);
    // deferred: the stop joins the frame's operation set (else it happens at once).
    virtual void Stop(bool deferred);
    virtual bool Rewind() = 0;
    virtual float GetVolume() = 0;
    virtual bool Commit3D(bool deferred);
    virtual bool IsDevicePlaying() = 0;
    virtual bool SetPlayPosition(float seconds);
    virtual float GetPlayPosition();
    virtual bool SetFrequency(uint32_t hertz);
    virtual uint32_t GetFrequency();
    virtual void SetPosition(float x, float y, float z);
    virtual void GetPosition(float* x, float* y, float* z);
    virtual void SetVelocity(float x, float y, float z);
    virtual void GetVelocity(float* x, float* y, float* z);
    virtual void SetMinMaxDistance(float minimum, float maximum);
    virtual void GetMinMaxDistance(float* minimum, float* maximum);
    virtual void SetPositionNow(float x, float y, float z);
    virtual void SetVelocityNow(float x, float y, float z);
    virtual void SetOrientation(float x, float y, float z);
    virtual void GetOrientation(float* x, float* y, float* z);
    virtual void SetConeAngles(float inside, float outside);
    virtual void GetConeAngles(float* inside, float* outside);
    virtual void SetConeOuterVolume(float volume);
    virtual float GetConeOuterVolume();
    virtual ~ISound();
    virtual bool LoadSound(const char* fileName, uint32_t flags) = 0;
    virtual bool Duplicate(ISound* target);
    virtual void ReleaseBuffer() = 0;
    virtual void DebugDraw(RenderServer* rs, DebugOutputDevice* device);
    virtual bool SetVolume(float volume) = 0;

    bool IsPlaying() const { return m_Playing != 0 || m_PlayStarted != 0; }
    void Release();
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device) { DebugDraw(rs, device); }

    uint8_t m_Playing = 0;     // on the server's play list
    uint8_t m_PlayStarted = 0; // started, not yet on the play list
    uint8_t m_3DChanged = 0;
    uint8_t m_PathFlag = 0;
    uint8_t m_VolumeChanged = 0;
    uint8_t m_VolumeCurve = 2;
    uint16_t m_nRefCount = 0; // references beyond the first
    uint32_t m_Flags = 0;
    IAudioServer* m_RefAudio;
    float m_Length = 0.0f;         // seconds
    float m_BytesPerSecond = 0.0f;
    float m_BaseVolume = 1.0f;
    float m_Volume = 1.0f;         // base volume x new-sound factor
    float m_NewSoundFactor = 1.0f; // the server's factor when the sound was made
    float m_OwnerFactor = 1.0f;
    float m_DistanceAttenuation = 1.0f;
    BufString<32, 0> m_Name;
    ISound* m_lNext = nullptr;
    ISound* m_lPrev = nullptr;
    ISound* m_lPlayNext = nullptr;
    ISound* m_lPlayPrev = nullptr;
    float m_PathPoint[3] = {0.0f, 0.0f, 0.0f};
    float m_PathLength = 0.0f;
    float m_ReverbLevel2D = 1.0f;
    float m_HdrPower = 1.0f;
};

class IAudioStream
{
public:
    explicit IAudioStream(IAudioServer* server = nullptr);
    IAudioStream(const IAudioStream&) = delete;
    IAudioStream& operator=(const IAudioStream&) = delete;

    // Slots in order.
    virtual bool Open(const char* fileName, uint32_t flags);
    virtual void CloseStream() = 0;
    virtual bool Play(bool loop, float startSeconds) = 0;
    virtual bool Stop() = 0;
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    virtual bool SetPlayPosition(float seconds) = 0;
    virtual void UpdateVolume(float masterVolume) = 0;
    virtual float GetPlayPosition() = 0;
    virtual float GetLength() = 0;
    virtual void Dispose();
    virtual void DebugDraw(RenderServer* rs, DebugOutputDevice* device);
    virtual ~IAudioStream();

    void Release();
    // Stores the volume; with apply set, passes it on with the server's master volume.
    void SetVolume(float volume, bool apply);
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device) { DebugDraw(rs, device); }

    IAudioServer* m_RefAudio;
    uint8_t m_Loop = 0;
    float m_Volume = 1.0f;
    float m_OwnerVolume = 1.0f; // written directly by the owner
    uint32_t m_Flags = 0;
    BufString<32, 0> m_Name;
    int32_t m_nRefCount = 0;
    IAudioStream* m_Next = nullptr;
    IAudioStream* m_Prev = nullptr;
};

class AudioSystem
{
public:
    // Kinds 0 and 2: the XAudio2-shaped server; kind 1: the DirectSound-shaped server; any other
    // kind: null. The server is not initialised.
    static IAudioServer* CreateAudioServer(int32_t kind);
    static void DestroyAudioServer(IAudioServer* server);
};

} // namespace Vesk
