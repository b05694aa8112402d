// Class records: the run-time description of a class (exact name, size, creator and base record),
// and the process-wide registry that lists the records of a module in registration order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "KelSystem/KelExport.h"

class KelDynamicObject;

/// The run-time record of one class: its exact name, its object size, its creator (none for an
/// abstract class) and the record of its base class. Records are static constants, one per
/// class, compared by address; they are immutable, so any thread may read them.
/// No operation takes a lock.
class KEL_EXPORT KelClassInfo {
 public:
  /// Makes a new default-constructed object of the class.
  using Creator = KelDynamicObject* (*)();

  /// Keeps only pointers: `name` (the class's exact name, e.g. "KelBasicBody3D") and `base`
  /// (null for the root) must live as long as the record. Keeping a pointer to the base record
  /// lets records be listed in any order and be constant-initialised, so no static
  /// initialisation order can bite. A null `creator` makes the class abstract.
  constexpr KelClassInfo(const char* name, std::size_t size, Creator creator,
                         const KelClassInfo* base)
      : name_(name), size_(size), creator_(creator), base_(base) {}
  KelClassInfo(const KelClassInfo&) = delete;
  KelClassInfo& operator=(const KelClassInfo&) = delete;

  /// The class name as given; never copied.
  /// Constant time; no lock.
  const char* getName() const { return name_; }
  /// A copy of the class name; allocates.
  /// Constant time; no lock.
  std::string getClassName() const { return name_; }
  /// sizeof the class.
  /// Constant time; no lock.
  std::size_t getSize() const { return size_; }
  /// The base class's record, or null for the root (KelDynamicObject).
  /// Constant time; no lock.
  const KelClassInfo* getBaseInfo() const { return base_; }
  /// Whether the record has no creator, so that createObject() gives null.
  /// Constant time; no lock.
  bool isAbstract() const { return creator_ == nullptr; }

  /// True when this record is `other` or one of its bases is. Walks the chain of base records.
  /// Linear in the depth of the class.
  bool isDerivedFrom(const KelClassInfo& other) const {
    for (const KelClassInfo* info = this; info != nullptr; info = info->base_) {
      if (info == &other) return true;
    }
    return false;
  }
  /// True when this record is `other` itself.
  /// Constant time.
  bool isInstanceOf(const KelClassInfo& other) const { return this == &other; }

  /// A new default-constructed object of the class, or null for an abstract class. A counted
  /// object comes with no reference: wrap it in a handle.
  /// Costs the class's default constructor.
  /// @throws whatever the class's default constructor throws.
  KelDynamicObject* createObject() const { return creator_ ? creator_() : nullptr; }

 private:
  const char* name_;
  std::size_t size_;
  Creator creator_;
  const KelClassInfo* base_;
};

/// The process-wide list of the records modules registered, in registration order. Every
/// operation is safe from any thread: each holds the registry's lock (a mutex) while
/// it runs.
class KEL_EXPORT KelClassRegistry {
 public:
  /// Appends `info`, which must live until the process ends or the module unloads; a record
  /// registered twice stays listed once, at its first place.
  /// Linear in the records (the check for a duplicate).
  /// @throws std::bad_alloc when memory runs out.
  static void registerClass(const KelClassInfo& info);
  /// A copy of the list, in registration order.
  /// Linear in the records.
  /// @throws std::bad_alloc when memory runs out.
  static std::vector<const KelClassInfo*> getClasses();
  /// The first registered record whose name is `name` exactly, or null. Linear in the records.
  static const KelClassInfo* findClass(const std::string& name);
};

/// The identity part of every class's frame: its record (ClassInfo_, ClassInfo(), ClassName())
/// and the virtual questions asked of it (getClassName, getClassInfo, isInstanceOf,
/// isDerivedFrom). Both questions are put to the class's own record, so through the virtual
/// slot they answer for the most derived class. Use it at the top of the class body; it leaves
/// the body at public access. The record itself is defined in the class's source with
/// KEL_DEFINE_CLASS_INFO or KEL_DEFINE_ABSTRACT_CLASS_INFO.
#define KEL_DECLARE_CLASS_INFO(T)                               \
 public:                                                        \
  static const KelClassInfo ClassInfo_;                         \
  static const KelClassInfo& ClassInfo() {                      \
    return ClassInfo_;                                          \
  }                                                             \
  static std::string ClassName() {                              \
    return ClassInfo_.getClassName();                           \
  }                                                             \
  std::string getClassName() const override {                   \
    return ClassName();                                         \
  }                                                             \
  const KelClassInfo& getClassInfo() const override {           \
    return ClassInfo_;                                          \
  }                                                             \
  bool isInstanceOf(const KelClassInfo& info) const override {  \
    return ClassInfo_.isInstanceOf(info);                       \
  }                                                             \
  bool isDerivedFrom(const KelClassInfo& info) const override { \
    return ClassInfo_.isDerivedFrom(info);                      \
  }

/// Defines the record of a concrete class T (name "T", sizeof(T), the creator T::_CreateObject
/// that KEL_DECLARE_CONCRETE declares, the record of Base) in T's source.
#define KEL_DEFINE_CLASS_INFO(T, Base) \
  const KelClassInfo T::ClassInfo_(#T, sizeof(T), &T::_CreateObject, &Base::ClassInfo_)
/// Defines the record of an abstract class T, without a creator, in T's source.
#define KEL_DEFINE_ABSTRACT_CLASS_INFO(T, Base) \
  const KelClassInfo T::ClassInfo_(#T, sizeof(T), nullptr, &Base::ClassInfo_)

/// The creation part of a concrete class's frame: the registered creator (private
/// _CreateObject) and the two virtual copies (_replicateObject, _duplicateObject). T needs a
/// default constructor and a constructor T(const T&, CopyMode). Leaves the body at public
/// access.
#define KEL_DECLARE_CONCRETE(T)                                      \
 private:                                                            \
  static KelDynamicObject* _CreateObject() {                         \
    return new T();                                                  \
  }                                                                  \
                                                                     \
 protected:                                                          \
  KelDynamicObject* _replicateObject() const override {              \
    return new T();                                                  \
  }                                                                  \
  KelDynamicObject* _duplicateObject(CopyMode mode) const override { \
    return new T(*this, mode);                                       \
  }                                                                  \
                                                                     \
 public:
