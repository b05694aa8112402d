// The root of every run-time object: class identity queries, orphaning and dynamic copying.
#pragma once

#include <string>

#include "KelObjectModel/KelClassInfo.h"

// How much a copy takes along: the object alone, or also the members it owns (same mode).
enum CopyMode : int { KelCopyObject = 0, KelCopyMembers = 1, KelCopyAllMembers = 2 };

class KelDynamicObject {
 public:
  static const KelClassInfo ClassInfo_;
  static const KelClassInfo& ClassInfo() { return ClassInfo_; }
  static std::string ClassName() { return ClassInfo_.getClassName(); }

  KelDynamicObject() = default;
  KelDynamicObject(const KelDynamicObject&) = default;
  KelDynamicObject& operator=(const KelDynamicObject&) = default;

  virtual std::string getClassName() const { return ClassName(); }
  virtual const KelClassInfo& getClassInfo() const { return ClassInfo_; }
  virtual bool isInstanceOf(const KelClassInfo& info) const {
    return ClassInfo_.isInstanceOf(info);
  }
  virtual bool isDerivedFrom(const KelClassInfo& info) const {
    return ClassInfo_.isDerivedFrom(info);
  }
  virtual void orphanObject() {}

 protected:
  // Each concrete class makes a default object and a copy of itself (see KelClassFrame.h).
  virtual KelDynamicObject* _replicateObject() const { return nullptr; }
  virtual KelDynamicObject* _duplicateObject(CopyMode) const { return nullptr; }

 public:
  virtual ~KelDynamicObject() = default;
  virtual KelDynamicObject* replicateObject() const { return _replicateObject(); }
  virtual KelDynamicObject* duplicateObject(CopyMode mode) const { return _duplicateObject(mode); }
};
