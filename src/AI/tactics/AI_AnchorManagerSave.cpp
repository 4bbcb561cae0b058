// The anchor manager in a saved game: the parameter buffer in its save form, then one pass with
// each anchor's run-time state, the critical sections' holders and the event counters.
#include <cstdio>
#include <memory>
#include <new>

#include "AI/tactics/AI_AnchorManager.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Can't collide with a real index: GetAnchorIndex yields an int32_t, so the largest index written
// is 0x7FFFFFFF.
constexpr uint32_t NO_ANCHOR = 0xFFFFFFFFu;

AnchorManager* AnchorsOf(IManager* manager)
{
    // Null when the slot is empty or holds another class, so both callers test the result before
    // using it.
    return dynamic_cast<AnchorManager*>(GetComponentAt(manager, COMPONENT_ANCHOR_MANAGER));
}

// An anchor's run-time record, as a fire point keeps it: the mark 'd', whether there is one, and
// then its kind and body (level anchors carry none; only fire points make them).
bool SaveDynamicData(ISave* stream, const void* value, IManager* manager)
{
    using Item = utility::DynamicDataItem;
    // The serializer's text stays in this local buffer; the caller learns only whether the item
    // succeeded.
    char error[utility::SERIALIZER_ERROR_TEXT_SIZE] = {};
    IDynamicAnchorData* data = *static_cast<IDynamicAnchorData* const*>(value);
    return utility::SerializeAdapterObject<Item>::WriteFormat(stream, error) &&
           utility::SerializeAdapterObject<Item>::Write(stream, error, Item{&data}, manager, 0);
}

bool LoadDynamicData(ILoad* stream, void* value, IManager* manager)
{
    using Item = utility::DynamicDataItem;
    char error[utility::SERIALIZER_ERROR_TEXT_SIZE] = {};
    auto** data = static_cast<IDynamicAnchorData**>(value);
    *data = nullptr;
    // The item wraps the address of the caller's pointer, so what Read creates lands directly in
    // that variable.
    Item item{data};
    return utility::SerializeAdapterObject<Item>::ReadFormat(stream, error) &&
           utility::SerializeAdapterObject<Item>::Read(stream, error, item, manager, 0);
}

// Puts the pass into its error state, which ends the loading loops. A stream announcing 300 events
// against 255 gives "Bad size of fix array. 255 < 300".
void SetSizeError(utility::SerializerEx& pass, uint32_t capacity, uint32_t count)
{
    char text[64];
    std::snprintf(text, sizeof(text), "Bad size of fix array. %d < %d", int32_t(capacity), int32_t(count));
    pass.SetError(text);
}
} // namespace

namespace utility
{
bool SaveAnchorRef(ISave* stream, const void* value, IManager* manager)
{
    const Anchor* anchor = *static_cast<const Anchor* const*>(value);
    if (anchor == nullptr)
        return stream->WriteDword(NO_ANCHOR);
    const AnchorManager* anchors = AnchorsOf(manager);
    const int32_t index = anchors != nullptr ? anchors->GetAnchorIndex(anchor) : -1;
    // The sign test matters: -1 cast to uint32_t is 0xFFFFFFFF, the mark for no anchor. Without
    // it, an anchor foreign to this manager would be saved silently as none instead of failing.
    return index >= 0 && stream->WriteDword(uint32_t(index));
}

bool LoadAnchorRef(ILoad* stream, void* value, IManager* manager)
{
    Anchor*& anchor = *static_cast<Anchor**>(value);
    anchor = nullptr;
    uint32_t index = 0;
    if (!stream->ReadDword(index))
        return false;
    if (index == NO_ANCHOR)
        return true;
    const AnchorManager* anchors = AnchorsOf(manager);
    anchor = anchors != nullptr ? anchors->GetAnchor(int32_t(index)) : nullptr;
    // An index above INT32_MAX turns negative in the cast above, 0x80000000 becoming -2147483648,
    // so it is refused here whatever the lookup returned.
    return anchor != nullptr && index <= uint32_t(INT32_MAX);
}
} // namespace utility

bool AnchorManager::Save(ISave* stream)
{
    if (stream == nullptr || !stream->WriteDword(DATA_FORMAT) || !stream->WriteDword(0) ||
        !stream->WriteDword(m_dwDataSize))
        return false;
    if (m_dwDataSize != 0)
    {
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[m_dwDataSize]);
        if (block == nullptr)
            return false;
        uint8_t* end = StoreAnchors(block.get(), m_dwDataSize);
        // The size word is already in the stream and Load reads exactly that many bytes, so a
        // shorter or longer result would shift everything after it.
        VESK_ASSERT_TEXT(end != nullptr && uint32_t(end - block.get()) == m_dwDataSize,
                         "(rs - buffer) == m_dwDataSize");
        if (end == nullptr || !stream->WriteBytes(block.get(), m_dwDataSize))
            return false;
    }
    utility::SerializerEx pass(m_Manager);
    pass.Begin(nullptr, stream, utility::SerializerEx::BASE_VERSION, 0);
    // From here on, the order and type of each item must match Load, which reads them back in the
    // same sequence.
    pass.Save(int32_t(m_NumAnchors));
    for (int32_t i = 0; i < m_NumAnchors; ++i)
    {
        const Anchor& anchor = m_Anchors[i];
        pass.Save(anchor.GetId());
        pass.Save(anchor.GetFlags());
        IDynamicAnchorData* data = anchor.GetDynamicData();
        pass.SaveCustom(&data, SaveDynamicData);
        // No marker is written for the interval. Load asks the rebuilt anchor the same question to
        // know whether a float follows, so both sides must get the same answer.
        if (anchor.HasOwnNotifyTime())
            pass.Save(anchor.GetOwnNotifyTime());
    }
    pass.Save(NUM_CRITICAL_SECTIONS);
    for (uint32_t i = 0; i < NUM_CRITICAL_SECTIONS; ++i)
    {
        const Anchor* holder = m_Synchro.GetHolder(int32_t(i));
        pass.SaveCustom(&holder, utility::SaveAnchorRef);
    }
    pass.Save(NUM_EVENTS);
    for (uint32_t i = 0; i < NUM_EVENTS; ++i)
        pass.Save(m_Synchro.GetCounter(int32_t(i)));
    return !pass.HasError();
}

bool AnchorManager::Load(ILoad* stream)
{
    uint32_t format = 0, reserved = 0, size = 0;
    if (stream == nullptr || !stream->ReadDword(format) || !stream->ReadDword(reserved) || !stream->ReadDword(size))
        return false;
    if (size != 0)
    {
        const uint32_t left = stream->GetChunkSize();
        // Refuses an oversized count before memory is allocated for it: 5000 bytes announced with
        // 1200 in the chunk stops here. A chunk size of 0 skips the test.
        if (left != 0 && size > left)
        {
            LogWarning("WARNING: Saved anchor data of %u bytes in a chunk of %u", size, left);
            return false;
        }
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
        // The anchors must exist before the pass starts, since it writes state into m_Anchors and
        // resolves section holders by index into them.
        if (block == nullptr || !stream->ReadBytes(block.get(), size) || !LoadAnchors(block.get(), size, true))
            return false;
    }
    else
        Reset();

    utility::SerializerEx pass(m_Manager);
    pass.Begin(stream, nullptr, utility::SerializerEx::BASE_VERSION, 0);
    // The count and each id are compared with the anchors just rebuilt, so state can't be applied
    // to the wrong anchor.
    pass.Check(int32_t(m_NumAnchors));
    for (int32_t i = 0; i < m_NumAnchors && !pass.HasError(); ++i)
    {
        Anchor& anchor = m_Anchors[i];
        pass.Check(anchor.GetId());
        uint32_t flags = 0;
        pass.Load(flags);
        IDynamicAnchorData* data = nullptr;
        pass.LoadCustom(&data, LoadDynamicData);
        if (pass.HasError())
            break;
        // Whatever the stream holds, an element of m_Anchors stays marked as an anchor and never
        // as a fire point.
        anchor.SetFlags((flags | BaseAnchor::F_ANCHOR) & ~uint32_t(BaseAnchor::F_FIRE_POINT));
        anchor.SetDynamicData(data);
        if (anchor.HasOwnNotifyTime())
        {
            float interval = -1.0f;
            pass.Load(interval);
            anchor.SetNotifyTime(interval);
        }
    }
    uint32_t count = 0;
    pass.Load(count);
    // A smaller count is accepted, and the loop then touches only that many sections.
    if (!pass.HasError() && count > NUM_CRITICAL_SECTIONS)
        SetSizeError(pass, NUM_CRITICAL_SECTIONS, count);
    for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        Anchor* holder = nullptr;
        pass.LoadCustom(&holder, utility::LoadAnchorRef);
        m_Synchro.SetHolder(int32_t(i), holder);
    }
    count = 0;
    pass.Load(count);
    if (!pass.HasError() && count > NUM_EVENTS)
        SetSizeError(pass, NUM_EVENTS, count);
    for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        int32_t counter = 0;
        pass.Load(counter);
        // The error ends the loop, and the failure branch below resets the sections and counters,
        // so a negative count doesn't stay in use.
        if (counter < 0)
            pass.SetError("Loaded object is incorrect");
        m_Synchro.SetCounter(int32_t(i), counter);
    }
    if (pass.HasError())
    {
        m_Synchro.Reset();
        return false;
    }
    // Reached only after the whole pass has succeeded. Failing to enter the Space is just logged,
    // and the load still counts as successful.
    BindAnchors();
    if (!InsertAnchorsIntoSpace())
        LogWarning("WARNING: Can't add anchors to quadtree");
    return true;
}

} // namespace Vesk::kavrel::ai
