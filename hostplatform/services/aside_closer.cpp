// The closing thread: a queue of descriptors under a mutex, and a thread that waits for it. The
// state is made once per process and never destroyed, so that the detached thread never outlives
// it; the child of a fork forgets its parent's (whose mutex another thread may have held at the
// fork) and makes its own when it first needs one.
#include "hostplatform/services/aside_closer.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace host::durable {
namespace {

struct Closer {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable done;
  std::vector<int> pending;
  bool closing = false;  // the thread is closing what it took from `pending`

  void run() {
    std::vector<int> taken;
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return !pending.empty(); });
      taken.swap(pending);
      closing = true;
      lock.unlock();
      for (const int fd : taken) ::close(fd);
      taken.clear();
      lock.lock();
      closing = false;
      done.notify_all();
    }
  }
};

std::mutex startMutex;
Closer* closer = nullptr;  // of this process; leaked on purpose

void forgetParentsCloser() noexcept {
  closer = nullptr;
  new (&startMutex) std::mutex();  // the parent's other threads may have held it at the fork
}

// This process's closer, started when there is none; null when none can be started.
Closer* runningCloser() noexcept {
  static const bool watching = ::pthread_atfork(nullptr, nullptr, forgetParentsCloser) == 0;
  if (!watching) return nullptr;
  const std::lock_guard lock(startMutex);
  if (closer != nullptr) return closer;
  try {
    auto* made = new Closer();
    try {
      std::thread([made] { made->run(); }).detach();
    } catch (...) {
      delete made;
      return nullptr;
    }
    closer = made;
  } catch (...) {
    return nullptr;
  }
  return closer;
}

}  // namespace

void closeAside(Descriptor& descriptor) noexcept {
  if (!descriptor) return;
  Closer* running = runningCloser();
  if (running != nullptr) {
    try {
      const std::lock_guard lock(running->mutex);
      running->pending.push_back(descriptor.get());
      descriptor.release();
      running->work.notify_one();
      return;
    } catch (...) {
    }
  }
  descriptor = Descriptor();
}

void waitForClosesAside() noexcept {
  Closer* running = nullptr;
  {
    const std::lock_guard lock(startMutex);
    running = closer;
  }
  if (running == nullptr) return;
  std::unique_lock lock(running->mutex);
  running->done.wait(lock, [&] { return running->pending.empty() && !running->closing; });
}

}  // namespace host::durable
