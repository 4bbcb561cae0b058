// Writers of the world file's game chunk bodies (entities, tag points, triggers, flares, helpers,
// level sounds, action lists, equipment packs), little-endian as the level reads them. Shared by
// the tests and the data builder; header-only, so either links nothing for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Vesk::gamechunks
{

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct Quat
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

// Appends little-endian values.
class Writer
{
public:
    Bytes bytes;

    Writer& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Writer& U16(uint16_t v) { return Raw(&v, 2); }
    Writer& U32(uint32_t v) { return Raw(&v, 4); }
    Writer& F32(float v) { return Raw(&v, 4); }
    Writer& V3(const Vec3& v) { return F32(v.x).F32(v.y).F32(v.z); }
    Writer& Q(const Quat& q) { return F32(q.x).F32(q.y).F32(q.z).F32(q.w); }
    // A text: its byte count with the terminator, then the bytes and the terminator.
    Writer& Text(const std::string& text)
    {
        U16(uint16_t(text.size() + 1));
        Raw(text.data(), text.size());
        return U8(0);
    }
    Writer& Raw(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    Writer& Append(const Bytes& more) { return Raw(more.data(), more.size()); }
};

// A chunk as the world file frames it: the tag (most significant byte first), the body's size,
// the body.
inline Bytes Chunk(uint32_t tag, const Bytes& body)
{
    Writer w;
    w.U32(tag).U32(uint32_t(body.size())).Append(body);
    return w.bytes;
}

// ---- "TAGP" ----
struct TagPointRecord
{
    uint16_t kind = 1; // 1 a player spawn point
    std::string name;
    Vec3 position;
    Quat rotation;
};
inline Bytes TagPoints(const std::vector<TagPointRecord>& points, uint32_t version = 0x100)
{
    Writer w;
    w.U32(uint32_t(points.size()));
    if (points.empty())
        return w.bytes;
    w.U32(version);
    for (const TagPointRecord& p : points)
        w.U16(p.kind).Text(p.name).V3(p.position).Q(p.rotation);
    return w.bytes;
}

// ---- "ENTY" ----
// An entity's extra-parameter block of text entries (type 4): the count, the size of the names,
// the names (each entry's name followed by its text), then per entry its type, its name's offset
// and its text's offset counted from its name.
inline Bytes ExTexts(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string names;
    Writer records;
    for (const auto& [name, text] : entries)
    {
        const uint32_t at = uint32_t(names.size());
        names += name;
        names += '\0';
        const uint32_t textAt = uint32_t(names.size());
        names += text;
        names += '\0';
        records.U32(4).U32(at).U32(textAt - at);
    }
    Writer w;
    w.U32(uint32_t(entries.size())).U32(uint32_t(names.size())).Raw(names.data(), names.size());
    return w.Append(records.bytes).bytes;
}

struct EntityRecord
{
    std::string classAndTemplate; // "Actor\Guard"
    std::string name;
    uint32_t flags = 0;
    Vec3 position;
    Vec3 vector;
    Quat rotation;
    Vec3 angles;
    uint32_t value = 0;
    uint32_t id = 0xFFFFFFFFu;
    float extra[2] = {0.0f, 0.0f}; // version 259 only
    Bytes exParameters;            // after the marker when not empty
    Bytes remainder;               // the entity's own data
    uint32_t tag = Tag("ENTY");
};
inline Bytes Entities(const std::vector<EntityRecord>& records, uint32_t version = 259)
{
    Writer w;
    w.U32(uint32_t(records.size())).U32(version);
    for (const EntityRecord& r : records)
    {
        Writer body;
        body.Text(r.name).U32(r.flags).V3(r.position).V3(r.vector).Q(r.rotation).V3(r.angles).U32(r.value).U32(r.id);
        if (version == 259)
            body.F32(r.extra[0]).F32(r.extra[1]);
        if (!r.exParameters.empty())
            body.U32(0x00C85450).Append(r.exParameters);
        body.Append(r.remainder);
        w.Text(r.classAndTemplate).U32(r.tag).U32(uint32_t(body.bytes.size())).Append(body.bytes);
    }
    return w.bytes;
}

// ---- "FLAR" ----
struct FlareRecord
{
    Vec3 position;
    uint32_t id = 0;
    float size = 1.0f;
    float value = 0.0f;
    std::string texture;
    uint32_t colour = 0xFFFFFFFFu;
};
inline Bytes Flares(const std::vector<FlareRecord>& flares, uint32_t version = 257)
{
    Writer w;
    w.U32(uint32_t(flares.size())).U32(version);
    for (const FlareRecord& f : flares)
        w.V3(f.position).U32(f.id).F32(f.size).F32(f.value).Text(f.texture).U32(f.colour);
    return w.bytes;
}

// ---- "SWAL" (48-byte records) and "GHLP" (52-byte records) ----
struct HelperRecord
{
    Vec3 position;
    Quat rotation;
    Vec3 size;
    uint16_t kind = 0;
    uint16_t flags = 0;
    uint32_t id = 0;
    uint32_t value = 0; // geometry helpers only
};
inline Bytes Helpers(const std::vector<HelperRecord>& helpers, bool geometry)
{
    Writer w;
    w.U32(uint32_t(helpers.size())).U32(geometry ? 258 : 257);
    for (const HelperRecord& h : helpers)
    {
        w.V3(h.position).Q(h.rotation).V3(h.size).U16(h.kind).U16(h.flags).U32(h.id);
        if (geometry)
            w.U32(h.value);
    }
    return w.bytes;
}

// ---- "SNDS" ----
struct SoundRecord
{
    std::string name;
    Vec3 position;
    uint32_t flags = 0;
    float minDistance = 1.0f;
    float maxDistance = 10.0f;
    float thirdDistance = 0.0f;
    Vec3 extent;
    uint8_t volume = 100;
    std::vector<std::string> files;
    float interval = 30.0f;
    uint32_t value = 0;
    uint32_t instances = 2;
    uint32_t further = 0;
    uint32_t effects[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    float levelFactor = 1.0f;
};
inline Bytes Sounds(const std::vector<SoundRecord>& sounds, uint32_t version = 262)
{
    Writer w;
    w.U32(uint32_t(sounds.size())).U32(version);
    for (const SoundRecord& s : sounds)
    {
        w.Text(s.name).V3(s.position).U32(s.flags).F32(s.minDistance).F32(s.maxDistance).F32(s.thirdDistance);
        w.V3(s.extent).U8(s.volume).U32(uint32_t(s.files.size()));
        for (const std::string& f : s.files)
            w.Text(f);
        w.F32(s.interval).U32(s.value);
        if (version >= 258)
            w.U32(0);
        if (version >= 259)
            w.U32(s.instances);
        if (version >= 260)
            w.U32(s.further);
        if (version >= 261)
            w.U32(s.effects[0]).U32(s.effects[1]);
        if (version >= 262)
            w.F32(s.levelFactor);
    }
    return w.bytes;
}

// ---- "ACLS" ----
struct ActionEntry
{
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t value = 0; // types 0 (a u32) and 1, 2 (a switch byte)
    std::string text;   // types 3 and 4
};
struct ActionListRecord
{
    std::string name;
    bool state = false;
    std::vector<ActionEntry> entries;
};
// totalEntries < 0: the sum of the lists' entries.
inline Bytes ActionLists(const std::vector<ActionListRecord>& lists, int64_t totalEntries = -1)
{
    uint32_t total = 0;
    for (const ActionListRecord& l : lists)
        total += uint32_t(l.entries.size());
    Writer w;
    w.U32(0).U32(uint32_t(lists.size())).U32(totalEntries < 0 ? total : uint32_t(totalEntries));
    for (const ActionListRecord& l : lists)
    {
        w.Text(l.name).U32(uint32_t(l.entries.size())).U8(l.state ? 1 : 0);
        for (const ActionEntry& e : l.entries)
        {
            w.U32(e.type);
            if (e.type == 0)
                w.U32(e.id).U32(e.value);
            else if (e.type == 1 || e.type == 2)
                w.U32(e.id).U8(uint8_t(e.value != 0));
            else
                w.Text(e.text);
        }
    }
    return w.bytes;
}

// ---- "EQMP" ----
struct EquipmentPackRecord
{
    std::string name;
    std::string shoulder; // weapon template names, empty for none
    uint32_t shoulderValue = 0;
    std::string pistol;
    uint32_t pistolValue = 0;
    std::vector<std::string> spares; // one text and the spare texts (as many as the header says)
    std::string trailing;            // when not empty a list of further texts follows
    std::vector<std::string> trailingList;
};
inline Bytes EquipmentPacks(const std::vector<EquipmentPackRecord>& packs, uint32_t spareCount = 0,
                            uint32_t version = 258)
{
    Writer w;
    w.U32(version).U32(uint32_t(packs.size()));
    if (packs.empty())
        return w.bytes;
    w.U32(spareCount);
    for (const EquipmentPackRecord& p : packs)
    {
        w.Text(p.name).Text(p.shoulder).U32(p.shoulderValue).Text(p.pistol).U32(p.pistolValue);
        for (uint32_t i = 0; i <= spareCount; ++i)
            w.Text(i < p.spares.size() ? p.spares[i] : std::string());
        w.Text(p.trailing);
        if (!p.trailing.empty())
        {
            w.U32(uint32_t(p.trailingList.size()));
            for (const std::string& t : p.trailingList)
                w.Text(t);
        }
    }
    return w.bytes;
}

// ---- "TRGR" ----
struct TriggerRecord
{
    uint32_t flags = 0;
    Vec3 position;
    Quat rotation;
    Vec3 a, b;
    // The name, the script table, the script file and (versions 256, 257) the unused text.
    std::string name, first, second, script;
    uint32_t stringIndex = 0; // version 258: the first parameter ...
    uint32_t value = 0;       // ... and their count
    uint32_t uniqueId = 0;    // versions 257, 258
};
// pool: the version-258 string pool's texts (offsets computed); extraOffsets are appended as given.
inline Bytes Triggers(const std::vector<TriggerRecord>& triggers, uint32_t version,
                      const std::vector<std::string>& pool = {}, const std::vector<uint16_t>& extraOffsets = {})
{
    Writer w;
    w.U32(uint32_t(triggers.size())).U32(version);
    if (version == 258)
    {
        Writer poolBytes;
        std::vector<uint16_t> offsets;
        for (const std::string& s : pool)
        {
            offsets.push_back(uint16_t(poolBytes.bytes.size()));
            poolBytes.Raw(s.data(), s.size()).U8(0);
        }
        offsets.insert(offsets.end(), extraOffsets.begin(), extraOffsets.end());
        w.U32(0).U16(uint16_t(poolBytes.bytes.size())).U16(uint16_t(offsets.size())).Append(poolBytes.bytes);
        for (uint16_t o : offsets)
            w.U16(o);
    }
    for (const TriggerRecord& t : triggers)
    {
        w.U32(t.flags).V3(t.position).Q(t.rotation).V3(t.a).V3(t.b).Text(t.name).Text(t.first).Text(t.second);
        if (version >= 258)
            w.U32(t.stringIndex).U32(t.value);
        else
            w.Text(t.script);
        if (version >= 257)
            w.U32(t.uniqueId);
    }
    return w.bytes;
}

} // namespace Vesk::gamechunks
