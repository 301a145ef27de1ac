// ListWorker and RetryTimer over GLib's main contexts.
#include "hosts/service/list_worker.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace pelgrin::service {

ListWorker::ListWorker()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
  thread_ = std::thread([this] { run(); });
}

ListWorker::~ListWorker() {
  stop();
  if (thread_.joinable()) thread_.join();
  const std::lock_guard lock(mutex_);
  jobs_.clear();
}

void ListWorker::run() {
  g_main_context_push_thread_default(context_.get());
  g_main_loop_run(loop_.get());
  g_main_context_pop_thread_default(context_.get());
}

void ListWorker::stop() {
  stopped_ = true;
  // Through the context, so that a loop that has not begun to run yet ends as soon as it does.
  GSource* quit = g_idle_source_new();
  g_source_set_priority(quit, G_PRIORITY_HIGH);
  g_source_set_callback(
      quit,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_.get(), nullptr);
  g_source_attach(quit, context_.get());
  g_source_unref(quit);
}

void ListWorker::post(std::function<void()> job) {
  const std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (scheduled_) return;
  scheduled_ = true;
  // An idle source, not g_main_context_invoke, which would run the jobs at once when posted
  // from the worker's own thread, inside the job that posts.
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, &ListWorker::runJobs, this, nullptr);
  g_source_attach(idle, context_.get());
  g_source_unref(idle);
}

gboolean ListWorker::runJobs(gpointer self) {
  auto& worker = *static_cast<ListWorker*>(self);
  for (;;) {
    std::function<void()> job;
    {
      const std::lock_guard lock(worker.mutex_);
      if (worker.jobs_.empty() || worker.stopped_) {
        worker.scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      job = std::move(worker.jobs_.front());
      worker.jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception&) {
      // A job answers for itself; one that throws has lost only its own work.
    }
  }
}

RetryTimer::RetryTimer(GMainContext* context, std::function<void()> retry,
                       std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : context_(context), retry_(std::move(retry)), first_(first), longest_(longest), next_(first) {}

void RetryTimer::failed() {
  if (timer_) return;
  timer_ = Source(g_timeout_source_new(static_cast<guint>(next_.count())), context_,
                  &RetryTimer::fire, this);
  next_ = std::min(next_ * 2, longest_);
}

void RetryTimer::succeeded() {
  timer_.reset();
  next_ = first_;
}

gboolean RetryTimer::fire(gpointer self) {
  auto& timer = *static_cast<RetryTimer*>(self);
  // The source ends with this call; the retry may set another.
  Source ended = std::move(timer.timer_);
  timer.retry_();
  return G_SOURCE_REMOVE;
}

}  // namespace pelgrin::service
