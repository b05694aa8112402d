// Functors bound to an object (not owned) and a member operation, or to a free function. Two
// functors are equal when they are of the same kind and bound to the same object and member;
// they order by object, then kind, then member. Copying clones the binding; an empty functor
// does nothing and returns a default value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <utility>

/// A functor of call signature `Signature` (R(Args...)); only the function type form is defined.
template <class Signature>
class KelFunctor;

/// A functor called with Args... and returning R: empty, bound to an object (not owned) and a
/// member operation, or bound to a free function. The binding is kept inline (the object, the
/// member or function, and the table of its kind), so a functor is trivially copyable and
/// copying or storing one never allocates or throws. The object must outlive the calls.
template <class R, class... Args>
class KelFunctor<R(Args...)> {
  // What differs between kinds of binding.
  struct Kind {
    R (*call)(const void* object, const unsigned char* target, Args... args);
    // Tells kinds apart by type, which also holds across shared libraries.
    const std::type_info& (*type)();
    // Compares the targets of two bindings of this kind.
    int (*compareTarget)(const unsigned char* a, const unsigned char* b);
  };

  // A member of an unknown class has the largest member pointer form, so every member fits.
  struct Unknown;
  static constexpr std::size_t TargetSize =
      std::max(sizeof(void(Unknown::*)()), sizeof(void (*)()));

  template <class Target>
  static Target load(const unsigned char* target) {
    Target value;
    std::memcpy(&value, target, sizeof(Target));
    return value;
  }

  // Converts each argument to the parameter type the member takes, so a member may take a more
  // derived handle than the functor passes (the conversion is checked per call).
  template <class Owner, class Member, class... Params>
  struct MemberKind {
    static_assert(sizeof(Member) <= TargetSize, "a member pointer must fit the inline target");
    static R call(const void* object, const unsigned char* target, Args... args) {
      Owner* owner = const_cast<Owner*>(static_cast<const Owner*>(object));
      return static_cast<R>((owner->*load<Member>(target))(static_cast<Params>(args)...));
    }
    static const std::type_info& type() { return typeid(MemberKind); }
    static int compareTarget(const unsigned char* a, const unsigned char* b) {
      return std::memcmp(a, b, sizeof(Member));
    }
    static constexpr Kind kind{&call, &type, &compareTarget};
  };

  struct FunctionKind {
    using Function = R (*)(Args...);
    static R call(const void*, const unsigned char* target, Args... args) {
      return load<Function>(target)(std::forward<Args>(args)...);
    }
    static const std::type_info& type() { return typeid(FunctionKind); }
    static int compareTarget(const unsigned char* a, const unsigned char* b) {
      auto mine = reinterpret_cast<std::uintptr_t>(load<Function>(a));
      auto theirs = reinterpret_cast<std::uintptr_t>(load<Function>(b));
      return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
    }
    static constexpr Kind kind{&call, &type, &compareTarget};
  };

 public:
  /// The empty functor: calling it does nothing and returns R().
  /// Constant time; no lock.
  KelFunctor() noexcept = default;
  /// Binds `member` of `object`; a null object gives the empty functor. Each argument is
  /// converted to the member's parameter type at every call, so a member may take a more derived
  /// handle than the functor passes (KelEInvalidCast from that call when it does not convert).
  template <class Object, class MR, class Owner, class... Params,
            std::enable_if_t<sizeof...(Params) == sizeof...(Args), int> = 0>
  KelFunctor(Object* object, MR (Owner::*member)(Params...)) {
    using Member = MR (Owner::*)(Params...);
    Owner* owner = object;
    if (owner) bind(&MemberKind<Owner, Member, Params...>::kind, owner, member);
  }
  /// Binds the const `member` of `object`, as the overload for a non-const member does.
  template <class Object, class MR, class Owner, class... Params,
            std::enable_if_t<sizeof...(Params) == sizeof...(Args), int> = 0>
  KelFunctor(const Object* object, MR (Owner::*member)(Params...) const) {
    using Member = MR (Owner::*)(Params...) const;
    const Owner* owner = object;
    if (owner) bind(&MemberKind<const Owner, Member, Params...>::kind, owner, member);
  }
  /// Binds the free function `function`; a null pointer gives the empty functor.
  /// Constant time; no lock.
  explicit KelFunctor(R (*function)(Args...)) {
    if (function) bind(&FunctionKind::kind, nullptr, function);
  }

  /// Calls the bound member or function with `args`; the empty functor returns R().
  /// Costs the callee, which takes the locks it takes; the functor takes none.
  /// @throws whatever the callee throws.
  R operator()(Args... args) const {
    if (!kind_) return R();
    return kind_->call(object_, target_, std::forward<Args>(args)...);
  }
  /// Whether the functor is empty (bound to nothing).
  /// Constant time; no lock.
  bool isEmpty() const noexcept { return !kind_; }
  /// The bound object; null for a free function or the empty functor.
  /// Constant time; no lock.
  const void* getObject() const noexcept { return object_; }

  /// Equal: both empty, or of the same kind and bound to the same object and member (or to the
  /// same function), also when made in different shared libraries.
  friend bool operator==(const KelFunctor& a, const KelFunctor& b) { return equal(a, b); }
  /// Not equal (see ==).
  friend bool operator!=(const KelFunctor& a, const KelFunctor& b) { return !equal(a, b); }
  /// A strict order consistent with ==: the empty functor first, then by object address, kind and
  /// member (or function).
  friend bool operator<(const KelFunctor& a, const KelFunctor& b) { return compare(a, b) < 0; }

 private:
  template <class Target>
  void bind(const Kind* kind, const void* object, Target target) {
    kind_ = kind;
    object_ = object;
    std::memcpy(target_, &target, sizeof(Target));
  }

  // Bindings of one kind table are equal when their bytes are (unused target bytes are zero);
  // tables of one kind from different shared libraries take the general comparison.
  static bool equal(const KelFunctor& a, const KelFunctor& b) {
    if (a.kind_ != b.kind_) return compare(a, b) == 0;
    return !a.kind_ ||
           (a.object_ == b.object_ && std::memcmp(a.target_, b.target_, TargetSize) == 0);
  }

  static int compare(const KelFunctor& a, const KelFunctor& b) {
    if (!a.kind_ || !b.kind_) return int(bool(a.kind_)) - int(bool(b.kind_));
    if (a.object_ != b.object_) return std::less<const void*>()(a.object_, b.object_) ? -1 : 1;
    if (a.kind_ != b.kind_) {
      const std::type_info& kindA = a.kind_->type();
      const std::type_info& kindB = b.kind_->type();
      if (kindA != kindB) return kindA.before(kindB) ? -1 : 1;
    }
    return a.kind_->compareTarget(a.target_, b.target_);
  }

  const Kind* kind_ = nullptr;
  const void* object_ = nullptr;
  unsigned char target_[TargetSize] = {};
};

/// A functor without arguments or result: notification hooks.
using KelFunctor0 = KelFunctor<void()>;
/// A functor taking a `const T&`: setters.
template <class T>
using KelFunctor1 = KelFunctor<void(const T&)>;
/// A functor without arguments returning a T: getters.
template <class T>
using KelFunctor0wRet = KelFunctor<T()>;
/// A functor taking an A and a B: subscribers, observers and notification receivers.
template <class A, class B>
using KelFunctor2 = KelFunctor<void(A, B)>;
