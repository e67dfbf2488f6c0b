// A preload library that counts the heap allocations of a whole process
// (malloc, calloc, realloc and the aligned forms; operator new ends in malloc)
// and writes the count to the file named by ALLOC_COUNT_FILE when the process
// exits. Two runs of a program that differ only in their number of cycles give
// the allocations of a cycle as the difference of their counts.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
}

namespace {
std::atomic<long> g_allocs{0};

void Counted() { g_allocs.fetch_add(1, std::memory_order_relaxed); }

struct Report {
    ~Report()
    {
        const char *path = std::getenv("ALLOC_COUNT_FILE");
        if (!path)
            return;
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%ld\n", g_allocs.load());
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return;
        (void)!::write(fd, text, static_cast<std::size_t>(n));
        ::close(fd);
    }
} g_report;
} // namespace

extern "C" {
void *malloc(std::size_t n)
{
    Counted();
    return __libc_malloc(n);
}
void *calloc(std::size_t a, std::size_t b)
{
    Counted();
    return __libc_calloc(a, b);
}
void *realloc(void *p, std::size_t n)
{
    Counted();
    return __libc_realloc(p, n);
}
void *memalign(std::size_t a, std::size_t n)
{
    Counted();
    return __libc_memalign(a, n);
}
void *aligned_alloc(std::size_t a, std::size_t n)
{
    Counted();
    return __libc_memalign(a, n);
}
int posix_memalign(void **out, std::size_t a, std::size_t n)
{
    Counted();
    void *p = __libc_memalign(a, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
