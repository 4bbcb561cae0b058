// The second audio back-end, on the layer's DirectSound-shaped device: the server with its
// primary format, speaker configuration, 3D algorithm and per-frame 3D update; sounds held whole
// in a static buffer (with a 3D buffer for 3D sounds); streams over a looping device buffer with
// 16 notification positions; and the listener over the device's 3D listener.
//
// Volumes go to the device as attenuations: a level v gives -10000 hundredths of a decibel at 0
// or below, else (1 - v) x -5000; the way back is 1 - clamp(attenuation / -5000, 0, 1).
#pragma once

#include "Audio/AudioServer.h"
#include "Audio/AudioStreamBase.h"
#include "Platform/audio/DirectSound.h"

#include <cstdint>

namespace Vesk
{

// The attenuation of a level and the level of an attenuation.
int32_t DSVolumeOf(float volume);
float DSLevelOf(int32_t attenuation);
// The device buffer's capabilities for a sound's flags.
uint32_t DSCapsOf(uint32_t soundFlags);

class AudioServerDS7 final : public IAudioServer
{
public:
    // How often a stream's lost buffer is asked to come back before the stream gives up, and
    // the answer after which the next ask waits 10 ms.
    static constexpr uint32_t MAX_RESTORE_TRIES = 65536;
    static constexpr int32_t RESTORE_RETRY_LATER = 2;

    AudioServerDS7() = default;
    ~AudioServerDS7() override;

    // flags: 2 for a mono primary format, 4 for 8 bits; a rate of -1 means 44100 Hz. The
    // speaker configuration 0 keeps the device's; the one given otherwise is put back at shutdown.
    bool Init(window::HWND window, int32_t sampleRate, int32_t speakerConfig, int32_t deviceIndex,
              uint32_t flags) override;
    void Shutdown() override;
    IAudioListener* NewListener() override;
    bool Compact() override;
    void Update3D(float timeStep) override;
    // 0 the default 3D algorithm, 1 none virtualised, 2 light and 3 full HRTF; others change nothing.
    void SetOutputMode(int32_t mode) override;
    int32_t GetOutputMode() override;
    ISound* New_Sound() override;
    IAudioStream* New_AudioStream() override;

    audio::IDirectSound8* GetDevice() const { return m_pdSound; }
    audio::IDirectSound3DListener8* GetDeviceListener() const { return m_pdListener; }
    const audio::GUID& Get3DAlgorithm() const { return m_3DAlgorithm; }
    int32_t GetSavedSpeakerConfig() const { return m_SavedSpeakerConfig; }

private:
    audio::IDirectSound8* m_pdSound = nullptr;
    audio::IDirectSound3DListener8* m_pdListener = nullptr;
    audio::GUID m_3DAlgorithm{};
    int32_t m_SavedSpeakerConfig = -1;
};

class SoundDS7 final : public ISound
{
public:
    explicit SoundDS7(AudioServerDS7* server);
    ~SoundDS7() override;

    bool Play(bool loop) override;
    void Stop(bool deferred) override;
    bool Rewind() override { return SetPlayPosition(0.0f); }
    float GetVolume() override;
    bool Commit3D(bool deferred) override;
    bool IsDevicePlaying() override;
    bool SetPlayPosition(float seconds) override;
    float GetPlayPosition() override;
    bool SetFrequency(uint32_t hertz) override;
    uint32_t GetFrequency() override;
    void SetPosition(float x, float y, float z) override;
    void GetPosition(float* x, float* y, float* z) override;
    void SetVelocity(float x, float y, float z) override;
    void GetVelocity(float* x, float* y, float* z) override;
    void SetMinMaxDistance(float minimum, float maximum) override;
    void GetMinMaxDistance(float* minimum, float* maximum) override;
    void SetPositionNow(float x, float y, float z) override;
    void SetVelocityNow(float x, float y, float z) override;
    void SetOrientation(float x, float y, float z) override;
    void GetOrientation(float* x, float* y, float* z) override;
    void SetConeAngles(float inside, float outside) override;
    void GetConeAngles(float* inside, float* outside) override;
    void SetConeOuterVolume(float volume) override;
    float GetConeOuterVolume() override { return m_ConeOuterVolume; }
    bool LoadSound(const char* fileName, uint32_t flags) override;
    bool Duplicate(ISound* target) override;
    void ReleaseBuffer() override;
    // Levels outside 0..1 are refused.
    bool SetVolume(float volume) override;

    audio::IDirectSoundBuffer8* GetBuffer() const { return m_pdSoundBuffer; }
    audio::IDirectSound3DBuffer8* Get3DBuffer() const { return m_pdSound3D; }
    const audio::DS3DBUFFER& Get3DBlock() const { return m_3D; }

private:
    AudioServerDS7* Server() const { return static_cast<AudioServerDS7*>(m_RefAudio); }
    void Default3D();

    audio::IDirectSoundBuffer8* m_pdSoundBuffer = nullptr;
    audio::IDirectSound3DBuffer8* m_pdSound3D = nullptr;
    audio::DS3DBUFFER m_3D{};
    float m_ConeOuterVolume = 1.0f;
};

class AudioStreamDS7 final : public AudioStreamBase
{
public:
    static constexpr uint32_t NUM_NOTIFICATIONS = 16;

    explicit AudioStreamDS7(AudioServerDS7* server) : AudioStreamBase(server) {}
    ~AudioStreamDS7() override;

    bool IsPlaying() override;
    bool CreateSoundBuffers(const audio::WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t notifyBytes) override;
    void ReleaseSoundBuffers() override;
    bool RestoreBuffers() override;
    void SetBufferVolume(float volume) override;
    bool PlayBuffer() override;
    bool StopBuffer() override;
    bool HasBuffer() override { return m_pdBuffer != nullptr; }
    bool ResetBuffers() override;
    bool GetCurrentPosition(uint32_t* position) override;
    bool Lock(uint32_t offset, uint32_t bytes, AudioStreamLock* lock) override;
    bool Unlock(const AudioStreamLock& lock) override;

    audio::IDirectSoundBuffer8* GetBuffer() const { return m_pdBuffer; }

private:
    audio::IDirectSoundBuffer8* m_pdBuffer = nullptr;
};

class AudioListenerDS7 final : public IAudioListener
{
public:
    explicit AudioListenerDS7(audio::IDirectSound3DListener8* listener);

    // The setters mark the listener changed only when a value differs bit for bit.
    void SetDopplerFactor(float factor) override;
    void SetVelocity(float x, float y, float z) override;
    void SetPosition(float x, float y, float z) override;
    void SetOrientFront(float x, float y, float z) override;
    void SetOrientTop(float x, float y, float z) override;
    void SetRolloffFactor(float factor) override;
    void GetVelocity(float* x, float* y, float* z) override;
    void GetPosition(float* x, float* y, float* z) override;
    void GetOrientFront(float* x, float* y, float* z) override;
    void GetOrientTop(float* x, float* y, float* z) override;
    float GetRolloffFactor() override { return m_Parameters.flRolloffFactor; }
    float GetDopplerFactor() override { return m_Parameters.flDopplerFactor; }
    // Hands every value to the device's listener; false when this is not the current listener.
    bool Commit(bool deferred) override;

    float GetDistanceFactor() const { return m_Parameters.flDistanceFactor; }
    void SetDistanceFactor(float factor) { m_Parameters.flDistanceFactor = factor; }
    const audio::DS3DLISTENER& GetParameters() const { return m_Parameters; }

private:
    void SetIfNew(audio::DS3DVECTOR& v, float x, float y, float z);

    audio::DS3DLISTENER m_Parameters{};
    audio::IDirectSound3DListener8* m_pdListener;
};

} // namespace Vesk
