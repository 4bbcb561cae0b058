// Definitions of breakable models' break-ups, read from a VScript file: every "ExplosionObject"
// block of the root is one explosion model, a named list of "Part" blocks, each with its own model,
// placement, physics settings, forces and effects. Looked up by name without ASCII case.
#pragma once

#include <cstdint>

#include "Core/BufString.h"
#include "Core/RefClass.h"

namespace Vesk
{

class VScriptBlock;

class ExplosionDefines : public RefClass
{
public:
    enum : uint32_t
    {
        PART_PHYSICS_ENABLED = 1,
        PART_CAN_BE_FORCED = 2,
        PART_CAST_SHADOW = 4,
    };

    struct Part
    {
        BufString<32, 0> m_ModelName;
        uint32_t m_Flags = PART_PHYSICS_ENABLED;
        float m_ForceStrength = 0.0f;
        float m_Force[3] = {0.0f, 0.0f, 0.0f};
        int32_t m_FireEffect = -1;
        int32_t m_ExplosionEffect = -1;
        float m_Position[3] = {0.0f, 0.0f, 0.0f};
        float m_Rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        int32_t m_DestroyForce = 65535;
        BufString<32, 0> m_PhysicsMaterial{"Wood"};
        BufString<32, 0> m_PhysicsTemplate{"RigidBody"};
        BufString<32, 0> m_PhysicsShape{"Box"};
        float m_PhysicsWeight = 1.0f;
        float m_PhysicsMass = -1.0f;

        void Load(const VScriptBlock& block);
    };

    struct ExplosionModel
    {
        BufString<32, 0> m_Name;
        Part* m_Parts = nullptr;
        int32_t m_NumParts = 0;
        int32_t m_ExplodeForce = 16;
        uint32_t m_UniqueId = 0xffffffffu;

        ExplosionModel() = default;
        ~ExplosionModel();
        ExplosionModel(const ExplosionModel&) = delete;
        ExplosionModel& operator=(const ExplosionModel&) = delete;
        bool Load(const VScriptBlock& block);
    };

    ExplosionDefines() = default;
    ~ExplosionDefines() override;

    // Replaces the models with those of the file; false when the file cannot be read.
    bool Load(const char* path);
    // The same from a loaded block (the file's root).
    bool Load(const VScriptBlock& root);
    const ExplosionModel* Find(const char* name) const;
    void ClearAll();

    int32_t GetNumModels() const { return m_NumModels; }
    const ExplosionModel& GetModel(int32_t i) const { return m_Models[i]; }

private:
    ExplosionModel* m_Models = nullptr;
    int32_t m_NumModels = 0;
};

} // namespace Vesk
