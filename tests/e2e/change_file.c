/* Changes one file at a chosen moment of a kest run, from inside the process (loaded
   with LD_PRELOAD), so that a test can make an image change between the moment kest
   checks it and the moment kest copies it, every time at the same point.

   KEST_CHANGE_PATH  the file, named as kest opens it
   KEST_CHANGE_AT    when: "open" (before its second opening; the first is its check),
                     "copy" (before the first copy from it into another file), or
                     "read:N" (before the N-th positioned read of it after its watched opening)
   KEST_CHANGE_OPENING  which opening of the file is watched for "copy" and "read:N": 2 (the
                     first after its check) unless set
   KEST_CHANGE_DO    what: "cut:N" (truncated to N bytes), "grow" (bytes appended),
                     "rewrite" (its first byte written again, its modification time a second
                     later: written in place, size kept), "overwrite:PATH" (PATH's bytes
                     written over it in place, its times then put back as they were), or
                     "replace:PATH" (PATH renamed over it)

   The change is made once. Build: cc -shared -fPIC -o change_file.so change_file.c -ldl */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP; /* a change may read and close */
static int openings;     /* of the file so far */
static int watched = -1; /* the descriptor of its second opening, while open */
static int reads;        /* positioned reads of it since */
static int changed;

static const char *setting(const char *name) {
  const char *value = getenv(name);
  return value ? value : "";
}

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

static int realOpen(const char *path, int flags, mode_t mode) {
  int (*open)(const char *, int, ...) = (int (*)(const char *, int, ...))next("open");
  return open(path, flags, mode);
}

/* Called with the lock held. */
static void change(void) {
  if (changed) return;
  changed = 1;
  const char *path = setting("KEST_CHANGE_PATH"), *what = setting("KEST_CHANGE_DO");
  if (strncmp(what, "cut:", 4) == 0) {
    if (truncate(path, atoll(what + 4)) != 0) perror("change_file: truncate");
  } else if (strcmp(what, "grow") == 0 || strcmp(what, "rewrite") == 0) {
    const int grow = what[0] == 'g';
    const int fd = realOpen(path, grow ? O_WRONLY | O_APPEND : O_RDWR, 0);
    char byte = 'x';
    struct stat before;
    if (fd < 0 || fstat(fd, &before) != 0 || (!grow && pread(fd, &byte, 1, 0) != 1) ||
        (grow ? write(fd, "grown", 5) != 5 : pwrite(fd, &byte, 1, 0) != 1)) {
      perror("change_file: write");
    } else if (!grow) {
      /* A second later: a clock tick of the file system must not hide the write. */
      struct timespec times[2] = {before.st_atim, before.st_mtim};
      times[1].tv_sec += 1;
      if (futimens(fd, times) != 0) perror("change_file: futimens");
    }
    if (fd >= 0) close(fd);
  } else if (strncmp(what, "overwrite:", 10) == 0) {
    const int fd = realOpen(path, O_RDWR, 0), from = realOpen(what + 10, O_RDONLY, 0);
    struct stat before;
    char buffer[65536];
    ssize_t n = 0;
    off_t at = 0;
    if (fd < 0 || from < 0 || fstat(fd, &before) != 0) {
      perror("change_file: overwrite");
    } else {
      while ((n = read(from, buffer, sizeof buffer)) > 0 && pwrite(fd, buffer, (size_t)n, at) == n) at += n;
      struct timespec times[2] = {before.st_atim, before.st_mtim};
      if (n != 0 || futimens(fd, times) != 0) perror("change_file: overwrite");
    }
    if (fd >= 0) close(fd);
    if (from >= 0) close(from);
  } else if (strncmp(what, "replace:", 8) == 0) {
    if (rename(what + 8, path) != 0) perror("change_file: rename");
  } else {
    fprintf(stderr, "change_file: unknown change '%s'\n", what);
  }
}

static int watchedOpening(void) {
  const int opening = atoi(setting("KEST_CHANGE_OPENING"));
  return opening > 0 ? opening : 2;
}

static int opened(const char *path, int flags, va_list rest) {
  const mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(rest, int) : 0;
  const int target = strcmp(path, setting("KEST_CHANGE_PATH")) == 0;
  pthread_mutex_lock(&lock);
  if (target && ++openings == 2 && strcmp(setting("KEST_CHANGE_AT"), "open") == 0) change();
  pthread_mutex_unlock(&lock);
  const int fd = realOpen(path, flags, mode);
  pthread_mutex_lock(&lock);
  if (target && openings == watchedOpening() && fd >= 0) watched = fd;
  pthread_mutex_unlock(&lock);
  return fd;
}

int open(const char *path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = opened(path, flags, rest);
  va_end(rest);
  return fd;
}

int open64(const char *path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = opened(path, flags, rest);
  va_end(rest);
  return fd;
}

int close(int fd) {
  pthread_mutex_lock(&lock);
  if (fd == watched) watched = -1;
  pthread_mutex_unlock(&lock);
  int (*real)(int) = (int (*)(int))next("close");
  return real(fd);
}

static void beforeRead(int fd) {
  const char *at = setting("KEST_CHANGE_AT");
  pthread_mutex_lock(&lock);
  if (fd == watched && strncmp(at, "read:", 5) == 0 && ++reads == atoi(at + 5)) change();
  pthread_mutex_unlock(&lock);
}

ssize_t pread(int fd, void *into, size_t length, off_t offset) {
  beforeRead(fd);
  ssize_t (*real)(int, void *, size_t, off_t) = (ssize_t(*)(int, void *, size_t, off_t))next("pread");
  return real(fd, into, length, offset);
}

ssize_t pread64(int fd, void *into, size_t length, off_t offset) {
  beforeRead(fd);
  ssize_t (*real)(int, void *, size_t, off_t) = (ssize_t(*)(int, void *, size_t, off_t))next("pread64");
  return real(fd, into, length, offset);
}

ssize_t copy_file_range(int in, loff_t *inOffset, int out, loff_t *outOffset, size_t length, unsigned flags) {
  pthread_mutex_lock(&lock);
  if (in == watched && strcmp(setting("KEST_CHANGE_AT"), "copy") == 0) change();
  pthread_mutex_unlock(&lock);
  ssize_t (*real)(int, loff_t *, int, loff_t *, size_t, unsigned) =
      (ssize_t(*)(int, loff_t *, int, loff_t *, size_t, unsigned))next("copy_file_range");
  return real(in, inOffset, out, outOffset, length, flags);
}
