// A tactical field as path finding and the tactical service use it: reference counted, locked
// around a use, asked for the value along a segment or at a point, and saved by its owner.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "Core/RefClass.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Manager;

class IField : public IEventReceiver, public RefClass
{
public:
    enum SaveType : uint32_t
    {
        SAVE_TYPE_TACTICAL_FIELD_ASYNC = 0,
    };

    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The value at the segment's midpoint times the factor: the extra cost of walking it.
    virtual float GetSegmentCost(const Vector3& from, const Vector3& to, float factor) = 0;
    // The value at the segment's midpoint.
    virtual float GetSegmentValue(const Vector3& from, const Vector3& to) = 0;
    virtual float GetValue(const Vector3& point) = 0;
    virtual uint32_t GetSaveType() const = 0;
    virtual bool Save(ISave* stream, Manager* manager) = 0;
    virtual bool Load(ILoad* stream, Manager* manager) = 0;

protected:
    ~IField() override = default;
};

// A component that makes fields: the path manager's loading asks it for a new field of a saved
// type (one reference, loaded next from the stream), or null when it makes no field of the type.
class IFieldMaker
{
public:
    virtual IField* NewField(uint32_t saveType) = 0;

protected:
    ~IFieldMaker() = default;
};

} // namespace Vesk::kavrel::ai
