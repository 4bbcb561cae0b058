// Ordered global objects. Each engine singleton is declared as a static GlobalObjectWrapper,
// whose constructor only records how to create the object and at which priority; the program
// entry builds every recorded object in one pass, lowest priority first, before anything else
// runs, and destroys them in the reverse order at the end. Creation order across translation
// units is thereby fixed, and no allocation happens during static initialisation.
#pragma once

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/Memory.h"

namespace Vesk
{

class IGlobalObjectHolder
{
public:
    explicit IGlobalObjectHolder(uint32_t priority) : m_Priority(priority) {}
    // Clears the wrapper's link to this holder, so a wrapper never reaches a deleted holder.
    virtual ~IGlobalObjectHolder()
    {
        if (m_WrapperLink != nullptr)
            *m_WrapperLink = nullptr;
    }
    IGlobalObjectHolder(const IGlobalObjectHolder&) = delete;
    IGlobalObjectHolder& operator=(const IGlobalObjectHolder&) = delete;

    // Creates the held object.
    virtual void Build() = 0;

    uint32_t GetPriority() const { return m_Priority; }
    int32_t GetRegistrationOrder() const { return m_RegistrationOrder; }

private:
    friend class GlobalObjectManager;
    template <class T, uint32_t P> friend class GlobalObjectWrapper;

    uint32_t m_Priority;
    int32_t m_RegistrationOrder = 0; // holders of the same priority registered before this one
    IGlobalObjectHolder** m_WrapperLink = nullptr;
};

template <class T, uint32_t P> class TGlobalObjectHolder : public IGlobalObjectHolder
{
public:
    TGlobalObjectHolder() : IGlobalObjectHolder(P) {}
    ~TGlobalObjectHolder() override
    {
        if (m_Object != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("~TGlobalObjectHolder");
            delete m_Object;
        }
        m_Object = nullptr;
    }

    T* m_Object = nullptr;
};

// Holds the constructor arguments (copied at registration) and passes them to T at Build.
template <class T, uint32_t P, class... Args> class TGlobalObjectArgHolder : public TGlobalObjectHolder<T, P>
{
public:
    explicit TGlobalObjectArgHolder(Args... args) : m_Args(std::move(args)...) {}
    void Build() override
    {
        this->m_Object = std::apply(
            [](const Args&... args)
            {
                VESK_MARK_ALLOCATION_SITE("Build");
                return new T(args...);
            },
            m_Args);
    }

private:
    std::tuple<Args...> m_Args;
};

template <class T, uint32_t P> using TGlobalObjectHolder_0 = TGlobalObjectArgHolder<T, P>;
template <class T, uint32_t P, class A1> using TGlobalObjectHolder_1 = TGlobalObjectArgHolder<T, P, A1>;
template <class T, uint32_t P, class A1, class A2>
using TGlobalObjectHolder_2 = TGlobalObjectArgHolder<T, P, A1, A2>;
template <class T, uint32_t P, class A1, class A2, class A3>
using TGlobalObjectHolder_3 = TGlobalObjectArgHolder<T, P, A1, A2, A3>;

// A holder with a memory-statistics category: builds through an inner argument holder and
// shares its object; the inner holder deletes the object exactly once.
template <class T, uint32_t P> class TMemStats_GlobalObjectHolder : public TGlobalObjectHolder<T, P>
{
public:
    TMemStats_GlobalObjectHolder(TGlobalObjectHolder<T, P>* inner, const char* category)
        : m_Inner(inner), m_Category(category)
    {
    }
    ~TMemStats_GlobalObjectHolder() override
    {
        VESK_MARK_ALLOCATION_SITE("~TMemStats_GlobalObjectHolder");
        delete m_Inner;
        this->m_Object = nullptr;
    }
    void Build() override
    {
        m_Inner->Build();
        this->m_Object = m_Inner->m_Object;
    }
    const char* GetCategory() const { return m_Category; }

private:
    TGlobalObjectHolder<T, P>* m_Inner;
    const char* m_Category;
};

// The memory-statistics category of a named global object: GlobalObjectWrapper<T, P>
// g_x(GlobalObjectCategory{"AI"}, args...).
struct GlobalObjectCategory
{
    const char* name;
};

class GlobalObjectManager
{
public:
    // Static interface over the one process-wide manager (made by the first registration).
    static void Register(IGlobalObjectHolder* holder);
    static void UnRegister();
    static void Build();
    static void Destroy();
    static GlobalObjectManager* GetManager();

    // The same work on one manager instance.
    void Add(IGlobalObjectHolder* holder);
    void BuildAll();
    void DestroyAll();
    const std::vector<IGlobalObjectHolder*>& GetHolders() const { return m_Holders; }

private:
    void Sort();

    int32_t m_RefCount = 0;
    std::vector<IGlobalObjectHolder*> m_Holders;
};

template <class T, uint32_t P> class GlobalObjectWrapper
{
public:
    template <class... Args> explicit GlobalObjectWrapper(Args... args)
    {
        static_assert(sizeof...(Args) <= 3, "global objects take at most three constructor arguments");
        VESK_MARK_ALLOCATION_SITE("GlobalObjectWrapper");
        Attach(new TGlobalObjectArgHolder<T, P, Args...>(std::move(args)...));
    }
    template <class... Args> explicit GlobalObjectWrapper(GlobalObjectCategory category, Args... args)
    {
        static_assert(sizeof...(Args) <= 3, "global objects take at most three constructor arguments");
        Attach(new TMemStats_GlobalObjectHolder<T, P>(
            new TGlobalObjectArgHolder<T, P, Args...>(std::move(args)...), category.name));
    }
    ~GlobalObjectWrapper()
    {
        if (m_Holder != nullptr)
            m_Holder->m_WrapperLink = nullptr;
        GlobalObjectManager::UnRegister();
    }
    GlobalObjectWrapper(const GlobalObjectWrapper&) = delete;
    GlobalObjectWrapper& operator=(const GlobalObjectWrapper&) = delete;

    // The object: null before Build and after Destroy.
    T* Get() const
    {
        return m_Holder != nullptr ? static_cast<TGlobalObjectHolder<T, P>*>(m_Holder)->m_Object : nullptr;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    operator T*() const { return Get(); }

private:
    void Attach(TGlobalObjectHolder<T, P>* holder)
    {
        m_Holder = holder;
        holder->m_WrapperLink = &m_Holder;
        GlobalObjectManager::Register(holder);
    }

    IGlobalObjectHolder* m_Holder = nullptr;
};

} // namespace Vesk
