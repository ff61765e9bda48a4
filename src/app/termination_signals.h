// SIGINT, SIGTERM and SIGHUP turned into a call on the GUI thread, so that the program ends through
// its window's teardown (video threads, upgrade, adapter) instead of dying in the middle of a send.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tessaro {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Installs handlers for SIGINT, SIGTERM and SIGHUP; `onSignal` then runs on this thread's event
  // loop with the signal's number. One instance at a time.
  explicit TerminationSignals(std::function<void(int signalNumber)> onSignal,
                              QObject* parent = nullptr);
  ~TerminationSignals() override;  // puts the previous handlers back
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // False when the handlers could not be installed (the signals then keep their old action).
  bool Active() const { return notifier_ != nullptr; }

 private:
  void Drain();

  std::function<void(int)> onSignal_;
  int fds_[2] = {-1, -1};  // [0] read by the notifier, [1] written by the handler
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tessaro
