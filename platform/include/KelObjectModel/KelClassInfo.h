// Class records: the run-time description of a class (exact name, size, creator and base record),
// and the process-wide registry that lists the records of a module in registration order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class KelDynamicObject;

class KelClassInfo {
 public:
  using Creator = KelDynamicObject* (*)();

  // Keeps only a pointer to the base record, so records can be listed in any order and are
  // constant-initialised: no static initialisation order can bite.
  constexpr KelClassInfo(const char* name, std::size_t size, Creator creator,
                         const KelClassInfo* base)
      : name_(name), size_(size), creator_(creator), base_(base) {}
  KelClassInfo(const KelClassInfo&) = delete;
  KelClassInfo& operator=(const KelClassInfo&) = delete;

  const char* getName() const { return name_; }
  std::string getClassName() const { return name_; }
  std::size_t getSize() const { return size_; }
  const KelClassInfo* getBaseInfo() const { return base_; }
  bool isAbstract() const { return creator_ == nullptr; }

  // True when this record is `other` or one of its bases is.
  bool isDerivedFrom(const KelClassInfo& other) const {
    for (const KelClassInfo* info = this; info != nullptr; info = info->base_) {
      if (info == &other) return true;
    }
    return false;
  }
  bool isInstanceOf(const KelClassInfo& other) const { return this == &other; }

  // A new default-constructed object, or null for an abstract class.
  KelDynamicObject* createObject() const { return creator_ ? creator_() : nullptr; }

 private:
  const char* name_;
  std::size_t size_;
  Creator creator_;
  const KelClassInfo* base_;
};

// The records a module registered, in the order it registered them.
class KelClassRegistry {
 public:
  static void registerClass(const KelClassInfo& info);  // a record registered twice stays once
  static std::vector<const KelClassInfo*> getClasses();
  static const KelClassInfo* findClass(const std::string& name);
};

// The identity part of every class's frame: its record and the virtual questions asked of it.
// Both questions are put to the class's own record, so through the virtual slot they answer for
// the most derived class. The record itself is defined in the class's source with
// KEL_DEFINE_CLASS_INFO or KEL_DEFINE_ABSTRACT_CLASS_INFO.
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

// Records in a source file: a concrete class registers its own creator, an abstract one none.
#define KEL_DEFINE_CLASS_INFO(T, Base) \
  const KelClassInfo T::ClassInfo_(#T, sizeof(T), &T::_CreateObject, &Base::ClassInfo_)
#define KEL_DEFINE_ABSTRACT_CLASS_INFO(T, Base) \
  const KelClassInfo T::ClassInfo_(#T, sizeof(T), nullptr, &Base::ClassInfo_)

// The creation part of a concrete class's frame: the registered creator and the two virtual
// copies. T needs a default constructor and a constructor T(const T&, CopyMode).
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
