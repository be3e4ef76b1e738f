#include "platform/x11/input_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/x11/keymap_claims.h"
#include "platform/x11/x11_props.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace db {

namespace {

// The ending signals the bridge was not started to ignore (a host that
// ignores SIGHUP, as nohup does, keeps it ignored).
sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&set, sig);
  }
  return set;
}

// The guard's life: standard streams on /dev/null (the bridge's parent must
// see them close when the bridge ends), every other descriptor closed, its
// own process group (a signal to the bridge's group does not reach it); then
// it waits for the pipe to close and releases what the bridge left.
[[noreturn]] void guard(int pipeIn, pid_t bridge) {
  setpgid(0, 0);
  for (int sig : {SIGINT, SIGHUP, SIGPIPE}) signal(sig, SIG_IGN);
  int null = open("/dev/null", O_RDWR);
  for (int fd : {0, 1, 2}) dup2(null, fd);
  if (pipeIn != 3) {
    dup2(pipeIn, 3);
    pipeIn = 3;
  }
  for (int fd = 4; fd < 1024; ++fd) close(fd);
  char c;
  while (read(pipeIn, &c, 1) != 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  releaseHeld(heldRecord(), bridge);
  _exit(0);
}

}  // namespace

void releaseHeld(HeldRecord& record, pid_t owner) {
  auto keys = record.keysDown();
  auto buttons = record.buttonsDown();
  auto bindings = record.bindings();
  uint32_t locks = record.lockChanged.load(), saved = record.lockSaved.load();
  if (keys.empty() && buttons.empty() && bindings.empty() && !locks) return;
  Display* dpy = x11::openDisplay(nullptr);
  if (!dpy) return;
  x11::ignoringErrors(dpy, [&] {
    // Keys go up before their bindings are undone, so that a key held on a
    // temporary binding stops repeating.
    for (unsigned k : keys) {
      XTestFakeKeyEvent(dpy, k, False, CurrentTime);
      record.keyUp(k);
    }
    for (unsigned b : buttons) {
      XTestFakeButtonEvent(dpy, b, False, CurrentTime);
      record.buttonUp(b);
    }
    if (locks) XkbLockModifiers(dpy, XkbUseCoreKbd, locks, saved & locks);
    record.locksRestored();
    XSync(dpy, False);
    if (!bindings.empty()) keymap::releaseBindings(dpy, owner, bindings);
    for (auto [kc, ks] : bindings) record.unbind(kc);
  });
  XCloseDisplay(dpy);
}

void startInputGuard() {
  if (!shareHeldRecord()) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_t bridge = getpid();
  pid_t child = fork();
  if (child == 0) {
    close(fds[1]);
    guard(fds[0], bridge);
  }
  close(fds[0]);
  if (child < 0) close(fds[1]);
  // fds[1] stays open for the life of the bridge: its closing is the signal.
}

void handleEndingSignals() {
  sigset_t set = endingSignals();
  if (sigisemptyset(&set)) return;
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    releaseHeld(heldRecord(), getpid());
    // End as the signal's default action would.
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
  }).detach();
}

}  // namespace db
