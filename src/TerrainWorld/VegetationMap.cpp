// Reading a vegetation map: the object types with their two batched models, then every placed
// instance (packed 55-byte records) and the optional lifts. Every count and length is checked
// against the bytes left before anything is allocated for it.
#include "TerrainWorld/Vegetation.h"

#include <cmath>
#include <cstring>

#include "Collision/Collision.h"
#include "Collision/CollisionMesh.h"
#include "Core/Log.h"
#include "MeshSystem/BatchedVmf.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderRenderState.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/VegetationVars.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

// Turns a vegetation map stream into an array of objects and an array of instances that index
// them. OpenMap checks the leading identifier and hands the stream to Load, which steps over a
// string table, then reads the objects, the instances and the lifts in that order. LoadObject
// reads one record, fills the near and far models through LoadLod, and derives fade distances and
// collision meshes from them. Reading is strictly sequential, so one field more or less shifts
// everything behind it. A failure once the objects are allocated goes through ClearAll, so a
// half-read map is not kept.
constexpr uint32_t kMagic =
    (uint32_t('V') << 24) | (uint32_t('V') << 16) | (uint32_t('E') << 8) | uint32_t('G');
constexpr uint32_t kStringBuffer = 512;
// Every map starts the plants' random numbers from the same seed.
constexpr uint32_t kRandSeed = 1;
// The smallest object record: five empty strings (2 bytes each) and the fixed fields.
constexpr uint32_t kMinObjectBytes = 4 + 2 + 4 + 4 + 4 + 2 + 2 + 2 + 36 + 4 + 12 + 4 * 4 + 4 + 12;

// Compares component by component with a tolerance of 0.001, inclusive. The test is written as a
// negated "within range" so that a NaN on either side counts as different.
bool Near(const float* a, const float* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!(std::fabs(a[i] - b[i]) <= 0.001f))
            return false;
    return true;
}

} // namespace

// Both pointers are kept as given and nothing is copied, so the float array must outlive its use
// here. LoadLod looks at the texture when it picks the grass states, so this has to be called
// before OpenMap to have an effect there.
void Vegetation::SetTerrainParams(Texture* texture, const float* params)
{
    m_TerrainTexture = texture;
    m_TerrainParams = params;
}

bool Vegetation::OpenMap(const char* path)
{
    if (path == nullptr)
        return false;
    IFileStream* stream = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    if (stream == nullptr)
        return false;
    uint32_t magic = 0;
    bool ok = false;
    // A stream too short for the identifier ends in the same warning as a wrong one. Either way
    // the stream is closed below, because Load only borrows it.
    if (TWorldRead::U32(stream, magic) && magic == kMagic)
        ok = Load(stream);
    else
        LogWarning("WARNING: Unknown identifier of vegetation map <%s>", path);
    VFS_CloseFile(stream);
    // The name is stored only for a map that loaded completely; TerrainWorld::LoadVegetation
    // compares it with the resolved path to decide whether kept plants can be used again. A stream
    // that cannot be opened leaves the earlier name and plants untouched.
    m_MapName = ok ? path : "";
    return ok;
}

bool Vegetation::Load(IFileStream* s)
{
    // A second map replaces the first whole.
    if (m_Objects != nullptr || m_Instances != nullptr)
        ClearAll();
    m_Rand.Seed(kRandSeed);
    uint32_t numStrings = 0;
    // Each string takes at least 2 bytes, so a count of 500 needs 1000 bytes left in the stream.
    if (!TWorldRead::U32(s, numStrings) || numStrings == 0 || !TWorldRead::CountFits(s, numStrings, 2))
        return false;
    char text[kStringBuffer];
    // The strings are read into one buffer and dropped; the loop exists to bring the stream to the
    // version number behind them.
    for (uint32_t i = 0; i < numStrings; ++i)
        if (!TWorldRead::SizedString(s, text, kStringBuffer))
            return false;

    uint32_t version = 0, numObjects = 0;
    if (!TWorldRead::U32(s, version))
        return false;
    if (version != 265 && version != 272)
    {
        LogWarning("WARNING: Invalid store version of vegetation object");
        return false;
    }
    if (!TWorldRead::U32(s, numObjects) || numObjects == 0)
        return false;
    // The cull keeps one table entry per object in tables of 64.
    if (numObjects > uint32_t(MAX_MAP_OBJECTS))
    {
        LogWarning("WARNING: Vegetation map holds %u objects, more than %d", numObjects, MAX_MAP_OBJECTS);
        return false;
    }
    // kMinObjectBytes adds up to 108, so 1000 objects need at least 108000 bytes. The 16 bytes of
    // an object constant are not in that sum, because only flagged objects carry them.
    if (!TWorldRead::CountFits(s, numObjects, kMinObjectBytes))
        return false;

    VESK_MARK_ALLOCATION_SITE("Vesk::Vegetation::Load");
    m_Objects = new Object[numObjects];
    m_NumObjects = int32_t(numObjects);
    // Every batch group points back to its object. The array is allocated once at full size, so
    // these addresses hold until it is freed.
    for (int32_t i = 0; i < m_NumObjects; ++i)
        for (Lod& lod : m_Objects[i].Lods)
            for (BatchGroup& g : lod.Groups)
                g.Object_ = &m_Objects[i];
    bool ok = true;
    for (int32_t i = 0; i < m_NumObjects && ok; ++i)
    {
        // Four bytes stand before each object record and are not used. A failed skip or record
        // ends the loop through ok, and the objects read so far are dropped below.
        ok = TWorldRead::Skip(s, 4);
        if (ok)
            LoadObject(m_Objects[i], s, ok);
    }
    if (!ok)
    {
        ClearAll();
        return false;
    }

    for (int32_t i = 0; i < m_NumObjects; ++i)
    {
        Object& o = m_Objects[i];
        // Objects of nearly the same colour share the key of the first match, starting from their
        // own index. Matches chain: with reds of 0, 0.0008 and 0.0016 and equal other channels,
        // object 2 is too far from object 0 but near object 1, whose key is already 0, so the
        // three share key 0.
        o.ColorKey = uint32_t(i);
        for (int32_t j = 0; j < i; ++j)
            if (Near(m_Objects[j].Color, o.Color, 3))
            {
                o.ColorKey = m_Objects[j].ColorKey;
                break;
            }
        // Object 0 takes key 0 whatever its flags. Later objects without a constant get -1, and
        // those with one share keys in the same way as colours do.
        if (i == 0)
            o.ObjectConstantKey = 0;
        else if ((o.Flags & FLAG_OBJECT_CONSTANT) == 0)
            o.ObjectConstantKey = -1;
        else
        {
            o.ObjectConstantKey = i;
            for (int32_t j = 0; j < i; ++j)
                if (Near(m_Objects[j].ObjectConstant, o.ObjectConstant, 4))
                {
                    o.ObjectConstantKey = m_Objects[j].ObjectConstantKey;
                    break;
                }
        }
    }

    uint32_t numInstances = 0;
    // A map with no instances counts as a failed load, and the objects already read are released
    // with it.
    if (!TWorldRead::U32(s, numInstances) || numInstances == 0 ||
        !TWorldRead::CountFits(s, numInstances, uint32_t(INSTANCE_RECORD_BYTES)))
    {
        ClearAll();
        return false;
    }
    LogPrintf("VegetatInstance: %d %d %d", 108, int32_t(numInstances) * 108, int32_t(numInstances) * 12);
    VESK_MARK_ALLOCATION_SITE("Vesk::Vegetation::Load");
    m_Instances = new Instance[numInstances];
    // Counts the instances kept, not the records read. With 10 records of which 2 name unknown
    // objects, the array has room for 10 and entries 0 to 7 are filled without gaps.
    m_NumInstances = 0;
    for (uint32_t i = 0; i < numInstances; ++i)
    {
        uint16_t id = 0;
        uint8_t variation = 0;
        float rows[12];
        // One record is 2 bytes of object index, 4 unused, 1 of variation and 48 of matrix, which
        // makes the 55 bytes the count was checked against.
        if (!TWorldRead::U16(s, id) || !TWorldRead::Skip(s, 4) || !TWorldRead::U8(s, variation) ||
            !TWorldRead::Floats(s, rows, 12))
        {
            ClearAll();
            return false;
        }
        // An instance of an object the map does not have is left out of every table.
        if (id >= m_NumObjects)
        {
            LogWarning("WARNING: Vegetation instance %u names object %u of %d; skipped", i, id, m_NumObjects);
            continue;
        }
        Instance& inst = m_Instances[m_NumInstances++];
        inst.ObjectID = id;
        inst.FrameMark = 0;
        for (uint16_t& t : inst.ThreadMarks)
            t = 0;
        inst.Shadow = nullptr;
        // The file holds four rows of three floats, the last being the translation; the fourth
        // column is filled in as 0, 0, 0, 1.
        for (int32_t r = 0; r < 4; ++r)
        {
            inst.World.m[r][0] = rows[r * 3 + 0];
            inst.World.m[r][1] = rows[r * 3 + 1];
            inst.World.m[r][2] = rows[r * 3 + 2];
            inst.World.m[r][3] = r == 3 ? 1.0f : 0.0f;
        }
        // The variation travels in the fourth column of the first row: a byte of 64 becomes 0.5
        // and 255 becomes about 1.99. World is therefore not a plain affine matrix, and code that
        // needs one must put 0 back there first.
        inst.World.m[0][3] = float(variation) / 128.0f;
        // Instances of an object without a near model stay in the array but are not counted for
        // it, so such an object keeps a count of 0.
        if (m_Objects[id].HasLod0())
            ++m_Objects[id].NumInstances;
    }

    uint8_t hasLifts = 0;
    // The lifts are optional: a stream that ends here, or a zero byte, still makes a complete map.
    if (!TWorldRead::U8(s, hasLifts) || hasLifts == 0)
        return true;
    for (int32_t i = 0; i < m_NumInstances; ++i)
    {
        Instance& inst = m_Instances[i];
        // The stream has a lift only for instances whose object has FLAG_SHADOWS. The others must
        // be passed over without reading, or each later lift would land on the wrong plant.
        if ((m_Objects[inst.ObjectID].Flags & FLAG_SHADOWS) == 0)
            continue;
        float lift = 0.0f;
        if (!TWorldRead::Float(s, lift))
            break; // the lifts end early: the rest stay on the ground
        // Zero, tiny, negative and NaN values fail this test and leave Lift as it was constructed.
        if (lift > 0.00001f)
            inst.Lift = lift;
    }
    return true;
}

// Reports failure through ok and may leave the object partly filled, with models already loaded;
// Load then clears the whole map. The models are read in the middle of the record because the
// radius and the collision mesh used further down come from them.
void Vegetation::LoadObject(Object& o, IFileStream* s, bool& ok)
{
    char name[kStringBuffer];
    char lod0[kStringBuffer];
    char lod1[kStringBuffer];
    int32_t batchSize = 0;
    uint32_t flags = 0;
    o.NumInstances = 0;
    o.Collision = nullptr;
    o.RayCollision = nullptr;
    o.RayFaceEnabled = nullptr;
    // The name buffer is used for two strings, and neither is kept. Only the two model names, the
    // batch size and the flags go on from here.
    ok = TWorldRead::SizedString(s, name, kStringBuffer) && TWorldRead::I32(s, batchSize) &&
         TWorldRead::U32(s, flags) && TWorldRead::Skip(s, 4) &&
         TWorldRead::SizedString(s, lod0, kStringBuffer) && TWorldRead::SizedString(s, lod1, kStringBuffer) &&
         TWorldRead::SizedString(s, name, kStringBuffer);
    if (!ok)
        return;
    // These bits are dropped before the flags are stored, so their values in the file have no
    // influence. The flags must be stored before LoadLod runs, since it tests the object's own
    // FLAG_GRASS.
    flags &= ~uint32_t(FLAG_CLEARED_ON_READ);
    o.Flags = flags;
    if (lod0[0] != '\0')
        LoadLod(o.Lods[0], 0, lod0, batchSize, flags, o);
    // The far model is loaded without FLAG_OBJECT_CONSTANT, so it does not ask for the render
    // states made for a constant.
    if (lod1[0] != '\0')
        LoadLod(o.Lods[1], 1, lod1, batchSize, flags & ~uint32_t(FLAG_OBJECT_CONSTANT), o);

    float view = 0.0f, lodDistance = 0.0f;
    ok = TWorldRead::Skip(s, 36 + 4 + 12) && TWorldRead::Float(s, view) &&
         TWorldRead::Float(s, lodDistance) && TWorldRead::Float(s, o.BendScale) &&
         TWorldRead::Float(s, o.BendParam) && TWorldRead::Skip(s, 4) && TWorldRead::Floats(s, o.Color, 3);
    // The four floats are present only when the flag is set; reading them for other objects would
    // swallow the start of the next record.
    if (ok && (o.Flags & FLAG_OBJECT_CONSTANT) != 0)
        ok = TWorldRead::Floats(s, o.ObjectConstant, 4);
    if (!ok)
        return;

    o.FadeParams = m_NoFadeParams;
    // Without a near model the object is never drawn; its radius only shapes unused values.
    float r = 0.0f;
    // The radius is half the diagonal of the near model's box: a box of 2 by 4 by 4 has a diagonal
    // of 6 and gives 3.
    if (o.Lods[0].HasBox)
    {
        const Vector3 d = o.Lods[0].ModelBox.max - o.Lods[0].ModelBox.min;
        r = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    // Stored distances are scaled by 10. A view value of 60 gives 600: the fade starts 200 units
    // earlier at 400, so the parameters are 160000, 360000 and 1/200000. They are squares, so they
    // can be compared with a squared distance without a root.
    const float v = view * 10.0f;
    o.ViewDistance = v;
    if (v > 0.0f)
    {
        o.Flags |= FLAG_VIEW_DISTANCE;
        o.ViewDistanceSq = v * v;
        const float start = (v - 200.0f) * (v - 200.0f);
        o.DistanceFadeParams[0] = start;
        o.DistanceFadeParams[1] = v * v;
        o.DistanceFadeParams[2] = 1.0f / (v * v - start);
        o.DistanceFadeParams[3] = 0.0f;
        o.FadeParams = o.DistanceFadeParams;
    }
    else
        o.ViewDistanceSq = 0.0f;

    const float dist = lodDistance * 10.0f;
    o.LodDistance = dist;
    // The switch needs a far model with at least one drawable group, not just a name in the file.
    // With a distance of 200 and a radius of 20, blending starts at 178 squared (31684) and the
    // fade runs from 189 squared (35721) to 40000. The scale is 1/4279 for the near model and
    // -1/4279 for the far one, so the two fade in opposite directions.
    if (o.Lods[1].NumGroups > 0)
    {
        o.Flags |= FLAG_LOD_SWITCH;
        o.LodBlendStartSq = (dist - 1.1f * r) * (dist - 1.1f * r);
        o.LodDistanceSq = dist * dist;
        const float sq = (dist - 0.55f * r) * (dist - 0.55f * r);
        o.Lod0FadeParams[0] = o.Lod1FadeParams[0] = sq;
        o.Lod0FadeParams[1] = o.Lod1FadeParams[1] = dist * dist;
        o.Lod0FadeParams[2] = 1.0f / (dist * dist - sq);
        o.Lod1FadeParams[2] = -1.0f / (dist * dist - sq);
    }

    // This has to follow the view distance block, because the shared grass fade replaces the
    // object's own. Grass also loses its collision flag here, before the collision block tests it.
    if ((o.Flags & FLAG_GRASS) != 0)
    {
        o.Flags &= ~uint32_t(FLAG_COLLIDABLE);
        o.FadeParams = m_GrassFadeParams;
    }
    // The flag survives only when set 0 of the near model holds exactly one mesh; otherwise it is
    // cleared and Collision stays null.
    if ((o.Flags & FLAG_COLLIDABLE) != 0)
    {
        VmfModelRef* model = o.Lods[0].BModel != nullptr ? o.Lods[0].BModel->GetModel() : nullptr;
        if (model == nullptr || !IsCollisionBuildEnabled())
            o.Flags &= ~uint32_t(FLAG_COLLIDABLE);
        else if (model->GetNumCollisionSets() < 1 || model->GetCollisionSet(0).m_NumMeshes < 1)
        {
            o.Flags &= ~uint32_t(FLAG_COLLIDABLE);
            LogWarning("WARNING: Vegetation object <%s> doesn't have collision model", model->GetName());
        }
        else if (model->GetCollisionSet(0).m_NumMeshes != 1)
        {
            // One mesh shape per model is what the instances' collision can place.
            o.Flags &= ~uint32_t(FLAG_COLLIDABLE);
            LogWarning("WARNING: Vegetation object <%s> has %d collision shapes, not 1", model->GetName(),
                       model->GetCollisionSet(0).m_NumMeshes);
        }
        else
        {
            o.Collision = &model->GetCollisionSet(0).m_Meshes[0];
            // A model with a single set is given a second one for rays. The last set is then used,
            // which is set 0 again if none was added.
            if (model->GetNumCollisionSets() < 2)
            {
                model->CreateCollisionSet(1);
                model->CreateFaceMaterialIDs();
            }
            const int32_t last = model->GetNumCollisionSets() - 1;
            if (last >= 0 && model->GetCollisionSet(last).m_NumMeshes == 1)
            {
                o.RayCollision = &model->GetCollisionSet(last).m_Meshes[0];
                // A ray mesh that already carries a mask keeps it, and this object's own
                // RayFaceEnabled stays null.
                if (o.RayCollision->RayFaceEnabled == nullptr)
                    CreateRayFaceEnabled(o);
            }
        }
    }
}

// Gives the number of copies per batch from the console variable of the level, lowered to the
// object's batch size. With the default of 12, a batch size of 40 gives 12, 5 gives 5, and 1 or 0
// gives 2. The final test turns a variable set to 0 or below into 1.
int32_t Vegetation::BatchCopies(int32_t kind, int32_t batchSize)
{
    int32_t copies = kind == 0 ? r_vegbatches_lod0.GetInt() : r_vegbatches_lod1.GetInt();
    if (batchSize < copies)
        copies = batchSize > 1 ? batchSize : 2;
    // The batched model numbers its copies in a byte.
    if (copies > BatchedMesh::kMaxCopies)
        copies = BatchedMesh::kMaxCopies;
    return copies < 1 ? 1 : copies;
}

// Fills one level of detail, or leaves it without model, box and groups when the model cannot be
// used; that is not an error for the map. On success the lod keeps the reference that Load
// returned.
void Vegetation::LoadLod(Lod& lod, int32_t kind, const char* modelName, int32_t batchSize, uint32_t flags,
                         Object& object)
{
    if (lod.BModel != nullptr)
        return; // read once
    const int32_t copies = BatchCopies(kind, batchSize);
    BatchedVmf* bmodel = BatchedVmf::Load(modelName, copies, 0x1F0);
    if (bmodel == nullptr)
        return;
    VmfModelRef* model = bmodel->GetModel();
    if (model == nullptr || bmodel->GetNumBatchedMeshes() < 1 || model->GetNumSkins() < 1)
    {
        LogWarning("WARNING: Vegetation model <%s> has no mesh or skin", modelName);
        bmodel->Release();
        return;
    }
    lod.BModel = bmodel;
    // The model's own number of batches takes precedence over the number asked for, because
    // BuildAlphaBatches limits its runs by this value.
    lod.Copies = bmodel->GetNumBatches() > 0 ? bmodel->GetNumBatches() : copies;
    if (g_pRenderSg != nullptr)
        g_pRenderSg->SetTextureOption(2, 1);
    bmodel->PrepareSkins();
    bmodel->AcquireSkin(0);
    float box[6];
    model->GetBoundingBox(0.0f, box, nullptr);
    lod.ModelBox.min = Vector3(box[0], box[1], box[2]);
    lod.ModelBox.max = Vector3(box[3], box[4], box[5]);
    lod.HasBox = true;

    BatchedMesh* mesh = bmodel->GetBatchedMesh(0);
    Skin* skin = model->GetSkin(0);
    int32_t groups = mesh->GetNumGroups();
    if (groups > MAX_GROUPS)
    {
        LogWarning("WARNING: Vegetation object <%s> contains more than 3 batch groups", model->GetName());
        groups = MAX_GROUPS;
    }
    lod.NumGroups = 0;
    // The keys select variants in the effect's state map. With the bend variable on, the base is
    // 0x20000010 and the second key 0xA0000010. Grass with a terrain texture uses 0x60000010 and
    // 0x20000010, and an object constant makes the second key 0xB0000010.
    const uint32_t base = r_vegbendcameraview.GetBool() ? 0x20000010u : 16u;
    uint32_t normalKey = base, secondKey = base | 0x80000000u;
    if ((object.Flags & FLAG_GRASS) != 0 && m_TerrainTexture != nullptr)
    {
        normalKey = base | 0x40000000u;
        secondKey = base;
    }
    else if ((flags & FLAG_OBJECT_CONSTANT) != 0)
        secondKey = base | 0x90000000u;

    for (int32_t g = 0; g < groups; ++g)
    {
        const Mesh::Group& group = mesh->GetGroup(g);
        if (group.m_MaterialID >= skin->NumberOfMaterials())
            continue;
        Material* material = skin->GetMaterial(group.m_MaterialID);
        if (material == nullptr || material->GetEffectName()[0] == '\0')
            continue;
        Shader::Effect* effect = Shader::FindEffect(material->GetEffectName(), PLANTS_EFFECT_KEY);
        if (effect == nullptr)
        {
            LogWarning("WARNING: Plants shader not defined for vegetation object <%s,%s>", model->GetName(),
                       "");
            continue;
        }
        // The registry holds the effect for the program's life; the reference taken here is given back.
        effect->Release();
        // The far model takes the effect's first level when there is one; otherwise it shares the
        // near model's effect.
        if (kind > 0 && effect->GetNumLods() >= kind && effect->GetLod(kind - 1) != nullptr)
            effect = effect->GetLod(kind - 1);
        // Looks a key up without inserting it, so a missing variant leaves the effect's map
        // unchanged.
        auto stateOf = [effect](uint32_t key) -> Shader::RenderState*
        {
            auto it = effect->m_StateMap.find(key);
            return it != effect->m_StateMap.end() ? it->second : nullptr;
        };
        Shader::RenderState* normal = stateOf(normalKey);
        if (normal == nullptr)
            normal = effect->GetDefaultRenderState();
        // The second state falls back in steps: the exact key, the key without the constant bit
        // (0xB0000010 becomes 0xA0000010), the effect's default, and at last the normal state.
        // Once normal is known to exist, receive does too.
        Shader::RenderState* receive = stateOf(secondKey);
        if (receive == nullptr && (flags & FLAG_OBJECT_CONSTANT) != 0)
            receive = stateOf(secondKey & ~0x10000000u);
        if (receive == nullptr)
            receive = effect->GetDefaultRenderState();
        if (receive == nullptr)
            receive = normal;
        Shader::RenderState* shadow = effect->GetSpecialRenderState(Shader::Effect::SPECIAL_SHADOWMAP);
        if (normal == nullptr || shadow == nullptr)
        {
            LogWarning("WARNING: Plants shader of vegetation object <%s> lacks a %s state", model->GetName(),
                       normal == nullptr ? "normal" : "shadow");
            continue;
        }
        // A slot is taken only after every check has passed, so the groups lie without gaps. If
        // source group 1 is skipped, source group 2 lands in slot 1, which is why the buffer below
        // is fetched with g and not with the slot number.
        BatchGroup& bg = lod.Groups[lod.NumGroups];
        // -1 marks a group that does not blend. Blending groups carry their material's reference
        // value and use the blend variant of each state where one exists.
        bg.AlphaRef = -1;
        if (material->GetBlendMode() != 0)
        {
            bg.AlphaRef = material->GetAlphaRef();
            auto alpha = [](Shader::RenderState* st)
            {
                Shader::RenderState* v = st != nullptr ? st->GetBlendState(0) : nullptr;
                return v != nullptr ? v : st;
            };
            normal = alpha(normal);
            receive = alpha(receive);
            shadow = alpha(shadow);
        }
        bg.Buffer = mesh->GetRenderBuffer(g);
        bg.Material_ = material;
        bg.NumPrimitives = group.NumFaces;
        bg.NumVertices = group.NumVerts;
        bg.Effect = effect;
        bg.NormalState = normal;
        bg.ReceiveState = receive;
        bg.ShadowState = shadow;
        bg.Object_ = &object;
        ++lod.NumGroups;
    }
}

// Builds one byte per face of the ray mesh: 0 where the material blends, 1 elsewhere. It does
// nothing when the object or the mesh already has a mask.
void Vegetation::CreateRayFaceEnabled(Object& o)
{
    if (o.RayFaceEnabled != nullptr || o.RayCollision == nullptr || o.RayCollision->RayFaceEnabled != nullptr)
        return;
    VmfModelRef* model = o.Lods[0].BModel != nullptr ? o.Lods[0].BModel->GetModel() : nullptr;
    if (model == nullptr || model->GetNumMeshes() < 1 || model->GetNumSkins() < 1)
        return;
    Mesh* mesh = model->GetMesh(0, 0);
    Skin* skin = model->GetSkin(0);
    // The groups number the faces of the render mesh while the mask is indexed by ray faces, so
    // the two meshes must have equally many.
    if (mesh == nullptr || skin == nullptr || o.RayCollision->NumFaces != mesh->GetNumFaces())
    {
        LogWarning("WARNING: Vegetation model <%s>: its ray mesh and render mesh differ", model->GetName());
        return;
    }
    const int32_t faces = o.RayCollision->NumFaces;
    VESK_MARK_ALLOCATION_SITE("Vesk::Vegetation::CreateRayFaceEnabled");
    uint8_t* mask = new uint8_t[faces > 0 ? faces : 1];
    // Faces that belong to no group keep this 1.
    std::memset(mask, 1, size_t(faces > 0 ? faces : 1));
    for (int32_t g = 0; g < mesh->GetNumMeshGroups(); ++g)
    {
        const Mesh::Group& group = *mesh->GetGroup(g);
        const Material* m =
            group.m_MaterialID < skin->NumberOfMaterials() ? skin->GetMaterial(group.m_MaterialID) : nullptr;
        const uint8_t value = (m == nullptr || m->GetBlendMode() == 0) ? 1 : 0;
        // Group ranges are clipped to the mask: with 100 faces, a group of 50 starting at 60
        // writes 60 to 99.
        for (int32_t f = group.m_FirstFace; f < group.m_FirstFace + group.NumFaces && f < faces; ++f)
            if (f >= 0)
                mask[f] = value;
    }
    // The mesh points at the mask; ClearAll takes the pointer back before freeing it.
    o.RayFaceEnabled = mask;
    o.RayCollision->RayFaceEnabled = mask;
}

} // namespace Vesk
