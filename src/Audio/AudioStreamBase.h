// The common body of the back-ends' streams: a file played through a decoder into a looping
// device buffer of 3 seconds, refilled in blocks of 3/16 second by one stream thread that serves
// every open stream. The back-end supplies the device buffer through the buffer operations.
#pragma once

#include "Audio/AudioServer.h"
#include "Audio/StreamDecoder.h"
#include "Core/CriticalSection.h"
#include "Core/VeskArray.h"
#include "Platform/os/Os.h"

#include <atomic>
#include <cstdint>

namespace Vesk
{

// Stream flags (the flags of Open).
enum : uint32_t
{
    STREAM_UNSUPPORTED = 0x2,  // refused by Open
    STREAM_PREFILL = 0x8,      // Play decodes the whole buffer at once
    STREAM_PAUSED = 0x10000,   // set by the stream while paused
};

// The two parts of a locked region of the device buffer.
struct AudioStreamLock
{
    uint8_t* Part1 = nullptr;
    uint8_t* Part2 = nullptr;
    uint32_t Bytes1 = 0;
    uint32_t Bytes2 = 0;
};

class AudioStreamBase;
using AudioStreamCallback = void (*)(AudioStreamBase* stream, void* userData);

// One handle of the stream thread's wait: the exit event, the changed event or a stream's event.
struct StreamEvent
{
    enum : uint32_t
    {
        kExit = 0,
        kChanged = 1,
        kStream = 2,
    };
    AudioStreamBase* Stream = nullptr;
    uint32_t Kind = kExit;
};

class AudioStreamBase : public IAudioStream
{
public:
    explicit AudioStreamBase(IAudioServer* server);
    ~AudioStreamBase() override;

    // IAudioStream.
    bool Open(const char* fileName, uint32_t flags) override;
    void CloseStream() override;
    bool Play(bool loop, float startSeconds) override;
    bool Stop() override;
    bool Pause() override;
    bool Resume() override;
    bool SetPlayPosition(float seconds) override;
    void UpdateVolume(float masterVolume) override;
    float GetPlayPosition() override;
    float GetLength() override;
    void Dispose() override;

    // Slots added in order.
    virtual bool IsPlaying() = 0;
    // Decodes the next block behind the play cursor.
    virtual bool Update();
    virtual bool CreateSoundBuffers(const audio::WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t notifyBytes) = 0;
    virtual void ReleaseSoundBuffers();
    virtual bool RestoreBuffers() = 0;
    virtual void SetBufferVolume(float volume) = 0;
    // Looping play of the device buffer.
    virtual bool PlayBuffer() = 0;
    virtual bool StopBuffer() = 0;
    virtual bool HasBuffer() = 0;
    // The device buffer restarts from its first byte.
    virtual bool ResetBuffers() = 0;
    virtual bool GetCurrentPosition(uint32_t* position) = 0;
    virtual bool Lock(uint32_t offset, uint32_t bytes, AudioStreamLock* lock) = 0;
    virtual bool Unlock(const AudioStreamLock& lock) = 0;

    // The marker callback fires once while decoding passes the decoded-bytes position (-1: none);
    // the position callback on every update once the played bytes reach the position (-1: every
    // update).
    void SetMarker(int32_t decodedBytes, AudioStreamCallback callback, void* userData);
    void SetPositionNotify(int32_t playedBytes, AudioStreamCallback callback, void* userData);

    StreamDecoder* GetDecoder() const { return m_pStream; }
    uint32_t GetBufferBytes() const { return m_BufferBytes; }
    uint32_t GetNotifyBytes() const { return m_NotifyBytes; }
    uint32_t GetWritePosition() const { return m_WritePosition; }
    uint32_t GetDecodedPosition() const { return m_DecodedPosition; }
    int32_t GetPlayedBytes() const { return m_PlayedBytes; }
    bool IsEndReached() const { return m_EndReached != 0; }
    os::HANDLE GetStreamEvent() const { return m_hStreamEvent; }

    // Stops the stream thread and frees the process-wide state; streams still registered lose
    // their events.
    static void ShutdownStreamThread();
    // Whether the stream thread runs, and the number of streams it serves (for tests).
    static bool IsStreamThreadRunning();
    static uint32_t GetNumRegisteredStreams();

protected:
    bool RegisterWithThread(const char* fileName, uint32_t flags);
    bool Prefill();
    // Decodes into dst until it is full, a read fails or returns nothing; returns the bytes
    // decoded (false in ok after a failed read).
    uint32_t DecodeInto(uint8_t* dst, uint32_t bytes, bool* ok);
    void FillSilence(uint8_t* dst, uint32_t bytes) const;
    void LockStream();
    void UnlockStream();

    static uint32_t StreamThreadProc(void* argument);
    // The change protocol: the caller changes both vectors between Begin and End.
    static void BeginTableChange();
    static void EndTableChange();

    os::HANDLE m_hStreamEvent = nullptr;
    uint32_t m_BufferBytes = 0;
    uint32_t m_NotifyBytes = 0;
    uint32_t m_NextFillBytes = 0;
    StreamDecoder* m_pStream = nullptr;
    uint32_t m_WritePosition = 0;
    uint32_t m_DecodedPosition = 0;
    uint32_t m_LastBufferPosition = 0;
    int32_t m_PlayedBytes = 0;
    float m_StartTime = 0.0f;
    int32_t m_MarkerPosition = -1;
    int32_t m_NotifyPosition = -1;
    void* m_MarkerUserData = nullptr;
    void* m_NotifyUserData = nullptr;
    AudioStreamCallback m_MarkerCallback = nullptr;
    AudioStreamCallback m_NotifyCallback = nullptr;
    os::CRITICAL_SECTION m_StreamLock;
    uint8_t m_StreamLockInit = 0;
    uint8_t m_EndReached = 0;
    // Whether the stream thread waits on the stream's event (the event itself stays until the
    // stream is destroyed, so a late buffer callback never signals a closed event).
    bool m_Registered = false;

    static VArray<StreamEvent> s_StreamEvents;
    static VArray<os::HANDLE> s_StreamHandles;
    static os::HANDLE s_StreamEventExit;
    static os::HANDLE s_StreamEventChanged;
    static os::HANDLE s_StreamEventResume;
    static os::CRITICAL_SECTION s_TableLock;
    static bool s_TableLockInit;
    static os::HANDLE s_hStreamThread;
    static uint32_t s_StreamThreadId;
    static volatile int32_t s_StreamClosed;
    static std::atomic<AudioStreamBase*> s_UpdateStream;
    // The stream the thread has taken from the table and still touches; a closing stream waits
    // until the thread has let go of it.
    static std::atomic<AudioStreamBase*> s_BusyStream;
};

} // namespace Vesk
