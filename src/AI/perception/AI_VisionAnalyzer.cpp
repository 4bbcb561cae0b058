/*
 * Works out how visible a spot is from grass layers, an outdoor byte map and the world's light
 * levels, and loads and owns that data. Both map loaders build new storage first and swap it in
 * only on success, so a failed load leaves the earlier map in use. ComputeVision is where the
 * queries meet: it takes a light term from GetLightVisibility and a grass term from GetGrassToEye
 * or SampleGrassSmoothed, and returns the smaller. Custom zones are stored, saved and loaded here
 * but take no part in that result. ComputeVisionAsyncWorker runs the same query later from copied
 * inputs and drops it once its receiver is gone. Queries read the raw arrays without a lock, so a
 * map load must not overlap one.
 */
#include "AI/perception/AI_VisionAnalyzer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/Log.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr float PI_HALF = 1.57079632679489661923f;

float Clamp01(float v)
{
    // Written as a negated comparison so that NaN, which fails every comparison, comes out as 0
    // too.
    if (!(v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// A box whose x and z ranges are finite and not empty: a grid can be laid over it.
bool IsGridBox(const Box3& box)
{
    const float values[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    // The samplers divide by the x and z extents, so those must be strictly positive; y is never
    // divided by and may be flat.
    return box.max.x > box.min.x && box.max.z > box.min.z && box.max.y >= box.min.y;
}

// Little-endian reads from a byte range that refuse to run past its end.
struct ByteReader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Cannot wrap below zero as long as whoever moves the cursor checks Left first, as Dword and
    // the grass loader do.
    size_t Left() const { return size - at; }
    bool Dword(uint32_t& out)
    {
        // A refused read leaves both the cursor and the output untouched.
        if (Left() < 4)
            return false;
        out = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
              uint32_t(data[at + 3]) << 24;
        at += 4;
        return true;
    }
    bool Float(float& out)
    {
        uint32_t bits = 0;
        if (!Dword(bits))
            return false;
        // Copying the bits avoids reading an integer through a float pointer. Any pattern passes,
        // NaN included, so the caller must check the value, as IsGridBox does for boxes.
        std::memcpy(&out, &bits, 4);
        return true;
    }
    bool Box(Box3& out)
    {
        return Float(out.min.x) && Float(out.min.y) && Float(out.min.z) && Float(out.max.x) && Float(out.max.y) &&
               Float(out.max.z);
    }
};

// The bilinear sample of one layer at (px, pz), its grid indices clamped into the layer.
float SampleLayer(const VisionAnalyzer::GrassVisionLayer& layer, float px, float pz)
{
    const Box3& b = layer.box;
    // Grid coordinates run from 0 to width, with column i at coordinate i. In a layer 4 wide over
    // x from 0 to 8, px = 3 gives gx = 1.5, an even blend of columns 1 and 2.
    const float gx = (px - b.min.x) / (b.max.x - b.min.x) * float(layer.width);
    const float gz = (pz - b.min.z) / (b.max.z - b.min.z) * float(layer.height);
    if (!std::isfinite(gx) || !std::isfinite(gz))
        return 1.0f;
    const float fgx = std::floor(gx);
    const float fgz = std::floor(gz);
    // Clamps before converting, because casting an out-of-range float to an integer is undefined.
    // A sample beyond the box gets the same edge index for floor and ceiling, so the edge cell's
    // value simply extends outwards; SampleGrassSmoothed relies on this for its side samples.
    auto clampIndex = [](float v, int32_t size) {
        if (!(v > 0.0f))
            return 0;
        const float last = float(size - 1);
        return v < last ? int32_t(v) : size - 1;
    };
    const int32_t x0 = clampIndex(fgx, layer.width);
    const int32_t x1 = clampIndex(std::ceil(gx), layer.width);
    const int32_t z0 = clampIndex(fgz, layer.height);
    const int32_t z1 = clampIndex(std::ceil(gz), layer.height);
    // The fractions come from the unclamped floor, so they stay within 0 to 1 and the four weights
    // below add up to 1 even outside the box.
    const float fx = gx - fgx;
    const float fz = gz - fgz;
    auto v = [&layer](int32_t x, int32_t z) {
        return float(layer.data[size_t(z) * size_t(layer.width) + size_t(x)]) / 255.0f;
    };
    return v(x0, z0) * (1.0f - fx) * (1.0f - fz) + v(x1, z0) * fx * (1.0f - fz) + v(x0, z1) * (1.0f - fx) * fz +
           v(x1, z1) * fx * fz;
}

bool Contains(const VisionAnalyzer::GrassVisionLayer& layer, const Vector3& p)
{
    // Height is ignored and the edges count as inside. Where two layers share an edge or overlap,
    // the callers take the one loaded first.
    return layer.box.min.x <= p.x && p.x <= layer.box.max.x && layer.box.min.z <= p.z && p.z <= layer.box.max.z;
}

// The zone pass shared by saving and loading.
struct ZoneRecord
{
    uint32_t active = 1;
    Box3 box{};
    float value = 0.0f;
    uint32_t id = 0;
};
} // namespace

VisionAnalyzer::VisionAnalyzer(Manager* manager) : IComponent(manager)
{
    m_GrassLayers.reserve(32);
    m_CustomZones.reserve(32);
}

VisionAnalyzer::~VisionAnalyzer()
{
    // GrassVisionLayer has no destructor and copies of it share one data pointer, so the cell
    // arrays must be released here by hand, exactly once.
    FreeGrassLayers(m_GrassLayers);
    delete[] m_OutdoorMap;
}

void VisionAnalyzer::FreeGrassLayers(std::vector<GrassVisionLayer>& layers)
{
    for (GrassVisionLayer& layer : layers)
        delete[] layer.data;
    layers.clear();
}

VisionAnalyzer* VisionAnalyzer::Of(const Manager* manager)
{
    return manager != nullptr ? dynamic_cast<VisionAnalyzer*>(GetComponentAt(manager, ClassId)) : nullptr;
}

WorldWrapper* VisionAnalyzer::World() const
{
    return m_Manager != nullptr ? dynamic_cast<WorldWrapper*>(GetComponentAt(m_Manager, COMPONENT_WORLD_WRAPPER))
                                : nullptr;
}

// ---- the maps -------------------------------------------------------------------------------

bool VisionAnalyzer::LoadGrassVisionMap(const char* path)
{
    VESK_ASSERT_TEXT(path != nullptr, "path != NULL");
    if (path == nullptr)
        return false;
    IFileStream* file = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    if (file == nullptr)
        return false;
    std::vector<uint8_t> bytes(file->GetSize());
    // An empty file skips the read and is then turned down by the byte parser, which finds no
    // magic in it.
    const bool read = bytes.empty() || file->Read(bytes.data(), uint32_t(bytes.size())) != 0;
    VFS_CloseFile(file);
    return read && LoadGrassVisionMap(bytes.data(), bytes.size());
}

// The layout is the magic, one byte with the layer count, then for each layer six box floats,
// width, height and width x height cells. A count of 0 is a valid map and clears the layers; bytes
// after the last layer are ignored.
bool VisionAnalyzer::LoadGrassVisionMap(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr && size > 0)
        return false;
    ByteReader in{bytes, size};
    uint32_t magic = 0;
    if (!in.Dword(magic) || magic != GRASS_MAGIC || in.Left() < 1)
        return false;
    const uint32_t count = in.data[in.at++];
    // The new layers replace the old ones only once the whole map has been read.
    std::vector<GrassVisionLayer> layers;
    // Besides saving regrowth, this means push_back below cannot allocate and throw while a
    // layer's new array has no other owner.
    layers.reserve(count);
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i)
    {
        GrassVisionLayer layer;
        uint32_t width = 0;
        uint32_t height = 0;
        // The order matters: the sizes are read before Left is asked, so it counts only the bytes
        // after this layer's header. Both sides fit in 31 bits, so the 64-bit product cannot
        // overflow. A 64 x 32 layer, for example, needs 2048 bytes left, and this is known before
        // anything is allocated.
        ok = in.Box(layer.box) && in.Dword(width) && in.Dword(height) && IsGridBox(layer.box) && width > 0 &&
             height > 0 && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu &&
             uint64_t(width) * uint64_t(height) <= uint64_t(in.Left());
        if (!ok)
            break;
        const size_t cells = size_t(width) * size_t(height);
        layer.data = new (std::nothrow) uint8_t[cells];
        if (layer.data == nullptr)
        {
            ok = false;
            break;
        }
        std::memcpy(layer.data, in.data + in.at, cells);
        in.at += cells;
        layer.width = int32_t(width);
        layer.height = int32_t(height);
        layers.push_back(layer);
    }
    if (!ok)
    {
        // Releases the layers read before the bad one; m_GrassLayers has not been touched yet.
        FreeGrassLayers(layers);
        return false;
    }
    FreeGrassLayers(m_GrassLayers);
    m_GrassLayers.swap(layers);
    return true;
}

bool VisionAnalyzer::LoadOutdoorVisionMap(ILoad* stream)
{
    if (stream == nullptr)
        return false;
    Box3 box{};
    uint32_t size = 0;
    const bool header = stream->ReadFloat(box.min.x) && stream->ReadFloat(box.min.y) && stream->ReadFloat(box.min.z) &&
                        stream->ReadFloat(box.max.x) && stream->ReadFloat(box.max.y) &&
                        stream->ReadFloat(box.max.z) && stream->ReadDword(size);
    // The chunk size bounds the allocation, so a corrupt length cannot ask for more memory than
    // the chunk could fill.
    if (!header || !IsGridBox(box) || size == 0 || size > stream->GetChunkSize())
        return false;
    auto* map = new (std::nothrow) uint8_t[size];
    if (map == nullptr)
        return false;
    if (!stream->ReadBytes(map, size))
    {
        delete[] map;
        return false;
    }
    delete[] m_OutdoorMap;
    m_OutdoorMap = map;
    m_OutdoorVisionMapSize = size;
    // The grid is the largest square that fits in the bytes: 65536 gives a side of 256, and 70000
    // gives 264, since 265 x 265 is 70225. As size is not 0, the side is at least 1.
    m_OutdoorSide = uint32_t(std::sqrt(double(size)));
    // The root of a large size may come out one above or below in floating point.
    while (uint64_t(m_OutdoorSide) * m_OutdoorSide > size)
        --m_OutdoorSide;
    while (uint64_t(m_OutdoorSide + 1) * (m_OutdoorSide + 1) <= size)
        ++m_OutdoorSide;
    m_OutdoorBox = box;
    return true;
}

float VisionAnalyzer::SampleGrass(const Vector3& point) const
{
    for (const GrassVisionLayer& layer : m_GrassLayers)
        if (Contains(layer, point))
            return SampleLayer(layer, point.x, point.z);
    return 1.0f;
}

float VisionAnalyzer::SampleGrassSmoothed(const Vector3& point) const
{
    for (const GrassVisionLayer& layer : m_GrassLayers)
    {
        // The choice of layer depends on the centre point alone; all nine samples then come from
        // that layer, even those that fall outside its box.
        if (!Contains(layer, point))
            continue;
        const float x = point.x;
        const float z = point.z;
        const float centre = SampleLayer(layer, x, z);
        const float atTwo = SampleLayer(layer, x + 2.0f, z) + SampleLayer(layer, x - 2.0f, z) +
                           SampleLayer(layer, x, z + 2.0f) + SampleLayer(layer, x, z - 2.0f);
        const float atFour = SampleLayer(layer, x + 4.0f, z) + SampleLayer(layer, x - 4.0f, z) +
                          SampleLayer(layer, x, z + 4.0f) + SampleLayer(layer, x, z - 4.0f);
        // The weights are 8 for the centre, 2 for each of the four points at distance 2 and 1 for
        // each of the four at distance 4, 20 in all. A centre of 1 with 0 all round it gives 8 /
        // 20 = 0.4.
        return (8.0f * centre + 2.0f * atTwo + atFour) / 20.0f;
    }
    return 1.0f;
}

float VisionAnalyzer::GetOutdoorVisibility(const Vector3& point) const
{
    const Box3& b = m_OutdoorBox;
    // The bounds are strict, and the negated form also sends NaN coordinates to 1.0, so the
    // unsigned casts below never see a negative or NaN value.
    if (m_OutdoorMap == nullptr || m_OutdoorSide == 0 || !(b.min.x < point.x && point.x < b.max.x) ||
        !(b.min.z < point.z && point.z < b.max.z))
        return 1.0f;
    const float side = float(m_OutdoorSide);
    uint32_t ix = uint32_t((point.x - b.min.x) / (b.max.x - b.min.x) * side);
    uint32_t iz = uint32_t((point.z - b.min.z) / (b.max.z - b.min.z) * side);
    // A point a rounding step below the maximum may land on the side itself.
    ix = ix < m_OutdoorSide ? ix : m_OutdoorSide - 1;
    iz = iz < m_OutdoorSide ? iz : m_OutdoorSide - 1;
    // Here x picks the run and z the cell within it, the opposite of the grass layers, which are
    // stored in rows of z. With a side of 256, ix = 2 and iz = 5 give 517.
    const uint32_t index = ix * m_OutdoorSide + iz;
    VESK_ASSERT_TEXT(index < m_OutdoorVisionMapSize, "index < m_OutdoorVisionMapSize");
    if (index >= m_OutdoorVisionMapSize)
        return 1.0f;
    // The map stores darkness: byte 0 gives t = 1 and byte 255 gives t = 0. Byte 51 gives 0.8;
    // with threshold 0.3, scale 1 and exponent 2 the result is 0.5 squared, 0.25.
    const float t = 1.0f - float(m_OutdoorMap[index]) / 255.0f;
    // Also keeps the difference passed to pow from being negative.
    if (m_OutdoorThreshold > t)
        return 0.0f;
    return std::pow(m_OutdoorScale * (t - m_OutdoorThreshold), m_OutdoorExponent);
}

void VisionAnalyzer::SetOutdoorVisionCoeff(float threshold, float scale, float exponent)
{
    m_OutdoorThreshold = threshold;
    m_OutdoorScale = scale;
    m_OutdoorExponent = exponent;
}

// ---- custom zones -------------------------------------------------------------------------------

void VisionAnalyzer::AddCustomVisionZone(uint32_t id, const Box3& box, float value)
{
    if (id != 0 && id != 0xFFFFFFFFu)
        RemoveCustomVisionZone(id);
    CustomVisionZone zone;
    zone.active = 1;
    zone.box = box;
    zone.value = value;
    zone.id = id;
    m_CustomZones.push_back(zone);
}

void VisionAnalyzer::RemoveCustomVisionZone(uint32_t id)
{
    // Walking backwards keeps the remaining indices right after an erase, and testing before the
    // decrement handles an empty list. Every zone with the id goes, so passing 0 removes all zones
    // added under 0.
    for (size_t i = m_CustomZones.size(); i-- > 0;)
        if (m_CustomZones[i].id == id)
            m_CustomZones.erase(m_CustomZones.begin() + std::ptrdiff_t(i));
}

// ---- save -----------------------------------------------------------------------------------------

bool VisionAnalyzer::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    pass.SetVersion(SAVE_VERSION);
    // Load reads the fields in this same order: the count, four fields per zone, then the three
    // coefficients. A change here needs the same change there. The maps are not part of the
    // record.
    pass.Save(int32_t(m_CustomZones.size()));
    for (const CustomVisionZone& zone : m_CustomZones)
    {
        pass.Save(zone.active);
        pass.Save(zone.box);
        pass.Save(zone.value);
        pass.Save(zone.id);
    }
    pass.Save(m_OutdoorThreshold);
    pass.Save(m_OutdoorScale);
    pass.Save(m_OutdoorExponent);
    return !pass.HasError();
}

bool VisionAnalyzer::Load(ILoad* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    pass.SetVersion(SAVE_VERSION);
    // The zones are replaced as they are read, so a load that fails partway leaves those read so
    // far. The coefficients go through locals and change only when the whole record was good.
    m_CustomZones.clear();
    int32_t count = 0;
    pass.Load(count);
    // The loop ends at the first zone the stream does not hold.
    if (!pass.HasError() && count < 0)
        pass.SetError("Custom load error");
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        ZoneRecord record;
        pass.Load(record.active);
        pass.Load(record.box);
        pass.Load(record.value);
        pass.Load(record.id);
        if (!pass.HasError())
            m_CustomZones.push_back({record.active, record.box, record.value, record.id});
    }
    float threshold = m_OutdoorThreshold;
    float scale = m_OutdoorScale;
    float exponent = m_OutdoorExponent;
    pass.Load(threshold);
    pass.Load(scale);
    pass.Load(exponent);
    if (pass.HasError())
        return false;
    SetOutdoorVisionCoeff(threshold, scale, exponent);
    return true;
}

// ---- the queries ----------------------------------------------------------------------------------

float VisionAnalyzer::ComputeVision(const Vector3& position, uint32_t flags, const VisionParams* params) const
{
    float light = 1.0f;
    if ((flags & VISION_LIGHT) != 0)
    {
        light = GetLightVisibility(position, (flags & VISION_LIGHT_AT_POSITION) != 0);
        // The weight scales visibility itself, so a weight of 0 makes the spot fully dark. Without
        // parameters the raw light value is used, unclamped.
        if (params != nullptr)
            light = Clamp01(params->coeff0 * light);
    }
    float grass = 1.0f;
    if ((flags & VISION_GRASS) != 0)
    {
        // With an eye the grass is judged along the line towards it; without one, only around the
        // spot.
        grass = params != nullptr && params->eye != nullptr ? GetGrassToEye(position, *params->eye)
                                                            : SampleGrassSmoothed(position);
        // The weight scales concealment, not visibility: a grass value of 0.25 with weight 0.5
        // gives 1 - 0.75 x 0.5 = 0.625, and weight 0 makes grass hide nothing.
        if (params != nullptr)
            grass = Clamp01(1.0f - (1.0f - grass) * params->coeff1);
    }
    // Taking the smaller means good cover of either kind is enough. A term that was not asked for
    // stays at 1 and so never decides the result.
    return light < grass ? light : grass;
}

float VisionAnalyzer::GetLightVisibility(const Vector3& position, bool atPosition) const
{
    WorldWrapper* world = World();
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 test = atPosition ? position : position + up * 5.0f;
    const int32_t room = world != nullptr ? world->GetRoomId(test) : -1;
    // Rooms -1 and 0 use the outdoor map if one is loaded; any other room, or a level without that
    // map, uses the world's light. Without a world the room counts as -1, so the outdoor map still
    // answers.
    if ((room != -1 && room != 0) || m_OutdoorMap == nullptr)
    {
        if (world == nullptr)
            return 1.0f;
        if (atPosition)
            return world->GetLightLevel(position + up * 2.0f);
        // Samples at two heights and keeps the brighter.
        const float high = world->GetLightLevel(position + up * 8.0f);
        const float low = world->GetLightLevel(position + up * 4.0f);
        return high > low ? high : low;
    }
    return GetOutdoorVisibility(position);
}

// Falls with horizontal distance, reaching 0 at 50 for a level eye, and rises with the angle of an
// eye above the target. A level eye 30 away gives 1 - 0.6 = 0.4. If that eye is 27 higher, dy is
// 30, the angle is 45 degrees and e is about 0.71, so the sum clamps to 1.
float VisionAnalyzer::GetElevationVisibility(const Vector3& target, const Vector3& eye)
{
    const float dx = eye.x - target.x;
    const float dz = eye.z - target.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    if (!(dist >= 5.0f))
        return 1.0f;
    float e = 0.0f;
    if (eye.y > target.y)
    {
        const float dy = eye.y - target.y + 3.0f;
        const float vLength = std::sqrt(dx * dx + dy * dy + dz * dz);
        // h . v with h = (dx, 0, dz) / dist and v = (dx, dy, dz) / |v|.
        float cosine = (dx * dx + dz * dz) / (dist * vLength);
        // Rounding can push the quotient just past 1, where acos would return NaN.
        cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
        const float angle = std::acos(cosine);
        if (angle > 0.0f)
        {
            const float part = angle / PI_HALF;
            e = std::sqrt(part < 1.0f ? part : 1.0f);
        }
    }
    const float reach = dist / 50.0f;
    return Clamp01(1.0f - (reach < 1.0f ? reach : 1.0f) + e);
}

float VisionAnalyzer::GetGrassToEye(const Vector3& target, const Vector3& eye) const
{
    const float e = GetElevationVisibility(target, eye);
    // The elevation term is added to each grass sample, so a near or steeply placed eye sees
    // through grass that would hide the target from a distant, level one.
    const float s0 = Clamp01(SampleGrass(target) + e);
    Vector3 dir(eye.x - target.x, 0.0f, eye.z - target.z);
    const float length = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    // With the eye straight above or below, dir stays close to zero and the samples fall at the
    // target itself, instead of dividing by zero.
    if (length > 0.000001f)
        dir = dir * (1.0f / length);
    const float s20 = Clamp01(e + SampleGrass(target + dir * 20.0f));
    const float s30 = Clamp01(e + SampleGrass(target + dir * 30.0f));
    const float s40 = Clamp01(e + SampleGrass(target + dir * 40.0f));
    // The weights 4, 2, 1 and 0.5 add up to 7.5, so grass at the target counts most. With s0 = 0.3
    // and the others at 1 the result is 4.7 / 7.5, about 0.63.
    return Clamp01((4.0f * s0 + 2.0f * s20 + s30 + 0.5f * s40) / 7.5f);
}

float VisionAnalyzer::ProbeLight(const Vector3& point, uint32_t mode)
{
    return ComputeVision(point, mode, nullptr);
}

// ---- the job --------------------------------------------------------------------------------------

ComputeVisionAsyncWorker::ComputeVisionAsyncWorker(Manager* manager, IAsyncCallback* receiver, uint32_t kind,
                                                   uint32_t request, const Vector3& position, uint32_t flags,
                                                   const VisionParams* params)
    : PlayerVisionJob(kind, request, receiver), m_Manager(manager), m_Receiver(receiver),
      m_ReceiverObject(receiver != nullptr ? dynamic_cast<const void*>(receiver) : nullptr)
{
    m_Probe.mode = flags;
    m_Probe.position = position;
    if (params != nullptr)
    {
        m_Probe.first = params->coeff0;
        m_Probe.second = params->coeff1;
        m_Eye = params->eye;
        if (m_Eye != nullptr)
        {
            // The job runs after the caller has moved on, so the eye is copied here and the flag
            // makes ServiceUpdate use the copy, not the caller's pointer.
            m_EyeCopy = *m_Eye;
            m_EyeFlags |= 1u;
        }
    }
}

ComputeVisionAsyncWorker::ComputeVisionAsyncWorker(Manager* manager, IAsyncCallback* receiver, uint32_t request,
                                                   const Probe& probe)
    : PlayerVisionJob(JOB_KIND, request, receiver), m_Manager(manager), m_Receiver(receiver),
      m_ReceiverObject(receiver != nullptr ? dynamic_cast<const void*>(receiver) : nullptr), m_Probe(probe)
{
}

uint32_t ComputeVisionAsyncWorker::ServiceUpdate(utility::Variant* result)
{
    // Checked before any work, so a job whose receiver has gone ends without a result.
    if (m_Receiver == nullptr || IsReceiverGone())
        return ASYNC_FINISHED_NO_RESULT;
    const VisionAnalyzer* vision = VisionAnalyzer::Of(m_Manager);
    if (vision == nullptr)
        return ASYNC_FINISHED_NO_RESULT;
    // Parameters are always passed, even for a player's probe, so both terms are weighted and
    // clamped here, unlike in ProbeLight.
    VisionParams params;
    params.coeff0 = m_Probe.first;
    params.coeff1 = m_Probe.second;
    params.eye = HasEyeCopy() ? &m_EyeCopy : m_Eye;
    const float value = vision->ComputeVision(m_Probe.position, m_Probe.mode, &params);
    if (result != nullptr)
        *result = utility::Variant::MakeFloat(value);
    return ASYNC_FINISHED;
}

bool ComputeVisionAsyncWorker::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    if (kind != AI_EVENT_OBJECT_DESTROYED || m_Receiver == nullptr || IsReceiverGone())
        return false;
    const void* object = first.GetPointer();
    // Both sides must be addresses of the whole object. The constructors get theirs by a
    // dynamic_cast to void, since the callback base may lie at another address within it.
    if (object == nullptr || object != m_ReceiverObject)
        return false;
    // Cut: no result is computed or delivered once the receiver has gone.
    m_ReceiverGone.store(true, std::memory_order_release);
    // The flag goes up before the state changes; its release store pairs with the acquire load in
    // IsReceiverGone, which ServiceUpdate calls from its own thread.
    SetState(STATE_FINISHED);
    return true;
}

} // namespace Vesk::kavrel::ai
