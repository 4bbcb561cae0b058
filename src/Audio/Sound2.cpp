// The static sound of the XAudio2-shaped back-end: loading the file into a shared buffer record,
// its voice, play, stop, seek, volume, frequency, emitter, duplicates and release.
#include "Audio/Sound2.h"
#include "Audio/WaveFileReader.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "resvault/resvault.h"

#include <cfloat>
#include <cstring>
#include <new>

namespace Vesk
{

using namespace audio;

// Turns a wave file into one reference-counted buffer record and plays it through a source voice
// of its own. LoadSound reads and checks the file, makes the voice for the buffer's format and
// queues the buffer at once, so Play has just to start the voice. Duplicate gives a second sound
// its own voice on the same record. A seek is recorded by SetPlayPosition and carried out by
// ApplySeek, which queues the buffer again from the new sample; GetPlayPosition counts from there.
// The 3D setters write the emitter or its cone and raise m_3DChanged.
Sound2::Sound2(AudioServer2* server) : ISound(server) {}

Sound2::~Sound2()
{
    AudioServer2* server = GetServer();
    if (m_X3dAudioCone != nullptr)
        server->FreeCone(m_X3dAudioCone);
    m_X3dAudioCone = nullptr;
    if (m_pXAudio2SourceVoice != nullptr)
    {
        // Stopped first, because flushing a running voice leaves the buffer it is playing in the
        // queue.
        m_pXAudio2SourceVoice->Stop(0, XAUDIO2_COMMIT_NOW);
        m_pXAudio2SourceVoice->FlushSourceBuffers();
        // The platform lets go of the flushed buffer on its next pass; a device that makes no
        // pass (stopped, or stepped by a test) does not hold the sound up for ever.
        if (m_FlushBufferEvent != nullptr)
            os::WaitForSingleObject(m_FlushBufferEvent, FLUSH_WAIT_MS);
    }
    ReleaseBuffer();
    // A buffer end that did not come in time was dropped with the voice.
    server->RemoveFromPlayList(this);
    server->ForgetSound(this);
    if (m_FlushBufferEvent != nullptr)
        server->ReturnFlushEvent(m_FlushBufferEvent);
    m_FlushBufferEvent = nullptr;
}

namespace
{

// Says why the reader's Open refused a file that is there.
void ReportReaderRefusal(const char* fileName, const WaveFileReader& reader, int32_t result)
{
    // Chunk and result together pick the message: no chunk with WAVE_E_NOTFOUND is a wrong form
    // type, a chunk with WAVE_E_FAIL is a missing chunk, and the rest shows the bare result code.
    const uint32_t chunk = reader.GetFailedChunk();
    if (chunk == 0 && result == WAVE_E_NOTFOUND)
    {
        WaveFileRefused(fileName, "its RIFF form is neither \"WAVE\" nor \"XWMA\"");
        return;
    }
    if (chunk == 0 || result != WAVE_E_FAIL)
    {
        WaveFileRefused(fileName, "it cannot be read (0x%08X)", uint32_t(result));
        return;
    }
    // The code holds its four letters from the low byte up: 0x61746164 gives 0x64, 0x61, 0x74,
    // 0x61, which reads "data". The fifth byte ends the string.
    char id[5] = {char(chunk & 0xFF), char((chunk >> 8) & 0xFF), char((chunk >> 16) & 0xFF),
                  char(chunk >> 24), 0};
    if (std::strcmp(id, "RIFF") == 0)
        WaveFileRefused(fileName, "it holds no \"RIFF\" chunk");
    else
        WaveFileRefused(fileName, "no \"%s\" chunk before the end of its RIFF chunk", id);
}

} // namespace

// Checks the headers before it allocates, and sets m_Buffer at the very end. The sample data and
// the packet table belong to this function until the record takes them, so each failure before
// that frees what is there.
bool Sound2::LoadFile(const char* fileName, uint32_t flags)
{
    if (fileName == nullptr)
        return false;
    // The name through the root paths, then to the disk file it stands for. A path too long for
    // the reader is refused (a cut path would name another file).
    BufString<260, 0> resolved;
    if (g_opServerSingleton != nullptr)
        g_opServerSingleton->ResolvePathTo(fileName, resolved);
    else
        resolved = fileName;
    char path[MAX_PATH_LENGTH + 1];
    if (resolved.Length() > MAX_PATH_LENGTH || !VFS_GetDiskPath(resolved.Get(), path, sizeof(path)))
        return false;

    // A file that is not there fails quietly; one that is there but cannot be used says why
    // (WaveFileRefused), so that a broken file is not taken for a missing one.
    WaveFileReader reader;
    const int32_t opened = reader.Open(path);
    if (opened != WAVE_OK)
    {
        if (reader.IsOpen())
            ReportReaderRefusal(fileName, reader, opened);
        return false;
    }
    WAVEFORMATEXTENSIBLE format{};
    XMA2WAVEFORMATEX xma2{};
    uint32_t packets = 0;
    const int32_t formatResult = reader.GetFormat(&format, &xma2, &packets);
    if (formatResult == WAVE_E_INVALIDDATA)
        return WaveFileRefused(fileName, "its format chunk of %u bytes is too short for its format",
                               reader.GetFormatSize());
    if (formatResult == WAVE_E_NOTSUPPORTED)
        return WaveFileRefused(fileName, "its format tag is not supported");
    if (formatResult == WAVE_E_FAIL)
        return WaveFileRefused(fileName, "its format chunk runs past the end of the file");
    if (formatResult != WAVE_OK)
        return WaveFileRefused(fileName, "its format cannot be read (0x%08X)", uint32_t(formatResult));
    const WAVEFORMATEX& f = format.Format;
    // CreateVoice refuses a stereo 3D sound too, but this stops it before the data is read.
    if ((flags & SOUND_3D) != 0 && f.nChannels > 1)
        return false;
    // Every count below divides by these, and a seek by the play length.
    const uint32_t dataBytes = reader.GetDataSize();
    // Fewer than 8 bits would make wBitsPerSample / 8 zero in the sample count below: 4 / 8 is 0.
    if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0 || f.wBitsPerSample < 8)
        return WaveFileRefused(fileName,
                               "its format has %u channels, %u samples a second, block align %u and %u bits",
                               uint32_t(f.nChannels), uint32_t(f.nSamplesPerSec), uint32_t(f.nBlockAlign),
                               uint32_t(f.wBitsPerSample));
    // PCM frames are whole bytes of every channel: another block align reads its samples askew.
    if (f.wFormatTag == WAVE_FORMAT_PCM &&
        (f.wBitsPerSample % 8 != 0 || f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8)))
        return WaveFileRefused(fileName, "block align %u for %u channels of %u bits", uint32_t(f.nBlockAlign),
                               uint32_t(f.nChannels), uint32_t(f.wBitsPerSample));
    if (dataBytes == 0)
        return WaveFileRefused(fileName, "its data chunk is empty");
    // XMA2 data is compressed, so its count comes from the header. For 16-bit stereo PCM, 176400
    // bytes give 176400 / 2 / 2 = 44100 samples per channel.
    const uint32_t samples = f.wFormatTag == WAVE_FORMAT_XMA2 ? xma2.SamplesEncoded
                                                              : dataBytes / (f.wBitsPerSample / 8) / f.nChannels;
    // Data shorter than one frame ends here: 3 bytes of 16-bit stereo give 3 / 2 = 1, then 1 / 2 =
    // 0.
    if (samples == 0)
        return WaveFileRefused(fileName, "its data chunk holds no whole sample");
    // A data chunk that claims more than the file holds is refused before anything is allocated.
    if (int64_t(reader.GetDataOffset() + dataBytes) > reader.GetFileBytes())
        return WaveFileRefused(fileName,
                               "its data chunk of %u bytes runs past the end of the file (%lld bytes)",
                               dataBytes, static_cast<long long>(reader.GetFileBytes()));

    uint8_t* data = S_Allocate2048(dataBytes);
    if (data == nullptr)
        return false;
    uint32_t read = 0;
    // A short read counts as a failure, since AudioBytes is set from dataBytes and the voice would
    // play the unfilled rest.
    if (reader.ReadSample(0, data, dataBytes, &read) != WAVE_OK || read != dataBytes)
    {
        S_Dispose2048(data);
        return WaveFileRefused(fileName, "its data chunk cannot be read");
    }
    // Stays null for a file without packets. XwmaPacket is then 0, and SubmitBuffer goes by that
    // count, not by the pointer.
    uint32_t* table = nullptr;
    if (packets > 0)
    {
        VESK_MARK_ALLOCATION_SITE("Vesk::Sound2::LoadFile");
        table = new (std::nothrow) uint32_t[packets];
        if (table == nullptr || reader.ReadSeekTable(table) != WAVE_OK)
        {
            const bool unreadable = table != nullptr;
            if (table != nullptr)
                VESK_DELETE_ARRAY("Vesk::Sound2::LoadFile", table);
            S_Dispose2048(data);
            return unreadable ? WaveFileRefused(fileName, "its packet table cannot be read") : false;
        }
    }
    reader.Close();
    // A buffer still held goes by its reference, not at once: a copy of this sound may share it.
    if (m_Buffer != nullptr)
    {
        m_Buffer->Release();
        m_Buffer = nullptr;
    }
    XAudio2Buffer* buffer = GetServer()->NewBuffer();
    if (buffer == nullptr)
    {
        if (table != nullptr)
            VESK_DELETE_ARRAY("Vesk::Sound2::LoadFile", table);
        S_Dispose2048(data);
        return false;
    }
    // CreateVoice passes the address of wfx, and XMA2 keeps its extra fields right behind it, so
    // that format is copied whole. The other formats leave those fields zero.
    if (f.wFormatTag == WAVE_FORMAT_XMA2)
    {
        buffer->Format = xma2;
    }
    else
    {
        buffer->Format = XMA2WAVEFORMATEX{};
        buffer->Format.wfx = f;
    }
    buffer->NumSamples = samples;
    XAUDIO2_BUFFER& b = buffer->Buffer;
    // Marks the buffer as the last one, which makes the voice's sample count start from 0 again
    // once it has played out; GetPlayPosition relies on that.
    b.Flags = XAUDIO2_END_OF_STREAM;
    b.AudioBytes = dataBytes;
    b.pAudioData = data;
    b.PlayBegin = 0;
    b.PlayLength = samples;
    b.LoopBegin = 0;
    b.LoopLength = 0;
    b.LoopCount = 0;
    b.pContext = kNoBufferContext;
    buffer->SeekTable = table;
    buffer->XwmaPacket = packets;
    // Looping is fixed here, in the record; the loop argument of Play does not change the buffer.
    if ((flags & SOUND_LOOP) != 0)
    {
        b.LoopBegin = 0;
        b.LoopLength = samples;
        b.LoopCount = XAUDIO2_LOOP_INFINITE;
    }
    m_Buffer = buffer;
    return true;
}

bool Sound2::CreateVoice(uint32_t flags)
{
    const uint32_t channels = m_Buffer->Format.wfx.nChannels;
    if (channels > 2)
    {
        LogPrintf("WARNING: Sound with %d channels is not supported", int32_t(channels));
        return false;
    }
    uint32_t voiceFlags = 0;
    if ((flags & SOUND_MUSIC) != 0)
        voiceFlags |= XAUDIO2_VOICE_MUSIC;
    if ((flags & SOUND_FILTER) != 0)
        voiceFlags |= XAUDIO2_VOICE_USEFILTER;
    const bool reverb = (flags & SOUND_REVERB) != 0;
    // With SOUND_REVERB the target follows the channel count, 0 for mono and 1 for stereo; without
    // it the target stays -1.
    int32_t target = -1;
    if ((flags & SOUND_3D) != 0)
    {
        if (channels == 2)
        {
            LogPrintf("WARNING: Stereo 3d sounds is not supported");
            return false;
        }
        VESK_ASSERT_TEXT(m_Buffer->Format.wfx.nChannels == 1, "m_Buffer->Format.nChannels == 1");
        target = reverb ? 0 : -1;
    }
    else if (channels == 1)
    {
        target = reverb ? 0 : -1;
    }
    else
    {
        target = reverb ? 1 : -1;
    }
    if (FAILED(GetServer()->CreateSoundVoice(&m_pXAudio2SourceVoice, &m_Buffer->Format.wfx, voiceFlags, target)))
    {
        // Cleared so that a voice pointer that is not null means a usable voice, which the other
        // methods test for.
        m_pXAudio2SourceVoice = nullptr;
        return false;
    }
    // A sound loaded again keeps the event it has.
    if (m_FlushBufferEvent == nullptr)
        m_FlushBufferEvent = GetServer()->AcquireFlushEvent();
    return true;
}

// Queues a private copy of the buffer description, so that a seek or a duplicate leaves the shared
// record as loaded. playBegin must not exceed PlayLength, or the subtraction wraps; ApplySeek
// ensures that with a modulo. The end stays put: of 88200 samples, a start at 66048 leaves 22152
// to play.
HRESULT Sound2::SubmitBuffer(uint32_t playBegin)
{
    XAUDIO2_BUFFER buffer = m_Buffer->Buffer;
    buffer.pContext = this;
    buffer.PlayBegin = playBegin;
    buffer.PlayLength -= playBegin;
    // xWMA data needs its packet table beside the buffer. The assertion ties the sizes together:
    // 10 packets of 2230 bytes must be 22300 bytes of audio.
    if (m_Buffer->XwmaPacket > 0)
    {
        buffer.LoopLength = 0;
        VESK_ASSERT_TEXT(buffer.AudioBytes == m_Buffer->XwmaPacket * m_Buffer->Format.wfx.nBlockAlign,
                         "(m_Buffer->XwmaPacket > 0) ? (buffer.AudioBytes == m_Buffer->XwmaPacket * "
                         "m_Buffer->Format.nBlockAlign) : true");
        const XAUDIO2_BUFFER_WMA wma{m_Buffer->SeekTable, m_Buffer->XwmaPacket};
        return m_pXAudio2SourceVoice->SubmitSourceBuffer(&buffer, &wma);
    }
    return m_pXAudio2SourceVoice->SubmitSourceBuffer(&buffer, nullptr);
}

// The order matters: the voice is built from the loaded format, and the buffer needs a voice to be
// queued on. Name, flags and length are set after the last step that can fail, so a failed load
// leaves their old values.
bool Sound2::LoadSound(const char* fileName, uint32_t flags)
{
    if (m_pXAudio2SourceVoice != nullptr)
        ReleaseBuffer();
    if (!LoadFile(fileName, flags))
        return false;
    if (!CreateVoice(flags))
    {
        m_Buffer->Release();
        m_Buffer = nullptr;
        return false;
    }
    if ((flags & SOUND_3D) != 0)
        InitEmitter(flags);
    if (FAILED(SubmitBuffer(0)))
    {
        m_Buffer->Release();
        m_Buffer = nullptr;
        GetServer()->DestroyVoice(m_pXAudio2SourceVoice);
        m_pXAudio2SourceVoice = nullptr;
        return false;
    }
    // A format with no byte rate divides by 1 instead of 0. Otherwise 352800 bytes at 176400 a
    // second give a length of 2 seconds.
    const uint32_t perSecond = m_Buffer->Format.wfx.nAvgBytesPerSec;
    m_BytesPerSecond = perSecond == 0 ? 1.0f : float(perSecond);
    m_Length = float(m_Buffer->Buffer.AudioBytes) / m_BytesPerSecond;
    m_Name = fileName;
    m_Flags = flags;
    m_3DChanged = 1;
    return true;
}

bool Sound2::InitEmitter(uint32_t flags)
{
    if ((flags & SOUND_CONE) != 0 && m_X3dAudioCone == nullptr)
        m_X3dAudioCone = GetServer()->NewCone(); // none left: the sound runs without a cone
    // Inner angle 0 and outer angle a full circle, with volume 1 inside and 0 outside: the sound
    // fades from full straight ahead to silent directly behind.
    if (m_X3dAudioCone != nullptr)
    {
        const float pi = 3.14159265358979f;
        *m_X3dAudioCone = X3DAUDIO_CONE{0.0f, 2.0f * pi, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    }
    m_Emitter = X3DAUDIO_EMITTER{};
    m_Emitter.pCone = m_X3dAudioCone;
    m_Emitter.OrientFront = {0.0f, 0.0f, 1.0f};
    m_Emitter.OrientTop = {0.0f, 1.0f, 0.0f};
    m_Emitter.InnerRadiusAngle = 3.14159265358979f / 8.0f;
    m_Emitter.ChannelCount = m_Buffer != nullptr ? m_Buffer->Format.wfx.nChannels : 1;
    m_Emitter.CurveDistanceScaler = FLT_MAX;
    m_Emitter.DopplerScaler = 1.0f;
    return true;
}

// Gives target the same set-up except position and velocity, which start at zero. The cones are
// matched first: target takes one from the server if it lacks it, and returns its own if this
// sound has none.
bool Sound2::CopyEmitter(Sound2* target)
{
    AudioServer2* server = GetServer();
    if (m_X3dAudioCone != nullptr && target->m_X3dAudioCone == nullptr)
        target->m_X3dAudioCone = server->NewCone();
    else if (m_X3dAudioCone == nullptr && target->m_X3dAudioCone != nullptr)
    {
        server->FreeCone(target->m_X3dAudioCone);
        target->m_X3dAudioCone = nullptr;
    }
    target->m_Emitter = m_Emitter;
    // The struct copy above brought this sound's cone pointer along. Left so, target would point
    // to a cone that goes back to the server when this sound is destroyed.
    target->m_Emitter.pCone = target->m_X3dAudioCone;
    target->m_Emitter.Position = {0.0f, 0.0f, 0.0f};
    target->m_Emitter.Velocity = {0.0f, 0.0f, 0.0f};
    if (m_X3dAudioCone != nullptr && target->m_X3dAudioCone != nullptr)
        *target->m_X3dAudioCone = *m_X3dAudioCone;
    return true;
}

// The copy shares the sample data through a second reference and gets its own voice, so both can
// play at different positions. target has to come in empty; it takes over flags, name and length
// once its buffer is queued.
bool Sound2::Duplicate(ISound* outSnd)
{
    VESK_ASSERT(m_pXAudio2SourceVoice != NULL);
    VESK_ASSERT(m_Buffer != NULL);
    VESK_ASSERT(outSnd != NULL);
    auto* target = static_cast<Sound2*>(outSnd);
    VESK_ASSERT_TEXT(target->m_pXAudio2SourceVoice == nullptr, "outSnd->m_pXAudio2SourceVoice == NULL");
    VESK_ASSERT_TEXT(target->m_Buffer == nullptr, "outSnd->m_Buffer == NULL");
    VESK_ASSERT_TEXT(target->IsPlaying() == false, "outSnd->IsPlaying() == false");
    VESK_ASSERT_TEXT(target->IsDevicePlaying() == false, "outSnd->IsDevicePlaying() == false");
    if (m_Buffer == nullptr || m_pXAudio2SourceVoice == nullptr)
        return false;
    if (target->m_pXAudio2SourceVoice != nullptr)
        target->ReleaseBuffer();
    // Set before CreateVoice, which reads the format from it. Both failures below give the
    // reference back.
    target->m_Buffer = m_Buffer;
    m_Buffer->AddRef();
    if (!target->CreateVoice(m_Flags))
    {
        target->m_Buffer->Release();
        target->m_Buffer = nullptr;
        return false;
    }
    if ((m_Flags & SOUND_3D) != 0)
        CopyEmitter(target);
    if (FAILED(target->SubmitBuffer(0)))
    {
        target->m_Buffer->Release();
        target->m_Buffer = nullptr;
        GetServer()->DestroyVoice(target->m_pXAudio2SourceVoice);
        target->m_pXAudio2SourceVoice = nullptr;
        if (target->m_FlushBufferEvent != nullptr)
            GetServer()->ReturnFlushEvent(target->m_FlushBufferEvent);
        target->m_FlushBufferEvent = nullptr;
        return false;
    }
    target->m_BytesPerSecond = m_BytesPerSecond;
    target->m_Length = m_Length;
    target->m_Name = m_Name;
    target->m_Flags = m_Flags;
    target->m_Playing = 0;
    target->m_PathLength = 0.0f;
    target->m_3DChanged = 1;
    return true;
}

// The reference can go before the voice is destroyed because the last release does not free the
// data at once. Both pointers are null afterwards, so a second call does nothing.
void Sound2::ReleaseBuffer()
{
    if (m_Buffer != nullptr)
        m_Buffer->Release(); // the last reference goes to the pending-free list
    m_Buffer = nullptr;
    if (m_pXAudio2SourceVoice != nullptr)
        GetServer()->DestroyVoice(m_pXAudio2SourceVoice);
    m_pXAudio2SourceVoice = nullptr;
}

// Starts the voice on the buffer that is already queued. A sound that is playing or has been
// started is left running and reported as success, not begun again.
bool Sound2::Play(bool loop)
{
    if (m_pXAudio2SourceVoice == nullptr)
        return false;
    if (m_Playing != 0 || m_PlayStarted != 0)
        return true;
    // Raised before Start, so that it already stands when the platform's callbacks come from
    // another thread.
    m_PlayStarted = 1;
    const HRESULT hr = m_pXAudio2SourceVoice->Start(0, GetServer()->GetOperationSet());
    if (FAILED(hr))
    {
        m_PlayStarted = 0;
        return false;
    }
    // A stopped buffer (not an ended one) gets no new buffer-start callback.
    if (m_BufferStarted)
        ISound::Play(loop);
    GetServer()->AddStartedSound(this);
    return true;
}

// Halts the voice but leaves its buffer queued, so the next Play goes on from the same sample. A
// deferred stop joins the server's operation set; the other takes effect at once.
void Sound2::Stop(bool deferred)
{
    if (m_pXAudio2SourceVoice == nullptr)
        return;
    AudioServer2* server = GetServer();
    VESK_ASSERT(server != NULL);
    if (m_Playing != 0 || m_PlayStarted != 0)
    {
        m_pXAudio2SourceVoice->Stop(0, deferred ? server->GetOperationSet() : XAUDIO2_COMMIT_NOW);
        ISound::Stop(deferred);
    }
    m_PlayStarted = 0;
}

// Records the wanted sample and leaves the voice alone until ApplySeek: 1.5 seconds at 44100 Hz
// become sample 66150. A second call before that replaces the first.
bool Sound2::SetPlayPosition(float seconds)
{
    if (m_pXAudio2SourceVoice == nullptr)
        return false;
    VESK_ASSERT(m_Buffer != NULL);
    if (m_Buffer == nullptr)
        return false;
    // A time before the start seeks to it, and one too far for the count to its largest value:
    // -1 stays the mark of no pending seek.
    const float samples = (seconds > 0.0f ? seconds : 0.0f) * float(m_Buffer->Format.wfx.nSamplesPerSec);
    // The comparison keeps the cast in range, as converting a float beyond int32_t is undefined.
    m_SeekSample = samples < 2147483647.0f ? int32_t(samples) : 2147483647;
    m_3DChanged = 1;
    return true;
}

// A voice cannot jump within a queued buffer, so the buffer is flushed and queued again from the
// wanted sample, and the voice is started again if it was active.
void Sound2::ApplySeek()
{
    if (m_SeekSample == -1)
        return;
    VESK_ASSERT(m_Buffer != NULL);
    // A buffer without samples has no position to go to.
    if (m_Buffer == nullptr || m_pXAudio2SourceVoice == nullptr || m_Buffer->Buffer.PlayLength == 0)
    {
        m_SeekSample = -1;
        return;
    }
    const bool active = m_Playing != 0 || m_PlayStarted != 0;
    m_pXAudio2SourceVoice->Stop(0, XAUDIO2_COMMIT_NOW);
    m_pXAudio2SourceVoice->FlushSourceBuffers();
    // The start is rounded down to a block of 16 samples per bit: with 16 bits that is 256, so
    // 66150 becomes 66048. LoadFile refuses less than 8 bits, so the modulo does not divide by
    // zero.
    const uint32_t alignSamples = uint32_t(m_Buffer->Format.wfx.wBitsPerSample) * 16;
    // A time past the end wraps round: sample 100000 of 88200 becomes 11800.
    uint32_t position = uint32_t(m_SeekSample) % m_Buffer->Buffer.PlayLength;
    position -= position % alignSamples;
    VESK_ASSERT_TEXT((position % alignSamples) == 0, "(posAligned % alignBytes) == 0");
    // Waits at most a millisecond for the old buffer to go, so that a seek does not hold its
    // caller up.
    if (m_FlushBufferEvent != nullptr && active)
        os::WaitForSingleObject(m_FlushBufferEvent, 1);
    SubmitBuffer(position);
    XAUDIO2_VOICE_STATE state{};
    m_pXAudio2SourceVoice->GetState(&state);
    // The voice goes on counting across a flush, so its present count is kept as the zero point:
    // with base 66048 taken at count 100000, a later count of 104410 is sample 70458.
    m_SeekBase = position;
    m_SamplesAtSeek = state.SamplesPlayed;
    if (active)
    {
        m_PlayStarted = 1;
        m_pXAudio2SourceVoice->Start(0, XAUDIO2_COMMIT_NOW);
    }
    else
    {
        m_PlayStarted = 0;
    }
    m_SeekSample = -1;
}

// Adds the samples played since the last seek to the sample that seek began at. A pending seek
// does not show until ApplySeek has run.
float Sound2::GetPlayPosition()
{
    if (m_pXAudio2SourceVoice == nullptr || m_Buffer == nullptr)
        return 0.0f;
    XAUDIO2_VOICE_STATE state{};
    m_pXAudio2SourceVoice->GetState(&state);
    // The count goes back to 0 when the buffer plays out: the position with it.
    if (state.SamplesPlayed < m_SamplesAtSeek)
        m_SeekBase = 0, m_SamplesAtSeek = 0;
    // A looping voice counts on past the end: 120000 of 88200 samples is position 31800, about
    // 0.72 seconds at 44100 Hz.
    uint64_t position = m_SeekBase + (state.SamplesPlayed - m_SamplesAtSeek);
    if (m_Buffer->Buffer.PlayLength > 0)
        position %= m_Buffer->Buffer.PlayLength;
    return float(position) / float(m_Buffer->Format.wfx.nSamplesPerSec);
}

// A sound loaded without SOUND_CTRLVOLUME reports failure and keeps its volume.
bool Sound2::SetVolume(float volume)
{
    if (m_pXAudio2SourceVoice == nullptr || (m_Flags & SOUND_CTRLVOLUME) == 0)
        return false;
    return SUCCEEDED(m_pXAudio2SourceVoice->SetVolume(volume, GetServer()->GetOperationSet()));
}

float Sound2::GetVolume()
{
    if (m_pXAudio2SourceVoice == nullptr)
        return 0.0f;
    float volume = 0.0f;
    m_pXAudio2SourceVoice->GetVolume(&volume);
    return volume;
}

// The ratio is taken against 44100 and not the file's own rate: 22050 gives 0.5, half speed and an
// octave down, whatever the file.
bool Sound2::SetFrequency(uint32_t hertz)
{
    if (m_pXAudio2SourceVoice == nullptr)
        return false;
    return SUCCEEDED(
        m_pXAudio2SourceVoice->SetFrequencyRatio(float(hertz) / 44100.0f, GetServer()->GetOperationSet()));
}

uint32_t Sound2::GetFrequency()
{
    if (m_pXAudio2SourceVoice == nullptr)
        return 0;
    float ratio = 0.0f;
    m_pXAudio2SourceVoice->GetFrequencyRatio(&ratio);
    return uint32_t(ratio * 44100.0f);
}

namespace
{
// Each pointer may be null, so a caller can ask for single components.
void Out(const X3DAUDIO_VECTOR& v, float* x, float* y, float* z)
{
    if (x != nullptr)
        *x = v.x;
    if (y != nullptr)
        *y = v.y;
    if (z != nullptr)
        *z = v.z;
}
} // namespace

// Stores the value and raises m_3DChanged, as the other 3D setters do; nothing is computed for the
// voice here.
void Sound2::SetPosition(float x, float y, float z)
{
    m_Emitter.Position = {x, y, z};
    m_3DChanged = 1;
}
void Sound2::GetPosition(float* x, float* y, float* z)
{
    Out(m_Emitter.Position, x, y, z);
}
void Sound2::SetVelocity(float x, float y, float z)
{
    m_Emitter.Velocity = {x, y, z};
    m_3DChanged = 1;
}
void Sound2::GetVelocity(float* x, float* y, float* z)
{
    Out(m_Emitter.Velocity, x, y, z);
}
// The minimum becomes the emitter's inner radius and the maximum the scale of its distance curve,
// which InitEmitter leaves at the largest float.
void Sound2::SetMinMaxDistance(float minimum, float maximum)
{
    m_Emitter.InnerRadius = minimum;
    m_Emitter.CurveDistanceScaler = maximum;
    m_3DChanged = 1;
}
void Sound2::GetMinMaxDistance(float* minimum, float* maximum)
{
    if (minimum != nullptr)
        *minimum = m_Emitter.InnerRadius;
    if (maximum != nullptr)
        *maximum = m_Emitter.CurveDistanceScaler;
}
// Turns the front alone. OrientTop keeps the (0, 1, 0) of InitEmitter, and X3DAudio wants the two
// to be unit vectors at right angles.
void Sound2::SetOrientation(float x, float y, float z)
{
    m_Emitter.OrientFront = {x, y, z};
    m_3DChanged = 1;
}
void Sound2::GetOrientation(float* x, float* y, float* z)
{
    Out(m_Emitter.OrientFront, x, y, z);
}
// X3DAudio takes both angles in radians from 0 to 2 pi, with inside no larger than outside. A
// sound has a cone if it was loaded with SOUND_3D and SOUND_CONE and the server had one left.
void Sound2::SetConeAngles(float inside, float outside)
{
    VESK_ASSERT(m_X3dAudioCone != NULL);
    if (m_X3dAudioCone == nullptr)
        return;
    m_X3dAudioCone->InnerAngle = inside;
    m_X3dAudioCone->OuterAngle = outside;
    m_3DChanged = 1;
}
// With no cone the outputs keep whatever the caller had in them.
void Sound2::GetConeAngles(float* inside, float* outside)
{
    VESK_ASSERT(m_X3dAudioCone != NULL);
    if (m_X3dAudioCone == nullptr)
        return;
    if (inside != nullptr)
        *inside = m_X3dAudioCone->InnerAngle;
    if (outside != nullptr)
        *outside = m_X3dAudioCone->OuterAngle;
}
void Sound2::SetConeOuterVolume(float volume)
{
    VESK_ASSERT(m_X3dAudioCone != NULL);
    if (m_X3dAudioCone == nullptr)
        return;
    m_X3dAudioCone->OuterVolume = volume;
    m_3DChanged = 1;
}
// A sound without a cone is equally loud in all directions, hence the 1.
float Sound2::GetConeOuterVolume()
{
    VESK_ASSERT(m_X3dAudioCone != NULL);
    return m_X3dAudioCone != nullptr ? m_X3dAudioCone->OuterVolume : 1.0f;
}

} // namespace Vesk
