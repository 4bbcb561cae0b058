// Tag points and their pooling factory.
#include "Client/objects/TagPoint.h"

#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

// After a false result the name may already be overwritten, but position and rotation are still
// the old ones, since they are set last.
bool TagPoint::LoadFromStream(IFileStream* stream, int32_t storeVersion)
{
    if (storeVersion != TAGPOINT_STORE_VERSION)
    {
        LogWarning("WARNING: Invalid store version of tagpoint 0x%X", unsigned(storeVersion));
        return false;
    }
    if (stream == nullptr)
        return false;
    uint16_t length = 0;
    const uint32_t start = stream->Tell();
    if (stream->Read(&length, sizeof(length)) == 0)
        return false;
    // The length was read only to know where the name must end; SizedString reads it again itself,
    // so the stream goes back to the start.
    stream->Seek(int32_t(start), 0);
    // A longer name keeps its first 23 characters; the rest of it is skipped.
    TWorldRead::SizedString(stream, m_Name, kNameSize);
    // A name of 30 characters must end 2 + 30 = 32 bytes after the start, though only 23 are kept.
    // Any other place means the name was cut short.
    if (stream->Tell() != start + sizeof(length) + length)
        return false;
    // Three floats of position, then four of rotation with w last.
    float values[7];
    if (stream->Read(values, sizeof(values)) == 0)
        return false;
    m_Position = Vector3(values[0], values[1], values[2]);
    m_Rotation = Quaternion(values[3], values[4], values[5], values[6]);
    return true;
}

void TagPoint::DeleteThis()
{
    // A point that no factory handed out has no owner and is left as it is.
    if (m_Owner != nullptr)
        m_Owner->Release(this);
}

namespace
{

// The tag points' factory, a global object of the program beside their code.
GlobalObjectWrapper<TagPointFactory, kObjectFactoryPriority> g_TagPointFactory(GlobalObjectCategory{
    "Client:ItemFactory"});

} // namespace

TagPointFactory::TagPointFactory()
{
    m_Pool.Grow();
    Register();
}

TagPointFactory::~TagPointFactory() = default;

ObjectClass* TagPointFactory::Allocate(uint16_t subClass)
{
    TagPoint* point = m_Pool.Take();
    // Pooled points are reused, so class, owner and list links are set afresh; old links would
    // still lead to neighbours in a former list.
    point->m_ClassID = ObjectClassID(TAGPOINT_SUPER_CLASSID, subClass);
    point->m_Owner = this;
    point->PrevIt = point->NextIt = nullptr;
    return point;
}

void TagPointFactory::Release(TagPoint* tagPoint)
{
    if (tagPoint != nullptr)
        m_Pool.Release(tagPoint);
}

} // namespace Vesk::kavrel
