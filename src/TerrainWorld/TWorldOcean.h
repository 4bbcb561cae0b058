// The world's open water: the parameters of the wave field, the horizon blend, the sun highlight,
// fog and foam, the block of 72 floats the water shaders read as "OceanParams", and the wave
// surface everything that floats evaluates with GetWaterHeight.
//
// The wave terms GetWaterHeight reads are derived from the parameters whenever they change (at
// construction, after loading, at the render's next UpdateConstants after an edit), so bodies
// float on the waves without a render. They are kept in two slots and published with a version
// counter: the physics thread always reads one whole, consistent set while the main thread
// writes the other.
#pragma once

#include <atomic>
#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

class RenderServer;
class DebugOutputDevice;
class VScriptBlock;
template <class T> class TDebugOutput;

class OceanParams
{
public:
    static constexpr int NUM_CONSTANTS = 72;
    static constexpr int NUM_WAVES = 4;

    OceanParams();
    // Also takes the record off the overlay, should its owner not have done so.
    ~OceanParams();
    OceanParams(const OceanParams&) = delete;
    OceanParams& operator=(const OceanParams&) = delete;

    // The default parameters; the derived block and the published waves are left alone.
    void SetDefaults();
    // The derived block from the current parameters and the camera's far and near distances;
    // the wave terms are published again when the parameters changed them.
    void UpdateConstants(float farPlane, float nearPlane);
    // The wave terms derived from the current parameters, published for every caller when they
    // differ from the ones in use. Call after changing the wave parameters.
    void UpdateWaves();

    // The wave surface's height above the water's rest level at the point's x and z (y is
    // ignored) at time t; verticalSpeed, when given, receives the first wave's vertical speed.
    // Safe from any thread.
    float GetWaterHeight(const Vector3& point, float t, float* verticalSpeed = nullptr) const;

    // The keys of the world's "Ocean" block; missing keys keep their values, a key of the wrong
    // kind is reported and ignored. The waves are published afterwards.
    void Load(const VScriptBlock* block);

    const float* GetConstants() const { return m_Constants; }

    // The overlay's sliders for this record.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);
    // Takes the record off the overlay; false when it was not on it.
    static bool RemoveFromDebugOutput(OceanParams* obj);

    // ---- Parameters (world keys in the "Ocean" block of the world's properties) ----
    float m_WaveDirection;  // degrees
    float m_WaveAmplitude;
    float m_WaveSpeed;
    float m_WindSpeed;
    float m_WaveLength;
    float m_HorisontNear;   // fraction of the far plane
    float m_HorisontFar;    // fraction of the far plane
    float m_HorisontFactor;
    Vector3 m_SunVirtualPosition;
    uint32_t m_SunSpecularColor; // ARGB
    float m_SunGlowFactor;
    float m_SkyGlowFactor;
    float m_ShoreFoamAmount;
    float m_ShoreSoftLineValue;
    float m_ShoreFoamDepthLevel;
    float m_NormalMapFactor;
    float m_NormalGeomFactor;
    uint32_t m_WaterFogColor; // ARGB
    float m_WaterFogDepthFactor;
    float m_SunSpecStrength;
    float m_SunSpecGloss;
    float m_ReflectionFactor;
    float m_RefractionFactor;
    float m_WaterFoamFactor;
    float m_WaterFoamAmount;
    uint32_t m_WaterFoamColor; // ARGB
    float m_HorisontFogNear; // fraction of the far plane
    float m_HorisontFogFar;  // fraction of the far plane
    float m_HorisontFogFactor;

private:
    // Angular speeds, amplitudes, and the wave vectors' x and z components.
    struct Waves
    {
        float w[NUM_WAVES];
        float a[NUM_WAVES];
        float kx[NUM_WAVES];
        float kz[NUM_WAVES];
    };
    static constexpr int WAVE_FLOATS = NUM_WAVES * 4;

    // The wave terms of the current parameters, as UpdateConstants stores them.
    void DeriveWaves(Waves& waves) const;
    void ReadWaves(Waves& waves) const;

    float m_Constants[NUM_CONSTANTS];

    // Two slots of wave terms; the version's low bit names the slot in use.
    std::atomic<float> m_WaveSlots[2][WAVE_FLOATS];
    std::atomic<uint32_t> m_WaveVersion{0};
};

// The overlay of the registered records ("r_draw_ocean_params").
TDebugOutput<OceanParams>* GetOceanParamsDebugOutput();

} // namespace Vesk
