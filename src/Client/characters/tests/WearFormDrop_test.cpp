// The clothes a character leaves: its template's wear form made by the level beside it on the
// floor (or where it is told), a travelling lift told to take it along, and a guard's clothes
// taken leaving the taker's old ones there, describing what he wore.
#include "Client/tests/ItemTestSupport.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseLift.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/tests/WalkerTemplate.h"

namespace Vesk::kavrel
{
namespace
{

class WearFormDrop : public test::ItemTest
{
protected:
    void SetUp() override
    {
        test::ItemTest::SetUp();
        Vesk::test::AddDemoFigureFiles([this](const char* path, const writers::Bytes& bytes)
                                       { AddFile(path, bytes); });
        ASSERT_TRUE(Vesk::test::SetUpWalkerTemplate(m_Walker));
        m_Walker.m_Wearform = "Wear:Guard";
        BaseActorTemplate::ActorSkin clothes;
        clothes.m_Name = "Guard";
        clothes.m_Model = writers::kDemoFigureModelPath;
        m_Walker.m_Skins.push_back(clothes);
        ASSERT_TRUE(Vesk::test::SetUpWalkerTemplate(m_Guard, "Guard"));
        m_Guard.m_NudeSkin.m_Name = "Nude";
        m_Guard.m_NudeSkin.m_Model = writers::kDemoFigureModelPath;
        m_Guard.m_HasNudeSkin = true;
        // A floor at height 2 under every downward ray; nothing stands in the way sideways.
        m_World->m_Trace.m_Ground = [](const Vector3&) {
            return test::GroundTrace::Ground{2.0f, Vector3(0, 1, 0)};
        };
    }
    void TearDown() override
    {
        // The characters go before the level and the models: their nodes leave its world first.
        for (BaseCombatActor* actor : {m_One.get(), m_Two.get()})
            if (IWorld* world = actor->GetModelNode().GetWorld())
                world->RemoveNode(&actor->GetModelNode());
        m_One.reset();
        m_Two.reset();
        for (BaseActorTemplate* t : {&m_Walker, &m_Guard})
        {
            if (t->m_StateMachine != nullptr)
                t->m_StateMachine->Release();
            t->m_StateMachine = nullptr;
        }
        test::ItemTest::TearDown();
    }
    void Place(BaseCombatActor& actor, BaseActorTemplate& t, const Vector3& at)
    {
        ItemInitParams params;
        params.m_Position = at;
        ASSERT_TRUE(actor.Initialize(level.get(), &params, &t));
    }

    std::vector<BaseWearForm*> Forms() const
    {
        std::vector<BaseWearForm*> out;
        for (ListStruct* l = level->m_GeneralItems.BeginIt; l != nullptr; l = l->NextIt)
            if (auto* item = dynamic_cast<BaseWearForm*>(static_cast<ObjectClass*>(l)))
                out.push_back(item);
        return out;
    }

    BaseActorTemplate m_Walker;
    BaseActorTemplate m_Guard;
    std::unique_ptr<BaseCombatActor> m_One = std::make_unique<BaseCombatActor>();
    std::unique_ptr<BaseCombatActor> m_Two = std::make_unique<BaseCombatActor>();
};

TEST_F(WearFormDrop, TheWearFormLiesBesideTheCharacterOnTheFloorOrWhereItIsPut)
{
    BaseCombatActor& actor = *m_One;
    Place(actor, m_Walker, Vector3(10.0f, 0.0f, 0.0f));
    auto* lift = new BaseLift(); // the level's to delete
    lift->m_Level = level.get();
    lift->m_State = BaseLift::STATE_MOVING;
    level->m_Lifts.Add(lift);

    auto* form = dynamic_cast<BaseWearForm*>(actor.DropWearForm(nullptr));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(level->HasItem(form));
    // 5 up, 5 along the node's first axis, then down onto the floor.
    const Vector3 at = form->GetModelNode().m_Position;
    EXPECT_FLOAT_EQ(at.x, 15.0f);
    EXPECT_FLOAT_EQ(at.y, 2.0f);
    EXPECT_FLOAT_EQ(at.z, 0.0f);
    EXPECT_NE(lift->m_Flags & BaseLift::F_RIDERSMARKED, 0) << "the travelling lift collects its riders";

    const Vector3 given(3.0f, 4.0f, 5.0f);
    auto* put = dynamic_cast<BaseWearForm*>(actor.DropWearForm(&given));
    ASSERT_NE(put, nullptr);
    EXPECT_FLOAT_EQ(put->GetModelNode().m_Position.y, 4.0f) << "a given place is taken as it is";

    // No floor within 20 below: 5 lower than the way's end.
    m_World->m_Trace.m_Ground = nullptr;
    auto* floating = dynamic_cast<BaseWearForm*>(actor.DropWearForm(nullptr));
    ASSERT_NE(floating, nullptr);
    EXPECT_FLOAT_EQ(floating->GetModelNode().m_Position.y, 0.0f);
}

TEST_F(WearFormDrop, TakingAGuardsClothesLeavesTheTakersOnTheFloor)
{
    BaseCombatActor& taker = *m_One;
    BaseCombatActor& guard = *m_Two;
    Place(taker, m_Walker, Vector3(0.0f, 0.0f, 0.0f));
    Place(guard, m_Guard, Vector3(0.0f, 0.0f, 20.0f));
    taker.m_WearFormId = 11;
    taker.m_ActorTypeId = 1;
    const uint32_t worn = taker.GetModelNode().m_Model.GetEnabledMask();
    const size_t before = Forms().size();
    ASSERT_TRUE(taker.ApplyClothesChange(&guard, nullptr));
    EXPECT_EQ(taker.GetSkinNumber(), 0);
    EXPECT_EQ(guard.GetSkinNumber(), -2);
    const std::vector<BaseWearForm*> forms = Forms();
    ASSERT_EQ(forms.size(), before + 1);
    BaseWearForm* left = forms.back();
    EXPECT_EQ(left->m_SourceTemplate, &m_Walker);
    EXPECT_EQ(left->m_SourceSkin, BaseWearForm::kNoSkin) << "the template's own model";
    EXPECT_EQ(left->m_FormId, 11);
    EXPECT_EQ(left->m_ActorKind, 1);
    EXPECT_EQ(left->m_MeshMask, worn);
    EXPECT_FLOAT_EQ(left->GetModelNode().m_Position.x, 5.0f) << "beside the taker";
}

} // namespace
} // namespace Vesk::kavrel
