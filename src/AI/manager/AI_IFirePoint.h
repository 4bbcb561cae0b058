// What an anchor of the fire-point kind asks of its fire-point class: the anchor operations it
// forwards, the target checks, the configuration and the class's names. The tactics make the
// classes (BaseFirePoint, ComplexFirePoint) and place the fire points that use them.
#pragma once

#include <cstdint>

#include "AI/manager/AI_Anchor.h"
#include "Core/BufString.h"

namespace Vesk
{
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Object;

// A fire point class; Create is the tactics' (AI_FirePointClass.cpp).
class IFirePoint : public IAnchorInterface
{
public:
    // "BaseFirePoint" or "ComplexFirePoint" (any case) with the class id; null for another name.
    static IFirePoint* Create(const char* className, uint32_t classId);

    explicit IFirePoint(uint32_t classId) : m_ClassId(classId) {}
    ~IFirePoint() override = default;

    virtual int32_t CheckTarget(const BaseAnchor* pnt, Object* target) const = 0;
    // Reads the parameters of a block; a key that is absent keeps its value.
    virtual bool LoadConfig(const VScriptBlock* block) = 0;
    virtual int32_t CheckGeometry(const BaseAnchor* pnt, Object* target) const = 0;
    virtual int32_t CheckMemory(const BaseAnchor* pnt, Object* target) const = 0;

    // The anchor class of the fire points of this class ("AnchorId"), 0xFFFFFFFF until set.
    uint32_t GetAnchorClassId() const { return m_AnchorClassId; }
    uint32_t GetClassId() const { return m_ClassId; }
    const char* GetName() const { return m_Name.Get(); }
    void SetName(const char* name) { m_Name = name != nullptr ? name : ""; }

protected:
    uint32_t m_AnchorClassId = 0xFFFFFFFFu;
    uint32_t m_ClassId;
    BufString<32, 0> m_Name;
};

} // namespace Vesk::kavrel::ai
