// The static sounds of the XAudio2-shaped server, heard through the stepped memory output: load,
// play, stop, loop, seek, volume, frequency, duplicates, emitters, and the files they refuse.
#include "Audio/Sound2.h"
#include "Server2Fixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

namespace Vesk
{
namespace
{

using test::F;
using test::Pattern;

// Each test writes a sound file through Mono or the fixture's files, loads it with Load and drives
// it with Frame, whose Update3D commits what was asked for before the mixer passes run. Calling
// out->Step alone moves the output without a commit, which is how the tests tell the two effects
// apart. What was captured is then compared sample by sample with the pattern kept in samples.
class Sound2Test : public test::Server2Test
{
protected:
    // A mono 16-bit file of the pattern, frames long.
    std::string Mono(const std::string& name, uint32_t frames, uint32_t seed = 1)
    {
        // Overwritten by each call, so after two files only the last one's pattern is left to
        // compare with; a test that needs an earlier file's samples has to copy them first.
        samples = Pattern(frames, seed);
        return files->Pcm(name, 1, 44100, 16, test::Bytes(samples));
    }
    // The pattern of the file Mono wrote last; F turns an entry into the float the output is
    // expected to hold.
    std::vector<int16_t> samples;
};

TEST_F(Sound2Test, PlaysItsSamplesFromTheCommitOn)
{
    // 88200 mono frames of 2 bytes at 44100 Hz last 2 seconds and take 88200 bytes a second, the
    // two values expected below.
    Sound2* s = Load(Mono("pattern.wav", 88200));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_Length, 2.0f);
    EXPECT_EQ(s->m_BytesPerSecond, 88200.0f);
    EXPECT_STREQ(s->m_Name.Get(), "pattern.wav");
    ASSERT_TRUE(s->Play(false));
    EXPECT_EQ(s->m_PlayStarted, 1);
    EXPECT_TRUE(s->Play(false)); // again: nothing more
    EXPECT_EQ(server->GetNumStartedSounds(), 1u);
    out->Step(1); // the start waits for the frame's commit
    EXPECT_EQ(out->GetPeak(), 0.0f);
    Frame(2);
    const std::vector<float> left = Left();
    // One silent pass and the frame's two make three passes of 441 frames each, so the sound's
    // first sample is expected at index 441 of the capture.
    ASSERT_EQ(left.size(), 3u * 441u);
    for (uint32_t i = 0; i < 2 * 441; ++i)
        ASSERT_EQ(left[441 + i], F(samples[i])) << i;
    EXPECT_TRUE(s->IsDevicePlaying()); // on the play list since its buffer started
    EXPECT_EQ(server->GetFirstPlaying(), s);
    // The position counts only the 882 frames played, not the silent pass before them: 882 / 44100
    // is 0.02 s.
    EXPECT_EQ(s->GetPlayPosition(), float(2 * 441) / 44100.0f);
    s->Release();
}

TEST_F(Sound2Test, StopInTheFrameOfThePlayKeepsItSilent)
{
    Sound2* s = Load(Mono("pattern.wav", 44100));
    ASSERT_TRUE(s->Play(false));
    // No Frame has run since Play, so the start is still waiting; the stop has to cancel it, or
    // the three passes below would be heard.
    s->Stop(true);
    EXPECT_FALSE(s->IsPlaying());
    Frame(3);
    EXPECT_EQ(out->GetPeak(), 0.0f);
    // Played again later, it starts.
    ASSERT_TRUE(s->Play(false));
    Frame(1);
    EXPECT_GT(out->GetPeak(), 0.0f);
    // Only Step follows this stop, with no server update between them, so it has to take effect
    // without waiting for a commit.
    s->Stop(false);
    // The peak still holds the loud pass from before the stop; without the reset the check for
    // silence would fail.
    out->ResetPeak();
    out->Step(1);
    EXPECT_EQ(out->GetPeak(), 0.0f);
    s->Release();
}

TEST_F(Sound2Test, EndsLeaveThePlayListAndSignalTheFlushEvent)
{
    // A pass takes 441 frames, so the first leaves 59 of the 500 and the sound is still playing;
    // the second pass reaches the end.
    Sound2* s = Load(Mono("short.wav", 500));
    ASSERT_TRUE(s->Play(false));
    Frame(1);
    EXPECT_TRUE(s->IsDevicePlaying());
    out->Step(1);
    // The end is reported while the output steps: no Update3D lies between the last pass and this
    // check.
    EXPECT_FALSE(s->IsDevicePlaying());
    EXPECT_EQ(server->GetFirstPlaying(), nullptr);
    // A timeout of 0 only looks at the event, so it must be signalled already and a failure cannot
    // hang the test.
    EXPECT_EQ(os::WaitForSingleObject(s->GetFlushEvent(), 0), os::WAIT_OBJECT_0);
    s->Release();
}

TEST_F(Sound2Test, LoopingSoundRepeatsItsWholeBuffer)
{
    // 2205 frames are exactly five passes, so the 20 passes below play the buffer four times and
    // cross its end three times. A gap or a repeated sample at the join would shift every later
    // comparison.
    Sound2* s = Load(Mono("loop.wav", 2205), SOUND_LOOP);
    ASSERT_TRUE(s->Play(true));
    Frame(20);
    EXPECT_TRUE(s->IsDevicePlaying());
    const std::vector<float> left = Left();
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], F(samples[i % 2205])) << i;
    s->Release();
}

TEST_F(Sound2Test, SeeksLandOnWholeBlocksOfSamples)
{
    struct Case
    {
        float seconds;
        // The requested time in samples, before wrapping and rounding: 3 s is noted as 132300
        // although the sound has only 88200.
        int32_t pending; // the seek noted for the next frame
        uint32_t sample;
    };
    // 1.5 s is sample 66150, down to a multiple of 256; 3 s wraps round the 2 s of the sound; a
    // time before the start goes to the start (never to -1, the mark of no seek).
    for (const Case c : {Case{1.5f, 66150, 66048}, Case{3.0f, 132300, 44032}, Case{0.0f, 0, 0},
                         Case{-1.0f / 44100.0f, 0, 0}})
    {
        // A fresh sound for each case, so no position or pending seek carries over from the one
        // before. The file is rewritten with the same seed and therefore the same samples.
        Sound2* s = Load(Mono("seek.wav", 88200));
        ASSERT_TRUE(s->Play(false));
        Frame(1);
        ASSERT_TRUE(s->SetPlayPosition(c.seconds));
        // The wrap and the rounding happen only when the frame applies the seek: 132300 - 88200 =
        // 44100, and the last multiple of 256 not above that is 172 * 256 = 44032.
        EXPECT_EQ(s->GetSeekSample(), c.pending);
        // Drops the pass played before the seek, so that index 0 of the capture is the first frame
        // after it.
        out->ClearCaptured();
        Frame(1);
        EXPECT_EQ(s->GetSeekSample(), -1);
        const std::vector<float> left = Left();
        for (uint32_t i = 0; i < 441; ++i)
            ASSERT_EQ(left[i], F(samples[c.sample + i])) << c.seconds << " " << i;
        // The rest of the sound plays to its end and no further.
        const uint32_t passesLeft = (88200 - c.sample - 441) / 441 + 2;
        // The division rounds down, so one of the two extra passes covers the remainder and the
        // other is spare. From sample 66048, 21711 frames are left after the checked pass: 49
        // whole passes and a rest, so 51 are stepped.
        out->Step(passesLeft);
        EXPECT_FALSE(s->IsDevicePlaying()) << c.seconds;
        s->Release();
    }
}

TEST_F(Sound2Test, SeekOfAStoppedSoundKeepsItStopped)
{
    Sound2* s = Load(Mono("seek.wav", 44100));
    // The seek is noted while nothing plays; the frames below must apply it without starting the
    // voice, and the later Play has to begin from there.
    ASSERT_TRUE(s->SetPlayPosition(0.5f));
    Frame(2);
    EXPECT_EQ(out->GetPeak(), 0.0f);
    EXPECT_FALSE(s->IsPlaying());
    ASSERT_TRUE(s->Play(false));
    out->ClearCaptured();
    Frame(1);
    EXPECT_EQ(Left()[0], F(samples[22016])); // 22050 down to a multiple of 256
    // A buffer without samples has nowhere to go: the seek is dropped.
    s->m_Buffer->Buffer.PlayLength = 0;
    ASSERT_TRUE(s->SetPlayPosition(0.25f));
    // Called directly instead of through a frame, so only the handling of the empty buffer is
    // tested. The pending mark must return to -1 even though no position could be set.
    s->ApplySeek();
    EXPECT_EQ(s->GetSeekSample(), -1);
    s->m_Buffer->Buffer.PlayLength = 44100;
    s->Release();
}

TEST_F(Sound2Test, VolumeAndFrequency)
{
    Sound2* plain = Load(Mono("a.wav", 44100));
    EXPECT_FALSE(plain->SetVolume(0.5f)); // no volume control
    // The second Mono call replaces samples, so the comparison below is with this file. Seed 7
    // makes its pattern differ from that of a.wav.
    Sound2* s = Load(Mono("b.wav", 44100, 7), SOUND_CTRLVOLUME);
    s->m_VolumeChanged = 0; // the frame leaves the voice's volume to the sound's own call
    ASSERT_TRUE(s->SetVolume(0.5f));
    EXPECT_EQ(s->GetVolume(), 1.0f); // waits for the commit
    // Half the file's rate of 44100, so the voice advances half a source frame for each output
    // frame.
    ASSERT_TRUE(s->SetFrequency(22050));
    ASSERT_TRUE(s->Play(false));
    Frame(1);
    EXPECT_EQ(s->GetVolume(), 0.5f);
    EXPECT_EQ(s->GetFrequency(), 22050u);
    const std::vector<float> left = Left();
    // Only even output frames fall exactly on a source frame: frame 10 is source frame 5. The odd
    // ones lie between two samples and are not compared.
    for (uint32_t k = 0; k < 441; k += 2)
        ASSERT_EQ(left[k], 0.5f * F(samples[k / 2])) << k;
    // Only a sound with a filter gets a voice that takes filter parameters.
    Sound2* filtered = Load(Mono("filtered.wav", 441), SOUND_FILTER);
    ASSERT_NE(filtered, nullptr);
    const audio::XAUDIO2_FILTER_PARAMETERS lowPass{audio::LowPassFilter, 0.5f, 1.0f};
    EXPECT_TRUE(audio::SUCCEEDED(filtered->GetVoice()->SetFilterParameters(&lowPass, 0)));
    // The same parameters on a voice created without SOUND_FILTER must fail, which shows that the
    // success above comes from the flag.
    EXPECT_FALSE(audio::SUCCEEDED(plain->GetVoice()->SetFilterParameters(&lowPass, 0)));
    filtered->Release();
    plain->Release();
    s->Release();
}

TEST_F(Sound2Test, DuplicatesShareTheBuffer)
{
    const std::string name = Mono("shared.wav", 44100);
    Sound2* first = Load(name);
    Sound2* second = Load(name);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetBuffer(), first->GetBuffer());
    // The count holds the users beyond the first: 1 for two sounds here, and 0 further down once
    // only one sound is left.
    EXPECT_EQ(first->GetBuffer()->GetRefCount(), 1);
    EXPECT_NE(second->GetVoice(), first->GetVoice());
    EXPECT_NE(second->GetFlushEvent(), first->GetFlushEvent());
    EXPECT_EQ(second->m_Length, first->m_Length);
    // Releasing the first keeps the data for the second, which plays it.
    first->Release();
    // Giving up a shared buffer only lowers its count; it is not queued for freeing while the
    // second sound still uses it.
    EXPECT_EQ(AudioServer2::GetNumPendingBuffers(), 0u);
    ASSERT_TRUE(second->Play(false));
    Frame(1);
    EXPECT_EQ(Left()[100], F(samples[100]));
    second->Release();
    // The last user's release queues the buffer instead of freeing it at once; the server's next
    // frame empties the queue.
    EXPECT_EQ(AudioServer2::GetNumPendingBuffers(), 1u);
    Frame(1);
    EXPECT_EQ(AudioServer2::GetNumPendingBuffers(), 0u);
    EXPECT_EQ(server->GetNumFreeFlushEvents(), AudioServer2::MAX_SOUND_EVENTS);

    // A copy that reads another file gives up its reference to the shared buffer, which stays
    // whole for the sound it came from.
    Sound2* a = Load(name);
    Sound2* b = Load(name);
    ASSERT_EQ(b->GetBuffer(), a->GetBuffer());
    // Loads into a sound that already holds the shared buffer, so that reference must be dropped
    // before or while the new one is set. The count of a's buffer falls to 0, one remaining user,
    // and nothing is queued.
    ASSERT_TRUE(b->LoadFile(Mono("other.wav", 100).c_str(), 0));
    EXPECT_NE(b->GetBuffer(), a->GetBuffer());
    EXPECT_EQ(a->GetBuffer()->GetRefCount(), 0);
    EXPECT_EQ(AudioServer2::GetNumPendingBuffers(), 0u);
    b->Release();
    a->Release();
    Frame(1);
    EXPECT_EQ(AudioServer2::GetNumPendingBuffers(), 0u);
}

TEST_F(Sound2Test, EmittersOfThreeDimensionalSounds)
{
    files->Pcm("stereo.wav", 2, 44100, 16, test::Bytes(Pattern(2000)));
    test::LogCapture log;
    EXPECT_EQ(Load("stereo.wav", SOUND_3D), nullptr); // refused without a message
    EXPECT_FALSE(log.Has("WARNING"));
    Sound2* s = Load(Mono("mono.wav", 1000), SOUND_3D | SOUND_CONE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_Emitter.OrientFront.z, 1.0f);
    EXPECT_EQ(s->m_Emitter.OrientTop.y, 1.0f);
    // A cone starts with an inner radius angle of pi / 8.
    EXPECT_EQ(s->m_Emitter.InnerRadiusAngle, 3.14159265358979f / 8.0f);
    EXPECT_EQ(s->m_Emitter.ChannelCount, 1u);
    EXPECT_EQ(s->m_Emitter.CurveDistanceScaler, FLT_MAX);
    EXPECT_EQ(s->m_Emitter.DopplerScaler, 1.0f);
    ASSERT_NE(s->m_X3dAudioCone, nullptr);
    EXPECT_EQ(s->m_Emitter.pCone, s->m_X3dAudioCone);
    EXPECT_EQ(s->GetConeOuterVolume(), 0.0f);
    // Cleared by hand so that the 1 checked below can only have come from SetPosition.
    s->m_3DChanged = 0;
    s->SetPosition(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(s->m_3DChanged, 1);
    s->SetMinMaxDistance(5.0f, 25.0f);
    s->SetConeAngles(1.0f, 2.0f);
    float a = 0, b = 0, x = 0, y = 0, z = 0;
    s->GetMinMaxDistance(&a, &b);
    EXPECT_EQ(a, 5.0f);
    EXPECT_EQ(b, 25.0f);
    s->GetConeAngles(&a, &b);
    EXPECT_EQ(b, 2.0f);
    s->GetPosition(&x, &y, &z);
    EXPECT_EQ(z, 3.0f);
    // A duplicate gets its own cone with the same values, at the origin.
    Sound2* copy = Load("mono.wav", 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->m_X3dAudioCone, s->m_X3dAudioCone);
    ASSERT_NE(copy->m_X3dAudioCone, nullptr);
    EXPECT_EQ(copy->m_X3dAudioCone->OuterAngle, 2.0f);
    // The copy takes over the distances and cone angles set on the source but not its position: s
    // stands at z = 3, the copy at 0.
    EXPECT_EQ(copy->m_Emitter.Position.z, 0.0f);
    EXPECT_EQ(copy->m_Emitter.InnerRadius, 5.0f);
    // With every cone of the pool in use a copy runs without one.
    std::vector<audio::X3DAUDIO_CONE*> cones;
    // Takes cones until NewCone returns null, which empties the pool. They are kept in the vector
    // because each has to be freed again at the end.
    for (audio::X3DAUDIO_CONE* c; (c = server->NewCone()) != nullptr;)
        cones.push_back(c);
    Sound2* bare = Load("mono.wav", 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_X3dAudioCone, nullptr);
    EXPECT_EQ(bare->m_Emitter.pCone, nullptr);
    // A sound copied from one without a cone gives its own cone back to the pool.
    server->FreeCone(cones.back());
    cones.pop_back();
    // The one cone just given back goes to this sound, so the pool is empty again.
    // SOUND_NODUPLICATE makes it a sound of its own.
    Sound2* coned = Load(Mono("coned.wav", 1000), SOUND_3D | SOUND_CONE | SOUND_NODUPLICATE);
    ASSERT_NE(coned, nullptr);
    ASSERT_NE(coned->m_X3dAudioCone, nullptr);
    coned->ReleaseBuffer();
    // The argument is the target: coned becomes a copy of bare, and so loses its cone.
    ASSERT_TRUE(bare->Duplicate(coned));
    EXPECT_EQ(coned->m_X3dAudioCone, nullptr);
    EXPECT_EQ(coned->m_Emitter.pCone, nullptr);
    // The pool was empty until the copy, so a cone available now must be the one coned gave up.
    audio::X3DAUDIO_CONE* back = server->NewCone();
    EXPECT_NE(back, nullptr);
    if (back != nullptr)
        cones.push_back(back);
    coned->Release();
    for (audio::X3DAUDIO_CONE* c : cones)
        server->FreeCone(c);
    s->Release();
    copy->Release();
    bare->Release();
}

TEST_F(Sound2Test, ReverbSoundsSendToTheSubmixOfTheirChannels)
{
    files->Pcm("stereo.wav", 2, 44100, 16, test::Bytes(Pattern(2000)));
    struct Case
    {
        const char* name;
        uint32_t flags;
        int32_t submix; // -1: none
    };
    // Mono sounds send to submix 0 and stereo ones to submix 1. SOUND_3D does not change the
    // choice, and without SOUND_REVERB there is no send at all.
    const Case cases[] = {
        {"mono.wav", 0, -1},   {"mono.wav", SOUND_REVERB, 0},   {"mono.wav", SOUND_REVERB | SOUND_3D, 0},
        {"stereo.wav", 0, -1}, {"stereo.wav", SOUND_REVERB, 1},
    };
    Mono("mono.wav", 1000);
    for (const Case& c : cases)
    {
        Sound2* s = Load(c.name, c.flags | SOUND_NODUPLICATE);
        ASSERT_NE(s, nullptr) << c.name;
        const uint32_t channels = s->GetBuffer()->Format.wfx.nChannels;
        for (uint32_t i = 0; i < AudioServer2::NUM_SUBMIX_VOICE; ++i)
        {
            // A send answers with its matrix; without one the levels stay as they were.
            float levels[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
            // Submix i is asked for as having i + 1 channels, so a stereo sound sending to submix
            // 1 fills 2 * 2 = 4 levels, the size of the array.
            s->GetVoice()->GetOutputMatrix(server->GetSubmixVoice(i), channels, i + 1, levels);
            // With a submix of -1 the right side is false for every i, so the levels must stay at
            // -7 throughout.
            EXPECT_EQ(levels[0] != -7.0f, int32_t(i) == c.submix)
                << c.name << " " << c.flags << " submix " << i;
        }
        s->Release();
    }
}

TEST_F(Sound2Test, CompressedFilesAreReadAsTheyAre)
{
    using audio::RiffWriter;
    audio::WAVEFORMATEX xwma = audio::MakePcmFormat(2, 44100, 16);
    xwma.wFormatTag = audio::WAVE_FORMAT_WMAUDIO2;
    xwma.nBlockAlign = 100;
    // Three little-endian 32-bit entries, 100, 200 and 300; the last is 44 + 1 * 256.
    const uint8_t dpds[12] = {100, 0, 0, 0, 200, 0, 0, 0, 44, 1, 0, 0};
    const std::vector<uint8_t> data(400, 9);
    const std::string good = files->Write("x.wav", RiffWriter("XWMA")
                                                       .AddFormat(xwma, 18)
                                                       .AddChunk("dpds", dpds, 12)
                                                       .AddChunk("data", data.data(), 400)
                                                       .Finish());
    // Made directly rather than through Load, because CreateSound returns null for xWMA and XMA2
    // files. This way the reading is tested without needing a voice that can play them.
    Sound2* s = static_cast<Sound2*>(server->New_Sound());
    ASSERT_TRUE(s->LoadFile(good.c_str(), SOUND_LOOP));
    XAudio2Buffer* b = s->GetBuffer();
    ASSERT_EQ(b->XwmaPacket, 3u);
    EXPECT_EQ(b->SeekTable[2], 300u);
    EXPECT_EQ(b->Format.wfx.wFormatTag, audio::WAVE_FORMAT_WMAUDIO2);
    EXPECT_EQ(b->NumSamples, 100u);
    EXPECT_EQ(b->Buffer.LoopCount, audio::XAUDIO2_LOOP_INFINITE);
    // The loop spans the whole sound, so its length equals NumSamples.
    EXPECT_EQ(b->Buffer.LoopLength, 100u);
    EXPECT_EQ(b->Buffer.pContext, kNoBufferContext);
    // A packet table that runs past the end of the file is refused.
    const std::vector<uint8_t> whole = RiffWriter("XWMA")
                                           .AddFormat(xwma, 18)
                                           .AddChunk("data", data.data(), 400)
                                           .AddChunk("dpds", dpds, 12)
                                           .Finish();
    // The packet table is the last chunk in this image, so cutting 4 bytes removes its third entry
    // while its header still claims 12 bytes.
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 4);
    EXPECT_FALSE(s->LoadFile(files->Write("cut.wav", cut).c_str(), 0));
    // XMA2: the 52-byte block and its sample count.
    uint8_t xma2[audio::kXma2WaveFormatBytes] = {};
    audio::WAVEFORMATEX xf = audio::MakePcmFormat(2, 48000, 16);
    xf.wFormatTag = audio::WAVE_FORMAT_XMA2;
    audio::WriteWaveFormatEx(xma2, xf);
    // The sample count follows the 18-byte wave format, a 2-byte stream count and a 4-byte channel
    // mask, hence offset 24. It must reach NumSamples and PlayLength unchanged.
    audio::WriteLE32(xma2 + 24, 4321);
    // Reuses the sound whose last load was refused: a failed LoadFile must leave it able to load
    // again.
    ASSERT_TRUE(s->LoadFile(
        files
            ->Write(
                "x2.wav",
                RiffWriter().AddChunk("fmt ", xma2, sizeof(xma2)).AddChunk("data", data.data(), 400).Finish())
            .c_str(),
        0));
    EXPECT_EQ(s->GetBuffer()->NumSamples, 4321u);
    EXPECT_EQ(s->GetBuffer()->Format.SamplesEncoded, 4321u);
    EXPECT_EQ(s->GetBuffer()->Buffer.PlayLength, 4321u);
    // Pairs with New_Sound above.
    server->Delete_Sound(s);
}

TEST_F(Sound2Test, PathsUpToTheReadersLimit)
{
    const std::string folder = files->Dir().string() + "/";
    // Leaves room for ".wav" and at least a few letters of name; with a longer test folder the
    // lengths below could not be built.
    ASSERT_LT(folder.size() + 10, size_t(Sound2::MAX_PATH_LENGTH));
    for (size_t length : {size_t(Sound2::MAX_PATH_LENGTH), size_t(Sound2::MAX_PATH_LENGTH) + 1})
    {
        std::string name;
        // Fills up to the wanted length, with 4 characters kept for the extension: a folder of 60
        // and a length of 200 give 136 letters, and 60 + 136 + 4 = 200.
        for (size_t i = folder.size() + 4; i < length; ++i)
            name += 'p';
        name += ".wav";
        files->Pcm(name, 1, 44100, 16, test::Bytes(Pattern(100)));
        ASSERT_EQ((folder + name).size(), length);
        Sound2* s = Load(folder + name);
        // The limit itself is still allowed; one character more is refused.
        EXPECT_EQ(s != nullptr, length <= Sound2::MAX_PATH_LENGTH) << length;
        if (s != nullptr)
            s->Release();
    }
}

TEST_F(Sound2Test, EightBitStereoIsConverted)
{
    std::vector<uint8_t> data(2 * 441);
    // The product wraps at 256, and as 37 is odd the first 256 bytes take each value once, both
    // extremes included.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37);
    Sound2* s = Load(files->Pcm("eight.wav", 2, 44100, 8, data));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Play(false));
    Frame(1);
    // Both interleaved channels are compared here, not just the left one. 8-bit samples are
    // unsigned around 128: 0 becomes -1, 128 becomes 0 and 255 becomes 127 / 128.
    const std::vector<float> all = out->GetCaptured();
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(all[i], float(int32_t(data[i]) - 128) / 128.0f) << i;
    s->Release();
}

// A file that is there but broken is refused with the reason in a warning; one that is not
// there, or that only the platform's voices cannot play, without one.
TEST_F(Sound2Test, FilesThatAreRefused)
{
    using audio::RiffWriter;
    const std::vector<uint8_t> data(400, 1);
    auto wave = [&](audio::WAVEFORMATEX f, uint32_t fmtBytes = 16)
    { return RiffWriter().AddFormat(f, fmtBytes).AddChunk("data", data.data(), data.size()).Finish(); };
    // The bytes appended to an image, its RIFF size grown to hold them.
    auto then = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail)
    {
        head.insert(head.end(), tail.begin(), tail.end());
        // The RIFF size at offset 4 leaves out the first 8 bytes. Unless it grows, the appended
        // bytes lie outside the chunk and are not what the reader searches.
        audio::WriteLE32(head.data() + 4, uint32_t(head.size() - 8));
        return head;
    };
    // From here each format starts valid and has one field spoiled, so the warning can be traced
    // to that field.
    audio::WAVEFORMATEX zeroChannels = audio::MakePcmFormat(1, 44100, 16);
    zeroChannels.nChannels = 0;
    audio::WAVEFORMATEX zeroRate = audio::MakePcmFormat(1, 44100, 16);
    zeroRate.nSamplesPerSec = 0;
    audio::WAVEFORMATEX zeroAlign = audio::MakePcmFormat(1, 44100, 16);
    zeroAlign.nBlockAlign = 0;
    // Two channels of 16 bits need a block align of 4.
    audio::WAVEFORMATEX oddAlign = audio::MakePcmFormat(2, 44100, 16);
    oddAlign.nBlockAlign = 3;
    audio::WAVEFORMATEX adpcm = audio::MakePcmFormat(1, 44100, 16);
    adpcm.wFormatTag = 2;
    audio::WAVEFORMATEX extensible = audio::MakePcmFormat(2, 44100, 16);
    extensible.wFormatTag = audio::WAVE_FORMAT_EXTENSIBLE;
    audio::WAVEFORMATEX xwma = audio::MakePcmFormat(2, 44100, 16);
    xwma.wFormatTag = audio::WAVE_FORMAT_WMAUDIO2;
    xwma.nBlockAlign = 200;
    const uint8_t dpds[8] = {200, 0, 0, 0, 144, 1, 0, 0};
    std::vector<uint8_t> tooLong = wave(audio::MakePcmFormat(1, 44100, 16));
    // The data size sits at offset 40: 12 bytes of RIFF header, 8 of chunk header, 16 of format
    // and 4 for the "data" tag. The file itself stays at 44 + 400 = 444 bytes, the length the
    // warning names.
    audio::WriteLE32(tooLong.data() + 40, 4000); // the data chunk claims more than the file holds
    uint8_t xma2[audio::kXma2WaveFormatBytes] = {};
    audio::WAVEFORMATEX xf = audio::MakePcmFormat(2, 48000, 16);
    xf.wFormatTag = audio::WAVE_FORMAT_XMA2;
    audio::WriteWaveFormatEx(xma2, xf);
    audio::WriteLE32(xma2 + 24, 100);
    const std::vector<uint8_t> formatOnly =
        RiffWriter().AddFormat(audio::MakePcmFormat(1, 44100, 16)).Finish();
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        // The reason expected in the log; null means the file must be refused without a warning.
        const char* warning;
    };
    // In the case of 4 bits, the block align of 1 * 4 / 8 is cut to 0, which is why its warning
    // names 0.
    const Case cases[] = {
        {"0 channels", wave(zeroChannels),
         "its format has 0 channels, 44100 samples a second, block align 2 and 16 bits"},
        {"rate 0", wave(zeroRate),
         "its format has 1 channels, 0 samples a second, block align 2 and 16 bits"},
        {"block align 0", wave(zeroAlign),
         "its format has 1 channels, 44100 samples a second, block align 0 and 16 bits"},
        {"4 bits", wave(audio::MakePcmFormat(1, 44100, 4)),
         "its format has 1 channels, 44100 samples a second, block align 0 and 4 bits"},
        {"block align of 3", wave(oddAlign), "block align 3 for 2 channels of 16 bits"},
        {"data beyond the file", tooLong,
         "its data chunk of 4000 bytes runs past the end of the file (444 bytes)"},
        {"no data",
         RiffWriter().AddFormat(audio::MakePcmFormat(1, 44100, 16)).AddChunk("data", "", 0).Finish(),
         "its data chunk is empty"},
        {"no format chunk", RiffWriter().AddChunk("data", data.data(), data.size()).Finish(),
         "no \"fmt \" chunk before the end of its RIFF chunk"},
        {"no data chunk", formatOnly, "no \"data\" chunk before the end of its RIFF chunk"},
        {"garbage after the RIFF header", then(RiffWriter().Finish(), test::Garbage(400, 4)),
         "no \"fmt \" chunk before the end of its RIFF chunk"},
        {"garbage after the format", then(formatOnly, test::Garbage(400, 5)),
         "no \"data\" chunk before the end of its RIFF chunk"},
        {"garbage only", test::Garbage(400, 6), "it holds no \"RIFF\" chunk"},
        {"not a WAVE form",
         RiffWriter("AVI ")
             .AddFormat(audio::MakePcmFormat(1, 44100, 16))
             .AddChunk("data", data.data(), 400)
             .Finish(),
         "its RIFF form is neither \"WAVE\" nor \"XWMA\""},
        {"format of 14 bytes", wave(audio::MakePcmFormat(1, 44100, 16), 14),
         "its format chunk of 14 bytes is too short for its format"},
        {"format of 10 bytes", wave(audio::MakePcmFormat(1, 44100, 16), 10),
         "its format chunk of 10 bytes is too short for its format"},
        {"format tag 2", wave(adpcm), "its format tag is not supported"},
        {"3 channels", wave(audio::MakePcmFormat(3, 44100, 16)),
         "WARNING: Sound with 3 channels is not supported"},
        // Whole files that the platform's voices do not play.
        {"extensible", wave(extensible, 40), nullptr},
        {"xWMA",
         RiffWriter("XWMA")
             .AddFormat(xwma, 18)
             .AddChunk("dpds", dpds, 8)
             .AddChunk("data", data.data(), 400)
             .Finish(),
         nullptr},
        {"XMA2",
         RiffWriter().AddChunk("fmt ", xma2, sizeof(xma2)).AddChunk("data", data.data(), 400).Finish(),
         nullptr},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // One capture for each case, so that the count of warnings below covers this file alone.
        test::LogCapture log;
        // The running number gives each image a name of its own, so no case can be answered from a
        // file loaded earlier.
        const std::string name = files->Write("refused" + std::to_string(index++) + ".wav", c.image);
        EXPECT_EQ(Load(name), nullptr) << c.name;
        if (c.warning != nullptr)
        {
            // Most cases give only the reason and the common start with the file's name is added
            // here; a text that begins with WARNING is the whole message.
            const std::string text = std::strncmp(c.warning, "WARNING", 7) == 0
                                         ? std::string(c.warning)
                                         : "WARNING: WAVE file <" + name + "> is refused: " + c.warning;
            EXPECT_TRUE(log.Has(text)) << c.name << "\n" << log.All();
            // Exactly one: a refusal must not be reported again by a caller further up.
            EXPECT_EQ(log.Count("WARNING"), 1u) << c.name << "\n" << log.All();
        }
        else
            EXPECT_FALSE(log.Has("WARNING")) << c.name << "\n" << log.All();
    }
    {
        test::LogCapture log;
        EXPECT_EQ(Load("missing.wav"), nullptr);
        EXPECT_FALSE(log.Has("WARNING")) << log.All();
    }
    // A resolved path too long for the reader is refused, not cut to another name.
    const std::string longName = std::string(250, 'x') + "/" + std::string(40, 'y') + ".wav";
    // The name is split into a folder and a file because common file systems limit one path
    // component to 255 characters; together they come to 250 + 1 + 44 = 295.
    files->Pcm(longName, 1, 44100, 16, data);
    EXPECT_EQ(Load(files->Path(longName)), nullptr);
    // After all the refusals no sound is left on the server's list and every flush event is back
    // in the pool, so a failed load leaks neither.
    EXPECT_EQ(server->GetFirstSound(), nullptr);
    EXPECT_EQ(server->GetNumFreeFlushEvents(), AudioServer2::MAX_SOUND_EVENTS);
}

TEST_F(Sound2Test, ReleasedWhileTheDeviceMakesNoPass)
{
    // Nothing steps the output: the flushed buffer's end never comes, and the sound goes anyway.
    Sound2* s = Load(Mono("held.wav", 44100));
    ASSERT_TRUE(s->Play(false));
    Frame(1);
    ASSERT_TRUE(s->IsDevicePlaying());
    s->Release();
    EXPECT_EQ(server->GetFirstPlaying(), nullptr);
    // The event returns to the pool although the end of the buffer was never signalled; waiting
    // for it here would not finish, as only this thread steps the output.
    EXPECT_EQ(server->GetNumFreeFlushEvents(), AudioServer2::MAX_SOUND_EVENTS);
    // One played and released in the same frame is not looked at by the next frame.
    Sound2* t = Load("held.wav");
    ASSERT_TRUE(t->Play(false));
    t->Release();
    // Release must also take the sound off the list of starts waiting for the commit, or the frame
    // below would reach a sound that is gone.
    EXPECT_EQ(server->GetNumStartedSounds(), 0u);
    Frame(1);
}

} // namespace
} // namespace Vesk
