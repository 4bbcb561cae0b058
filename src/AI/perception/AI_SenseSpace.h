// The spatial index the sense machine keeps its vision-blocking boxes in: the level's Space
// stores sense objects by pointer in its tree and finds those a sight line crosses.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class SenseObject;

class ISenseSpace
{
public:
    // The node the object was put in, or -1 when its box lies outside the tree's root.
    virtual int32_t InsertSenseObject(SenseObject* object, const Box3& box) = 0;
    virtual void RemoveSenseObject(SenseObject* object, int32_t node) = 0;
    // The sense objects of the nodes whose ground rectangle the segment's projection meets, that
    // the test keeps (it gets the object and the box it was inserted with).
    using SenseObjectTest = bool (*)(const SenseObject* object, const Box3& box, const void* data);
    virtual int32_t FindSenseObjectsOnSegment(const Vector3& start, const Vector3& vector, SenseObject** out,
                                              int32_t maximum, SenseObjectTest test, const void* data) = 0;

protected:
    ~ISenseSpace() = default;
};

} // namespace Vesk::kavrel::ai
