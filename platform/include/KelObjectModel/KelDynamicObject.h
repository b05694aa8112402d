// The root of every run-time object: class identity queries, orphaning and dynamic copying.
#pragma once

#include <string>

#include "KelObjectModel/KelClassInfo.h"
#include "KelSystem/KelExport.h"

/// How much a copy takes along; each class says which members it owns.
enum CopyMode : int {
  /// The object alone.
  KelCopyObject = 0,
  /// The object and the members it owns (an entity's logical children), copied in the same mode.
  KelCopyMembers = 1,
  /// The object and every member it owns; the library's classes treat it as KelCopyMembers.
  KelCopyAllMembers = 2,
};

/// The root of the object runtime: every object answers for its class record, can be orphaned
/// and copied through virtual operations. Each class of the library overrides the identity
/// operations and the copies with the frame of KelClassFrame.h, so through a base reference they
/// answer for the most derived class. No operation here takes a lock; each is constant time,
/// but isDerivedFrom walks the class chain (linear in its depth), the names are linear in their
/// length and the copies cost the class's constructors.
class KEL_EXPORT KelDynamicObject {
 public:
  /// The record of KelDynamicObject itself, the root of every class chain.
  static const KelClassInfo ClassInfo_;
  /// ClassInfo_.
  /// Constant time; no lock.
  static const KelClassInfo& ClassInfo() { return ClassInfo_; }
  /// "KelDynamicObject"; allocates the string.
  static std::string ClassName() { return ClassInfo_.getClassName(); }

  /// Nothing to set up.
  KelDynamicObject() = default;
  /// Nothing to copy.
  KelDynamicObject(const KelDynamicObject&) = default;
  /// Nothing to copy.
  KelDynamicObject& operator=(const KelDynamicObject&) = default;

  /// The exact class name of the object's class, as its record keeps it; allocates the string.
  virtual std::string getClassName() const { return ClassName(); }
  /// The record of the object's class.
  /// Constant time; no lock.
  virtual const KelClassInfo& getClassInfo() const { return ClassInfo_; }
  /// Whether the object's class record is `info` itself.
  virtual bool isInstanceOf(const KelClassInfo& info) const {
    return ClassInfo_.isInstanceOf(info);
  }
  /// Whether the object's class is the class of `info` or derives from it; walks the chain of
  /// base records.
  virtual bool isDerivedFrom(const KelClassInfo& info) const {
    return ClassInfo_.isDerivedFrom(info);
  }
  /// Cuts the object's relations so that it holds nothing that holds it; does nothing here.
  /// Subclasses make a second call do nothing.
  virtual void orphanObject() {}

 protected:
  /// A new default-constructed object of the same class, or null for a class that declares no
  /// copies (see KEL_DECLARE_CONCRETE).
  virtual KelDynamicObject* _replicateObject() const { return nullptr; }
  /// A new object of the same class copied from this one in `mode`, or null for a class that
  /// declares no copies.
  virtual KelDynamicObject* _duplicateObject(CopyMode) const { return nullptr; }

 public:
  /// Nothing to release here.
  virtual ~KelDynamicObject() = default;
  /// A new default-constructed object of the same class (_replicateObject()); a counted one
  /// holds no reference yet. Null for a class that declares no copies.
  /// @throws std::bad_alloc when memory runs out.
  virtual KelDynamicObject* replicateObject() const { return _replicateObject(); }
  /// A copy of this object in `mode` (_duplicateObject()), or null for a class that declares no
  /// copies; see KelCountedObject for the reference a counted copy holds.
  /// @throws whatever the class's copy constructor throws.
  virtual KelDynamicObject* duplicateObject(CopyMode mode) const { return _duplicateObject(mode); }
};
