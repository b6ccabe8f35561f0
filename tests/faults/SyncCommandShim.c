/* Preloaded into the batch command by a test: before the Nth call of fsync
   (N from PT_SYNC_COMMAND_AT) it runs the shell command PT_SYNC_COMMAND, so
   a test can change a file at a known point of a run (after an output was
   written, before it is placed). Every call then goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <unistd.h>

static atomic_int calls;

int fsync(int fd) {
  const char *at = getenv("PT_SYNC_COMMAND_AT");
  const char *command = getenv("PT_SYNC_COMMAND");
  if (at && command && atomic_fetch_add(&calls, 1) + 1 == atoi(at) && system(command) != 0)
    abort();
  int (*next)(int);
  *(void **)&next = dlsym(RTLD_NEXT, "fsync"); /* POSIX's way to take a function from dlsym */
  return next(fd);
}
