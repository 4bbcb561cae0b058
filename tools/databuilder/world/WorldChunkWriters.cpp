// Writers of the world file's light, projector, lightmap, sample, particle, occluder,
// global-physics and property chunks.
#include "world/WorldChunkWriters.h"

#include "Core/VScriptSave.h"

namespace Vesk::worldfile
{

namespace
{
// The caller vouches that values holds at least count floats; no length is written.
void Floats(ByteWriter& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        out.F32(values[i]);
}
void Vec(ByteWriter& out, const Vec3& v)
{
    Vector(out, v[0], v[1], v[2]);
}
} // namespace

// An empty list gives the zero count alone, with neither version nor blinkRecords after it.
// blinkRecords is written as passed and isn't checked against the lights' flags, so the caller
// must derive it from the same list.
Bytes LightsChunk(const std::vector<LightDesc>& lights, uint32_t blinkRecords, uint32_t version)
{
    ByteWriter out;
    out.U32(uint32_t(lights.size()));
    if (lights.empty())
        return out.Get();
    out.U32(version);
    out.U32(blinkRecords);
    for (const LightDesc& l : lights)
    {
        out.U32(l.classId);
        SizedString(out, l.name);
        out.U32(l.id);
        out.U32(l.valueA);
        out.U32(l.flags);
        Vec(out, l.position);
        Floats(out, l.diffuse.data(), 4);
        Floats(out, l.specular.data(), 4);
        out.F32(l.specularMultiplier);
        Floats(out, l.shadow.data(), 3);
        out.F32(l.brightness);
        // The offsets sit in the middle of the record, and nothing but the flags word written
        // earlier tells that they are there. The demo's yard light, with flags 0x23, has them; its
        // room lamp, with 0x11, goes straight on to valueC.
        if (l.flags & 0x20)
        {
            Vec(out, l.boxMinOffset);
            Vec(out, l.boxMaxOffset);
        }
        out.F32(l.valueC);
        out.F32(l.radius);
        out.F32(l.intensity);
        out.F32(l.shadowRange);
        out.F32(l.viewDistance);
        out.F32(l.valueB);
        if (l.flags & 0x10000)
            Floats(out, l.blink.data(), 4);
        if (l.flags & 0x20000)
            out.U32(l.linkedBrushId);
    }
    return out.Get();
}

// Nothing is computed here: direction and targetDistance must already agree with position and
// target. In the demo projector the target lies 3.3 below and 3 ahead, so the distance is 4.46 and
// the direction (0, -0.74, 0.67), before scaling.
void AppendCamera(ByteWriter& out, const CameraDesc& c)
{
    out.U32(0); // look-at: target and distance follow
    out.U32(c.projectionMode);
    Vec(out, c.position);
    out.F32(c.fov);
    // The far plane goes before the near one; swapping them would still give a chunk of the same
    // size.
    out.F32(c.farPlane);
    out.F32(c.nearPlane);
    out.F32(c.aspect);
    Vec(out, c.angles);
    Vec(out, c.direction);
    Vec(out, c.target);
    out.F32(c.targetDistance);
}

Bytes ProjectorsChunk(const std::vector<ProjectorDesc>& projectors, uint32_t version)
{
    ByteWriter out;
    out.U32(uint32_t(projectors.size()));
    if (projectors.empty())
        return out.Get();
    out.U32(version);
    for (const ProjectorDesc& p : projectors)
    {
        SizedString(out, p.name);
        out.U32(p.flags);
        Vec(out, p.colour);
        Vec(out, p.parameter);
        out.F32(p.depthBias);
        out.F32(p.slopeBias);
        out.F32(p.intensity);
        out.F32(p.alpha);
        SizedString(out, p.texture);
        out.F32(p.viewDistance);
        out.F32(p.secondDistance);
        AppendCamera(out, p.camera);
        // The test is for equality, so a higher version leaves the id out just as a lower one
        // does.
        if (version == 261)
            out.U32(p.id);
    }
    return out.Get();
}

Bytes LightmapsChunk(const std::string& baseName, uint32_t count, uint32_t version, uint32_t nameLength)
{
    ByteWriter out;
    out.U32(version);
    // The length counts the terminating zero: the demo's 15-character base name gives 16. An
    // override changes this word only, the text stays the same, which lets a caller write a length
    // that doesn't match.
    out.U32(nameLength != 0xFFFFFFFF ? nameLength : uint32_t(baseName.size() + 1));
    out.Text(baseName);
    out.U32(count);
    return out.Get();
}

Bytes EnvSamplesChunk(const std::vector<EnvSampleDesc>& samples, uint32_t version)
{
    ByteWriter out;
    out.U32(uint32_t(samples.size()));
    // As with lights, the version is written only when at least one record follows.
    if (samples.empty())
        return out.Get();
    out.U32(version);
    for (const EnvSampleDesc& s : samples)
    {
        out.U32(s.id);
        Vec(out, s.position);
        SizedString(out, s.name);
    }
    return out.Get();
}

Bytes ParticlesChunk(const std::vector<ParticleDesc>& particles, uint32_t version)
{
    ByteWriter out;
    out.U32(uint32_t(particles.size()));
    // Unlike the light, projector, sample and occluder chunks, this one carries its version even
    // when the list is empty.
    out.U32(version);
    for (const ParticleDesc& p : particles)
    {
        Vec(out, p.position);
        Floats(out, p.rotation.data(), 4);
        out.U32(p.value);
        out.U32(p.effectId);
        out.U32(p.flags);
        SizedString(out, p.name);
    }
    return out.Get();
}

Bytes OccludersChunk(const std::vector<WorldOccluderDesc>& occluders, uint32_t version)
{
    ByteWriter out;
    out.U32(uint32_t(occluders.size()));
    if (occluders.empty())
        return out.Get();
    out.U32(version);
    for (const WorldOccluderDesc& o : occluders)
    {
        out.U32(o.mark);
        out.U32(o.id);
        // The mesh bytes go in with no length word from here, so the vector's place depends on the
        // mesh's own size.
        out.Append(writers::OccluderBytes(o.mesh));
        Vec(out, o.vector);
        Vec(out, o.boxMax); // the maximum comes first
        Vec(out, o.boxMin);
    }
    return out.Get();
}

Bytes GlobalPhysicsChunk(const std::vector<WaterZoneDesc>& zones,
                         const std::vector<writers::TrackRecord>& tracks, uint32_t version)
{
    ByteWriter out;
    out.U32(version);
    out.U32(0);
    out.U32(uint32_t(zones.size()));
    for (const WaterZoneDesc& z : zones)
    {
        out.U32(z.value);
        Vec(out, z.boxMin);
        Vec(out, z.boxMax);
        out.F32(z.a);
        out.F32(z.b);
    }
    // Below 4097 the chunk ends after the zones and the tracks passed in are dropped. From 4097 on
    // the track count is written even when it is 0. Tracks keep their order in the list, so their
    // indices hold.
    if (version >= 4097)
    {
        out.U32(uint32_t(tracks.size()));
        for (const writers::TrackRecord& t : tracks)
            writers::AppendTrackRecord(out, t, true);
    }
    return out.Get();
}

Bytes PropertiesChunk(const VScriptSave::Block& root)
{
    Bytes file = writers::VScriptFile(root);
    // An image shorter than the magic gives an empty payload; without this test, begin() + 4 would
    // run past the end.
    if (file.size() < 4)
        return {};
    return Bytes(file.begin() + 4, file.end()); // without the magic
}

} // namespace Vesk::worldfile
