// The stream of the XAudio2-shaped back-end: a circular buffer made of one block cut into equal
// sub-buffers, all queued on one source voice and each queued again as soon as the voice has
// played it, so that the block loops for ever while the stream thread decodes into the part that
// was just played.
#pragma once

#include "Audio/AudioStreamBase.h"
#include "Core/Queue.h"
#include "Platform/audio/XAudio2.h"

#include <cstdint>

namespace Vesk
{

class AudioServer2;

class AudioStream2 final : public AudioStreamBase, public audio::IXAudio2VoiceCallback
{
public:
    static constexpr int32_t kEndedQueueSize = 16;

    explicit AudioStream2(AudioServer2* server);
    ~AudioStream2() override;

    void DebugDraw(RenderServer* rs, DebugOutputDevice* device) override;
    bool IsPlaying() override { return m_Playing; }
    bool Update() override;
    bool CreateSoundBuffers(const audio::WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t notifyBytes) override;
    void ReleaseSoundBuffers() override;
    bool RestoreBuffers() override;
    void SetBufferVolume(float volume) override;
    bool PlayBuffer() override;
    bool StopBuffer() override;
    bool HasBuffer() override { return m_pXAudio2SourceVoice != nullptr; }
    bool ResetBuffers() override;
    bool GetCurrentPosition(uint32_t* position) override;
    bool Lock(uint32_t offset, uint32_t bytes, AudioStreamLock* lock) override;
    bool Unlock(const AudioStreamLock& lock) override;

    void OnVoiceProcessingPassStart(uint32_t bytesRequired) override;
    void OnVoiceProcessingPassEnd() override;
    void OnStreamEnd() override;
    void OnBufferStart(void* bufferContext) override;
    void OnBufferEnd(void* bufferContext) override;
    void OnLoopEnd(void* bufferContext) override;
    void OnVoiceError(void* bufferContext, audio::HRESULT error) override;

    audio::IXAudio2SourceVoice* GetVoice() const { return m_pXAudio2SourceVoice; }
    int32_t GetNumBuffers() const { return m_NumBuffers; }
    const audio::XAUDIO2_BUFFER* GetRecords() const { return m_XAudio2Buffer; }
    const uint8_t* GetBlock() const { return m_Buffer; }
    bool IsActive() const { return m_Active; }

private:
    AudioServer2* Server() const;
    // Flushes the voice, counting the ends the dropped records will report.
    void Flush();

    audio::IXAudio2SourceVoice* m_pXAudio2SourceVoice = nullptr;
    audio::XAUDIO2_BUFFER* m_XAudio2Buffer = nullptr;
    int32_t m_NumBuffers = 0;
    audio::WAVEFORMATEX m_Format{};
    uint8_t* m_Buffer = nullptr;
    uint32_t m_BufferSize = 0;
    volatile int32_t m_Lock = 0;
    // Buffer ends still to come for records a flush dropped; they are not ends of this cycle.
    uint32_t m_StaleEnds = 0;
    // The voice's played samples when the ring last started again from its first record.
    uint64_t m_SamplesAtReset = 0;
    bool m_Playing = false;
    volatile bool m_Active = false;
    Queue<audio::XAUDIO2_BUFFER*, kEndedQueueSize> m_EndedBuffers;
};

} // namespace Vesk
