// The back-end on the DirectSound-shaped device: server, sounds, streams and listener.
#include "Audio/AudioServerDS7.h"
#include "Audio/Sound2.h"
#include "Audio/StreamDecoder.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace Vesk
{

using namespace audio;

namespace
{

// Used only by the cone angle setter and getter, which convert between radians and the device's
// whole degrees.
constexpr double kPi = 3.14159265358979323846;

// Compares bit patterns, not values: 0.0f and -0.0f count as different, while a NaN equals a NaN
// with the same bits. A repeated NaN therefore does not mark the parameters as changed again.
bool Differs(float a, float b)
{
    return std::bit_cast<uint32_t>(a) != std::bit_cast<uint32_t>(b);
}

bool Differs(const DS3DVECTOR& v, float x, float y, float z)
{
    return Differs(v.x, x) || Differs(v.y, y) || Differs(v.z, z);
}

// Null pointers are skipped, so a caller of the getters can ask for single components.
void Out(const DS3DVECTOR& v, float* x, float* y, float* z)
{
    if (x != nullptr)
        *x = v.x;
    if (y != nullptr)
        *y = v.y;
    if (z != nullptr)
        *z = v.z;
}

// The device's speaker configuration for the game's.
uint32_t DeviceSpeakerConfig(int32_t config)
{
    switch (config)
    {
    case 1:
        return DSSPEAKER_MONO;
    case 2:
    case 3:
        return DSSPEAKER_STEREO;
    case 4:
        return DSSPEAKER_QUAD;
    case 5:
        return DSSPEAKER_HEADPHONE;
    case 6:
        return DSSPEAKER_SURROUND;
    case 8:
        return DSSPEAKER_7POINT1;
    // Everything without a case of its own, such as 7 or a negative number, becomes 5.1. Init
    // handles 0 itself and never passes it here.
    default:
        return DSSPEAKER_5POINT1;
    }
}

} // namespace

// Turns the game's sound flags into the capabilities a DirectSound buffer is created with. A
// control left out here cannot be added later; the device then refuses the matching setter.
uint32_t DSCapsOf(uint32_t flags)
{
    // No flags at all is a separate case: volume control only, with the choice of hardware or
    // software mixing left until the sound is played.
    if (flags == 0)
        return DSBCAPS_CTRLVOLUME | DSBCAPS_LOCDEFER;
    uint32_t caps = DSBCAPS_LOCSOFTWARE;
    if ((flags & SOUND_NODUPLICATE) == 0)
        caps |= DSBCAPS_STATIC;
    // DirectSound does not allow pan control on a 3D buffer, so 3D wins when both flags are given.
    if ((flags & SOUND_CTRLPAN) != 0 && (flags & SOUND_3D) == 0)
        caps |= DSBCAPS_CTRLPAN;
    if ((flags & SOUND_CTRLVOLUME) != 0)
        caps |= DSBCAPS_CTRLVOLUME;
    // DirectSound cannot duplicate a buffer made with effect control, so that capability goes only
    // to sounds flagged as not duplicated.
    if ((flags & SOUND_NODUPLICATE) != 0)
        caps |= DSBCAPS_CTRLFX;
    if ((flags & SOUND_CTRLFREQ) != 0)
        caps |= DSBCAPS_CTRLFREQUENCY;
    if ((flags & SOUND_3D) != 0)
        caps |= DSBCAPS_CTRL3D;
    if ((flags & SOUND_MUTEATMAX) != 0)
        caps |= DSBCAPS_MUTE3DATMAXDISTANCE;
    return caps;
}

namespace
{

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
template <class T> void SafeRelease(T*& p)
{
    if (p != nullptr)
        p->Release();
    p = nullptr;
}

// Decodes into dst until it is full or a read gives nothing; false after a failed read.
bool DecodeAll(StreamDecoder* decoder, uint8_t* dst, uint32_t bytes)
{
    uint32_t done = 0;
    while (done < bytes)
    {
        int32_t read = 0;
        if (!decoder->Read(dst + done, int32_t(bytes - done), &read))
            return false;
        // The end of the data is no failure: the rest of dst stays as it was and the result is
        // still true.
        if (read <= 0)
            break;
        // A read may return less than was asked for; the next one continues behind it with the
        // remaining count.
        done += uint32_t(read);
    }
    return true;
}

} // namespace

// Maps a linear level to hundredths of a decibel: 1 gives 0, 0.5 gives -2500 and 0.25 gives -3750.
// Levels just above zero approach -5000, while zero, negative values and NaN drop to
// DSBVOLUME_MIN, which is silence. Levels above 1 count as 1.
int32_t DSVolumeOf(float volume)
{
    if (!(volume > 0.0f))
        return DSBVOLUME_MIN;
    return int32_t((1.0f - std::min(volume, 1.0f)) * -5000.0f);
}

// The inverse of DSVolumeOf: -2500 gives 0.5. Anything at or below -5000, including DSBVOLUME_MIN,
// gives 0.
float DSLevelOf(int32_t attenuation)
{
    return 1.0f - std::clamp(float(attenuation) / -5000.0f, 0.0f, 1.0f);
}

// --- AudioServerDS7 ---------------------------------------------------------------------------

AudioServerDS7::~AudioServerDS7()
{
    Shutdown();
}

// Creates the default device, sets the primary buffer's format, takes the 3D listener from that
// buffer and finally applies the speaker layout. Every failure after the device exists goes
// through Shutdown, which copes with a half-built state; speaker errors are only logged.
bool AudioServerDS7::Init(window::HWND window, int32_t sampleRate, int32_t speakerConfig, int32_t deviceIndex,
                          uint32_t flags)
{
    (void)deviceIndex;
    if (m_pdSound != nullptr)
        Shutdown();
    HRESULT hr = DirectSoundCreate8(nullptr, &m_pdSound, nullptr);
    if (FAILED(hr))
    {
        LogPrintf("Failed to create sound device, code(0x%X)", uint32_t(hr));
        m_pdSound = nullptr;
        return false;
    }
    // The priority level is what permits the SetFormat call on the primary buffer below.
    hr = m_pdSound->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr))
    {
        LogPrintf("Failed to set cooperative level for sound device, code(0x%X)", uint32_t(hr));
        Shutdown();
        return false;
    }
    VESK_ASSERT(m_pdSound);
    // The size and format fields stay zero, as DirectSound demands for a primary buffer; its
    // format is set afterwards. The 3D control flag is needed to get the listener interface from
    // it.
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
    IDirectSoundBuffer* primary = nullptr;
    hr = m_pdSound->CreateSoundBuffer(&desc, &primary, nullptr);
    if (SUCCEEDED(hr))
    {
        // Bit 2 of flags selects mono and bit 4 selects 8-bit samples. The defaults at 44100 Hz
        // give a block of 4 bytes and 176400 bytes per second.
        const uint16_t channels = (flags & 2) != 0 ? 1 : 2;
        const uint16_t bits = (flags & 4) != 0 ? 8 : 16;
        const uint32_t rate = sampleRate == -1 ? 44100u : uint32_t(sampleRate);
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = channels;
        format.nSamplesPerSec = rate;
        format.wBitsPerSample = bits;
        format.nBlockAlign = uint16_t(channels * (bits / 8));
        format.nAvgBytesPerSec = format.nBlockAlign * rate;
        hr = primary->SetFormat(&format);
        if (SUCCEEDED(hr))
            hr = primary->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(&m_pdListener));
        // The listener interface holds its own reference, so the local one can go whether or not
        // the steps above succeeded.
        primary->Release();
    }
    // One check for three steps: creating the primary buffer, setting its format and querying the
    // listener.
    if (FAILED(hr))
    {
        LogPrintf("Failed to set primary format, code(0x%X)", uint32_t(hr));
        m_pdListener = nullptr;
        Shutdown();
        return false;
    }
    // Zero keeps the system's speaker layout. The -1 tells Shutdown that there is nothing to
    // restore.
    if (speakerConfig == 0)
    {
        m_SavedSpeakerConfig = -1;
    }
    else
    {
        // The old layout is remembered before it is replaced, because Shutdown puts it back.
        uint32_t saved = 0;
        if (FAILED(m_pdSound->GetSpeakerConfig(&saved)))
            LogPrintf("WARNING: Failed to get speaker config");
        else
            m_SavedSpeakerConfig = int32_t(saved);
        if (FAILED(m_pdSound->SetSpeakerConfig(DeviceSpeakerConfig(speakerConfig))))
            LogPrintf("WARNING: Failed to setup speaker config <%d>", speakerConfig);
    }
    VESK_ASSERT(m_pdListener);
    return true;
}

// Sounds and streams must be gone before this runs, since they hold buffers of the device. The
// listener goes next, then the speaker layout is restored while the device still exists, and the
// device is released last. A repeated call skips the device part because the pointers are null.
void AudioServerDS7::Shutdown()
{
    VESK_ASSERT(m_lSounds == NULL);
    VESK_ASSERT(m_lStreams == NULL);
    IAudioServer::Shutdown();
    SafeRelease(m_pdListener);
    if (m_pdSound != nullptr)
    {
        if (m_SavedSpeakerConfig != -1)
            m_pdSound->SetSpeakerConfig(uint32_t(m_SavedSpeakerConfig));
        m_SavedSpeakerConfig = -1;
        // Release returns the references that remain; anything but zero means some object still
        // holds the device.
        const uint32_t left = m_pdSound->Release();
        VESK_ASSERT_TEXT(left == 0, "m_pdSound->Release() == 0");
        m_pdSound = nullptr;
    }
    AudioStreamBase::ShutdownStreamThread();
}

// Gives null without a device listener or when the allocation fails. Each object made here writes
// to the same device listener.
IAudioListener* AudioServerDS7::NewListener()
{
    if (m_pdListener == nullptr)
        return nullptr;
    return VESK_NEW("Vesk::AudioServerDS7::NewListener")(std::nothrow) AudioListenerDS7(m_pdListener);
}

bool AudioServerDS7::Compact()
{
    return m_pdSound != nullptr && SUCCEEDED(m_pdSound->Compact());
}

// Only stores the algorithm. LoadSound reads it when it creates a 3D buffer, so sounds already
// loaded keep the one they were made with. An unknown mode changes nothing.
void AudioServerDS7::SetOutputMode(int32_t mode)
{
    switch (mode)
    {
    case 0:
        m_3DAlgorithm = GUID_NULL;
        break;
    case 1:
        m_3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
        break;
    case 2:
        m_3DAlgorithm = DS3DALG_HRTF_LIGHT;
        break;
    case 3:
        m_3DAlgorithm = DS3DALG_HRTF_FULL;
        break;
    default:
        break;
    }
}

int32_t AudioServerDS7::GetOutputMode()
{
    if (m_3DAlgorithm == DS3DALG_NO_VIRTUALIZATION)
        return 1;
    if (m_3DAlgorithm == DS3DALG_HRTF_LIGHT)
        return 2;
    if (m_3DAlgorithm == DS3DALG_HRTF_FULL)
        return 3;
    return 0;
}

// The frame step: sends the listener's parameters if they changed, then those of the playing
// sounds, recomputes distance volumes and commits all deferred settings together at the end.
void AudioServerDS7::Update3D(float timeStep)
{
    IAudioServer::Update3D(timeStep);
    // Set when the listener was sent. Every playing 3D sound then needs a new distance volume,
    // even one that has not moved itself.
    bool committed = false;
    float lx = 0.0f, ly = 0.0f, lz = 0.0f;
    if (auto* listener = static_cast<AudioListenerDS7*>(m_Listener))
    {
        if (Differs(listener->GetDistanceFactor(), GetDistanceFactor()) || listener->m_Changed != 0)
        {
            listener->SetDistanceFactor(GetDistanceFactor());
            // Doppler and rolloff are forced to these values before each commit, so other values
            // set on the listener do not reach the device through this path.
            listener->SetDopplerFactor(1.0f);
            listener->SetRolloffFactor(0.1f);
            listener->Commit(true);
            // Cleared after the commit, because the setters just above may have set the mark
            // again.
            listener->m_Changed = 0;
            committed = true;
        }
        listener->GetPosition(&lx, &ly, &lz);
    }
    {
        // Held for the whole walk, so the list of playing sounds must only be changed under the
        // same lock.
        CriticalSectionGuard guard(m_Lock);
        for (ISound* s = m_lPlaySounds; s != nullptr; s = s->m_lPlayNext)
        {
            if (!committed && s->m_3DChanged == 0)
                continue;
            if (s->m_3DChanged != 0)
                s->Commit3D(true);
            // Sounds without the 3D flag have no distance volume and keep the one they were given.
            if ((s->m_Flags & SOUND_3D) == 0)
                continue;
            float x = 0.0f, y = 0.0f, z = 0.0f, minimum = 0.0f, maximum = 0.0f;
            s->GetPosition(&x, &y, &z);
            s->GetMinMaxDistance(&minimum, &maximum);
            // Linear fall-off between the two distances: with minimum 10 and maximum 110, a sound
            // 60 away gets 0.5. The clamp gives 1 inside the minimum and 0 beyond the maximum. A
            // range under 0.01 keeps 1 and avoids dividing by almost nothing.
            float attenuation = 1.0f;
            if (maximum - minimum >= 0.01f)
            {
                const float distance = std::sqrt((x - lx) * (x - lx) + (y - ly) * (y - ly) + (z - lz) * (z - lz));
                attenuation = std::clamp(1.0f - (distance - minimum) / (maximum - minimum), 0.0f, 1.0f);
            }
            s->m_DistanceAttenuation = attenuation;
            // Clamped because SetVolume rejects values outside 0 to 1. The product goes to the
            // device while m_Volume stays the base level, so the attenuation does not build up
            // from frame to frame.
            s->SetVolume(std::clamp(s->m_Volume * attenuation * s->m_OwnerFactor, 0.0f, 1.0f));
        }
    }
    // Applies the deferred listener and sound settings at one moment, so the mixer does not hear a
    // new listener with old sound positions.
    if (m_pdListener != nullptr)
        m_pdListener->CommitDeferredSettings();
}

ISound* AudioServerDS7::New_Sound()
{
    return VESK_NEW("Vesk::AudioServerDS7::New_Sound")(std::nothrow) SoundDS7(this);
}

IAudioStream* AudioServerDS7::New_AudioStream()
{
    return VESK_NEW("Vesk::AudioServerDS7::New_AudioStream")(std::nothrow) AudioStreamDS7(this);
}

// --- SoundDS7 ---------------------------------------------------------------------------------

SoundDS7::SoundDS7(AudioServerDS7* server) : ISound(server)
{
    Default3D();
    // Default3D marks the block as changed, but a new sound has no device buffer to send it to
    // yet.
    m_3DChanged = 0;
}

SoundDS7::~SoundDS7()
{
    VESK_ASSERT(m_nRefCount == 0);
    ReleaseBuffer();
}

// Resets the whole parameter block, including position and velocity. Full 360 degree cones make
// the sound equally loud in all directions, and the huge maximum distance leaves practically no
// distance fall-off.
void SoundDS7::Default3D()
{
    m_3D = DS3DBUFFER{};
    m_3D.dwSize = sizeof(DS3DBUFFER);
    m_3D.dwInsideConeAngle = 360;
    m_3D.dwOutsideConeAngle = 360;
    m_3D.vConeOrientation = {0.0f, 0.0f, -1.0f};
    m_3D.lConeOutsideVolume = 0;
    m_3D.flMinDistance = 1.0f;
    m_3D.flMaxDistance = 1e9f;
    m_3D.dwMode = DS3DMODE_NORMAL;
    // The next Update3D sends the defaults if the sound is playing then.
    m_3DChanged = 1;
}

void SoundDS7::ReleaseBuffer()
{
    SafeRelease(m_pdSound3D);
    SafeRelease(m_pdSoundBuffer);
}

// The base class is told only after the device has accepted the start, so a failed start does not
// count as playing there.
bool SoundDS7::Play(bool loop)
{
    if (m_pdSoundBuffer == nullptr)
        return false;
    if (FAILED(m_pdSoundBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)))
        return false;
    ISound::Play(loop);
    return true;
}

void SoundDS7::Stop(bool deferred)
{
    if (m_pdSoundBuffer == nullptr)
        return;
    m_pdSoundBuffer->Stop();
    ISound::Stop(deferred);
}

// Reads the level back from the device, so the result includes distance attenuation. It is also 0
// when there is no buffer or no volume control, not just when the sound is silent.
float SoundDS7::GetVolume()
{
    int32_t attenuation = 0;
    if (m_pdSoundBuffer == nullptr || (m_Flags & SOUND_CTRLVOLUME) == 0 ||
        FAILED(m_pdSoundBuffer->GetVolume(&attenuation)))
        return 0.0f;
    return DSLevelOf(attenuation);
}

bool SoundDS7::SetVolume(float volume)
{
    // Written as a negated range test so that NaN is rejected too.
    if (!(volume >= 0.0f && volume <= 1.0f))
        return false;
    if (m_pdSoundBuffer == nullptr || (m_Flags & SOUND_CTRLVOLUME) == 0)
        return false;
    return SUCCEEDED(m_pdSoundBuffer->SetVolume(DSVolumeOf(volume)));
}

// Sends all 3D parameters in one call and drops the change mark whatever the device answers.
// Without a 3D interface it returns false and leaves the mark set; with nothing changed it returns
// true without a device call.
bool SoundDS7::Commit3D(bool deferred)
{
    if (m_pdSound3D == nullptr)
        return false;
    if (m_3DChanged == 0)
        return true;
    const HRESULT hr = m_pdSound3D->SetAllParameters(&m_3D, deferred ? DS3D_DEFERRED : DS3D_IMMEDIATE);
    m_3DChanged = 0;
    return SUCCEEDED(hr);
}

bool SoundDS7::IsDevicePlaying()
{
    uint32_t status = 0;
    return m_pdSoundBuffer != nullptr && SUCCEEDED(m_pdSoundBuffer->GetStatus(&status)) &&
           (status & DSBSTATUS_PLAYING) != 0;
}

bool SoundDS7::SetPlayPosition(float seconds)
{
    if (m_pdSoundBuffer == nullptr)
        return false;
    // Times past the end wrap around: 10 seconds into a 4 second sound becomes 2. Negative times
    // end up at byte 0 below.
    if (m_Length > 0.0f && seconds > m_Length)
        seconds = std::fmod(seconds, m_Length);
    const uint32_t position = uint32_t(std::max(0.0f, m_BytesPerSecond * seconds));
    return SUCCEEDED(m_pdSoundBuffer->SetCurrentPosition(position));
}

float SoundDS7::GetPlayPosition()
{
    uint32_t play = 0, write = 0;
    if (m_pdSoundBuffer == nullptr || m_BytesPerSecond <= 0.0f || FAILED(m_pdSoundBuffer->GetCurrentPosition(&play, &write)))
        return 0.0f;
    // At 176400 bytes per second, a play cursor at byte 88200 gives 0.5 seconds.
    return float(play) / m_BytesPerSecond;
}

bool SoundDS7::SetFrequency(uint32_t hertz)
{
    return m_pdSoundBuffer != nullptr && SUCCEEDED(m_pdSoundBuffer->SetFrequency(hertz));
}

uint32_t SoundDS7::GetFrequency()
{
    uint32_t hertz = 0;
    if (m_pdSoundBuffer == nullptr || FAILED(m_pdSoundBuffer->GetFrequency(&hertz)))
        return 0;
    return hertz;
}

// Like the other plain 3D setters, this only stores the value and marks it; the device gets it
// from Commit3D.
void SoundDS7::SetPosition(float x, float y, float z)
{
    // The comma joins both assignments into one statement, so the mark too is set only when the
    // position differs.
    if (Differs(m_3D.vPosition, x, y, z))
        m_3D.vPosition = {x, y, z}, m_3DChanged = 1;
}

void SoundDS7::GetPosition(float* x, float* y, float* z)
{
    Out(m_3D.vPosition, x, y, z);
}

void SoundDS7::SetVelocity(float x, float y, float z)
{
    if (Differs(m_3D.vVelocity, x, y, z))
        m_3D.vVelocity = {x, y, z}, m_3DChanged = 1;
}

void SoundDS7::GetVelocity(float* x, float* y, float* z)
{
    Out(m_3D.vVelocity, x, y, z);
}

void SoundDS7::SetOrientation(float x, float y, float z)
{
    if (Differs(m_3D.vConeOrientation, x, y, z))
        m_3D.vConeOrientation = {x, y, z}, m_3DChanged = 1;
}

void SoundDS7::GetOrientation(float* x, float* y, float* z)
{
    Out(m_3D.vConeOrientation, x, y, z);
}

void SoundDS7::SetMinMaxDistance(float minimum, float maximum)
{
    if (!Differs(m_3D.flMinDistance, minimum) && !Differs(m_3D.flMaxDistance, maximum))
        return;
    m_3D.flMinDistance = minimum;
    m_3D.flMaxDistance = maximum;
    m_3DChanged = 1;
}

void SoundDS7::GetMinMaxDistance(float* minimum, float* maximum)
{
    if (minimum != nullptr)
        *minimum = m_3D.flMinDistance;
    if (maximum != nullptr)
        *maximum = m_3D.flMaxDistance;
}

// Hands the position to the device directly, without the change mark, so it does not by itself
// make Update3D recompute the distance volume. It is still deferred and is heard after the next
// CommitDeferredSettings.
void SoundDS7::SetPositionNow(float x, float y, float z)
{
    m_3D.vPosition = {x, y, z};
    if (m_pdSound3D != nullptr)
        m_pdSound3D->SetPosition(x, y, z, DS3D_DEFERRED);
}

void SoundDS7::SetVelocityNow(float x, float y, float z)
{
    m_3D.vVelocity = {x, y, z};
    if (m_pdSound3D != nullptr)
        m_pdSound3D->SetVelocity(x, y, z, DS3D_DEFERRED);
}

// The device takes whole degrees, so the fraction is cut off: 1 radian is stored as 57 and read
// back as about 0.995. The comparison uses the cut values, so a change that leaves both whole
// degrees the same sends nothing.
void SoundDS7::SetConeAngles(float inside, float outside)
{
    const uint32_t in = uint32_t(double(inside) / kPi * 180.0);
    const uint32_t out = uint32_t(double(outside) / kPi * 180.0);
    if (in == m_3D.dwInsideConeAngle && out == m_3D.dwOutsideConeAngle)
        return;
    m_3D.dwInsideConeAngle = in;
    m_3D.dwOutsideConeAngle = out;
    m_3DChanged = 1;
}

void SoundDS7::GetConeAngles(float* inside, float* outside)
{
    if (inside != nullptr)
        *inside = float(double(m_3D.dwInsideConeAngle) * kPi / 180.0);
    if (outside != nullptr)
        *outside = float(double(m_3D.dwOutsideConeAngle) * kPi / 180.0);
}

void SoundDS7::SetConeOuterVolume(float volume)
{
    // The given level is kept as it is, because the conversion below rounds it and clamps values
    // above 1.
    m_ConeOuterVolume = volume;
    const int32_t attenuation = DSVolumeOf(volume);
    if (attenuation == m_3D.lConeOutsideVolume)
        return;
    m_3D.lConeOutsideVolume = attenuation;
    m_3DChanged = 1;
}

// Decodes a whole file into a new static or effect buffer. The old buffer goes first, so after a
// failure the sound has none; name, flags and length are written only once everything has
// succeeded.
bool SoundDS7::LoadSound(const char* fileName, uint32_t flags)
{
    ReleaseBuffer();
    IDirectSound8* device = Server() != nullptr ? Server()->GetDevice() : nullptr;
    if (fileName == nullptr || device == nullptr)
        return false;
    StreamDecoder* decoder = StreamDecoder::GetDecoder(fileName);
    if (decoder == nullptr)
        return false;
    // Deletes the decoder on each way out of the function, including the early returns.
    struct Deleter
    {
        StreamDecoder* d;
        ~Deleter() { VESK_DELETE("Vesk::SoundDS7::LoadSound", d); }
    } deleter{decoder};
    if (!decoder->Open(fileName))
        return false;
    const uint32_t size = decoder->GetSize();
    // Outside DirectSound's size limits no buffer can be created. Sounds flagged as not duplicated
    // must also have at least 150 bytes.
    if (size < DSBSIZE_MIN || size > DSBSIZE_MAX || ((flags & SOUND_NODUPLICATE) != 0 && size < 150))
        return false;
    // A local copy, because the description points to it and it must live until the buffer is
    // created.
    const WAVEFORMATEX format = decoder->GetFormat();
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSCapsOf(flags);
    desc.dwBufferBytes = size;
    desc.lpwfxFormat = &format;
    // DirectSound accepts an algorithm only together with 3D control, so otherwise the field stays
    // zero.
    if ((flags & SOUND_3D) != 0)
        desc.guid3DAlgorithm = Server()->Get3DAlgorithm();
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(device->CreateSoundBuffer(&desc, &buffer, nullptr)))
        return false;
    const HRESULT hr = buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_pdSoundBuffer));
    // The queried interface has its own reference; the first one is no longer needed, even if the
    // query failed.
    buffer->Release();
    if (FAILED(hr))
    {
        m_pdSoundBuffer = nullptr;
        return false;
    }
    VESK_ASSERT(m_pdSoundBuffer);
    if ((flags & SOUND_3D) != 0)
    {
        if (FAILED(m_pdSoundBuffer->QueryInterface(IID_IDirectSound3DBuffer8, reinterpret_cast<void**>(&m_pdSound3D))))
        {
            m_pdSound3D = nullptr;
            ReleaseBuffer();
            return false;
        }
        VESK_ASSERT(m_pdSound3D);
        // Loading a 3D sound discards any position, cone or distances set earlier, so callers set
        // them after the load.
        Default3D();
    }
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    if (FAILED(m_pdSoundBuffer->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER)))
    {
        ReleaseBuffer();
        return false;
    }
    if (!DecodeAll(decoder, static_cast<uint8_t*>(part1), bytes1))
    {
        // The lock must be given back before the buffer is released.
        m_pdSoundBuffer->Unlock(part1, bytes1, part2, bytes2);
        ReleaseBuffer();
        return false;
    }
    if (part2 != nullptr && bytes2 > 0)
        DecodeAll(decoder, static_cast<uint8_t*>(part2), bytes2); // a failed read ends this part
    if (FAILED(m_pdSoundBuffer->Unlock(part1, bytes1, part2, bytes2)))
    {
        ReleaseBuffer();
        return false;
    }
    // The fallback of 1 keeps the division below and the one in GetPlayPosition defined. A file of
    // 352800 bytes at 176400 bytes per second gives a length of 2 seconds.
    m_BytesPerSecond = format.nAvgBytesPerSec > 0 ? float(format.nAvgBytesPerSec) : 1.0f;
    m_Length = float(size) / m_BytesPerSecond;
    m_Name = fileName;
    m_Flags = flags;
    return true;
}

// Gives the target a second device buffer over the same sample memory, with its own play cursor
// and volume. The target must be a SoundDS7. Its old buffer is replaced only after all the needed
// interfaces have been obtained.
bool SoundDS7::Duplicate(ISound* target)
{
    if (!ISound::Duplicate(target) || m_pdSoundBuffer == nullptr)
        return false;
    auto* copy = static_cast<SoundDS7*>(target);
    IDirectSound8* device = Server() != nullptr ? Server()->GetDevice() : nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    if (device == nullptr || FAILED(device->DuplicateSoundBuffer(m_pdSoundBuffer, &buffer)))
        return false;
    IDirectSoundBuffer8* buffer8 = nullptr;
    IDirectSound3DBuffer8* buffer3D = nullptr;
    HRESULT hr = buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer8));
    if (SUCCEEDED(hr) && (m_Flags & SOUND_3D) != 0)
        hr = buffer->QueryInterface(IID_IDirectSound3DBuffer8, reinterpret_cast<void**>(&buffer3D));
    buffer->Release();
    if (FAILED(hr))
    {
        SafeRelease(buffer8);
        return false;
    }
    copy->ReleaseBuffer();
    copy->m_pdSoundBuffer = buffer8;
    copy->m_pdSound3D = buffer3D;
    // The copy starts with default 3D parameters; those of the source are not carried over.
    if ((m_Flags & SOUND_3D) != 0)
        copy->Default3D();
    return true;
}

// --- AudioStreamDS7 ---------------------------------------------------------------------------

AudioStreamDS7::~AudioStreamDS7()
{
    SafeRelease(m_pdBuffer);
}

bool AudioStreamDS7::IsPlaying()
{
    uint32_t status = 0;
    return m_pdBuffer != nullptr && SUCCEEDED(m_pdBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0;
}

// Makes the looping buffer of a stream and has the device signal the stream's event as playback
// passes the end of each block. The event must exist beforehand, and the blocks must fit into
// bufferBytes.
bool AudioStreamDS7::CreateSoundBuffers(const WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t notifyBytes)
{
    VESK_ASSERT(m_RefAudio);
    SafeRelease(m_pdBuffer);
    auto* server = static_cast<AudioServerDS7*>(m_RefAudio);
    IDirectSound8* device = server != nullptr ? server->GetDevice() : nullptr;
    if (device == nullptr)
        return false;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    // The position-notify capability is required for the notification interface queried below.
    desc.dwFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = bufferBytes;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(device->CreateSoundBuffer(&desc, &buffer, nullptr)))
        return false;
    IDirectSoundNotify8* notify = nullptr;
    HRESULT hr = buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_pdBuffer));
    if (SUCCEEDED(hr))
        hr = buffer->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify));
    buffer->Release();
    if (FAILED(hr))
    {
        SafeRelease(m_pdBuffer);
        return false;
    }
    VESK_ASSERT_TEXT(m_hStreamEvent != nullptr, "m_hStreamEvent!=NULL");
    DSBPOSITIONNOTIFY positions[NUM_NOTIFICATIONS];
    // Each mark lies on the last byte of its block: with 1000 byte blocks they are 999, 1999 and
    // so on. All of them signal one event, so the event alone does not tell which block ended.
    for (uint32_t k = 0; k < NUM_NOTIFICATIONS; ++k)
        positions[k] = {(k + 1) * notifyBytes - 1, m_hStreamEvent};
    hr = notify->SetNotificationPositions(NUM_NOTIFICATIONS, positions);
    notify->Release();
    if (FAILED(hr))
    {
        LogPrintf("WARNING: Failed to SetNotificationPositions, code (0x%X)", uint32_t(hr));
        return false;
    }
    return true;
}

void AudioStreamDS7::ReleaseSoundBuffers()
{
    if (m_pdBuffer == nullptr)
        return;
    if (IsPlaying())
        m_pdBuffer->Stop();
    SafeRelease(m_pdBuffer);
}

// True means the buffer is usable, not that it still holds its audio: DirectSound does not bring
// back the contents of a lost buffer, so they must be written again.
bool AudioStreamDS7::RestoreBuffers()
{
    uint32_t status = 0;
    if (m_pdBuffer == nullptr || FAILED(m_pdBuffer->GetStatus(&status)))
        return false;
    if ((status & DSBSTATUS_BUFFERLOST) == 0)
        return true;
    for (uint32_t tries = 0; tries < AudioServerDS7::MAX_RESTORE_TRIES; ++tries)
    {
        const HRESULT hr = m_pdBuffer->Restore();
        if (hr == DS_OK)
            return true;
        // Only this result waits before the next try; other errors are retried at once until the
        // tries run out.
        if (hr == AudioServerDS7::RESTORE_RETRY_LATER)
            os::Sleep(10);
    }
    return false;
}

void AudioStreamDS7::SetBufferVolume(float volume)
{
    if (m_pdBuffer == nullptr)
        return;
    // Shapes the level logarithmically before DSVolumeOf: 1 stays 1, 0.25 becomes about 0.7 and
    // 0.01 becomes 0.
    float a = 0.5f * std::log10(100.0f * volume);
    // Catches the negative results below 0.01, the minus infinity of a zero volume and the NaN of
    // a negative one.
    if (!(a >= 0.0f))
        a = 0.0f;
    m_pdBuffer->SetVolume(DSVolumeOf(std::min(a, 1.0f)));
}

bool AudioStreamDS7::PlayBuffer()
{
    if (m_pdBuffer == nullptr)
        return false;
    if (IsPlaying())
        return true;
    // Looping, because the stream is one ring whose blocks are rewritten while it plays.
    return SUCCEEDED(m_pdBuffer->Play(0, 0, DSBPLAY_LOOPING));
}

bool AudioStreamDS7::StopBuffer()
{
    if (m_pdBuffer == nullptr)
        return false;
    if (!IsPlaying())
        return true;
    return SUCCEEDED(m_pdBuffer->Stop());
}

// Moves only the cursor; the old samples stay in the buffer until they are overwritten.
bool AudioStreamDS7::ResetBuffers()
{
    return m_pdBuffer != nullptr && SUCCEEDED(m_pdBuffer->SetCurrentPosition(0));
}

bool AudioStreamDS7::GetCurrentPosition(uint32_t* position)
{
    uint32_t write = 0;
    return m_pdBuffer != nullptr && position != nullptr && SUCCEEDED(m_pdBuffer->GetCurrentPosition(position, &write));
}

// A range that runs past the end of the ring comes back in two pieces: 2000 bytes from offset 3000
// of a 4000 byte buffer give 1000 at the end and 1000 at the start. Otherwise the second piece is
// null. The result is written only on success.
bool AudioStreamDS7::Lock(uint32_t offset, uint32_t bytes, AudioStreamLock* lock)
{
    if (m_pdBuffer == nullptr || lock == nullptr)
        return false;
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    if (FAILED(m_pdBuffer->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0)))
        return false;
    lock->Part1 = static_cast<uint8_t*>(part1);
    lock->Bytes1 = bytes1;
    lock->Part2 = static_cast<uint8_t*>(part2);
    lock->Bytes2 = bytes2;
    return true;
}

// Needs the same pointers and sizes that Lock returned, so the caller passes that record back
// unchanged.
bool AudioStreamDS7::Unlock(const AudioStreamLock& lock)
{
    return m_pdBuffer != nullptr && SUCCEEDED(m_pdBuffer->Unlock(lock.Part1, lock.Bytes1, lock.Part2, lock.Bytes2));
}

// --- AudioListenerDS7 -------------------------------------------------------------------------

AudioListenerDS7::AudioListenerDS7(IDirectSound3DListener8* listener) : m_pdListener(listener)
{
    // Starts at the origin, looking along +Z with +Y up. These values reach the device only
    // through Commit.
    m_Parameters.dwSize = sizeof(DS3DLISTENER);
    m_Parameters.vOrientFront = {0.0f, 0.0f, 1.0f};
    m_Parameters.vOrientTop = {0.0f, 1.0f, 0.0f};
    m_Parameters.flDistanceFactor = 1.0f;
    m_Parameters.flRolloffFactor = 1.0f;
    m_Parameters.flDopplerFactor = 1.0f;
}

// Shared by the vector setters. The mark makes the server's next Update3D send the whole block and
// recompute the playing 3D sounds.
void AudioListenerDS7::SetIfNew(DS3DVECTOR& v, float x, float y, float z)
{
    if (!Differs(v, x, y, z))
        return;
    v = {x, y, z};
    m_Changed = 1;
}

void AudioListenerDS7::SetDopplerFactor(float factor)
{
    if (!Differs(m_Parameters.flDopplerFactor, factor))
        return;
    m_Parameters.flDopplerFactor = factor;
    m_Changed = 1;
}

void AudioListenerDS7::SetRolloffFactor(float factor)
{
    if (!Differs(m_Parameters.flRolloffFactor, factor))
        return;
    m_Parameters.flRolloffFactor = factor;
    m_Changed = 1;
}

void AudioListenerDS7::SetVelocity(float x, float y, float z)
{
    SetIfNew(m_Parameters.vVelocity, x, y, z);
}

void AudioListenerDS7::SetPosition(float x, float y, float z)
{
    SetIfNew(m_Parameters.vPosition, x, y, z);
}

void AudioListenerDS7::SetOrientFront(float x, float y, float z)
{
    SetIfNew(m_Parameters.vOrientFront, x, y, z);
}

void AudioListenerDS7::SetOrientTop(float x, float y, float z)
{
    SetIfNew(m_Parameters.vOrientTop, x, y, z);
}

void AudioListenerDS7::GetVelocity(float* x, float* y, float* z)
{
    Out(m_Parameters.vVelocity, x, y, z);
}

void AudioListenerDS7::GetPosition(float* x, float* y, float* z)
{
    Out(m_Parameters.vPosition, x, y, z);
}

void AudioListenerDS7::GetOrientFront(float* x, float* y, float* z)
{
    Out(m_Parameters.vOrientFront, x, y, z);
}

void AudioListenerDS7::GetOrientTop(float* x, float* y, float* z)
{
    Out(m_Parameters.vOrientTop, x, y, z);
}

// Sends the block only while this listener is the current one, so several listener objects do not
// overwrite each other on the shared device listener. It does not clear m_Changed; Update3D does
// that.
bool AudioListenerDS7::Commit(bool deferred)
{
    VESK_ASSERT(m_pdListener);
    if (m_Current == 0 || m_pdListener == nullptr)
        return false;
    return SUCCEEDED(m_pdListener->SetAllParameters(&m_Parameters, deferred ? DS3D_DEFERRED : DS3D_IMMEDIATE));
}

} // namespace Vesk
