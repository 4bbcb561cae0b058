// The world file's small chunks: lightmaps ('LTPS'), environment samples ('ENVS'), particle
// effects ('PTCL'), occluders ('OCCL') and the global physics data ('PHSC').
#include "TerrainWorld/TWorldLightmaps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Animation/AnimationTrack.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/IEffect.h"
#include "Math/Vector4.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/ICustomLoad.h"

namespace Vesk
{

namespace
{

// Turns five small chunks of the world file into arrays held by TerrainWorld, and frees them
// again. A loader checks version, count and whether its data is already there before it allocates,
// so a repeated chunk is ignored until the matching Free method has reset the pointer. Records are
// read in file order; one that cannot be read ends its chunk, and what came before it stays. An
// environment sample's texture waits for the first lookup, while lightmaps and effects are created
// during the load. Occluders also enter the quad tree, which must exist first.
constexpr uint32_t kLightmapsVersion = 0x50000;
constexpr uint32_t kRecordVersion = 257;
constexpr uint32_t kNameBuffer = 512;
// Smallest record sizes in bytes, used to refuse impossible counts before allocating. A sample
// needs its id (4), position (12) and a two-byte name length, 18 in all. The name's characters
// come on top, so a count that passes can still run out of data and the reads keep their own
// checks.
constexpr uint32_t kMinEnvSample = 4 + 12 + 2;
constexpr uint32_t kMinParticle = 12 + 16 + 12 + 2;
// Tag, id and three vectors. The mesh stored between them has no fixed size and is left out of the
// bound.
constexpr uint32_t kMinOccluder = 8 + 36;
constexpr uint32_t kWaterZoneRecord = 4 + 24 + 8;

// The progress step of the samples and occluders: 8 above 64 records, 2 up to 16, else 4.
uint32_t RecordStep(uint32_t count)
{
    return count > 64 ? 8 : (count <= 16 ? 2 : 4);
}

// Reports on multiples of step, which must not be zero. With 20 records and a step of 4 the
// listener gets 0, 0.2, 0.4, 0.6 and 0.8; a final 1.0 is not sent from here.
void Progress(ICustomLoad* listener, uint32_t i, uint32_t count, uint32_t step)
{
    if (listener != nullptr && count > 0 && i % step == 0)
        listener->SetProgress(float(i) / float(count));
}

} // namespace

EnvSample::~EnvSample()
{
    if (Tex != nullptr)
        Tex->Release();
    // Matches the malloc in LoadEnvSamples; free accepts the null of a name held inline.
    std::free(HeapName);
}

void TerrainWorld::LoadLightmaps(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)size;
    uint32_t version = 0, length = 0, count = 0;
    if (m_Lightmaps != nullptr || !TWorldRead::U32(stream, version))
        return;
    if (version != kLightmapsVersion)
    {
        LogPrintf("WARNING: Unsupported lightmaps version");
        return;
    }
    if (!TWorldRead::U32(stream, length) || length == 0)
        return;
    // One byte is kept for the terminator added below, so 511 is the longest base name accepted.
    if (length >= kNameBuffer)
    {
        LogPrintf("WARNING: Lightmap name of %u bytes in <%s> is refused", unsigned(length),
                  GetWorldFileName());
        return;
    }
    char base[kNameBuffer];
    if (stream->Read(base, length) != 1)
        return;
    base[length] = 0;
    if (!TWorldRead::U32(stream, count) || count == 0 || count == 0xFFFFFFFFu)
        return;
    // Every lightmap is a texture of its own: a count no level holds is refused rather than
    // allocated.
    if (count > 65536)
    {
        LogPrintf("WARNING: Lightmap count %u in <%s> is refused", unsigned(count), GetWorldFileName());
        return;
    }
    // The slots start as null, and a texture that fails to load leaves null in its slot, so a
    // lightmap's index stays equal to the number in its file name.
    m_Lightmaps = new Texture*[count]();
    m_NumLightmaps = int32_t(count);
    uint32_t step = count < 65 ? 4 : 8;
    // With 3 lightmaps the step of 4 becomes 1, so a short list reports each of them.
    if (count < step)
        step = 1;
    // Holds the longest case: 511 base characters, five digits for 65535, four for the extension
    // and the terminator make 521 of 528 bytes.
    char name[kNameBuffer + 16];
    for (uint32_t i = 0; i < count; ++i)
    {
        std::snprintf(name, sizeof(name), "%s%03u.dds", base, unsigned(i));
        m_Lightmaps[i] = g_pRenderSg != nullptr ? g_pRenderSg->CreateTexture(name) : nullptr;
        if (m_Lightmaps[i] == nullptr)
            LogPrintf("WARNING: Failed to load lightmap <%s>..", name);
        Progress(listener, i, count, step);
    }
}

void TerrainWorld::LoadEnvSamples(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)size;
    uint32_t count = 0, version = 0;
    // The count precedes the version here, the reverse of the lightmaps, and an empty chunk ends
    // before its version is looked at.
    if (m_EnvSamples != nullptr || !TWorldRead::U32(stream, count) || count == 0 ||
        !TWorldRead::U32(stream, version))
        return;
    if (version != kRecordVersion)
    {
        LogPrintf("WARNING: Unsupported envsamples store version 0x%X", unsigned(version));
        return;
    }
    if (!TWorldRead::CountFitsOrWarn(stream, count, kMinEnvSample, "Environment samples", "samples",
                                     GetWorldFileName()))
        return;
    m_EnvSamples = new EnvSample[count];
    // Set to the full count before reading. If a record breaks, those behind it keep the defaults
    // of EnvSample but still belong to the array.
    m_NumEnvSamples = int32_t(count);
    const uint32_t step = RecordStep(count);
    char name[kNameBuffer];
    for (uint32_t i = 0; i < count; ++i)
    {
        EnvSample& s = m_EnvSamples[i];
        if (!TWorldRead::U32(stream, s.ID) || !TWorldRead::Vector(stream, s.Position) ||
            !TWorldRead::SizedString(stream, name, kNameBuffer))
        {
            LogPrintf("WARNING: Broken environment sample %u in <%s>", unsigned(i), GetWorldFileName());
            break;
        }
        const size_t length = std::strlen(name);
        // The terminator counts too: 63 characters fit inline, 64 go to the heap.
        if (length + 1 > EnvSample::kInlineNameSize)
        {
            s.HeapName = static_cast<char*>(std::malloc(length + 1));
            std::memcpy(s.HeapName, name, length + 1);
        }
        else
        {
            std::memcpy(s.Name, name, length + 1);
        }
        Progress(listener, i, count, step);
    }
}

// Takes the first sample with the id and makes its texture on demand. A failed creation leaves Tex
// null, so the next lookup tries again. The sample keeps its reference until its destructor runs,
// and no extra one is taken for the caller.
Texture* TerrainWorld::FindEnvSampleTexture(uint32_t id)
{
    if (id == 0xFFFFFFFFu)
        return nullptr;
    for (int32_t i = 0; i < m_NumEnvSamples; ++i)
    {
        EnvSample& s = m_EnvSamples[i];
        if (s.ID != id)
            continue;
        if (s.Tex == nullptr && g_pRenderSg != nullptr)
            s.Tex = g_pRenderSg->CreateTexture(s.GetName());
        return s.Tex;
    }
    return nullptr;
}

void TerrainWorld::LoadParticles(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)size;
    (void)listener;
    uint32_t count = 0, version = 0;
    if (!TWorldRead::U32(stream, count) || !TWorldRead::U32(stream, version))
        return;
    if (version != kRecordVersion)
    {
        LogPrintf("WARNING: Invalid store version for particles");
        return;
    }
    if (count == 0 || m_EffectsWorld != nullptr)
        return;
    if (g_sgEffectMgr == nullptr)
    {
        LogPrintf("WARNING: No effects manager: the particles of <%s> are skipped", GetWorldFileName());
        return;
    }
    if (!TWorldRead::CountFitsOrWarn(stream, count, kMinParticle, "Particles", "effects", GetWorldFileName()))
        return;
    m_EffectsWorld = new IEffect*[count]();
    // Counts created effects, not records. If the second of three fails, slots 0 and 1 are filled
    // and the count is 2, without a gap.
    m_NumEffectsWorld = 0;
    char name[kNameBuffer];
    for (uint32_t i = 0; i < count; ++i)
    {
        Vector3 position;
        float q[4];
        uint32_t value = 0, effectId = 0, flags = 0;
        // The whole record is read before the effect is created, so a failed creation can go on to
        // the next record with the stream in the right place.
        if (!TWorldRead::Vector(stream, position) || !TWorldRead::Floats(stream, q, 4) ||
            !TWorldRead::U32(stream, value) || !TWorldRead::U32(stream, effectId) ||
            !TWorldRead::U32(stream, flags) || !TWorldRead::SizedString(stream, name, kNameBuffer))
        {
            LogPrintf("WARNING: Broken particle record %u in <%s>", unsigned(i), GetWorldFileName());
            break;
        }
        Matrix4 m;
        Quaternion(q[0], q[1], q[2], q[3]).ToMatrix(m);
        m.SetTranslationPart(position);
        const char* resolved = ResolvePath(name);
        // An id of 0xFFFFFFFF means the effect is found by its name; otherwise the id decides.
        IEffect* effect = effectId == 0xFFFFFFFFu ? g_sgEffectMgr->CreateEffectByName(resolved, &m, nullptr)
                                                  : g_sgEffectMgr->CreateEffectByID(effectId, &m, nullptr);
        if (effect == nullptr)
        {
            LogPrintf("WARNING: Failed to create effect <%s>..", name);
            continue;
        }
        if ((flags & 1) != 0)
            effect->m_Flags |= 0x400;
        // The world's effect list (and the value it hands the effect) comes with the world's
        // effects; until then the world file's effects wait here, unplaced.
        m_EffectsWorld[m_NumEffectsWorld++] = effect;
    }
}

void TerrainWorld::LoadOccluders(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)size;
    uint32_t count = 0, version = 0;
    if (m_Occluders != nullptr || !TWorldRead::U32(stream, count) || count == 0 ||
        !TWorldRead::U32(stream, version))
        return;
    if (version != kRecordVersion)
    {
        LogPrintf("WARNING: Unsupported occluder store version 0x%X", unsigned(version));
        return;
    }
    if (m_QuadTree == nullptr)
    {
        LogPrintf("WARNING: QuadTree not initialized. Occluders can't be read");
        return;
    }
    if (!TWorldRead::CountFitsOrWarn(stream, count, kMinOccluder, "Occluders", "occluders",
                                     GetWorldFileName()))
        return;
    m_Occluders = new TWorldOccluder[count];
    m_NumOccluders = int32_t(count);
    const uint32_t step = RecordStep(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        TWorldOccluder& o = m_Occluders[i];
        uint32_t mark = 0;
        // The tag opens a record and also shows whether the mesh before it was read to its proper
        // end. A mismatch ends the chunk, since there is no length to skip by.
        if (!TWorldRead::U32(stream, mark) || mark != TWorldTag("OCLR"))
        {
            LogPrintf("WARNING: Broken occluder stream %d", int32_t(i));
            return;
        }
        if (!TWorldRead::U32(stream, o.ID))
        {
            LogPrintf("WARNING: Broken occluder stream %d", int32_t(i));
            return;
        }
        o.SwitchedOff = 0;
        if (!o.Mesh.Load(stream, false, false))
        {
            LogPrintf("WARNING: Failed to load occluder %d", int32_t(i));
            return;
        }
        // The maximum corner is stored before the minimum, unlike in the water zones.
        if (!TWorldRead::Vector(stream, o.Vector) || !TWorldRead::Vector(stream, o.Box.max) ||
            !TWorldRead::Vector(stream, o.Box.min))
        {
            LogPrintf("WARNING: Broken occluder stream %d", int32_t(i));
            return;
        }
        o.QTree.m_VisChannel = TERRVIS_OCCLUDER_CHANNEL;
        o.QTree.m_VisBits = 32;
        // The entry points back to the occluder and its box, so the array must not move while
        // entries are in the tree.
        o.QTree.m_Owner = &o;
        o.QTree.m_WorldAABB = &o.Box;
        if (!m_QuadTree->AddData(&o.QTree, 2, true))
            LogPrintf("WARNING: Failed to insert occluder %d", int32_t(i));
        Progress(listener, i, count, step);
    }
}

// Versions below 4097 hold water zones alone, 4097 adds animation tracks and later ones are
// refused. Without zones the array stays null and the tracks are still read.
void TerrainWorld::LoadGlobalPhysics(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)size;
    (void)listener;
    uint32_t version = 0, ignored = 0, zones = 0;
    if (!TWorldRead::U32(stream, version) || !TWorldRead::U32(stream, ignored))
        return;
    if (version >= 4098)
    {
        LogPrintf("WARNING: Invalid global physics store version");
        return;
    }
    if (m_PhysicsWaterZone != nullptr || m_PhysicsAnimationTracks.Size() != 0 ||
        !TWorldRead::U32(stream, zones))
        return;
    if (!TWorldRead::CountFitsOrWarn(stream, zones, kWaterZoneRecord, "Global physics", "water zones",
                                     GetWorldFileName()))
        return;
    if (zones > 0)
    {
        m_PhysicsWaterZone = new PhysicsWaterZone[zones];
        m_NumPhysicsWaterZones = int32_t(zones);
        for (uint32_t i = 0; i < zones; ++i)
        {
            PhysicsWaterZone& z = m_PhysicsWaterZone[i];
            // These reads are not tested one by one; the count was checked above against the full
            // record of 36 bytes.
            TWorldRead::U32(stream, z.Value);
            TWorldRead::Vector(stream, z.Box.min);
            TWorldRead::Vector(stream, z.Box.max);
            TWorldRead::Float(stream, z.A);
            TWorldRead::Float(stream, z.B);
        }
    }
    if (version < 4097)
        return;
    uint32_t tracks = 0;
    if (!TWorldRead::U32(stream, tracks))
        return;
    // A track record holds at least its mode, type and key count.
    if (!TWorldRead::CountFitsOrWarn(stream, tracks, 4, "Global physics", "tracks", GetWorldFileName()))
        return;
    for (uint32_t i = 0; i < tracks; ++i)
    {
        auto* track = new AnimationTrack();
        // A failed track has not joined the list yet, so it is released here. Those added before
        // it stay until FreeGlobalPhysics.
        if (!track->Load(stream))
        {
            LogPrintf("WARNING: Can't load anim track");
            track->Release();
            return;
        }
        m_PhysicsAnimationTracks.Add(track);
    }
}

// Resetting pointer and count lets LoadLightmaps run again and makes a second call in a row do
// nothing.
void TerrainWorld::FreeLightmaps()
{
    for (int32_t i = 0; i < m_NumLightmaps; ++i)
    {
        if (m_Lightmaps[i] != nullptr)
            m_Lightmaps[i]->Release();
    }
    delete[] m_Lightmaps;
    m_Lightmaps = nullptr;
    m_NumLightmaps = 0;
}

// Deleting the array runs the EnvSample destructors, which release the textures and the heap
// names.
void TerrainWorld::FreeEnvSamples()
{
    delete[] m_EnvSamples;
    m_EnvSamples = nullptr;
    m_NumEnvSamples = 0;
}

void TerrainWorld::FreeWorldEffects()
{
    for (int32_t i = 0; i < m_NumEffectsWorld; ++i)
    {
        if (m_EffectsWorld[i] != nullptr)
            m_EffectsWorld[i]->DeleteThis();
    }
    delete[] m_EffectsWorld;
    m_EffectsWorld = nullptr;
    m_NumEffectsWorld = 0;
}

// The tree entries are members of the array elements, so they leave the tree before the array is
// deleted; otherwise the tree would keep dangling pointers. Occluders that did not get in have no
// tree and are passed over.
void TerrainWorld::FreeOccluders()
{
    for (int32_t i = 0; i < m_NumOccluders; ++i)
    {
        if (m_Occluders[i].QTree.m_Tree != nullptr)
            m_Occluders[i].QTree.m_Tree->RemoveData(&m_Occluders[i].QTree, true);
    }
    delete[] m_Occluders;
    m_Occluders = nullptr;
    m_NumOccluders = 0;
}

void TerrainWorld::FreeGlobalPhysics()
{
    delete[] m_PhysicsWaterZone;
    m_PhysicsWaterZone = nullptr;
    m_NumPhysicsWaterZones = 0;
    // The list holds bare pointers, so the tracks are released before Clear drops them.
    for (int32_t i = 0; i < m_PhysicsAnimationTracks.Size(); ++i)
    {
        if (m_PhysicsAnimationTracks[i] != nullptr)
            m_PhysicsAnimationTracks[i]->Release();
    }
    m_PhysicsAnimationTracks.Clear();
}

} // namespace Vesk
