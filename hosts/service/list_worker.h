// The list's thread: everything that may wait (the list's lock, its file, the desktop's record,
// the mark file) runs here, so that the bus thread only dispatches. A ListWorker owns one thread
// with a GLib main context of its own; jobs posted to it run there one at a time, in the order
// posted, and sources (watches, timers) may be attached to its context.
//
// The worker owns its thread: destroying it stops the loop after the job running, and drops the
// jobs not yet run (each of which must then clean up after itself in its destructor).
#pragma once

#include <glib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "hosts/service/glib_handles.h"

namespace pelgrin::service {

class ListWorker {
 public:
  ListWorker();
  ListWorker(const ListWorker&) = delete;
  ListWorker& operator=(const ListWorker&) = delete;
  ~ListWorker();

  // Runs `job` on the worker's thread after every job posted before it. From any thread.
  void post(std::function<void()> job);
  // The worker's context, for sources that should run on its thread.
  GMainContext* context() const noexcept { return context_.get(); }
  // Ends the loop after the job running; what is queued is dropped. From any thread.
  void stop();

 private:
  static gboolean runJobs(gpointer self);
  void run();

  Context context_;
  MainLoop loop_;
  std::atomic<bool> stopped_ = false;
  std::mutex mutex_;  // guards jobs_ and scheduled_
  std::deque<std::function<void()>> jobs_;
  bool scheduled_ = false;
  std::thread thread_;
};

// Tries something again after a failure, on a timer in a context, waiting twice as long each
// time (from `first` up to `longest`), until it succeeds. One thread: the context's.
class RetryTimer {
 public:
  RetryTimer(GMainContext* context, std::function<void()> retry,
             std::chrono::milliseconds first = std::chrono::seconds(2),
             std::chrono::milliseconds longest = std::chrono::minutes(5));

  // The attempt failed: tries again after the next wait, unless a try is set already.
  void failed();
  // The attempt succeeded: no try is due, and the next failure waits the shortest time again.
  void succeeded();

 private:
  static gboolean fire(gpointer self);

  GMainContext* context_;
  std::function<void()> retry_;
  std::chrono::milliseconds first_;
  std::chrono::milliseconds longest_;
  std::chrono::milliseconds next_;
  Source timer_;
};

}  // namespace pelgrin::service
