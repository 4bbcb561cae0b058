// What the actors ask of the sound types (the sound type manager implements it, in its slot of
// the manager): the name of a type for the memory's texts, and a type's priority for the choice
// of the sound a guard reacts to.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class ISoundTypes
{
public:
    // The name of a sound type index; "" past the names.
    virtual const char* GetSoundTypeName(uint32_t index) const = 0;
    // The priority of a sound type index; an index without a description ranks as the default
    // description.
    virtual int32_t GetSoundPriority(int32_t index) const = 0;

protected:
    ~ISoundTypes() = default;
};

} // namespace Vesk::kavrel::ai
