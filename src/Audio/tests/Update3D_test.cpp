// The XAudio2-shaped server's frame update: volume curves and their shift along a longer path,
// the low-pass and reverb factors of such a path, HDR audio, reverb sends of 2D and 3D sounds,
// and what the mixed output makes of positions and motion.
#include "Audio/AudioStatics.h"
#include "Audio/Sound2.h"
#include "Server2Fixture.h"
#include "SoundWriters.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace Vesk
{
namespace
{

using namespace audio;

constexpr float kPi = 3.14159265f;

class Update3DTest : public test::Server2Test
{
protected:
    // A mono 16-bit tone file at 44100 Hz.
    std::string Tone(const std::string& name, uint32_t frames, float hertz = 441.0f)
    {
        return files->Pcm(name, 1, 44100, 16,
                          test::Bytes(databuilder::MakeTone(frames, 1, 44100, hertz, 0.8f)));
    }
    Sound2* Positional(const std::string& name, uint32_t extra = 0)
    {
        Sound2* s = Load(name, SOUND_3D | SOUND_CTRLVOLUME | extra);
        EXPECT_NE(s, nullptr);
        if (s != nullptr)
            s->SetMinMaxDistance(10.0f, 200.0f);
        return s;
    }
    // The levels the voice sends to the mastering voice (two output channels).
    std::vector<float> Matrix(Sound2* s)
    {
        std::vector<float> m(2, -1.0f);
        s->GetVoice()->GetOutputMatrix(server->GetMasteringVoice(), 1, 2, m.data());
        return m;
    }
    static std::vector<std::pair<float, float>> Points(const X3DAUDIO_DISTANCE_CURVE& c)
    {
        std::vector<std::pair<float, float>> v;
        for (uint32_t i = 0; i < c.PointCount; ++i)
            v.emplace_back(c.pPoints[i].Distance, c.pPoints[i].DSPSetting);
        return v;
    }
};

void ExpectCurve(const std::vector<std::pair<float, float>>& got,
                 const std::vector<std::pair<float, float>>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-5f) << what << " point " << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-5f) << what << " point " << i;
    }
}

TEST_F(Update3DTest, VolumeCurveKinds)
{
    using P = std::vector<std::pair<float, float>>;
    // Minimum 20, maximum 100: a = 0.2.
    const P kinds[] = {
        {{0, 1}, {1, 1}},
        {{0, 1}, {0.2f, 1}, {1, 0}},
        {{0, 1}, {0.2f, 1}, {0.4f, 0.5f}, {0.6f, 0.2f}, {0.8f, 0.1f}, {1, 0}},
        {{0, 1}, {1, 0}},
        {{0, 1}, {0.25f, 0.5f}, {0.5f, 0.2f}, {0.75f, 0.1f}, {1, 0}},
    };
    for (int32_t kind = 0; kind < 5; ++kind)
    {
        ASSERT_TRUE(server->BuildVolumeCurve(kind, 20.0f, 100.0f));
        ExpectCurve(Points(server->GetVolumeCurve()), kinds[kind], "kind " + std::to_string(kind));
    }
    EXPECT_TRUE(server->BuildVolumeCurve(7, 50.0f, 100.0f)); // keeps the points of kind 4
    ExpectCurve(Points(server->GetVolumeCurve()), kinds[4], "kind 7");
    EXPECT_FALSE(server->BuildVolumeCurve(2, 100.0f, 100.0f)); // no curve: the default applies
    EXPECT_FALSE(server->BuildVolumeCurve(0, 120.0f, 100.0f));
}

// A changed volume goes to the voice with the owner factor and the distance attenuation in the
// frame that recalculates the sound, and only then.
TEST_F(Update3DTest, VolumeGoesOutWithTheNextRecalculation)
{
    const std::string name = Tone("volume.wav", 44100);
    struct Case
    {
        uint8_t changed3D, volumeChanged;
        float sent;           // the voice's volume after the frame
        uint8_t volumeAfter;  // the volume-changed flag after the frame
    };
    const Case cases[] = {{1, 1, 0.5f * 0.8f * 0.5f, 0}, {1, 0, 1.0f, 0}, {0, 1, 1.0f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.changed3D) << int(c.volumeChanged));
        Sound2* s = Load(name, SOUND_CTRLVOLUME | SOUND_NODUPLICATE);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->Play(false));
        Frame(1);
        ASSERT_TRUE(s->IsDevicePlaying());
        ASSERT_TRUE(s->SetVolume(1.0f));
        Frame(1);
        s->m_Volume = 0.5f;
        s->m_OwnerFactor = 0.8f;
        s->m_DistanceAttenuation = 0.5f;
        s->m_3DChanged = c.changed3D;
        s->m_VolumeChanged = c.volumeChanged;
        Frame(1);
        EXPECT_FLOAT_EQ(s->GetVolume(), c.sent);
        EXPECT_EQ(s->m_VolumeChanged, c.volumeAfter);
        s->Stop(false);
        s->Release();
    }
}

TEST_F(Update3DTest, CurvesShiftedAlongALongerPath)
{
    using P = std::vector<std::pair<float, float>>;
    struct Case
    {
        const char* what;
        P curve;
        float pathLength, direct, toPoint; // the scaler is 200
        uint32_t maxPoints;
        bool ok;
        P shifted;
    };
    const P reverb = {{0, 0.5f}, {0.4f, 1}, {0.65f, 0.4f}, {0.8f, 0.1f}, {1, 0}};
    const Case cases[] = {
        // The path is shorter than the direct way: nothing changes.
        {"shorter", reverb, 10, 40, 10, 8, true, reverb},
        // 100 units of path for 40 direct: every point moves 0.3 closer, one point stays at 0
        // with the curve's value there, and the end goes back to 1 with the old last value.
        {"path",
         reverb,
         70,
         40,
         30,
         8,
         true,
         {{0, 0.875f}, {0.1f, 1}, {0.35f, 0.4f}, {0.5f, 0.1f}, {0.7f, 0}, {1, 0}}},
        // Moved past several points: they fold into the one at 0.
        {"far", reverb, 170, 40, 30, 8, true, {{0, 0.1f}, {0.2f, 0}, {1, 0}}},
    };
    for (const Case& k : cases)
    {
        X3DAUDIO_DISTANCE_CURVE_POINT storage[8];
        for (size_t i = 0; i < k.curve.size(); ++i)
            storage[i] = {k.curve[i].first, k.curve[i].second};
        X3DAUDIO_DISTANCE_CURVE curve{storage, uint32_t(k.curve.size())};
        EXPECT_EQ(
            AudioServer2::ShiftCurveForPath(&curve, k.pathLength, 200.0f, k.direct, k.toPoint, k.maxPoints),
            k.ok)
            << k.what;
        ExpectCurve(Points(curve), k.shifted, k.what);
    }
}

TEST_F(Update3DTest, PathsDullAndDryTheSound)
{
    Tone("t.wav", 44100);
    struct Case
    {
        float direct, path; // the path's length as the listener hears it
        float lowPass;      // the factor of the filter's coefficient
    };
    const Case cases[] = {
        {40, 100, std::pow(0.4f, 1.5f)},
        {40, 40, 1.0f},  // as long as the direct way
        {40, 30, 1.0f},  // shorter
        {10, 100, 1.0f}, // near: only the curves move
        {40, 12, 1.0f},
    };
    for (const Case& k : cases)
    {
        Sound2* s = Positional("t.wav", SOUND_FILTER | SOUND_NODUPLICATE);
        ASSERT_NE(s, nullptr);
        s->SetPosition(0.0f, 0.0f, k.direct);
        s->m_PathFlag = 1;
        s->m_PathPoint[0] = 0.0f, s->m_PathPoint[1] = 0.0f, s->m_PathPoint[2] = 5.0f;
        s->m_PathLength = k.path - 5.0f;
        ASSERT_TRUE(s->Play(false));
        Frame(1);
        EXPECT_NEAR(s->m_FilterFrequency, 2.0f * std::sin(kPi / 6.0f * k.lowPass), 1e-5f)
            << k.direct << " " << k.path;
        s->Stop(false);
        s->Release();
    }
    // The reverb send of the first case: the shifted curve read at the direct distance (that is,
    // the curve at the path's length), the listener's cone ahead, and 0.4^4.
    Sound2* s = Positional("t.wav", SOUND_REVERB | SOUND_NODUPLICATE);
    ASSERT_NE(s, nullptr);
    s->SetPosition(0.0f, 0.0f, 40.0f);
    s->m_PathFlag = 1;
    s->m_PathPoint[0] = 0.0f, s->m_PathPoint[1] = 0.0f, s->m_PathPoint[2] = 30.0f;
    s->m_PathLength = 70.0f;
    ASSERT_TRUE(s->Play(false));
    Frame(1);
    EXPECT_NEAR(s->m_ReverbSendLevel, 0.76f * 0.708f * std::pow(0.4f, 4.0f), 1e-5f);
    float levels[1] = {-1.0f};
    s->GetVoice()->GetOutputMatrix(server->GetSubmixVoice(0), 1, 1, levels);
    EXPECT_NEAR(levels[0], s->m_ReverbSendLevel, 1e-6f);
    s->Stop(false);
    s->Release();
}

TEST_F(Update3DTest, HdrWindowFollowsTheLoudestSoundAndStopsAtZero)
{
    Tone("t.wav", 441000);
    files->Pcm("flat.wav", 1, 44100, 16, test::Bytes(databuilder::MakeTone(441000, 1, 44100, 300.0f, 0.5f)));
    // A 2D sound keeps the frame's list busy while no HDR sound plays.
    Sound2* flat = Load("flat.wav", SOUND_LOOP);
    ASSERT_NE(flat, nullptr);
    ASSERT_TRUE(flat->Play(false));
    for (int i = 0; i < 20; ++i)
        Frame(1, 0.5f);
    // Without HDR sounds the top falls at s_hdra_velocity per second, down to 0 and no further.
    EXPECT_EQ(server->GetHdraLevel(), 0.0f);
    // An HDR sound ahead at distance 100 of a kind-0 curve: both speakers at cos(pi / 4), and
    // the power makes its loudness (the larger coefficient times the power) 0.5.
    const float half = 0.70710678f;
    Sound2* s = Positional("t.wav", SOUND_HDRA | SOUND_LOOP);
    ASSERT_NE(s, nullptr);
    s->m_VolumeCurve = 0;
    s->m_HdrPower = 0.5f / half;
    s->SetPosition(0.0f, 0.0f, 100.0f);
    ASSERT_TRUE(s->Play(false));
    Frame(1, 0.25f);
    // t = 0.5 - 0 raises the top by 0.25 x 0.5 x 0.8 = 0.1; the gain is 0.5 - (0.1 - 1) = 1.4.
    EXPECT_NEAR(server->GetHdraLevel(), 0.1f, 1e-6f);
    EXPECT_NEAR(s->m_HdraLoudness, 0.5f, 1e-6f);
    std::vector<float> m = Matrix(s);
    EXPECT_NEAR(m[0], 1.4f * half, 1e-5f);
    EXPECT_NEAR(m[1], 1.4f * half, 1e-5f);
    // The top rises toward the loudness and does not pass it.
    s->m_3DChanged = 1;
    Frame(1, 5.0f);
    EXPECT_EQ(server->GetHdraLevel(), s->m_HdraLoudness);
    EXPECT_NEAR(Matrix(s)[1], half, 1e-5f);
    // Switched off, every gain is 1.
    s_hdra.SetBool(false);
    s->m_3DChanged = 1;
    server->SetHdraLevel(0.9f);
    Frame(1, 0.1f);
    EXPECT_NEAR(Matrix(s)[1], half, 1e-5f);
    s_hdra.SetBool(true);
    s->m_3DChanged = 1;
    server->SetHdraLevel(0.9f);
    Frame(1, 0.0f);
    EXPECT_NEAR(Matrix(s)[1], 0.6f * half, 1e-5f); // 0.5 - (0.9 - 1)
    s->Stop(false);
    flat->Stop(false);
    s->Release();
    flat->Release();
}

TEST_F(Update3DTest, ReverbSendsOfStereoAndPositionalSounds)
{
    files->Pcm("stereo.wav", 2, 44100, 16, test::Bytes(test::Pattern(8000)));
    Tone("t.wav", 4000);
    Sound2* st = Load("stereo.wav", SOUND_REVERB);
    ASSERT_NE(st, nullptr);
    st->m_ReverbLevel2D = 0.6f;
    ASSERT_TRUE(st->Play(false));
    Sound2* pos = Positional("t.wav", SOUND_REVERB);
    ASSERT_NE(pos, nullptr);
    pos->SetPosition(0.0f, 0.0f, 50.0f);
    ASSERT_TRUE(pos->Play(false));
    Frame(1);
    float stereo[4] = {-1, -1, -1, -1};
    st->GetVoice()->GetOutputMatrix(server->GetSubmixVoice(1), 2, 2, stereo);
    for (float v : stereo)
        EXPECT_EQ(v, 0.6f); // both channels into both reverb inputs
    float mono[1] = {-1};
    pos->GetVoice()->GetOutputMatrix(server->GetSubmixVoice(0), 1, 1, mono);
    EXPECT_NEAR(mono[0], pos->m_ReverbSendLevel, 1e-6f);
    EXPECT_GT(mono[0], 0.0f);
    st->Stop(false);
    pos->Stop(false);
    st->Release();
    pos->Release();
}

// The loudest sample of a channel over the captured frames from first on.
float Peak(const std::vector<float>& all, size_t channel, size_t first = 0)
{
    float p = 0.0f;
    for (size_t i = first * 2 + channel; i < all.size(); i += 2)
        p = std::max(p, std::fabs(all[i]));
    return p;
}

// Upward zero crossings per second of one channel.
float Frequency(const std::vector<float>& all, size_t first, size_t frames)
{
    int32_t crossings = 0;
    for (size_t i = first + 1; i < first + frames; ++i)
        crossings += all[2 * (i - 1)] < 0.0f && all[2 * i] >= 0.0f;
    return float(crossings) * 44100.0f / float(frames);
}

TEST_F(Update3DTest, OutputIsLouderOnTheSideOfTheSoundAndShiftsInPitchAsItPasses)
{
    Tone("t.wav", 441000, 441.0f);
    Sound2* s = Positional("t.wav", SOUND_LOOP);
    ASSERT_NE(s, nullptr);
    s->SetPosition(-50.0f, 0.0f, 0.0f); // on the listener's left
    ASSERT_TRUE(s->Play(false));
    Frame(10);
    std::vector<float> all = out->GetCaptured();
    EXPECT_GT(Peak(all, 0, 441), 0.3f);
    EXPECT_LT(Peak(all, 1, 441), 0.01f);
    out->ClearCaptured();
    s->SetPosition(50.0f, 0.0f, 0.0f);
    Frame(10);
    all = out->GetCaptured();
    EXPECT_LT(Peak(all, 0, 441), 0.01f);
    EXPECT_GT(Peak(all, 1, 441), 0.3f);

    // Coming closer at 1000 units a second the tone is higher, going away lower: the speed of
    // sound is 343.5 / 0.1 units a second and the listener's Doppler factor 1.
    const float c = 3435.0f;
    auto measure = [&](float z)
    {
        s->SetPosition(0.0f, 0.0f, z);
        s->SetVelocity(0.0f, 0.0f, -1000.0f);
        Frame(1);
        out->ClearCaptured();
        Step(50);
        const std::vector<float> half = out->GetCaptured();
        return Frequency(half, 0, half.size() / 2);
    };
    const float coming = measure(150.0f);
    const float going = measure(-150.0f);
    EXPECT_NEAR(coming, 441.0f * c / (c - 1000.0f), 8.0f);
    EXPECT_NEAR(going, 441.0f * c / (c + 1000.0f), 8.0f);
    s->Stop(false);
    s->Release();
}

} // namespace
} // namespace Vesk
