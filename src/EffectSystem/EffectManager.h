// The effect manager: loads effect definitions from ".vef" files and "VEFL" libraries, makes
// effect instances by identifier or name, and keeps the level's particle clip boxes. The
// application makes the one manager (g_sgEffectMgr) at start-up, before any level.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/ListClass.h"
#include "Math/Vector4.h"

class IFileStream;

namespace Vesk
{

class EffectInterface;
class IEffect;
class INode;

// Makes a new empty definition for a class identifier.
using EffectCreatorFunc = EffectInterface* (*)(uint32_t classID, void* user);

// Particle clip sides at this coordinate or beyond (minimum sides) or at its negative or below
// (maximum sides) are open.
inline constexpr float EFFECT_CLIP_OPEN_SIDE = 1e6f;

// The folder the start-up loading scans.
inline constexpr const char* EFFECT_FOLDER = "Scripts\\Effects";

class EffectManager
{
public:
    // A box particles are kept inside; a side at 1e6 or beyond (-1e6 for maximum sides) is open.
    struct ParticleClip
    {
        uint32_t ID;
        const void* Owner;
        float Min[3];
        float Max[3];
        uint8_t Bounded;
    };

    EffectManager();
    ~EffectManager();
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // A new empty definition of the class, or null (with a warning for a class identifier of
    // EFFECT_CLASSID_COUNT or more).
    EffectInterface* CreateEffectClass(uint32_t classID);
    // Parses an effect file image of size bytes; every read stays inside the image. The name is
    // the definition's, the path the one messages give.
    EffectInterface* LoadEffect(const char* name, const void* image, uint32_t size, const char* path,
                                int32_t tag);
    // Loads a ".vef" file through the file system; its name is the file name without folders and
    // extension.
    EffectInterface* LoadEffectFile(const char* path, int32_t tag);
    // Loads every entry of an effect library read from the stream; returns the number loaded, or
    // -1 for an unknown library or a load block that cannot be had.
    int32_t LoadEffectLibrary(IFileStream* stream, int32_t tag, bool acquire);
    // The start-up loading: every ".vef" file of the folder (from the open "scripts.vfs" archive,
    // else from disk). Returns the number loaded.
    int32_t LoadEffectFolder(const char* folder = EFFECT_FOLDER);

    IEffect* CreateEffectByID(uint32_t id, const Matrix4* transform, INode* node);
    IEffect* CreateEffectByName(const char* name, const Matrix4* transform, INode* node);
    EffectInterface* FindDefinition(uint32_t id) const;
    EffectInterface* FindDefinitionByName(const char* name) const;
    int32_t GetNumDefinitions() const;
    void FreeCachedEmitters();
    // Removing a definition that still has live instances is refused with a warning (false).
    bool RemoveDefinitionByID(uint32_t id);
    bool RemoveDefinition(EffectInterface* definition);

    // Registers a creator of definitions for a class identifier; false for an identifier out of
    // range.
    bool SetCreator(uint32_t classID, EffectCreatorFunc creator, void* user);

    void AddParticleClip(const void* owner, uint32_t id, const float min[3], const float max[3]);
    void RemoveParticleClip(const void* owner, uint32_t id);
    // EFFECT_CLIP_ALL_OWNERS removes every clip.
    void RemoveParticleClips(const void* owner);
    int32_t GetNumParticleClips() const { return int32_t(m_ParticleClips.size()); }
    const ParticleClip& GetParticleClip(int32_t i) const { return m_ParticleClips[size_t(i)]; }

    bool ArePoolsReady() const { return m_PoolsReady; }

private:
    ListStructContainer m_Effects;
    struct Creator
    {
        EffectCreatorFunc Function;
        void* User;
    } m_Creators[3];
    bool m_PoolsReady;
    std::vector<ParticleClip> m_ParticleClips;
};

extern EffectManager* g_sgEffectMgr;

// The owner that RemoveParticleClips takes for every clip.
inline const void* const EFFECT_CLIP_ALL_OWNERS = reinterpret_cast<const void*>(~uintptr_t(0));

} // namespace Vesk
