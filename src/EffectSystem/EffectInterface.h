// Effect definitions: what the effect manager loads from effect files and libraries, and what
// makes the instances. Each definition counts its live instances; it must outlive them.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Math/Vector4.h"

namespace Vesk
{

class IEffect;
class INode;

// Class identifiers of effect definitions: below EFFECT_CLASSID_COUNT; 1 is the standard effect.
inline constexpr uint32_t EFFECT_CLASSID_STD = 1;
inline constexpr uint32_t EFFECT_CLASSID_COUNT = 3;
// Kept characters of a definition's name (the field holds 24 with the terminating zero).
inline constexpr int32_t EFFECT_NAME_LENGTH = 23;
// The library tag of definitions loaded from single files.
inline constexpr int32_t EFFECT_TAG_FILE = -1;

class EffectInterface : public ListStruct
{
public:
    EffectInterface();
    EffectInterface(const EffectInterface&) = delete;
    EffectInterface& operator=(const EffectInterface&) = delete;

    // A new instance placed by the transform, or following the node when one is given; null when
    // none can be made.
    virtual IEffect* CreateEffect(const Matrix4* transform, INode* node) = 0;
    virtual void DeleteThis() { delete this; }
    virtual void AcquireResources() {}
    virtual void ReleaseResources() {}
    virtual void FreeCachedEmitters() {}
    virtual ~EffectInterface();
    // Reads the class data in [data, end); returns the position after it, or null when it cannot
    // be loaded.
    virtual const uint8_t* Load(const uint8_t* data, const uint8_t* end)
    {
        (void)data;
        (void)end;
        return nullptr;
    }
    virtual bool Query() { return false; }

    int32_t GetNumCreatedEffects() const { return m_NumCreatedEffects; }
    uint32_t GetClassID() const { return m_ClassID; }
    uint32_t GetID() const { return m_ID; }
    int32_t GetLibraryTag() const { return m_LibraryTag; }
    const char* GetName() const { return m_Name; }
    // Keeps at most EFFECT_NAME_LENGTH characters; null gives an empty name.
    void SetName(const char* name);

    uint32_t m_ClassID;
    uint32_t m_ID;
    int32_t m_LibraryTag;
    char m_Name[EFFECT_NAME_LENGTH + 1];
    int32_t m_NumCreatedEffects;
};

} // namespace Vesk
