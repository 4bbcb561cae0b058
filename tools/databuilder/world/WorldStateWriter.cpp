/*
 * Builds a saved world state from the inside out. Record writers append to a byte writer, the
 * chunk functions put counted lists of such records into a body, and SavedChunk sets the tag and
 * size before it. SavedWorldState then joins finished chunks inside one enclosing chunk. A size is
 * taken from a completed body, so inner chunks have to be built before the one that holds them.
 * DemoWorldState runs this whole path for a small fixed state.
 */
#include "world/WorldStateWriter.h"

#include "game/DemoScale.h"

namespace Vesk::worldfile
{

std::array<float, 16> SavedTranslation(const Vec3& at)
{
    // The offset sits in elements 12 to 14, the last row when the sixteen values are read in rows
    // of four.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at[0], at[1], at[2], 1};
}

void PutSavedString(ByteWriter& out, const std::string& text)
{
    // The length is 32 bits wide here, unlike SizedString's 16. An empty text is stored as length
    // 1 and the zero.
    out.U32(uint32_t(text.size() + 1));
    out.Text(text);
}

namespace
{
void PutBlock(ByteWriter& out, const Bytes& bytes)
{
    // An empty block is just the size 0.
    out.I32(int32_t(bytes.size()));
    out.Append(bytes);
}
} // namespace

void PutSavedObject(ByteWriter& out, const SavedObject& o)
{
    out.I32(int32_t(o.saveId));
    out.I32(int32_t(o.state));
    out.I32(int32_t(o.userValue));
    // The explosion fields exist in the record only with this bit; without it their values are
    // ignored, so state has to be written before them.
    if (o.state & 0x10000u)
    {
        out.U32(o.explosionValue);
        PutSavedString(out, o.explosionModel);
        PutSavedString(out, o.model);
    }
    for (float f : o.matrix)
        out.F32(f);
    out.U32(o.collisionSets);
    out.U32(o.skin);
    out.U8(o.mark);
    // Written ahead of the physics blocks because it announces the controller part at the record's
    // end.
    out.U8(o.hasController ? 1 : 0);
    PutBlock(out, o.physicsData);
    PutBlock(out, o.physicsState);
    out.I32(o.physicsValue);
    if (o.hasController)
    {
        out.U8(o.enabled ? 1 : 0);
        PutBlock(out, o.controllerState);
        // The controller's data goes out with no size in front, unlike the blocks above, and is
        // left out when the state is empty even if data was given.
        if (!o.controllerState.empty())
            out.Append(o.controllerData);
    }
}

Bytes SavedChunk(uint32_t tag, const Bytes& body)
{
    ByteWriter out;
    PutSubChunk(out, tag, body);
    return out.Get();
}

Bytes SavedDecalsChunk(const std::vector<SavedDecal>& decals)
{
    ByteWriter out;
    out.U32(uint32_t(decals.size()));
    for (const SavedDecal& d : decals)
    {
        PutVec3(out, d.position);
        PutVec3(out, d.direction);
        out.F32(d.planeValue);
        out.U32(d.flags);
        out.F32(d.life);
        out.F32(d.width);
        out.F32(d.height);
        PutSavedString(out, d.texture);
    }
    return SavedChunk(ChunkTag("DECL"), out.Get());
}

Bytes SavedLampsChunk(const std::vector<SavedLamp>& lamps)
{
    // One lamp gives a body of 4 + 8 = 12 bytes, and a chunk of 20 with its tag and size.
    ByteWriter out;
    out.U32(uint32_t(lamps.size()));
    for (const SavedLamp& l : lamps)
    {
        out.I32(int32_t(l.saveId));
        out.I32(int32_t(l.userValue));
    }
    return SavedChunk(ChunkTag("LTSW"), out.Get());
}

Bytes SavedAnimationsChunk(const std::vector<SavedAnimation>& controlled, const std::vector<SavedAnimationTime>& timed)
{
    ByteWriter out;
    out.U32(uint32_t(controlled.size()));
    for (const SavedAnimation& a : controlled)
    {
        out.I32(int32_t(a.saveId));
        out.U16(a.version);
        out.U16(a.flags);
        out.F32(a.time);
        out.F32(a.start);
        out.F32(a.end);
        out.F32(a.speed);
        // The cast keeps the bits of the signed value, so the default -1 is stored as 0xFFFF.
        out.U16(uint16_t(a.values[0]));
        out.U16(uint16_t(a.values[1]));
    }
    // The second count is written even when the list is empty, as in the demo state, so both lists
    // can be found by position.
    out.U32(uint32_t(timed.size()));
    for (const SavedAnimationTime& t : timed)
    {
        out.I32(int32_t(t.saveId));
        out.F32(t.time);
    }
    return SavedChunk(ChunkTag("ANMC"), out.Get());
}

Bytes SavedObjectsChunk(const std::vector<SavedObject>& brushes, const std::vector<SavedObject>& dynamic)
{
    // Both lists use the same record and only their order tells them apart: brushes first, then
    // dynamic objects.
    ByteWriter out;
    out.U32(uint32_t(brushes.size()));
    for (const SavedObject& o : brushes)
        PutSavedObject(out, o);
    out.U32(uint32_t(dynamic.size()));
    for (const SavedObject& o : dynamic)
        PutSavedObject(out, o);
    return SavedChunk(ChunkTag("OBJT"), out.Get());
}

Bytes SavedWorldState(const std::vector<Bytes>& chunks, uint32_t enclosingTag)
{
    ByteWriter body;
    // The chunks must already carry their tags and sizes; they are joined as they are, in the
    // vector's order.
    for (const Bytes& c : chunks)
        body.Append(c);
    return SavedChunk(enclosingTag, body.Get());
}

Bytes DemoWorldState()
{
    SavedDecal scorch;
    // Positions and sizes are multiplied by the demo's scale; the direction below is a unit vector
    // and stays unscaled.
    scorch.position = {-2.0f * kDemoScale, 0.0f, -3.0f * kDemoScale};
    scorch.direction = {0.0f, 1.0f, 0.0f};
    scorch.flags = 0x10000u | 0x100000u; // the direction given, kept for the next save
    scorch.life = 600.0f;
    scorch.width = scorch.height = 1.5f * kDemoScale;
    scorch.texture = "textures:decal_scorch.dds";

    SavedAnimation spin;
    spin.saveId = 2;
    spin.time = 0.25f;
    spin.end = 2.0f;

    SavedObject moved;
    moved.saveId = 3;
    // Bit 0x10000 is not set, so PutSavedObject writes no explosion fields for this crate.
    moved.state = 0x10;
    moved.matrix = SavedTranslation({1.0f * kDemoScale, 0.5f * kDemoScale, 6.0f * kDemoScale});

    return SavedWorldState({SavedDecalsChunk({scorch}), SavedLampsChunk({{1, 0}}), SavedAnimationsChunk({spin}, {}),
                            SavedObjectsChunk({moved})});
}

} // namespace Vesk::worldfile
