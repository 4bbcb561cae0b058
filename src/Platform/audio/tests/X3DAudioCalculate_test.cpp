// The layer's 3D calculation: speaker matrices of every speaker mask the server uses, by
// direction; the inner radius; the low-frequency speaker; distance curves and the default
// attenuation; cones; Doppler; orientation of the listener.
#include "Platform/audio/X3DAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Vesk::audio
{
namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr float kHalf = 0.70710678f; // cos(pi / 4)

struct Calc
{
    explicit Calc(uint32_t mask, float speedOfSound = 343.5f)
    {
        EXPECT_EQ(X3DAudioInitialize(mask, speedOfSound, handle), S_OK);
        for (uint32_t m = mask; m != 0; m &= m - 1)
            ++channels;
        listener.OrientFront = {0, 0, 1};
        listener.OrientTop = {0, 1, 0};
        emitter.OrientFront = {0, 0, 1};
        emitter.OrientTop = {0, 1, 0};
        emitter.ChannelCount = 1;
        emitter.CurveDistanceScaler = 100.0f;
        emitter.DopplerScaler = 1.0f;
        dsp.pMatrixCoefficients = matrix;
        dsp.SrcChannelCount = 1;
        dsp.DstChannelCount = channels;
    }
    // The emitter at the azimuth (degrees, positive to the right) and distance.
    void Place(float degrees, float distance)
    {
        const float a = degrees * kPi / 180.0f;
        emitter.Position = {std::sin(a) * distance, 0.0f, std::cos(a) * distance};
    }
    void Run(uint32_t flags = X3DAUDIO_CALCULATE_MATRIX)
    {
        X3DAudioCalculate(handle, &listener, &emitter, flags, &dsp);
    }
    std::vector<float> Row() const { return std::vector<float>(matrix, matrix + channels); }

    X3DAUDIO_HANDLE handle{};
    X3DAUDIO_LISTENER listener{};
    X3DAUDIO_EMITTER emitter{};
    X3DAUDIO_DSP_SETTINGS dsp{};
    float matrix[18] = {};
    uint32_t channels = 0;
};

void ExpectGains(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f) << what << ", output channel " << i;
}

TEST(X3DAudioCalculate, PansEachSpeakerMaskByDirection)
{
    const float c = std::cos(0.3f * kPi), s = std::sin(0.3f * kPi); // 3/5 of a 150-degree arc
    struct Case
    {
        uint32_t mask;
        float azimuth;
        std::vector<float> gains;
    };
    const Case cases[] = {
        // Mono: everything on the one speaker.
        {0x4, -90, {1}},
        {0x4, 180, {1}},
        // Stereo: hard left and right beyond the speakers, the middle ahead and behind.
        {0x3, -90, {1, 0}},
        {0x3, 90, {0, 1}},
        {0x3, 0, {kHalf, kHalf}},
        {0x3, 180, {kHalf, kHalf}},
        {0x3, -150, {1, 0}}, // behind on the left is heard at -30, on the left speaker
        // Front left, front right and the low-frequency speaker (silent without redirection).
        {0xB, 90, {0, 1, 0}},
        {0xB, 0, {kHalf, kHalf, 0}},
        // Quad: left, right, front, back between the two speakers of that side.
        {0x33, -90, {kHalf, 0, kHalf, 0}},
        {0x33, 90, {0, kHalf, 0, kHalf}},
        {0x33, 0, {kHalf, kHalf, 0, 0}},
        {0x33, 180, {0, 0, kHalf, kHalf}},
        // Front left, right, centre and back centre.
        {0x107, 0, {0, 0, 1, 0}},
        {0x107, 180, {0, 0, 0, 1}},
        {0x107, -90, {s, 0, 0, c}},
        {0x107, 30, {0, 1, 0, 0}},
        // 5.1: centre ahead, the low-frequency speaker silent, the back pair behind.
        {0x3F, 0, {0, 0, 1, 0, 0, 0}},
        {0x3F, -90, {kHalf, 0, 0, 0, kHalf, 0}},
        {0x3F, 90, {0, kHalf, 0, 0, 0, kHalf}},
        {0x3F, 180, {0, 0, 0, 0, kHalf, kHalf}},
        // 7.1 with the two speakers beside the centre at 15 degrees.
        {0xFF, 0, {0, 0, 1, 0, 0, 0, 0, 0}},
        {0xFF, -15, {0, 0, 0, 0, 0, 0, 1, 0}},
        {0xFF, 22.5f, {0, kHalf, 0, 0, 0, 0, 0, kHalf}},
    };
    for (const Case& k : cases)
    {
        Calc calc(k.mask);
        calc.Place(k.azimuth, 50.0f); // within the scaler: level 1
        calc.Run();
        std::string what = "mask " + std::to_string(k.mask) + " at " + std::to_string(k.azimuth);
        ExpectGains(calc.Row(), k.gains, what.c_str());
        EXPECT_NEAR(calc.dsp.EmitterToListenerDistance, 50.0f, 1e-3f);
    }
}

TEST(X3DAudioCalculate, SpreadsWithinTheInnerRadius)
{
    Calc calc(0x3);
    calc.emitter.InnerRadius = 20.0f;
    calc.Place(90, 30.0f); // outside: hard right
    calc.Run();
    ExpectGains(calc.Row(), {0, 1}, "outside");
    calc.Place(90, 10.0f); // half way in: half the power spread evenly
    calc.Run();
    ExpectGains(calc.Row(), {std::sqrt(0.25f), std::sqrt(0.75f)}, "half way");
    calc.Place(90, 0.0f); // at the listener: even
    calc.Run();
    ExpectGains(calc.Row(), {kHalf, kHalf}, "at the listener");
    calc.emitter.InnerRadius = 0.0f; // no radius: at the listener there is no direction either
    calc.Run();
    ExpectGains(calc.Row(), {kHalf, kHalf}, "no radius");
}

TEST(X3DAudioCalculate, DistanceCurvesAndTheDefaultAttenuation)
{
    X3DAUDIO_DISTANCE_CURVE_POINT points[] = {{0.2f, 1.0f}, {0.6f, 0.2f}, {1.0f, 0.0f}};
    X3DAUDIO_DISTANCE_CURVE curve{points, 3};
    struct Case
    {
        bool withCurve;
        float distance; // the scaler is 100
        float level;
    };
    const Case cases[] = {
        {false, 50, 1.0f}, {false, 100, 1.0f}, {false, 200, 0.5f}, {false, 400, 0.25f}, {true, 10, 1.0f},
        {true, 20, 1.0f},  {true, 40, 0.6f},   {true, 60, 0.2f},   {true, 80, 0.1f},    {true, 150, 0.0f},
    };
    for (const Case& k : cases)
    {
        Calc calc(0x4);
        calc.emitter.pVolumeCurve = k.withCurve ? &curve : nullptr;
        calc.Place(0, k.distance);
        calc.Run();
        EXPECT_NEAR(calc.matrix[0], k.level, 1e-5f) << k.withCurve << " " << k.distance;
    }
    // The same evaluation serves callers of their own.
    EXPECT_FLOAT_EQ(X3DAudioEvaluateCurve(&curve, 0.4f), 0.6f);
    X3DAUDIO_DISTANCE_CURVE empty{points, 0};
    EXPECT_EQ(X3DAudioEvaluateCurve(&empty, 0.5f), 0.0f);
}

TEST(X3DAudioCalculate, LowFrequencySpeakerOnlyWhenRedirected)
{
    X3DAUDIO_DISTANCE_CURVE_POINT lfe[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
    X3DAUDIO_DISTANCE_CURVE lfeCurve{lfe, 3};
    Calc calc(0x3F);
    calc.emitter.pLFECurve = &lfeCurve;
    calc.Place(0, 10.0f); // x = 0.1: the curve gives 0.6
    calc.Run();
    EXPECT_EQ(calc.matrix[3], 0.0f);
    calc.Run(X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_REDIRECT_TO_LFE);
    EXPECT_NEAR(calc.matrix[3], 0.6f, 1e-5f);
    EXPECT_NEAR(calc.matrix[2], 1.0f, 1e-5f); // the centre keeps its level
    calc.emitter.pLFECurve = nullptr;         // without a curve: the level itself
    calc.Place(0, 300.0f);
    calc.Run(X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_REDIRECT_TO_LFE);
    EXPECT_NEAR(calc.matrix[3], 1.0f / 3.0f, 1e-5f);
}

TEST(X3DAudioCalculate, ConesShapeVolumeLowPassAndReverb)
{
    X3DAUDIO_CONE listenerCone{5 * kPi / 6, 11 * kPi / 6, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f};
    X3DAUDIO_CONE emitterCone{kPi / 2, kPi, 1.0f, 0.2f, 1.0f, 0.4f, 1.0f, 0.5f};
    X3DAUDIO_DISTANCE_CURVE_POINT reverb[] = {{0.0f, 0.5f}, {1.0f, 0.5f}};
    X3DAUDIO_DISTANCE_CURVE reverbCurve{reverb, 2};
    const uint32_t all = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_LPF_DIRECT |
                         X3DAUDIO_CALCULATE_LPF_REVERB | X3DAUDIO_CALCULATE_REVERB;
    struct Case
    {
        float azimuth;      // of the emitter, seen by the listener
        bool emitterFacing; // the emitter's front points at the listener
        float volume, lpf, reverbLevel;
    };
    const Case cases[] = {
        {0, true, 1.0f, 1.0f, 0.5f * 0.708f},         // ahead, facing: the inner values
        {180, true, 0.75f, 0.75f, 0.5f},              // behind the listener: its outer values
        {0, false, 0.2f, 0.4f, 0.5f * 0.708f * 0.5f}, // the emitter turned away: its outer values
        {180, false, 0.75f * 0.2f, 0.4f - 0.25f, 0.25f},
    };
    for (const Case& k : cases)
    {
        Calc calc(0x4);
        calc.listener.pCone = &listenerCone;
        calc.emitter.pCone = &emitterCone;
        calc.emitter.pReverbCurve = &reverbCurve;
        calc.Place(k.azimuth, 50.0f);
        const X3DAUDIO_VECTOR p = calc.emitter.Position;
        const float sign = k.emitterFacing ? -1.0f : 1.0f;
        calc.emitter.OrientFront = {sign * p.x / 50.0f, 0.0f, sign * p.z / 50.0f};
        calc.Run(all);
        EXPECT_NEAR(calc.matrix[0], k.volume, 1e-4f) << k.azimuth << k.emitterFacing;
        EXPECT_NEAR(calc.dsp.LPFDirectCoefficient, k.lpf, 1e-4f) << k.azimuth << k.emitterFacing;
        EXPECT_NEAR(calc.dsp.LPFReverbCoefficient, k.lpf, 1e-4f) << k.azimuth << k.emitterFacing;
        EXPECT_NEAR(calc.dsp.ReverbLevel, k.reverbLevel, 1e-4f) << k.azimuth << k.emitterFacing;
    }
    // Half way between the inner and the outer angle the values are half way.
    Calc calc(0x4);
    calc.emitter.pCone = &emitterCone;
    calc.Place(0, 50.0f);
    calc.emitter.OrientFront = {std::sin(3 * kPi / 8), 0.0f, -std::cos(3 * kPi / 8)};
    calc.Run(all);
    EXPECT_NEAR(calc.matrix[0], 0.6f, 1e-4f);
}

TEST(X3DAudioCalculate, DopplerFactor)
{
    struct Case
    {
        float emitterVz, listenerVz, scaler, factor;
    };
    const float c = 3435.0f; // 343.5 at a distance factor of 0.1
    const Case cases[] = {
        {0, 0, 1, 1.0f},
        {-500, 0, 1, c / (c - 500)}, // the emitter comes closer
        {500, 0, 1, c / (c + 500)},  // it moves away
        {0, 500, 1, (c + 500) / c},  // the listener moves toward it
        {-500, 0, 0.85f, c / (c - 425)},
        {-500, 0, 0, 1.0f},
        {-5000, 0, 1, c / (c - c / 2)}, // speeds held within half the speed of sound
    };
    for (const Case& k : cases)
    {
        Calc calc(0x3, c);
        calc.Place(0, 100.0f);
        calc.emitter.Velocity = {0, 0, k.emitterVz};
        calc.listener.Velocity = {0, 0, k.listenerVz};
        calc.emitter.DopplerScaler = k.scaler;
        calc.Run(X3DAUDIO_CALCULATE_DOPPLER);
        EXPECT_NEAR(calc.dsp.DopplerFactor, k.factor, 1e-5f)
            << k.emitterVz << " " << k.listenerVz << " " << k.scaler;
    }
    Calc at(0x3, c); // at the listener: no direction, no shift
    at.emitter.Velocity = {0, 0, 300};
    at.Run(X3DAUDIO_CALCULATE_DOPPLER);
    EXPECT_EQ(at.dsp.DopplerFactor, 1.0f);
}

TEST(X3DAudioCalculate, DirectionsAreTakenInTheListenersFrame)
{
    Calc calc(0x3);
    calc.listener.OrientFront = {1, 0, 0};  // facing +x: +z is now on the left
    calc.listener.OrientTop = {0.5f, 2, 0}; // not unit, not square to the front
    calc.listener.Position = {10, 0, 10};
    calc.emitter.Position = {10, 0, 60};
    calc.Run();
    ExpectGains(calc.Row(), {1, 0}, "left");
    calc.emitter.Position = {60, 0, 10};
    calc.Run();
    ExpectGains(calc.Row(), {kHalf, kHalf}, "ahead");
    EXPECT_NEAR(calc.dsp.EmitterToListenerDistance, 50.0f, 1e-4f);
}

} // namespace
} // namespace Vesk::audio
