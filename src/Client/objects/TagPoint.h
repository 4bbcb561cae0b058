// Tag points: named, oriented points the level designer placed in a level (the player spawn
// points among them). They come from the world file's tag-point list and are handed out by a
// pooling factory; the level keeps them in its tag-point list and finds them by name or kind.
#pragma once

#include <cstdint>

#include "Client/app/LevelTagPoints.h"
#include "Client/app/ObjectClass.h"
#include "Core/ItemArray.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"

namespace Vesk::kavrel
{

class TagPointFactory;

// The store version of the world file's tag-point list.
inline constexpr int32_t TAGPOINT_STORE_VERSION = 0x100;

class TagPoint : public ObjectClass
{
public:
    TagPoint() = default;

    // One entry's body (its sub-class code is read by the list reader): the name (at most 23
    // characters kept), the position and the rotation. False, reading nothing, for a store
    // version other than 256, and when the stream ends inside the entry.
    bool LoadFromStream(IFileStream* stream, int32_t storeVersion) override;
    // Gives the tag point back to the pool it came from.
    void DeleteThis() override;

    uint16_t GetKind() const { return m_ClassID.SubClassID(); }
    const Vector3& GetPosition() const { return m_Position; }
    const Quaternion& GetRotation() const { return m_Rotation; }

    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Quaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};

private:
    friend class TagPointFactory;
    TagPointFactory* m_Owner = nullptr;
};

// Hands out tag points from blocks of 64; the last freed one first. Its global object is built at
// start-up with the other factories.
class TagPointFactory : public ObjectClassFactory
{
public:
    static constexpr int32_t kBlockSize = 64;

    // Allocates the first block and registers the factory.
    TagPointFactory();
    ~TagPointFactory() override;

    // A tag point of the kind (never null; the pool grows when it is empty). It keeps the name,
    // position and rotation it had; LoadFromStream sets them.
    ObjectClass* Allocate(uint16_t subClass) override;
    uint16_t GetSuperClassID() const override { return TAGPOINT_SUPER_CLASSID; }
    void Release(TagPoint* tagPoint);

    size_t GetNumUnused() const { return m_Pool.GetNumUnused(); }
    size_t GetNumBlocks() const { return m_Pool.GetNumBlocks(); }

private:
    ItemDynamicArray<TagPoint> m_Pool{kBlockSize};
};

// Registers the tag points as the level reads them (Client/app/LevelTagPoints.h); the object
// model's start-up does it.
void RegisterLevelTagPoints();

} // namespace Vesk::kavrel
