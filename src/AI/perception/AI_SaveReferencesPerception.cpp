// The reference items of the AI save stream that name voice templates and zone elements (see
// AI_SaveReferences.h).
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/foundation/AI_SaveReferenceParts.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/perception/AI_SoundSystem.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai::utility
{

using namespace saveparts;

bool SerializeAdapterObject<VoiceTemplateRef>::Write(ISave* s, char*, const VoiceTemplateRef& v, IManager*, uint32_t)
{
    const VoiceTemplate* templ = *v.templ;
    return s->WriteBool(templ != nullptr) && (templ == nullptr || s->WriteString(templ->GetName()));
}
bool SerializeAdapterObject<VoiceTemplateRef>::Read(ILoad* l, char* error, VoiceTemplateRef& v, IManager* manager, uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, error, present, "Incorrect format"))
        return false;
    *v.templ = nullptr;
    if (!present)
        return true;
    BufString<32, 0> name;
    if (!l->ReadString(name))
        return false;
    auto* sounds = ComponentOf<sound::SoundSystem>(manager, COMPONENT_SOUND_SYSTEM);
    *v.templ = sounds != nullptr ? sounds->GetTemplate(name.Get()) : nullptr;
    if (*v.templ == nullptr)
        LogPrintf("Warning! Can't load sound template <%s>", name.Get());
    return true;
}

bool SerializeAdapterObject<ZoneElement>::Write(ISave* s, char* e, const ZoneElement& v, IManager* manager, uint32_t)
{
    if (!s->WriteDword(v.kind))
        return false;
    if (v.kind == 0)
        return SaveRoomRef(s, &v.value, manager);
    if (v.kind == 1)
        return s->WriteDword(uint32_t(v.value));
    // A zone holds rooms and words only: another kind is a broken invariant. Past the report the
    // item fails, so the record is not saved as one its load could not give back.
    VESK_ASSERT_TEXT(false, "NULL");
    SetText(e, "Incorrect format");
    return false;
}
bool SerializeAdapterObject<ZoneElement>::Read(ILoad* l, char* e, ZoneElement& v, IManager* manager, uint32_t)
{
    uint32_t kind = 0;
    if (!l->ReadDword(kind))
        return false;
    if (kind == 0)
    {
        int32_t room = -1;
        if (!LoadRoomRef(l, &room, manager))
            return false;
        v.kind = kind;
        v.value = room;
        return true;
    }
    if (kind == 1)
    {
        uint32_t word = 0;
        if (!l->ReadDword(word))
            return false;
        v.kind = kind;
        v.value = int32_t(word);
        return true;
    }
    // Any other kind comes from a damaged or foreign file: the item fails rather than taking a
    // kind no zone knows, and nothing after it is read.
    SetText(e, "Incorrect format");
    return false;
}

} // namespace Vesk::kavrel::ai::utility
