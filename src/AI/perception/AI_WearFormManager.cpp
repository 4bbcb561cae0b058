/*
 * Keeps one record for each wear form id, pairing the clothes with a zone manager form, and finds
 * records by linear search. All ways of registering end in Store, which updates a known id instead
 * of adding a second record. Records hold form indexes, but the save holds form names that Load
 * turns back into indexes. The zone manager's forms must therefore be in place before clothes are
 * registered by name or a save is loaded.
 */
#include "AI/perception/AI_WearFormManager.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t SAVE_VERSION = 0x1000;
// Written ahead of each form name; LoadNamedIndex refuses a stream with another tag here.
constexpr uint32_t FORM_TAG = 0x464F524Du; // 'FORM'

// A form reference: the form's name through the zone manager.
struct FormRef
{
    // Points at the caller's index, because LoadFormRef hands its result back through it.
    int32_t* form;
    ZoneManager* zones;
};

// A form of -1 is legal and is saved as an absent name. Any other index that yields no name fails
// the save, also when there is no zone manager.
bool SaveFormRef(ISave* s, const void* value, IManager*)
{
    const auto& ref = *static_cast<const FormRef*>(value);
    const char* name = *ref.form == -1 || ref.zones == nullptr ? nullptr : ref.zones->GetFormName(*ref.form);
    if (*ref.form != -1 && name == nullptr)
    {
        LogWarning("WARNING: can't find form name <0x%X>", uint32_t(*ref.form));
        return false;
    }
    return SaveNamedIndex(s, FORM_TAG, name);
}

// The form is set to -1 first, so an absent name and every failure leave it at -1.
bool LoadFormRef(ILoad* l, void* value, IManager*)
{
    auto& ref = *static_cast<FormRef*>(value);
    *ref.form = -1;
    bool present = false;
    BufString<32, 0> name;
    if (!LoadNamedIndex(l, FORM_TAG, present, name))
        return false;
    if (!present)
        return true;
    const int32_t form = ref.zones != nullptr ? ref.zones->GetFormId(name.Get()) : -1;
    if (form < 0)
    {
        LogPrintf("Can't find form: %s", name.Get());
        return false;
    }
    *ref.form = form;
    return true;
}
} // namespace

// Records keep the id signed, so it is cast back to unsigned for the comparison.
WearFormManager::WearForm* WearFormManager::Find(uint32_t wearFormId)
{
    for (uint32_t i = 0; i < m_Records.Size(); ++i)
        if (uint32_t(m_Records[i].wearFormId) == wearFormId)
            return &m_Records[i];
    return nullptr;
}

const WearFormManager::WearForm* WearFormManager::FindWearForm(uint32_t wearFormId) const
{
    VESK_ASSERT_TEXT(wearFormId != VESK_INVALID, "wearFormId != VESK_INVALID");
    // Find changes nothing; the cast just lets the const lookups share its loop.
    return const_cast<WearFormManager*>(this)->Find(wearFormId);
}

int32_t WearFormManager::GetZoneFormId(uint32_t wearFormId) const
{
    const WearForm* record = const_cast<WearFormManager*>(this)->Find(wearFormId);
    return record != nullptr ? record->zoneFormId : -1;
}

void WearFormManager::Store(const WearForm& record)
{
    // The last registration wins: 7 with form 2 and then 7 with form 5 leave one record, 7 with
    // form 5.
    if (WearForm* existing = Find(uint32_t(record.wearFormId)))
        existing->zoneFormId = record.zoneFormId;
    else
        m_Records.PushBack(record);
}

bool WearFormManager::RegisterWearForm(uint32_t wearFormId, int32_t zoneFormId)
{
    VESK_ASSERT_TEXT(wearFormId != VESK_INVALID, "formId != VESK_INVALID");
    VESK_ASSERT_TEXT(zoneFormId != -1, "zoneFormId != VESK_INVALID");
    if (wearFormId == VESK_INVALID || zoneFormId == -1)
        return false;
    Store(WearForm{int32_t(wearFormId), zoneFormId});
    return true;
}

bool WearFormManager::RegisterWearForm(uint32_t wearFormId, const char* zoneForm)
{
    VESK_ASSERT_TEXT(wearFormId != VESK_INVALID, "formId != VESK_INVALID");
    VESK_ASSERT_TEXT(zoneForm != nullptr, "zoneForm != NULL");
    if (wearFormId == VESK_INVALID || zoneForm == nullptr)
        return false;
    auto* zones = dynamic_cast<ZoneManager*>(GetComponentAt(m_Manager, ZoneManager::ClassId));
    // Without a zone manager every name counts as unknown. GetFormId compares case-sensitively, so
    // the spelling must match the script's.
    const int32_t form = zones != nullptr ? zones->GetFormId(zoneForm) : -1;
    if (form < 0)
    {
        LogPrintf("Can't find form %s", zoneForm);
        return false;
    }
    return RegisterWearForm(wearFormId, form);
}

// Does the work of RegisterWearForm, but a bad id or form is passed over without an assert or a
// result.
void WearFormManager::SetZoneFormId(uint32_t wearFormId, int32_t zoneFormId)
{
    // Clothes without an id, or no form, keep no record.
    if (wearFormId == VESK_INVALID || zoneFormId == -1)
        return;
    Store(WearForm{int32_t(wearFormId), zoneFormId});
}

bool WearFormManager::RegisterActor(Actor* actor)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    if (actor == nullptr)
        return false;
    int32_t form = actor->GetBodyForm();
    if (form == -1)
        form = actor->GetForm();
    if (form == -1)
        return false;
    const BaseCombatActor* character = actor->GetClientActor();
    VESK_ASSERT_TEXT(character != nullptr, "actor->GetBaseActor() != NULL");
    if (character == nullptr)
        return false;
    const uint32_t wearFormId = character->m_WearFormId;
    // A character's missing id is 0xFFFF, which the test for VESK_INVALID in RegisterWearForm is
    // not made for. Without this check all unidentified clothes would share the record 65535.
    if (wearFormId == INVALID_WEAR_FORM_16)
    {
        LogPrintf("Can't identify wearformId for actor: %s", actor->GetLogName());
        return false;
    }
    Store(WearForm{int32_t(wearFormId), form});
    return true;
}

bool WearFormManager::Save(ISave* stream)
{
    auto* zones = dynamic_cast<ZoneManager*>(GetComponentAt(m_Manager, ZoneManager::ClassId));
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    // The order is the count, then the id and the form reference of each record; Load has to read
    // it the same way.
    pass.Save(int32_t(m_Records.Size()));
    for (uint32_t i = 0; i < m_Records.Size() && !pass.HasError(); ++i)
    {
        // FormRef needs a writable pointer, so it gets a copy and the stored record stays out of
        // its reach.
        WearForm record = m_Records[i];
        pass.Save(uint32_t(record.wearFormId));
        FormRef ref{&record.zoneFormId, zones};
        pass.SaveCustom(&ref, SaveFormRef);
    }
    return !pass.HasError();
}

bool WearFormManager::Load(ILoad* stream)
{
    auto* zones = dynamic_cast<ZoneManager*>(GetComponentAt(m_Manager, ZoneManager::ClassId));
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    // The old records go only once Begin has accepted the stream. A failure after this point
    // leaves the records read so far.
    m_Records.Clear();
    int32_t count = 0;
    pass.Load(count);
    if (!pass.HasError() && count < 0)
        pass.SetError("Loaded object is incorrect");
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        uint32_t wearFormId = 0;
        int32_t zoneFormId = -1;
        pass.Load(wearFormId);
        if (pass.HasError())
            break;
        // A form name that is no form fails the pass; the clothes are kept without a form.
        FormRef ref{&zoneFormId, zones};
        pass.LoadCustom(&ref, LoadFormRef);
        // Store is called directly because RegisterWearForm and SetZoneFormId both turn away a
        // form of -1, and such clothes are to be kept here.
        Store(WearForm{int32_t(wearFormId), zoneFormId});
    }
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
