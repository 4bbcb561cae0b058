// Effect files, effect libraries and track data.
#include "effects/EffectWriters.h"

#include <cstring>

namespace Vesk::effectwriters
{

// Shifts bring out the lowest byte first, so the file is little-endian on any host: 0x101 is
// written as 01 01 00 00. PutI32 and PutF32 end here too.
void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutI32(Bytes& out, int32_t v)
{
    PutU32(out, uint32_t(v));
}

// Copies the float's bit pattern through memcpy, not its value: 1.0f becomes 0x3F800000, written
// as 00 00 80 3F.
void PutF32(Bytes& out, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(out, u);
}

// Reads exactly four characters without looking for a terminator, so the tag must have at least
// four.
void PutTag(Bytes& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

// The two vectors must be different objects: inserting a vector's own range into itself is
// undefined.
void PutBytes(Bytes& out, const Bytes& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

uint32_t EffectID(const char* name)
{
    uint32_t id = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i)
    {
        // Once the terminator is met, `ended` stays true and short-circuits the read, so nothing
        // behind a short name is touched. "AB" gives 0x41422020.
        ended = ended || name[i] == '\0';
        id = id << 8 | uint32_t(ended ? ' ' : uint8_t(name[i]));
    }
    return id;
}

TrackKey ScalarKey(float time, float value, float range, uint32_t flags)
{
    TrackKey k;
    k.time = time;
    k.flags = flags;
    k.value[0] = value;
    k.range[0] = range;
    return k;
}

TrackKey VectorKey(float time, float x, float y, float z, float rx, float ry, float rz, uint32_t flags)
{
    TrackKey k;
    k.time = time;
    k.flags = flags;
    k.value[0] = x;
    k.value[1] = y;
    k.value[2] = z;
    k.range[0] = rx;
    k.range[1] = ry;
    k.range[2] = rz;
    return k;
}

TrackKey ColorKey(float time, uint8_t r, uint8_t g, uint8_t b, uint8_t a, const uint8_t range[4], uint32_t flags)
{
    TrackKey k;
    k.time = time;
    k.flags = flags;
    k.color[0] = r;
    k.color[1] = g;
    k.color[2] = b;
    k.color[3] = a;
    // An array parameter is a pointer, so it may be null; the key then keeps its zero colour
    // range.
    for (int i = 0; range != nullptr && i < 4; ++i)
        k.colorRange[i] = range[i];
    return k;
}

// The kind decides the key layout but is not written, so a reader must know it from the track's
// place in the data. Keys go out in the order given, unsorted.
void AppendTrack(Bytes& out, TrackKind kind, const std::vector<TrackKey>& keys, bool smooth)
{
    PutU32(out, uint32_t(keys.size()));
    PutU32(out, smooth ? 1 : 0);
    for (const TrackKey& k : keys)
    {
        PutF32(out, k.time);
        PutU32(out, k.flags);
        if (kind == TRACK_SCALAR)
        {
            PutF32(out, k.value[0]);
            PutF32(out, k.range[0]);
        }
        else if (kind == TRACK_COLOR)
        {
            out.insert(out.end(), k.color, k.color + 4);
            out.insert(out.end(), k.colorRange, k.colorRange + 4);
        }
        else
        {
            for (float v : k.value)
                PutF32(out, v);
            for (float v : k.range)
                PutF32(out, v);
        }
    }
}

Bytes TrackBytes(TrackKind kind, const std::vector<TrackKey>& keys, bool smooth)
{
    Bytes out;
    AppendTrack(out, kind, keys, smooth);
    return out;
}

Bytes StdEffectClassData(const StdEffectDesc& desc)
{
    Bytes out;
    PutU32(out, desc.version);
    for (float v : desc.box)
        PutF32(out, v);
    PutI32(out, desc.duration);
    PutU32(out, desc.reserved);
    PutU32(out, desc.fileFlags);
    PutF32(out, desc.cullDistance);
    PutU32(out, desc.loop ? 1 : 0);
    PutTag(out, "PSYS");
    PutU32(out, 0);
    // An override changes just this number; the loop below still writes all systems, so count and
    // content can differ.
    PutI32(out, desc.countOverride >= 0 ? desc.countOverride : int32_t(desc.systems.size()));
    for (const ParticleSystemChunk& s : desc.systems)
    {
        PutU32(out, s.classID);
        PutTag(out, "PSDT");
        PutU32(out, uint32_t(s.data.size()));
        PutBytes(out, s.data);
    }
    return out;
}

Bytes EffectFile(uint32_t classID, uint32_t id, const Bytes& classData, const char* version)
{
    Bytes out;
    PutTag(out, "VEFF");
    PutTag(out, version);
    PutU32(out, classID);
    PutU32(out, id);
    PutBytes(out, classData);
    return out;
}

Bytes StdEffectFile(uint32_t id, const StdEffectDesc& desc)
{
    return EffectFile(1, id, StdEffectClassData(desc));
}

Bytes EffectLibrary(const std::vector<LibraryEntry>& entries)
{
    Bytes body;
    PutU32(body, uint32_t(entries.size()));
    for (const LibraryEntry& e : entries)
    {
        const uint32_t nameLength = uint32_t(e.name.size() + 1);
        PutTag(body, "VEFX");
        // The size covers the name length field (4), the name with its zero and the image, but not
        // the tag or itself: a four-letter name and 100 image bytes give 4 + 5 + 100 = 109.
        PutU32(body, 4 + nameLength + uint32_t(e.image.size()));
        PutU32(body, nameLength);
        body.insert(body.end(), e.name.begin(), e.name.end());
        body.push_back(0);
        PutBytes(body, e.image);
    }
    // The body is built first because its size stands before it. An empty library still has its
    // entry count, so the size is 4.
    Bytes out;
    PutTag(out, "VEFL");
    PutU32(out, uint32_t(body.size()));
    PutBytes(out, body);
    return out;
}

} // namespace Vesk::effectwriters
