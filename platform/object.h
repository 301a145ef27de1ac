// The runtime's object model: interfaces chosen by 32-bit id, counted references to them, the
// BaseObject that every counted object embeds last, and class descriptors.
//
// Ownership: an object lives while ObjectRefs to any of its interfaces exist; the last release
// destroys it through BaseObject's virtual destructor and returns its memory to the host
// allocator. A release made while the destructor runs (for instance by a reference the object
// lends to a listener) never destroys it twice. Reference counts are not atomic: objects belong
// to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export.h"
#include "wide_string.h"

namespace platform {

using InterfaceId = std::uint32_t;

namespace interface_ids {
inline constexpr InterfaceId baseObject = 1;
inline constexpr InterfaceId factoryRegistry = 11;
inline constexpr InterfaceId factory = 12;
inline constexpr InterfaceId contentAccess = 20;
inline constexpr InterfaceId commandAccess = 21;
inline constexpr InterfaceId propertyAccess = 24;
inline constexpr InterfaceId propertyCatalog = 25;
inline constexpr InterfaceId commandListener = 30;
inline constexpr InterfaceId changeListener = 31;
}  // namespace interface_ids

// The ids that the runtime gives for ContentAccess and CommandAccess; components ask for them at
// run time rather than compiling them in.
PELGRIN_PLATFORM_API InterfaceId contentAccessId() noexcept;
PELGRIN_PLATFORM_API InterfaceId commandAccessId() noexcept;

class ObjectRef;
class ClassDescriptor;

// The four operations every interface opens with, in slot order.
class Interface {
 public:
  virtual std::uint32_t acquire() noexcept = 0;  // slot 0: adds a reference, gives the new count
  virtual std::uint32_t release() noexcept = 0;  // slot 1: drops one, gives the new count
  // slot 2: sets `result` to the interface with that id and returns true when it is then
  // non-null; for an id the object does not offer, sets `result` to null and returns false.
  virtual bool findInterface(InterfaceId id, ObjectRef& result) = 0;
  // slot 3: the object's implementation for a class descriptor, or null.
  virtual void* findImplementation(const ClassDescriptor* descriptor) = 0;

 protected:
  ~Interface() = default;
};

// A counted reference to one interface of an object; one word. Null is allowed everywhere.
class ObjectRef {
 public:
  ObjectRef() noexcept = default;
  // Takes a new reference to `object` (nothing for null).
  ObjectRef(Interface* object) noexcept : object_(object) {  // NOLINT: as in the runtime's API
    if (object_ != nullptr) object_->acquire();
  }
  ObjectRef(const ObjectRef& other) noexcept : ObjectRef(other.object_) {}
  ObjectRef(ObjectRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  ObjectRef& operator=(const ObjectRef& other) noexcept { return *this = other.object_; }
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    if (this != &other) {
      Interface* old = object_;
      object_ = other.object_;
      other.object_ = nullptr;
      if (old != nullptr) old->release();
    }
    return *this;
  }
  // Acquires the new object before releasing the old one, so assigning an object to the
  // reference that already holds it never destroys it.
  ObjectRef& operator=(Interface* object) noexcept {
    if (object != nullptr) object->acquire();
    Interface* old = object_;
    object_ = object;
    if (old != nullptr) old->release();
    return *this;
  }
  ~ObjectRef() { reset(); }

  void reset() noexcept {
    Interface* old = object_;
    object_ = nullptr;
    if (old != nullptr) old->release();
  }

  Interface* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // The held interface as T. Only valid when the reference was obtained for T's id.
  template <class T>
  T* as() const noexcept {
    return static_cast<T*>(object_);
  }
  // A new reference to the interface with that id, or null when the object does not offer it.
  ObjectRef query(InterfaceId id) const {
    ObjectRef result;
    if (object_ != nullptr) object_->findInterface(id, result);
    return result;
  }

  friend bool operator==(const ObjectRef& a, const ObjectRef& b) noexcept {
    return a.object_ == b.object_;
  }

 private:
  Interface* object_ = nullptr;
};

// The runtime's base of every counted object, embedded as the last base. Its own state is two
// words, both 0 after construction: the reference count and the disposing flag.
class PELGRIN_PLATFORM_API BaseObject : public Interface {
 public:
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;

  std::uint32_t acquire() noexcept override;  // slot 0
  // slot 1: the release that brings the count to 0 destroys and frees the object, unless it is
  // already being destroyed.
  std::uint32_t release() noexcept override;
  // slot 2: answers interface_ids::baseObject with itself; any other id gives null and false.
  bool findInterface(InterfaceId id, ObjectRef& result) override;
  // slot 3: the base carries no class descriptor of its own and gives null for every one.
  void* findImplementation(const ClassDescriptor* descriptor) override;
  virtual std::uint32_t referenceCount() const noexcept;  // slot 4
  virtual bool isDisposing() const noexcept;              // slot 5

  // Counted objects are made with createObject and freed only by their last release.
  static void* operator new(std::size_t) = delete;
  static void operator delete(void* block) noexcept;

 protected:
  BaseObject() noexcept = default;
  virtual ~BaseObject();  // slot 6

  Interface* baseInterface() noexcept { return this; }

 private:
  std::uintptr_t count_ = 0;
  std::uintptr_t disposing_ = 0;
};

// The table pointer, then the two words of state.
static_assert(sizeof(BaseObject) == 3 * sizeof(void*));

using CreateFunction = ObjectRef (*)();

// Describes a component class: its name and the function that creates an instance. Owned by
// whoever builds it, and destroyed explicitly by that owner.
class ClassDescriptor {
 public:
  ClassDescriptor(const WideString& className, CreateFunction create)
      : className_(className), create_(create) {}

  const WideString& className() const noexcept { return className_; }
  // A new instance (a reference to its BaseObject part), or null when none could be made.
  ObjectRef createInstance() const { return create_ != nullptr ? create_() : ObjectRef(); }

 private:
  WideString className_;
  CreateFunction create_;
};

using DescriptorGetter = ClassDescriptor* (*)();

}  // namespace platform
