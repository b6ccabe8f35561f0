/* Preloaded into the batch command by a test: the Nth call of fsync (N from
   PT_STUCK_SYNC) does not return, as a sync on a hung network file system
   would not; it first creates the file PT_STUCK_SYNC_MARK, so the test knows
   the run is stuck. Each interrupt (SIGINT or SIGTERM) the program's own
   handler has taken creates the file PT_STUCK_SYNC_INTERRUPT_MARK; with
   PT_STUCK_SYNC_UNTIL_INTERRUPT set, the stuck call goes on after the first.
   So a test knows, without timing anything, that the program has seen an
   interrupt. Every other call goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static atomic_int calls;
static atomic_int interrupts;
static sighandler_t handlers[NSIG];

/* Runs the program's handler first, then counts: when the stuck call sees
   the count, the program has seen the interrupt. */
static void CountingHandler(int signal_number) {
  handlers[signal_number](signal_number);
  atomic_fetch_add(&interrupts, 1);
  const char *mark = getenv("PT_STUCK_SYNC_INTERRUPT_MARK");
  if (mark)
    close(open(mark, O_WRONLY | O_CREAT, 0644));
}

sighandler_t signal(int signal_number, sighandler_t handler) {
  sighandler_t (*next)(int, sighandler_t);
  *(void **)&next = dlsym(RTLD_NEXT, "signal"); /* POSIX's way to take a function from dlsym */
  const int counted = signal_number == SIGINT || signal_number == SIGTERM;
  if (!counted || handler == SIG_IGN || handler == SIG_DFL || handler == SIG_ERR)
    return next(signal_number, handler);
  const sighandler_t previous = handlers[signal_number];
  handlers[signal_number] = handler;
  const sighandler_t replaced = next(signal_number, CountingHandler);
  return replaced == CountingHandler ? previous : replaced;
}

static void WaitStuck(void) {
  const int untilInterrupt = getenv("PT_STUCK_SYNC_UNTIL_INTERRUPT") != NULL;
  const struct timespec pause_time = {0, 1000000};
  for (;;) {
    if (untilInterrupt && atomic_load(&interrupts) > 0)
      return;
    nanosleep(&pause_time, NULL);
  }
}

int fsync(int fd) {
  const char *stuck = getenv("PT_STUCK_SYNC");
  if (stuck && atomic_fetch_add(&calls, 1) + 1 == atoi(stuck)) {
    const char *mark = getenv("PT_STUCK_SYNC_MARK");
    if (mark)
      close(open(mark, O_WRONLY | O_CREAT, 0644));
    WaitStuck();
  }
  int (*next)(int);
  *(void **)&next = dlsym(RTLD_NEXT, "fsync");
  return next(fd);
}
