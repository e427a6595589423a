/* A preload library that holds every status read, access check or open of a
 * path under $HELD_PREFIX until the process begins to end, as a server that
 * stops answering and answers again just as the program exits. Each held call
 * appends a line to $HELD_NOTE, so a test knows a read is pending before it
 * quits. At exit the held calls go on, and the exit waits (20 s at most) for
 * their threads to end, so that whatever they read next is read while the
 * program's static objects are being torn down. An end of the process by
 * another thread than the main one (the quit deadline) is noted as well.
 * An abort (a sanitizer's report ends in one) first writes the stack of every
 * thread, through gdb, to $HELD_STACKS.
 *   cc -shared -fPIC -O2 -o held_status_shim.so held_status_shim.c -ldl -lpthread
 *   HELD_PREFIX=/tmp/held HELD_NOTE=/tmp/note LD_PRELOAD=./held_status_shim.so tarvelo ... */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define NEXT(name)                                                                                                     \
    static __typeof__(name)* next_##name;                                                                              \
    if (!next_##name)                                                                                                  \
    next_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

enum { maxHeld = 64 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int released;
static pid_t heldThreads[maxHeld];
static int heldCount;

static void note(const char* what, const char* path)
{
    char thread[32] = "";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    const char* file = getenv("HELD_NOTE");
    if (!file || !*file)
        return;
    FILE* out = fopen(file, "a");
    if (!out)
        return;
    fprintf(out, "%s%s (thread %s)\n", what, path, thread);
    fclose(out);
}

static void hold(const char* path)
{
    const char* prefix = getenv("HELD_PREFIX");
    if (!path || !prefix || !*prefix || strncmp(path, prefix, strlen(prefix)) != 0)
        return;
    pthread_mutex_lock(&lock);
    if (!released) {
        const pid_t self = (pid_t)syscall(SYS_gettid);
        int known = 0;
        for (int i = 0; i < heldCount; ++i)
            known |= heldThreads[i] == self;
        if (!known && heldCount < maxHeld)
            heldThreads[heldCount++] = self;
        note("held ", path);
    }
    while (!released)
        pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
}

static int threadGone(pid_t tid)
{
    return syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH;
}

static void answerAtExit(void)
{
    pid_t threads[maxHeld];
    int count;
    pthread_mutex_lock(&lock);
    if (heldCount > 0)
        note("answered as the process ends", "");
    released = 1;
    pthread_cond_broadcast(&changed);
    count = heldCount;
    memcpy(threads, heldThreads, sizeof threads);
    pthread_mutex_unlock(&lock);
    const struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < count; ++i)
        for (int waited = 0; waited < 2000 && !threadGone(threads[i]); ++waited)
            nanosleep(&step, NULL);
}

/* The quit deadline's thread ends the process when its end takes too long:
 * the end was then never seen, which a test must know. */
void _Exit(int code)
{
    NEXT(_Exit);
    if ((pid_t)syscall(SYS_gettid) != getpid())
        note("ended by a thread other than the main one", "");
    next__Exit(code);
    __builtin_unreachable();
}

/* Made before any abort: the handler only makes raw system calls, since an
 * abort may come with any lock of the allocator or the sanitizer held. */
static char stacksPid[16];
static char stacksFile[4096];

static void keepStacks(int sig)
{
    static const char banner[] = "held_status_shim: abort: the stack of every thread goes to $HELD_STACKS\n";
    syscall(SYS_write, 2, banner, sizeof banner - 1);
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const long child = syscall(SYS_fork);
    if (child == 0) {
        const long fd = syscall(SYS_openat, AT_FDCWD, stacksFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            syscall(SYS_dup2, fd, 1);
            syscall(SYS_dup2, fd, 2);
        }
        char* const argv[] = {"gdb", "-batch", "-nx", "-p", stacksPid, "-ex", "set pagination off",
                              "-ex", "thread apply all bt", NULL};
        /* Not this process's environment: gdb with the sanitizer's runtime and
         * this library preloaded hangs. And two minutes at most. */
        char* const env[] = {"PATH=/usr/bin:/bin", "HOME=/", NULL};
        syscall(SYS_alarm, 120);
        syscall(SYS_execve, "/usr/bin/gdb", argv, env);
        syscall(SYS_exit_group, 127);
    }
    if (child > 0) {
        int status;
        syscall(SYS_wait4, child, &status, 0, NULL);
    }
    struct sigaction plain;
    memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    sigaction(sig, &plain, NULL);
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
}

__attribute__((constructor)) static void start(void)
{
    atexit(answerAtExit);
    const char* file = getenv("HELD_STACKS");
    if (file && *file && strlen(file) < sizeof stacksFile) {
        strcpy(stacksFile, file);
        snprintf(stacksPid, sizeof stacksPid, "%d", (int)getpid());
        struct sigaction on;
        memset(&on, 0, sizeof on);
        on.sa_handler = keepStacks;
        sigemptyset(&on.sa_mask);
        sigaction(SIGABRT, &on, NULL);
    }
}

int stat(const char* p, struct stat* s) { NEXT(stat); hold(p); return next_stat(p, s); }
int stat64(const char* p, struct stat64* s) { NEXT(stat64); hold(p); return next_stat64(p, s); }
int lstat(const char* p, struct stat* s) { NEXT(lstat); hold(p); return next_lstat(p, s); }
int lstat64(const char* p, struct stat64* s) { NEXT(lstat64); hold(p); return next_lstat64(p, s); }
int fstatat(int d, const char* p, struct stat* s, int f) { NEXT(fstatat); hold(p); return next_fstatat(d, p, s, f); }
int fstatat64(int d, const char* p, struct stat64* s, int f) { NEXT(fstatat64); hold(p); return next_fstatat64(d, p, s, f); }
int statx(int d, const char* p, int f, unsigned m, struct statx* s) { NEXT(statx); hold(p); return next_statx(d, p, f, m, s); }
int access(const char* p, int m) { NEXT(access); hold(p); return next_access(p, m); }
int open(const char* p, int f, ...)
{
    NEXT(open);
    va_list a; va_start(a, f); mode_t m = va_arg(a, mode_t); va_end(a);
    hold(p);
    return next_open(p, f, m);
}
int open64(const char* p, int f, ...)
{
    NEXT(open64);
    va_list a; va_start(a, f); mode_t m = va_arg(a, mode_t); va_end(a);
    hold(p);
    return next_open64(p, f, m);
}
int openat(int d, const char* p, int f, ...)
{
    NEXT(openat);
    va_list a; va_start(a, f); mode_t m = va_arg(a, mode_t); va_end(a);
    hold(p);
    return next_openat(d, p, f, m);
}
