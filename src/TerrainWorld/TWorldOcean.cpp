// The ocean's parameters, the derived block of the water shaders, the wave evaluation and the
// overlay of the ocean's sliders.
#include "TerrainWorld/TWorldOcean.h"

#include <cmath>
#include <cstring>

#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/DebugOutput.h"

namespace Vesk
{

namespace
{

GlobalObjectWrapper<TDebugOutput<OceanParams>, 1> g_OceanParamsOutput("r_draw_ocean_params", false);

// Pi / 180 rounded to single precision and written out as a double, so products carry the
// single-precision constant.
constexpr double DEG_TO_RAD = 0.01745329238474369;

// Colour channels of an ARGB word as the shaders take them (byte / 256).
float Red(uint32_t c) { return float((c >> 16) & 0xFF) * 0.00390625f; }
// A full byte gives 255 / 256 = 0.99609375, so a channel never quite reaches 1.
float Green(uint32_t c) { return float((c >> 8) & 0xFF) * 0.00390625f; }
float Blue(uint32_t c) { return float(c & 0xFF) * 0.00390625f; }

// A product formed in double and rounded on storage.
float Mul(float a, float b) { return float(double(a) * double(b)); }

// 1 / (far - near) of a band; 1 for a band of no width.
float InverseBand(float nearValue, float farValue)
{
    // A band from 500 to 950 gives 1 / 450, about 0.00222. The equality test keeps the division
    // away from zero; a reversed band gives a negative result.
    const double width = double(farValue) - double(nearValue);
    return width == 0.0 ? 1.0f : float(1.0 / width);
}

// The first value of a key, float or integer.
bool Number(const VScriptKey* key, uint32_t index, float& out)
{
    // On failure out is left untouched, and the readers below rely on this to keep a parameter's
    // earlier value.
    if (key == nullptr || key->GetNumValues() <= index)
        return false;
    const VScriptValue* v = key->GetValues()[index];
    if (v->Type == VScriptKey::T_FLOAT)
        out = v->Float;
    else if (v->Type == VScriptKey::T_INT)
        out = float(v->Int);
    else
        return false;
    return true;
}

// Floats are cut toward zero, so 200.9 gives 200. Negative integers wrap to large unsigned values,
// of which ReadColor keeps the low byte: -1 becomes 255.
bool Integer(const VScriptKey* key, uint32_t index, uint32_t& out)
{
    if (key == nullptr || key->GetNumValues() <= index)
        return false;
    const VScriptValue* v = key->GetValues()[index];
    if (v->Type == VScriptKey::T_INT)
        out = uint32_t(v->Int);
    else if (v->Type == VScriptKey::T_FLOAT)
        out = uint32_t(int32_t(v->Float));
    else
        return false;
    return true;
}

// A missing key is silent, while a key of the wrong kind logs a warning. The parameter keeps its
// value in both cases.
void ReadFloat(const VScriptBlock* block, const char* name, float& out)
{
    const VScriptKey* key = block->GetKey(name);
    if (key != nullptr && !Number(key, 0, out))
        LogPrintf("WARNING: Ocean property <%s> needs a number and is ignored", name);
}

// Four integers r, g, b, a packed as ARGB from their low bytes.
void ReadColor(const VScriptBlock* block, const char* name, uint32_t& out)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr)
        return;
    // All four components are gathered before out is written, so one bad component leaves the
    // whole colour as it was.
    uint32_t rgba[4];
    for (uint32_t i = 0; i < 4; ++i)
        if (!Integer(key, i, rgba[i]))
        {
            LogPrintf("WARNING: Ocean property <%s> needs 4 integers and is ignored", name);
            return;
        }
    // The script order 10, 67, 81, 1 packs to 0x010A4351, with the fourth value in the top byte.
    // Components above 255 wrap, so 256 becomes 0.
    out = ((rgba[3] & 0xFF) << 24) | ((rgba[0] & 0xFF) << 16) | ((rgba[1] & 0xFF) << 8) | (rgba[2] & 0xFF);
}

} // namespace

void OceanParams::Load(const VScriptBlock* block)
{
    if (block == nullptr)
        return;
    ReadFloat(block, "WaveDirection", m_WaveDirection);
    ReadFloat(block, "WaveAmplitude", m_WaveAmplitude);
    ReadFloat(block, "WaveSpeed", m_WaveSpeed);
    ReadFloat(block, "WindSpeed", m_WindSpeed);
    ReadFloat(block, "WaveLength", m_WaveLength);
    ReadFloat(block, "HorisontNear", m_HorisontNear);
    ReadFloat(block, "HorisontFar", m_HorisontFar);
    ReadFloat(block, "HorisontFactor", m_HorisontFactor);
    ReadFloat(block, "HorisontFogNear", m_HorisontFogNear);
    ReadFloat(block, "HorisontFogFar", m_HorisontFogFar);
    ReadFloat(block, "HorisontFogFactor", m_HorisontFogFactor);
    if (const VScriptKey* key = block->GetKey("SunVirtualPosition"))
    {
        // Read into a temporary, so a key with only one or two good numbers does not change part
        // of the position.
        Vector3 sun;
        if (Number(key, 0, sun.x) && Number(key, 1, sun.y) && Number(key, 2, sun.z))
            m_SunVirtualPosition = sun;
        else
            LogPrintf("WARNING: Ocean property <%s> needs 3 numbers and is ignored", "SunVirtualPosition");
    }
    ReadFloat(block, "SunGlowFactor", m_SunGlowFactor);
    ReadFloat(block, "SkyGlowFactor", m_SkyGlowFactor);
    ReadFloat(block, "ShoreFoamAmount", m_ShoreFoamAmount);
    ReadFloat(block, "ShoreSoftLineValue", m_ShoreSoftLineValue);
    ReadFloat(block, "ShoreFoamDepthLevel", m_ShoreFoamDepthLevel);
    ReadFloat(block, "NormalMapFactor", m_NormalMapFactor);
    ReadFloat(block, "NormalGeomFactor", m_NormalGeomFactor);
    ReadFloat(block, "WaterFogDepthFactor", m_WaterFogDepthFactor);
    ReadColor(block, "SunSpecularColor", m_SunSpecularColor);
    ReadColor(block, "WaterFogColor", m_WaterFogColor);
    ReadColor(block, "WaterFoamColor", m_WaterFoamColor);
    ReadFloat(block, "SunSpecStrength", m_SunSpecStrength);
    ReadFloat(block, "SunSpecGloss", m_SunSpecGloss);
    ReadFloat(block, "ReflectionFactor", m_ReflectionFactor);
    ReadFloat(block, "RefractionFactor", m_RefractionFactor);
    ReadFloat(block, "WaterFoamFactor", m_WaterFoamFactor);
    ReadFloat(block, "WaterFoamAmount", m_WaterFoamAmount);
    UpdateWaves();
}

TDebugOutput<OceanParams>* GetOceanParamsDebugOutput()
{
    return g_OceanParamsOutput;
}

OceanParams::OceanParams()
{
    // Defaults come first because UpdateWaves derives the waves from them. The version is still 0
    // there, which forces the first set out into slot 1 as version 1.
    SetDefaults();
    std::memset(m_Constants, 0, sizeof(m_Constants));
    for (auto& slot : m_WaveSlots)
        for (std::atomic<float>& f : slot)
            f.store(0.0f, std::memory_order_relaxed);
    UpdateWaves();
    // The record joins the overlay last, when its parameters and waves are complete.
    if (TDebugOutput<OceanParams>* output = GetOceanParamsDebugOutput())
        output->Add(this);
}

OceanParams::~OceanParams()
{
    RemoveFromDebugOutput(this);
}

void OceanParams::SetDefaults()
{
    m_WaveDirection = 0.0f;
    m_WaveAmplitude = 1.4f;
    m_WaveSpeed = 2.0f;
    m_WindSpeed = 2.0f;
    m_WaveLength = 550.0f;
    m_HorisontNear = 0.5f;
    m_HorisontFar = 0.95f;
    m_HorisontFactor = 0.75f;
    m_SunVirtualPosition = Vector3(-0.7f, 0.02f, -0.7f);
    m_SunSpecularColor = 0x00DFE03Fu;
    m_SunGlowFactor = 0.02f;
    m_SkyGlowFactor = 0.04f;
    m_ShoreFoamAmount = 0.4f;
    m_ShoreSoftLineValue = 6.0f;
    m_ShoreFoamDepthLevel = 0.35f;
    m_NormalMapFactor = 2.0f;
    m_NormalGeomFactor = 1.0f;
    m_WaterFogColor = 0x010A4351u;
    m_WaterFogDepthFactor = 0.3f;
    m_SunSpecStrength = 16.0f;
    m_SunSpecGloss = 512.0f;
    m_ReflectionFactor = 0.5f;
    m_RefractionFactor = 0.5f;
    m_WaterFoamFactor = 0.5f;
    m_WaterFoamAmount = 0.2f;
    m_WaterFoamColor = 0xFFFFFFFFu;
    m_HorisontFogNear = 0.75f;
    m_HorisontFogFar = 1.0f;
    m_HorisontFogFactor = 1.0f;
}

// Depends on nothing but the parameters. UpdateWaves and UpdateConstants both use it, so the
// shaders and the floating bodies work from the same wave terms.
void OceanParams::DeriveWaves(Waves& waves) const
{
    const float A = m_WaveAmplitude;
    const float S = m_WaveSpeed;
    const float d = float(double(m_WaveDirection) * DEG_TO_RAD);
    // The added 1 keeps a wave length of 0 from dividing by zero. The default length of 550 gives
    // 6.28 / 551, about 0.0114.
    const float k = float(double(6.28f) / (double(m_WaveLength) + 1.0));
    // Each table scales the base parameters per wave, and wave 0 runs along the set direction with
    // full amplitude. The default amplitude of 1.4 gives 1.4, 0.42, 0.28 and 1.12. LENGTH
    // multiplies the wave number, not the distance between crests: 0.5 makes a wave twice as long
    // and 1.5 a shorter one. TURN is in radians.
    static constexpr float SPEED[NUM_WAVES] = {0.233f, 0.455f, 0.8135f, 0.167f};
    static constexpr float AMPLITUDE[NUM_WAVES] = {1.0f, 0.3f, 0.2f, 0.8f};
    static constexpr float LENGTH[NUM_WAVES] = {1.0f, 1.5f, 1.8f, 0.5f};
    static constexpr float TURN[NUM_WAVES] = {0.0f, 0.9f, -1.2f, 2.8f};
    for (int i = 0; i < NUM_WAVES; ++i)
    {
        waves.w[i] = Mul(S, SPEED[i]);
        waves.a[i] = i == 0 ? A : Mul(A, AMPLITUDE[i]);
        const float length = Mul(k, LENGTH[i]);
        // The turn is added in double and rounded to single before the sine and cosine.
        const double direction = double(float(double(d) + double(TURN[i])));
        waves.kx[i] = float(double(length) * std::cos(direction));
        waves.kz[i] = float(double(length) * std::sin(direction));
    }
}

void OceanParams::ReadWaves(Waves& waves) const
{
    float values[WAVE_FLOATS];
    // The writer fills the slot not in use and then moves the version. A reader that saw version 4
    // copies slot 0; the writer may fill slot 1 meanwhile, but touches slot 0 only after
    // publishing 5. The copy is therefore repeated only if a new version came out during it.
    for (;;)
    {
        const uint32_t version = m_WaveVersion.load(std::memory_order_acquire);
        const std::atomic<float>* slot = m_WaveSlots[version & 1];
        for (int i = 0; i < WAVE_FLOATS; ++i)
            values[i] = slot[i].load(std::memory_order_relaxed);
        // Keeps the slot loads ahead of the second version load. Without it the version could be
        // checked before the values were read, and a mixed set could pass.
        std::atomic_thread_fence(std::memory_order_acquire);
        // Unchanged version: the writer has not begun to overwrite the slot just read.
        if (m_WaveVersion.load(std::memory_order_relaxed) == version)
            break;
    }
    std::memcpy(&waves, values, sizeof(waves));
}

void OceanParams::UpdateWaves()
{
    // Waves is copied to and from a flat float array here and in ReadWaves, so the struct must
    // hold exactly these floats without padding. A field added to it needs WAVE_FLOATS to grow as
    // well.
    static_assert(sizeof(Waves) == sizeof(float) * WAVE_FLOATS);
    Waves next;
    DeriveWaves(next);
    float values[WAVE_FLOATS];
    std::memcpy(values, &next, sizeof(values));

    // Only the main thread writes, so it reads the slot in use freely.
    const uint32_t version = m_WaveVersion.load(std::memory_order_relaxed);
    const std::atomic<float>* current = m_WaveSlots[version & 1];
    bool same = true;
    for (int i = 0; same && i < WAVE_FLOATS; ++i)
        same = current[i].load(std::memory_order_relaxed) == values[i];
    // Unchanged terms are not published again, which spares readers a retry. Version 0 means
    // nothing has been published yet, so the first set goes out even if it equals the zeroed slot.
    if (same && version != 0)
        return;

    // Readers that see any of these stores see the version moved and read again.
    std::atomic_thread_fence(std::memory_order_release);
    std::atomic<float>* back = m_WaveSlots[(version + 1) & 1];
    for (int i = 0; i < WAVE_FLOATS; ++i)
        back[i].store(values[i], std::memory_order_relaxed);
    // The release order makes the slot's values visible to any reader that sees the new version.
    // With one writer a plain load and add is enough, and when the counter wraps its low bit still
    // alternates between the slots.
    m_WaveVersion.store(version + 1, std::memory_order_release);
}

// Rewrites the whole block, laid out in groups of four floats whose positions the shaders depend
// on. It ends by publishing the waves, so it belongs on the one thread that may call UpdateWaves.
void OceanParams::UpdateConstants(float farPlane, float nearPlane)
{
    float* c = m_Constants;
    Waves waves;
    DeriveWaves(waves);
    const float d = float(double(m_WaveDirection) * DEG_TO_RAD);
    c[0] = m_WaveLength;
    c[1] = m_WaveAmplitude;
    c[2] = m_WaveSpeed;
    c[3] = d;
    // Stored by term rather than by wave: four angular speeds, four amplitudes, four x components,
    // then four z components.
    for (int i = 0; i < NUM_WAVES; ++i)
    {
        c[4 + i] = waves.w[i];
        c[8 + i] = waves.a[i];
        c[12 + i] = waves.kx[i];
        c[16 + i] = waves.kz[i];
    }
    const double sd = std::sin(double(d));
    const double cd = std::cos(double(d));
    // Two vectors of length 0.02 at right angles, the second pointing against the wave direction.
    // A direction of 0 gives (0, 0.02) and (-0.02, 0).
    c[20] = float(-0.02 * sd);
    c[21] = float(0.02 * cd);
    c[22] = float(-0.02 * cd);
    c[23] = float(-0.02 * sd);

    // With the defaults and a far plane of 1000 the band runs from 500 to 950. The inverse reads
    // both slots back, so they must be filled first. A far plane of 0 makes both ends 0, and the
    // inverse becomes 1.
    c[24] = Mul(m_HorisontNear, farPlane);
    c[25] = Mul(m_HorisontFar, farPlane);
    c[26] = InverseBand(c[24], c[25]);
    c[27] = m_HorisontFactor;

    // One wind speed at four strengths: the default of 2 gives 0.08, 0.06, 0.04 and 0.02.
    c[28] = Mul(m_WindSpeed, 0.04f);
    c[29] = Mul(c[28], 0.75f);
    c[30] = Mul(c[28], 0.5f);
    c[31] = Mul(c[28], 0.25f);

    c[32] = Mul(m_HorisontFogNear, farPlane);
    c[33] = Mul(m_HorisontFogFar, farPlane);
    c[34] = InverseBand(c[32], c[33]);
    c[35] = m_HorisontFogFactor;
    c[36] = c[37] = c[38] = c[39] = 0.0f;

    c[40] = Red(m_WaterFogColor);
    c[41] = Green(m_WaterFogColor);
    c[42] = Blue(m_WaterFogColor);
    c[43] = m_WaterFogDepthFactor;
    c[44] = m_ShoreFoamAmount;
    c[45] = m_ShoreSoftLineValue;
    // The default depth level of 0.35 gives (0.35 + 0.15) * 0.08 = 0.04, and the next slot becomes
    // 2.1 / (0.04 + 0.01) = 42. The added 0.01 keeps that divisor above zero when the depth level
    // is zero or more.
    const float f = float((double(m_ShoreFoamDepthLevel) + double(0.15f)) * double(0.08f));
    c[46] = f;
    c[47] = float(double(2.1f) / (double(f) + double(0.01f)));

    Vector3 sun = m_SunVirtualPosition;
    // The shaders get a unit direction while the parameter keeps its own length. A vector of
    // almost no length is passed on as it is instead of being divided by nearly zero.
    const double length = std::sqrt(double(sun.x) * sun.x + double(sun.y) * sun.y + double(sun.z) * sun.z);
    if (length > 0.000001)
        sun = Vector3(float(sun.x / length), float(sun.y / length), float(sun.z / length));
    c[48] = sun.x;
    c[49] = sun.y;
    c[50] = sun.z;
    c[51] = m_SunGlowFactor;
    // The strength is multiplied in here, so values well above 1 are normal: a red byte of 0xDF
    // with strength 16 gives 13.9375. The colour's alpha byte is not used.
    c[52] = Mul(Red(m_SunSpecularColor), m_SunSpecStrength);
    c[53] = Mul(Green(m_SunSpecularColor), m_SunSpecStrength);
    c[54] = Mul(Blue(m_SunSpecularColor), m_SunSpecStrength);
    c[55] = m_SunSpecGloss;
    c[56] = farPlane != 0.0f ? float((double(farPlane) - double(nearPlane)) / double(farPlane)) : 0.0f;
    c[57] = Mul(m_NormalMapFactor, 0.15f);
    c[58] = Mul(c[57], 0.5f);
    c[59] = m_NormalGeomFactor;
    c[60] = m_SkyGlowFactor;
    c[61] = m_ReflectionFactor;
    c[62] = Mul(m_RefractionFactor, 0.1f);
    c[63] = 0.0f;
    c[64] = Mul(Red(m_WaterFoamColor), m_WaterFoamFactor);
    c[65] = Mul(Green(m_WaterFoamColor), m_WaterFoamFactor);
    c[66] = Mul(Blue(m_WaterFoamColor), m_WaterFoamFactor);
    // Runs against the parameter: an amount of 0 gives 0.25, the default 0.2 gives 0.2, and 1
    // gives 0.
    c[67] = float((1.0 - double(m_WaterFoamAmount)) * 0.25);
    c[68] = c[69] = c[70] = c[71] = 0.0f;

    // Values edited on the overlay reach the floating bodies here.
    UpdateWaves();
}

// Each wave adds a * (cos p + sin p), so a single wave can reach about 1.41 times its amplitude.
// With the defaults, the origin at time 0 has all phases at 0 and a height of 1.4 + 0.42 + 0.28 +
// 1.12 = 3.22.
float OceanParams::GetWaterHeight(const Vector3& point, float t, float* verticalSpeed) const
{
    Waves waves;
    // One snapshot serves the height and the speed, so both come from the same set even if new
    // waves are published during the call.
    ReadWaves(waves);
    float phase[NUM_WAVES];
    // The time term is subtracted, so with a positive speed the crests travel along (kx, kz).
    for (int i = 0; i < NUM_WAVES; ++i)
        phase[i] = float(double(point.x) * waves.kx[i] + double(point.z) * waves.kz[i] - double(waves.w[i]) * t);
    double cosSum = 0.0;
    double sinSum = 0.0;
    for (int i = 0; i < NUM_WAVES; ++i)
    {
        cosSum += double(waves.a[i]) * std::cos(double(phase[i]));
        sinSum += double(waves.a[i]) * std::sin(double(phase[i]));
    }
    if (verticalSpeed != nullptr)
    {
        // The time derivative of a * (cos p + sin p) with p falling at rate w. At phase 0 with the
        // defaults it is -0.466 * 1.4, about -0.65, so the surface is sinking. The other three
        // waves add to the height but not to this value.
        const double p = double(phase[0]);
        *verticalSpeed = float((std::cos(p) - std::sin(p)) * -double(waves.w[0]) * double(waves.a[0]));
    }
    return float(cosSum) + float(sinSum);
}

// The result is three separate numbers packed in a vector, not a position: x is the height, y the
// amplitude parameter and z the first wave's vertical speed. A null out is allowed, and the return
// value is always true.
bool TerrainWorld::GetWaterWave(const Vector3& point, float time, Vector3* out)
{
    float verticalSpeed = 0.0f;
    const float height = m_Ocean.GetWaterHeight(point, time, &verticalSpeed);
    if (out != nullptr)
        *out = Vector3(height, m_Ocean.m_WaveAmplitude, verticalSpeed);
    return true;
}

void OceanParams::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    // Each slider points straight at a member, so an edit changes the parameter in place; the
    // shader block and the published waves follow at the next UpdateConstants. The limits belong
    // to the sliders alone, and Load does not apply them.
    struct Slider
    {
        const char* name;
        float* value;
        float minimum, maximum;
    };
    const Slider sliders[] = {
        {"WaveDirection", &m_WaveDirection, -180.0f, 180.0f},
        {"WaveAmplitude", &m_WaveAmplitude, 0.0f, 10.0f},
        {"WaveSpeed", &m_WaveSpeed, 0.0f, 25.0f},
        {"WaveLength", &m_WaveLength, 50.0f, 1000.0f},
        {"WindSpeed", &m_WindSpeed, 0.0f, 25.0f},
        {"NormalMapFactor", &m_NormalMapFactor, 0.0f, 2.0f},
        {"NormalGeomFactor", &m_NormalGeomFactor, 0.0f, 2.0f},
        {"Reflection", &m_ReflectionFactor, 0.0f, 1.0f},
        {"Refraction", &m_RefractionFactor, 0.0f, 1.0f},
        {"WaterFoamFactor", &m_WaterFoamFactor, 0.0f, 2.0f},
        {"WaterFoamAmount", &m_WaterFoamAmount, 0.0f, 1.0f},
        {"ShoreFoamAmount", &m_ShoreFoamAmount, 0.0f, 1.0f},
        {"ShoreSoftLineValue", &m_ShoreSoftLineValue, 0.0f, 4.0f},
        {"ShoreFoamDepthLevel", &m_ShoreFoamDepthLevel, 0.0f, 4.0f},
        {"HorisontNear", &m_HorisontNear, 0.0f, 1.0f},
        {"HorisontFar", &m_HorisontFar, 0.0f, 1.0f},
        {"HorisontFactor", &m_HorisontFactor, 0.0f, 1.0f},
        {"HorisontFogNear", &m_HorisontFogNear, 0.0f, 1.0f},
        {"HorisontFogFar", &m_HorisontFogFar, 0.0f, 1.0f},
        {"HorisontFogFactor", &m_HorisontFogFactor, 0.0f, 1.0f},
        {"SunPos_x", &m_SunVirtualPosition.x, -2.0f, 2.0f},
        {"SunPos_y", &m_SunVirtualPosition.y, -2.0f, 2.0f},
        {"SunPos_z", &m_SunVirtualPosition.z, -2.0f, 2.0f},
        {"SunSpecStrength", &m_SunSpecStrength, 0.0f, 32.0f},
        {"SunSpecGloss", &m_SunSpecGloss, 0.0f, 1024.0f},
        {"SunGlow", &m_SunGlowFactor, 0.0f, 2.0f},
        {"SkyGlow", &m_SkyGlowFactor, 0.0f, 2.0f},
        {"WaterFog", &m_WaterFogDepthFactor, 0.0f, 1.0f},
    };
    for (const Slider& s : sliders)
        device->AddFloatModifier(s.name, s.value, s.minimum, s.maximum);
}

// A missing overlay is answered like a record that was not on it, so the destructor can call this
// without checking either case.
bool OceanParams::RemoveFromDebugOutput(OceanParams* obj)
{
    TDebugOutput<OceanParams>* output = GetOceanParamsDebugOutput();
    return output != nullptr && output->Remove(obj);
}

} // namespace Vesk
