// The world file's game chunks that the level reads itself: entities, tag points, triggers,
// flares, wall-snap and geometry helpers, level sounds, action lists and equipment packs.
//
// Every reader works inside its chunk's bytes: counts are checked against what is left before
// anything is allocated, texts are terminated, offsets into a string pool are checked against the
// pool. A chunk that breaks a rule is reported and dropped (or read up to the broken record), and
// the world goes on with the next chunk. What a file can reach is a warning, never an assertion:
// a chunk that comes twice, an entity of no known family.
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/BaseClassTemplate.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/ExParameters.h"

#include <cstring>
#include <new>

#include "Client/app/ExParameters.h"
#include "Client/app/LevelActorNodes.h"
#include "Client/app/LevelChunksReader.h"
#include "Client/app/SoundManager.h"
#include "Client/app/TemplateManager.h"
#include "Client/app/WorldObjects.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "TerrainWorld/TWorldLoaderStream.h"

namespace Vesk::kavrel
{

namespace
{

// Packs four letters with the first in the top byte: "ENTY" gives 0x454E5459. The array of 5 is
// four letters and the terminator, so a text of another length does not compile. The casts to
// uint8_t keep a negative char from spreading its sign over the other bytes.
constexpr uint32_t Tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kTextSize = 512;
constexpr uint32_t kExParamsMarker = 0x00C85450;
constexpr int32_t kMaxFlareHandles = 128;
// The smallest records: an entity (text, tag, size), a tag point (sub-class, text, 28 bytes), a
// flare, a sound, an action list and one entry.
constexpr uint32_t kMinEntityBytes = 2 + 4 + 4;
// Only the sub-class is certain to be there; what follows it is up to the class that reads it.
constexpr uint32_t kMinObjectBytes = 2;
constexpr uint32_t kMinFlareBytes = 12 + 4 + 8 + 2 + 4;
// 55 bytes, counted for version 257 with an empty name and no file names. The fields that later
// versions add are left out, so the bound holds for every version LoadSounds accepts.
constexpr uint32_t kMinSoundBytes = 2 + 12 + 4 + 12 + 12 + 1 + 4 + 4 + 4;
constexpr uint32_t kMinActionListBytes = 2 + 4 + 1;
// The smallest entry is a type and an empty text. The entries with numbers are longer, 9 or 12
// bytes.
constexpr uint32_t kMinActionEntryBytes = 4 + 2;

ChunkReader ChunkOf(IFileStream* stream, uint32_t size)
{
    return ChunkReader::ForChunk(stream, size);
}

// Progress every k-th record of count (entities).
int32_t EntityProgressStep(uint32_t count)
{
    // 40 entities give a step of 4, so progress is set at records 0, 4, 8 and so on.
    return count > 64 ? 8 : (count > 16 ? 4 : 2);
}

// The effect flags of a level sound from its file flags.
uint32_t SoundEffectFlags(uint32_t file)
{
    // Each row is a file bit and the effect bit it becomes. A file bit without a row is dropped.
    static const uint32_t kMap[][2] = {
        {0x2, 0x1},        {0x4, 0x2},        {0x20, 0x4},        {0x10, 0x8},     {0x40, 0x10},
        {0x200, 0x80},     {0x1000, 0x200},   {0x2000, 0x400},    {0x4000, 0x800}, {0x8000, 0x1000},
        {0x10000, 0x2000}, {0x20000, 0x4000}, {0x40000, 0x10000},
    };
    uint32_t flags = 0;
    for (const auto& m : kMap)
        if (file & m[0])
            flags |= m[1];
    // This bit needs both 0x2 and 0x20, which a row of the table cannot express. File flags 0x22
    // give 0x1 and 0x4 from the table and 0x40 here, 0x45 in all.
    if ((file & 0x22) == 0x22)
        flags |= 0x40;
    return flags;
}

} // namespace

// The result says whether the tag is one of the level's, not whether its chunk was good: the
// readers report their own trouble and return nothing, so a broken chunk still gives true.
bool Level::LoadGameChunk(IFileStream* stream, uint32_t tag, uint32_t size)
{
    switch (tag)
    {
    case Tag("ENTY"):
        LoadWorldEntities(stream, size);
        return true;
    case Tag("TAGP"):
        // A second list joins the first: said, as every chunk that comes twice is.
        if (!m_TagPoints.IsEmpty())
            LogWarning("WARNING: A second tag point chunk joins the first (m_TagPoints.BeginIt==NULL)");
        LoadObjectList(stream, size, m_TagPoints, TAGPOINT_SUPER_CLASSID);
        return true;
    case Tag("TRGR"):
        LoadTriggers(stream, size);
        return true;
    case Tag("FLAR"):
        LoadFlares(stream, size);
        return true;
    case Tag("SWAL"):
        LoadWallSnapHelpers(stream, size);
        return true;
    case Tag("GHLP"):
        LoadGeomHelpers(stream, size);
        return true;
    case Tag("SNDS"):
        LoadSounds(stream, size);
        return true;
    case Tag("ACLS"):
        LoadActionLists(stream, size);
        return true;
    case Tag("EQMP"):
        // The pack is emptied first, so a second chunk replaces the first instead of joining it.
        m_EquipmentPack.ClearAll();
        m_EquipmentPack.Load(stream, size);
        return true;
    default:
        return false;
    }
}

// Each record is a text naming class and template, a tag, a size and a body. The size fixes where
// the record ends, so a record whose object cannot be made is stepped over and the loop goes on.
// Only damage to the stream itself ends the loop early.
void Level::LoadWorldEntities(IFileStream* stream, uint32_t size)
{
    ChunkReader in = ChunkOf(stream, size);
    const uint32_t count = in.U32();
    const uint32_t version = in.U32();
    if (!in.Ok())
    {
        LogWarning("WARNING: Broken entity stream");
        return;
    }
    if (version != 258 && version != 259)
    {
        LogWarning("WARNING: Invalid store version for entity objects");
        return;
    }
    if (count == 0)
        return;
    if (!in.Fits(count, kMinEntityBytes))
    {
        LogWarning("WARNING: Entity count %u exceeds its chunk", count);
        return;
    }
    // One object serves all the records. The init parameters only borrow its address and it dies
    // with this function, so an entity must take what it needs from it during Initialize.
    ExParameters exParams;
    exParams.Reserve(2048);
    const int32_t step = EntityProgressStep(count);
    char text[256];
    for (uint32_t i = 0; i < count; ++i)
    {
        in.Text(text, sizeof(text));
        const uint32_t recordTag = in.U32();
        const uint32_t recordSize = in.U32();
        // Taken after the tag and the size, so the size counts only the bytes behind it: a body
        // starting at 100 with size 60 ends at 160.
        const uint32_t start = in.Tell();
        if (!in.Ok() || recordTag != Tag("ENTY"))
        {
            LogWarning("WARNING: Broken entity stream");
            break;
        }
        // Checked before the end is computed, so a huge size cannot wrap the sum below to a small
        // offset.
        if (recordSize > in.Remaining())
        {
            LogWarning("WARNING: Entity record %u runs past its chunk", i + 1);
            break;
        }
        const uint32_t recordEnd = start + recordSize;
        // "keyword\template"; without a backslash the text is both.
        const char* keyword = text;
        const char* templateName = text;
        if (char* slash = std::strchr(text, '\\'))
        {
            *slash = 0;
            // The text is split in place at its first backslash: "actor\guard" leaves the keyword
            // "actor" and the template "guard". Later backslashes stay in the template's name.
            templateName = slash + 1;
        }
        const bool isActor = faststricmp(keyword, "actor");
        ObjectClassID managerID;
        BaseTemplateManager* manager = nullptr;
        if (isActor)
        {
            // The manager is looked up once and kept in the level. While the lookup gives null,
            // the next actor record tries again.
            if (m_ActorTemplates == nullptr)
                m_ActorTemplates = BaseTemplateManager::FindByKeyword("Actor");
            manager = m_ActorTemplates;
            managerID = BASEACTOR_CLASS_ID;
            if (manager != nullptr)
                manager->GetClassIDByKeyword(managerID, "Actor");
        }
        else
            manager = BaseTemplateManager::FindClassIDByKeyword(keyword, managerID);

        // The object stays null unless the manager, the template and the creation all succeed.
        // Each failure has its own warning, and the record is then skipped by the seek at the end
        // of the loop.
        ObjectClass* object = nullptr;
        ListStructContainer* target = isActor ? &m_Actors : nullptr;
        BaseClassTemplate* tmpl = nullptr;
        if (manager == nullptr)
            LogWarning("WARNING: Template manager not found for entity class <%s>", keyword);
        else if ((tmpl = manager->FindTemplate(managerID, templateName)) == nullptr)
            LogWarning("WARNING: Template class <%s> not found for entity <%s>", templateName, keyword);
        else if ((object = ObjectClass::Create(tmpl->GetClassID())) == nullptr)
            LogWarning("WARNING: Failed to create object class <%d,%d>",
                       int(tmpl->GetClassID().SuperClassID()), int(tmpl->GetClassID().SubClassID()));
        if (object != nullptr && !isActor)
        {
            // The list is chosen by the class of the object that was made, not by the keyword.
            // Past this switch a live object always has a target list.
            switch (object->GetClassID().SuperClassID())
            {
            case BASECONTAINER_SUPER_CLASSID:
            case BASEEQUIPMENT_SUPER_CLASSID:
            case BASEMAGAZINE_SUPER_CLASSID:
                target = &m_GeneralItems;
                break;
            case BASEWEAPON_SUPER_CLASSID:
                target = &m_WeaponItems;
                break;
            default:
                // No list would own it: it is deleted instead of left behind.
                LogWarning("WARNING: Unknown entity classID <%s> is dropped", keyword);
                object->DeleteThis();
                object = nullptr;
                break;
            }
        }
        auto* entity = dynamic_cast<BaseEntity*>(object);
        // An object that is no BaseEntity cannot take the steps below, and no list owns it yet, so
        // it is deleted here.
        if (object != nullptr && entity == nullptr)
        {
            object->DeleteThis();
            object = nullptr;
        }
        if (entity != nullptr)
        {
            char name[kTextSize];
            in.Text(name, sizeof(name));
            entity->SetName(name);
            ItemInitParams params;
            // The reads from here on follow the file's layout, so their order must not change. The
            // added flag is not in the file; it marks every entity made by this loader.
            params.m_Flags = in.U32() | ITEMINIT_FROM_WORLD;
            params.m_Position = in.Vec();
            params.m_Vector = in.Vec();
            params.m_Rotation = in.Quat();
            params.m_Angles = in.Vec();
            params.m_Value = int32_t(in.U32());
            params.m_UniqueID = in.U32();
            if (version == 259)
            {
                params.m_Extra[0] = in.F32();
                params.m_Extra[1] = in.F32();
            }
            if (in.Ok() && in.Tell() + 4 <= recordEnd)
            {
                // The ex-parameter block is optional and known only by its marker. When the four
                // bytes are something else the reader goes back to where it was, so that they are
                // still there for LoadExParameters.
                const uint32_t at = in.Tell();
                if (in.U32() == kExParamsMarker)
                {
                    if (exParams.Load(stream) && exParams.GetNumParams() > 0)
                        params.m_ExParameters = &exParams;
                }
                else
                    in.SeekTo(at);
            }
            // The reader knows the chunk's end but not the record's, so running into the next
            // record is tested here. The entity is in no list yet and must be deleted before the
            // loop is left.
            if (!in.Ok() || in.Tell() > recordEnd)
            {
                LogWarning("WARNING: Broken entity stream");
                entity->DeleteThis();
                break;
            }
            // On success the list takes the entity over, and it stays there even if its
            // ex-parameters fail afterwards. On failure it is deleted here.
            if (entity->Initialize(this, &params, tmpl))
            {
                target->AddTail(entity);
                // A character stands where its record puts it, in the level's world.
                if (isActor)
                    if (BaseActor* actor = CharacterOfEntity(entity))
                        PlaceActorInWorld(Characters().ModelNodeOf(*actor), params, m_World);
                // The object reads the rest of its own record and nothing of the next.
                const uint32_t at = stream->Tell();
                // The window is what is left of the record: at 140 with the end at 160 it is 20
                // bytes. The comparison keeps the unsigned subtraction from wrapping when
                // Initialize has read past the end.
                TWorldChunkStream rest(stream, at, at < recordEnd ? recordEnd - at : 0);
                if (!entity->LoadExParameters(&rest))
                    LogWarning("WARNING: Failed to load ex parameters for entity <%s>", name);
            }
            else
            {
                LogWarning("WARNING: Failed to initialize entity <%s>", name);
                entity->DeleteThis();
            }
        }
        // Whatever became of the object, the stream must stand at the record's end before the next
        // round. Unread bytes are skipped; a failed seek leaves no way to find the next record.
        if (stream->Tell() != recordEnd && !in.SeekTo(recordEnd))
        {
            LogWarning("WARNING: Broken entity stream");
            break;
        }
        if (int32_t(i) % step == 0)
            SetLoadStageProgress(float(i) / float(count));
    }
    // Actor counters of the statistics: recounted from the actors not under player control.
    int32_t bots = 0;
    // The whole list is walked, so actors that were in it before this chunk count too. With an
    // empty list Characters() is never called, which matters because it dereferences the
    // registered pointer without a test. A broken record also ends up here, while a bad header
    // returned earlier and left the statistics alone.
    for (ListStruct* l = m_Actors.BeginIt; l != nullptr; l = l->NextIt)
        if ((Characters().LevelMarksOf(*ListedCharacter(l)) & 0x8000000u) == 0)
            ++bots;
    m_Statistics.values[Statistics::kCivilianMen] = 0xFFFFFFFFu;
    m_Statistics.values[Statistics::kCivilianWomen] = 0;
    m_Statistics.values[Statistics::kOtherActors] = uint32_t(bots);
}

// Reads a list of objects of one super class through a single factory. A record gives its
// sub-class and then whatever the object itself reads; it has no size, so nothing here can step
// over a body.
void Level::LoadObjectList(IFileStream* stream, uint32_t size, ListStructContainer& list, uint16_t superClass)
{
    ChunkReader in = ChunkOf(stream, size);
    const uint32_t count = in.U32();
    if (count == 0 || !in.Ok())
        return;
    ObjectClassFactory* factory = ObjectClass::FindFactory(ObjectClassID(superClass, 0));
    if (factory == nullptr)
    {
        LogWarning("WARNING: ObjectClass (%d,%d) factory not found", int(superClass), 0);
        return;
    }
    const int32_t version = int32_t(in.U32());
    if (!in.Fits(count, kMinObjectBytes))
    {
        LogWarning("WARNING: Broken object list of class %d", int(superClass));
        return;
    }
    for (uint32_t i = 0; i < count && in.Ok(); ++i)
    {
        const uint16_t subClass = in.U16();
        if (!in.Ok())
            break;
        ObjectClass* object = factory->Allocate(subClass);
        if (object == nullptr)
        {
            LogWarning("WARNING: Failed to create ObjectClass (%d,%d)", int(superClass), int(subClass));
            continue;
        }
        // The object reads from the raw stream, which the chunk reader does not limit, so the end
        // is compared afterwards. An object that read past it counts as failed and is deleted.
        if (object->LoadFromStream(stream, version) && in.Tell() <= in.GetEnd())
            list.AddTail(object);
        else
        {
            LogWarning("WARNING: Failed to load object (%d,%d)", int(superClass), int(subClass));
            object->DeleteThis();
            // A failed object leaves the stream where it stopped: the rest cannot be found.
            break;
        }
    }
}

void Level::LoadTriggers(IFileStream* stream, uint32_t size)
{
    ChunkReader in = ChunkOf(stream, size);
    const uint32_t count = in.U32();
    const uint32_t version = in.U32();
    if (!in.Ok() || version < 256 || version > 258)
    {
        LogWarning("WARNING: Invalid store version for trigger objects");
        return;
    }
    if (count == 0)
        return;
    // This test stands before the string table is freed, so a skipped second chunk leaves the
    // first one's triggers and their strings as they were.
    if (m_Triggers != nullptr)
    {
        LogWarning("WARNING: A second trigger chunk is skipped (m_Triggers==NULL)");
        return;
    }
    // The string table of version 258: a pool of terminated texts and the offset of each.
    delete[] m_TriggerStringPool;
    // A table can be left over without triggers, when an earlier chunk failed after its strings
    // were read.
    delete[] m_TriggerStrings;
    m_TriggerStringPool = nullptr;
    m_TriggerStrings = nullptr;
    m_NumTriggerStrings = 0;
    if (version == 258)
    {
        in.U32();
        const uint16_t poolSize = in.U16();
        const uint16_t numStrings = in.U16();
        // The table needs its pool and two bytes for each offset: a pool of 100 bytes with 10
        // strings takes 120.
        if (!in.Fits(uint64_t(poolSize) + 2u * numStrings, 1))
        {
            LogWarning("WARNING: Broken trigger string table");
            return;
        }
        m_TriggerStringPool = new char[size_t(poolSize) + 1];
        in.Read(m_TriggerStringPool, poolSize);
        // The last text of the pool is terminated even when the file left it open.
        m_TriggerStringPool[poolSize] = 0;
        m_TriggerStrings = new const char*[numStrings > 0 ? numStrings : 1];
        for (uint16_t s = 0; s < numStrings; ++s)
        {
            const uint16_t offset = in.U16();
            if (offset >= poolSize)
            {
                LogWarning("WARNING: Trigger string %d lies outside its pool", int(s));
                // A literal can stand beside pointers into the pool because the strings are never
                // freed one by one, only the pool and the array of pointers.
                m_TriggerStrings[s] = "";
            }
            else
                m_TriggerStrings[s] = m_TriggerStringPool + offset;
        }
        // The count is set once every slot has a value, as new leaves the array of pointers unset.
        // If the reader then proves broken, the table stays until the next trigger chunk or
        // ReleaseGameChunks frees it.
        m_NumTriggerStrings = numStrings;
        if (!in.Ok())
        {
            LogWarning("WARNING: Broken trigger string table");
            return;
        }
    }
    // A trigger record holds at least its flags, placement and four texts.
    if (!in.Fits(count, 4 + 12 + 16 + 24 + 4 * 2))
    {
        LogWarning("WARNING: Broken trigger stream");
        return;
    }
    // All triggers are made before any is read, so each slot up to m_NumTriggers holds a valid
    // object whatever happens in the second loop. ReleaseGameChunks depends on that.
    m_Triggers = new BaseTrigger*[count];
    m_NumTriggers = int32_t(count);
    for (uint32_t i = 0; i < count; ++i)
        m_Triggers[i] = new BaseTrigger();
    for (uint32_t i = 0; i < count; ++i)
    {
        BaseTrigger* trigger = m_Triggers[i];
        trigger->SetLevel(this);
        // A trigger is registered with the world only after it has loaded. One that fails either
        // step stays in the array, unregistered. Once the reader has failed, the remaining
        // triggers are reported without being read.
        if (!in.Ok() || !trigger->LoadParams(in, int32_t(version), m_TriggerStrings, m_NumTriggerStrings))
            LogWarning("WARNING: Failed to load area trigger %d", int(i + 1));
        else if (m_World == nullptr || !m_World->RegisterAreaTrigger(trigger))
            LogWarning("WARNING: Failed to register area trigger %d", int(i + 1));
    }
}

void Level::LoadFlares(IFileStream* stream, uint32_t size)
{
    ChunkReader in = ChunkOf(stream, size);
    const uint32_t count = in.U32();
    const uint32_t version = in.U32();
    if (!in.Ok() || version != 257)
    {
        LogWarning("WARNING: Invalid store version for flare objects");
        return;
    }
    if (count == 0)
        return;
    if (!in.Fits(count, kMinFlareBytes))
    {
        LogWarning("WARNING: Broken flare stream");
        return;
    }
    uint32_t step = count > 64 ? 8 : (count <= 16 ? 2 : 4);
    // Only a count of 1 gets here, with a step of 2.
    if (count < step)
        step = 1;
    // Handles are gathered on the stack, since how many will be kept is known only after the loop;
    // an array of the exact size is made from them at the end.
    Flare kept[kMaxFlareHandles];
    int32_t numKept = 0;
    char name[kTextSize];
    for (uint32_t i = 0; i < count && in.Ok(); ++i)
    {
        const Vector3 position = in.Vec();
        const uint32_t id = in.U32();
        const float size0 = in.F32();
        const float value1 = in.F32();
        in.Text(name, sizeof(name));
        const uint32_t colour = in.U32();
        // The world's flare takes one size, a packed colour and a user value: the record's first
        // value is the size, its u32 the colour, its identifier the user value; the second value
        // has no use in this world.
        (void)value1;
        if (!in.Ok())
        {
            LogWarning("WARNING: Broken flare stream");
            break;
        }
        // Without a world the records are still read to the end, but no flare is made and no
        // handle is kept.
        const WorldHandle handle = m_World != nullptr
                                       ? m_World->CreateFlare(name, position, colour, size0, 0x5005, id)
                                       : VESK_INVALID;
        // The level keeps handles only for flares with an identifier. One with id 0, or one beyond
        // the 128 that fit, still exists in the world, but m_Flares has no entry for it.
        if (id != 0 && handle != VESK_INVALID)
        {
            if (numKept < kMaxFlareHandles)
                kept[numKept++] = Flare{id, handle};
            else
                LogWarning("WARNING: Too many flare handles..");
        }
        if (i % step == 0)
            SetLoadStageProgress(float(i) / float(count));
    }
    // The handles are replaced as a whole, but only once the header has been accepted: the early
    // returns above leave the old array in place.
    delete[] m_Flares;
    m_Flares = nullptr;
    m_NumFlares = 0;
    if (numKept > 0)
    {
        m_Flares = new Flare[size_t(numKept)];
        std::memcpy(static_cast<void*>(m_Flares), kept, sizeof(Flare) * size_t(numKept));
        m_NumFlares = numKept;
    }
}

namespace
{

// Shared by both kinds of helpers. Helper must offer kRecordSize and a Load that takes the reader.
// The array and the count are references to the level's members, and the two texts are formats:
// badVersion takes the version, failed the record's number from 1.
template <class Helper>
void LoadHelpers(ChunkReader& in, Helper**& helpers, int32_t& numHelpers, uint32_t wantVersion,
                 const char* badVersion, const char* failed)
{
    const uint32_t count = in.U32();
    const uint32_t version = in.U32();
    if (!in.Ok())
        return;
    if (version != wantVersion)
    {
        LogWarning(badVersion, version);
        return;
    }
    if (count == 0)
        return;
    if (helpers != nullptr)
    {
        LogWarning("WARNING: A second helper chunk is skipped");
        return;
    }
    // The array holds no more than the body can give, plus the one record that finds the body
    // too short: a broken record ends the chunk and the helpers read before it stay.
    const uint32_t fits = in.Remaining() / Helper::kRecordSize;
    // With 100 bytes left and records of 40, two fit. A count of 1000 then makes 3 slots, and the
    // third load fails and is reported, so a false count cannot cause a huge allocation.
    const uint32_t made = count < fits + 1 ? count : fits + 1;
    helpers = new Helper*[made];
    numHelpers = 0;
    for (uint32_t i = 0; i < made; ++i)
    {
        auto* helper = new Helper();
        if (!helper->Load(in))
        {
            delete helper;
            LogWarning(failed, int(i + 1));
            return;
        }
        // The count grows only with a stored helper. Slots past it are unset, so the array must be
        // walked by numHelpers and never by its allocated size.
        helpers[numHelpers++] = helper;
    }
}

} // namespace

void Level::LoadWallSnapHelpers(IFileStream* stream, uint32_t size)
{
    ChunkReader in = ChunkOf(stream, size);
    LoadHelpers(in, m_WallSnapHelpers, m_NumWallSnapHelpers, 257,
                "WARNING: Invalid store version for wall snap helpers <0x%X>",
                "WARNING: Failed to load %d wall snapper");
}

void Level::LoadGeomHelpers(IFileStream* stream, uint32_t size)
{
    ChunkReader in = ChunkOf(stream, size);
    LoadHelpers(in, m_GeomHelpers, m_NumGeomHelpers, 258,
                "WARNING: Invalid store version for geom helpers <0x%X>",
                "WARNING: Failed to load %d geom helper");
}

// Fills m_Sounds from one chunk. The versions are cumulative: each adds fields behind those of the
// one before, so the tests below must stay in rising order.
void Level::LoadSounds(IFileStream* stream, uint32_t size)
{
    ChunkReader in = ChunkOf(stream, size);
    const uint32_t count = in.U32();
    const uint32_t version = in.U32();
    if (!in.Ok() || version < 257 || version > 262)
    {
        LogWarning("WARNING: Invalid store version for sound objects");
        return;
    }
    if (count == 0)
        return;
    if (m_Sounds != nullptr)
    {
        LogWarning("WARNING: A second sound chunk is skipped (m_Sounds == NULL)");
        return;
    }
    if (!in.Fits(count, kMinSoundBytes))
    {
        LogWarning("WARNING: Broken sound object stream");
        return;
    }
    m_Sounds = new LevelSound[count];
    // The count covers the whole array from the start. When a broken record ends the loop, the
    // later entries stay as new made them, and ReleaseGameChunks visits them too, so an untouched
    // LevelSound must be fit to be stopped and deleted.
    m_NumSounds = int32_t(count);
    m_SoundStartCountdown = 0;
    char text[kTextSize];
    for (uint32_t i = 0; i < count; ++i)
    {
        LevelSound& s = m_Sounds[i];
        in.Text(s.name, sizeof(s.name));
        s.position = in.Vec();
        s.flags = in.U32();
        s.minDistance = in.F32();
        s.maxDistance = in.F32();
        s.maxDistanceSq = s.maxDistance * s.maxDistance;
        const float span = s.maxDistance - s.minDistance;
        // Distances 10 and 50 give a span of 40. Equal or reversed ones give 0.01, so the span is
        // never zero or negative.
        s.span = span >= 0.01f ? span : 0.01f;
        s.thirdDistance = in.F32();
        s.extent = in.Vec();
        // The file holds percent: 75 becomes 0.75. Nothing is clamped, so a byte above 100 gives a
        // volume above 1.
        s.volume = float(in.U8()) / 100.0f;
        const uint32_t numNames = in.U32();
        // A name takes at least two bytes, which bounds the array allocated below. The sound's own
        // count is set only after this test.
        if (!in.Fits(numNames, 2))
        {
            LogWarning("WARNING: Broken sound object stream");
            break;
        }
        // A single name is kept inside the sound and several in an array of their own, so whoever
        // reads them must look at numNames first to know which of the two holds them.
        s.numNames = numNames;
        if (numNames == 1)
            in.Text(s.inlineName, sizeof(s.inlineName));
        else if (numNames > 1)
        {
            s.names = new (std::nothrow) BufString<64, 0>[numNames];
            if (s.names == nullptr)
            {
                // The count goes back to zero with the failed allocation, so that no one indexes
                // the null array.
                s.numNames = 0;
                LogWarning("WARNING: Broken sound object stream");
                break;
            }
            // Each name is kept to the one name's length, as a single name is (the sound
            // manager keeps fewer characters of a file name still).
            for (uint32_t n = 0; n < numNames; ++n)
            {
                in.Text(text, sizeof(s.inlineName));
                s.names[n] = text;
            }
        }
        const float interval = in.F32();
        // Anything under 16 becomes 120, not 16: an interval of 10 turns into 120, while 16 stays
        // 16.
        s.interval = interval < 16.0f ? 120.0f : interval;
        s.value = in.U32();
        if (version >= 258)
            in.U32();
        if (version >= 259)
            s.instances = int32_t(in.U32());
        if (version >= 260)
            s.further = in.U32();
        if (version >= 261)
        {
            // 0xFFFFFFFF in the first value means no filter; the second is stored without a test.
            // The call below runs for every sound that names a filter, so it must bear being
            // repeated.
            s.effects[0] = in.U32();
            s.effects[1] = in.U32();
            // A sound that names a water filter makes the level's filters.
            if (s.effects[0] != 0xFFFFFFFFu)
                CreateSoundEffectsFx();
        }
        if (version >= 262)
            s.levelFactor = in.F32();
        s.effectFlags = SoundEffectFlags(s.flags);
        // Bit 0x1 is the loop and gives way to the mix. File flags 0x6 become 0x3 and are cut to
        // 0x2 here; s.flags keeps the file's own bits.
        if ((s.effectFlags & 0x3) == 0x3)
        {
            LogWarning("WARNING: Invalid sound properties, mix sounds can't be looped <%s>", s.name);
            s.effectFlags &= ~0x1u;
        }
        if (!in.Ok())
        {
            LogWarning("WARNING: Broken sound object stream");
            break;
        }
    }
}

// The entries of all lists share one block, and each list names its part by first index and count.
// Lists of 3 and 2 entries get first 0 and 3, and used ends at 5.
void Level::LoadActionLists(IFileStream* stream, uint32_t size)
{
    ChunkReader in = ChunkOf(stream, size);
    in.U32();
    const uint32_t numLists = in.U32();
    const uint32_t numEntries = in.U32();
    if (!in.Ok() || !in.Fits(numLists, kMinActionListBytes) || !in.Fits(numEntries, kMinActionEntryBytes))
    {
        LogWarning("WARNING: Broken action list stream");
        return;
    }
    // The old lists go only after the new header has passed its checks, so a chunk with a broken
    // header leaves them as they were.
    delete[] m_ActionListData;
    m_ActionListData = nullptr;
    m_NumActionListEntries = 0;
    m_ActionLists.Clear();
    if (numEntries > 0)
        m_ActionListData = new ActionListEntry[numEntries];
    // Entries taken by finished lists. It never passes numEntries, so the subtraction in the test
    // below cannot wrap. With no entries in the header any list that claims some is refused, and
    // the null block is never indexed.
    uint32_t used = 0;
    char text[kTextSize];
    for (uint32_t l = 0; l < numLists && in.Ok(); ++l)
    {
        ActionList list;
        in.Text(list.name, sizeof(list.name));
        const uint32_t count = in.U32();
        list.state = in.U8() != 0 ? 1 : 0;
        // The lists together may hold no more entries than the header gave.
        if (!in.Ok() || count > numEntries - used)
        {
            LogWarning("WARNING: Action list <%s> holds more entries than its chunk", list.name);
            break;
        }
        list.first = int32_t(used);
        list.count = int32_t(count);
        for (uint32_t e = 0; e < count && in.Ok(); ++e)
        {
            ActionListEntry& entry = m_ActionListData[used + e];
            entry.type = in.U32();
            // The type decides how many bytes follow: two words for 0, a word and a byte for 1 and
            // 2, a text for 3 and 4.
            switch (entry.type)
            {
            case 0:
                entry.value = in.U32();
                entry.second = in.U32();
                break;
            case 1:
            case 2:
                entry.value = in.U32();
                entry.second = in.U8() != 0 ? 1 : 0;
                break;
            case 3:
            case 4:
                // The entry keeps the first 63 characters of a longer text.
                in.Text(text, sizeof(text));
                SafeStrCopy(entry.text, text, sizeof(entry.text));
                break;
            default:
                LogWarning("WARNING: Unknown action list entry type %u in <%s>", entry.type, list.name);
                // The length of an unknown entry cannot be told, so nothing behind it can be
                // found. Failing the reader ends both loops.
                in.Fail();
                break;
            }
        }
        if (!in.Ok())
        {
            LogWarning("WARNING: Broken action list stream");
            break;
        }
        // Only a list read in full is added and moves the index on. Entries of a broken one may
        // remain in the block, but no list points to them.
        used += count;
        m_ActionLists.Add(list);
    }
    // Counts the entries of the accepted lists, which may be fewer than the block was made for.
    m_NumActionListEntries = int32_t(used);
}

// Frees what the chunk readers keep in plain arrays, together with the action lists and the
// equipment pack. Pointers and counts are reset as it goes, so a second call finds nothing to free
// and a new world file can be read afterwards.
void Level::ReleaseGameChunks()
{
    for (int32_t i = 0; i < m_NumTriggers; ++i)
    {
        // The world was given this pointer when the trigger was registered, so the trigger must be
        // taken out before it is deleted.
        UnregisterTrigger(m_Triggers[i]);
        delete m_Triggers[i];
    }
    delete[] m_Triggers;
    m_Triggers = nullptr;
    m_NumTriggers = 0;
    // The strings go after the triggers, which were handed this table when they were loaded.
    delete[] m_TriggerStringPool;
    delete[] m_TriggerStrings;
    m_TriggerStringPool = nullptr;
    m_TriggerStrings = nullptr;
    m_NumTriggerStrings = 0;
    for (int32_t i = 0; i < m_NumWallSnapHelpers; ++i)
        delete m_WallSnapHelpers[i];
    delete[] m_WallSnapHelpers;
    m_WallSnapHelpers = nullptr;
    m_NumWallSnapHelpers = 0;
    for (int32_t i = 0; i < m_NumGeomHelpers; ++i)
        delete m_GeomHelpers[i];
    delete[] m_GeomHelpers;
    m_GeomHelpers = nullptr;
    m_NumGeomHelpers = 0;
    delete[] m_Flares;
    m_Flares = nullptr;
    m_NumFlares = 0;
    for (int32_t i = 0; i < m_NumSounds; ++i)
    {
        // The order matters: the sound is stopped, then the effects still using its description,
        // and only then is the description deleted, so that no playing effect is left with a dead
        // pointer.
        StopLevelSound(m_Sounds[i]);
        // Effects still playing it (the level's stop leaves their handles behind) go first.
        if (m_Sounds[i].desc != nullptr && g_sgSoundMgr != nullptr)
            g_sgSoundMgr->StopEffectsOf(m_Sounds[i].desc);
        delete[] m_Sounds[i].names;
        delete m_Sounds[i].desc;
    }
    delete[] m_Sounds;
    m_Sounds = nullptr;
    m_NumSounds = 0;
    delete[] m_ActionListData;
    m_ActionListData = nullptr;
    m_NumActionListEntries = 0;
    m_ActionLists.Clear();
    m_EquipmentPack.ClearAll();
}

} // namespace Vesk::kavrel
