// Temporary symbols: a double symbol whose accessors read and store its own value field.
#include "KelTempSymbol.h"

KelTempSymbol<double>::KelTempSymbol(const std::wstring& name, double value) : value_(value) {
  setSymbolName(name);
  setSetter(KelFunctor1<double>(this, &KelTempSymbol::storeValue));
  setGetter(KelFunctor0wRet<double>(this, &KelTempSymbol::loadValue));
}

KelTempSymbol<double>::~KelTempSymbol() = default;

void KelTempSymbol<double>::storeValue(const double& value) {
  value_ = value;
}

double KelTempSymbol<double>::loadValue() const {
  return value_;
}
