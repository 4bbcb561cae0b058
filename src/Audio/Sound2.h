// The sound loaded whole into memory on the XAudio2-shaped back-end: one sound file in one shared
// buffer record, played by one source voice, optionally placed in 3D through an emitter with a
// cone. Its 3D mix is computed by the server's frame update from the fields below.
#pragma once

#include "Audio/AudioServer.h"
#include "Audio/AudioServer2.h"
#include "Platform/audio/X3DAudio.h"
#include "Platform/audio/XAudio2.h"
#include "Platform/os/Os.h"

#include <cstdint>

namespace Vesk
{

// Sound flags: the flags of LoadSound and IAudioServer::CreateSound, kept in ISound::m_Flags.
enum : uint32_t
{
    SOUND_3D = 0x1,           // positioned 3D sound (mono only here)
    SOUND_CTRLFREQ = 0x2,     // frequency control
    SOUND_CTRLPAN = 0x4,      // pan control (2D)
    SOUND_CTRLVOLUME = 0x8,   // volume control; SetVolume needs it
    SOUND_NODUPLICATE = 0x10, // the base Duplicate refuses
    SOUND_MUTEATMAX = 0x20,   // muted beyond the maximum distance
    SOUND_REVERB = 0x40,      // sends to a reverb submix
    SOUND_LOOP = 0x80,        // the buffer loops endlessly
    SOUND_FILTER = 0x100,     // the voice has a low-pass filter driven by the 3D calculation
    SOUND_CONE = 0x200,       // the emitter has a cone
    SOUND_MUSIC = 0x400,      // the voice is created as a music voice
    SOUND_HDRA = 0x800,       // takes part in HDR audio
};

class Sound2 final : public ISound
{
public:
    static constexpr uint32_t OUTPUT_MATRIX_SIZE = 18;
    // Update flags: what the frame update must send.
    enum : uint8_t
    {
        UPDATE_MATRIX = 0x1,
        UPDATE_REVERB = 0x2,
        UPDATE_FILTER = 0x4,
        UPDATE_FREQUENCY = 0x8,
        UPDATE_HDRA_VALID = 0x10,
    };
    // Longest resolved path the sound opens (longer ones are refused).
    static constexpr uint32_t MAX_PATH_LENGTH = 259;
    // How long the destructor waits for the platform to let go of a flushed buffer.
    static constexpr uint32_t FLUSH_WAIT_MS = 100;

    explicit Sound2(AudioServer2* server);
    ~Sound2() override;

    bool Play(bool loop) override;
    void Stop(bool deferred) override;
    bool Rewind() override { return SetPlayPosition(0.0f); }
    float GetVolume() override;
    bool IsDevicePlaying() override { return m_Playing != 0; }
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
    void SetOrientation(float x, float y, float z) override;
    void GetOrientation(float* x, float* y, float* z) override;
    void SetConeAngles(float inside, float outside) override;
    void GetConeAngles(float* inside, float* outside) override;
    void SetConeOuterVolume(float volume) override;
    float GetConeOuterVolume() override;
    bool LoadSound(const char* fileName, uint32_t flags) override;
    bool Duplicate(ISound* target) override;
    void ReleaseBuffer() override;
    bool SetVolume(float volume) override;

    bool LoadFile(const char* fileName, uint32_t flags);
    bool CreateVoice(uint32_t flags);
    bool InitEmitter(uint32_t flags);
    bool CopyEmitter(Sound2* target);
    // The pending seek, after the frame's commit.
    void ApplySeek();

    AudioServer2* GetServer() const { return static_cast<AudioServer2*>(m_RefAudio); }
    audio::IXAudio2SourceVoice* GetVoice() const { return m_pXAudio2SourceVoice; }
    XAudio2Buffer* GetBuffer() const { return m_Buffer; }
    os::HANDLE GetFlushEvent() const { return m_FlushBufferEvent; }
    int32_t GetSeekSample() const { return m_SeekSample; }

    audio::X3DAUDIO_EMITTER m_Emitter{};
    audio::X3DAUDIO_CONE* m_X3dAudioCone = nullptr;
    XAudio2Buffer* m_Buffer = nullptr;
    audio::IXAudio2SourceVoice* m_pXAudio2SourceVoice = nullptr;
    int32_t m_SeekSample = -1;
    // Where the last seek put the sound, and the voice's played samples then: the play position
    // counts on from there.
    uint32_t m_SeekBase = 0;
    uint64_t m_SamplesAtSeek = 0;
    volatile bool m_BufferStarted = false;
    os::HANDLE m_FlushBufferEvent = nullptr;
    uint8_t m_UpdateFlags = 0;
    float m_OutputMatrix[OUTPUT_MATRIX_SIZE] = {};
    float m_ReverbSendLevel = 0.0f;
    float m_FilterFrequency = 0.0f;
    float m_FrequencyRatio = 0.0f;
    float m_HdraLoudness = 0.0f;

private:
    // Queues the shared buffer on this sound's voice (from the given first frame on).
    audio::HRESULT SubmitBuffer(uint32_t playBegin);
};

} // namespace Vesk
