// Loading a world file: the chunk loop with its dispatch table, the level's listener for the
// chunks the world does not know, and the linking after the last chunk (lights to rooms, light
// switches to lights, water sectors, portals to occluders).
#include <cstring>

#include "Core/Log.h"
#include "EffectSystem/EffectManager.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/TWorldLightmaps.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldLoaderChunks.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"
#include "World/ICustomLoad.h"

namespace Vesk
{

namespace
{

// The chunks the world reads itself; each may appear once.
struct KnownChunk
{
    uint32_t Tag;
    // Each reader gets the chunk's window, its payload size and a listener that may be null: Phase
    // is false for some rows, 'OCCL' gets none, and Load accepts a null one. Readers return
    // nothing, so a chunk that was only partly read looks the same here as a complete one.
    void (TerrainWorld::*Reader)(IFileStream*, uint32_t, ICustomLoad*);
    bool Phase; // the listener hears BeginChunk and EndChunk around it and its progress
};

// Rows are matched by tag, so their order has no effect on loading; chunks are read in the order
// the file holds them. A row's index is also its index in m_Seen.
const KnownChunk kKnownChunks[] = {
    {TWorldTag("BRSH"), &TerrainWorld::LoadBrushes, true},
    {TWorldTag("ELIB"), &TerrainWorld::LoadEffectLibrary, false},
    {TWorldTag("ENVS"), &TerrainWorld::LoadEnvSamples, true},
    {TWorldTag("LITS"), &TerrainWorld::LoadLights, false},
    {TWorldTag("LTPS"), &TerrainWorld::LoadLightmaps, true},
    {TWorldTag("OCCL"), &TerrainWorld::LoadOccluders, false},
    {TWorldTag("PHSC"), &TerrainWorld::LoadGlobalPhysics, false},
    {TWorldTag("PRJL"), &TerrainWorld::LoadProjectorLights, false},
    {TWorldTag("PROP"), &TerrainWorld::LoadPropertiesChunk, true},
    {TWorldTag("PRTL"), &TerrainWorld::LoadPortals, false},
    {TWorldTag("PTCL"), &TerrainWorld::LoadParticles, false},
    {TWorldTag("VACP"), &TerrainWorld::LoadVisAreaCustomParams, false},
    {TWorldTag("VISA"), &TerrainWorld::LoadVisAreas, true},
};
constexpr size_t kNumKnownChunks = sizeof(kKnownChunks) / sizeof(kKnownChunks[0]);

class LoadVisitor : public TWorldChunkVisitor
{
public:
    LoadVisitor(TerrainWorld& world, ICustomLoad* listener, const char* fileName)
        : m_World(world), m_Listener(listener), m_FileName(fileName)
    {
    }

    // A chunk ends in one of three ways: its table reader takes it, it is dropped as a repeat, or
    // it is offered to the listener. Returning with bytes unread is fine, because the walk
    // continues from the declared size.
    void OnChunk(uint32_t tag, TWorldChunkStream& chunk) override
    {
        char text[5];
        TWorldTagText(tag, text);
        for (size_t i = 0; i < kNumKnownChunks; ++i)
        {
            const KnownChunk& known = kKnownChunks[i];
            if (known.Tag != tag)
                continue;
            if (m_Seen[i])
            {
                LogPrintf("WARNING: Repeated vwd chunk('%s',%u) in <%s> is skipped", text,
                          unsigned(chunk.GetSize()), m_FileName);
                return;
            }
            // Marked before the reader runs, so a chunk whose reader gives up early still counts
            // as seen and a later one with the same tag is not tried instead.
            m_Seen[i] = true;
            // Rooms that already have a tree are passed over, so none is inserted twice.
            if (tag == TWorldTag("BRSH") && m_World.m_QuadTree != nullptr)
            {
                // The rooms go into the quad tree before the brushes are placed in them.
                for (int32_t a = 0; a < m_World.m_NumVisAreas; ++a)
                    if (m_World.m_VisAreas[a].m_QTreeData.m_Tree == nullptr)
                        m_World.m_VisAreas[a].InsertIntoQuadTree(m_World.m_QuadTree);
            }
            // One pointer decides both calls, so BeginChunk and EndChunk stay paired.
            ICustomLoad* phaseListener = known.Phase ? m_Listener : nullptr;
            if (phaseListener != nullptr)
                phaseListener->BeginChunk(tag);
            // 'OCCL' reports no progress: its reader gets no listener.
            (m_World.*known.Reader)(&chunk, chunk.GetSize(),
                                    tag == TWorldTag("OCCL") ? nullptr : phaseListener);
            if (phaseListener != nullptr)
                phaseListener->EndChunk();
            return;
        }
        // Reached only for tags the table lacks. A listener that returns false leads to the same
        // warning as having no listener.
        if (m_Listener == nullptr || !m_Listener->Load(&chunk, tag, chunk.GetSize()))
            LogPrintf("WARNING: Unrecognized vwd chunk('%s',%d)", text, int32_t(chunk.GetSize()));
    }

private:
    TerrainWorld& m_World;
    ICustomLoad* m_Listener;
    // Borrowed from the caller of Load for the messages; the visitor is a local of Load, so the
    // string outlives it.
    const char* m_FileName;
    bool m_Seen[kNumKnownChunks] = {};
};

} // namespace

// Returns false for a null name, a file that does not open or a wrong magic. A chunk list that
// breaks off midway still gives true, and the linking then works with the chunks read up to there.
bool TerrainWorld::Load(const char* fileName, ICustomLoad* listener)
{
    if (m_BaseThreadId == 0)
        m_BaseThreadId = os::GetCurrentThreadId();
    if (fileName == nullptr)
        return false;
    IFileStream* file = VFS_OpenFile(fileName, VFS_OPEN_EXISTING);
    if (file == nullptr)
        return false;
    // Set before the walk, so the name is already in place while the chunk readers run; a refused
    // file empties it again.
    m_WorldFileName = fileName;
    LoadVisitor visitor(*this, listener, fileName);
    if (!TWorldWalkChunks(file, fileName, visitor))
    {
        m_WorldFileName = "";
        VFS_CloseFile(file);
        return false;
    }
    // Linking waits for the last chunk because the file decides the chunk order: a switch may be
    // read before the lights whose IDs it names.
    LinkLights();
    PlaceProjectors();
    LinkLightSwitches();
    LinkWaterSectors();
    LinkPortalOccluders();
    BindSurfaceMaterials();
    VFS_CloseFile(file);
    return true;
}

void TerrainWorld::LoadEffectLibrary(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)size;
    (void)listener;
    // Without a manager the payload stays unread, and the walk still finds the next chunk.
    if (g_sgEffectMgr == nullptr)
    {
        LogPrintf("WARNING: No effects manager: the level's effect library is skipped");
        return;
    }
    g_sgEffectMgr->LoadEffectLibrary(stream, int32_t(TWorldTag("TWLD")), true);
}

// Works in two passes, so that every room found by position is already in m_AreaProxy when
// UpdateShadowLight runs.
void TerrainWorld::LinkLights()
{
    for (int32_t i = 0; i < m_NumLights; ++i)
    {
        TWorldLight& light = m_Lights[i];
        if ((light.m_Flags & TWorldLight::F_PLACE_BY_POSITION) == 0 ||
            light.m_Kind != TWorldLight::KIND_POINT || light.m_AreaProxy.Area != nullptr ||
            m_QuadTree == nullptr)
            continue;
        QTreeData* found[96];
        const int32_t n = m_QuadTree->GetDataAtPoint(light.m_Position, found, 96, 3, 0xFFFFFFFFu);
        for (int32_t k = 0; k < n; ++k)
        {
            // The cast takes every owner for a VisibleArea, so the arguments of the query must
            // keep limiting it to rooms.
            auto* area = static_cast<VisibleArea*>(found[k]->m_Owner);
            // The tree only supplies candidates; IsPointInside decides. The first room that passes
            // is kept, so where rooms overlap the order of the query's results chooses.
            if (area != nullptr && area->IsPointInside(light.m_Position))
            {
                light.m_AreaProxy.Area = area;
                break;
            }
        }
    }
    // Shadow-casting point lights get their rooms and casters, also those the file stores
    // switched off: switching one on later sets up nothing, so it would have no room to shine in.
    for (int32_t i = 0; i < m_NumLights; ++i)
    {
        TWorldLight& light = m_Lights[i];
        if ((light.m_Flags & TWorldLight::F_CASTSHADOWS) != 0 && light.m_Kind == TWorldLight::KIND_POINT &&
            light.m_QTreeData.m_Owner != nullptr)
            UpdateShadowLight(&light, false);
    }
}

// Turns the IDs stored in each switch into pointers into the light arrays, so those arrays must
// stay where they are while the switches are in use. m_SwitchCount grows with each reference: a
// light named by two switches ends at 2.
void TerrainWorld::LinkLightSwitches()
{
    for (int32_t s = 0; s < m_NumLightSwitchHelpers; ++s)
    {
        TWorldLightSwitch& sw = m_LightSwitchHelpers[s];
        std::memset(sw.ProjectorMarks, 0, sizeof(sw.ProjectorMarks));
        sw.On = 1;
        // A zero ID ends the list: with the IDs 7, 0, 9 only 7 is linked and the third slot is not
        // looked at.
        for (int32_t k = 0; k < 3 && sw.LightIDs[k] != 0; ++k)
        {
            const uint32_t id = sw.LightIDs[k];
            sw.Lights[k] = nullptr;
            for (int32_t i = 0; i < m_NumLights; ++i)
            {
                if (m_Lights[i].m_ID == id)
                {
                    sw.Lights[k] = &m_Lights[i];
                    ++m_Lights[i].m_SwitchCount;
                    break;
                }
            }
            // Projectors are searched only when no light has the ID, so a light wins if both carry
            // it.
            if (sw.Lights[k] == nullptr)
            {
                for (int32_t p = 0; p < m_NumProjectorLights; ++p)
                {
                    if (m_ProjectorLights[p].m_ID == id)
                    {
                        sw.Lights[k] = &m_ProjectorLights[p];
                        // Lights[k] can point to either kind of light; this mark is what tells a
                        // projector from a TWorldLight.
                        sw.ProjectorMarks[k] = 1;
                        ++m_ProjectorLights[p].m_SwitchCount;
                    }
                }
            }
            if (sw.Lights[k] == nullptr)
                LogPrintf("WARNING: Failed to find lightswitch light (0x%X)", unsigned(id));
        }
    }
}

void TerrainWorld::LinkWaterSectors()
{
    int32_t count = 0;
    for (ListStruct* l = m_WaterSectors.BeginIt; l != nullptr; l = l->NextIt)
        ++count;
    if (count > 0 && m_VisibleWaterSectors == nullptr)
    {
        // The trailing parentheses set all the pointers to null. The array has room for every
        // listed sector, and the count stored next is that capacity, not a number of sectors found
        // visible.
        m_VisibleWaterSectors = new WaterSector*[size_t(count)]();
        m_NumVisibleWaterSectors = count;
    }
}

// Replaces each portal's occluder ID with the address of the switch byte in the matching brush or
// occluder. The portal then holds a pointer into m_Brushes or m_Occluders, so neither array may
// move while portals use it.
void TerrainWorld::LinkPortalOccluders()
{
    if ((m_Flags & TWF_PORTAL_OCCLUDERS) == 0)
        return;
    for (int32_t p = 0; p < m_NumPortals; ++p)
    {
        VisPortal& portal = m_Portals[p];
        const uint32_t id = portal.m_OccluderID;
        if (id == 0)
            continue;
        // Cleared whether or not a match follows, so a second run passes over this portal and
        // keeps its pointer.
        portal.m_OccluderID = 0;
        portal.m_OccluderOff = nullptr;
        // Both loops stop once m_OccluderOff is set, so brushes come before occluders with the
        // same ID.
        for (int32_t b = 0; b < m_NumBrushes && portal.m_OccluderOff == nullptr; ++b)
        {
            // 0x1000 is TMF_OCCLUDER_GROUP; brushes with that flag are not matched.
            if (m_Brushes[b].m_OccluderID == id && (m_Brushes[b].m_TMFlags & 0x1000) == 0)
                portal.m_OccluderOff = &m_Brushes[b].m_OccluderOff;
        }
        for (int32_t o = 0; o < m_NumOccluders && portal.m_OccluderOff == nullptr; ++o)
        {
            if (m_Occluders[o].ID == id)
                portal.m_OccluderOff = &m_Occluders[o].SwitchedOff;
        }
    }
}

} // namespace Vesk
