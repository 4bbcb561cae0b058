/*
 * Turns the raw bytes of three kinds of physics init record into plain structs. Each parser moves
 * one ByteCursor forward through the record, so the order of the reads is the record's layout, and
 * a version or a flag bit decides which optional fields are present. Parsing fills a local struct
 * that is copied to the caller's only at the end, so a refused record leaves the output as it was.
 * Names and record arrays are not copied: the cloth result points into the input bytes, which must
 * outlive it.
 */
#include "TerrainWorld/TWorldModelsPhysicsInit.h"

#include <cstring>

#include "Collision/ByteCursor.h"
#include "Core/Log.h"

namespace Vesk
{

namespace
{

using detail::ByteCursor;

// Stops at the first component that fails, so v may be left partly written.
bool ReadVector(ByteCursor& c, Vector3& v)
{
    return c.Read(v.x) && c.Read(v.y) && c.Read(v.z);
}

// A name field: u32 size (a multiple of 4, so the fields after it stay aligned in the record),
// then size bytes holding a zero-terminated name. A size of 0 gives no name.
bool ReadNameField(ByteCursor& c, const char*& name, const char* what)
{
    uint32_t size = 0;
    if (!c.Read(size) || !c.Has(size))
    {
        LogWarning("WARNING: Cloth physics init: the %s (%u bytes) runs past the record (%zu bytes left)", what,
                   size, c.Left());
        return false;
    }
    // The size counts the terminator and padding: a name of four letters needs 5 bytes, so its
    // field is 8.
    if ((size % 4) != 0)
    {
        LogWarning("WARNING: Cloth physics init: the %s's size %u is not a multiple of 4", what, size);
        return false;
    }
    name = nullptr;
    if (size > 0)
    {
        const char* text = reinterpret_cast<const char*>(c.Here());
        // The search is bounded by size, so a missing terminator can't lead it into the fields
        // that follow.
        if (std::memchr(text, 0, size) == nullptr)
        {
            LogWarning("WARNING: Cloth physics init: the %s is not terminated", what);
            return false;
        }
        name = text;
    }
    c.Skip(size);
    return true;
}

bool SkipRecords(ByteCursor& c, uint32_t count, size_t recordSize, const uint8_t*& first)
{
    // Multiplied in 64 bits: 214748365 records of 20 bytes make 4294967300, which would wrap to 4
    // in 32 bits and pass. A count of 0 passes and leaves first at the cursor, not null.
    if (uint64_t(count) * recordSize > c.Left())
        return false;
    first = c.Here();
    c.Skip(size_t(count) * recordSize);
    return true;
}

} // namespace

bool ParseClothPhysicsInit(const uint8_t* data, size_t size, ClothPhysicsInit& out)
{
    ClothPhysicsInit init;
    ByteCursor c(data, size);
    if (!c.Read(init.version) || !c.Read(init.word2) || !c.Read(init.flags))
    {
        LogWarning("WARNING: Cloth physics init: the record is too short (%zu bytes)", size);
        return false;
    }
    if (!ReadNameField(c, init.fileName, "cloth name"))
        return false;
    // Both a size of 0 and an empty string are refused here, so the later warning can print the
    // name.
    if (init.fileName == nullptr || init.fileName[0] == 0)
    {
        LogWarning("WARNING: Cloth physics init: no cloth file named");
        return false;
    }
    bool ok = c.Read(init.a) && c.Read(init.b);
    // Version 4097 itself lacks these fields; for it and older ones c, d and wind keep their
    // defaults.
    if (ok && init.version > 4097)
        ok = c.Read(init.c) && c.Read(init.d) && ReadVector(c, init.wind);
    ok = ok && c.Read(init.e) && c.Read(init.f);
    ok = ok && c.Read(init.countA) && SkipRecords(c, init.countA, 20, init.recordsA);
    ok = ok && c.Read(init.countB) && SkipRecords(c, init.countB, 80, init.recordsB);
    if (ok && (init.flags & 0x100u))
    {
        init.hasSphereConstraint = true;
        ok = c.Read(init.fSphereConstraintRadius);
    }
    if (ok && (init.flags & 0x200u))
    {
        init.hasSimulateBox = true;
        ok = ReadVector(c, init.vWorldSimulateBoxMin) && ReadVector(c, init.vWorldSimulateBoxMax);
    }
    if (!ok)
    {
        LogWarning("WARNING: Cloth physics init <%s>: fields run past the record (%zu bytes)", init.fileName, size);
        return false;
    }
    // The state name comes last, after the optional blocks, so it can be read only once all of
    // them were. Versions 259 to 4097 have it but no wind.
    if (init.version > 258 && !ReadNameField(c, init.stateName, "state name"))
        return false;
    out = init;
    return true;
}

bool ParseMotionPhysicsInit(const uint8_t* data, size_t size, MotionPhysicsInit& out)
{
    MotionPhysicsInit init;
    ByteCursor c(data, size);
    uint16_t unused = 0;
    int32_t pointsMark = 0;
    bool ok = c.Read(unused) && c.Read(init.flags) && c.Read(init.kind) && ReadVector(c, init.angularVel) &&
              ReadVector(c, init.linearVel) && c.Read(init.valueA) && c.Read(init.valueB) && c.Read(pointsMark);
    // A mark of -1 means the track fields follow at once; any other value means two points come
    // first.
    if (ok && pointsMark != -1)
    {
        init.hasPoints = true;
        ok = ReadVector(c, init.pointA) && ReadVector(c, init.pointB);
    }
    ok = ok && c.Read(init.trackA) && c.Read(init.trackB) && c.Read(init.trackMode);
    if (!ok)
    {
        LogWarning("WARNING: Motion physics init: the record is too short (%zu bytes)", size);
        return false;
    }
    if (init.kind < 1 || init.kind > 7)
    {
        LogWarning("WARNING: Motion physics init: unknown motion kind %u", unsigned(init.kind));
        return false;
    }
    out = init;
    return true;
}

bool ParseBodyPhysicsInit(const uint8_t* data, size_t size, BodyPhysicsInit& out)
{
    BodyPhysicsInit init;
    ByteCursor c(data, size);
    bool ok = c.Read(init.flags);
    // Taken whether or not the joint bit is set: flags 0x00010001 give a joint of kind 1.
    init.jointKind = (init.flags >> 16) & 0xFFu;
    // The optional parts don't follow bit order: the mode value (0x8) precedes the joint (0x1) and
    // the springs (0x2).
    if (ok && (init.flags & 0x8u))
        ok = c.Read(init.modeValue);
    if (ok && (init.flags & 0x1u))
        ok = ReadVector(c, init.anchor) && ReadVector(c, init.axis);
    if (ok && (init.flags & 0x2u))
    {
        ok = c.Read(init.numSprings);
        // Must precede the loop, since springs has room for only kMaxSprings entries: 4 pass, 5
        // are refused.
        if (ok && init.numSprings > BodyPhysicsInit::kMaxSprings)
        {
            LogWarning("WARNING: Body physics init: %u springs, at most %u", init.numSprings,
                       BodyPhysicsInit::kMaxSprings);
            return false;
        }
        for (uint32_t i = 0; ok && i < init.numSprings; ++i)
        {
            BodyPhysicsInit::Spring& s = init.springs[i];
            ok = c.Read(s.objectId) && ReadVector(c, s.pointA) && ReadVector(c, s.pointB) && c.Read(s.a) &&
                 c.Read(s.b);
        }
    }
    if (!ok)
    {
        LogWarning("WARNING: Body physics init: the record is too short (%zu bytes)", size);
        return false;
    }
    out = init;
    return true;
}

// Runs the full parser and drops its result, so a record accepted here also parses later if its
// bytes are unchanged.
bool ValidatePhysicsInit(uint32_t kind, const uint8_t* data, size_t size)
{
    switch (kind)
    {
    case PHYSICS_INIT_CLOTH:
    {
        ClothPhysicsInit init;
        return ParseClothPhysicsInit(data, size, init);
    }
    case PHYSICS_INIT_BODY:
    {
        BodyPhysicsInit init;
        return ParseBodyPhysicsInit(data, size, init);
    }
    case PHYSICS_INIT_MOTION:
    {
        MotionPhysicsInit init;
        return ParseMotionPhysicsInit(data, size, init);
    }
    default:
        LogWarning("WARNING: Unknown physics init kind %u", kind);
        return false;
    }
}

} // namespace Vesk
