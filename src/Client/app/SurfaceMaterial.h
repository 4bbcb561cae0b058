// Surface materials: what a surface of the world is made of, how bullets, sight and vehicles
// treat it and which sounds, effects and decals it makes. The materials are read once at start-up
// from "Scripts\Surfaces.veskvs"; "Scripts\TextureSurfaces.vesk" maps texture names to them, so
// that the collision data built from the world's geometry knows the material of every face.
// SurfaceDesc is a process-wide registry of static functions; it has no instances.
#pragma once

#include "Client/app/SoundManager.h"
#include "Core/BufString.h"

#include <cstdint>
#include <vector>

namespace Vesk
{
class NodePhysicsController;
class Texture;
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel
{

// A sound effect of the game's presets by name: first on the channel, then on any channel;
// SOUND_EFFECT_NONE when none has the name or there is no sound manager.
SoundEffectId FindGameSound(const char* name, uint32_t channel);

class SurfaceDesc
{
public:
    // Flags of a material.
    enum : uint32_t
    {
        SURFACE_VISION_THROUGH = 0x01,
        SURFACE_SHOOT_THROUGH = 0x02,
        SURFACE_VEHICLE_SKIP = 0x04,
        SURFACE_SCRIPT = 0x08,
        SURFACE_STAIR = 0x10,
    };

    // Walker kinds, the index of a material's step sounds.
    enum : int32_t
    {
        WALKER_PLAYER = 0,
        WALKER_PLAYER2 = 1,
        WALKER_MALE1 = 2,
        WALKER_MALE2 = 3,
        WALKER_WOMAN1 = 4,
        WALKER_NUM = 5,
    };

    static constexpr uint32_t kNameSize = 32;
    static constexpr uint32_t kNumBuckets = 32;
    static constexpr uint32_t kReservedContainers = 8;

    struct Material
    {
        Material() = default;
        ~Material();
        Material(const Material&) = delete;
        Material& operator=(const Material&) = delete;

        // 0 the bullet-hit decal, 1 the grenade decal: the texture, created through the render
        // server on the first call; null for another kind or an empty decal name. A texture that
        // cannot be created clears the name, so that no later call tries again.
        Texture* GetDecalTexture(int32_t kind);

        const char* m_PhysicsMaterialName = nullptr; // the text of m_PhysicsMaterialString, or null
        const char* m_PhysicsSoundTag = nullptr;     // the text of m_PhysicsSoundTagString, or null
        // The world physics manager's material of that name: set by the level that loads first.
        void* m_PhysicsMaterial = nullptr;
        char m_Name[kNameSize] = {};
        int32_t m_SurfaceType = 0;
        // The bullet-hit effect: a definition of the effect manager (EffectInterface), or null.
        void* m_BulletHitEffect = nullptr;
        BufString<32, 0> m_BulletHitDecal;
        Texture* m_BulletHitDecalTexture = nullptr;
        float m_BulletHitDecalSize = 1.0f;
        SoundEffectId m_BulletDropSound = SOUND_EFFECT_NONE;
        SoundEffectId m_BulletHitSound = SOUND_EFFECT_NONE;
        BufString<32, 0> m_GrenadeDecal;
        Texture* m_GrenadeDecalTexture = nullptr;
        float m_PenetrationPower = 100000000.0f;
        float m_PenetrationDistance = 0.0f;
        float m_PenetrationScale = 0.5f;
        SoundEffectId m_StepSounds[WALKER_NUM] = {SOUND_EFFECT_NONE, SOUND_EFFECT_NONE, SOUND_EFFECT_NONE,
                                                  SOUND_EFFECT_NONE, SOUND_EFFECT_NONE};
        SoundEffectId m_BodyFallSound = SOUND_EFFECT_NONE;
        SoundEffectId m_LayMoveSound = SOUND_EFFECT_NONE;
        SoundEffectId m_KnifeHitSound = SOUND_EFFECT_NONE;
        SoundEffectId m_PlayerJumpSound = SOUND_EFFECT_NONE;
        uint32_t m_Flags = 0;
        float m_PhysicsSlip = 0.5f;
        float m_PhysicsNoise = 0.0f;
        int32_t m_VehicleSlippery = -1;
        int32_t m_VehicleDrives = -1;
        BufString<32, 0> m_PhysicsMaterialString;
        BufString<32, 0> m_PhysicsSoundTagString;
    };

    // The materials of one loaded file.
    struct MaterialContainer
    {
        explicit MaterialContainer(uint32_t count);
        ~MaterialContainer();
        MaterialContainer(const MaterialContainer&) = delete;
        MaterialContainer& operator=(const MaterialContainer&) = delete;

        Material* m_Materials;
        uint32_t m_NumMaterials;
    };

    // A line of the texture table.
    struct TextureEntry
    {
        TextureEntry* m_Next = nullptr;
        TextureEntry* m_Prev = nullptr;
        BufString<32, 0> m_Name;
        Material* m_Material = nullptr;
        int32_t m_RayPixel = 0;
    };

    SurfaceDesc() = delete;

    // Reserves the container list and installs the material and texture resolvers into the
    // collision module and the surface hooks of the world's physics.
    static void Initialize();
    // Loads a compiled VScript file and its materials: the new container, or null (nothing
    // loaded) when the file cannot be read or has no "SurfaceMaterial" block.
    static MaterialContainer* LoadSurfacesFile(const char* path);
    static MaterialContainer* LoadSurfaces(const VScriptBlock* block);
    // Reads the texture table (lines "texture word material [<options>]"); false when the file
    // cannot be read or has no line. A table loaded before is replaced.
    static bool LoadTexturesDesc(const char* path);

    static Material* FindMaterial(const char* name);
    // The material of a texture name (options in angle brackets after it are cut off) and its
    // "raypixel" value in rayPixel (0 when the name is not in the table).
    static Material* FindTextureSurface(const char* textureName, int32_t* rayPixel);
    static Material* GetDefaultSurface() { return s_DefaultSurface; }
    // The loaded material a surface value (Collision/SurfaceValues.h) stands for; null for none
    // or for a material no longer loaded.
    static Material* FromSurfaceValue(uint32_t value);
    // Every material of every container, in container order; built on the first call after a load.
    static Material** GetSurfaces();
    static uint32_t GetNumSurfaces();

    // Deletes every material; the texture table, whose lines point to them, is emptied too.
    static void RemoveAllSurfaces();
    static void Shut();

    // "SurfaceType" names ("Metal" 1 .. "MetalGrate" 21, "Snow" the same as "Ice"); 0 for a
    // null name or a name outside the table.
    static int32_t GetSurfaceType(const char* name);
    // "Player" 0, "Player2" 1, "Male1" 2, "Male2" 3, "Woman1" 4; any other name 2.
    static int32_t GetWalkerKind(const char* name);
    // The texture table's bucket of a name.
    static uint32_t HashTextureName(const char* name);

    static uint32_t GetNumTextureDesc() { return s_NumTextureDesc; }

private:
    static void ReadMaterial(Material& m, const VScriptBlock* block);
    static bool ParseTextureOptions(TextureEntry& entry, const char* options, const char* file);
    static void FreeTextureTable();
    static void* ResolveMaterial(const char* name);
    static void* ResolveTexture(const char* textureName, int32_t* rayPixel);
    // The world physics' hooks (World/SurfacePhysics.h).
    static const char* SoundTagOf(const void* surface);
    static void* PhysicsMaterialOf(const void* surface);
    static void BindPhysicsMaterials(void* (*resolve)(const char* name));

    static std::vector<MaterialContainer*> s_Containers;
    static Material* s_DefaultSurface;
    static Material** s_AllSurfaces;
    static uint32_t s_NumAllSurfaces;
    static TextureEntry* s_TextureDesc;
    static uint32_t s_NumTextureDesc;
    static TextureEntry* s_Buckets[kNumBuckets];
};

// The surface a character's collider stands on: null while it stands on no ground, the default
// surface when its ground names none of the loaded materials.
const SurfaceDesc::Material* GroundSurfaceOf(const NodePhysicsController& collider);

} // namespace Vesk::kavrel
