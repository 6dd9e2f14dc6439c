// Loaded into the tests with LD_PRELOAD (./dev test, plain builds): every
// program that a test, the code under test or one of their children starts
// is appended to the file named by SUITE_EXEC_LOG, one full path a line,
// found on PATH as the exec call itself would. .ci/check-test-programs then
// checks that each comes from a package that packages.txt brings.
//
// The wrappers may run in a vfork child: no allocation, only stack buffers
// and plain system calls.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

static void append(const char* path) {
    const char* log = getenv("SUITE_EXEC_LOG");
    if (!log || !*log || !path || !*path) return;
    // Callers that search PATH themselves try every folder in turn: only
    // the program that can start counts.
    if (access(path, X_OK) != 0) return;
    char line[PATH_MAX + 2];
    size_t n = strlen(path);
    if (n > PATH_MAX) return;
    memcpy(line, path, n);
    line[n++] = '\n';
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One write of less than a page: lines of processes writing at once
    // do not mix.
    ssize_t ignored = write(fd, line, n);
    (void)ignored;
    close(fd);
}

// The program `file` names: as given when it holds a slash, otherwise the
// first executable of that name on PATH.
static void note(const char* file, int search) {
    if (!file) return;
    if (!search || strchr(file, '/')) {
        if (file[0] == '/') {
            append(file);
        } else {
            char cwd[PATH_MAX], full[PATH_MAX * 2 + 2];
            if (!getcwd(cwd, sizeof cwd)) return;
            size_t c = strlen(cwd), f = strlen(file);
            if (c + f + 2 > sizeof full) return;
            memcpy(full, cwd, c);
            full[c] = '/';
            memcpy(full + c + 1, file, f + 1);
            append(full);
        }
        return;
    }
    const char* path = getenv("PATH");
    if (!path || !*path) path = "/bin:/usr/bin";
    const size_t f = strlen(file);
    while (*path) {
        const char* end = strchr(path, ':');
        size_t d = end ? (size_t)(end - path) : strlen(path);
        char full[PATH_MAX];
        if (d > 0 && d + f + 2 <= sizeof full) {
            memcpy(full, path, d);
            full[d] = '/';
            memcpy(full + d + 1, file, f + 1);
            if (access(full, X_OK) == 0) {
                append(full);
                return;
            }
        }
        if (!end) break;
        path = end + 1;
    }
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

typedef int (*execve_t)(const char*, char* const[], char* const[]);
typedef int (*execv_t)(const char*, char* const[]);
typedef int (*spawn_t)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                       char* const[], char* const[]);

int execve(const char* path, char* const argv[], char* const envp[]) {
    note(path, 0);
    return REAL("execve", execve_t)(path, argv, envp);
}

int execv(const char* path, char* const argv[]) {
    note(path, 0);
    return REAL("execv", execv_t)(path, argv);
}

int execvp(const char* file, char* const argv[]) {
    note(file, 1);
    return REAL("execvp", execv_t)(file, argv);
}

int execvpe(const char* file, char* const argv[], char* const envp[]) {
    note(file, 1);
    return REAL("execvpe", execve_t)(file, argv, envp);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    note(path, 0);
    return REAL("posix_spawn", spawn_t)(pid, path, actions, attr, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    note(file, 1);
    return REAL("posix_spawnp", spawn_t)(pid, file, actions, attr, argv, envp);
}

// The list forms gather their arguments (at most 256) and go on as the
// vector forms.
#define GATHER(first, args, envp_out)                    \
    char* args[257];                                     \
    int count = 0;                                       \
    va_list ap;                                          \
    va_start(ap, first);                                 \
    args[count++] = (char*)first;                        \
    while (count < 256 && (args[count] = va_arg(ap, char*)) != NULL) ++count; \
    args[count] = NULL;                                  \
    envp_out;                                            \
    va_end(ap)

int execl(const char* path, const char* arg, ...) {
    GATHER(arg, args, (void)0);
    return execv(path, args);
}

int execlp(const char* file, const char* arg, ...) {
    GATHER(arg, args, (void)0);
    return execvp(file, args);
}

int execle(const char* path, const char* arg, ...) {
    char* const* envp;
    GATHER(arg, args, envp = va_arg(ap, char* const*));
    return execve(path, args, envp);
}
