// Temporary symbols: a double symbol that keeps its value in itself, made by the symbol table
// when a double is asked for by a name that finds nothing.
#pragma once

#include <string>

#include "KelSymbol.h"
#include "KelWorldModelExport.h"

/// A symbol that keeps its own value; only the double form exists.
template <class T>
class KelTempSymbol;

/// A double symbol whose getter and setter are bound to itself and read and store its own value
/// field. Its copies (as KelSymbol<double>) reach that field, so they must not be used after the
/// temporary symbol is deleted. Not copyable itself: a copy's accessors would still point at
/// the original.
template <>
class KEL_EXPORT KelTempSymbol<double> : public KelSymbol<double> {
 public:
  /// A symbol named `name` holding `value`, its accessors bound to it. The type code is left
  /// for the caller to set.
  /// @throws std::bad_alloc when memory runs out.
  KelTempSymbol(const std::wstring& name, double value);
  /// Not copyable.
  KelTempSymbol(const KelTempSymbol&) = delete;
  /// Not assignable.
  KelTempSymbol& operator=(const KelTempSymbol&) = delete;
  /// Releases the accessors and the name.
  ~KelTempSymbol() override;

 private:
  void storeValue(const double& value);
  double loadValue() const;

  double value_;
};
