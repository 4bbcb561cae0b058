// The world file's rooms and portals: 'VACP' (the parameters and properties rooms point into),
// 'VISA' (the rooms) and 'PRTL' (the portals and the rooms' portal lists).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/BufString.h"
#include "Core/FloatToInt.h"
#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/ICustomLoad.h"

namespace Vesk
{

namespace
{

using namespace TWorldRead;

constexpr uint32_t kParamsVersion = 256;
// Both ends are accepted; ReadRest decides by version which fields a record has.
constexpr uint32_t kMinRoomVersion = 277, kMaxRoomVersion = 289;
constexpr uint32_t kMaxPortals = 0xFFFF; // the rooms' portal lists hold 16-bit indices

// The packed 0xAARRGGBB colour's red, green and blue as 0..1, alpha 1.
TWorldFloat4 UnpackAmbient(uint32_t c)
{
    // The top byte is dropped: 0x80FF8000 gives (1, 0.502, 0, 1).
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f, 1.0f};
}

uint32_t ColourByte(float f)
{
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127, while 1 gives 255.
    return uint32_t(uint8_t(TruncToInt(f * 255.0f)));
}

// The rest of a room record after its geometry block; false when it runs past the chunk.
struct RoomReader
{
    // One reader serves all rooms of a chunk, so that neighbouring rooms can share a volume
    // texture and the fog flag gathers over the whole chunk.
    RoomReader(TerrainWorld& w, IFileStream* stream, uint32_t v, uint32_t n) : world(w), s(stream), version(v), numAreas(n)
    {
    }

    TerrainWorld& world;
    IFileStream* s;
    uint32_t version;
    uint32_t numAreas;
    // Borrowed, not owned: the reference belongs to the room that created the texture, and the
    // rooms outlive the reader.
    Texture* lastVolumeTexture = nullptr;
    BufString<32, 0> lastVolumeName;
    bool usesVolumeFog = false;

    // Only records which room asked for which id and makes room for the models; no slot is filled
    // here. Up to four links use the array inside the room, more get a zeroed heap array.
    bool ReadLinks(VisibleArea& a)
    {
        uint32_t n = 0;
        if (!U32(s, n) || !CountFits(s, n, 4))
            return false;
        if (n > 4)
        {
            a.m_BrushLinks = new (std::nothrow) TWorldModel*[n]();
            if (a.m_BrushLinks == nullptr)
            {
                // Back to the inline array, which the room's destructor recognises as not its own
                // to delete.
                a.m_BrushLinks = a.m_BrushLinksInline;
                return false;
            }
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            uint32_t id = 0;
            if (!U32(s, id))
                return false;
            AddVisAreaBrushLink(id, &a);
        }
        return true;
    }

    // Marks bytes in this room's row of the visibility matrix, so an index given twice does no
    // harm. With 3 rooms, room 1's row starts at byte 3 and index 2 sets byte 5.
    bool ReadVisible(VisibleArea& a, const char* name)
    {
        uint32_t n = 0;
        if (!U32(s, n) || !CountFits(s, n, 4))
            return false;
        for (uint32_t i = 0; i < n; ++i)
        {
            uint32_t index = 0;
            if (!U32(s, index))
                return false;
            if (index >= numAreas)
            {
                LogWarning("WARNING: VisArea(%s): visible room %u of %u rooms skipped", name, index, numAreas);
                // The index has been consumed already, so skipping it keeps the stream in step
                // with the record.
                continue;
            }
            a.m_VisibleRow[index] = 1;
        }
        return true;
    }

    // False means only that the record ran out. A texture that cannot be had is warned about and
    // still returns true, because the fields after it can be read.
    bool ReadVolumeFog(VisibleArea& a)
    {
        // The byte tells absence: nonzero means that no fog data follows.
        uint8_t absent = 1;
        if (!U8(s, absent))
            return false;
        if (absent != 0)
            return true;
        char texName[512];
        if (!Float(s, a.m_FogDensity) || !SizedString(s, texName, sizeof(texName)))
            return false;
        // Set as soon as the block is present, before it is known whether a texture will come of
        // it.
        a.m_Flags |= VisibleArea::AREA_VOLUME_FOG;
        // Written as a negated comparison so that a density that is not a number is turned away
        // too.
        if (texName[0] == 0 || !(a.m_FogDensity > 0.0f))
            return true;
        if (lastVolumeTexture != nullptr && faststricmp(lastVolumeName.c_str(), texName))
        {
            // Each room's destructor releases its texture once, so a shared one needs a further
            // reference per room.
            lastVolumeTexture->AddRef();
            a.m_VolumeTexture = lastVolumeTexture;
        }
        else
        {
            BufString<32, 0> full(texName);
            full += "<volume=true,mips=none>";
            Texture* t = g_pRenderSg != nullptr ? g_pRenderSg->CreateTexture(full.c_str()) : nullptr;
            // A texture of another type counts as a failed load, and its reference is given back
            // here.
            if (t != nullptr && t->GetTextureType() != TEXTURE_VOLUME)
            {
                t->Release();
                t = nullptr;
            }
            if (t == nullptr)
            {
                LogWarning("WARNING: Failed to load volume texture <%s> for visarea", texName);
                return true;
            }
            a.m_VolumeTexture = t;
            lastVolumeTexture = t;
            lastVolumeName = texName;
        }
        usesVolumeFog = true;
        return true;
    }

    // The ranges index the world's parameter and property arrays, which therefore have to be
    // loaded before the rooms. A range that is empty or reaches past its array is ignored and the
    // room keeps its defaults.
    bool ReadRanges(VisibleArea& a)
    {
        uint16_t first = 0, count = 0, propFirst = 0, propCount = 0;
        if (!U16(s, first) || !U16(s, count) || !U16(s, propFirst) || !U16(s, propCount))
            return false;
        // The sum is taken in 32 bits: 65535 + 2 would wrap to 1 in 16 bits and pass the test.
        if (count > 0 && uint32_t(first) + count <= world.m_NumVisAreaCustomParams)
        {
            // Points into the world's array; the room does not own it.
            a.m_CustomParams = world.m_VisAreaCustomParams + first;
            a.m_NumCustomParams = count;
        }
        if (propCount > 0 && uint32_t(propFirst) + propCount <= world.m_NumRoomProperties)
        {
            a.m_Properties = world.m_RoomProperties + propFirst;
            a.m_NumProperties = propCount;
        }
        return true;
    }

    // The room's own depth of field, from its parameter ROOM_DOF_KEY: "type x y z w", a type of
    // 0 to 3 (0: none in this room) and the four values the frame's values move toward. A value
    // that does not read so is warned about and the room keeps the world's.
    static void ReadDepthOfField(VisibleArea& a, const char* name)
    {
        // The first parameter with the key decides, and later ones with the same key are not
        // looked at.
        for (int32_t i = 0; i < a.m_NumCustomParams; ++i)
        {
            if (a.m_CustomParams[i].Key != VisibleArea::ROOM_DOF_KEY)
                continue;
            const char* text = a.m_CustomParams[i].Value.c_str();
            int32_t type = -1;
            float v[4] = {};
            char extra = 0;
            // Exactly five conversions must succeed. "1 0 10 50 2" gives 5, a missing number gives
            // fewer, and text after the last number fills extra and gives 6. The blank before %c
            // lets trailing spaces through. One sum tests all four values, since an infinity or a
            // NaN in any of them carries through the addition.
            if (std::sscanf(text, "%d %f %f %f %f %c", &type, &v[0], &v[1], &v[2], &v[3], &extra) != 5 ||
                type < 0 || type > 3 || !std::isfinite(v[0] + v[1] + v[2] + v[3]))
            {
                LogWarning("WARNING: Bad depth of field <%s> for visarea <%s>", text, name);
                return;
            }
            a.m_DofType = type;
            a.m_DofValues = {v[0], v[1], v[2], v[3]};
            return;
        }
    }

    // As with the volume fog, a nonzero first byte means that nothing follows.
    bool ReadFog(VisibleArea& a)
    {
        uint8_t absent = 1;
        if (!U8(s, absent))
            return false;
        if (absent != 0)
            return true;
        float p[4];
        if (!Float(s, a.m_FogStart) || !Float(s, a.m_FogEnd) || !Floats(s, p, 4))
            return false;
        a.m_Flags |= VisibleArea::AREA_FOG;
        a.m_FogParams = {p[0], p[1], p[2], p[3]};
        // p[0] is not part of the colour. With 1, 0.5 and 0 in the other three the result is
        // 0xFF7F00, its top byte 0.
        a.m_FogColor = (ColourByte(p[1]) << 16) | (ColourByte(p[2]) << 8) | ColourByte(p[3]);
        return true;
    }

    // The order of the reads is the record's layout, so none can be moved or left out. False means
    // the chunk ended within the record; the room then keeps the fields read so far, and the
    // caller cannot find the next record.
    bool ReadRest(VisibleArea& a, const char* name)
    {
        uint32_t skipped = 0;
        if (!ReadLinks(a) || !U32(s, a.m_Ambient) || !U32(s, a.m_Color2) || !ReadVisible(a, name) ||
            !U32(s, a.m_OcclusionGroup) || !U32(s, skipped) || !Float(s, a.m_ValueA) || !U8(s, a.m_MapZone) ||
            !U32(s, a.m_RoomValue) || !U32(s, a.m_RoomID) || !U32(s, a.m_AreaID) || !U8(s, a.m_UpperMapZone))
            return false;
        a.m_AmbientRGBA = UnpackAmbient(a.m_Ambient);
        // Rooms of older versions keep the height they were constructed with.
        if (version >= 282 && !Float(s, a.m_ZoneSplitHeight))
            return false;
        // Only this version has the block; its 16 bytes are present when the flag is 0 and are
        // passed over.
        if (version == 277)
        {
            uint8_t flag = 1;
            if (!U8(s, flag) || (flag == 0 && !Skip(s, 16)))
                return false;
        }
        uint32_t valuesF[4];
        if (!ReadVolumeFog(a) || !ReadRanges(a) || !U32(s, valuesF[0]) || !U32(s, valuesF[1]) ||
            !U32(s, valuesF[2]) || !U32(s, valuesF[3]) || !U16(s, a.m_ValueB))
            return false;
        // The words are copied bit by bit, so no number conversion can change them.
        std::memcpy(a.m_ValuesF, valuesF, sizeof(a.m_ValuesF));
        // Has to follow ReadRanges, which sets the parameters searched here.
        ReadDepthOfField(a, name);
        if (version >= 279 && !U16(s, a.m_AreaParam))
            return false;
        if (version >= 280 && !U32(s, a.m_ValueE))
            return false;
        if (version >= 281 && !ReadFog(a))
            return false;
        // Tested for equality, so no other accepted version reads these four values.
        if (version == 289)
        {
            float g[4];
            if (!Floats(s, g, 4))
                return false;
            a.m_ValuesG = {g[0], g[1], g[2], g[3]};
        }
        return true;
    }
};

} // namespace

// Both arrays are built locally and given to the world together at the end. After a failure the
// world has neither, and the rooms' ranges into them are then refused.
void TerrainWorld::LoadVisAreaCustomParams(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)listener;
    // Limits the reads to this chunk's size, so a wrong count cannot run into the next chunk.
    TWorldChunkStream chunk(stream, stream->Tell(), size);
    IFileStream* s = &chunk;
    // A second chunk must not replace the arrays, because rooms may already point into them.
    if (m_VisAreaCustomParams != nullptr || m_RoomProperties != nullptr)
    {
        LogWarning("WARNING: Visarea custom params given twice; the second chunk is skipped");
        return;
    }
    uint32_t version = 0;
    if (!U32(s, version) || version != kParamsVersion)
    {
        LogWarning("WARNING: Invalid store version for visarea custom params");
        return;
    }
    uint32_t numParams = 0;
    // The counts are stored in 16 bits, and the rooms' ranges use 16-bit indices as well.
    if (!U32(s, numParams) || numParams > 0xFFFF)
    {
        LogWarning("WARNING: Visarea custom params: %u parameters, at most 65535", numParams);
        return;
    }
    // The smallest parameter takes 6 bytes: a 4-byte key and the 2-byte length of an empty string.
    if (!CountFitsOrWarn(s, numParams, 6, "VACP", "parameters", m_WorldFileName.c_str()))
        return;
    VisAreaCustomParam* params = new VisAreaCustomParam[numParams > 0 ? numParams : 1];
    char text[512];
    for (uint32_t i = 0; i < numParams; ++i)
    {
        if (!U32(s, params[i].Key) || !SizedString(s, text, sizeof(text)))
        {
            LogWarning("WARNING: Visarea custom params: parameter %u runs past the chunk", i);
            delete[] params;
            return;
        }
        params[i].Value = text;
    }
    uint32_t numProps = 0;
    if (!U32(s, numProps) || numProps > 0xFFFF || !CountFitsOrWarn(s, numProps, 8, "VACP", "room properties",
                                                                     m_WorldFileName.c_str()))
    {
        delete[] params;
        return;
    }
    RoomProperty* props = new RoomProperty[numProps > 0 ? numProps : 1];
    for (uint32_t i = 0; i < numProps; ++i)
    {
        uint32_t value = 0;
        // The results need no test, since the count was checked against 8 bytes per property.
        U32(s, props[i].Kind);
        U32(s, value);
        std::memcpy(&props[i].Value, &value, sizeof(value));
    }
    m_VisAreaCustomParams = params;
    m_NumVisAreaCustomParams = uint16_t(numParams);
    m_RoomProperties = props;
    m_NumRoomProperties = uint16_t(numProps);
}

// Unlike the portals, rooms are not all or nothing: when a record breaks off, those before it stay
// loaded and the rest remain as empty rooms, so indices up to the count stay valid.
void TerrainWorld::LoadVisAreas(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    TWorldChunkStream chunk(stream, stream->Tell(), size);
    IFileStream* s = &chunk;
    uint32_t count = 0, version = 0;
    if (!U32(s, count) || count == 0)
        return;
    if (!U32(s, version) || version < kMinRoomVersion || version > kMaxRoomVersion)
    {
        LogWarning("WARNING: Unsupported visarea store version 0x%X", version);
        return;
    }
    if (m_VisAreas != nullptr)
    {
        LogWarning("WARNING: Visareas given twice; the second chunk is skipped");
        return;
    }
    if (count > uint32_t(MAX_VIS_AREAS))
    {
        LogWarning("WARNING: %u visareas, at most %d; the chunk is skipped", count, MAX_VIS_AREAS);
        return;
    }
    m_VisAreas = new VisibleArea[count];
    m_NumVisAreas = int32_t(count);
    // One byte for each pair of rooms, zeroed so that a room not listed as visible is not. Room
    // i's row starts at i * count.
    m_PotentialVisibleSet = new uint8_t[size_t(count) * count]();
    // 20 rooms give a step of 4 and 100 rooms a step of 8; 3 rooms are fewer than the step, so it
    // becomes 1.
    int32_t step = count < 65 ? 4 : 8;
    if (int32_t(count) < step)
        step = 1;
    // Pairs left over from an earlier world point at its rooms and must go before new ones are
    // added.
    ClearVisAreaBrushLinks();

    RoomReader reader(*this, s, version, count);
    char name[256];
    for (uint32_t i = 0; i < count; ++i)
    {
        VisibleArea& a = m_VisAreas[i];
        a.m_Index = int32_t(i);
        // Has to be set before ReadRest, which writes the visible rooms through it.
        a.m_VisibleRow = m_PotentialVisibleSet + size_t(i) * count;
        if (!SizedString(s, name, sizeof(name)))
        {
            LogWarning("WARNING: Visarea %u runs past the chunk; the rooms after it stay empty", i);
            break;
        }
        bool blockRead = false;
        const bool loaded = LoadVisAreaGeometry(a, s, name, blockRead);
        if (!loaded)
        {
            LogWarning("WARNING: Failed to load VisArea(%s)", name);
            // A refused tree costs the room only its geometry, and reading goes on with the rest
            // of the record.
            if (!blockRead)
            {
                // The record's length is unknown past a broken geometry block.
                LogWarning("WARNING: Visarea %u runs past the chunk; the rooms after it stay empty", i);
                break;
            }
        }
        if (!reader.ReadRest(a, name))
        {
            LogWarning("WARNING: VisArea(%s) runs past the chunk; the rooms after it stay empty", name);
            break;
        }
        if (listener != nullptr && ((!loaded && (int32_t(i) % step) == 0) || version == 289))
            listener->SetProgress(float(i + 1) / float(count));
    }
    // Runs after a broken-off chunk too, because the rooms read before the break may have volume
    // textures.
    if (reader.usesVolumeFog)
        m_Params[3].x = 1.0f;
}

// Fills one portal from its record and derives the extruded box, the squared distance limit and
// the centre. On false the portal may be half filled, and the caller drops the whole array.
bool TerrainWorld::LoadPortal(IFileStream* s, VisPortal& p, uint32_t version, uint32_t& bytesLeft)
{
    char name[256];
    uint32_t numVertices = 0;
    if (!SizedString(s, name, sizeof(name)) || !U32(s, p.m_ID) || !U32(s, p.m_AreaIndex[0]) ||
        !U32(s, p.m_AreaIndex[1]) || !U32(s, p.m_Flags) || !U32(s, numVertices) || !CountFits(s, numVertices, 12))
        return false;
    // Up to four vertices fit into the portal itself; the heap is used from five on.
    if (numVertices > 4)
    {
        p.m_Vertices = new (std::nothrow) Vector3[numVertices];
        if (p.m_Vertices == nullptr)
        {
            // The pointer must not stay null, so it goes back to the inline storage.
            p.m_Vertices = p.m_InlineVertices;
            return false;
        }
    }
    p.m_NumVertices = int32_t(numVertices);
    for (uint32_t i = 0; i < numVertices; ++i)
        if (!Vector(s, p.m_Vertices[i]))
            return false;
    float limit = 0.0f;
    if (!Vector(s, p.m_Normal) || !Vector(s, p.m_Box.min) || !Vector(s, p.m_Box.max) || !Float(s, limit))
        return false;
    // The occluder id is in the file only when the flag is set; reading it regardless would shift
    // all fields after it.
    if ((p.m_Flags & VisPortal::F_OCCLUDEROFF) && !U32(s, p.m_OccluderID))
        return false;
    // Both layouts take 16 bytes: version 258 has one 32-bit value, of which the low 16 bits are
    // kept, and 259 splits the same space into a 16-bit value and two bytes. Version 257 has
    // neither.
    if (version == 258)
    {
        uint32_t value = 0;
        if (!U32(s, value) || !Vector(s, p.m_ParamVector))
            return false;
        p.m_ParamValue = uint16_t(value);
    }
    else if (version == 259)
    {
        if (!U16(s, p.m_ParamValue) || !U8(s, p.m_ParamBytes[0]) || !U8(s, p.m_ParamBytes[1]) ||
            !Vector(s, p.m_ParamVector))
            return false;
    }
    // The extruded box: every corner moved 4 units along the normal both ways.
    p.m_ExtrudedBox = {{10000000.0f, 10000000.0f, 10000000.0f}, {-10000000.0f, -10000000.0f, -10000000.0f}};
    // The box starts inside out, so the first corner sets both its ends. A vertex at z = 10 with
    // the normal (0, 0, 1) stretches it from 6 to 14. Without vertices it stays inverted.
    for (int32_t i = 0; i < p.m_NumVertices; ++i)
    {
        for (float sign : {4.0f, -4.0f})
        {
            const Vector3 c(p.m_Vertices[i].x + p.m_Normal.x * sign, p.m_Vertices[i].y + p.m_Normal.y * sign,
                            p.m_Vertices[i].z + p.m_Normal.z * sign);
            p.m_ExtrudedBox.min = {std::min(p.m_ExtrudedBox.min.x, c.x), std::min(p.m_ExtrudedBox.min.y, c.y),
                                   std::min(p.m_ExtrudedBox.min.z, c.z)};
            p.m_ExtrudedBox.max = {std::max(p.m_ExtrudedBox.max.x, c.x), std::max(p.m_ExtrudedBox.max.y, c.y),
                                   std::max(p.m_ExtrudedBox.max.z, c.z)};
        }
    }
    // A limit of 0 or less means none. The square is stored so that distances can be compared
    // without a root: 10 becomes 100.
    if (limit > 0.0f)
    {
        p.m_Flags |= VisPortal::F_DISTANCE_LIMIT;
        p.m_DistanceLimitSq = limit * limit;
    }
    p.m_Center = {(p.m_Box.min.x + p.m_Box.max.x) * 0.5f, (p.m_Box.min.y + p.m_Box.max.y) * 0.5f,
                  (p.m_Box.min.z + p.m_Box.max.z) * 0.5f};
    bytesLeft = Remaining(s);
    return true;
}

// Needs the rooms to be loaded, since their number decides which portals lead outside. After
// reading, one pass links and counts, the next lays out each room's list storage, and the last
// fills it.
void TerrainWorld::LoadPortals(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)listener;
    TWorldChunkStream chunk(stream, stream->Tell(), size);
    IFileStream* s = &chunk;
    uint32_t count = 0, version = 0;
    if (!U32(s, count) || count == 0)
        return;
    if (!U32(s, version) || version < 257 || version > 259)
    {
        LogWarning("WARNING: Unsupported portal store version 0x%X", version);
        return;
    }
    if (m_Portals != nullptr)
    {
        LogWarning("WARNING: Portals given twice; the second chunk is skipped");
        return;
    }
    // A record holds at least its name's length, five words, the normal, the box and the limit.
    if (count > kMaxPortals)
    {
        LogWarning("WARNING: %u portals, at most %u; the chunk is skipped", count, kMaxPortals);
        return;
    }
    if (!CountFitsOrWarn(s, count, 2 + 20 + 12 + 24 + 4, "PRTL", "portals", m_WorldFileName.c_str()))
        return;
    // Held locally until the last record is read, so a broken chunk leaves the world without
    // portals instead of with some of them.
    VisPortal* portals = new VisPortal[count];
    uint32_t left = Remaining(s);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!LoadPortal(s, portals[i], version, left))
        {
            LogWarning("WARNING: Portal %u runs past the chunk; the portals are skipped", i);
            delete[] portals;
            return;
        }
    }
    m_Portals = portals;
    m_NumPortals = int32_t(count);

    // Sides, kinds and counts.
    m_Flags &= ~TWF_PORTAL_OCCLUDERS;
    const uint32_t numAreas = uint32_t(m_NumVisAreas);
    // One index beyond the rooms is enough to make a portal an outside one. Without rooms that
    // holds for all of them.
    auto outside = [numAreas](const VisPortal& p) { return p.m_AreaIndex[0] >= numAreas || p.m_AreaIndex[1] >= numAreas; };
    for (uint32_t i = 0; i < count; ++i)
    {
        VisPortal& p = m_Portals[i];
        const bool isOutside = outside(p);
        for (int k = 0; k < 2; ++k)
        {
            // The side that leads outside gets null, which the passes below skip.
            p.m_Areas[k] = p.m_AreaIndex[k] < numAreas ? &m_VisAreas[p.m_AreaIndex[k]] : nullptr;
            // Only counts here. A portal with the same room on both sides counts twice and is
            // later listed twice, so the counts and the lists agree.
            if (p.m_Areas[k] != nullptr)
                ++(isOutside ? p.m_Areas[k]->m_NumOutsidePortals : p.m_Areas[k]->m_NumPortals);
        }
        if (p.m_OccluderID != 0)
        {
            if ((p.m_Flags & VisPortal::F_OCCLUDEROFF) == 0)
            {
                LogWarning("WARNING: Portal %u names occluder %u without switching it; ignored", p.m_ID, p.m_OccluderID);
                p.m_OccluderID = 0;
                continue;
            }
            // Cleared above and set again only when a portal of this chunk switches an occluder.
            m_Flags |= TWF_PORTAL_OCCLUDERS;
        }
    }
    // Each room's lists: inside portals first, then the outside ones, in one storage.
    for (uint32_t r = 0; r < numAreas; ++r)
    {
        VisibleArea& a = m_VisAreas[r];
        const int32_t total = a.m_NumPortals + a.m_NumOutsidePortals;
        uint16_t* storage = a.m_PortalInline;
        // Eight indices fit into the room; from nine on the list lives on the heap and the room's
        // destructor frees it.
        if (total >= 9)
            storage = a.m_PortalHeap = new uint16_t[size_t(total)];
        a.m_PortalList = storage;
        // With 3 inside and 2 outside portals, the outside list starts at entry 3 of the same
        // storage.
        a.m_OutsidePortalList = storage + a.m_NumPortals;
        // The counters become write positions for the pass below, which brings them back to the
        // same values. They must be cleared only after the start of the outside list has been
        // worked out.
        a.m_NumPortals = 0;
        a.m_NumOutsidePortals = 0;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        VisPortal& p = m_Portals[i];
        // The same test as in the counting pass; a different answer here would write past a list's
        // share of the storage.
        const bool isOutside = outside(p);
        for (int k = 0; k < 2; ++k)
        {
            VisibleArea* a = p.m_Areas[k];
            if (a == nullptr)
                continue;
            if (isOutside)
                a->m_OutsidePortalList[a->m_NumOutsidePortals++] = uint16_t(i);
            else
                a->m_PortalList[a->m_NumPortals++] = uint16_t(i);
        }
    }
}

} // namespace Vesk
