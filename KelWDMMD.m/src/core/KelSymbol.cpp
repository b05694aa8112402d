// Typed symbols: copies and assignment of the name, the type code and the accessor bindings,
// for each of the thirteen value types.
#include "KelSymbol.h"

template <class T>
KelSymbol<T>::KelSymbol() = default;

template <class T>
KelSymbol<T>::KelSymbol(const std::wstring& name, const KelFunctor1<T>& setter,
                        const KelFunctor0wRet<T>& getter)
    : KelSymbolBase(name, TypeCode), setter_(setter), getter_(getter) {}

template <class T>
KelSymbol<T>::KelSymbol(const KelSymbol& other)
    : KelSymbolBase(other), setter_(other.setter_), getter_(other.getter_), held_(other.held_) {}

// The functors are plain bindings and the holding a shared pointer, so only the name can fail
// to copy; it goes first.
template <class T>
KelSymbol<T>& KelSymbol<T>::operator=(const KelSymbol& other) {
  if (this == &other) return *this;
  KelSymbolBase::operator=(other);
  setter_ = other.setter_;
  getter_ = other.getter_;
  held_ = other.held_;
  return *this;
}

template <class T>
KelSymbol<T>::~KelSymbol() = default;

template class KelSymbol<bool>;
template class KelSymbol<char>;
template class KelSymbol<wchar_t>;
template class KelSymbol<std::string>;
template class KelSymbol<std::wstring>;
template class KelSymbol<int>;
template class KelSymbol<std::vector<int>>;
template class KelSymbol<std::int64_t>;
template class KelSymbol<std::vector<std::int64_t>>;
template class KelSymbol<double>;
template class KelSymbol<std::vector<double>>;
template class KelSymbol<KelBasicVector3D<double>>;
template class KelSymbol<KelBasicEuler3D<double>>;
