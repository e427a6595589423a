/* A preload library that makes one folder slow, as a server that answers late:
 * every status read, access check or open of a path under $SLOW_PREFIX first
 * sleeps $SLOW_MS milliseconds (default 200). It lets a run under Xvfb show
 * whether any such call is made on the thread that draws the window.
 *   gcc -shared -fPIC -O2 -o slow_status_shim.so slow_status_shim.c -ldl
 *   SLOW_PREFIX=/tmp/slow LD_PRELOAD=./slow_status_shim.so tarvelo ...  */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void slow(const char* path)
{
    const char* prefix = getenv("SLOW_PREFIX");
    if (!path || !prefix || !*prefix || strncmp(path, prefix, strlen(prefix)) != 0)
        return;
    const char* ms = getenv("SLOW_MS");
    const long wait = ms ? atol(ms) : 200;
    struct timespec t = {wait / 1000, (wait % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

#define NEXT(name) static __typeof__(name)* next_##name; if (!next_##name) next_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

int stat(const char* p, struct stat* s) { NEXT(stat); slow(p); return next_stat(p, s); }
int lstat(const char* p, struct stat* s) { NEXT(lstat); slow(p); return next_lstat(p, s); }
int fstatat(int d, const char* p, struct stat* s, int f) { NEXT(fstatat); slow(p); return next_fstatat(d, p, s, f); }
int statx(int d, const char* p, int f, unsigned m, struct statx* s) { NEXT(statx); slow(p); return next_statx(d, p, f, m, s); }
int access(const char* p, int m) { NEXT(access); slow(p); return next_access(p, m); }
int open(const char* p, int f, ...)
{
    NEXT(open);
    va_list a; va_start(a, f); mode_t m = va_arg(a, mode_t); va_end(a);
    slow(p);
    return next_open(p, f, m);
}
int open64(const char* p, int f, ...)
{
    NEXT(open64);
    va_list a; va_start(a, f); mode_t m = va_arg(a, mode_t); va_end(a);
    slow(p);
    return next_open64(p, f, m);
}
int openat(int d, const char* p, int f, ...)
{
    NEXT(openat);
    va_list a; va_start(a, f); mode_t m = va_arg(a, mode_t); va_end(a);
    slow(p);
    return next_openat(d, p, f, m);
}
