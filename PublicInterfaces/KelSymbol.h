// Typed symbols: a named value of one of the thirteen symbol types, reached through a getter
// and a setter functor; the value itself lives elsewhere (a field, a joint value, a signal).
// Copies share the targets of the accessors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "KelCollection/KelSymbolBase.h"
#include "KelMath/KelBasicEuler3D.h"
#include "KelMath/KelBasicVector3D.h"
#include "KelObjectModel/KelFunctor.h"
#include "KelWorldModelExport.h"

/// The type code of the symbols that carry a value of type T; UnknownSymbol for a type no
/// symbol carries.
template <class T>
constexpr symbolType KelSymbolTypeCode() {
  if constexpr (std::is_same_v<T, bool>) return BoolSymbol;
  if constexpr (std::is_same_v<T, char>) return CharSymbol;
  if constexpr (std::is_same_v<T, wchar_t>) return WCharSymbol;
  if constexpr (std::is_same_v<T, std::string>) return StringSymbol;
  if constexpr (std::is_same_v<T, std::wstring>) return WStringSymbol;
  if constexpr (std::is_same_v<T, int>) return Integer32Symbol;
  if constexpr (std::is_same_v<T, std::vector<int>>) return Int32VectSymbol;
  if constexpr (std::is_same_v<T, std::int64_t>) return Integer64Symbol;
  if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) return Int64VectSymbol;
  if constexpr (std::is_same_v<T, double>) return RealSymbol;
  if constexpr (std::is_same_v<T, std::vector<double>>) return RealVectSymbol;
  if constexpr (std::is_same_v<T, KelBasicVector3D<double>>) return Vect3DSymbol;
  if constexpr (std::is_same_v<T, KelBasicEuler3D<double>>) return EulerSymbol;
  return UnknownSymbol;
}

/// A symbol of value type T: the name and type code of KelSymbolBase, a setter called with a new
/// value and a getter returning the value. Either accessor may be empty: reading through an
/// empty getter gives T(), writing through an empty setter does nothing. The objects the
/// accessors are bound to must outlive every call made through the symbol or its copies, unless
/// the symbol holds them itself (a temporary symbol's value does): copies then share that
/// holding. A plain value; it takes no lock.
template <class T>
class KEL_EXPORT KelSymbol : public KelSymbolBase {
  static_assert(KelSymbolTypeCode<T>() != UnknownSymbol, "no symbol type carries this type");

 public:
  /// The type code of this class's value type.
  static constexpr symbolType TypeCode = KelSymbolTypeCode<T>();

  /// The empty symbol: an empty name, UnknownSymbol and both accessors empty.
  /// Constant time.
  KelSymbol();
  /// A symbol named `name` with the type code of T and the accessors given.
  /// Linear in the name.
  /// @throws std::bad_alloc when memory runs out.
  KelSymbol(const std::wstring& name, const KelFunctor1<T>& setter,
            const KelFunctor0wRet<T>& getter);
  /// Copies the name and type code and the bindings of both accessors (an empty one stays
  /// empty), and shares what `other` holds for them.
  /// Linear in the name.
  /// @throws std::bad_alloc when memory runs out.
  KelSymbol(const KelSymbol& other);
  /// Replaces the name, type code and accessors by those of `other`, sharing what it holds for
  /// them; assigning a symbol to itself changes nothing.
  /// Linear in the name.
  /// @throws std::bad_alloc when memory runs out; the symbol is then as it was.
  KelSymbol& operator=(const KelSymbol& other);
  /// Releases the getter, then the setter, then the name.
  /// Constant time, plus the release of what the symbol holds.
  ~KelSymbol() override;

  /// The setter.
  /// Constant time; no lock.
  const KelFunctor1<T>& getSetter() const { return setter_; }
  /// Replaces the setter.
  /// Constant time; no lock.
  void setSetter(const KelFunctor1<T>& setter) { setter_ = setter; }
  /// The getter.
  /// Constant time; no lock.
  const KelFunctor0wRet<T>& getGetter() const { return getter_; }
  /// Replaces the getter.
  /// Constant time; no lock.
  void setGetter(const KelFunctor0wRet<T>& getter) { getter_ = getter; }
  /// Whether both the getter and the setter are bound.
  /// Constant time.
  bool hasAccessors() const { return !getter_.isEmpty() && !setter_.isEmpty(); }
  /// The value, read through the getter (T() when the getter is empty).
  /// Costs the getter, which takes the locks it takes; the symbol takes none.
  /// @throws whatever the getter throws.
  T getValue() const { return getter_(); }
  /// Writes `value` through the setter (nothing when the setter is empty).
  /// Costs the setter, which takes the locks it takes; the symbol takes none.
  /// @throws whatever the setter throws.
  void setValue(const T& value) const { setter_(value); }

 protected:
  /// Makes the symbol and its later copies hold `target`, the object the accessors are bound to,
  /// so that it lives as long as any of them.
  /// Constant time; no lock.
  void holdAccessorTarget(std::shared_ptr<const void> target) { held_ = std::move(target); }

 private:
  KelFunctor1<T> setter_;
  KelFunctor0wRet<T> getter_;
  std::shared_ptr<const void> held_;
};

extern template class KEL_EXPORT KelSymbol<bool>;
extern template class KEL_EXPORT KelSymbol<char>;
extern template class KEL_EXPORT KelSymbol<wchar_t>;
extern template class KEL_EXPORT KelSymbol<std::string>;
extern template class KEL_EXPORT KelSymbol<std::wstring>;
extern template class KEL_EXPORT KelSymbol<int>;
extern template class KEL_EXPORT KelSymbol<std::vector<int>>;
extern template class KEL_EXPORT KelSymbol<std::int64_t>;
extern template class KEL_EXPORT KelSymbol<std::vector<std::int64_t>>;
extern template class KEL_EXPORT KelSymbol<double>;
extern template class KEL_EXPORT KelSymbol<std::vector<double>>;
extern template class KEL_EXPORT KelSymbol<KelBasicVector3D<double>>;
extern template class KEL_EXPORT KelSymbol<KelBasicEuler3D<double>>;
