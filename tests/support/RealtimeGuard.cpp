#include "support/RealtimeGuard.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local bool onAudioThread = false;
std::atomic<int> allocationCount{ 0 }, freeCount{ 0 }, lockCount{ 0 };
std::atomic<void*> lastAddress{ nullptr };

inline void note (std::atomic<int>& counter, void* from)
{
    if (onAudioThread)
    {
        counter.fetch_add (1, std::memory_order_relaxed);
        lastAddress.store (from, std::memory_order_relaxed);
    }
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own the allocator; they call these hooks on every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                                          void (*freeHook) (const volatile void*));
namespace
{
void mallocHook (const volatile void*, size_t)
{
    note (allocationCount, __builtin_return_address (0));
}
void freeHook (const volatile void* p)
{
    if (p != nullptr)
        note (freeCount, __builtin_return_address (0));
}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace
#else
// The program's allocator entry points, forwarded to the C library's own.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept
    {
        note (allocationCount, __builtin_return_address (0));
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        note (allocationCount, __builtin_return_address (0));
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size) noexcept
    {
        note (allocationCount, __builtin_return_address (0));
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        note (allocationCount, __builtin_return_address (0));
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        note (allocationCount, __builtin_return_address (0));
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size) noexcept
    {
        note (allocationCount, __builtin_return_address (0));
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    void free (void* p) noexcept
    {
        if (p != nullptr)
            note (freeCount, __builtin_return_address (0));
        __libc_free (p);
    }
}
#endif

// Lock waits: the pthread calls every mutex of the program goes through.
namespace
{
using MutexFn = int (*) (pthread_mutex_t*);
using TimedMutexFn = int (*) (pthread_mutex_t*, const struct timespec*);
using RwFn = int (*) (pthread_rwlock_t*);

std::atomic<MutexFn> realMutexLock{ nullptr };
std::atomic<TimedMutexFn> realMutexTimedLock{ nullptr };
std::atomic<RwFn> realReadLock{ nullptr }, realWriteLock{ nullptr };

template <typename Fn>
Fn resolve (std::atomic<Fn>& slot, const char* name)
{
    auto fn = slot.load();
    if (fn == nullptr)
    {
        fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
        slot.store (fn);
    }
    return fn;
}

// Resolved before main, so a first lock on the audio thread doesn't call dlsym there.
[[maybe_unused]] const bool locksResolved = []
{
    resolve (realMutexLock, "pthread_mutex_lock");
    resolve (realMutexTimedLock, "pthread_mutex_timedlock");
    resolve (realReadLock, "pthread_rwlock_rdlock");
    resolve (realWriteLock, "pthread_rwlock_wrlock");
    return true;
}();
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    {
        note (lockCount, __builtin_return_address (0));
        return resolve (realMutexLock, "pthread_mutex_lock") (m);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t) noexcept
    {
        note (lockCount, __builtin_return_address (0));
        return resolve (realMutexTimedLock, "pthread_mutex_timedlock") (m, t);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
    {
        note (lockCount, __builtin_return_address (0));
        return resolve (realReadLock, "pthread_rwlock_rdlock") (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
    {
        note (lockCount, __builtin_return_address (0));
        return resolve (realWriteLock, "pthread_rwlock_wrlock") (l);
    }
}

namespace rtguard
{
AudioThreadScope::AudioThreadScope()
{
    onAudioThread = true;
}
AudioThreadScope::~AudioThreadScope()
{
    onAudioThread = false;
}

Counts counts()
{
    return { allocationCount.load(), freeCount.load(), lockCount.load() };
}

void reset()
{
    allocationCount = 0;
    freeCount = 0;
    lockCount = 0;
    lastAddress = nullptr;
}

const char* lastCaller()
{
    static char text[512];
    void* address = lastAddress.load();
    if (address == nullptr)
        return "nowhere";
    Dl_info info{};
    if (dladdr (address, &info) != 0 && info.dli_sname != nullptr)
        std::snprintf (text, sizeof (text), "%s+%td (%s)", info.dli_sname, (char*) address - (char*) info.dli_saddr,
                       info.dli_fname != nullptr ? info.dli_fname : "?");
    else if (info.dli_fbase != nullptr)
        std::snprintf (text, sizeof (text), "offset %#tx in %s (addr2line -f -C -e it)", (char*) address - (char*) info.dli_fbase,
                       info.dli_fname != nullptr ? info.dli_fname : "?");
    else
        std::snprintf (text, sizeof (text), "%p", address);
    return text;
}
} // namespace rtguard
