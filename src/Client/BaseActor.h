// Characters, as far as the game objects need them now: the character base with its template,
// name and model node, the cloth description reader of actor skins and templates, and the
// body-hide templates.
//
// Not yet: characters do not move, fight, animate or think; the cloth descriptions and the
// body-hide templates are not read. Each says so where it is asked for.
#pragma once

#include <cstdint>

#include "Client/BaseEntity.h"
#include "World/VmfNode.h"

namespace Vesk
{
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActorTemplate;

// A cloth description of a skin or a template.
class ClothInit
{
public:
    virtual ~ClothInit() = default;
};

struct ClothDescriptionReader
{
    // The cloth of the block, or null when it cannot be read. Not yet: cloth is not read, so the
    // result is null.
    static ClothInit* Read(const VScriptBlock* block);
};

class BaseActor : public BaseEntity
{
public:
    BaseActor();
    ~BaseActor() override;

    // Keeps the actor template and its name and loads its model into the node. False for a
    // template that is not an actor's and when the model does not load.
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    BaseClassTemplate* GetTemplate() const override;
    void Reset() override;

    BaseActorTemplate* GetActorTemplate() const { return m_Template; }
    VmfNode& GetModelNode() { return m_VmfNode; }

    BaseActorTemplate* m_Template = nullptr;
    uint8_t m_Health = 255;
    uint32_t m_StateFlags = 0;
    bool m_SwitchLocked = false; // a player character that control may not pass to

private:
    VmfNode m_VmfNode;
};

// The places where bodies can be hidden.
struct BaseBodyHide
{
    // Not yet: the body-hide templates are not read; false, said once in the log.
    static bool LoadTemplates(const char* fileName);
    static void ReleaseTemplates();
};

} // namespace Vesk::kavrel
