// A socket pair between the signal handler and the event loop: the handler only writes the
// signal's number, which is all a handler may safely do; the loop does the rest.
#include "app/termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace tessaro {
namespace {

// SIGHUP too: a closed terminal or a dropped SSH session ends the window as SIGTERM does.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t handlerFd = -1;
struct sigaction previousActions[std::size(kSignals)];

extern "C" void WriteSignalNumber(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full socket already holds a signal that is still to be handled: nothing is lost.
  [[maybe_unused]] const ssize_t written = ::write(handlerFd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  if (handlerFd != -1) return;  // another instance holds the handlers
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0) return;
  handlerFd = fds_[1];
  struct sigaction action = {};
  action.sa_handler = WriteSignalNumber;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &action, &previousActions[i]);
  }
  notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

TerminationSignals::~TerminationSignals() {
  if (notifier_ == nullptr) {
    for (int fd : fds_) {
      if (fd != -1) ::close(fd);
    }
    return;
  }
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &previousActions[i], nullptr);
  }
  handlerFd = -1;
  delete notifier_;
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void TerminationSignals::Drain() {
  // Several signals before the loop came round are one request to end; the first names it.
  unsigned char bytes[16];
  int first = 0;
  ssize_t n = 0;
  while ((n = ::read(fds_[0], bytes, sizeof bytes)) > 0) {
    if (first == 0) first = bytes[0];
  }
  if (first != 0 && onSignal_) onSignal_(first);
}

}  // namespace tessaro
