// Self-registering unit tests: each test object adds itself to one process-wide list when it is
// constructed, so that a test runner can find every test of the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Testing
{

class ITest
{
public:
    ITest();
    virtual ~ITest();
    ITest(const ITest&) = delete;
    ITest& operator=(const ITest&) = delete;

    // Runs the test; true when it passes.
    virtual bool Run() = 0;
    virtual std::string GetName() const = 0;

    // The registered tests (null while none exists) and how many are alive. Destroying a test
    // does not take it out of the list; the list goes with the last test.
    static const std::vector<ITest*>* GetRegistry();
    static uint32_t GetCount();
};

// The test of one class: Run calls the class's static test routine `UnitTest()`.
template <class T> class UnitTest : public ITest
{
public:
    explicit UnitTest(std::string name) : m_Name(std::move(name)) {}
    bool Run() override { return T::UnitTest(); }
    std::string GetName() const override { return m_Name; }

private:
    std::string m_Name;
};

} // namespace Testing
