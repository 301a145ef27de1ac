// What pelgrind tells its operator: one line on standard error for each thing that went wrong,
// logged once until it comes right again, so that a problem that lasts (an unreadable desktop
// record, a list held by a stuck writer) does not fill the journal; with verbose, what it did.
//
// Under systemd (JOURNAL_STREAM names the device and inode of standard error) a line starts with
// its syslog priority, "<4>", as the journal reads it; elsewhere with "pelgrind: ". Any thread
// may log; each line is written whole.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pelgrin::service {

class Log {
 public:
  explicit Log(bool verbose);

  // A problem of `topic` ("desktop record", "list", ...): logged when it is news, that is when
  // the topic had no problem or another one.
  void problem(const std::string& topic, const std::string& line);
  // The topic's problem is over: `line` is logged when one was (not after a notice).
  void solved(const std::string& topic, std::string_view line);
  // Logged every time, for failures that are each their own event (a start-up that fails).
  void error(std::string_view line);
  // Logged every time, for what an operator should see though nothing failed.
  void info(std::string_view line);
  // Logged only with --verbose.
  void detail(std::string_view line);
  // Logged as a detail when it is news for `topic`, as problem() would: a state that is worth
  // a line once, not a problem.
  void notice(const std::string& topic, const std::string& line);
  bool verbose() const noexcept { return verbose_; }

 private:
  enum Priority { errorPriority = 3, warningPriority = 4, infoPriority = 6 };
  void write(Priority priority, std::string_view line);

  bool verbose_;
  bool toJournal_;
  std::mutex mutex_;                             // guards problems_ and notices_
  std::map<std::string, std::string> problems_;  // topic -> the line logged for it
  std::map<std::string, std::string> notices_;   // the same, for notices
};

}  // namespace pelgrin::service
