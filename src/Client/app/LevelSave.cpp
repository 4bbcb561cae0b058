// The level in a saved game: the "LEVL" chunk with its header values and nested chunks, written in
// a fixed order and read back in any order after the three that come first, and the entities'
// chunks inside "ENTY". Objects that own state write and read their own bodies; references
// between objects travel as save ids and are turned back into pointers once all are read.
#include <algorithm>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <mutex>
#include <new>
#include <vector>

#include "Client/app/Level.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/LevelBodyHides.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelHud.h"
#include "Client/app/LevelItems.h"
#include "Client/app/LevelKeyhole.h"
#include "Client/app/LevelMap.h"
#include "Client/app/LevelTimers.h"
#include "Client/app/SavedChunkLoad.h"
#include "Client/app/ScriptSave.h"
#include "Client/app/SoundManager.h"
#include "Client/app/WorldObjects.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "World/INode.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t Tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// Level texts read back from a save: at most this many bytes with the zero.
constexpr uint32_t kSavedTextSize = 128;
// The flag bits a restored level starts without: the world not drawn, sounds stopped, the second
// pass.
constexpr uint32_t kFlagsClearedOnLoad = 0x4u | 0x10u | 0x400u;
// The smallest records of the counted chunks: a count beyond the chunk's bytes is a broken file.
constexpr uint32_t kMinHandlerRecord = 4 + 4 + 4;
constexpr uint32_t kMinTimerRecord = 4 + 1 + 4 + 4 + 4 + 1 + 4;
constexpr uint32_t kMinNameRecord = 4;
constexpr uint32_t kMinCustomSoundRecord = 4 + 12 + 4 + 4 + 4;
constexpr uint16_t kWeaponSuperClass = 0x5750; // "WP"
// A geometry helper whose flag word a script changed keeps it in saved games.
constexpr uint16_t kHelperChanged = 0x8000;
constexpr int32_t kHelperStateVersion = 0x100;

int32_t SaveIdOf(ISave* save, const ObjectClass* object)
{
    return object != nullptr ? int32_t(save->GetSaveId(object)) : -1;
}

bool ReadText(ILoad* load, BufString<32, 0>& out)
{
    return Level::ReadSavedText(load, out, kSavedTextSize);
}

// A trigger's name goes in the first list when it is out of the world, in the second when off.
bool TriggerIsSaved(const BaseTrigger& trigger, bool off)
{
    return off ? !trigger.IsEnabled() : trigger.GetWorldData() == nullptr;
}

bool ReadText(ILoad* load, char* out, uint32_t size)
{
    BufString<32, 0> text;
    if (!ReadText(load, text))
        return false;
    SafeStrCopy(out, text.Get(), size);
    return true;
}

// A list the restore fills should still be empty (the level's script may have filled it while the
// level was rebuilt, or the file holds the chunk twice): said, and the saved records are added to
// what is there; the restore goes on.
void ReportNotEmpty(const char* rule)
{
    LogWarning("WARNING: Saved game: (%s) does not hold; the saved records are added", rule);
}

// A count of records that must fit the chunk being read.
bool CountFits(ILoad* load, uint32_t count, uint32_t recordSize)
{
    return uint64_t(count) * recordSize <= load->GetChunkSize();
}

// The bytes left in the chunk being read, taken at once (a call per field cost more than the
// file's read): where the stream holds them, else copied into a block of the load buffer.
class ChunkBytes
{
public:
    explicit ChunkBytes(ILoad* load, uint32_t used)
    {
        const uint32_t size = load->GetChunkSize();
        m_Size = size > used ? size - used : 0;
        if (m_Size == 0)
            return;
        // Where the stream keeps its bytes in memory they are read where they are.
        m_Bytes = load->ReadInPlace(m_Size);
        if (m_Bytes != nullptr)
            return;
        m_InLoadBuffer = LoadBuffer::IsInitialized();
        m_Block = m_InLoadBuffer ? static_cast<uint8_t*>(LoadBuffer::Alloc(m_Size))
                                 : new (std::nothrow) uint8_t[m_Size];
        m_Read = m_Block != nullptr && load->ReadBytes(m_Block, m_Size);
        m_Bytes = m_Block;
    }
    ~ChunkBytes()
    {
        if (m_InLoadBuffer)
            LoadBuffer::Free(m_Block);
        else
            delete[] m_Block;
    }
    ChunkBytes(const ChunkBytes&) = delete;
    ChunkBytes& operator=(const ChunkBytes&) = delete;

    bool Read() const { return m_Read; }
    const uint8_t* Begin() const { return m_Bytes; }
    const uint8_t* End() const { return m_Bytes + (m_Read ? m_Size : 0); }

private:
    const uint8_t* m_Bytes = nullptr;
    uint8_t* m_Block = nullptr; // a copy, where the stream's bytes are not in memory
    uint32_t m_Size = 0;
    bool m_InLoadBuffer = false;
    bool m_Read = true; // nothing left is read at once
};

// The inline buffer of the level's texts: a stored text that fits it is read as one block.
constexpr uint32_t kTextBlock = BufString<32, 0>::InlineSize();

// The length of a stored text of at most 32 bytes up to its first zero (at most length), from
// 32 readable bytes.
size_t ShortTextLength(const uint8_t* at, uint32_t length)
{
    static_assert(kTextBlock == 32, "two 16-byte halves or four words");
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto low = uint32_t(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), zero)));
    const auto high = uint32_t(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)), zero)));
    // A mark at the length ends the search there.
    const uint64_t zeros = (uint64_t(high) << 16) | low | (uint64_t(1) << length);
    return size_t(unsigned(__builtin_ctzll(zeros)));
#else
    // In a word, the lowest byte whose subtraction borrows is its first zero byte.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the lowest byte comes first");
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (uint32_t k = 0; k < 4; ++k)
    {
        uint64_t word;
        std::memcpy(&word, at + 8 * k, sizeof(word));
        const uint64_t zeros = (word - kOnes) & ~word & kHigh;
        if (zeros != 0)
            return std::min(k * 8 + uint32_t(__builtin_ctzll(zeros)) / 8, length);
    }
    return length;
#endif
}

// Values and texts of records in memory, as the load stream reads them: little-endian numbers, a
// flag byte (not 0: set), a text as a 32-bit length with its zero and the bytes. The caller makes
// sure of the bytes of the numbers and flags it takes; a text cut by the end of the bytes fails,
// and so does a text longer than the level's reader takes.
class RecordReader
{
public:
    RecordReader(const uint8_t* at, const uint8_t* end) : m_At(at), m_End(end) {}

    // At least count bytes are left: the takes of that many bytes after it need no check.
    bool Has(size_t count) const { return size_t(m_End - m_At) >= count; }
    const uint8_t* Position() const { return m_At; }
    template <class T> void Take(T& out)
    {
        std::memcpy(&out, m_At, sizeof(T));
        m_At += sizeof(T);
    }
    void TakeBool(bool& out)
    {
        out = *m_At != 0;
        ++m_At;
    }
    // The text as stored (as a C string it ends at the first stored zero), cut to
    // kSavedTextSize - 1 characters. A short text (the common case) is found and copied in a few
    // steps into the name's inline buffer; a longer one takes a block of the string heap.
    bool ReadText(BufString<32, 0>& out)
    {
        if (Has(4 + kTextBlock))
        {
            uint32_t length;
            std::memcpy(&length, m_At, 4);
            if (length <= kTextBlock)
            {
                const auto kept = uint32_t(ShortTextLength(m_At + 4, length));
                if (kept < kTextBlock)
                {
                    out.AssignFromBlock(reinterpret_cast<const char*>(m_At + 4), kept);
                    m_At += 4 + length;
                    return true;
                }
            }
        }
        return ReadAnyText(out);
    }

private:
    [[gnu::noinline]] bool ReadAnyText(BufString<32, 0>& out)
    {
        uint32_t length = 0;
        if (!Has(4))
            return false;
        Take(length);
        if (length > kSavedTextSize || !Has(length))
            return false;
        const void* zero = std::memchr(m_At, 0, length);
        const uint32_t kept = zero != nullptr ? uint32_t(static_cast<const uint8_t*>(zero) - m_At) : length;
        out.Assign(reinterpret_cast<const char*>(m_At), std::min(kept, kSavedTextSize - 1));
        m_At += length;
        return true;
    }

    const uint8_t* m_At;
    const uint8_t* m_End;
};

// The bytes of a "TIMR" record whose texts fit their inline buffers, with each text's block
// read whole: the id and the repeat flag, the function, the start, the interval and the removed
// flag, the table.
constexpr size_t kShortTimerSpan = 4 + 1 + 4 + kTextBlock + 4 + 4 + 1 + 4 + kTextBlock;

template <class T> T LoadValue(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// The records from at on whose texts fit their inline buffers (the common case) into the slots,
// while at least kShortTimerSpan bytes are left and slots whose texts use their inline buffers
// are there to take them: how many were taken, with at moved past them. It stops before any
// other record, which the slot does not hold then.
//
// Where each record starts is known only from the lengths in the one before it, and finding them
// one load after another is what took most of the time. Timers that a script starts in numbers
// mostly share their function (and so their lengths): records laid out like the one before are
// taken in a run, each found a fixed span after the last, its lengths checked against the run's
// instead of being waited for; the first record that differs starts the next run.
[[gnu::noinline]] uint32_t TakeShortTimers(const uint8_t*& at, const uint8_t* end, Level::TimerHandler* slots,
                                           uint32_t count)
{
    if (size_t(end - at) < kShortTimerSpan)
        return 0;
    // A record that starts here or before has its text blocks within the bytes.
    const uint8_t* const limit = end - kShortTimerSpan;
    const uint8_t* next = at;
    Level::TimerHandler* slot = slots;
    Level::TimerHandler* const last = slots + count;
    // The record at next into the slot, for the run's lengths; false (nothing taken) when a text
    // does not fit or the slot's texts are on the heap.
    const auto take = [](const uint8_t* record, uint32_t functionLength, uint32_t tableLength,
                         Level::TimerHandler& into)
    {
        const uint8_t* function = record + 9;
        const uint8_t* numbers = function + functionLength;
        const uint8_t* table = numbers + 13;
        const size_t functionKept = ShortTextLength(function, functionLength);
        // Most timers call a function of the level's own table: theirs is empty.
        const bool emptyTable = tableLength == 1 && table[0] == 0;
        const size_t tableKept = emptyTable ? 0 : ShortTextLength(table, tableLength);
        // Both at most kTextBlock, a power of two: both below it when neither has its bit.
        static_assert((kTextBlock & (kTextBlock - 1)) == 0, "one bit");
        if (((functionKept | tableKept) & kTextBlock) != 0 || into.function.OnHeap() || into.table.OnHeap())
            return false;
        // The file's bytes lie outside the level's table.
        into.function.AssignInlineBlock(reinterpret_cast<const char*>(function), functionKept);
        if (emptyTable)
            into.table.ClearInline();
        else
            into.table.AssignInlineBlock(reinterpret_cast<const char*>(table), tableKept);
        into.id = LoadValue<int32_t>(record);
        // The start and the interval, next to each other in both.
        static_assert(offsetof(Level::TimerHandler, interval) == offsetof(Level::TimerHandler, start) + 4);
        std::memcpy(&into.start, numbers, 8);
        into.repeat = record[4] != 0;
        into.removed = numbers[8] != 0;
        // Relative until RestoreAfterLoad adds the level's time; what had run of its interval
        // stays run whatever the clock then shows.
        into.started = true;
        return true;
    };
    while (slot != last && next <= limit)
    {
        // The lengths of the run: the function's after the id and the repeat flag, the table's
        // after the function, the start, the interval and the removed flag.
        const uint32_t functionLength = LoadValue<uint32_t>(next + 5);
        if (functionLength > kTextBlock)
            break;
        const uint32_t tableLength = LoadValue<uint32_t>(next + 18 + functionLength);
        if (tableLength > kTextBlock)
            break;
        const size_t span = 22 + size_t(functionLength) + tableLength;
        do
        {
            if (!take(next, functionLength, tableLength, *slot))
            {
                at = next;
                return uint32_t(slot - slots);
            }
            next += span;
            ++slot;
        } while (slot != last && next <= limit && LoadValue<uint32_t>(next + 5) == functionLength &&
                 LoadValue<uint32_t>(next + 18 + functionLength) == tableLength);
    }
    at = next;
    return uint32_t(slot - slots);
}

// One "TIMR" record of any texts. Every field is read into the slot.
bool ReadTimer(RecordReader& reader, Level::TimerHandler& timer)
{
    if (!reader.Has(4 + 1))
        return false;
    reader.Take(timer.id);
    reader.TakeBool(timer.repeat);
    if (!reader.ReadText(timer.function) || !reader.Has(4 + 4 + 1))
        return false;
    reader.Take(timer.start);
    reader.Take(timer.interval);
    reader.TakeBool(timer.removed);
    return reader.ReadText(timer.table);
}

// The "TIMR" records after their count, appended to the level's empty timer list, which takes
// room for all of them first; a broken record leaves the whole records before it.
bool ReadTimers(ILoad* load, uint32_t count, BufArray<Level::TimerHandler, Level::INLINE_TIMERS>& timers)
{
    const ChunkBytes bytes(load, 4);
    if (!bytes.Read())
        return false;
    // Filled where they are kept: every field of a record is read into its slot.
    Level::TimerHandler* const slots = timers.AppendSlots(count);
    if (slots == nullptr)
        return false;
    const uint8_t* at = bytes.Begin();
    const uint8_t* const end = bytes.End();
    for (uint32_t i = 0; i < count;)
    {
        i += TakeShortTimers(at, end, slots + i, count - i);
        if (i == count)
            break;
        // One record of any other kind, then the short ones again.
        Level::TimerHandler& timer = slots[i];
        RecordReader reader(at, end);
        if (!ReadTimer(reader, timer))
        {
            for (uint32_t left = count - i; left > 0; --left)
                timers.PopBack();
            return false;
        }
        at = reader.Position();
        timer.started = true; // as for the short ones
        ++i;
    }
    return true;
}

// The player control's record; the level's player slot follows it.
bool SaveControl(ISave* save, LevelControl& control)
{
    return control.SaveState(save);
}

bool LoadControl(ILoad* load, LevelControl& control)
{
    return control.LoadState(load);
}

// The free camera's record: its class identifier (not used), then the camera's own state.
bool LoadCamera(ILoad* load, CameraObject& camera)
{
    uint32_t classId = 0;
    return load->ReadDword(classId) && camera.LoadState(load);
}

// The target camera reads its class identifier itself.
bool LoadCamera(ILoad* load, CameraTargetActor& camera)
{
    return camera.LoadState(load);
}

// The "Level" function of that name under the script lock, with the "Stream" library on the
// stream for its duration; false when the table has no such function.
template <class SetStream> bool CallStreamFunction(const char* name, SetStream set)
{
    if (g_ScriptMgr == nullptr)
        return false;
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    const bool has = g_ScriptMgr->HasFunction(name);
    if (has)
    {
        set();
        g_ScriptMgr->CallFunction(name, nullptr, 0, nullptr, 0);
        ScriptSave::ClearStreams();
    }
    g_ScriptMgr->SetCurrentTable(nullptr);
    return has;
}

// Items the level script keeps out of saved games are left out of their list's chunk.
bool LeftOutOfSaves(const ListStruct* l)
{
    const ILevelItems* items = GetLevelItems();
    return items != nullptr && items->IsLeftOutOfSaves(static_cast<const ObjectClass*>(l));
}

void WriteObjectList(ISave* save, uint32_t tag, const ListStructContainer& list)
{
    uint32_t count = 0;
    for (const ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
        if (!LeftOutOfSaves(l))
            ++count;
    if (count == 0)
        return;
    save->BeginChunk(tag);
    save->WriteDword(count);
    // The entities' own results are not checked: each writes what it holds.
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
        if (!LeftOutOfSaves(l))
            static_cast<ObjectClass*>(l)->SaveState(save);
    save->EndChunk();
}

// Recreates the objects of one entity chunk into an empty list; false ends the chunk.
bool ReadObjectList(ILoad* load, Level* level, ListStructContainer& list)
{
    uint32_t count = 0;
    if (!load->ReadDword(count) || !CountFits(load, count, 12))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t classValue = 0;
        if (!load->ReadDword(classValue))
            return false;
        const ObjectClassID id = ObjectClassID(classValue);
        ObjectClass* object = ObjectClass::Create(id);
        if (object == nullptr)
        {
            LogWarning("WARNING: Failed to create object with classID(0x%X)", classValue);
            return false;
        }
        if (auto* entity = dynamic_cast<BaseEntity*>(object))
            entity->m_Level = level;
        if (!object->LoadState(load))
        {
            LogWarning("WARNING: Failed to restore state for object (%s), classID(0x%X)", object->GetName(),
                       classValue);
            object->DeleteThis();
            return false;
        }
        object->RegisterLoadPointer();
        list.AddTail(object);
    }
    return true;
}

} // namespace

bool Level::ReadSavedText(ILoad* load, BufString<32, 0>& out, uint32_t limit)
{
    char buffer[kMaxSavedText];
    if (limit > sizeof(buffer))
        limit = sizeof(buffer);
    const int32_t result = load->ReadCString(buffer, limit);
    if (result == 0)
    {
        buffer[limit - 1] = '\0';
        out = buffer;
        return true;
    }
    // Too long for the reader: passed over by its length, so the reader stays in step.
    if (result > 0)
    {
        BufString<32, 0> skipped;
        load->ReadString(skipped);
    }
    out = "";
    return false;
}

// ---- saving ---------------------------------------------------------------------------------

namespace
{
// The level's player character, a character a player control steers, or a player character.
bool IsPlayerCharacterOf(const Level& level, const BaseActor* actor)
{
    if (actor == CharacterOf(level.GetPlayer()) || Characters().IsMarkedPlayer(*actor))
        return true;
    for (int32_t i = 0; i < Level::MAX_PLAYERS; ++i)
        if (CharacterOf(level.m_PlayerControls[i].GetActor()) == actor)
            return true;
    return false;
}
} // namespace


bool Level::SaveState(ISave* save)
{
    if (save == nullptr)
        return false;
    // Notifications still queued are dispatched first.
    if (m_HandlerNotifys.GetNumElements() != 0)
        DispatchHandlerNotifys();
    // A running mini-game ends (its door and listener are not stored), and the HUD's highlighted
    // nodes are marked so that the world's save registers them for the HUD's record.
    levelhud::StopMiniGame();
    levelhud::MarkFlashObjectsForSave();

    // The door looked through is saved with the doors, so that the view's reference to it resolves.
    ILevelKeyhole* keyhole = GetLevelKeyhole();
    CameraObject* lookDoor = keyhole != nullptr ? &keyhole->View() : nullptr;
    const bool lookDoorSaved = lookDoor != nullptr && (m_ActiveCamera == lookDoor || m_ReturnCamera == lookDoor);
    if (lookDoorSaved)
        lookDoor->MarkSaveReferences();

    // The header values.
    save->BeginChunk(Tag("LEVL"));
    save->WriteInt(STATE_VERSION);
    save->WriteString(m_Name.Get());
    save->WriteFloat(m_Time);
    save->WriteFloat(m_TotalTime);
    save->WriteInt(int32_t(m_Flags));
    save->WriteInt(m_PendingControlId);
    save->WriteInt(m_PrevPlayerId);
    save->WriteInt(m_PlayerInitialForm);
    save->WriteInt(SaveIdOf(save, m_ActiveCamera));
    save->WriteInt(SaveIdOf(save, m_ReturnCamera));
    save->WriteFloats(m_ScreenTint, 4);
    save->WriteFloat(m_ScreenTintTime);
    save->WriteInt(int32_t(m_HudEffectFlags));
    save->WriteWords(m_KillCounters, 4);
    save->WriteWords(m_KillLimits, 5);
    save->WriteWord(GetLevelItems() != nullptr ? GetLevelItems()->WearFormCounter() : 0);
    save->WriteInt(int32_t(m_TutorialNotifyMask));

    // The world, the mission, the entities, the free camera and the statistics first.
    save->BeginChunk(Tag("WRLD"));
    if (m_World != nullptr)
        m_World->SaveState(save);
    save->EndChunk();

    save->BeginChunk(Tag("MISS"));
    save->WriteDword(uint32_t(m_NumMissionTasks));
    save->WriteBool(m_MissionEnded);
    for (int32_t i = 0; i < m_NumMissionTasks; ++i)
    {
        const MissionTask& task = m_MissionTasks[i];
        save->WriteString(task.name.Get());
        save->WriteString(task.text.Get());
        save->WriteInt(task.id);
        save->WriteInt(task.flags);
    }
    save->EndChunk();

    save->BeginChunk(Tag("ENTY"));
    SaveEntities(save);
    save->EndChunk();

    save->BeginChunk(Tag("FCAM"));
    m_FreeCamera.SaveState(save);
    save->EndChunk();

    save->BeginChunk(Tag("STAT"));
    save->WriteInts(m_Statistics.values, Statistics::kNumCounters);
    save->EndChunk();

    if (m_Player != nullptr)
    {
        save->BeginChunk(Tag("PLYR"));
        save->WriteDword(uint32_t(m_NumPlayers));
        save->WriteDword(uint32_t(m_CurrentControl));
        save->WriteInt(SaveIdOf(save, ObjectOfCharacter(CharacterOf(m_Player))));
        for (int32_t i = 0; i < m_NumPlayers; ++i)
        {
            if (!SaveControl(save, m_PlayerControls[i]))
                return false;
            save->WriteInt(m_PlayerHits[i].hit ? 1 : 0);
            save->WriteFloat(m_PlayerHits[i].timer);
            save->WriteFloat(m_PlayerHits[i].value);
        }
        save->EndChunk();
    }

    if (lookDoorSaved)
    {
        save->BeginChunk(Tag("LDOR"));
        save->WriteDword(m_ActiveCamera != nullptr ? m_ActiveCamera->GetClassId() : 0u);
        if (!lookDoor->SaveState(save))
            return false;
        save->EndChunk();
    }
    if (m_ActiveCamera == &m_TargetCamera || m_ReturnCamera == &m_TargetCamera)
    {
        save->BeginChunk(Tag("CTAR"));
        if (!m_TargetCamera.SaveState(save))
            return false;
        save->EndChunk();
    }
    // The map only when something changed.
    if (m_Map != nullptr && m_Map->NeedsSave())
    {
        save->BeginChunk(Tag("MAPP"));
        m_Map->SaveState(save);
        save->EndChunk();
    }
    int32_t changedHelpers = 0;
    for (int32_t i = 0; i < m_NumGeomHelpers; ++i)
        if ((m_GeomHelpers[i]->m_Record.flags & kHelperChanged) != 0)
            ++changedHelpers;
    if (changedHelpers != 0)
    {
        save->BeginChunk(Tag("GEMH"));
        save->WriteInt(kHelperStateVersion);
        save->WriteDword(uint32_t(changedHelpers));
        for (int32_t i = 0; i < m_NumGeomHelpers; ++i)
        {
            const HelperRecord& helper = m_GeomHelpers[i]->m_Record;
            if ((helper.flags & kHelperChanged) == 0)
                continue;
            if (helper.id == 0 || helper.id == 0xFFFFFFFFu)
                LogWarning("WARNING: Saving geomhelper with invalid uniqueID");
            save->WriteInt(int32_t(helper.id));
            save->WriteWord(helper.flags);
            save->WriteWord(0);
        }
        save->EndChunk();
    }

    if (m_ActionHandlerMask != 0 || m_ActorHandlers.GetNumElements() != 0)
    {
        save->BeginChunk(Tag("AHDR"));
        save->WriteInt(int32_t(m_ActionHandlerMask));
        save->WriteDword(uint32_t(m_ActorHandlers.GetNumElements()));
        for (int32_t i = 0; i < m_ActorHandlers.GetNumElements(); ++i)
        {
            const ActorActionHandler& handler = m_ActorHandlers[i];
            save->WriteInt(handler.kind);
            save->WriteInt(SaveIdOf(save, ObjectOfCharacter(handler.actor)));
            save->WriteString(handler.function);
        }
        save->EndChunk();
    }

    // The lit explosives, then the armed mines (only the registered items light or arm a weapon).
    if (const ILevelItems* items = GetLevelItems();
        items != nullptr && (m_FusedExplosives.GetNumElements() != 0 || m_FusedMines.GetNumElements() != 0))
    {
        save->BeginChunk(Tag("FEXP"));
        for (const Array<BaseCombatWeapon*>* list : {&m_FusedExplosives, &m_FusedMines})
        {
            save->WriteDword(uint32_t(list->GetNumElements()));
            for (int32_t i = 0; i < list->GetNumElements(); ++i)
                save->WriteInt(SaveIdOf(save, items->EntityOf((*list)[i])));
        }
        save->EndChunk();
    }

    if (!m_Timers.Empty())
    {
        save->BeginChunk(Tag("TIMR"));
        save->WriteDword(m_Timers.Size());
        for (const TimerHandler& timer : m_Timers)
        {
            save->WriteInt(timer.id);
            save->WriteBool(timer.repeat);
            save->WriteString(timer.function.Get());
            save->WriteFloat(timer.start - m_Time);
            save->WriteFloat(timer.interval);
            save->WriteBool(timer.removed);
            save->WriteString(timer.table.Get());
        }
        save->EndChunk();
    }

    if (m_NumTriggers > 0)
    {
        // The names of the triggers out of the world, then of those switched off, each list
        // closed by its 'f' (so that with no names the body is ten bytes: two counts, two marks).
        save->BeginChunk(Tag("TRIG"));
        for (const bool off : {false, true})
        {
            uint32_t count = 0;
            for (int32_t i = 0; i < m_NumTriggers; ++i)
                count += TriggerIsSaved(*m_Triggers[i], off) ? 1 : 0;
            save->WriteDword(count);
            for (int32_t i = 0; i < m_NumTriggers; ++i)
                if (TriggerIsSaved(*m_Triggers[i], off))
                    save->WriteString(m_Triggers[i]->m_Name);
            save->WriteChar('f');
        }
        save->EndChunk();
    }

    if (m_UpdateEntitys.Size() != 0)
    {
        save->BeginChunk(Tag("UPDE"));
        save->WriteDword(uint32_t(m_UpdateEntitys.Size()));
        for (int32_t i = 0; i < m_UpdateEntitys.Size(); ++i)
            save->WriteInt(SaveIdOf(save, m_UpdateEntitys[i]));
        save->EndChunk();
    }

    // The script's own values, while "Stream" writes into the chunk.
    if (g_ScriptMgr != nullptr)
    {
        ScriptLock lock;
        g_ScriptMgr->SetCurrentTable("Level");
        const bool has = g_ScriptMgr->HasFunction("OnSave");
        g_ScriptMgr->SetCurrentTable(nullptr);
        if (has)
        {
            save->BeginChunk(Tag("SCPT"));
            CallStreamFunction("OnSave", [save] { ScriptSave::SetSaveStream(save); });
            save->EndChunk();
        }
    }

    save->BeginChunk(Tag("LIFS"));
    save->WriteInt(int32_t(m_Lifts.GetNumElements()));
    for (int32_t i = 0; i < m_Lifts.GetNumElements(); ++i)
        if (!GetLevelDoors()->SaveLift(m_Lifts[i], save))
            return false;
    save->EndChunk();

    if (m_AI != nullptr)
    {
        // A saved game without its AI is not one: a failed AI save fails the save, so the slot
        // keeps the game it held.
        save->BeginChunk(Tag("AIMR"));
        const bool aiSaved = m_AI->Save(save);
        save->EndChunk();
        if (!aiSaved)
        {
            LogWarning("WARNING: Failed to savestate ai");
            return false;
        }
    }
    if (m_PlayingCustomSounds.BeginIt != nullptr && g_sgSoundMgr != nullptr)
    {
        // Copied first: the sound thread frees records of sounds that end meanwhile.
        std::vector<CustomSound> playing;
        int32_t nextId = 0;
        {
            std::lock_guard<std::mutex> lock(m_CustomSoundLock);
            nextId = m_CustomSoundId;
            for (ListStruct* l = m_PlayingCustomSounds.BeginIt; l != nullptr; l = l->NextIt)
                playing.push_back(*static_cast<CustomSound*>(l));
        }
        save->BeginChunk(Tag("CMSD"));
        save->WriteDword(uint32_t(playing.size()));
        save->WriteInt(nextId);
        for (const CustomSound& sound : playing)
        {
            Vector3 position(0.0f, 0.0f, 0.0f);
            g_sgSoundMgr->GetEffectPosition(uint32_t(sound.handle), &position);
            save->WriteString(sound.name);
            save->WriteFloat(position.x);
            save->WriteFloat(position.y);
            save->WriteFloat(position.z);
            save->WriteInt(0); // the sound follows no saved object
            save->WriteFloat(g_sgSoundMgr->GetEffectPlayPosition(uint32_t(sound.handle)));
            save->WriteInt(sound.id);
        }
        save->EndChunk();
    }

    save->EndChunk();
    return true;
}

void Level::SaveEntities(ISave* save)
{
    // Every object marks what others refer to before any is written (a node a help pointer
    // follows saves the id it is found by).
    for (ListStructContainer* list : {&m_WeaponItems, &m_GeneralItems, &m_Actors})
        for (ListStruct* l = list->BeginIt; l != nullptr; l = l->NextIt)
            if (!LeftOutOfSaves(l))
                static_cast<ObjectClass*>(l)->PrepareSave();
    WriteObjectList(save, Tag("WPNS"), m_WeaponItems);
    WriteObjectList(save, Tag("ITMS"), m_GeneralItems);
    // The characters other than the players that have an AI actor say so in their records: the
    // restore makes an actor again for each of them before the AI reads its own record.
    const auto markBrains = [this](bool on) {
        for (ListStruct* l = m_Actors.BeginIt; l != nullptr; l = l->NextIt)
            if (BaseActor* actor = CharacterOfObject(static_cast<ObjectClass*>(l)))
            {
                const bool brain = on && m_AI != nullptr && !IsPlayerCharacterOf(*this, actor) &&
                                   m_AI->FindActor(EntityOfCharacter(actor)) != nullptr;
                Characters().SetHadAIActor(*actor, brain);
            }
    };
    markBrains(true);
    WriteObjectList(save, Tag("ACTR"), m_Actors);
    markBrains(false);
    // The doors and the body hides, each chunk only when something of its kind has state to keep.
    bool doorChanged = false;
    for (int32_t i = 0; i < m_Doors.GetNumElements() && !doorChanged; ++i)
        doorChanged = GetLevelDoors()->NeedsSave(m_Doors[i]);
    if (doorChanged)
    {
        save->BeginChunk(Tag("DOOR"));
        SaveDoors(save);
        save->EndChunk();
    }
    // Places exist only when the registered ones made them.
    ILevelBodyHides* hides = GetLevelBodyHides();
    const int32_t numHides = m_BodyHideObjects != nullptr && hides != nullptr ? m_NumBodyHideObjects : 0;
    bool hideUsed = false;
    for (int32_t i = 0; i < numHides && !hideUsed; ++i)
        hideUsed = m_BodyHideObjects[i] != nullptr && hides->IsOccupied(*m_BodyHideObjects[i]);
    if (hideUsed)
    {
        save->BeginChunk(Tag("BODH"));
        hides->Save(save, m_BodyHideObjects, numHides);
        save->EndChunk();
    }
}

// ---- restoring ------------------------------------------------------------------------------

bool Level::LoadState(ILoad* load)
{
    if (load == nullptr)
        return false;
    // The level's own chunk.
    if (!load->BeginChunk())
    {
        // A chunk whose size reaches past the file's end: the file was cut or its size changed.
        uint32_t error = 0;
        if (load->GetError(&error) && error == 3)
            LogWarning(
                "WARNING: Saved game's level chunk is cut short: its size reaches past the file's end");
        else
            LogWarning("WARNING: Saved game has no level chunk");
        return false;
    }
    if (load->GetChunkTag() != Tag("LEVL"))
    {
        LogWarning("WARNING: Saved game has no level chunk");
        return false;
    }
    int32_t version = 0;
    BufString<32, 0> name;
    if (!load->ReadInt(version) || !ReadText(load, name))
        return false;
    m_StateVersion = uint32_t(version);
    // The level of the saved game, rebuilt from its world file.
    m_Restoring = true;
    if (!IsValidLevelName(name.Get()) || !Load(name.Get(), true))
    {
        LogWarning("WARNING: Failed to load level %s", name.Get());
        return false;
    }
    return LoadStateValues(load);
}

bool Level::LoadStateValues(ILoad* load)
{
    // The header values.
    int32_t flags = 0, activeCamera = -1, returnCamera = -1, hudFlags = 0, tutorial = 0;
    int16_t actorCounter = 0;
    bool ok = load->ReadFloat(m_Time) && load->ReadFloat(m_TotalTime) && load->ReadInt(flags) &&
              load->ReadInt(m_PendingControlId) && load->ReadInt(m_PrevPlayerId) &&
              load->ReadInt(m_PlayerInitialForm) && load->ReadInt(activeCamera) && load->ReadInt(returnCamera);
    for (float& tint : m_ScreenTint)
        ok = ok && load->ReadFloat(tint);
    ok = ok && load->ReadFloat(m_ScreenTintTime) && load->ReadInt(hudFlags);
    for (uint16_t& counter : m_KillCounters)
        ok = ok && load->ReadShort(reinterpret_cast<int16_t&>(counter));
    for (uint16_t& limit : m_KillLimits)
        ok = ok && load->ReadShort(reinterpret_cast<int16_t&>(limit));
    ok = ok && load->ReadShort(actorCounter) && load->ReadInt(tutorial);
    if (!ok)
        return false;
    m_Flags = uint32_t(flags) & ~kFlagsClearedOnLoad;
    m_HudEffectFlags = uint32_t(hudFlags);
    m_TutorialNotifyMask = uint32_t(tutorial);
    if (const ILevelItems* items = GetLevelItems())
        items->SetWearFormCounter(uint16_t(actorCounter));

    // "WRLD", "MISS" and "ENTY" in this order.
    if (!load->BeginChunk() || load->GetChunkTag() != Tag("WRLD"))
        return false;
    if (m_World != nullptr)
        m_World->LoadState(load);
    load->EndChunk();

    if (!load->BeginChunk() || load->GetChunkTag() != Tag("MISS"))
        return false;
    uint32_t numTasks = 0;
    if (!load->ReadDword(numTasks) || numTasks > uint32_t(MAX_MISSION_TASKS) || !load->ReadBool(m_MissionEnded))
        return false;
    m_NumMissionTasks = 0;
    for (uint32_t i = 0; i < numTasks; ++i)
    {
        MissionTask& task = m_MissionTasks[i];
        if (!ReadText(load, task.name) || !ReadText(load, task.text) || !load->ReadInt(task.id) ||
            !load->ReadInt(task.flags))
            return false;
        m_NumMissionTasks = int32_t(i + 1);
    }
    load->EndChunk();

    if (!load->BeginChunk() || load->GetChunkTag() != Tag("ENTY"))
        return false;
    if (!LoadEntitys(load))
        return false;
    load->EndChunk();

    // The rest, by tag, until the level's chunk ends.
    int32_t numControls = 0;
    std::vector<uint8_t> aiState;
    bool resumeLookDoor = false;
    // The update list names objects that chunks after it may bring back (the lifts' "LIFS"): its
    // ids are looked up once every chunk is read.
    const bool updateListEmpty = m_UpdateEntitys.Size() == 0;
    bool updateListRead = false;
    std::vector<int32_t> updateIds;
    while (!load->IsChunkEnd())
    {
        if (!load->BeginChunk())
            return false;
        const uint32_t tag = load->GetChunkTag();
        switch (tag)
        {
        case Tag("AHDR"):
        {
            if (m_ActorHandlers.GetNumElements() != 0)
                ReportNotEmpty("m_ActorHandlers.Size()==0");
            bool maskRead = false;
            const int32_t mask = load->GetInt(&maskRead);
            m_ActionHandlerMask = maskRead ? uint32_t(mask) : 0xFFFFFFFFu;
            uint32_t count = 0;
            if (!load->ReadDword(count) || count >= 65535 || !CountFits(load, count, kMinHandlerRecord))
                return false;
            for (uint32_t i = 0; i < count; ++i)
            {
                ActorActionHandler handler;
                int32_t entityId = 0;
                if (!load->ReadInt(handler.kind) || !load->ReadInt(entityId) ||
                    !ReadText(load, handler.function, sizeof(handler.function)))
                    return false;
                handler.actor = CharacterOfObject(
                    static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(uint32_t(entityId))));
                if (handler.actor == nullptr)
                    LogWarning("WARNING: Entity action handler not found (0x%X)", uint32_t(entityId));
                m_ActorHandlers.Add(handler);
            }
            break;
        }
        case Tag("AIMR"):
        {
            // Kept and read once the level has its characters and their AI players back (below);
            // an empty chunk leaves the AI as the level's load made it.
            const uint32_t size = load->GetChunkSize();
            if (size == 0 || m_AI == nullptr)
                break;
            if (size > ILoad::kMaxChunkSize)
                return false;
            aiState.resize(size);
            if (!load->ReadBytes(aiState.data(), size))
                return false;
            break;
        }
        case Tag("CMSD"):
        {
            uint32_t count = 0;
            if (!load->ReadDword(count) || !load->ReadInt(m_CustomSoundId))
                return false;
            // The saved sounds are read and not started again: only the id counter is kept. A
            // record cut by the chunk's end is a failed read (the reader would go on into what
            // follows the chunk).
            uint64_t used = 8;
            if (!CountFits(load, count, kMinCustomSoundRecord))
                return false;
            for (uint32_t i = 0; i < count; ++i)
            {
                BufString<32, 0> effect;
                float position[3];
                int32_t source = 0, id = 0;
                float playPosition = 0.0f;
                if (!ReadText(load, effect) || !load->ReadFloat(position[0]) || !load->ReadFloat(position[1]) ||
                    !load->ReadFloat(position[2]) || !load->ReadInt(source) || !load->ReadFloat(playPosition) ||
                    !load->ReadInt(id))
                    return false;
                used += kMinCustomSoundRecord + std::strlen(effect.Get()) + 1;
                if (used > load->GetChunkSize())
                    return false;
            }
            break;
        }
        case Tag("CTAR"):
            if (!LoadCamera(load, m_TargetCamera))
                return false;
            m_TargetCamera.RegisterLoadPointer();
            break;
        case Tag("FCAM"):
            if (LoadCamera(load, m_FreeCamera))
                m_FreeCamera.RegisterLoadPointer();
            break;
        case Tag("FEXP"):
        {
            if (m_FusedExplosives.GetNumElements() != 0)
                ReportNotEmpty("m_FusedExplosives.Size()==0");
            if (m_FusedMines.GetNumElements() != 0)
                ReportNotEmpty("m_FusedMines.Size()==0");
            for (const bool mines : {false, true})
            {
                const char* what = mines ? "fused mine" : "fused explosives";
                uint32_t count = 0;
                if (!load->ReadDword(count) || !CountFits(load, count, 4))
                    return false;
                for (uint32_t i = 0; i < count; ++i)
                {
                    int32_t id = 0;
                    if (!load->ReadInt(id))
                        return false;
                    auto* object = static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(uint32_t(id)));
                    if (object == nullptr)
                    {
                        LogWarning("WARNING: Failed to find %s with pointerID(0x%X)", what, uint32_t(id));
                        continue;
                    }
                    // Only weapons are lit or armed; anything else is a broken file.
                    const ILevelItems* items = GetLevelItems();
                    BaseCombatWeapon* weapon =
                        object->GetClassID().SuperClassID() == kWeaponSuperClass && items != nullptr
                            ? items->WeaponOf(object)
                            : nullptr;
                    if (weapon == nullptr)
                    {
                        LogWarning("WARNING: Saved game refused: %s 0x%X is not a weapon", what, uint32_t(id));
                        return false;
                    }
                    if (mines && items->ClassOf(*weapon) != WeaponClasses::CLASS_MINE)
                    {
                        LogWarning("WARNING: Saved game refused: fused mine 0x%X is not a mine", uint32_t(id));
                        return false;
                    }
                    // A weapon listed twice (twice in the chunk, or a second chunk) is kept once: the
                    // list lets an exploded weapon go once, and a second entry would outlive it.
                    Array<BaseCombatWeapon*>& fused = mines ? m_FusedMines : m_FusedExplosives;
                    bool listed = false;
                    for (int32_t k = 0; k < fused.GetNumElements() && !listed; ++k)
                        listed = fused[k] == weapon;
                    if (listed)
                    {
                        LogWarning("WARNING: Saved game names %s 0x%X twice", what, uint32_t(id));
                        continue;
                    }
                    fused.Add(weapon);
                    // A smoke grenade's smoke goes on.
                    if (!mines && items->ClassOf(*weapon) == WeaponClasses::CLASS_SMOKEGRENADE)
                        items->StartSmoke(*weapon);
                }
            }
            break;
        }
        case Tag("LIFS"):
        {
            int32_t count = 0;
            if (!load->ReadInt(count))
                return false;
            for (int32_t i = 0; i < count && i < m_Lifts.GetNumElements(); ++i)
                if (!GetLevelDoors()->LoadLift(m_Lifts[i], load))
                    return false;
            break;
        }
        case Tag("PLYR"):
        {
            uint32_t count = 0, current = 0;
            int32_t playerId = 0;
            if (!load->ReadDword(count) || !load->ReadDword(current))
                return false;
            // The level has room for three controls; a file with more is broken.
            if (count > uint32_t(MAX_PLAYERS))
            {
                LogWarning("WARNING: Saved game has %u player controls", count);
                return false;
            }
            m_NumPlayers = int32_t(count);
            numControls = int32_t(count);
            m_CurrentControl = count == 0 ? 0 : int32_t(current >= count ? count - 1 : current);
            if (!load->ReadInt(playerId))
                return false;
            if (playerId != 0)
            {
                BaseActor* actor = CharacterOfObject(
                    static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(uint32_t(playerId))));
                if (actor == nullptr)
                    LogWarning("WARNING: Failed to find player actor pointer..");
                SetPlayerActor(actor);
            }
            for (int32_t i = 0; i < m_NumPlayers; ++i)
            {
                LevelControl& control = m_PlayerControls[i];
                if (!LoadControl(load, control))
                {
                    LogWarning("WARNING: Failed to load actorcontrol for player (%d)..", i);
                    return false;
                }
                control.RegisterLoadPointer();
                // The characters came back with "ENTY", their nodes filed in the world where
                // they have a model; the template goes only to a character whose node is in one.
                BaseActor* actor = CharacterOf(control.GetActor());
                INode* node = actor != nullptr ? Characters().NodeOf(*actor) : nullptr;
                if (node != nullptr && node->GetWorld() != nullptr)
                    Characters().SetPhysicsTemplate(*actor, "Player");
                int32_t hit = 0;
                if (!load->ReadInt(hit) || !load->ReadFloat(m_PlayerHits[i].timer) ||
                    !load->ReadFloat(m_PlayerHits[i].value))
                    return false;
                m_PlayerHits[i].hit = hit != 0;
            }
            break;
        }
        case Tag("SCPT"):
            CallStreamFunction("OnLoad", [load] { ScriptSave::SetLoadStream(load); });
            ScriptSave::ClearStreams();
            break;
        case Tag("STAT"):
            for (uint32_t& value : m_Statistics.values)
                if (!load->ReadDword(value))
                    return false;
            break;
        case Tag("TIMR"):
        {
            if (!m_Timers.Empty())
                ReportNotEmpty("m_Timers.Size()==0");
            uint32_t count = 0;
            if (!load->ReadDword(count) || !CountFits(load, count, kMinTimerRecord))
                return false;
            if (uint64_t(count) + m_Timers.Size() > MaxTimersFor(INLINE_TIMERS))
            {
                LogWarning("WARNING: Saved game refused: %u timers", count);
                return false;
            }
            if (!ReadTimers(load, count, m_Timers) || load->GetError(nullptr))
                return false;
            break;
        }
        case Tag("TRIG"):
            for (int32_t pass = 0; pass < 2; ++pass)
            {
                uint32_t count = 0;
                if (!load->ReadDword(count) || !CountFits(load, count, kMinNameRecord))
                    return false;
                for (uint32_t i = 0; i < count; ++i)
                {
                    BufString<32, 0> name;
                    if (!ReadText(load, name))
                        return false;
                    BaseTrigger* trigger = FindTrigger(name.Get());
                    if (trigger == nullptr)
                        LogWarning("WARNING: Saved trigger <%s> is not in the level", name.Get());
                    else if (pass == 0)
                        UnregisterTrigger(trigger);
                    else
                        trigger->Enable(false);
                }
                uint8_t mark = 0;
                if (!load->ReadChar(mark) || mark != 'f')
                {
                    LogWarning("WARNING: Saved triggers are broken");
                    return false;
                }
            }
            break;
        case Tag("UPDE"):
        {
            if (!updateListEmpty || updateListRead)
                ReportNotEmpty("m_UpdateEntitys.Size() == 0");
            updateListRead = true;
            uint32_t count = 0;
            if (!load->ReadDword(count) || !CountFits(load, count, 4))
                return false;
            const size_t first = updateIds.size();
            updateIds.resize(first + count);
            for (size_t i = first; i < updateIds.size(); ++i)
                if (!load->ReadInt(updateIds[i]))
                    return false;
            break;
        }
        case Tag("GEMH"):
        {
            int32_t helperVersion = 0;
            uint32_t count = 0;
            if (!load->ReadInt(helperVersion) || !load->ReadDword(count) || !CountFits(load, count, 8))
                return false;
            for (uint32_t i = 0; i < count; ++i)
            {
                int32_t id = 0;
                if (!load->ReadInt(id))
                    return false;
                GeomHelper* helper = FindClimbObject(uint32_t(id));
                if (helper == nullptr)
                {
                    int32_t rest = 0;
                    load->ReadInt(rest);
                    char text[8];
                    FourCCToString(uint32_t(id), text, sizeof(text));
                    LogWarning("WARNING: Failed to find geomhelper with id <%s,0x%X> for restore..", text, uint32_t(rest));
                    continue;
                }
                int16_t flags = 0, zero = 1;
                if (!load->ReadShort(flags) || !load->ReadShort(zero) || zero != 0)
                {
                    LogWarning("WARNING: Failed to restore geomhelpers..");
                    return false;
                }
                helper->m_Record.flags = uint16_t(flags);
            }
            break;
        }
        case Tag("LDOR"):
        {
            uint32_t kind = 0;
            ILevelKeyhole* keyhole = GetLevelKeyhole();
            if (keyhole == nullptr)
            {
                LogWarning("WARNING: No keyhole view to restore..");
                return false;
            }
            CameraObject& lookDoor = keyhole->View();
            if (!load->ReadDword(kind) || !lookDoor.LoadState(load))
                return false;
            lookDoor.RegisterLoadPointer();
            resumeLookDoor = kind == kCameraIdLookDoor;
            break;
        }
        case Tag("MAPP"):
            // A map state that does not fit this level's map leaves the map as loaded.
            if (m_Map == nullptr || !m_Map->LoadState(load))
                LogWarning("WARNING: Saved level map state is not restored..");
            break;
        default:
            break; // tags of later versions
        }
        load->EndChunk();
    }
    // The end of the level's chunk; the update list comes back.
    load->EndChunk();
    for (const int32_t id : updateIds)
    {
        auto* entity =
            dynamic_cast<BaseEntity*>(static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(uint32_t(id))));
        if (entity == nullptr)
            LogWarning("WARNING: Failed to find object pointer (0x%X) for update entitys..", uint32_t(id));
        else
            AddUpdateObject(entity);
    }
    // The controls reconnect to their characters once every object of the save is read.
    for (int32_t i = 0; i < numControls; ++i)
        m_PlayerControls[i].RestorePointers();
    // The AI's actors and players come back with their characters: each character that had an
    // actor when the game was saved gets one again, the player characters are the AI's players
    // again (as spawning made them), and then the AI reads its own state.
    if (m_AI != nullptr && !aiState.empty())
    {
        for (ListStruct* l = m_Actors.BeginIt; l != nullptr; l = l->NextIt)
        {
            BaseActor* actor = CharacterOfObject(static_cast<ObjectClass*>(l));
            if (actor == nullptr)
                continue;
            const ILevelCharacters& characters = Characters();
            if (!characters.HadAIActor(*actor))
                continue;
            characters.SetHadAIActor(*actor, false);
            if (IsPlayerCharacterOf(*this, actor))
                continue;
            characters.SetAIActor(*actor, m_AI->CreateActorFromKeys(EntityOfCharacter(actor), nullptr));
            if (characters.AIActorOf(*actor) == nullptr)
            {
                LogWarning("WARNING: Can't add %s to ai manager", characters.NameOf(*actor));
                return false;
            }
        }
    }
    if (m_AI != nullptr)
        for (int32_t i = 0; i < numControls; ++i)
            if (BaseActor* actor = CharacterOf(m_PlayerControls[i].GetActor()))
                LinkPlayerToAI(i, actor, m_AI->AddPlayer(EntityOfCharacter(actor), nullptr, false, false));
    if (m_AI != nullptr && !aiState.empty())
    {
        SavedChunkLoad aiLoad(Tag("AIMR"), std::move(aiState));
        if (!m_AI->Load(&aiLoad))
        {
            LogWarning("WARNING: Failed to loadstate ai");
            return false;
        }
    }
    // The current control is activated after the controls have their characters back: activating
    // a control finds its character through the restored pointer, and does nothing without it.
    if (m_CurrentControl >= 0 && m_CurrentControl < numControls)
    {
        m_PlayerControls[m_CurrentControl].RestoreControlState(true);
        // The restored player takes the keys again (the level that saved had routed them to him).
        m_PlayerControls[m_CurrentControl].ActivateInput(true);
    }

    // The cameras.
    const auto restoreCamera = [](int32_t id, CameraObject*& member, const char* warning) {
        if (id == -1)
        {
            member = nullptr;
            return;
        }
        auto* camera = dynamic_cast<CameraObject*>(static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(uint32_t(id))));
        if (camera == nullptr)
            LogWarning(warning, uint32_t(id));
        else
            member = camera;
    };
    restoreCamera(activeCamera, m_ActiveCamera, "WARNING: Failed to restore active camera ptr <0x%X>..");
    restoreCamera(returnCamera, m_ReturnCamera, "WARNING: Failed to restore safe active camera ptr");
    // A game saved without a view (or without a player) shows the current control's.
    if (m_ActiveCamera == nullptr && m_CurrentControl >= 0 && m_CurrentControl < MAX_PLAYERS)
        m_ActiveCamera = &m_PlayerControls[m_CurrentControl];
    if (resumeLookDoor)
        GetLevelKeyhole()->Resume(this);

    // The application reads the HUD's chunk after this one.
    m_Restoring = false;
    return true;
}

bool Level::LoadEntitys(ILoad* load)
{
    while (!load->IsChunkEnd())
    {
        if (!load->BeginChunk())
            return false;
        ListStructContainer* list = nullptr;
        const char* assertion = nullptr;
        switch (load->GetChunkTag())
        {
        case Tag("ACTR"):
            list = &m_Actors;
            assertion = "m_Actors.BeginIt==NULL";
            break;
        case Tag("ITMS"):
            list = &m_GeneralItems;
            assertion = "m_GeneralItems.BeginIt==NULL";
            break;
        case Tag("WPNS"):
            list = &m_WeaponItems;
            assertion = "m_WeaponItems.BeginIt==NULL";
            break;
        case Tag("DOOR"):
            if (!LoadDoors(load))
            {
                load->EndChunk();
                continue; // a broken record ends its chunk only
            }
            break;
        case Tag("BODH"):
            if (GetLevelBodyHides() == nullptr ||
                !GetLevelBodyHides()->Load(load, m_BodyHideObjects, m_BodyHideObjects != nullptr ? m_NumBodyHideObjects : 0))
            {
                load->EndChunk();
                continue; // a broken record ends its chunk only
            }
            break;
        default:
            break;
        }
        if (list != nullptr)
        {
            if (list->BeginIt != nullptr)
                ReportNotEmpty(assertion);
            ReadObjectList(load, this, *list); // a failed object ends its chunk only
        }
        load->EndChunk();
    }
    for (ListStructContainer* list : {&m_WeaponItems, &m_Actors, &m_GeneralItems})
        for (ListStruct* l = list->BeginIt; l != nullptr; l = l->NextIt)
            static_cast<ObjectClass*>(l)->RestorePointers();
    RestoreDoorPointers();
    if (ILevelBodyHides* hides = GetLevelBodyHides())
        hides->Restore(m_BodyHideObjects, m_BodyHideObjects != nullptr ? m_NumBodyHideObjects : 0);
    return true;
}

} // namespace Vesk::kavrel
