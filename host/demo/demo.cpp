// A short tour of our runtime: a counted object and its interfaces, a factory registered in the
// service directory and used by service name, and text through UTF-8 and back. Temporary, until
// the command-line host exists.
#include <cstdio>
#include <string>
#include <utility>

#include "host/host_control.h"
#include "host/implementation.h"
#include "platform/memory.h"
#include "platform/service_directory.h"
#include "platform/wide_string.h"

namespace {

// An interface of the demo's own, outside the runtime's range of ids.
class Greeter : public platform::Interface {
 public:
  static constexpr platform::InterfaceId id = 1000;
  virtual std::string greeting() = 0;

 protected:
  ~Greeter() = default;
};

class FriendlyGreeter final : public host::Implementation<Greeter> {
 public:
  explicit FriendlyGreeter(std::string name) : name_(std::move(name)) {
    std::printf("  [%s] made\n", name_.c_str());
  }
  std::string greeting() override { return "hello from " + name_; }

 private:
  ~FriendlyGreeter() override { std::printf("  [%s] destroyed\n", name_.c_str()); }

  std::string name_;
};

platform::ObjectRef makeGreeter() {
  return host::make<FriendlyGreeter, Greeter>("a factory's greeter").ref;
}

platform::ClassDescriptor* greeterDescriptor() {
  static platform::ClassDescriptor descriptor(u"demo.FriendlyGreeter", &makeGreeter);
  return &descriptor;
}

const char* yesNo(bool value) {
  return value ? "yes" : "no";
}

}  // namespace

int main() {
  std::printf("A counted object:\n");
  {
    platform::ObjectRef greeter = host::make<FriendlyGreeter, Greeter>("greeter one").ref;
    platform::ObjectRef base = greeter.query(platform::interface_ids::baseObject);
    platform::ObjectRef again = base.query(Greeter::id);
    std::printf("  offers BaseObject: %s, Greeter: %s, factory: %s\n", yesNo(bool(base)),
                yesNo(bool(again)), yesNo(bool(base.query(platform::interface_ids::factory))));
    std::printf("  says: %s\n", again.as<Greeter>()->greeting().c_str());
    std::printf("  references held: %u\n", base.as<platform::BaseObject>()->referenceCount());
    std::printf("  dropping every reference...\n");
  }

  std::printf("The service directory:\n");
  platform::ObjectRef registry = platform::serviceDirectory().query(platform::FactoryRegistry::id);
  platform::ObjectRef factory =
      platform::createFactory(u"demo.FriendlyGreeterImpl", &greeterDescriptor);
  const bool registered =
      registry.as<platform::FactoryRegistry>()->registerFactory(u"demo.Greeter", factory);
  std::printf("  registered demo.Greeter: %s\n", yesNo(registered));
  {
    platform::ObjectRef instance = platform::createInstanceByName(u"demo.Greeter");
    platform::ObjectRef greeter = instance.query(Greeter::id);
    std::printf("  made by name: %s\n",
                greeter ? greeter.as<Greeter>()->greeting().c_str() : "(nothing)");
  }
  std::printf("  an unknown name gives: %s\n",
              platform::createInstanceByName(u"demo.Unknown") ? "an object" : "nothing");

  std::printf("Text through UTF-8:\n");
  const platform::WideString text(u"Grüße aus Tōkyō, 東京 \U0001F5C2");
  const platform::ByteString bytes = platform::toByteString(text);
  const platform::WideString back = platform::toWideString(bytes);
  std::printf("  %zu UTF-16 units -> %u bytes: %s\n", text.length(),
              static_cast<unsigned>(bytes.length()), std::string(bytes.view()).c_str());
  std::printf("  back again unchanged: %s\n", yesNo(back == text));

  const host::AllocationStats stats = host::allocationStats();
  // The one block still live is the registered factory: the directory keeps it for good.
  std::printf("Host allocator: %llu allocations, %llu frees, %lld blocks live\n",
              static_cast<unsigned long long>(stats.allocations),
              static_cast<unsigned long long>(stats.frees),
              static_cast<long long>(stats.liveBlocks()));
  return 0;
}
