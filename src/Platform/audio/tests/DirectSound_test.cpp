// The DirectSound-shaped device mixed headless on the stepped clock: its levels and primary
// format, buffers that play out or loop with their cursor and notifications, writes into a
// playing buffer, volume, pan and frequency, lost buffers, duplicates, the device's release, and
// 3D buffers placed by direction and distance with deferred settings and Doppler.
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/DirectSound.h"
#include "Platform/audio/DirectSoundTestHooks.h"
#include "Platform/os/Os.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace Vesk::audio
{
namespace
{

// Puts a device on a headless output whose time moves just when a test calls Step, so each
// expectation can be worked out to the frame. Make creates and fills a buffer and keeps it in a
// shared list that TearDown releases before the device. Out switches on capture and must come
// before the steps a test wants to hear; Channel then picks one speaker out of the captured mix.
// Levels reads the gains straight from the voice, so level tests need no steps. The derived 3D
// fixture adds a listener and a playing 3D buffer on the same device.
class DirectSoundDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both switches come before the device is created, so that it opens on the headless output
        // with the stepped clock.
        SetForceHeadlessAudio(true);
        SetHeadlessClock(HeadlessClock::Stepped);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
        // Buffer creation is refused until a level is set, and setting the primary format needs at
        // least this one.
        ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override
    {
        // Every pointer in the list holds one reference, including duplicates and primaries that
        // tests add by hand, so a test must not release those itself.
        for (IDirectSoundBuffer* b : buffers)
            b->Release();
        // A test that releases the device early sets the pointer to null, which keeps this from
        // releasing it twice.
        if (ds != nullptr)
            ds->Release();
        // The failure hooks and the two switches outlive the fixture, so they are put back for the
        // tests that follow.
        dstest::ClearFailures();
        SetHeadlessClock(HeadlessClock::RealTime);
        SetForceHeadlessAudio(false);
    }

    // A buffer of 44100 Hz 16-bit samples, all of one value.
    IDirectSoundBuffer* Make(uint32_t flags, uint32_t frames, uint16_t channels = 1, int16_t value = 8000)
    {
        const WAVEFORMATEX f = MakePcmFormat(channels, 44100, 16);
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = flags;
        d.dwBufferBytes = frames * f.nBlockAlign;
        d.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        if (b == nullptr)
            return nullptr;
        buffers.push_back(b);
        Fill(b, value);
        return b;
    }
    // Locks the whole buffer through the flag, so the zero size is not used. Starting at offset 0
    // nothing wraps and the first part covers everything. The value goes into every sample,
    // whatever the channel count.
    static void Fill(IDirectSoundBuffer* b, int16_t value)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
        for (uint32_t i = 0; i < n1 / 2; ++i)
            static_cast<int16_t*>(p1)[i] = value;
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // Finds the output of the current device and starts capturing. Frames stepped before the first
    // call are not there to be compared.
    HeadlessOutput* Out()
    {
        HeadlessOutput* out = GetHeadlessOutput(ds);
        EXPECT_NE(out, nullptr);
        if (out != nullptr)
            out->SetCapture(true);
        return out;
    }
    // The capture is interleaved, so channel c starts at index c and recurs every GetChannels()
    // samples: in stereo, channel 1 is samples 1, 3, 5 and so on.
    static std::vector<float> Channel(HeadlessOutput* out, uint32_t c)
    {
        const std::vector<float> all = out->GetCaptured();
        std::vector<float> v;
        for (size_t i = c; i < all.size(); i += out->GetChannels())
            v.push_back(all[i]);
        return v;
    }
    // The play cursor in bytes, not frames: for a mono 16-bit buffer, 441 frames played read as
    // 882.
    static uint32_t Cursor(IDirectSoundBuffer* b)
    {
        uint32_t play = 0, write = 0;
        EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
        return play;
    }
    static uint32_t Status(IDirectSoundBuffer* b)
    {
        uint32_t s = 0;
        EXPECT_EQ(b->GetStatus(&s), DS_OK);
        return s;
    }
    // The levels of a mono buffer's voice into the two speakers.
    static void Levels(IDirectSoundBuffer* b, float* left, float* right)
    {
        // Starting from -1 makes entries that were never written stand out, as no expected level
        // is negative.
        float m[2] = {-1.0f, -1.0f};
        IXAudio2SourceVoice* v = dstest::GetVoice(b);
        ASSERT_NE(v, nullptr);
        // One source channel into two speakers: entry 0 is the left gain, entry 1 the right.
        v->GetOutputMatrix(nullptr, 1, 2, m);
        float volume = 0.0f;
        v->GetVolume(&volume);
        *left = m[0] * volume;
        *right = m[1] * volume;
    }

    IDirectSound8* ds = nullptr;
    std::vector<IDirectSoundBuffer*> buffers;
};

// What a full-volume 16-bit sample of 8000 becomes in the float mix: 8000 / 32768, about 0.244.
const float kLevel = 8000.0f / 32768.0f;

TEST_F(DirectSoundDevice, LevelsPrimaryFormatAndSpeakers)
{
    // A second device is needed because the fixture's has already been given its cooperative
    // level.
    IDirectSound8* fresh = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &fresh, nullptr), DS_OK);
    const WAVEFORMATEX f = MakePcmFormat(1, 44100, 16);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 4410, 0, &f, GUID_NULL};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(fresh->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDCALL); // no level yet
    ASSERT_EQ(fresh->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    // The primary buffer brings no size or format of its own. The 3D flag is what lets it hand out
    // the listener below.
    DSBUFFERDESC pd{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, GUID_NULL};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(fresh->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    WAVEFORMATEX got{};
    ASSERT_EQ(primary->GetFormat(&got, sizeof(got), nullptr), DS_OK);
    // The format a primary buffer reports before anyone has set one.
    EXPECT_EQ(got.nSamplesPerSec, 22050u);
    EXPECT_EQ(got.wBitsPerSample, 8u);
    EXPECT_EQ(got.nChannels, 2u);
    const WAVEFORMATEX mono8 = MakePcmFormat(1, 44100, 8);
    // The normal level may read the primary format but not set it; the same call succeeds once the
    // level is raised.
    EXPECT_EQ(primary->SetFormat(&mono8), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(fresh->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    WAVEFORMATEX bad = mono8;
    // One channel of 8 bits takes 1 byte per frame, so a block alignment of 3 contradicts the
    // other fields.
    bad.nBlockAlign = 3;
    EXPECT_EQ(primary->SetFormat(&bad), DSERR_INVALIDPARAM);
    ASSERT_EQ(primary->SetFormat(&mono8), DS_OK);
    ASSERT_EQ(primary->GetFormat(&got, sizeof(got), nullptr), DS_OK);
    EXPECT_EQ(got.nChannels, 1u);
    IDirectSound3DListener8* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(&listener)), DS_OK);
    DS3DLISTENER l{};
    l.dwSize = sizeof(l);
    ASSERT_EQ(listener->GetAllParameters(&l), DS_OK);
    // A new listener looks along +z with +y up, which is why the 3D tests can take -x as left
    // without turning it first.
    EXPECT_EQ(l.vOrientFront.z, 1.0f);
    EXPECT_EQ(l.vOrientTop.y, 1.0f);
    EXPECT_EQ(l.flRolloffFactor, 1.0f);
    listener->Release();
    primary->Release();
    // A mono primary format mixes into one speaker whatever the configuration.
    ASSERT_EQ(fresh->SetSpeakerConfig(DSSPEAKER_5POINT1), DS_OK);
    // The primary buffer is already released here, so this also shows that its format stays with
    // the device.
    HeadlessOutput* out = GetHeadlessOutput(fresh);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetChannels(), 1u);
    EXPECT_EQ(out->GetSampleRate(), 44100u);
    fresh->Release();

    uint32_t config = 0;
    ASSERT_EQ(ds->GetSpeakerConfig(&config), DS_OK);
    EXPECT_EQ(config, DSSPEAKER_STEREO);
    EXPECT_EQ(ds->SetSpeakerConfig(0), DSERR_INVALIDPARAM);
    ASSERT_EQ(ds->SetSpeakerConfig(DSSPEAKER_5POINT1), DS_OK);
    ASSERT_EQ(ds->GetSpeakerConfig(&config), DS_OK);
    EXPECT_EQ(config, DSSPEAKER_5POINT1);
    // No primary format was set on this device, so the speaker configuration decides: 5.1 gives
    // six channels, where the other device stayed at one.
    EXPECT_EQ(Out()->GetChannels(), 6u);
    EXPECT_EQ(ds->Compact(), DS_OK);
}

TEST_F(DirectSoundDevice, BufferPlaysOutStopsAndSignalsItsStop)
{
    IDirectSoundBuffer* b = Make(DSBCAPS_CTRLPOSITIONNOTIFY, 1000);
    HeadlessOutput* out = Out();
    IDirectSoundNotify8* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify)), DS_OK);
    // The event stays signalled until it is reset, so it can be polled after the steps without
    // losing the signal.
    os::HANDLE stopped = os::CreateEvent(true, false);
    const DSBPOSITIONNOTIFY stop{DSBPN_OFFSETSTOP, stopped};
    ASSERT_EQ(notify->SetNotificationPositions(1, &stop), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING);
    EXPECT_EQ(notify->SetNotificationPositions(1, &stop), DSERR_INVALIDCALL); // not while playing
    // One step is 441 frames, 10 ms at 44100 Hz, and each frame is 2 bytes here.
    out->Step(1);
    EXPECT_EQ(Cursor(b), 441u * 2);
    // Three steps make 1323 frames, so the 1000-frame buffer runs out within the third. Playing
    // out puts the cursor back to 0, while an explicit Stop keeps it.
    out->Step(2);
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(Cursor(b), 0u);
    EXPECT_EQ(os::WaitForSingleObject(stopped, 0), os::WAIT_OBJECT_0);
    const std::vector<float> left = Channel(out, 0);
    ASSERT_EQ(left.size(), 3u * 441);
    // The first and the last frame of the buffer, then the first silent frame after it and the
    // last one captured: the end falls exactly on frame 1000.
    for (size_t i : {size_t(0), size_t(999)})
        EXPECT_FLOAT_EQ(left[i], kLevel) << i;
    for (size_t i : {size_t(1000), size_t(1322)})
        EXPECT_EQ(left[i], 0.0f) << i;
    notify->Release();
    os::CloseHandle(stopped);
}

TEST_F(DirectSoundDevice, LoopingBufferWrapsAndSignalsEachPositionPassed)
{
    IDirectSoundBuffer* b = Make(DSBCAPS_CTRLPOSITIONNOTIFY, 1000);
    HeadlessOutput* out = Out();
    IDirectSoundNotify8* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify)), DS_OK);
    os::HANDLE events[4];
    for (os::HANDLE& e : events)
        e = os::CreateEvent(true, false);
    // Bytes 199 (in the first pass), 1500 (the second), 1999 (the third) and stop.
    const DSBPOSITIONNOTIFY positions[4] = {
        {199, events[0]}, {1500, events[1]}, {1999, events[2]}, {DSBPN_OFFSETSTOP, events[3]}};
    // A 2000-byte buffer ends at byte 1999, so 2000 is the first offset refused.
    const DSBPOSITIONNOTIFY outside{2000, events[0]};
    EXPECT_EQ(notify->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
    ASSERT_EQ(notify->SetNotificationPositions(4, positions), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // Polls with a zero timeout and gives one digit per event in array order, so "1100" means that
    // the first two positions have been passed and the others not.
    auto set = [&] {
        std::string s;
        for (os::HANDLE e : events)
            s += os::WaitForSingleObject(e, 0) == os::WAIT_OBJECT_0 ? '1' : '0';
        return s;
    };
    out->Step(1);
    EXPECT_EQ(set(), "1000");
    out->Step(1);
    EXPECT_EQ(set(), "1100");
    out->Step(1); // frames 882..1323: round the end
    // 1323 frames less one round of 1000 leaves frame 323, byte 646.
    EXPECT_EQ(Cursor(b), (3u * 441 - 1000) * 2);
    EXPECT_EQ(set(), "1110");
    // Cleared by hand so that a second signal would show. The next step covers bytes 646 up to
    // 1528, which leaves out byte 199.
    os::ResetEvent(events[0]);
    out->Step(1); // frames 323..764 of the second round pass byte 199 no more
    EXPECT_EQ(set(), "0110");
    ASSERT_EQ(b->Stop(), DS_OK);
    // Stopping signals the stop event even though a looping buffer never plays out.
    EXPECT_EQ(set(), "0111");
    EXPECT_EQ(Cursor(b), (4u * 441 - 1000) * 2); // a stop keeps the position
    const std::vector<float> left = Channel(out, 0);
    // Every captured frame has the full level, so the wrap after frame 1000 leaves no gap.
    for (float v : left)
        ASSERT_FLOAT_EQ(v, kLevel);
    notify->Release();
    for (os::HANDLE e : events)
        os::CloseHandle(e);
}

TEST_F(DirectSoundDevice, WritesReachAPlayingBufferAndLocksComeInTwoParts)
{
    IDirectSoundBuffer* b = Make(0, 1000, 1, 0);
    HeadlessOutput* out = Out();
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Only 100 bytes lie between 1900 and the end at 2000; the other 200 wrap round to the start
    // and come back as the second part.
    ASSERT_EQ(b->Lock(1900, 300, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 200u);
    // Held apart from p1 and n1 because the refused locks below are handed those, and the final
    // unlock needs the values of this lock.
    void* start = nullptr;
    uint32_t all = 0;
    ASSERT_EQ(b->Lock(0, 0, &start, &all, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(all, 2000u);
    EXPECT_EQ(p2, start);
    EXPECT_EQ(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(start) + 1900);
    // Unlock takes back a pointer that a lock gave out; one byte further on is refused.
    EXPECT_EQ(b->Unlock(static_cast<uint8_t*>(start) + 1, 2000, nullptr, 0), DSERR_INVALIDPARAM);
    // An offset equal to the size is already outside, and so is a length above the size, even from
    // offset 0.
    EXPECT_EQ(b->Lock(2000, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 2002, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);

    ASSERT_EQ(b->Unlock(start, all, nullptr, 0), DS_OK);

    // Half a second of silence; what is written from the write cursor on is heard in time.
    IDirectSoundBuffer* loop = Make(0, 22050, 1, 0);
    ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    out->Step(1);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(loop->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 441u * 2);
    EXPECT_GT(write, play);
    // The flag replaces the offset 0 with the write cursor. The 882 bytes are 441 frames and lie
    // far from the end of the 44100-byte buffer, so filling the first part is enough.
    ASSERT_EQ(loop->Lock(0, 882, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
    for (uint32_t i = 0; i < n1 / 2; ++i)
        static_cast<int16_t*>(p1)[i] = 8000;
    ASSERT_EQ(loop->Unlock(p1, n1, p2, n2), DS_OK);
    out->Step(4);
    const std::vector<float> left = Channel(out, 0);
    // Capture and playback both began at frame 0 and the buffer has not wrapped after 2205 frames,
    // so a buffer frame and a captured frame have the same index. The written block must fill at
    // to at + 440 and nothing on either side.
    const uint32_t at = write / 2;
    EXPECT_EQ(left[at - 1], 0.0f);
    EXPECT_FLOAT_EQ(left[at], kLevel);
    EXPECT_FLOAT_EQ(left[at + 440], kLevel);
    EXPECT_EQ(left[at + 441], 0.0f);
}

TEST_F(DirectSoundDevice, VolumePanAndFrequency)
{
    IDirectSoundBuffer* plain = Make(0, 1000);
    // Each control must be asked for at creation; without its flag the setter refuses even values
    // that are in range.
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    IDirectSoundBuffer* b = Make(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, 1000);
    // Each value lies one step outside its range: volume goes up to 0, pan up to 10000, and
    // frequency starts at 100.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    struct Case
    {
        int32_t volume, pan;
        float left, right;
    } cases[] = {
        {0, 0, 1.0f, 1.0f},
        {-2000, 0, 0.1f, 0.1f},
        {0, -10000, 1.0f, 0.0f},
        {0, 600, std::pow(10.0f, -0.3f), 1.0f},
        {-10000, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        float left = 0.0f, right = 0.0f;
        Levels(b, &left, &right);
        EXPECT_NEAR(left, c.left, 1e-5f) << c.volume << " " << c.pan;
        EXPECT_NEAR(right, c.right, 1e-5f) << c.volume << " " << c.pan;
    }
    // Starts at a value GetVolume cannot report. The last case left the volume at -10000, which
    // must come back unchanged.
    int32_t volume = 1;
    ASSERT_EQ(b->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, -10000);
    uint32_t frequency = 0;
    ASSERT_EQ(b->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 44100u);
    ASSERT_EQ(b->SetFrequency(22050), DS_OK);
    float ratio = 0.0f;
    dstest::GetVoice(b)->GetFrequencyRatio(&ratio);
    // The voice plays at the set frequency over the buffer's own rate: 22050 / 44100.
    EXPECT_FLOAT_EQ(ratio, 0.5f);
    ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    ASSERT_EQ(b->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 44100u);
}

TEST_F(DirectSoundDevice, LostBufferRefusesUntilRestored)
{
    IDirectSoundBuffer* b = Make(0, 1000);
    HeadlessOutput* out = Out();
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    out->Step(1);
    // The second argument is the number of restores that fail first: two are refused, the third
    // succeeds, and the count comes to 3.
    dstest::ForceBufferLost(b, 2);
    // An exact comparison: the playing and looping bits must be gone as well. After the restore
    // the status is 0, so the buffer does not resume by itself.
    EXPECT_EQ(Status(b), DSBSTATUS_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    void* p1 = nullptr;
    uint32_t n1 = 0;
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DS_OK);
    EXPECT_EQ(dstest::GetRestoreCalls(b), 3u);
    EXPECT_EQ(Status(b), 0u);
    // The memory came back without its contents.
    out->ClearCaptured();
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    out->Step(1);
    EXPECT_EQ(out->GetCaptured()[0], 0.0f);
}

TEST_F(DirectSoundDevice, DuplicatesShareBytesAndTheDeviceTakesItsBuffersAlong)
{
    IDirectSoundBuffer* b = Make(DSBCAPS_CTRLVOLUME, 1000, 1, 0);
    HeadlessOutput* out = Out();
    IDirectSoundBuffer* copy = nullptr;
    ASSERT_EQ(ds->DuplicateSoundBuffer(b, &copy), DS_OK);
    buffers.push_back(copy);
    // Filled through the original after duplication: the copy can play 8000 only if both use the
    // same bytes.
    Fill(b, 8000);
    ASSERT_EQ(copy->SetVolume(-2000), DS_OK);
    ASSERT_EQ(copy->Play(0, 0, 0), DS_OK);
    // The bytes are shared but the state is not: the original stays stopped, and further down its
    // volume is still 0.
    EXPECT_EQ(Status(b), 0u);
    out->Step(1);
    // The copy's -2000 gives a gain of 0.1, so the mix holds about 0.0244.
    EXPECT_NEAR(Channel(out, 0)[10], 0.1f * kLevel, 1e-6f);
    int32_t volume = 1;
    ASSERT_EQ(b->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, 0);

    IDirectSoundBuffer* primary = nullptr;
    DSBUFFERDESC pd{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, GUID_NULL};
    ASSERT_EQ(ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    buffers.push_back(primary);
    IDirectSoundBuffer* none = nullptr;
    EXPECT_EQ(ds->DuplicateSoundBuffer(primary, &none), DSERR_INVALIDCALL);

    ds->Release();
    // Keeps TearDown from releasing the device again. The buffer objects are still referenced by
    // the list, so they can be called, but each call reports that its device is gone.
    ds = nullptr;
    uint32_t status = 0;
    EXPECT_EQ(copy->GetStatus(&status), DSERR_UNINITIALIZED);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_UNINITIALIZED);
    EXPECT_EQ(primary->SetVolume(0), DSERR_UNINITIALIZED);
}

TEST_F(DirectSoundDevice, CreationRefusesWhatItCannotPlay)
{
    const WAVEFORMATEX mono = MakePcmFormat(1, 44100, 16);
    const WAVEFORMATEX stereo = MakePcmFormat(2, 44100, 16);
    WAVEFORMATEX odd = mono;
    odd.wBitsPerSample = 12;
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    struct Case
    {
        uint32_t flags, bytes;
        const WAVEFORMATEX* format;
        GUID algorithm;
        HRESULT result;
    } cases[] = {
        {0, 4410, &mono, GUID_NULL, DS_OK},
        {DSBCAPS_CTRL3D, 4410, &mono, DS3DALG_HRTF_FULL, DS_OK},
        {0, 2, &mono, GUID_NULL, DSERR_INVALIDPARAM},
        {0, DSBSIZE_MAX + 1, &mono, GUID_NULL, DSERR_INVALIDPARAM},
        {0, 4410, nullptr, GUID_NULL, DSERR_INVALIDPARAM},
        {0, 4410, &odd, GUID_NULL, DSERR_INVALIDPARAM},
        {DSBCAPS_CTRL3D, 4410, &stereo, GUID_NULL, DSERR_INVALIDPARAM},
        {DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, 4410, &mono, GUID_NULL, DSERR_INVALIDPARAM},
        {DSBCAPS_CTRL3D, 4410, &mono, unknown, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases)
    {
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), c.flags, c.bytes, 0, c.format, c.algorithm};
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), c.result) << c.flags << " " << c.bytes;
        if (b != nullptr)
            b->Release();
    }
    // Interfaces the capabilities do not give.
    IDirectSoundBuffer* b = Make(0, 100);
    void* face = nullptr;
    EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer8, &face), E_NOINTERFACE);
    EXPECT_EQ(b->QueryInterface(IID_IDirectSoundNotify8, &face), E_NOINTERFACE);
    // The description below equals the first accepted row, so the injected error is the only
    // reason for it to fail.
    dstest::FailNext(dstest::Fail::CreateBuffer, DSERR_OUTOFMEMORY);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, 4410, 0, &mono, GUID_NULL};
    IDirectSoundBuffer* failed = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &failed, nullptr), DSERR_OUTOFMEMORY);
    EXPECT_EQ(failed, nullptr);
}

// Adds the listener, taken from a 3D primary buffer, and one current 3D buffer that Block and Gain
// work on. Make3D must therefore run before either of them.
class DirectSound3D : public DirectSoundDevice
{
protected:
    void SetUp() override
    {
        DirectSoundDevice::SetUp();
        DSBUFFERDESC pd{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, GUID_NULL};
        ASSERT_EQ(ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
        buffers.push_back(primary);
        ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(&listener)), DS_OK);
    }
    void TearDown() override
    {
        // The 3D interfaces go first, while the buffers and the device that the base class
        // releases still exist. A test that has released b3d itself must have set it to null.
        if (b3d != nullptr)
            b3d->Release();
        listener->Release();
        DirectSoundDevice::TearDown();
    }
    // Replaces the current buffer and its 3D interface, so the previous b3d has to be released
    // before a second call. Earlier buffers loop on until TearDown, which does not disturb Gain,
    // as it reads just the current voice.
    IDirectSound3DBuffer8* Make3D(uint32_t flags)
    {
        buffer = Make(DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | flags, 1000);
        EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer8, reinterpret_cast<void**>(&b3d)), DS_OK);
        EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        return b3d;
    }
    // Reads the current parameters and changes only position and distances, so velocity, cone and
    // mode keep their values when the block is set as a whole.
    DS3DBUFFER Block(float x, float minimum, float maximum)
    {
        DS3DBUFFER p{};
        p.dwSize = sizeof(p);
        EXPECT_EQ(b3d->GetAllParameters(&p), DS_OK);
        p.vPosition = {x, 0.0f, 0.0f};
        p.flMinDistance = minimum;
        p.flMaxDistance = maximum;
        return p;
    }
    // The root of the summed squares takes direction out of the result: a source wholly on the
    // left at half level gives (0.5, 0) and still reads 0.5.
    float Gain()
    {
        float left = 0.0f, right = 0.0f;
        Levels(buffer, &left, &right);
        return std::sqrt(left * left + right * right);
    }

    IDirectSoundBuffer* primary = nullptr;
    IDirectSound3DListener8* listener = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    IDirectSound3DBuffer8* b3d = nullptr;
};

TEST_F(DirectSound3D, DistanceModelFromMinimumToMaximum)
{
    struct Case
    {
        uint32_t flags;
        float x, minimum, maximum, rolloff, gain;
    } cases[] = {
        {0, -3.0f, 5.0f, 25.0f, 1.0f, 1.0f},
        {0, -10.0f, 5.0f, 25.0f, 1.0f, 0.5f},
        {0, 10.0f, 5.0f, 25.0f, 0.1f, 5.0f / 5.5f},
        {0, 30.0f, 5.0f, 25.0f, 1.0f, 0.2f}, // held from the maximum on
        {DSBCAPS_MUTE3DATMAXDISTANCE, 30.0f, 5.0f, 25.0f, 1.0f, 0.0f},
        {DSBCAPS_MUTE3DATMAXDISTANCE, 24.0f, 5.0f, 25.0f, 1.0f, 5.0f / 24.0f},
    };
    for (const Case& c : cases)
    {
        Make3D(c.flags);
        DS3DLISTENER l{};
        l.dwSize = sizeof(l);
        ASSERT_EQ(listener->GetAllParameters(&l), DS_OK);
        l.flRolloffFactor = c.rolloff;
        ASSERT_EQ(listener->SetAllParameters(&l, DS3D_IMMEDIATE), DS_OK);
        const DS3DBUFFER p = Block(c.x, c.minimum, c.maximum);
        ASSERT_EQ(b3d->SetAllParameters(&p, DS3D_IMMEDIATE), DS_OK);
        EXPECT_NEAR(Gain(), c.gain, 1e-4f) << c.x << " " << c.rolloff;
        // Make3D overwrites the pointer on the next round, and the null keeps TearDown from
        // releasing the last one twice.
        b3d->Release();
        b3d = nullptr;
    }
}

TEST_F(DirectSound3D, DirectionDeferredSettingsAndDoppler)
{
    Make3D(0);
    HeadlessOutput* out = Out();
    // To the left of a listener facing +z: louder on the left, in the mix too.
    DS3DBUFFER p = Block(-4.0f, 1.0f, 100.0f);
    ASSERT_EQ(b3d->SetAllParameters(&p, DS3D_IMMEDIATE), DS_OK);
    float left = 0.0f, right = 0.0f;
    Levels(buffer, &left, &right);
    EXPECT_GT(left, 2.0f * right);
    out->Step(1);
    const std::vector<float> l = Channel(out, 0), r = Channel(out, 1);
    EXPECT_GT(l[100], 2.0f * r[100]);

    // Deferred: nothing moves until the commit.
    ASSERT_EQ(b3d->SetPosition(4.0f, 0.0f, 0.0f, DS3D_DEFERRED), DS_OK);
    DS3DLISTENER turned{};
    turned.dwSize = sizeof(turned);
    ASSERT_EQ(listener->GetAllParameters(&turned), DS_OK);
    turned.vOrientFront = {0.0f, 0.0f, -1.0f}; // turned round: +x is now on the left
    ASSERT_EQ(listener->SetAllParameters(&turned, DS3D_DEFERRED), DS_OK);
    Levels(buffer, &left, &right);
    EXPECT_GT(left, 2.0f * right);
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    Levels(buffer, &left, &right);
    EXPECT_GT(left, 2.0f * right);
    // The louder side is the same before and after the commit, so the position read back is what
    // shows that the move went through.
    ASSERT_EQ(b3d->GetAllParameters(&p), DS_OK);
    EXPECT_EQ(p.vPosition.x, 4.0f);

    // Coming closer raises the pitch, going away lowers it.
    float ratio = 0.0f;
    // The source sits at x = 4 with the listener at the origin, so a negative x velocity
    // approaches it. The ratio is 343.5 / 313.5, about 1.096, and moving away gives 343.5 / 373.5,
    // about 0.920.
    ASSERT_EQ(b3d->SetVelocity(-30.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
    dstest::GetVoice(buffer)->GetFrequencyRatio(&ratio);
    EXPECT_NEAR(ratio, 343.5f / (343.5f - 30.0f), 1e-4f);
    ASSERT_EQ(b3d->SetVelocity(30.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
    dstest::GetVoice(buffer)->GetFrequencyRatio(&ratio);
    EXPECT_NEAR(ratio, 343.5f / (343.5f + 30.0f), 1e-4f);
}

} // namespace
} // namespace Vesk::audio
