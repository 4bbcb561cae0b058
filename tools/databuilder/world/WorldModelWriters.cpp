/*
 * Turns plain descriptions of cloth, motion and rigid-body setups into byte records. Each of the
 * three public functions fills a writer of its own and returns its bytes, so they share no state
 * and can be called in any order. Fields go out in a fixed order, and the optional parts depend on
 * a version, a flag bit or a marker written ahead of them. Changing the order or a condition
 * therefore changes the format for whatever reads the record.
 */
#include "world/WorldModelWriters.h"

namespace Vesk::worldfile
{

namespace
{
// The name's characters, zero-terminated and padded with zeros to a multiple of 4 bytes.
void PutPaddedName(ByteWriter& out, const std::string& name)
{
    // Rounds up to a multiple of 4 with the zero included: "cloth.vcl" has 9 characters, 9 + 1 + 3
    // = 13, and clearing the low two bits gives 12. The stored size is this padded one.
    const uint32_t size = (uint32_t(name.size()) + 1u + 3u) & ~3u;
    out.U32(size);
    out.Text(name);
    // Starts one past the name because Text has already written the terminating zero.
    for (uint32_t i = uint32_t(name.size()) + 1u; i < size; ++i)
        out.U8(0);
}
} // namespace

Bytes ClothInitBytes(const ClothInitDesc& d)
{
    ByteWriter out;
    out.U16(d.version);
    out.U16(d.word2);
    out.U32(d.flags);
    PutPaddedName(out, d.name);
    out.F32(d.a);
    out.F32(d.b);
    // The bound is exclusive: the default version 4098 writes this block, 4097 leaves it out.
    if (d.version > 4097)
    {
        out.U16(uint16_t(d.c));
        out.U16(uint16_t(d.d));
        PutVec3(out, d.wind);
    }
    out.F32(d.e);
    out.U32(d.f);
    out.U32(d.countA);
    for (uint32_t i = 0; i < d.countA; ++i)
    {
        // countA decides how many records are written, not the vector: missing ones become default
        // records of 20 bytes, and attachments beyond countA are dropped.
        const ClothInitDesc::Attachment a = i < d.attachments.size() ? d.attachments[i] : ClothInitDesc::Attachment{};
        out.U16(a.vertex);
        out.U16(a.kind);
        out.U32(a.data);
        PutVec3(out, a.point);
    }
    out.U32(d.countB);
    for (uint32_t i = 0; i < d.countB; ++i)
    {
        // A missing collider is 80 zero bytes (4 + 12 + 64), not a default Collider, whose matrix
        // would be the identity.
        if (i >= d.colliders.size())
        {
            for (uint32_t k = 0; k < 80u; ++k)
                out.U8(0);
            continue;
        }
        const ClothInitDesc::Collider& c = d.colliders[i];
        out.U32(c.kind);
        PutVec3(out, c.size);
        for (float v : c.matrix)
            out.F32(v);
    }
    // Only the flag decides: a radius set without 0x100 is not written.
    if (d.flags & 0x100u)
        out.F32(d.sphereRadius);
    if (d.flags & 0x200u)
    {
        PutVec3(out, d.boxMin);
        PutVec3(out, d.boxMax);
    }
    if (d.version > 258)
    {
        // An empty state name is a single zero size; PutPaddedName would write size 4 and four
        // zero bytes.
        if (d.stateName.empty())
            out.U32(0);
        else
            PutPaddedName(out, d.stateName);
    }
    return out.Get();
}

Bytes MotionInitBytes(const MotionInitDesc& d)
{
    ByteWriter out;
    out.U16(0);
    out.U8(d.flags);
    out.U8(d.kind);
    PutVec3(out, d.angularVel);
    PutVec3(out, d.linearVel);
    out.F32(d.valueA);
    out.F32(d.valueB);
    // The marker tells whether the two points follow: 0 for yes, -1 for no.
    out.I32(d.hasPoints ? 0 : -1);
    if (d.hasPoints)
    {
        PutVec3(out, d.pointA);
        PutVec3(out, d.pointB);
    }
    out.U16(d.trackA);
    out.U16(d.trackB);
    out.U8(d.trackMode);
    return out.Get();
}

Bytes BodyInitBytes(const BodyInitDesc& d)
{
    ByteWriter out;
    uint32_t flags = d.flags;
    // Springs switch their own bit on, so a caller can't lose them by forgetting it. If the caller
    // sets 0x2 without springs, the block is still written with a count of 0.
    if (!d.springs.empty())
        flags |= 0x2u;
    out.U32(flags);
    if (flags & 0x8u)
        out.U32(d.modeValue);
    if (flags & 0x1u)
    {
        PutVec3(out, d.anchor);
        PutVec3(out, d.axis);
    }
    if (flags & 0x2u)
    {
        out.U32(uint32_t(d.springs.size()));
        for (const BodySpringDesc& s : d.springs)
        {
            out.I32(s.objectId);
            PutVec3(out, s.pointA);
            PutVec3(out, s.pointB);
            out.F32(s.a);
            out.F32(s.b);
        }
    }
    return out.Get();
}

} // namespace Vesk::worldfile
