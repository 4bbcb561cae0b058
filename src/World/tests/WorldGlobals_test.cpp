// The engine's global objects (the script heaps, the texture-name pool and the animation cache) and
// the root server (names are resolved through it, and it runs the file system library) live for
// the whole test binary, as they do for the program.
#include "Core/RootServer.h"
#include "tests/support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();

namespace
{

class RootServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_Root = new Vesk::RootServer(); }
    void TearDown() override
    {
        delete m_Root;
        m_Root = nullptr;
    }

private:
    Vesk::RootServer* m_Root = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_RootServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new RootServerEnvironment);

} // namespace
