// The memory stream of the camera fuzz targets, with the object names' reads.
#pragma once

#include "AI/tests/AI_MemoryStreams.h"

namespace vfuzz
{

class CameraRecordLoad : public Vesk::kavrel::ai::test::MemoryLoad
{
public:
    using MemoryLoad::MemoryLoad;
    int32_t ReadCString(char* buffer, uint32_t size) override
    {
        uint32_t length = 0;
        if (!ReadDword(length))
            return -1;
        if (length == 0 || length > size)
            return int32_t(length);
        if (!ReadBytes(buffer, length))
            return -1;
        buffer[length - 1] = '\0';
        return 0;
    }
};

} // namespace vfuzz
