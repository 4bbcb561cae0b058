// The back-end on the DirectSound-shaped device, on the stepped memory output: start-up with its
// primary format, failures and speaker configuration; output modes; level conversions and
// capabilities; sounds loaded, played, duplicated and placed, with the frame's distance
// attenuation; streams with their notifications, their sound and their lost buffers; the
// listener's changes and commits.
#include "Audio/AudioServerDS7.h"
#include "Audio/Sound2.h"
#include "AudioTestSupport.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/DirectSoundTestHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::test
{
namespace
{

using namespace audio;

// Runs the DirectSound-shaped back-end on a memory output that advances only when a test steps it,
// 441 frames (10 ms at 44100 Hz) per step. Sounds and streams come from small wave files generated
// for each test. Results are read back from the device's buffers and listener or from the captured
// samples, not only from the server's own fields. Start must run before a test loads, plays or
// captures anything, while the start-up tests call Init themselves. Device failures are planted
// with FailNext just before the call that should meet them.
class DS7Test : public ::testing::Test
{
public:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The suite and test names go into the name of the file set, so tests do not share their
        // wave files.
        files = std::make_unique<AudioFiles>(std::string(info->test_suite_name()) + "_" + info->name());
        server = static_cast<AudioServerDS7*>(AudioSystem::CreateAudioServer(1));
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when there may be no server.
        if (server != nullptr)
        {
            // Releasing takes the sound off the head of the server's list, which is what ends this
            // loop. Sounds and streams go first because their buffers belong to the device that
            // Shutdown closes.
            while (server->GetFirstSound() != nullptr)
                server->ReleaseSound(server->GetFirstSound());
            while (server->GetFirstStream() != nullptr)
                server->ReleaseStream(server->GetFirstStream());
            server->Shutdown();
            // Still null in the tests that never call Start.
            server->DestroyListener(listener);
            AudioSystem::DestroyAudioServer(server);
        }
        // A planted failure that no call has met would otherwise strike the next test.
        dstest::ClearFailures();
        files.reset();
    }
    void Start(uint32_t flags = 0)
    {
        // Configuration 2 with the default rate and no flags gives 44100 Hz, 16-bit stereo, which
        // the byte counts and sample indices in the tests rely on.
        ASSERT_TRUE(server->Init(nullptr, -1, 2, -1, flags));
        listener = server->NewListener();
        ASSERT_NE(listener, nullptr);
        server->SetListener(listener);
        out = GetHeadlessOutput(server->GetDevice());
        ASSERT_NE(out, nullptr);
        // Capture is switched on before anything plays, so index 0 of the captured data is the
        // first frame rendered after Start.
        out->SetCapture(true);
    }
    WAVEFORMATEX PrimaryFormat()
    {
        // DirectSound wants a primary buffer described with zero bytes and no format. Its format
        // is set separately, so reading it back shows what Init chose.
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, GUID_NULL};
        IDirectSoundBuffer* primary = nullptr;
        WAVEFORMATEX f{};
        EXPECT_EQ(server->GetDevice()->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        if (primary != nullptr)
        {
            EXPECT_EQ(primary->GetFormat(&f, sizeof(f), nullptr), DS_OK);
            primary->Release();
        }
        return f;
    }
    // A mono 44100 Hz file of one value.
    std::string Tone(const std::string& name, size_t frames, int16_t value = 8000)
    {
        return files->Pcm(name, 1, 44100, 16, Bytes(std::vector<int16_t>(frames, value)));
    }
    // Goes through the server by file name, so loading a name that is already loaded may give a
    // duplicate and not a fresh read.
    SoundDS7* Load(const std::string& name, uint32_t flags)
    {
        return static_cast<SoundDS7*>(server->CreateSound(name.c_str(), flags));
    }
    std::vector<float> Channel(uint32_t c)
    {
        const std::vector<float> all = out->GetCaptured();
        // Captured samples are interleaved: frame i of channel c stands at i * channels + c, so
        // frame 3 of the right channel in stereo is index 7.
        std::vector<float> v;
        for (size_t i = c; i < all.size(); i += out->GetChannels())
            v.push_back(all[i]);
        return v;
    }

    SteppedAudio stepped;
    std::unique_ptr<AudioFiles> files;
    AudioServerDS7* server = nullptr;
    IAudioListener* listener = nullptr;
    HeadlessOutput* out = nullptr;
};

TEST_F(DS7Test, InitSetsThePrimaryFormatFromRateAndFlags)
{
    // Flag 2 alone makes the format mono, flag 4 alone makes it 8-bit and 6 does both; a rate of
    // -1 becomes 44100.
    struct Case
    {
        int32_t rate;
        uint32_t flags;
        uint32_t expectRate;
        uint16_t channels, bits;
    } cases[] = {{-1, 0, 44100, 2, 16}, {-1, 6, 44100, 1, 8}, {48000, 2, 48000, 1, 16}, {22050, 4, 22050, 2, 8}};
    for (const Case& c : cases)
    {
        // Init is repeated on the same server without a Shutdown between, so it has to replace the
        // earlier device by itself.
        ASSERT_TRUE(server->Init(nullptr, c.rate, 0, -1, c.flags));
        const WAVEFORMATEX f = PrimaryFormat();
        EXPECT_EQ(f.nSamplesPerSec, c.expectRate);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        EXPECT_EQ(f.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(f.nAvgBytesPerSec, f.nBlockAlign * c.expectRate);
        // Speaker configuration 0 asks for no change, so no old setting is kept and the saved
        // value stays -1.
        EXPECT_EQ(server->GetSavedSpeakerConfig(), -1);
        EXPECT_NE(server->GetDeviceListener(), nullptr);
    }
}

TEST_F(DS7Test, InitFailuresAreLoggedAndLeaveNoDevice)
{
    struct Case
    {
        dstest::Fail what;
        const char* line;
    } cases[] = {
        {dstest::Fail::Create, "Failed to create sound device, code(0x88780078)"},
        {dstest::Fail::CooperativeLevel, "Failed to set cooperative level for sound device, code(0x88780078)"},
        {dstest::Fail::CreatePrimary, "Failed to set primary format, code(0x88780078)"},
        {dstest::Fail::SetFormat, "Failed to set primary format, code(0x88780078)"},
        {dstest::Fail::QueryListener, "Failed to set primary format, code(0x88780078)"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        dstest::FailNext(c.what, DSERR_NODRIVER);
        EXPECT_FALSE(server->Init(nullptr, -1, 2, -1, 0));
        EXPECT_TRUE(log.Has(c.line)) << log.All();
        EXPECT_EQ(server->GetDevice(), nullptr);
        EXPECT_EQ(server->GetDeviceListener(), nullptr);
        // With no device these calls must answer null and false and not reach for one.
        EXPECT_EQ(server->NewListener(), nullptr);
        EXPECT_FALSE(server->Compact());
    }
    // The speaker configuration only warns.
    LogCapture log;
    dstest::FailNext(dstest::Fail::GetSpeakerConfig, DSERR_GENERIC);
    // Both failures are armed for a single Init: setting the new configuration is still tried
    // after reading the old one has failed, hence two warnings and a successful start.
    dstest::FailNext(dstest::Fail::SetSpeakerConfig, DSERR_GENERIC);
    EXPECT_TRUE(server->Init(nullptr, -1, 7, -1, 0));
    EXPECT_TRUE(log.Has("WARNING: Failed to get speaker config"));
    EXPECT_TRUE(log.Has("WARNING: Failed to setup speaker config <7>"));
    EXPECT_EQ(server->GetSavedSpeakerConfig(), -1);
}

TEST_F(DS7Test, SpeakerConfigurationsAreSetAndTheOldOneKept)
{
    const struct
    {
        int32_t game;
        uint32_t device;
    } cases[] = {{1, DSSPEAKER_MONO},       {2, DSSPEAKER_STEREO},   {3, DSSPEAKER_STEREO},
                 {4, DSSPEAKER_QUAD},       {5, DSSPEAKER_HEADPHONE}, {6, DSSPEAKER_SURROUND},
                 {7, DSSPEAKER_5POINT1},    {8, DSSPEAKER_7POINT1},  {9, DSSPEAKER_5POINT1}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(server->Init(nullptr, -1, c.game, -1, 0));
        uint32_t config = 0;
        ASSERT_EQ(server->GetDevice()->GetSpeakerConfig(&config), DS_OK);
        EXPECT_EQ(config, c.device) << c.game;
        // Stays stereo even right after a pass that set mono, so a repeated Init must not mistake
        // the previous pass's setting for the user's old one.
        EXPECT_EQ(server->GetSavedSpeakerConfig(), int32_t(DSSPEAKER_STEREO));
    }
}

TEST_F(DS7Test, OutputModesLevelsAndCapabilities)
{
    server->SetOutputMode(2);
    EXPECT_EQ(server->GetOutputMode(), 2);
    EXPECT_TRUE(server->Get3DAlgorithm() == DS3DALG_HRTF_LIGHT);
    server->SetOutputMode(7);
    // A number that is no mode is ignored and the mode before it stays.
    EXPECT_EQ(server->GetOutputMode(), 2);
    server->SetOutputMode(3);
    EXPECT_EQ(server->GetOutputMode(), 3);
    server->SetOutputMode(0);
    EXPECT_EQ(server->GetOutputMode(), 0);

    const struct
    {
        float level;
        // The scale is linear over 5000 hundredths: (0.25 - 1) * 5000 = -3750. At zero and below
        // it drops straight to -10000, silence, instead of continuing from -5000.
        int32_t attenuation;
    } levels[] = {{1.0f, 0}, {0.5f, -2500}, {0.0f, -10000}, {-1.0f, -10000}, {0.25f, -3750}};
    for (const auto& c : levels)
        EXPECT_EQ(DSVolumeOf(c.level), c.attenuation) << c.level;
    EXPECT_FLOAT_EQ(DSLevelOf(-2500), 0.5f);
    // The way back follows the same line, 1 + a / 5000, but is held at zero: -10000 would
    // otherwise give -1.
    EXPECT_FLOAT_EQ(DSLevelOf(-10000), 0.0f);
    EXPECT_FLOAT_EQ(DSLevelOf(0), 1.0f);

    const struct
    {
        uint32_t flags, caps;
    } caps[] = {
        {0, DSBCAPS_CTRLVOLUME | DSBCAPS_LOCDEFER},
        {SOUND_3D, DSBCAPS_LOCSOFTWARE | DSBCAPS_STATIC | DSBCAPS_CTRL3D},
        {SOUND_CTRLPAN, DSBCAPS_LOCSOFTWARE | DSBCAPS_STATIC | DSBCAPS_CTRLPAN},
        {SOUND_CTRLPAN | SOUND_3D, DSBCAPS_LOCSOFTWARE | DSBCAPS_STATIC | DSBCAPS_CTRL3D},
        {SOUND_NODUPLICATE, DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLFX},
        {SOUND_CTRLFREQ | SOUND_CTRLVOLUME | SOUND_MUTEATMAX,
         DSBCAPS_LOCSOFTWARE | DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME |
             DSBCAPS_MUTE3DATMAXDISTANCE},
    };
    for (const auto& c : caps)
        EXPECT_EQ(DSCapsOf(c.flags), c.caps) << c.flags;
}

TEST_F(DS7Test, SoundsLoadPlayAndLeaveThePlayListWhenDone)
{
    Start();
    EXPECT_TRUE(server->Compact());
    const std::string tone = Tone("tone.wav", 1000);
    SoundDS7* s = Load(tone, SOUND_CTRLVOLUME);
    ASSERT_NE(s, nullptr);
    // Mono 16-bit at 44100 Hz is 88200 bytes a second, so the 2000 bytes of 1000 frames last about
    // 0.0227 seconds.
    EXPECT_FLOAT_EQ(s->m_BytesPerSecond, 88200.0f);
    EXPECT_FLOAT_EQ(s->m_Length, 2000.0f / 88200.0f);
    ASSERT_TRUE(s->SetVolume(0.5f));
    int32_t attenuation = 0;
    ASSERT_EQ(s->GetBuffer()->GetVolume(&attenuation), DS_OK);
    EXPECT_EQ(attenuation, -2500);
    EXPECT_FLOAT_EQ(s->GetVolume(), 0.5f);
    EXPECT_FALSE(s->SetVolume(1.5f)); // refused, not asserted
    ASSERT_TRUE(s->SetVolume(0.0f));
    ASSERT_EQ(s->GetBuffer()->GetVolume(&attenuation), DS_OK);
    EXPECT_EQ(attenuation, -10000);
    // Back to full level, since the captured samples are compared with the unscaled value 8000
    // below.
    ASSERT_TRUE(s->SetVolume(1.0f));

    ASSERT_TRUE(s->Play(false));
    EXPECT_TRUE(s->IsDevicePlaying());
    EXPECT_EQ(server->GetFirstPlaying(), s);
    // Three steps render 1323 frames, past the sound's 1000, so the device has stopped by itself.
    out->Step(3);
    EXPECT_FALSE(s->IsDevicePlaying());
    // The play list is tidied by the frame and not by the device: the finished sound stays listed
    // until this call.
    server->Update3D(0.03f);
    EXPECT_EQ(server->GetFirstPlaying(), nullptr);
    const std::vector<float> left = Channel(0);
    // Index 999 is the last sample of the file and 1000 the first silence after it, so nothing is
    // cut off or repeated.
    EXPECT_FLOAT_EQ(left[999], F(8000));
    EXPECT_EQ(left[1000], 0.0f);

    // A play position beyond the length is taken round it.
    ASSERT_TRUE(s->SetPlayPosition(s->m_Length + 500.0f / 44100.0f));
    EXPECT_NEAR(s->GetPlayPosition(), 500.0f / 44100.0f, 1e-4f);
    // Without volume control no level is set or read.
    SoundDS7* plain = Load(Tone("plain.wav", 1000), SOUND_3D);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->SetVolume(0.5f));
    EXPECT_EQ(plain->GetVolume(), 0.0f);
}

TEST_F(DS7Test, LoadsRefuseWhatTheBufferCannotHold)
{
    Start();
    EXPECT_EQ(Load("missing.wav", 0), nullptr);
    const std::string tiny = Tone("tiny.wav", 1); // 2 bytes
    EXPECT_EQ(Load(tiny, 0), nullptr);
    // 148 bytes are enough for a plain buffer; the same length is refused below once effects are
    // asked for, and one more frame makes the 150.
    const std::string short74 = Tone("short.wav", 74); // 148 bytes
    EXPECT_NE(Load(short74, SOUND_CTRLVOLUME), nullptr);
    // An effects buffer needs 150 bytes (another name: the first would be duplicated).
    EXPECT_EQ(Load(Tone("short2.wav", 74), SOUND_NODUPLICATE), nullptr);
    EXPECT_NE(Load(Tone("long2.wav", 75), SOUND_NODUPLICATE), nullptr);
    // The file itself is good here: failing to get the 3D interface fails the whole load, so no
    // sound without placement is returned.
    dstest::FailNext(dstest::Fail::Query3DBuffer, E_NOINTERFACE);
    EXPECT_EQ(Load(Tone("three.wav", 100), SOUND_3D), nullptr);
}

TEST_F(DS7Test, DuplicatesShareTheFileAndStartWithTheDefault3DBlock)
{
    Start();
    const std::string tone = Tone("dup.wav", 1000);
    SoundDS7* a = Load(tone, SOUND_3D | SOUND_CTRLVOLUME);
    ASSERT_NE(a, nullptr);
    // The first sound is moved and given a cone so that a copy which took over its block could be
    // told from one holding the defaults.
    a->SetPosition(3.0f, 0.0f, 0.0f);
    a->SetConeAngles(float(M_PI / 2), float(M_PI));
    std::remove(files->Path("dup.wav").c_str()); // a copy takes the loaded data, not the file
    SoundDS7* b = Load(tone, SOUND_3D | SOUND_CTRLVOLUME);
    ASSERT_NE(b, nullptr);
    // Puts the file back, because the third load below cannot copy and has to read it again.
    Tone("dup.wav", 1000);
    EXPECT_NE(b->GetBuffer(), a->GetBuffer());
    EXPECT_NE(b->Get3DBuffer(), nullptr);
    const DS3DBUFFER& block = b->Get3DBlock();
    EXPECT_EQ(block.vPosition.x, 0.0f);
    EXPECT_EQ(block.dwInsideConeAngle, 360u);
    EXPECT_EQ(block.vConeOrientation.z, -1.0f);
    EXPECT_EQ(block.flMaxDistance, 1e9f);
    // The copy starts marked, so its default block is sent to the device at the next commit even
    // if no setter is called.
    EXPECT_EQ(b->m_3DChanged, 1);
    // Radians are stored as whole degrees, pi / 2 as 90 and pi as 180, so the getter converts back
    // and is compared with a tolerance.
    EXPECT_EQ(a->Get3DBlock().dwInsideConeAngle, 90u);
    EXPECT_EQ(a->Get3DBlock().dwOutsideConeAngle, 180u);
    float inside = 0.0f, outside = 0.0f;
    a->GetConeAngles(&inside, &outside);
    EXPECT_NEAR(inside, M_PI / 2, 1e-6);
    dstest::FailNext(dstest::Fail::Duplicate, DSERR_OUTOFMEMORY);
    SoundDS7* c = Load(tone, SOUND_3D | SOUND_CTRLVOLUME); // loaded afresh when the copy fails
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->GetBuffer(), nullptr);
}

TEST_F(DS7Test, SettersMarkTheBlockOnlyForNewValues)
{
    Start();
    SoundDS7* s = Load(Tone("block.wav", 1000), SOUND_3D | SOUND_CTRLVOLUME);
    ASSERT_NE(s, nullptr);
    // A commit clears the mark; the setters after it then repeat the default values, which must
    // not raise it again.
    ASSERT_TRUE(s->Commit3D(false));
    EXPECT_EQ(s->m_3DChanged, 0);
    s->SetPosition(0.0f, 0.0f, 0.0f);
    s->SetMinMaxDistance(1.0f, 1e9f);
    s->SetConeAngles(2.0f * float(M_PI), 2.0f * float(M_PI));
    s->SetConeOuterVolume(1.0f); // 0 hundredths, as stored
    EXPECT_EQ(s->m_3DChanged, 0);
    EXPECT_EQ(s->GetConeOuterVolume(), 1.0f);
    s->SetPosition(-0.0f, 0.0f, 0.0f); // another bit pattern
    EXPECT_EQ(s->m_3DChanged, 1);
    ASSERT_TRUE(s->Commit3D(true));
    s->SetConeOuterVolume(0.5f);
    EXPECT_EQ(s->Get3DBlock().lConeOutsideVolume, -2500);
    EXPECT_EQ(s->m_3DChanged, 1);
    ASSERT_TRUE(s->Commit3D(false));
    DS3DBUFFER device{};
    // DirectSound requires the size to be filled in before the structure is passed.
    device.dwSize = sizeof(device);
    ASSERT_EQ(s->Get3DBuffer()->GetAllParameters(&device), DS_OK);
    EXPECT_EQ(device.lConeOutsideVolume, -2500);
    // "Now" goes to the device's deferred settings without marking the block.
    s->SetPositionNow(2.0f, 0.0f, 0.0f);
    EXPECT_EQ(s->m_3DChanged, 0);
    // The position set with "Now" waits among the deferred settings and can be read from the
    // buffer only after this commit.
    server->GetDeviceListener()->CommitDeferredSettings();
    ASSERT_EQ(s->Get3DBuffer()->GetAllParameters(&device), DS_OK);
    EXPECT_EQ(device.vPosition.x, 2.0f);
}

TEST_F(DS7Test, FrameAttenuatesByDistanceAndPlacesTheSound)
{
    Start();
    server->SetDistanceFactor(1.0f);
    SoundDS7* s = Load(Tone("far.wav", 44100), SOUND_3D | SOUND_CTRLVOLUME);
    ASSERT_NE(s, nullptr);
    listener->SetPosition(1.0f, 0.0f, 0.0f);
    s->SetPosition(-9.0f, 0.0f, 0.0f); // 10 to the listener's left
    // At distance 10 the level is (25 - 10) / (25 - 5) = 0.75, the linear way from full at the
    // minimum distance to silence at the maximum.
    s->SetMinMaxDistance(5.0f, 25.0f);
    ASSERT_TRUE(s->Play(true));
    server->Update3D(0.01f);
    EXPECT_FLOAT_EQ(s->m_DistanceAttenuation, 0.75f);
    EXPECT_FLOAT_EQ(s->GetVolume(), 0.75f);
    // The frame committed the listener with the server's factors.
    DS3DLISTENER l{};
    l.dwSize = sizeof(l);
    ASSERT_EQ(server->GetDeviceListener()->GetAllParameters(&l), DS_OK);
    EXPECT_EQ(l.vPosition.x, 1.0f);
    // The listener's own rolloff is left at its default of 1, so the 0.1 on the device comes from
    // the server's side.
    EXPECT_EQ(l.flRolloffFactor, 0.1f);
    EXPECT_EQ(l.flDopplerFactor, 1.0f);
    EXPECT_EQ(listener->m_Changed, 0);
    out->Step(2);
    const std::vector<float> left = Channel(0), right = Channel(1);
    // Two steps give 882 frames, so index 600 is inside the captured part; the sound lies to the
    // left and must be clearly louder there.
    EXPECT_GT(left[600], 2.0f * right[600]);
    EXPECT_GT(left[600], 0.0f);

    // Unchanged sounds are skipped; a moved one is attenuated again.
    s->m_Volume = 0.5f;
    server->Update3D(0.01f);
    EXPECT_FLOAT_EQ(s->GetVolume(), 0.75f);
    // Distance 25 equals the maximum, so the attenuation is 0. The later move to -2 gives distance
    // 3, inside the minimum, so only the volume of 0.5 remains.
    s->SetPosition(-24.0f, 0.0f, 0.0f);
    server->Update3D(0.01f);
    EXPECT_FLOAT_EQ(s->m_DistanceAttenuation, 0.0f);
    s->SetPosition(-2.0f, 0.0f, 0.0f);
    server->Update3D(0.01f);
    EXPECT_FLOAT_EQ(s->GetVolume(), 0.5f);
}

TEST_F(DS7Test, StreamsNotifyAtEachBlockAndPlayTheirFile)
{
    Start();
    // Stereo 16-bit at 44100 Hz: blocks of 33072 bytes.
    std::vector<int16_t> samples = Pattern(2 * 22050);
    const std::string name = files->Pcm("stream.wav", 2, 44100, 16, Bytes(samples));
    auto* stream = static_cast<AudioStreamDS7*>(server->CreateAudioStream(name.c_str(), STREAM_PREFILL));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetNotifyBytes(), 33072u);
    const std::vector<uint32_t> offsets = dstest::GetNotificationOffsets(stream->GetBuffer());
    ASSERT_EQ(offsets.size(), 16u);
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(offsets[k], (k + 1) * 33072u - 1);
    EXPECT_EQ(offsets.back(), 529151u);

    stream->SetVolume(1.0f, false);
    ASSERT_TRUE(stream->Play(false, 0.0f));
    EXPECT_TRUE(stream->IsPlaying());
    // Starts at 1, a value no attenuation can have, so a zero afterwards was really written by the
    // device.
    int32_t attenuation = 1;
    ASSERT_EQ(stream->GetBuffer()->GetVolume(&attenuation), DS_OK);
    EXPECT_EQ(attenuation, 0);
    out->Step(2);
    const std::vector<float> left = Channel(0), right = Channel(1);
    // The first, a middle and the last of the 882 frames rendered; left and right come from the
    // even and odd samples of the pattern.
    for (size_t i : {size_t(0), size_t(500), size_t(881)})
    {
        EXPECT_FLOAT_EQ(left[i], F(samples[2 * i])) << i;
        EXPECT_FLOAT_EQ(right[i], F(samples[2 * i + 1])) << i;
    }
    uint32_t position = 0;
    ASSERT_TRUE(stream->GetCurrentPosition(&position));
    EXPECT_EQ(position, 2u * 441 * 4);
    ASSERT_TRUE(stream->Stop());
    EXPECT_FALSE(stream->IsPlaying());

    // Buffer volumes follow 0.5 log10(100 v).
    const struct
    {
        float volume;
        // Traced for 0.1: log10(10) * 0.5 = 0.5, which the level scale turns into -2500. At 0.01
        // the result is already 0 and below that negative, so both end at -10000.
        int32_t attenuation;
    } volumes[] = {{1.0f, 0}, {0.1f, -2500}, {0.01f, -10000}, {0.001f, -10000}, {0.0f, -10000}};
    for (const auto& c : volumes)
    {
        stream->SetBufferVolume(c.volume);
        ASSERT_EQ(stream->GetBuffer()->GetVolume(&attenuation), DS_OK);
        EXPECT_EQ(attenuation, c.attenuation) << c.volume;
    }
}

TEST_F(DS7Test, LostStreamBufferIsRestoredOrGivenUpAfter65536Calls)
{
    Start();
    const std::string name = files->Pcm("lost.wav", 1, 44100, 16, Bytes(Pattern(4410)));
    auto* stream = static_cast<AudioStreamDS7*>(server->CreateAudioStream(name.c_str(), 0));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->RestoreBuffers());
    // A buffer that is not lost must not cost a single Restore call.
    EXPECT_EQ(dstest::GetRestoreCalls(stream->GetBuffer()), 0u);
    // Three calls fail and the fourth succeeds, so the count is 4. With 65535 failures, the
    // 65536th call is still allowed and brings the buffer back.
    dstest::ForceBufferLost(stream->GetBuffer(), 3);
    EXPECT_TRUE(stream->RestoreBuffers());
    EXPECT_EQ(dstest::GetRestoreCalls(stream->GetBuffer()), 4u);
    dstest::ForceBufferLost(stream->GetBuffer(), 65535); // the last call brings it back
    EXPECT_TRUE(stream->RestoreBuffers());
    EXPECT_EQ(dstest::GetRestoreCalls(stream->GetBuffer()), 4u + 65536u);
    // More failures than one round of calls can use up: RestoreBuffers stops after exactly 65536
    // and reports false, and Play on the buffer that is still lost fails too.
    dstest::ForceBufferLost(stream->GetBuffer(), 3 * 65536);
    EXPECT_FALSE(stream->RestoreBuffers());
    EXPECT_EQ(dstest::GetRestoreCalls(stream->GetBuffer()), 4u + 2u * 65536u);
    EXPECT_FALSE(stream->Play(false, 0.0f));

    // A notification failure is warned about and fails the stream.
    LogCapture log;
    const std::string other = files->Pcm("other.wav", 1, 44100, 16, Bytes(Pattern(4410)));
    // Without its notifications the stream cannot be created, so the caller gets null as well as
    // the warning.
    dstest::FailNext(dstest::Fail::Notify, DSERR_GENERIC);
    EXPECT_EQ(server->CreateAudioStream(other.c_str(), 0), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Failed to SetNotificationPositions, code (0x80004005)")) << log.All();
}

TEST_F(DS7Test, ListenerChangesOnlyOnNewValuesAndCommitsWhenCurrent)
{
    Start();
    auto* l = static_cast<AudioListenerDS7*>(listener);
    float x = 1.0f, y = 1.0f, z = 0.0f;
    l->GetOrientFront(&x, &y, &z);
    EXPECT_EQ(z, 1.0f);
    l->GetOrientTop(&x, &y, &z);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(l->GetDopplerFactor(), 1.0f);
    EXPECT_EQ(l->GetRolloffFactor(), 1.0f);
    l->m_Changed = 0;
    // Repeating the stored values leaves the mark alone, unlike in AudioListener2, where every
    // SetPosition sets it. The negative zero below counts as new because it differs in its bits.
    l->SetPosition(0.0f, 0.0f, 0.0f);
    l->SetDopplerFactor(1.0f);
    EXPECT_EQ(l->m_Changed, 0);
    l->SetPosition(0.0f, -0.0f, 0.0f);
    EXPECT_EQ(l->m_Changed, 1);
    l->m_Changed = 0;
    l->SetDopplerFactor(0.85f);
    EXPECT_EQ(l->m_Changed, 1);

    // Not current: nothing reaches the device.
    AudioListenerDS7 other(server->GetDeviceListener());
    other.SetPosition(7.0f, 0.0f, 0.0f);
    EXPECT_FALSE(other.Commit(false));
    DS3DLISTENER p{};
    p.dwSize = sizeof(p);
    ASSERT_EQ(server->GetDeviceListener()->GetAllParameters(&p), DS_OK);
    EXPECT_EQ(p.vPosition.x, 0.0f);
    l->SetPosition(5.0f, 0.0f, 0.0f);
    EXPECT_TRUE(l->Commit(true));
    ASSERT_EQ(server->GetDeviceListener()->GetAllParameters(&p), DS_OK);
    EXPECT_EQ(p.vPosition.x, 0.0f); // deferred
    server->GetDeviceListener()->CommitDeferredSettings();
    ASSERT_EQ(server->GetDeviceListener()->GetAllParameters(&p), DS_OK);
    EXPECT_EQ(p.vPosition.x, 5.0f);
    // The Doppler factor changed earlier was never committed on its own; it reaches the device
    // together with the position.
    EXPECT_EQ(p.flDopplerFactor, 0.85f);
}

} // namespace
} // namespace Vesk::test
