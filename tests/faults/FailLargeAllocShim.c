/* Preloaded into the batch command by a test: every allocation of at least
   PT_FAIL_ALLOC_FROM bytes fails, as when memory has run out; smaller ones
   go to the C library. Memory mapped directly (the pixel pool's) is left
   alone. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_calloc(size_t, size_t);

static int Refused(size_t bytes) {
  const char *from = getenv("PT_FAIL_ALLOC_FROM");
  if (!from || bytes < strtoull(from, NULL, 10))
    return 0;
  errno = ENOMEM;
  return 1;
}

void *malloc(size_t bytes) {
  return Refused(bytes) ? NULL : __libc_malloc(bytes);
}

void *realloc(void *old, size_t bytes) {
  return Refused(bytes) ? NULL : __libc_realloc(old, bytes);
}

void *calloc(size_t count, size_t size) {
  if (size != 0 && count > (size_t)-1 / size) {
    errno = ENOMEM;
    return NULL;
  }
  return Refused(count * size) ? NULL : __libc_calloc(count, size);
}
