// Game object classes. An object class is named by a 32-bit identifier: a two-letter super-class
// code (the family: actors, weapons, equipment ...) in the low half and a sub-class code (the kind
// inside the family) in the high half. Objects are never built by type: the factory registered
// for the super-class code allocates them. ObjectClass also fixes the save protocol every object
// shares: the class identifier, a save id that references to the object are written as, and the
// object's name. The level and its camera objects build on the class, so it is declared beside
// the level, and so is its code with the factory registry, through which the level makes the
// objects it reads without knowing their classes (Client/app/ObjectClass.cpp).
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Script/ScriptBinding.h"

class IFileStream;

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

// The game objects, their templates and the level.
namespace Vesk::kavrel
{

// A two-letter class code: the first letter in the high byte ("AC" is 0x4143).
constexpr uint16_t ClassCode(char first, char second)
{
    return uint16_t((uint16_t(uint8_t(first)) << 8) | uint8_t(second));
}

class ObjectClassID
{
public:
    constexpr ObjectClassID() = default;
    // The whole identifier: sub-class code * 65536 + super-class code.
    constexpr explicit ObjectClassID(uint32_t value) : m_Value(value) {}
    constexpr ObjectClassID(uint16_t superClass, uint16_t subClass)
        : m_Value(uint32_t(subClass) << 16 | superClass)
    {
    }

    constexpr uint16_t SuperClassID() const { return uint16_t(m_Value & 0xFFFF); }
    constexpr uint16_t SubClassID() const { return uint16_t(m_Value >> 16); }
    constexpr uint32_t GetValue() const { return m_Value; }

    constexpr bool operator==(const ObjectClassID& other) const { return m_Value == other.m_Value; }
    constexpr bool operator!=(const ObjectClassID& other) const { return m_Value != other.m_Value; }

private:
    uint32_t m_Value = 0;
};
static_assert(sizeof(ObjectClassID) == 4);

// Identifiers meaning "none" (a keyword that no template manager has).
inline constexpr ObjectClassID kNoClassID{0xFFFFFFFFu};

// Super-class codes of the families.
inline constexpr uint16_t BASEACTOR_SUPER_CLASSID = ClassCode('A', 'C');
inline constexpr uint16_t BASEWEAPON_SUPER_CLASSID = ClassCode('W', 'P');
inline constexpr uint16_t BASEEQUIPMENT_SUPER_CLASSID = ClassCode('E', 'Q');
inline constexpr uint16_t BASECONTAINER_SUPER_CLASSID = ClassCode('C', 'T');
inline constexpr uint16_t BASEMAGAZINE_SUPER_CLASSID = ClassCode('M', 'G');
inline constexpr uint16_t BASEAMBIENT_SUPER_CLASSID = ClassCode('A', 'M');
inline constexpr uint16_t BASEDOOR_SUPER_CLASSID = ClassCode('D', 'R');
inline constexpr uint16_t CAMERAOBJECT_SUPER_CLASSID = ClassCode('C', 'M');
inline constexpr uint16_t TAGPOINT_SUPER_CLASSID = 0x0010;

// Sub-class codes.
inline constexpr uint16_t BASEACTOR_SUB_CLASSID = 1; // every character
inline constexpr uint16_t EQUIPMENT_FOTOCAMERA = ClassCode('F', 'T');
inline constexpr uint16_t EQUIPMENT_THROWABLE = ClassCode('T', 'E');
inline constexpr uint16_t EQUIPMENT_CUSTOM = ClassCode('C', 'M');
inline constexpr uint16_t EQUIPMENT_HELPPOINTER = ClassCode('P', 'T');
inline constexpr uint16_t EQUIPMENT_USER = ClassCode('U', 'S');
inline constexpr uint16_t EQUIPMENT_WIRECUT = ClassCode('W', 'C');
inline constexpr uint16_t EQUIPMENT_WEARFORM = ClassCode('W', 'F');
inline constexpr uint16_t BODYHIDE_SUB_CLASSID = ClassCode('B', 'H');

// Whole identifiers.
inline constexpr ObjectClassID BASEACTOR_CLASS_ID{BASEACTOR_SUPER_CLASSID, BASEACTOR_SUB_CLASSID};
inline constexpr ObjectClassID BASEWEAPON_CLASS_ID{BASEWEAPON_SUPER_CLASSID, 0};
inline constexpr ObjectClassID BASEEQUIPMENT_CLASSID_WEARFORM{BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_WEARFORM};
inline constexpr ObjectClassID BASECONTAINER_CLASS_ID{BASECONTAINER_SUPER_CLASSID, 0};
inline constexpr ObjectClassID BASEMAGAZINE_CLASS_ID{BASEMAGAZINE_SUPER_CLASSID, 0};
inline constexpr ObjectClassID BASEBODYHIDE_CLASS_ID{BASEAMBIENT_SUPER_CLASSID, BODYHIDE_SUB_CLASSID};
inline constexpr ObjectClassID BASEDOOR_CLASS_ID{BASEDOOR_SUPER_CLASSID, 0};
inline constexpr ObjectClassID CAMERAOBJECT_CLASS_ID{CAMERAOBJECT_SUPER_CLASSID, 0};

// The global-object priority of the factories and of the template managers.
inline constexpr uint32_t kObjectFactoryPriority = 7;
inline constexpr uint32_t kTemplateManagerPriority = 5;

class ObjectClassFactory;

class ObjectClass : public ListStruct, public ILuaObject
{
public:
    static constexpr uint32_t kNameSize = 24;

    ObjectClass();
    ~ObjectClass() override;
    ObjectClass(const ObjectClass&) = delete;
    ObjectClass& operator=(const ObjectClass&) = delete;

    // Reads the object's body from a world-file object list; the base class cannot be loaded so.
    virtual bool LoadFromStream(IFileStream* stream, int32_t storeVersion);
    // Disposes of the object (pooled classes return it to their factory's pool).
    virtual void DeleteThis();
    // True when the identifier equals the object's as 32-bit values.
    virtual bool IsClassID(ObjectClassID id) const;
    // Takes the save id from the writer's pointer table, then writes the class identifier, the
    // save id and the name. Derived classes call the base first and append their own data.
    virtual bool SaveState(ISave* save);
    // Reads the save id and the name (not the class identifier: the chunk's reader has read it to
    // create the object). False when a read fails.
    virtual bool LoadState(ILoad* load);
    virtual void PrepareSave() {}
    // Turns the saved ids of the objects pointed to into pointers, after every object is loaded.
    virtual void RestorePointers() {}
    virtual void OnLevelLoaded() {}

    ObjectClassID GetClassID() const { return m_ClassID; }
    uint32_t GetSaveID() const { return m_SaveID; }
    const char* GetName() const { return m_Name; }
    // Copies at most 23 characters.
    void SetName(const char* name);

    // Registers the object under its loaded save id, for other objects' RestorePointers.
    void RegisterLoadPointer();
    // The id a reference to the object is saved as (0 for null); the same the object saves as
    // its own identity, whatever the order of writing.
    static uint32_t SaveIdOf(ISave* save, const ObjectClass* object);

    // An object of the identifier from its family's factory, or null.
    static ObjectClass* Create(ObjectClassID id);
    static ObjectClassFactory* FindFactory(ObjectClassID id);
    // Empties and deletes the factory registry (the factories themselves stay).
    static void FactoryClearAll();
    // Registers again the factories that an emptied registry lost and that still live (an
    // application started anew in the same process, as the tests do, found no factory at all).
    static void FactoryRestoreAll();

    ObjectClassID m_ClassID;
    uint32_t m_SaveID = 0;
    char m_Name[kNameSize];
};

class ObjectClassFactory
{
public:
    ObjectClassFactory() = default;
    // Removes the factory's registry entry when it is its own; deletes an emptied registry.
    virtual ~ObjectClassFactory();
    ObjectClassFactory(const ObjectClassFactory&) = delete;
    ObjectClassFactory& operator=(const ObjectClassFactory&) = delete;

    // A new (or pooled) object of the sub-class with its identifier set, or null when the
    // factory does not make that sub-class.
    virtual ObjectClass* Allocate(uint16_t subClass) = 0;
    virtual uint16_t GetSuperClassID() const = 0;

    // Called at the end of every concrete factory's constructor: the first factory of a
    // super-class code is kept, a second has no effect.
    void Register();
    // True while the registry holds this factory.
    bool IsRegistered() const;

private:
    static constexpr uint32_t kNotRegistered = 0xFFFFFFFFu;
    // The code the factory registered under (its destructor can no longer ask for it).
    uint32_t m_RegisteredCode = kNotRegistered;
};

} // namespace Vesk::kavrel
