// Functors bound to an object (not owned) and a member operation, or to a free function. Two
// functors are equal when they are of the same kind and bound to the same object and member;
// they order by object, then kind, then member. Copying clones the binding; an empty functor
// does nothing and returns a default value.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

template <class Signature>
class KelFunctor;

template <class R, class... Args>
class KelFunctor<R(Args...)> {
  class Body {
   public:
    virtual ~Body() = default;
    virtual R call(Args... args) const = 0;
    virtual Body* clone() const = 0;
    virtual const void* object() const = 0;
    // Compares the member (or function) of two bodies of the same dynamic type.
    virtual int compareTarget(const Body& other) const = 0;
  };

  // Converts each argument to the parameter type the member takes, so a member may take a more
  // derived handle than the functor passes (the conversion is checked per call).
  template <class Object, class Member, class... Params>
  class MemberBody final : public Body {
   public:
    MemberBody(Object* object, Member member) : object_(object), member_(member) {}
    R call(Args... args) const override {
      return static_cast<R>((object_->*member_)(static_cast<Params>(args)...));
    }
    Body* clone() const override { return new MemberBody(*this); }
    const void* object() const override { return object_; }
    int compareTarget(const Body& other) const override {
      return std::memcmp(&member_, &static_cast<const MemberBody&>(other).member_,
                         sizeof(Member));
    }

   private:
    Object* object_;
    Member member_;
  };

  class FunctionBody final : public Body {
   public:
    explicit FunctionBody(R (*function)(Args...)) : function_(function) {}
    R call(Args... args) const override { return function_(std::forward<Args>(args)...); }
    Body* clone() const override { return new FunctionBody(*this); }
    const void* object() const override { return nullptr; }
    int compareTarget(const Body& other) const override {
      auto mine = reinterpret_cast<std::uintptr_t>(function_);
      auto theirs = reinterpret_cast<std::uintptr_t>(static_cast<const FunctionBody&>(other).function_);
      return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
    }

   private:
    R (*function_)(Args...);
  };

 public:
  KelFunctor() noexcept = default;
  template <class Object, class MR, class Owner, class... Params,
            std::enable_if_t<sizeof...(Params) == sizeof...(Args), int> = 0>
  KelFunctor(Object* object, MR (Owner::*member)(Params...))
      : body_(object ? new MemberBody<Owner, MR (Owner::*)(Params...), Params...>(object, member)
                     : nullptr) {}
  template <class Object, class MR, class Owner, class... Params,
            std::enable_if_t<sizeof...(Params) == sizeof...(Args), int> = 0>
  KelFunctor(const Object* object, MR (Owner::*member)(Params...) const)
      : body_(object ? new MemberBody<const Owner, MR (Owner::*)(Params...) const, Params...>(
                           object, member)
                     : nullptr) {}
  explicit KelFunctor(R (*function)(Args...))
      : body_(function ? new FunctionBody(function) : nullptr) {}

  KelFunctor(const KelFunctor& other) : body_(other.body_ ? other.body_->clone() : nullptr) {}
  KelFunctor(KelFunctor&&) noexcept = default;
  KelFunctor& operator=(const KelFunctor& other) {
    if (this != &other) body_.reset(other.body_ ? other.body_->clone() : nullptr);
    return *this;
  }
  KelFunctor& operator=(KelFunctor&&) noexcept = default;

  R operator()(Args... args) const {
    if (!body_) return R();
    return body_->call(std::forward<Args>(args)...);
  }
  bool isEmpty() const noexcept { return !body_; }
  const void* getObject() const noexcept { return body_ ? body_->object() : nullptr; }

  friend bool operator==(const KelFunctor& a, const KelFunctor& b) { return compare(a, b) == 0; }
  friend bool operator!=(const KelFunctor& a, const KelFunctor& b) { return compare(a, b) != 0; }
  friend bool operator<(const KelFunctor& a, const KelFunctor& b) { return compare(a, b) < 0; }

 private:
  static int compare(const KelFunctor& a, const KelFunctor& b) {
    if (!a.body_ || !b.body_) return int(bool(a.body_)) - int(bool(b.body_));
    const void* objectA = a.body_->object();
    const void* objectB = b.body_->object();
    if (objectA != objectB) return std::less<const void*>()(objectA, objectB) ? -1 : 1;
    const std::type_info& kindA = typeid(*a.body_);
    const std::type_info& kindB = typeid(*b.body_);
    if (kindA != kindB) return kindA.before(kindB) ? -1 : 1;
    return a.body_->compareTarget(*b.body_);
  }

  std::unique_ptr<Body> body_;
};

// The functor kinds the runtime and the library use.
using KelFunctor0 = KelFunctor<void()>;  // notification hooks
template <class T>
using KelFunctor1 = KelFunctor<void(const T&)>;  // setters
template <class T>
using KelFunctor0wRet = KelFunctor<T()>;  // getters
template <class A, class B>
using KelFunctor2 = KelFunctor<void(A, B)>;
