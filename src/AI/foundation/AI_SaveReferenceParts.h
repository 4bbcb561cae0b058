// What the reference items' files share (AI_SaveReferences.h declares the items; each folder
// defines the items of its own objects): the error text, the component lookup, the head of a
// game-object reference and the vector fields of the message records.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel
{
class BaseEntity;
}

namespace Vesk::kavrel::ai::utility::saveparts
{

inline void SetText(char* error, const char* text)
{
    SafeStrCopy(error, text, SERIALIZER_ERROR_TEXT_SIZE);
}

// The component of a class id, as its class (null without a manager or of another class).
template <class C, class M> C* ComponentOf(M* manager, uint32_t id)
{
    return manager != nullptr ? dynamic_cast<C*>(manager->GetComponentSlot(id)) : nullptr;
}

// The flag byte of a reference: 0 or 1; false when it cannot be read or is another value.
inline bool ReadFlagByte(ILoad* load, uint8_t& flag)
{
    return load->ReadChar(flag);
}

// The head of a game-object reference: the flag byte and, for a present one, the save id. A
// failed flag read reports flagText, a failed id read idText (both may be empty); a flag other
// than 0 or 1 fails with an empty text. The slot is cleared once the flag is read.
template <class T>
bool ReadReferenceHead(ILoad* load, char* error, T*& slot, bool& present, uint32_t& id, const char* flagText,
                       const char* idText)
{
    uint8_t flag = 0;
    if (!ReadFlagByte(load, flag))
    {
        SetText(error, flagText);
        return false;
    }
    slot = nullptr;
    present = flag == 1;
    if (flag > 1)
        return false;
    if (present && !load->ReadDword(id))
    {
        SetText(error, idText);
        return false;
    }
    return true;
}

// Game entities (defined with the entity items): the id the writer gives an entity, the live
// entity a loaded id names (null for none), and whether an entity is of a class.
uint32_t SaveIdOf(ISave* save, const BaseEntity* entity);
BaseEntity* RegisteredEntity(uint32_t id);
bool HasClass(const BaseEntity* entity, uint32_t classId);

// Whether an actor reference's error text says the stream was read but the actor is not there
// (its character was not restored, or has no AI actor now).
bool IsActorNotFound(const char* error);

inline bool WriteVector(ISave* save, const Vector3& v)
{
    return save->WriteFloat(v.x) && save->WriteFloat(v.y) && save->WriteFloat(v.z);
}

inline bool ReadVector(ILoad* load, Vector3& v)
{
    return ReadFloatsInto(load, &v.x, 3);
}

} // namespace Vesk::kavrel::ai::utility::saveparts
