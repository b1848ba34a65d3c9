#include "platform/linux_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace echoreq {
namespace {

volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminate = 0;
// The signal pipe: the handlers write a byte to [1]; waits poll [0].
int g_wake[2] = {-1, -1};
std::atomic<bool> g_resized{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct RestoreSlot {
  std::atomic<bool> used{false};
  std::atomic<bool> ready{false};  // filled in; safe for a handler to use
  int fd = -1;
  termios settings{};
};

constexpr int kSlots = 8;
RestoreSlot g_slots[kSlots];

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[64];

void OnRequest(int signo) {
  const int saved_errno = errno;
  RestoreRegistered();
  if (signo == SIGHUP)
    g_hangup = 1;
  else
    g_terminate = 1;
  if (g_wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);  // full: already awake
  }
  errno = saved_errno;
}

void OnFatal(int signo, siginfo_t* info, void*) {
  RestoreRegistered();
  // Hand the signal on as it would have gone without us: a fault repeats
  // when the instruction runs again, a sent signal or abort() is raised anew.
  ::sigaction(signo, &g_previous[signo], nullptr);
  if (signo == SIGABRT || info == nullptr || info->si_code <= 0) ::raise(signo);
}

// The signal pipe sits high among the descriptors, out of the way of the
// numbers a host names in a drop file (one that is not open must not turn
// out to be the door's own pipe).
void OpenSignalPipe() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  for (int i = 0; i < 2; ++i) {
    const int high = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 512);
    if (high >= 0) {
      ::close(fds[i]);
      fds[i] = high;
    }
  }
  g_wake[0] = fds[0];
  g_wake[1] = fds[1];
}

// Only a flag: the signal pipe stays readable until the flags are cleared,
// which a redraw must not do. A key wait's poll returns on the signal anyway.
void OnResize(int) {
  g_resized.store(true);
}

void RestoreAtExit() {
  RestoreRegistered();
}

}  // namespace

void InstallSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    OpenSignalPipe();
    struct sigaction request {};
    request.sa_handler = OnRequest;
    sigemptyset(&request.sa_mask);
    request.sa_flags = 0;  // no SA_RESTART: a key wait's poll returns at once
    ::sigaction(SIGHUP, &request, nullptr);
    ::sigaction(SIGTERM, &request, nullptr);
    ::sigaction(SIGINT, &request, nullptr);

    // A resize only asks for a redraw: whatever it interrupts goes on.
    struct sigaction resize {};
    resize.sa_handler = OnResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &resize, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    for (int signo : kFatal) {
      struct sigaction fatal {};
      fatal.sa_sigaction = OnFatal;
      sigemptyset(&fatal.sa_mask);
      fatal.sa_flags = SA_SIGINFO;
      ::sigaction(signo, &fatal, &g_previous[signo]);
    }
    std::atexit(RestoreAtExit);
  });
}

bool HangupSignalled() {
  return g_hangup != 0;
}
bool TerminationSignalled() {
  return g_terminate != 0;
}

bool TakeWindowResize() {
  // Asked after every text the door shows: a plain load first.
  return g_resized.load(std::memory_order_relaxed) && g_resized.exchange(false);
}

void ClearSignalFlags() {
  g_hangup = 0;
  g_terminate = 0;
  char scratch[64];
  while (g_wake[0] >= 0 && ::read(g_wake[0], scratch, sizeof scratch) > 0) {
  }
}

int SignalDescriptor() {
  return g_wake[0];
}

int RegisterRestore(int fd, const termios& settings) {
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!g_slots[i].used.compare_exchange_strong(expected, true)) continue;
    RestoreSlot& slot = g_slots[i];
    slot.fd = fd;
    slot.settings = settings;
    slot.ready.store(true);
    return i;
  }
  return -1;
}

void UnregisterRestore(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].ready.store(false);
  g_slots[slot].used.store(false);
}

void RestoreRegistered() {
  for (RestoreSlot& slot : g_slots) {
    if (!slot.ready.load()) continue;
    ::tcsetattr(slot.fd, TCSANOW, &slot.settings);
  }
}

}  // namespace echoreq
