// The list on the session bus: one object, /org/pelgrin/RecentDocuments, with the interface
// org.pelgrin.RecentDocuments1 (org.pelgrin.RecentDocuments1.xml beside this file, installed
// in share/dbus-1/interfaces), under the well-known name org.pelgrin.RecentDocuments.
//
// Calls arrive on the bus thread (the GLib main loop's), which never waits: List is answered
// from the view the list's thread last published (ListView), and every write is handed to the
// list's thread (ListWorker), carried out there in the order the calls came, and answered from
// there once its change is on disk. Every call is answered exactly once.
//
// A BusService borrows the connection, the view and the worker, which must outlive it; it
// registers its object when made and withdraws it when it goes.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <pelgrin/error.h>
#include <pelgrin/recent_list.h>

#include "hosts/service/glib_handles.h"
#include "hosts/service/list_worker.h"

namespace pelgrin::service {

inline constexpr const char* busName = "org.pelgrin.RecentDocuments";
inline constexpr const char* objectPath = "/org/pelgrin/RecentDocuments";
inline constexpr const char* interfaceName = "org.pelgrin.RecentDocuments1";

// The D-Bus error name for an error of the client library: "org.pelgrin.RecentDocuments1.Error."
// and one word, as the interface's description lists them (Locked, Unwritable, ...).
std::string busErrorName(ErrorKind kind);

// What List answers: the list as the list's thread last read it, or why it could not. Published
// from the list's thread, read from the bus thread.
class ListView {
 public:
  // List's reply (a reference of its own), or why there is none.
  struct Answer {
    VariantHandle reply;
    std::optional<Error> error;
  };

  void publish(const std::vector<ListEntry>& entries);
  void publish(const Error& error);
  // What List answers now; nothing before the first publish.
  std::optional<Answer> current() const;

 private:
  mutable std::mutex mutex_;
  bool published_ = false;
  VariantHandle reply_;
  std::optional<Error> error_;
};

// A write that the service refuses by a rule of its own (recording switched off), not for the
// list: answered as the D-Bus error "org.pelgrin.RecentDocuments1.Error." + name.
struct Refusal {
  std::string name;
  std::string message;
};
// What a write call answers: the list's result (a count for ForgetUnder), or a refusal.
using WriteAnswer = std::variant<Result<void>, Result<std::uint32_t>, Refusal>;

// A method call that is answered once: by returnValue or returnError, or else, when it goes
// unanswered (a job dropped as the service stops), with Failed.
class Invocation {
 public:
  explicit Invocation(GDBusMethodInvocation* invocation) noexcept : invocation_(invocation) {}
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;
  ~Invocation();

  // Answer, unless answered already. A value that is not floating is not taken.
  void returnValue(GVariant* value);
  void returnError(const Error& error);
  void returnResult(const Result<void>& result);
  void returnAnswer(const WriteAnswer& answer);

 private:
  GDBusMethodInvocation* invocation_;
};

// The calls that write the list or the pause, decoded once from the bus's values.
struct RecordCall {
  std::string title;
  std::string address;
};
struct RecordFileCall {
  std::string file;  // an absolute path or a file:// URI
};
struct ForgetCall {
  std::string title;
};
struct ForgetUnderCall {
  std::string folder;  // an absolute path or a file:// URI
};
struct ClearCall {};
struct PauseCall {
  std::chrono::seconds duration;  // zero: until resumed
};
struct ResumeCall {};
using WriteCall = std::variant<RecordCall, RecordFileCall, ForgetCall, ForgetUnderCall, ClearCall,
                               PauseCall, ResumeCall>;

// The write call of `method` with `parameters` (as the interface types them); none for a method
// that writes nothing.
std::optional<WriteCall> decodeWriteCall(std::string_view method, GVariant* parameters);

// Carries out a write on the list's thread; what it gives is the answer.
using WriteHandler = std::function<WriteAnswer(const WriteCall& call)>;

class BusService {
 public:
  // Registers the object; throws Failure (componentFailed) with GLib's reason when it cannot.
  BusService(GDBusConnection* connection, const ListView& view, ListWorker& worker,
             WriteHandler write);
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  ~BusService();

  // Sends the Changed signal to everyone listening. From any thread.
  void emitChanged();
  // Shows a pause as the properties Paused and PausedUntil (seconds since the epoch, 0 while not
  // paused or paused until resumed), and tells PropertiesChanged. From any thread. The
  // properties read the wall clock: past `until`, they say the pause is over even before that is
  // shown.
  void showPause(bool paused, std::uint64_t until);

 private:
  static void onCall(GDBusConnection* connection, const gchar* sender, const gchar* path,
                     const gchar* interface, const gchar* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer self);
  void answer(const std::string& method, GVariant* parameters,
              std::shared_ptr<Invocation> invocation);
  void answerList(Invocation& invocation) const;
  static GVariant* onGetProperty(GDBusConnection* connection, const gchar* sender,
                                 const gchar* path, const gchar* interface, const gchar* property,
                                 GError** error, gpointer self);

  GDBusConnection* connection_;
  const ListView& view_;
  ListWorker& worker_;
  WriteHandler write_;
  NodeInfo node_;
  guint registration_ = 0;
  mutable std::mutex pauseMutex_;  // guards paused_ and pausedUntil_
  bool paused_ = false;
  std::uint64_t pausedUntil_ = 0;
};

// Asks the bus for the well-known name, without queueing. Gives true when this process owns it
// now, false when another does; throws Failure when the bus does not answer.
bool claimBusName(GDBusConnection* connection);

}  // namespace pelgrin::service
