// The custom items of the AI save stream: handles that mean nothing in another run of the level
// (a room of the world, a zone or a disguise form of the zone manager, an animation of a model)
// travel as something stable: the room's persistent id, the zone's, form's or animation's name.
// Each writes a four-character tag first, so a load that lost its place in the stream fails at
// the next custom item instead of reading garbage into a handle. A value of -1 means none.
//
// They are handed to SerializerEx::SaveCustom / LoadCustom with a pointer to the int32_t value.
#pragma once

#include <cstdint>

#include "Animation/VmfAnimator.h"
#include "Core/BufString.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{
class IManager;
}

namespace Vesk::kavrel::ai::utility
{

inline constexpr uint32_t ROOM_REF_TAG = 0x41565754u;      // 'AVWT'
inline constexpr uint32_t ZONE_REF_TAG = 0x5A4F4E45u;      // 'ZONE'
inline constexpr uint32_t FORM_REF_TAG = 0x464F524Du;      // 'FORM'
inline constexpr uint32_t ANIMATION_REF_TAG = 0x44494E41u; // 'DINA'

// The rooms are saved with the manager's items, the zones and forms with the zone manager's.
// A room (an area handle of the level's world): the tag and its persistent id (-1 for none).
bool SaveRoomRef(ISave* save, const void* value, IManager* manager);
bool LoadRoomRef(ILoad* load, void* value, IManager* manager);
// A zone index of the zone manager: the tag, a presence bool and the zone's name.
bool SaveZoneRef(ISave* save, const void* value, IManager* manager);
bool LoadZoneRef(ILoad* load, void* value, IManager* manager);
// A form index of the zone manager: the tag, a presence bool and the form's name.
bool SaveFormRef(ISave* save, const void* value, IManager* manager);
bool LoadFormRef(ILoad* load, void* value, IManager* manager);

// The form the named items share: the tag, a presence bool and, when present, the name. The
// tag is checked on load.
bool ReadCustomTag(ILoad* load, uint32_t tag);
bool SaveNamedRef(ISave* save, uint32_t tag, int32_t value, const char* name);
bool LoadNamedRef(ILoad* load, uint32_t tag, bool& present, BufString<32, 0>& name);

// An animation index of a model's animator: the caller builds one around the animator that names
// the animations and the value, and hands the saver itself as the item's value.
struct AnimationRefSaver
{
    const VmfAnimator* Source = nullptr;
    int32_t* Value = nullptr;

    static bool Save(ISave* save, const void* saver, IManager* manager);
    static bool Load(ILoad* load, void* saver, IManager* manager);
};

} // namespace Vesk::kavrel::ai::utility
