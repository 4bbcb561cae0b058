// The world file's brushes ('BRSH'): each record becomes a world model of the world's brush
// array with its sub-chunks (physics data, light switch, room memberships, water, game data),
// then every brush is placed in the rooms that hold it or in the world quad tree, and outdoor
// brushes get their sun shadows.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Core/Log.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldBrushesWater.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldModelsPhysicsInit.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/ExplosionDefines.h"
#include "World/ICustomLoad.h"

namespace Vesk
{

namespace
{

using namespace TWorldRead;

constexpr uint32_t kModelLoadFlags = 0x1F8;
// Stands for "no room" and "no environment sample". PlaceBrushes also writes it back to
// m_ForcedVisArea once that field has been used.
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
// The fewest bytes a brush record can take (every fixed field, an empty name, no sub-chunks).
constexpr uint32_t kMinBrushRecord = 4 + 2 + 4 + 4 + 4 + 1 + 12 + 12 + 16 + 4 + 4 + 4 + 4 + 1 + 4 + 4 + 4 + 4 + 4;

// Bits of the record's flags word. The word is copied whole into m_TMFlags, so these bits share it
// with the model's TMF_ bits and must not collide with them.
enum : uint32_t
{
    // Cleared for undrawn brushes and for those placed in a room, so the shadow pass at the end of
    // PlaceBrushes meets outdoor brushes only.
    BF_CAST_SUN_SHADOW = 0x8,
    BF_INDOOR = 0x10,
    BF_RENDER_BLOCK = 0x80,
    BF_IMPLIES_INDOOR = 0x100,
    BF_DOOR = 0x4000,
    BF_ENV_SAMPLE = 0x8000,
    // The room search tests the model's world position instead of its m_Center.
    BF_MATRIX_PLACEMENT = 0x20000,
    // The digits in the name are those of the m_TMState bit it sets, 0x20000, not of this flag.
    BF_STATE_20000 = 0x2000000,
    BF_PHYSICS_BYTE = 0x4000000,
};

// What a record holds besides the model's own fields, kept until the model has loaded.
struct BrushRecord
{
    uint32_t saveId = 0, linkId = 0, objectId = 0, flags = 0;
    uint8_t skin = 0;
    Vector3 position{0.0f, 0.0f, 0.0f}, scale{1.0f, 1.0f, 1.0f};
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    uint16_t lightmap = 0xFFFF, lightmapSub = 0;
    float viewDistance = 0.0f, shadowDepth = 0.0f, lodDistance = 0.0f;
    uint32_t colour = 0, occluderId = 0, forcedArea = kNoIndex;
    uint32_t envSample = kNoIndex;
    uint32_t userValue = 0;
    bool hasExplosionSub = false;
    int32_t physicsKind = -1; // the physics init record given by a sub-chunk or the rigid-body block
    std::vector<uint8_t> physicsData;
    uint8_t physicsA = 0, physicsB = 0, physicsTemplate = 255;
    float physicsMass = 0.0f; // the block's four stored bytes: the factor of its body's density
    // Points into the world's m_LightSwitchHelpers array; the record does not own it.
    TWorldLightSwitch* lightSwitch = nullptr;
    // Owned by the record until the sector is appended to m_WaterSectors. A record dropped before
    // that has to delete it.
    WaterSector* water = nullptr;
    // 'PLAM': the brush's own animation, looped from start to end at speed; played from the
    // start when bit 0 of its flags is set, else only prepared.
    bool animated = false;
    float animStart = 0.0f, animEnd = 0.0f, animSpeed = 0.0f;
    uint32_t animFlags = 0;
};

} // namespace

// Reads each record completely into a BrushRecord before applying it to the model, because the
// fields can only be judged together and the model may fail to load. Nothing is returned: trouble
// goes to the log, and the brushes kept so far are still placed. The rooms must already be loaded,
// since link ids and room indices refer to them.
void TerrainWorld::LoadBrushes(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    TWorldChunkStream chunk(stream, stream->Tell(), size);
    IFileStream* s = &chunk;
    uint32_t count = 0, version = 0;
    if (!U32(s, count) || count == 0)
        return;
    // The three layouts differ in two places. Version 278 has an unused word after the version,
    // 279 has nothing there and 281 has the number of light switches. From 279 on, the four bytes
    // after the rotation are a lightmap pair instead of an unused word.
    if (!U32(s, version) || (version != 278 && version != 279 && version != 281))
    {
        LogWarning("WARNING: Unsupported brush store version 0x%X", version);
        return;
    }
    // Rooms and proxies hold pointers into the brush array, so an array that exists is not
    // replaced. It is created only after the counts have passed, so a chunk refused earlier does
    // not block a later one.
    if (m_Brushes != nullptr)
    {
        LogWarning("WARNING: Brushes given twice; the second chunk is skipped");
        return;
    }
    uint32_t switchCount = 0;
    if ((version == 278 && !Skip(s, 4)) || (version > 279 && !U32(s, switchCount)))
        return;
    // Both counts are checked against the bytes left before anything is allocated from them. A
    // brush takes at least 96 bytes, so 960 remaining bytes allow at most 10. A light switch takes
    // 36: 8 for the sub-chunk's tag and size, 28 for the radius, three ids and a vector.
    if (!CountFitsOrWarn(s, count, kMinBrushRecord, "BRSH", "brushes", m_WorldFileName.c_str()) ||
        !CountFitsOrWarn(s, switchCount, 8 + 28, "BRSH", "light switches", m_WorldFileName.c_str()))
        return;
    if (switchCount > 0)
    {
        m_LightSwitchHelpers = new TWorldLightSwitch[switchCount];
        m_NumLightSwitchHelpers = int32_t(switchCount);
    }
    int32_t usedSwitches = 0;
    // Allocated once for the full count and not resized, since pointers to its elements are handed
    // out while later records are still being read. m_NumBrushes counts the slots in use and may
    // end below count.
    m_Brushes = new TWorldModel[count];
    m_NumBrushes = 0;
    m_ShadowReceiverBrushes = new TWorldModel*[size_t(count) + 64]();
    // Progress is reported once every step records: every 16th for 500 brushes, every 32nd for
    // 5000. With 3 brushes the step of 4 would exceed the count, so it becomes 1.
    uint32_t step = count < 65 ? 4 : (count < 1025 ? 16 : 32);
    if (count < step)
        step = 1;

    char name[512];
    for (uint32_t i = 0; i < count; ++i)
    {
        // The slot follows the number of brushes kept, not i, so the array has no gaps. If record
        // 1 of 0, 1 and 2 is dropped, record 2 lands in slot 1.
        TWorldModel& model = m_Brushes[m_NumBrushes];
        model.m_TWorld = this;
        model.m_World = this;
        model.SetTypeMask(1);
        BrushRecord rec;
        // These two marks remember how far the shared arrays were filled before this record, so
        // that dropRecord can take back exactly what the record added.
        const int32_t proxyMark = m_VisAreaProxy.Size();
        const int32_t switchMark = usedSwitches;
        float rot[4];
        // The floats go straight into the model, before it is known whether the record will be
        // kept; dropRecord rebuilds the model and so discards them.
        float* render = &model.m_Render.AmbientCube[0].v[0]; // the ambient cube: six colours
        uint32_t unusedWord = 0;
        uint8_t unusedByte = 0;
        // The chain follows the order of the fields in the file, and the first failed read stops
        // it. Reordering the terms would change the format that is read.
        bool ok = U32(s, rec.saveId) && SizedString(s, name, sizeof(name)) && U32(s, rec.linkId) &&
                  U32(s, rec.objectId) && U32(s, rec.flags) && U8(s, rec.skin) && Vector(s, rec.position) &&
                  Vector(s, rec.scale) && Floats(s, rot, 4);
        rec.rotation = Quaternion(rot[0], rot[1], rot[2], rot[3]);
        if (ok && version >= 279)
            ok = U16(s, rec.lightmap) && U16(s, rec.lightmapSub);
        else if (ok)
            ok = U32(s, unusedWord);
        ok = ok && Float(s, rec.viewDistance) && Float(s, rec.shadowDepth) && U32(s, rec.colour) &&
             U8(s, unusedByte) && Float(s, rec.lodDistance) && U32(s, rec.occluderId) && U32(s, rec.forcedArea);
        if (ok && (rec.flags & BF_RENDER_BLOCK))
            ok = Floats(s, render, 24);
        uint32_t numSubs = 0;
        // A sub-chunk has at least its 8 bytes of tag and size, which bounds the number that can
        // be believed.
        ok = ok && U32(s, numSubs) && CountFits(s, numSubs, 8);
        for (uint32_t k = 0; ok && k < numSubs; ++k)
        {
            uint32_t tag = 0, subSize = 0;
            if (!U32(s, tag) || !U32(s, subSize) || subSize > Remaining(s))
            {
                ok = false;
                break;
            }
            const uint32_t start = s->Tell();
            // A window on this sub-chunk alone, so a reader that expects more fields than are
            // stored fails here instead of consuming the next sub-chunk.
            TWorldChunkStream sub(s, start, subSize);
            bool used = true;
            switch (tag)
            {
            case TWorldTag("AFRM"):
                // Accepted without reading anything; used stays true, so no warning is logged.
                break;
            case TWorldTag("CLTH"):
            case TWorldTag("SCPH"):
            {
                const bool cloth = tag == TWorldTag("CLTH");
                std::vector<uint8_t> data(subSize);
                // The first valid cloth or motion init wins; a second one is reported as failed.
                // The data has to pass validation before the record takes it, and an empty
                // sub-chunk skips the read but is still validated.
                used = rec.physicsKind < 0 && (subSize == 0 || sub.Read(data.data(), subSize) == 1) &&
                       ValidatePhysicsInit(cloth ? PHYSICS_INIT_CLOTH : PHYSICS_INIT_MOTION, data.data(), subSize);
                if (used)
                {
                    rec.physicsKind = cloth ? int32_t(PHYSICS_INIT_CLOTH) : int32_t(PHYSICS_INIT_MOTION);
                    rec.physicsData = std::move(data);
                }
                break;
            }
            case TWorldTag("ENVS"):
                used = U32(&sub, rec.envSample);
                break;
            case TWorldTag("EXP1"):
                rec.hasExplosionSub = true;
                break;
            case TWorldTag("LTSW"):
            {
                used = usedSwitches < m_NumLightSwitchHelpers;
                if (used)
                {
                    TWorldLightSwitch& sw = m_LightSwitchHelpers[usedSwitches];
                    used = Float(&sub, sw.Radius) && U32(&sub, sw.LightIDs[0]) && U32(&sub, sw.LightIDs[1]) &&
                           U32(&sub, sw.LightIDs[2]) && Vector(&sub, sw.Vector);
                    // The slot is claimed only after a complete read. After a failed one the next
                    // switch sub-chunk writes over the same slot.
                    if (used)
                        rec.lightSwitch = &m_LightSwitchHelpers[usedSwitches++];
                }
                break;
            }
            case TWorldTag("PLAM"):
                used = Float(&sub, rec.animStart) && Float(&sub, rec.animEnd) && Float(&sub, rec.animSpeed) &&
                       U32(&sub, rec.animFlags);
                // A span that is empty or reversed, or a speed of zero or less, leaves the brush
                // without animation. Start 0, end 2 and speed 1 animates; start 2 and end 2 does
                // not.
                rec.animated = used && rec.animEnd > rec.animStart && rec.animSpeed > 0.0f;
                break;
            case TWorldTag("VISA"):
            {
                uint32_t area = kNoIndex;
                used = U32(&sub, area);
                // An index of kNoIndex is valid input that names no room: no proxy is added and
                // nothing is reported.
                if (used && area != kNoIndex)
                {
                    // The model stores its first proxy index in 16 bits, with 0xFFFF meaning none.
                    // The limit keeps every index at 65499 or below, clear of that mark.
                    if (m_VisAreaProxy.Size() >= 65500)
                        used = false;
                    else
                    {
                        TWorldAreaProxy proxy;
                        // Only the index is known here. PlaceBrushes checks it against the number
                        // of rooms and fills in the pointers.
                        proxy.AreaIndex = area;
                        m_VisAreaProxy.Add(proxy);
                    }
                }
                break;
            }
            case TWorldTag("WATR"):
            {
                // A repeated water sub-chunk loads into the same sector, so a brush has at most
                // one.
                if (rec.water == nullptr)
                    rec.water = new WaterSector();
                rec.water->Load(&sub);
                break;
            }
            default:
                // Tags not handled above are offered to the listener. Without a listener, or if it
                // declines, the sub-chunk is only reported and skipped.
                used = listener != nullptr && listener->LoadCustomParams(&sub, &model, tag);
                break;
            }
            if (!used)
            {
                char text[5];
                TWorldTagText(tag, text);
                LogWarning("WARNING: Failed to load custom params <%s>", text);
            }
            // Reading goes on after the sub-chunk whatever its reader took.
            if (s->Seek(int32_t(start + subSize), 0) != 1)
                ok = false;
        }
        // This word comes after the sub-chunks, so it replaces a value given by an 'ENVS'
        // sub-chunk.
        if (ok && (rec.flags & BF_ENV_SAMPLE))
            ok = U32(s, rec.envSample);
        if (ok && (rec.flags & TMF_PHYSICS))
        {
            uint32_t dataSize = 0;
            ok = U8(s, rec.physicsA) && U8(s, rec.physicsB) && U8(s, rec.physicsTemplate) && Skip(s, 0) &&
                 Float(s, rec.physicsMass) && U32(s, dataSize) && dataSize <= Remaining(s);
            std::vector<uint8_t> data(ok ? dataSize : 0); // a size past the chunk is not allocated
            ok = ok && (dataSize == 0 || s->Read(data.data(), dataSize) == 1);
            if (ok && rec.physicsKind >= 0)
            {
                // The block still gives cloth and scripted movers their material and template; only
                // a body init beside them has no use.
                if (dataSize > 0)
                    LogWarning("WARNING: Brush <%s>: rigid-body physics beside cloth or scripted physics is dropped",
                               name);
            }
            else if (ok)
            {
                // Without a physics manager the number of templates is 0, so every template index
                // is refused.
                auto* manager = dynamic_cast<TPhysicsManager*>(GetPhysicsManager());
                const int32_t templates = manager != nullptr ? manager->GetNumTemplates() : 0;
                // With 4 templates the indices 0 to 3 pass. A refused body costs the brush its
                // physics, not its place in the world.
                if (rec.physicsTemplate >= templates)
                {
                    LogWarning("WARNING: Brush <%s>: physics template %u of %d; its physics is dropped", name,
                               unsigned(rec.physicsTemplate), templates);
                    // With the flag gone, the later steps treat the brush as one without physics:
                    // it gets no model parameters and keeps type mask 1.
                    rec.flags &= ~TMF_PHYSICS;
                }
                else if (!ValidatePhysicsInit(PHYSICS_INIT_BODY, data.data(), dataSize))
                {
                    rec.flags &= ~TMF_PHYSICS;
                }
                else
                {
                    rec.physicsKind = PHYSICS_INIT_BODY;
                    rec.physicsData = std::move(data);
                }
            }
        }
        // Read even when the physics was dropped, because the next record starts right after this
        // word.
        ok = ok && U32(s, rec.userValue);
        // A record that is not kept gives back what it took, and its slot goes to the next record.
        auto dropRecord = [&]() {
            // Valid only while the sector is not yet in m_WaterSectors; both uses of dropRecord
            // come before that point.
            delete rec.water;
            rec.water = nullptr;
            // This record's proxies are the last in the array, so removing from the end back to
            // the mark leaves those of earlier brushes untouched.
            while (m_VisAreaProxy.Size() > proxyMark)
                m_VisAreaProxy.Remove(m_VisAreaProxy.Size() - 1);
            while (usedSwitches > switchMark)
                m_LightSwitchHelpers[--usedSwitches] = TWorldLightSwitch();
            // The slot belongs to an array of constructed models, so it is destroyed and
            // constructed again in place. The next record then starts from default values, and the
            // slot still holds a live object if no record follows.
            model.~TWorldModel();
            new (&model) TWorldModel();
        };
        // Records carry no size of their own, so after a failed read the start of the next one is
        // unknown and the loop has to end.
        if (!ok)
        {
            LogWarning("WARNING: Brush %u <%s> runs past the chunk; the brushes after it are skipped", i, name);
            dropRecord();
            break;
        }
        // Here the record has been read to its end and the stream stands at the next one, so only
        // this brush is lost.
        if (!model.LoadModel(name, kModelLoadFlags))
        {
            LogWarning("WARNING: Failed to initialize brush model <%s>", name);
            dropRecord();
            continue;
        }

        // Flags and the stored values.
        if (rec.flags & TMF_NODRAW)
        {
            // An undrawn brush gives up its sun shadow, render block and explosion, among other
            // bits, and counts as indoor. This must happen before the flags are copied to the
            // model and tested below.
            rec.flags &= ~(BF_CAST_SUN_SHADOW | 0x20u | BF_RENDER_BLOCK | 0x400u | TMF_EXPLOSION);
            rec.flags |= BF_INDOOR;
        }
        if (rec.flags & BF_IMPLIES_INDOOR)
            rec.flags |= BF_INDOOR;
        model.m_SaveID = rec.saveId;
        model.m_ObjectID = rec.objectId;
        model.m_Color = rec.colour;
        // Ids 0 and 255 both become the one value 0xFFFFFFF5; another id, such as 7, is kept.
        model.m_OccluderID = (rec.occluderId == 0 || rec.occluderId == 255) ? 0xFFFFFFF5u : rec.occluderId;
        model.m_ForcedVisArea = rec.forcedArea;
        model.m_ShadowDepth = rec.shadowDepth;
        // Copied after the corrections above. Later changes, such as clearing TMF_EXPLOSION or the
        // sun shadow, are made to the model's copy only.
        model.m_TMFlags = rec.flags;
        model.m_UserValue = rec.userValue;
        model.m_Skin = rec.skin;
        model.m_EnvSampleID = rec.envSample;
        model.m_LightSwitch = rec.lightSwitch;
        model.m_PhysicsMaterial = rec.physicsA;
        model.m_PhysicsShape = rec.physicsB;
        model.m_PhysicsTemplate = rec.physicsTemplate;
        model.m_PhysicsMass = rec.physicsMass;
        if (rec.flags & TMF_PHYSICS)
        {
            // A physics brush: its model's parameters for its body, and the type of moving objects.
            if (auto* manager = dynamic_cast<TPhysicsManager*>(GetPhysicsManager()))
                model.m_ModelParameters = manager->FindModelParameters(name);
            model.SetTypeMask(2);
        }
        // An index past the lightmaps, or one whose lightmap is absent, becomes 0xFFFF.
        if (rec.lightmap != 0xFFFF &&
            (int32_t(rec.lightmap) >= m_NumLightmaps || m_Lightmaps == nullptr || m_Lightmaps[rec.lightmap] == nullptr))
            rec.lightmap = 0xFFFF;
        model.m_Lightmap = rec.lightmap;
        // The stored number is one higher than the model's: 1 becomes 0, and 0 wraps to 0xFFFF.
        // Version 278 has no such field, so its brushes get 0xFFFF too.
        model.m_LightmapSub = uint16_t(rec.lightmapSub - 1);
        if (rec.water != nullptr)
        {
            // Ownership passes to the world here: FreeWaterSectors deletes the sector, and the
            // model keeps a plain pointer.
            m_WaterSectors.AddTail(rec.water);
            model.m_WaterSector = rec.water;
        }

        // Room memberships given by the record.
        const int32_t proxies = m_VisAreaProxy.Size() - proxyMark;
        // Compares every ordered pair, so one duplicate is logged twice. Duplicates are reported
        // but stay in the list.
        if (proxies > 1)
        {
            for (int32_t a = 0; a < proxies; ++a)
                for (int32_t b = 0; b < proxies; ++b)
                    if (a != b && m_VisAreaProxy[proxyMark + a].AreaIndex == m_VisAreaProxy[proxyMark + b].AreaIndex)
                        LogPrintf("Found equal visarea proxy for one brush. Brush <%s>, Pos(%f,%f,%f)", name,
                                  double(rec.position.x), double(rec.position.y), double(rec.position.z));
        }
        // A record's proxies lie in one unbroken run, so a start and a count describe them. With
        // 10 proxies before this record and 3 added, the start is 10 and the count 3.
        model.m_VisAreaProxyStart = proxies > 0 ? uint16_t(proxyMark) : uint16_t(0xFFFF);
        model.m_VisAreaProxyCount = uint16_t(proxies);

        // Explosion model.
        if (model.m_TMFlags & TMF_EXPLOSION)
        {
            const ExplosionDefines::ExplosionModel* found = nullptr;
            if (!rec.hasExplosionSub)
            {
                // The definitions are loaded when the first brush needs them. The object stays
                // even if loading fails, so the file is tried once and not again for each brush.
                if (m_ExplosionDefines == nullptr)
                {
                    m_ExplosionDefines = new ExplosionDefines();
                    char path[512];
                    const char* file = stream->GetName() != nullptr ? stream->GetName() : m_WorldFileName.c_str();
                    const char* slash = std::strrchr(file, '\\');
                    // The folder length includes the backslash: in "maps\one" the slash is at 4,
                    // so 5 characters are kept and the path becomes "maps\expldefines.veskvs".
                    // Without a backslash the bare file name is used.
                    const size_t folder = slash != nullptr ? size_t(slash - file + 1) : 0;
                    bool loaded = false;
                    // The file name takes 19 bytes with its terminator, so a folder of up to 489
                    // characters fits the 512-byte path.
                    if (folder < 490)
                    {
                        std::memcpy(path, file, folder);
                        std::snprintf(path + folder, sizeof(path) - folder, "expldefines.veskvs");
                        loaded = m_ExplosionDefines->Load(path);
                    }
                    else
                    {
                        // Fills the path only for the warning below; no load is attempted.
                        std::snprintf(path, sizeof(path), "%.*s", int(folder), file);
                    }
                    if (!loaded)
                        LogWarning("WARNING: Failed to load explosion models <%s>..", path);
                }
                found = m_ExplosionDefines->Find(name);
                if (found == nullptr)
                    LogWarning("WARNING: Failed to load explosion for model <%s,%f,%f,%f>", name,
                               double(rec.position.x), double(rec.position.y), double(rec.position.z));
            }
            // The model points at an entry found through m_ExplosionDefines, so that object has to
            // outlive the brushes. Without an entry the flag goes too, which keeps flag and
            // pointer in agreement.
            model.m_ExplosionModel = found;
            if (found == nullptr)
                model.m_TMFlags &= ~TMF_EXPLOSION;
        }

        // The model itself.
        model.GetModel().PrepareSkins();
        model.GetModel().SetSkin(rec.skin, (model.m_TMFlags & TMF_NODRAW) ? 0u : 1u);
        model.SetTransform(rec.position, rec.scale, rec.rotation);
        model.InitCollision();
        model.InitOccluders();
        // Zero or a negative distance means the record gives none, and the model keeps its own;
        // the same holds for the LOD distance.
        if (rec.viewDistance > 0.0f)
            model.SetViewDistance(rec.viewDistance);
        if (rec.lodDistance > 0.0f)
            model.SetLodDistance(rec.lodDistance);
        // A kind of -1 means there is no init data. Cloth and motion come from sub-chunks, so they
        // reach this call even when TMF_PHYSICS is not set.
        if (rec.physicsKind >= 0)
            model.SetPhysicsInit(rec.physicsKind, rec.physicsData.data(), uint32_t(rec.physicsData.size()));

        // The first room naming the brush's link id lists it.
        if (VisibleArea* area = TakeVisAreaBrushLink(rec.linkId))
            area->m_BrushLinks[area->m_NumBrushLinks++] = &model;

        model.m_TMState |= 0x2u;
        if (rec.flags & BF_RENDER_BLOCK)
            model.m_TMState |= 0x2000u;
        if (rec.flags & BF_STATE_20000)
            model.m_TMState |= 0x20000u;
        if (rec.physicsKind == int32_t(PHYSICS_INIT_CLOTH))
            model.m_TMState |= TMS_CLOTH;
        if (rec.physicsKind == int32_t(PHYSICS_INIT_MOTION))
            model.m_TMState |= TMS_SCRIPTED;
        if (rec.flags & BF_PHYSICS_BYTE)
            model.m_PhysicsStepByte = 2;
        if (rec.animated)
        {
            // Looped, and advanced only while the brush is drawn.
            const WorldObject object = GetObjectHandle(&model);
            EnableObjectAnim(object, true, rec.animStart, rec.animEnd, rec.animSpeed, true, -1.0f, true,
                             nullptr);
            if ((rec.animFlags & 0x1u) == 0)
                EnableObjectAnim(object, false, -1.0f, 0.0f, 0.0f, false, -1.0f, false, nullptr);
            model.m_TMState &= ~0x40000u;
        }

        // Raising the count is what keeps the brush; until here the slot could still be given to
        // the next record.
        ++m_NumBrushes;
        if (listener != nullptr && (i % step) == 0)
            listener->SetProgress(float(i) / float(count));
    }
    // Runs after the loop even if a broken record ended it. Placement links the addresses of
    // m_VisAreaProxy entries into room lists, so it has to wait until no more proxies are added.
    PlaceBrushes();
    CollectPhysicsActivations();
}

// Tries the record's own room memberships first, then a forced room, then a search at the brush's
// position. A brush for which none of these yields a room goes into the quad tree. Without a quad
// tree no brush is placed, but the sun shadow pass still runs.
void TerrainWorld::PlaceBrushes()
{
    if (m_QuadTree != nullptr)
    {
        // The loader has put the rooms into the quad tree before this chunk.
        for (int32_t i = 0; i < m_NumBrushes; ++i)
        {
            TWorldModel& model = m_Brushes[i];
            VisibleArea* area = nullptr;
            bool inArea = false;
            if (model.m_VisAreaProxyCount == 0)
            {
                if (model.m_ForcedVisArea != kNoIndex)
                {
                    // A forced index that is out of range does not fall back to the position
                    // search; the brush ends up outdoors.
                    if (model.m_ForcedVisArea < uint32_t(m_NumVisAreas))
                        area = &m_VisAreas[model.m_ForcedVisArea];
                    else
                        LogWarning("WARNING: Invalid ForceVisAreaID(%d) for brush (%s)", int32_t(model.m_ForcedVisArea),
                                   model.GetModelName());
                }
                else if ((model.m_TMFlags & TMF_NO_POSITION_PLACEMENT) == 0)
                {
                    const Vector3 at = (model.m_TMFlags & BF_MATRIX_PLACEMENT) ? model.GetWorldPosition() : model.m_Center;
                    QTreeData* found[16];
                    // The tree only supplies up to 16 candidates. IsPointInside decides, and the
                    // first room that contains the point is taken.
                    const int32_t n = m_QuadTree->GetDataAtPoint(at, found, 16, 3, 0xFFFFFFFFu);
                    for (int32_t k = 0; k < n && area == nullptr; ++k)
                    {
                        auto* candidate = static_cast<VisibleArea*>(found[k]->m_Owner);
                        if (candidate != nullptr && candidate->IsPointInside(at))
                            area = candidate;
                    }
                }
                model.m_ForcedVisArea = kNoIndex;
                if (area != nullptr)
                {
                    inArea = true;
                    // The proxy is part of the model and is itself the link in the room's list, so
                    // the model must stay at its address while the room lists it.
                    model.m_AreaProxies[0].Model = &model;
                    area->AddBrush(&model.m_AreaProxies[0]);
                    model.m_VisArea = area;
                    // A door also belongs to the room behind the first portal its box touches.
                    if (model.m_TMFlags & BF_DOOR)
                    {
                        if (VisibleArea* other = FindRoomBehindPortal(*area, model.m_WorldBox))
                        {
                            // A list link can sit in one list at a time, so the second room needs
                            // a proxy of its own.
                            model.m_AreaProxies[1].Model = &model;
                            other->AddBrush(&model.m_AreaProxies[1]);
                        }
                    }
                }
            }
            else
            {
                for (int32_t k = 0; k < model.m_VisAreaProxyCount; ++k)
                {
                    TWorldAreaProxy& record = m_VisAreaProxy[model.m_VisAreaProxyStart + k];
                    // A bad index costs the brush this one membership. If all its indices are bad,
                    // inArea stays false and it goes into the quad tree.
                    if (record.AreaIndex >= uint32_t(m_NumVisAreas))
                    {
                        LogWarning("WARNING: Brush <%s> names visarea %u of %d; skipped", model.GetModelName(),
                                   record.AreaIndex, m_NumVisAreas);
                        continue;
                    }
                    VisibleArea* a = &m_VisAreas[record.AreaIndex];
                    // The model has two proxies of its own; further rooms use the entries of
                    // m_VisAreaProxy as links. With start 10 and count 3, rooms 0 and 1 use
                    // m_AreaProxies and room 2 links entry 12, so that array must not move its
                    // entries afterwards.
                    TWorldAreaProxy& proxy = k < 2 ? model.m_AreaProxies[k] : record;
                    proxy.Model = &model;
                    proxy.AreaIndex = record.AreaIndex;
                    record.Model = &model;
                    record.Area = a;
                    a->AddBrush(&proxy);
                    // The first valid room becomes the brush's main one; the others only list it.
                    if (model.m_VisArea == nullptr)
                        model.m_VisArea = a;
                    inArea = true;
                }
                model.m_ForcedVisArea = kNoIndex;
            }
            if (inArea)
            {
                model.m_TMFlags &= ~BF_CAST_SUN_SHADOW;
                model.m_TMFlags |= BF_INDOOR;
            }
            else
            {
                if (model.m_TMFlags & TMF_NODRAW)
                    model.m_CastShadow = 0;
                model.InsertIntoQuadTree(m_QuadTree);
            }
        }
    }
    // Sun shadows of the outdoor brushes that are drawn.
    if (m_SunDirection.y == 0.0f)
        return;
    // Must follow the placement, which has by now taken the shadow flag from the brushes in rooms.
    for (int32_t i = 0; i < m_NumBrushes; ++i)
    {
        TWorldModel& model = m_Brushes[i];
        if ((model.m_TMFlags & TMF_NODRAW) || (model.m_TMFlags & BF_CAST_SUN_SHADOW) == 0)
            continue;
        model.UpdateShadowBox(m_SunDirection);
        model.EnableShadowData(true);
    }
}

} // namespace Vesk
