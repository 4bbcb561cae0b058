// The custom items of the AI save stream (see AI_CustomSaver.h): the named items' common form and
// the animation item. The rooms, zones and forms are saved with the components that name them.
#include "AI/foundation/AI_CustomSaver.h"

#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"

namespace Vesk::kavrel::ai::utility
{

// The tag is consumed from the stream even when it differs, so after a false the load has to be
// given up; the item cannot be retried under another tag.
bool ReadCustomTag(ILoad* load, uint32_t tag)
{
    uint32_t read = 0;
    return load->ReadDword(read) && read == tag;
}

// Only the presence flag is stored, not the number: value 7 with name "walk" writes the tag, true
// and "walk", while -1 writes the tag and false and leaves name unused.
bool SaveNamedRef(ISave* save, uint32_t tag, int32_t value, const char* name)
{
    if (!save->WriteDword(tag) || !save->WriteBool(value != -1))
        return false;
    return value == -1 || save->WriteString(name);
}

// The reads are chained in stream order, each running only if the one before succeeded. With
// present false, name keeps what it held, so callers must look at present first.
bool LoadNamedRef(ILoad* load, uint32_t tag, bool& present, BufString<32, 0>& name)
{
    return ReadCustomTag(load, tag) && load->ReadBool(present) && (!present || load->ReadString(name));
}

bool AnimationRefSaver::Save(ISave* save, const void* saver, IManager*)
{
    const auto& self = *static_cast<const AnimationRefSaver*>(saver);
    VESK_ASSERT_TEXT(self.Source != nullptr, "Source != NULL");
    if (self.Source == nullptr || self.Value == nullptr)
        return false;
    const int32_t index = *self.Value;
    if (!save->WriteDword(ANIMATION_REF_TAG) || !save->WriteBool(index != -1))
        return false;
    if (index == -1)
        return true;
    // GetAnimation needs an index in range, so with 10 animations both 10 and -2 stop here.
    const bool inRange = index >= 0 && index < self.Source->GetNumAnims();
    VESK_ASSERT_TEXT(inRange, "i >= 0 && i < m_NumAnims");
    if (!inRange)
        return false;
    return save->WriteString(self.Source->GetAnimation(index).m_Name);
}

bool AnimationRefSaver::Load(ILoad* load, void* saver, IManager*)
{
    auto& self = *static_cast<AnimationRefSaver*>(saver);
    VESK_ASSERT_TEXT(self.Source != nullptr, "Source != NULL");
    if (self.Source == nullptr || self.Value == nullptr)
        return false;
    bool present = false;
    BufString<32, 0> name;
    if (!LoadNamedRef(load, ANIMATION_REF_TAG, present, name))
        return false;
    if (!present)
    {
        *self.Value = -1;
        return true;
    }
    // The name is looked up again because the index may differ in this run. An unknown name fails
    // and leaves *Value as it was.
    const int32_t found = self.Source->FindAnimation(name.Get());
    if (found == -1)
        return false;
    *self.Value = found;
    return true;
}

} // namespace Vesk::kavrel::ai::utility
