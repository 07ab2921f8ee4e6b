// SPDX-License-Identifier: Apache-2.0
// startup_probe: starts a program and reports when its first top-level window is mapped on the X
// display.
//   startup_probe TIMEOUT_SECONDS PROGRAM [ARGUMENT...]
// Prints "PID MILLISECONDS" on one line once a window whose _NET_WM_PID is the program's own is
// mapped, counted from just before the program was started; then waits until the program ends
// and exits with its status. The program runs in a process group of its own, so the caller can
// end it together with its helpers. Exit status 3: no window within the timeout or the program
// ended first (the program is then stopped).
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// The _NET_WM_PID of |window|, or 0 when it has none.
static long WindowPid(Display* display, Window window, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = NULL;
  long pid = 0;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != NULL && type == XA_CARDINAL && format == 32 && count == 1) {
    pid = *(long*)data;  // format 32 comes as long
  }
  if (data != NULL) XFree(data);
  return pid;
}

// A window that goes before its properties are read is no error of ours.
static int IgnoreXError(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: startup_probe TIMEOUT_SECONDS PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const double timeout_ms = atof(argv[1]) * 1000.0;
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "startup_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXError);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  // Listening starts before the program does, so no map is missed.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const double start = NowMs();
  const pid_t child = fork();
  if (child < 0) {
    perror("startup_probe: fork");
    return 2;
  }
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[2], argv + 2);
    perror("startup_probe: exec");
    _exit(127);
  }
  setpgid(child, child);

  const int fd = ConnectionNumber(display);
  double mapped_after = -1;
  while (mapped_after < 0) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && WindowPid(display, event.xmap.window, pid_atom) == child) {
        mapped_after = NowMs() - start;
        break;
      }
    }
    if (mapped_after >= 0) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      fprintf(stderr, "startup_probe: %s ended (status %d) before showing a window\n", argv[2],
              ExitStatus(status));
      return 3;
    }
    const double left = timeout_ms - (NowMs() - start);
    if (left <= 0) {
      fprintf(stderr, "startup_probe: no window of %s within %s s\n", argv[2], argv[1]);
      kill(-child, SIGKILL);
      waitpid(child, NULL, 0);
      return 3;
    }
    // Wakes for the display's events, and at least every 50 ms to see whether the program ended.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval wait = {0, 50000};
    if (select(fd + 1, &readable, NULL, NULL, &wait) < 0 && errno != EINTR) {
      perror("startup_probe: select");
      return 2;
    }
  }
  printf("%d %.1f\n", (int)child, mapped_after);
  fflush(stdout);
  XCloseDisplay(display);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitStatus(status);
}
