// SPDX-License-Identifier: Apache-2.0
/* An LD_PRELOAD library that makes one file call of the process it is loaded into fail, or kills
 * the process right after it, so tests can show that an interrupted write loses nothing.
 *
 * Settings (environment):
 *   FAULT_SHIM_CALLS  comma-separated call kinds to count: write, fsync, rename, truncate, open,
 *                     unlink, mkdir (default: all of these), and read (read calls and opens for
 *                     reading; counted only when named, so that the default counts stay as they
 *                     were)
 *   FAULT_SHIM_UNDER  count only calls on paths that start with this folder (default: every path
 *                     except standard input, output and error)
 *   FAULT_SHIM_AT     the 1-based number of the counted call to act on (default: none, only count)
 *   FAULT_SHIM_ACTION "fail" (the call fails with FAULT_SHIM_ERRNO, a number, default EIO, and
 *                     does nothing), "kill" (the call is made, then the process is killed with
 *                     SIGKILL) or "kill-before" (the process is killed instead of making the call)
 *   FAULT_SHIM_LOG    a file that gets one line per counted call: "N KIND PATH"
 *
 * Under AddressSanitizer the sanitizer's runtime must come first; set
 * ASAN_OPTIONS=verify_asan_link_order=0 for a sanitized process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int counted_calls;

static int kind_is_counted(const char* kind) {
  const char* calls = getenv("FAULT_SHIM_CALLS");
  if (calls == NULL || *calls == '\0') return strcmp(kind, "read") != 0;
  size_t length = strlen(kind);
  for (const char* p = calls; *p != '\0';) {
    const char* end = strchr(p, ',');
    size_t item = end ? (size_t)(end - p) : strlen(p);
    if (item == length && strncmp(p, kind, length) == 0) return 1;
    if (end == NULL) break;
    p = end + 1;
  }
  return 0;
}

/* Tells cheaply whether reads are asked for, so that the shim costs a reader nothing otherwise. */
static int kind_is_counted_explicitly(const char* kind) {
  const char* calls = getenv("FAULT_SHIM_CALLS");
  return calls != NULL && *calls != '\0' && kind_is_counted(kind);
}

static void path_of_fd(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, size - 1);
  path[n > 0 ? n : 0] = '\0';
}

static int path_is_counted(const char* path) {
  const char* under = getenv("FAULT_SHIM_UNDER");
  if (under == NULL || *under == '\0') return 1;
  return path != NULL && strncmp(path, under, strlen(under)) == 0;
}

static void log_call(int number, const char* kind, const char* path) {
  const char* log = getenv("FAULT_SHIM_LOG");
  if (log == NULL || *log == '\0') return;
  static int (*real_open)(const char*, int, ...);
  static ssize_t (*real_write)(int, const void*, size_t);
  if (real_open == NULL) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  if (real_write == NULL)
    real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  int fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[4200];
  int n = snprintf(line, sizeof line, "%d %s %s\n", number, kind, path ? path : "");
  if (n > 0) real_write(fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
  close(fd);
}

enum verdict { PASS, FAIL, KILL_BEFORE, KILL_AFTER };

/* Counts the call when it matches the settings and says what to do with it. */
static enum verdict judge(const char* kind, const char* path) {
  if (!kind_is_counted(kind) || !path_is_counted(path)) return PASS;
  int number = ++counted_calls;
  log_call(number, kind, path);
  const char* at = getenv("FAULT_SHIM_AT");
  if (at == NULL || atoi(at) != number) return PASS;
  const char* action = getenv("FAULT_SHIM_ACTION");
  if (action != NULL && strcmp(action, "kill") == 0) return KILL_AFTER;
  if (action != NULL && strcmp(action, "kill-before") == 0) return KILL_BEFORE;
  return FAIL;
}

static enum verdict judge_fd(const char* kind, int fd) {
  if (fd <= 2 && getenv("FAULT_SHIM_UNDER") == NULL) return PASS;
  char path[4096];
  path_of_fd(fd, path, sizeof path);
  return judge(kind, path);
}

static int fail_errno(void) {
  const char* value = getenv("FAULT_SHIM_ERRNO");
  return value ? atoi(value) : EIO;
}

static void kill_now(void) { kill(getpid(), SIGKILL); }

/* Looks up the libc function this one stands in front of. */
#define REAL(name)                      \
  static __typeof__(&name) real_##name; \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

/* Makes the call unless told to fail it; kills the process after it when told to. */
#define ACT(judged, failure, call)                               \
  do {                                                           \
    /* Judged once: a second look would count the call twice. */ \
    const enum verdict verdict_ = (judged);                      \
    if (verdict_ == FAIL) {                                      \
      errno = fail_errno();                                      \
      return (failure);                                          \
    }                                                            \
    if (verdict_ == KILL_BEFORE) kill_now();                     \
    __typeof__(call) result_ = (call);                           \
    if (verdict_ == KILL_AFTER) kill_now();                      \
    return result_;                                              \
  } while (0)

ssize_t write(int fd, const void* buffer, size_t size) {
  REAL(write);
  ACT(judge_fd("write", fd), -1, real_write(fd, buffer, size));
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  REAL(pwrite);
  ACT(judge_fd("write", fd), -1, real_pwrite(fd, buffer, size, offset));
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  REAL(pwrite64);
  ACT(judge_fd("write", fd), -1, real_pwrite64(fd, buffer, size, offset));
}

/* stdio writes reach the kernel through glibc's internal write, which LD_PRELOAD cannot see:
 * count them at the stdio calls instead. */
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  REAL(fwrite);
  ACT(judge_fd("write", fileno(stream)), (size_t)0, real_fwrite(buffer, size, count, stream));
}

int fflush(FILE* stream) {
  REAL(fflush);
  if (stream == NULL) return real_fflush(stream);
  ACT(judge_fd("write", fileno(stream)), EOF, real_fflush(stream));
}

int fsync(int fd) {
  REAL(fsync);
  ACT(judge_fd("fsync", fd), -1, real_fsync(fd));
}

int fdatasync(int fd) {
  REAL(fdatasync);
  ACT(judge_fd("fsync", fd), -1, real_fdatasync(fd));
}

int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  ACT(judge_fd("truncate", fd), -1, real_ftruncate(fd, length));
}

int ftruncate64(int fd, off_t length) {
  REAL(ftruncate64);
  ACT(judge_fd("truncate", fd), -1, real_ftruncate64(fd, length));
}

int truncate(const char* path, off_t length) {
  REAL(truncate);
  ACT(judge("truncate", path), -1, real_truncate(path, length));
}

int rename(const char* from, const char* to) {
  REAL(rename);
  ACT(judge("rename", to), -1, real_rename(from, to));
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  REAL(renameat);
  ACT(judge("rename", to), -1, real_renameat(from_dir, from, to_dir, to));
}

int unlink(const char* path) {
  REAL(unlink);
  ACT(judge("unlink", path), -1, real_unlink(path));
}

int unlinkat(int dir, const char* path, int flags) {
  REAL(unlinkat);
  ACT(judge("unlink", path), -1, real_unlinkat(dir, path, flags));
}

int rmdir(const char* path) {
  REAL(rmdir);
  ACT(judge("unlink", path), -1, real_rmdir(path));
}

/* std::filesystem::remove goes through remove(), which reaches unlink inside libc. */
int remove(const char* path) {
  REAL(remove);
  ACT(judge("unlink", path), -1, real_remove(path));
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  ACT(judge("mkdir", path), -1, real_mkdir(path, mode));
}

int mkdirat(int dir, const char* path, mode_t mode) {
  REAL(mkdirat);
  ACT(judge("mkdir", path), -1, real_mkdirat(dir, path, mode));
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  REAL(renameat2);
  ACT(judge("rename", to), -1, real_renameat2(from_dir, from, to_dir, to, flags));
}

/* Reads are counted only when named (see the top). */
ssize_t read(int fd, void* buffer, size_t size) {
  REAL(read);
  if (fd <= 2 || !kind_is_counted_explicitly("read")) return real_read(fd, buffer, size);
  ACT(judge_fd("read", fd), -1, real_read(fd, buffer, size));
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  REAL(pread);
  if (!kind_is_counted_explicitly("read")) return real_pread(fd, buffer, size, offset);
  ACT(judge_fd("read", fd), -1, real_pread(fd, buffer, size, offset));
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  REAL(pread64);
  if (!kind_is_counted_explicitly("read")) return real_pread64(fd, buffer, size, offset);
  ACT(judge_fd("read", fd), -1, real_pread64(fd, buffer, size, offset));
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  REAL(fread);
  if (!kind_is_counted_explicitly("read")) return real_fread(buffer, size, count, stream);
  ACT(judge_fd("read", fileno(stream)), (size_t)0, real_fread(buffer, size, count, stream));
}

static int opens_for_writing(int flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

static mode_t mode_argument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

#define OPEN_BODY(name, ...)                                                           \
  va_list arguments;                                                                   \
  va_start(arguments, flags);                                                          \
  mode_t mode = mode_argument(flags, arguments);                                       \
  va_end(arguments);                                                                   \
  REAL(name);                                                                          \
  enum verdict open_verdict = judge(opens_for_writing(flags) ? "open" : "read", path); \
  ACT(open_verdict, -1, real_##name(__VA_ARGS__))

int open(const char* path, int flags, ...) { OPEN_BODY(open, path, flags, mode); }
int open64(const char* path, int flags, ...) { OPEN_BODY(open64, path, flags, mode); }
int openat(int dir, const char* path, int flags, ...) { OPEN_BODY(openat, dir, path, flags, mode); }
int openat64(int dir, const char* path, int flags, ...) {
  OPEN_BODY(openat64, dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* how) {
  REAL(fopen);
  enum verdict verdict = judge(strpbrk(how, "wa+") ? "open" : "read", path);
  ACT(verdict, (FILE*)NULL, real_fopen(path, how));
}

FILE* fopen64(const char* path, const char* how) {
  REAL(fopen64);
  enum verdict verdict = judge(strpbrk(how, "wa+") ? "open" : "read", path);
  ACT(verdict, (FILE*)NULL, real_fopen64(path, how));
}
