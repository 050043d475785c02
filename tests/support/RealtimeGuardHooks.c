/* The interposed allocator and lock entry points of the real-time guard.

   They are C, not C++: the audio library cancels its own threads
   asynchronously, and a cancellation that lands while such a thread sits in
   one of these has to unwind through it. A C++ definition carries the C
   library's noexcept, and unwinding through that ends the program. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>

static __thread int onAudioThread = 0;
static atomic_int allocationCount, freeCount, lockCount;
static _Atomic (void*) lastAddress;

static inline void note (atomic_int* counter, void* from)
{
    if (onAudioThread)
    {
        atomic_fetch_add_explicit (counter, 1, memory_order_relaxed);
        atomic_store_explicit (&lastAddress, from, memory_order_relaxed);
    }
}

void rtguard_set_audio_thread (int on)
{
    onAudioThread = on;
}

void rtguard_counts (int* allocations, int* frees, int* locks)
{
    *allocations = atomic_load (&allocationCount);
    *frees = atomic_load (&freeCount);
    *locks = atomic_load (&lockCount);
}

void rtguard_reset_counts (void)
{
    atomic_store (&allocationCount, 0);
    atomic_store (&freeCount, 0);
    atomic_store (&lockCount, 0);
    atomic_store (&lastAddress, NULL);
}

void* rtguard_last_address (void)
{
    return atomic_load (&lastAddress);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/* The sanitizers own the allocator; they call these hooks on every allocation. */
int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                               void (*freeHook) (const volatile void*));

static void mallocHook (const volatile void* p, size_t size)
{
    (void) p;
    (void) size;
    note (&allocationCount, __builtin_return_address (0));
}

static void freeHook (const volatile void* p)
{
    if (p != NULL)
        note (&freeCount, __builtin_return_address (0));
}

__attribute__ ((constructor)) static void installHooks (void)
{
    __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
}
#else
/* The program's allocator entry points, forwarded to the C library's own. */
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    note (&allocationCount, __builtin_return_address (0));
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    note (&allocationCount, __builtin_return_address (0));
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    note (&allocationCount, __builtin_return_address (0));
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    note (&allocationCount, __builtin_return_address (0));
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    note (&allocationCount, __builtin_return_address (0));
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    note (&allocationCount, __builtin_return_address (0));
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == NULL)
        return ENOMEM;
    *out = p;
    return 0;
}

void free (void* p)
{
    if (p != NULL)
        note (&freeCount, __builtin_return_address (0));
    __libc_free (p);
}
#endif

/* Lock waits: the pthread calls every mutex of the program goes through.
   Not under ThreadSanitizer: it intercepts these itself and judges each call
   by the library it comes from, and a call relayed through here would come
   from the test program whatever library made it. */
#if !defined(__SANITIZE_THREAD__)
typedef int (*MutexFn) (pthread_mutex_t*);
typedef int (*TimedMutexFn) (pthread_mutex_t*, const struct timespec*);
typedef int (*RwFn) (pthread_rwlock_t*);

static _Atomic (MutexFn) realMutexLock;
static _Atomic (TimedMutexFn) realMutexTimedLock;
static _Atomic (RwFn) realReadLock, realWriteLock;

#define RESOLVE(slot, type, name)                              \
    ({                                                         \
        type fn_ = atomic_load (&slot);                        \
        if (fn_ == NULL)                                       \
        {                                                      \
            fn_ = (type) dlsym (RTLD_NEXT, name);              \
            atomic_store (&slot, fn_);                         \
        }                                                      \
        fn_;                                                   \
    })

/* Resolved before main, so a first lock on the audio thread doesn't call dlsym there. */
__attribute__ ((constructor)) static void resolveLocks (void)
{
    (void) RESOLVE (realMutexLock, MutexFn, "pthread_mutex_lock");
    (void) RESOLVE (realMutexTimedLock, TimedMutexFn, "pthread_mutex_timedlock");
    (void) RESOLVE (realReadLock, RwFn, "pthread_rwlock_rdlock");
    (void) RESOLVE (realWriteLock, RwFn, "pthread_rwlock_wrlock");
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    note (&lockCount, __builtin_return_address (0));
    return RESOLVE (realMutexLock, MutexFn, "pthread_mutex_lock") (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    note (&lockCount, __builtin_return_address (0));
    return RESOLVE (realMutexTimedLock, TimedMutexFn, "pthread_mutex_timedlock") (m, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    note (&lockCount, __builtin_return_address (0));
    return RESOLVE (realReadLock, RwFn, "pthread_rwlock_rdlock") (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    note (&lockCount, __builtin_return_address (0));
    return RESOLVE (realWriteLock, RwFn, "pthread_rwlock_wrlock") (l);
}
#endif
