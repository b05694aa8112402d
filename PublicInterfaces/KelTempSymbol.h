// Temporary symbols: a double symbol that keeps its value in itself, made by the symbol table
// when a double is asked for by a name that finds nothing.
#pragma once

#include <string>

#include "KelSymbol.h"
#include "KelWorldModelExport.h"

/// A symbol that keeps its own value; only the double form exists.
template <class T>
class KelTempSymbol;

/// A double symbol that holds its own value; its getter and setter read and store it. Its copies
/// (as KelSymbol<double>) share that value and keep it alive: a copy stays valid after the
/// temporary symbol is deleted (removed from its entity, say). Not copyable itself.
template <>
class KEL_EXPORT KelTempSymbol<double> : public KelSymbol<double> {
 public:
  /// A symbol named `name` holding `value`, its accessors bound to the value. The type code is
  /// left for the caller to set.
  /// Linear in the name; takes no lock.
  /// @throws std::bad_alloc when memory runs out.
  KelTempSymbol(const std::wstring& name, double value);
  /// Not copyable.
  KelTempSymbol(const KelTempSymbol&) = delete;
  /// Not assignable.
  KelTempSymbol& operator=(const KelTempSymbol&) = delete;
  /// Releases the accessors and the name.
  /// Constant time; no lock.
  ~KelTempSymbol() override;

 private:
  // The value, shared with the copies.
  struct Cell {
    double value;
    void store(const double& newValue) { value = newValue; }
    double load() const { return value; }
  };
};
