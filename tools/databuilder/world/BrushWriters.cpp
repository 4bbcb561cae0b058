/*
 * Packs brushes into one sequential payload, where the order of the writes is the format. The
 * small builders each turn one feature's values into a tagged sub-chunk; the caller collects these
 * in a brush's list, and the payload writer puts them inside that brush's record. The version and
 * the flag bits decide which fields are present, so a reader has to test the same ones to stay in
 * step.
 */
#include "world/BrushWriters.h"

namespace Vesk::worldfile
{

namespace
{
// The array type takes a literal of four characters plus its terminator; a tag of another length
// does not compile.
BrushSubChunk Sub(const char (&tag)[5], const ByteWriter& w)
{
    return {ChunkTag(tag), w.Get()};
}
} // namespace

BrushSubChunk BrushVisAreaSub(uint32_t areaIndex)
{
    ByteWriter w;
    w.U32(areaIndex);
    return Sub("VISA", w);
}

BrushSubChunk BrushLightSwitchSub(float radius, const std::array<uint32_t, 3>& lightIds, const Vec3& v)
{
    ByteWriter w;
    w.F32(radius);
    for (uint32_t id : lightIds)
        w.U32(id);
    PutVec3(w, v);
    return Sub("LTSW", w);
}

BrushSubChunk BrushAnimationSub(float start, float end, float speed, uint32_t flags)
{
    ByteWriter w;
    w.F32(start);
    w.F32(end);
    w.F32(speed);
    w.U32(flags);
    return Sub("PLAM", w);
}

BrushSubChunk BrushEnvSampleSub(uint32_t sampleId)
{
    ByteWriter w;
    w.U32(sampleId);
    return Sub("ENVS", w);
}

// The index is written as given: the caller has already added the one.
BrushSubChunk BrushExplosionSub(uint32_t modelIndexPlusOne, uint32_t a, uint32_t b)
{
    ByteWriter w;
    w.U32(modelIndexPlusOne);
    w.U32(a);
    w.U32(b);
    return Sub("EXP1", w);
}

BrushSubChunk BrushClothSub(const Bytes& clothInit)
{
    return {ChunkTag("CLTH"), clothInit};
}

BrushSubChunk BrushScriptPhysicsSub(const Bytes& motionInit)
{
    return {ChunkTag("SCPH"), motionInit};
}

BrushSubChunk BrushWaterSub(const WaterDesc& water)
{
    ByteWriter w;
    w.U8(water.version);
    w.U32(water.flags);
    for (float f : water.surface)
        w.F32(f);
    w.U32(water.value1);
    w.U32(water.frameCount);
    w.F32(water.floats[0]);
    w.F32(water.floats[1]);
    w.F32(water.extent);
    w.U32(water.value2);
    w.U32(water.value3);
    SizedString(w, water.framePattern);
    w.U8(water.mode);
    return Sub("WATR", w);
}

Bytes BrushesPayload(const std::vector<BrushDesc>& brushes, uint32_t version, uint32_t switchCount)
{
    ByteWriter out;
    out.U32(uint32_t(brushes.size()));
    // Without brushes the payload is the count alone, four bytes with no version after it.
    if (brushes.empty())
        return out.Get();
    out.U32(version);
    // The header depends on the version: 278 adds a zero word, 279 adds nothing, 281 adds the
    // switch count.
    if (version == 278)
        out.U32(0);
    if (version > 279)
        out.U32(switchCount);
    for (const BrushDesc& b : brushes)
    {
        // hasPhysics alone decides bit 0x100000: flags of 0x100080 without physics are stored as
        // 0x80, since the set bit would announce a block that is not written. Bits 0x80 and 0x8000
        // stay as the caller set them.
        const uint32_t flags = b.hasPhysics ? (b.flags | 0x100000u) : (b.flags & ~0x100000u);
        out.U32(b.saveId);
        SizedString(out, b.name);
        out.U32(b.linkId);
        out.U32(b.objectId);
        out.U32(flags);
        out.U8(b.skin);
        PutVec3(out, b.position);
        PutVec3(out, b.scale);
        for (float f : b.rotation)
            out.F32(f);
        if (version >= 279)
        {
            out.U16(b.lightmap);
            out.U16(b.lightmapSub);
        }
        else
        {
            // Also four bytes, like the two 16-bit values above, so the record's length does not
            // change with the version.
            out.U32(0);
        }
        out.F32(b.viewDistance);
        out.F32(b.shadowDepth);
        out.U32(b.colour);
        out.U8(0);
        out.F32(b.lodDistance);
        out.U32(b.occluderId);
        out.U32(b.forcedVisArea);
        if (flags & 0x80u)
            for (float f : b.renderBlock)
                out.F32(f);
        out.U32(uint32_t(b.subChunks.size()));
        for (const BrushSubChunk& s : b.subChunks)
            PutSubChunk(out, s.tag, s.payload);
        if (flags & 0x8000u)
            out.U32(b.envSampleId);
        if (flags & 0x100000u)
        {
            out.U8(b.physics.a);
            out.U8(b.physics.b);
            out.U8(b.physics.templateIndex);
            for (uint8_t v : b.physics.stored)
                out.U8(v);
            out.U32(uint32_t(b.physics.data.size()));
            out.Append(b.physics.data);
        }
        out.U32(b.userValue);
    }
    return out.Get();
}

} // namespace Vesk::worldfile
