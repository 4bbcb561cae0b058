// The stream base: opening a file into a looping device buffer, the prefill, the block refill
// with looping, markers and the position callback, and the one stream thread of the process.
#include "Audio/AudioStreamBase.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

#include <algorithm>
#include <cstring>

namespace Vesk
{

// Keeps a looping device buffer of 16 blocks filled from a decoder, leaving the device side to
// virtual methods. Open gets the decoder, sizes the ring and has the buffers made; Play has
// Prefill rewind or seek and write the first data, then starts the buffer; each later Update
// writes the next stretch and advances the positions. Prefill, SetPlayPosition and the two
// callback setters take the stream lock, while Update leaves that to its caller. Dispose has to
// run before destruction.
AudioStreamBase::AudioStreamBase(IAudioServer* server) : IAudioStream(server) {}

AudioStreamBase::~AudioStreamBase()
{
    VESK_ASSERT_TEXT(m_pStream == nullptr, "m_pStream==NULL");
    if (m_StreamLockInit)
        os::DeleteCriticalSection(&m_StreamLock);
    m_StreamLockInit = 0;
    if (m_hStreamEvent != nullptr)
        os::CloseHandle(m_hStreamEvent);
    m_hStreamEvent = nullptr;
}

// Does nothing until m_StreamLockInit is set. The owning thread may enter a critical section
// again, so a callback run from Update can call SetMarker.
void AudioStreamBase::LockStream()
{
    if (m_StreamLockInit)
        os::EnterCriticalSection(&m_StreamLock);
}

void AudioStreamBase::UnlockStream()
{
    if (m_StreamLockInit)
        os::LeaveCriticalSection(&m_StreamLock);
}

void AudioStreamBase::SetMarker(int32_t decodedBytes, AudioStreamCallback callback, void* userData)
{
    LockStream();
    m_MarkerPosition = decodedBytes;
    m_MarkerCallback = callback;
    m_MarkerUserData = userData;
    UnlockStream();
}

// Update runs the callback on every refill that finds the played position at or past playedBytes,
// not just once; a null callback turns it off.
void AudioStreamBase::SetPositionNotify(int32_t playedBytes, AudioStreamCallback callback, void* userData)
{
    LockStream();
    m_NotifyPosition = playedBytes;
    m_NotifyCallback = callback;
    m_NotifyUserData = userData;
    UnlockStream();
}

bool AudioStreamBase::Open(const char* fileName, uint32_t flags)
{
    if (m_pStream != nullptr)
        return false;
    m_pStream = StreamDecoder::GetDecoder(fileName);
    if (m_pStream == nullptr || fileName == nullptr)
        return false;
    if (!m_pStream->Open(fileName))
        return false;
    // Every block size below divides by these; a voice takes one or two channels.
    const audio::WAVEFORMATEX& format = m_pStream->GetFormat();
    if (format.nChannels < 1 || format.nChannels > 2 || format.nBlockAlign == 0 || format.nSamplesPerSec == 0 ||
        format.wBitsPerSample < 8 || m_pStream->GetSize() == 0)
    {
        LogPrintf("WARNING: Stream <%s> has no playable PCM data", fileName);
        return false;
    }
    if (!RegisterWithThread(fileName, flags))
        return false;
    // Three seconds in 16 blocks, each cut to whole frames: 44100 Hz with 4-byte frames gives
    // 33075, cut to 33072, and a ring of 529152 bytes. The arithmetic is 64-bit so that the test
    // below can refuse a ring too large for 32-bit positions.
    uint64_t notify = (uint64_t(format.nSamplesPerSec) * format.nBlockAlign * 3) / 16;
    notify -= notify % format.nBlockAlign;
    if (notify == 0 || notify * 16 > 0xFFFFFFFFull)
        return false;
    const uint32_t notifyBytes = uint32_t(notify);
    const uint32_t bufferBytes = 16 * notifyBytes;
    if (!CreateSoundBuffers(format, bufferBytes, notifyBytes))
        return false;
    m_BufferBytes = bufferBytes;
    m_NotifyBytes = notifyBytes;
    m_NextFillBytes = notifyBytes;
    return IAudioStream::Open(fileName, flags);
}

// Resume is lowered before Changed is raised, so a thread that answers Changed by waiting for
// Resume cannot slip through on an old signal. Returns with s_TableLock held, so the same thread
// must call EndTableChange.
void AudioStreamBase::BeginTableChange()
{
    os::ResetEvent(s_StreamEventResume);
    os::SetEvent(s_StreamEventChanged);
    os::EnterCriticalSection(&s_TableLock);
}

// Resume is raised last, so a thread it wakes finds Changed already lowered and the lock given up.
void AudioStreamBase::EndTableChange()
{
    os::ResetEvent(s_StreamEventChanged);
    os::LeaveCriticalSection(&s_TableLock);
    os::SetEvent(s_StreamEventResume);
}

bool AudioStreamBase::Play(bool loop, float startSeconds)
{
    if (!HasBuffer())
        return false;
    if (IsPlaying())
        return true;
    m_Loop = loop ? 1 : 0;
    m_StartTime = startSeconds;
    if (!RestoreBuffers())
        return false;
    if (!Prefill())
        return false;
    UpdateVolume(m_RefAudio != nullptr ? m_RefAudio->GetMasterVolume() : 1.0f);
    m_Flags &= ~STREAM_PAUSED;
    return PlayBuffer();
}

bool AudioStreamBase::Stop()
{
    return StopBuffer();
}

bool AudioStreamBase::Pause()
{
    if (IsPlaying() && StopBuffer())
    {
        m_Flags |= STREAM_PAUSED;
        return true;
    }
    return false;
}

// Starts the buffer without Prefill, so the sound goes on from the data and positions that Pause
// left.
bool AudioStreamBase::Resume()
{
    if ((m_Flags & STREAM_PAUSED) != 0 && PlayBuffer())
    {
        m_Flags &= ~STREAM_PAUSED;
        return true;
    }
    return false;
}

// Moves only the decoder: what is already in the ring is still heard first. The time is cut to
// whole frames before it becomes bytes, so 1.5 s at 44100 Hz with 4-byte frames gives 66150 x 4 =
// 264600.
bool AudioStreamBase::SetPlayPosition(float seconds)
{
    if (m_pStream == nullptr)
        return false;
    LockStream();
    const bool ok = m_pStream->TimeSeek(seconds);
    if (ok)
    {
        const audio::WAVEFORMATEX& f = m_pStream->GetFormat();
        m_DecodedPosition = f.nBlockAlign * uint32_t(seconds * float(f.nSamplesPerSec));
    }
    UnlockStream();
    return ok;
}

void AudioStreamBase::UpdateVolume(float masterVolume)
{
    SetBufferVolume(m_Volume * masterVolume * m_OwnerVolume);
}

// Negative while the silence that Prefill puts in front is playing: -52920 bytes of 4-byte frames
// at 44100 Hz is -0.3 s.
float AudioStreamBase::GetPlayPosition()
{
    if (m_pStream == nullptr)
        return 0.0f;
    const audio::WAVEFORMATEX& f = m_pStream->GetFormat();
    return float(m_PlayedBytes / int32_t(f.nBlockAlign)) / float(f.nSamplesPerSec);
}

float AudioStreamBase::GetLength()
{
    if (m_pStream == nullptr)
        return 0.0f;
    const audio::WAVEFORMATEX& f = m_pStream->GetFormat();
    return float(m_pStream->GetSize() / f.nBlockAlign) / float(f.nSamplesPerSec);
}

void AudioStreamBase::Dispose()
{
    CloseStream();
    ReleaseSoundBuffers();
}

void AudioStreamBase::ReleaseSoundBuffers()
{
    VESK_ASSERT(0);
}

void AudioStreamBase::FillSilence(uint8_t* dst, uint32_t bytes) const
{
    if (dst == nullptr || bytes == 0)
        return;
    // Unsigned 8-bit PCM is silent at 0x80, not at 0.
    const bool eightBit = m_pStream != nullptr && m_pStream->GetFormat().wBitsPerSample == 8;
    std::memset(dst, eightBit ? 0x80 : 0, bytes);
}

// A Read may give less than asked, so it is repeated until the range is full or nothing more
// comes. A short count means the end of the data or a failed read; Prefill and Update pass null
// for ok and treat both alike.
uint32_t AudioStreamBase::DecodeInto(uint8_t* dst, uint32_t bytes, bool* ok)
{
    uint32_t done = 0;
    while (done < bytes)
    {
        VESK_ASSERT_TEXT(bytes - done > 0, "decodeSize>0");
        int32_t got = 0;
        const uint32_t want = std::min<uint32_t>(bytes - done, 0x7FFFFFFF);
        if (!m_pStream->Read(dst + done, int32_t(want), &got))
        {
            if (ok != nullptr)
                *ok = false;
            break;
        }
        if (got <= 0)
            break;
        done += uint32_t(got);
    }
    return done;
}

bool AudioStreamBase::Prefill()
{
    if (!HasBuffer() || m_pStream == nullptr)
        return false;
    // The stream thread may still refill from the last play: the positions change under the lock.
    LockStream();
    const audio::WAVEFORMATEX& f = m_pStream->GetFormat();
    const uint32_t blockAlign = f.nBlockAlign;
    // Decoding starts 0.3 s into the ring, behind silence, and the first fill is one and a half
    // blocks. At 44100 Hz with 4-byte frames that makes 52920 + 49608 = 102528 bytes ready, so
    // when the first block of 33072 has played about two are still in hand.
    m_WritePosition =
        uint32_t((uint64_t(blockAlign) * uint32_t(0.3f * float(f.nSamplesPerSec))) % m_BufferBytes);
    // One and a half blocks, in whole sample frames.
    m_NextFillBytes = uint32_t(1.5f * float(m_NotifyBytes));
    m_NextFillBytes -= m_NextFillBytes % blockAlign;
    m_EndReached = 0;
    m_LastBufferPosition = 0;
    m_PlayedBytes = -int32_t(m_WritePosition);
    m_DecodedPosition = 0;
    if (m_StartTime == 0.0f)
    {
        if (!m_pStream->Reset())
        {
            UnlockStream();
            return false;
        }
    }
    else
    {
        if (!m_pStream->TimeSeek(m_StartTime))
        {
            UnlockStream();
            return false;
        }
        const uint32_t start = blockAlign * uint32_t(m_StartTime * float(f.nSamplesPerSec));
        m_PlayedBytes += int32_t(start);
        m_DecodedPosition += start;
    }
    if (!ResetBuffers())
    {
        UnlockStream();
        return false;
    }
    AudioStreamLock lock;
    if ((m_Flags & STREAM_PREFILL) != 0)
    {
        if (!Lock(0, m_BufferBytes, &lock))
        {
            UnlockStream();
            return false;
        }
        const uint32_t decoded = DecodeInto(lock.Part1, lock.Bytes1, nullptr);
        FillSilence(lock.Part1 + decoded, lock.Bytes1 - decoded);
        Unlock(lock);
        m_DecodedPosition = decoded;
        m_WritePosition = lock.Bytes1 % m_BufferBytes;
    }
    else
    {
        if (m_WritePosition != 0 && Lock(0, m_WritePosition, &lock))
        {
            FillSilence(lock.Part1, lock.Bytes1);
            FillSilence(lock.Part2, lock.Bytes2);
            Unlock(lock);
        }
        if (!Update())
        {
            UnlockStream();
            return false;
        }
    }
    UnlockStream();
    return true;
}

bool AudioStreamBase::Update()
{
    if (!HasBuffer() || m_pStream == nullptr)
        return false;
    if (!RestoreBuffers())
    {
        LogPrintf("WARNING: Failed to restore lost buffer");
        return false;
    }
    const uint32_t fill = m_NextFillBytes;
    uint32_t first = fill, rest = 0;
    // A marker strictly inside this fill cuts it in two, and the callback runs between the parts:
    // 100000 bytes decoded, a marker at 110000 and a fill of 33072 give 10000 and 23072. It
    // therefore runs when the data is decoded, ahead of its being heard.
    if (m_MarkerPosition != -1 && m_DecodedPosition < uint32_t(m_MarkerPosition) &&
        uint64_t(m_DecodedPosition) + fill > uint64_t(uint32_t(m_MarkerPosition)))
    {
        first = uint32_t(m_MarkerPosition) - m_DecodedPosition;
        rest = fill - first;
    }
    AudioStreamLock lock;
    if (!Lock(m_WritePosition, fill, &lock))
    {
        LogPrintf("WARNING: Failed to lock sound buffer| %d %d", int32_t(m_WritePosition), int32_t(fill));
        return false;
    }
    // Only the first part is written; the next fill starts behind it.
    if (m_EndReached)
    {
        FillSilence(lock.Part1, lock.Bytes1);
    }
    else
    {
        uint32_t decoded = DecodeInto(lock.Part1, std::min(first, lock.Bytes1), nullptr);
        if (rest != 0 && decoded < lock.Bytes1)
        {
            if (m_MarkerCallback != nullptr)
                m_MarkerCallback(this, m_MarkerUserData);
            decoded += DecodeInto(lock.Part1 + decoded, lock.Bytes1 - decoded, nullptr);
        }
        m_DecodedPosition += decoded;
        // Short data is taken as the end of the file. Without looping, the rest of this fill and
        // the later ones are silence; the buffer itself plays on until it is stopped.
        if (decoded < lock.Bytes1)
        {
            if (!m_Loop)
            {
                FillSilence(lock.Part1 + decoded, lock.Bytes1 - decoded);
                m_EndReached = 1;
            }
            else
            {
                if (!m_pStream->Reset())
                {
                    Unlock(lock);
                    LogPrintf("WARING: Failed to reset stream position");
                    return false;
                }
                m_DecodedPosition = 0;
                const uint32_t more = DecodeInto(lock.Part1 + decoded, lock.Bytes1 - decoded, nullptr);
                m_DecodedPosition += more;
                decoded += more;
                // A file that gives nothing even from its start leaves silence, not old data.
                FillSilence(lock.Part1 + decoded, lock.Bytes1 - decoded);
            }
        }
    }
    Unlock(lock);
    uint32_t position = 0;
    if (!GetCurrentPosition(&position))
    {
        LogPrintf("WARNING: GetCurrentPosition for stream failed");
        return false;
    }
    // A cursor behind the last one has wrapped: from 500000 to 20000 in a ring of 529152 is 49152
    // bytes. A full lap between two calls cannot be seen, so refills must come more often than the
    // ring goes round.
    if (position >= m_LastBufferPosition)
        m_PlayedBytes += int32_t(position - m_LastBufferPosition);
    else
        m_PlayedBytes += int32_t(m_BufferBytes - m_LastBufferPosition + position);
    m_LastBufferPosition = position;
    const int64_t total = int64_t(m_pStream->GetSize());
    // Folds the count into the file's length for looping; a C++ remainder keeps its sign, so the
    // negative lead-in stays negative.
    if (total > 0)
        m_PlayedBytes = int32_t(int64_t(m_PlayedBytes) % total);
    if (m_NotifyCallback != nullptr && m_PlayedBytes >= m_NotifyPosition)
        m_NotifyCallback(this, m_NotifyUserData);
    // Advances by Bytes1 rather than fill because the lock splits at the ring's end: at 499392 of
    // 529152 a fill of 33072 writes 29760 bytes and the next one starts at 0.
    m_WritePosition = (m_WritePosition + lock.Bytes1) % m_BufferBytes;
    m_NextFillBytes = m_NotifyBytes;
    return true;
}

} // namespace Vesk
