// The stream of the XAudio2-shaped back-end: a ring of sub-buffers over one block, requeued as
// the voice plays them, refilled by the stream thread.
#include "Audio/AudioStream2.h"
#include "Audio/AudioServer2.h"
#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "UI/DebugOutput.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace Vesk
{

using namespace audio;

// Loops one block of PCM by keeping its equal slices queued on a source voice. ResetBuffers queues
// every record; from then on the voice reports a finished one to OnBufferEnd, which stores it and
// signals the stream's event, and Update queues it again before the base class decodes new data.
// The callback and the other methods share m_EndedBuffers and m_StaleEnds, which are changed under
// m_Lock. ReleaseSoundBuffers must run before destruction.
AudioStream2::AudioStream2(AudioServer2* server) : AudioStreamBase(server) {}

AudioStream2::~AudioStream2()
{
    VESK_ASSERT_TEXT(m_pXAudio2SourceVoice == nullptr, "m_pXAudio2SourceVoice==NULL");
}

AudioServer2* AudioStream2::Server() const
{
    return static_cast<AudioServer2*>(m_RefAudio);
}

// The drop in the queue count across the flush is the number of end reports to ignore: 16 queued
// before and 1 after adds 15. Without it those ends would pass for played records and Update would
// queue them a second time.
void AudioStream2::Flush()
{
    XAUDIO2_VOICE_STATE before{}, after{};
    m_pXAudio2SourceVoice->GetState(&before);
    m_pXAudio2SourceVoice->FlushSourceBuffers();
    m_pXAudio2SourceVoice->GetState(&after);
    ScopedSpinLock lock(&m_Lock);
    m_StaleEnds += before.BuffersQueued - after.BuffersQueued;
}

bool AudioStream2::CreateSoundBuffers(const WAVEFORMATEX& format, uint32_t bufferSize, uint32_t notifySize)
{
    VESK_ASSERT(bufferSize > 0);
    VESK_ASSERT(notifySize > 0);
    VESK_ASSERT((bufferSize % notifySize) == 0);
    // Open asks for 16 records, exactly what m_EndedBuffers can hold. A size that does not divide
    // evenly would leave the tail of the block in no record.
    if (bufferSize == 0 || notifySize == 0 || bufferSize % notifySize != 0 ||
        bufferSize / notifySize > XAUDIO2_MAX_QUEUED_BUFFERS)
        return false;
    m_Format = format;
    if (m_pXAudio2SourceVoice != nullptr)
        ReleaseSoundBuffers();
    if (FAILED(Server()->CreateStreamVoice(&m_pXAudio2SourceVoice, &m_Format, this)))
    {
        m_pXAudio2SourceVoice = nullptr;
        return false;
    }
    m_NumBuffers = int32_t(bufferSize / notifySize);
    VESK_MARK_ALLOCATION_SITE("Vesk::AudioStream2::CreateSoundBuffers");
    m_XAudio2Buffer = new (std::nothrow) XAUDIO2_BUFFER[size_t(m_NumBuffers)];
    VESK_MARK_ALLOCATION_SITE("Vesk::AudioStream2::CreateSoundBuffers");
    m_Buffer = new (std::nothrow) uint8_t[bufferSize];
    if (m_XAudio2Buffer == nullptr || m_Buffer == nullptr)
    {
        ReleaseSoundBuffers();
        return false;
    }
    m_BufferSize = bufferSize;
    std::fill(m_Buffer, m_Buffer + bufferSize, uint8_t(format.wBitsPerSample == 8 ? 0x80 : 0));
    for (int32_t i = 0; i < m_NumBuffers; ++i)
    {
        XAUDIO2_BUFFER& b = m_XAudio2Buffer[i];
        b = XAUDIO2_BUFFER{};
        b.AudioBytes = notifySize;
        b.pAudioData = m_Buffer + size_t(i) * notifySize;
        // The voice hands pContext back to OnBufferEnd, so each record identifies itself there and
        // can be queued again unchanged.
        b.pContext = &b;
    }
    if (!ResetBuffers())
        return false;
    m_Active = true;
    return true;
}

void AudioStream2::ReleaseSoundBuffers()
{
    m_Active = false;
    if (m_pXAudio2SourceVoice != nullptr)
    {
        Flush();
        m_pXAudio2SourceVoice->Stop(0, XAUDIO2_COMMIT_NOW);
        IXAudio2SourceVoice* voice = m_pXAudio2SourceVoice;
        m_pXAudio2SourceVoice = nullptr;
        Server()->DestroyVoice(voice);
    }
    {
        ScopedSpinLock lock(&m_Lock);
        m_EndedBuffers.Clear();
        m_StaleEnds = 0;
        m_Playing = false;
    }
    // Freed only after the voice is destroyed, because its queued records point into this block.
    // The null checks let a half-finished CreateSoundBuffers come through here too.
    if (m_Buffer != nullptr)
        VESK_DELETE_ARRAY("Vesk::AudioStream2::ReleaseSoundBuffers", m_Buffer);
    if (m_XAudio2Buffer != nullptr)
        VESK_DELETE_ARRAY("Vesk::AudioStream2::ReleaseSoundBuffers", m_XAudio2Buffer);
    m_Buffer = nullptr;
    m_XAudio2Buffer = nullptr;
    m_BufferSize = 0;
    m_NumBuffers = 0;
}

// There is no lost buffer to bring back here; an empty queue means nothing is left to play, so the
// ring is started again from its first record.
bool AudioStream2::RestoreBuffers()
{
    if (m_pXAudio2SourceVoice == nullptr)
        return false;
    XAUDIO2_VOICE_STATE state{};
    m_pXAudio2SourceVoice->GetState(&state);
    if (state.BuffersQueued == 0)
        ResetBuffers();
    return true;
}

void AudioStream2::SetBufferVolume(float volume)
{
    if (m_pXAudio2SourceVoice != nullptr)
        m_pXAudio2SourceVoice->SetVolume(volume, XAUDIO2_COMMIT_NOW);
}

bool AudioStream2::PlayBuffer()
{
    if (m_pXAudio2SourceVoice == nullptr)
        return false;
    if (m_Playing)
        return true;
    const HRESULT hr = m_pXAudio2SourceVoice->Start(0, XAUDIO2_COMMIT_NOW);
    {
        ScopedSpinLock lock(&m_Lock);
        m_Playing = true;
    }
    return SUCCEEDED(hr);
}

// Stops the voice without flushing it, so the records stay queued and a later PlayBuffer goes on
// from them.
bool AudioStream2::StopBuffer()
{
    if (m_pXAudio2SourceVoice == nullptr)
        return false;
    if (!m_Playing)
        return true;
    LogPrintf("stop %s", m_Name.Get());
    const HRESULT hr = m_pXAudio2SourceVoice->Stop(0, XAUDIO2_COMMIT_NOW);
    {
        ScopedSpinLock lock(&m_Lock);
        m_Playing = false;
    }
    return SUCCEEDED(hr);
}

bool AudioStream2::ResetBuffers()
{
    if (m_pXAudio2SourceVoice == nullptr)
        return false;
    m_Active = false;
    Flush();
    // m_Playing keeps its value, so the same test further down starts the voice again exactly when
    // it was running before the reset.
    if (m_Playing)
    {
        LogPrintf("stop %s", m_Name.Get());
        m_pXAudio2SourceVoice->Stop(0, XAUDIO2_COMMIT_NOW);
    }
    VESK_ASSERT(m_XAudio2Buffer != NULL);
    // The ring starts again at its first byte: the cursor counts from here. The voice's own count
    // goes on over a stop and a flush.
    XAUDIO2_VOICE_STATE state{};
    m_pXAudio2SourceVoice->GetState(&state);
    m_SamplesAtReset = state.SamplesPlayed;
    {
        // Records that ended before are queued again below with all the others.
        ScopedSpinLock lock(&m_Lock);
        m_EndedBuffers.Clear();
    }
    for (int32_t i = 0; i < m_NumBuffers; ++i)
        if (FAILED(m_pXAudio2SourceVoice->SubmitSourceBuffer(&m_XAudio2Buffer[i], nullptr)))
        {
            ReleaseSoundBuffers();
            return false;
        }
    if (m_Playing)
    {
        LogPrintf("play %s", m_Name.Get());
        m_pXAudio2SourceVoice->Start(0, XAUDIO2_COMMIT_NOW);
    }
    m_Active = true;
    return true;
}

void AudioStream2::OnBufferEnd(void* bufferContext)
{
    ScopedSpinLock lock(&m_Lock);
    if (m_StaleEnds > 0)
    {
        --m_StaleEnds; // a record a flush dropped, queued again already
        return;
    }
    // Update drains this queue into an array of the same size without a check of its own, so this
    // bound covers both.
    if (m_EndedBuffers.Size() < kEndedQueueSize)
        m_EndedBuffers.Push(static_cast<XAUDIO2_BUFFER*>(bufferContext));
    if (m_Active && m_hStreamEvent != nullptr)
        os::SetEvent(m_hStreamEvent);
}

// Requeueing comes before the base refill because that calls RestoreBuffers: with all 16 records
// ended and none queued again, it would find an empty queue and restart the ring. The records are
// copied out under the lock and submitted after it is dropped, so OnBufferEnd does not wait on the
// voice calls.
bool AudioStream2::Update()
{
    XAUDIO2_BUFFER* ended[kEndedQueueSize];
    int32_t count = 0;
    {
        ScopedSpinLock lock(&m_Lock);
        while (m_EndedBuffers.Size() > 0)
            ended[count++] = m_EndedBuffers.Pop();
        m_EndedBuffers.Clear();
    }
    if (m_pXAudio2SourceVoice != nullptr)
        for (int32_t i = 0; i < count; ++i)
            m_pXAudio2SourceVoice->SubmitSourceBuffer(ended[i], nullptr);
    return AudioStreamBase::Update();
}

// SamplesPlayed counts sample frames, so the frames since the reset times nBlockAlign are bytes,
// and the remainder is the place in the ring. With 4-byte frames and a ring of 529152 bytes,
// 140000 frames are 560000 bytes, or position 30848.
bool AudioStream2::GetCurrentPosition(uint32_t* position)
{
    if (m_pXAudio2SourceVoice == nullptr || position == nullptr || m_BufferSize == 0)
        return false;
    XAUDIO2_VOICE_STATE state{};
    m_pXAudio2SourceVoice->GetState(&state);
    *position = uint32_t(((state.SamplesPlayed - m_SamplesAtReset) * m_Format.nBlockAlign) % m_BufferSize);
    return true;
}

// Cuts the range at the end of the block and wraps the rest to its start: in a ring of 1600 bytes,
// offset 1500 and size 200 give 100 bytes in each part. The pointers lead straight into the block
// the voice reads, so Unlock has nothing to copy back.
bool AudioStream2::Lock(uint32_t offset, uint32_t size, AudioStreamLock* lock)
{
    if (m_pXAudio2SourceVoice == nullptr || lock == nullptr)
        return false;
    VESK_ASSERT(m_Buffer != NULL);
    VESK_ASSERT(offset <= m_BufferSize);
    if (m_Buffer == nullptr || offset > m_BufferSize)
        return false;
    lock->Part1 = m_Buffer + offset;
    lock->Bytes1 = std::min(size, m_BufferSize - offset);
    lock->Part2 = m_Buffer;
    lock->Bytes2 = std::min(size - lock->Bytes1, offset);
    return true;
}

bool AudioStream2::Unlock(const AudioStreamLock& lock)
{
    (void)lock;
    return m_pXAudio2SourceVoice != nullptr;
}

void AudioStream2::DebugDraw(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    if (m_pXAudio2SourceVoice == nullptr || device == nullptr)
        return;
    XAUDIO2_VOICE_STATE state{};
    m_pXAudio2SourceVoice->GetState(&state);
    uint32_t position = 0;
    GetCurrentPosition(&position);
    int32_t index = 0;
    if (state.pCurrentBufferContext != nullptr && m_XAudio2Buffer != nullptr)
    {
        // The context is the record's own address, so its distance from the start of the array is
        // its index.
        const int32_t record = int32_t(static_cast<XAUDIO2_BUFFER*>(state.pCurrentBufferContext) - m_XAudio2Buffer);
        index = record > 0 ? record - 1 : 0;
    }
    char line[128];
    std::snprintf(line, sizeof(line), "buf(%d); smp(%d); que(%d); pos(%d)", index, int32_t(uint32_t(state.SamplesPlayed)),
                  int32_t(state.BuffersQueued), int32_t(position));
    device->AddMessage("Stream", line, 0xff000000u);
}

// The callback interface requires these; the ring depends on OnBufferEnd alone.
void AudioStream2::OnVoiceProcessingPassStart(uint32_t) {}
void AudioStream2::OnVoiceProcessingPassEnd() {}
void AudioStream2::OnStreamEnd() {}
void AudioStream2::OnBufferStart(void*) {}
void AudioStream2::OnLoopEnd(void*) {}
void AudioStream2::OnVoiceError(void*, HRESULT) {}

} // namespace Vesk
