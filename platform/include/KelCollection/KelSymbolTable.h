// The symbol-table interface: typed symbols of the entities below a table's entity, found by a
// path-qualified name and handed out as copies. It holds no data; an implementation gives all
// its operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KelMath/KelBasicEuler3D.h"
#include "KelMath/KelBasicVector3D.h"
#include "KelSystem/KelExport.h"

template <class T>
class KelSymbol;

/// Looks up typed symbols by a name made of an entity path (components split by a path
/// delimiter), a symbol delimiter and the symbol's own name. The by-value forms return an empty
/// symbol when nothing fits; the getSymbol overloads leave their output as it was.
/// Their cost, the locks they take and what they throw are the implementation's (the world
/// model's table, KelWDMSymbolTable, states its own).
class KEL_EXPORT KelSymbolTable {
 public:
  /// The bool symbol `name` gives, or an empty symbol.
  virtual KelSymbol<bool> getboolSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                        wchar_t symbolDelimiter) = 0;
  /// The narrow character symbol `name` gives, or an empty symbol.
  virtual KelSymbol<char> getcharSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                        wchar_t symbolDelimiter) = 0;
  /// The wide character symbol `name` gives, or an empty symbol.
  virtual KelSymbol<wchar_t> getwhar_tSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                             wchar_t symbolDelimiter) = 0;
  /// The narrow string symbol `name` gives, or an empty symbol.
  virtual KelSymbol<std::string> getstringSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                                 wchar_t symbolDelimiter) = 0;
  /// The wide string symbol `name` gives, or an empty symbol.
  virtual KelSymbol<std::wstring> getwstringSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                                   wchar_t symbolDelimiter) = 0;
  /// The 32-bit integer symbol `name` gives, or an empty symbol.
  virtual KelSymbol<int> getInteger32Symbol(const std::wstring& name, wchar_t pathDelimiter,
                                            wchar_t symbolDelimiter) = 0;
  /// The symbol of a vector of 32-bit integers `name` gives, or an empty symbol.
  virtual KelSymbol<std::vector<int>> getInt32VectSymbol(const std::wstring& name,
                                                         wchar_t pathDelimiter,
                                                         wchar_t symbolDelimiter) = 0;
  /// The 64-bit integer symbol `name` gives, or an empty symbol.
  virtual KelSymbol<std::int64_t> getInteger64Symbol(const std::wstring& name,
                                                     wchar_t pathDelimiter,
                                                     wchar_t symbolDelimiter) = 0;
  /// The symbol of a vector of 64-bit integers `name` gives, or an empty symbol.
  virtual KelSymbol<std::vector<std::int64_t>> getInt64VectSymbol(const std::wstring& name,
                                                                  wchar_t pathDelimiter,
                                                                  wchar_t symbolDelimiter) = 0;
  /// The double symbol `name` gives, or an empty symbol.
  virtual KelSymbol<double> getRealSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                          wchar_t symbolDelimiter) = 0;
  /// The symbol of a vector of doubles `name` gives, or an empty symbol.
  virtual KelSymbol<std::vector<double>> getRealVectSymbol(const std::wstring& name,
                                                           wchar_t pathDelimiter,
                                                           wchar_t symbolDelimiter) = 0;
  /// The 3D vector symbol `name` gives, or an empty symbol.
  virtual KelSymbol<KelBasicVector3D<double>> getVect3DSymbol(const std::wstring& name,
                                                              wchar_t pathDelimiter,
                                                              wchar_t symbolDelimiter) = 0;
  /// The Euler angle symbol `name` gives, or an empty symbol.
  virtual KelSymbol<KelBasicEuler3D<double>> getEulerSymbol(const std::wstring& name,
                                                            wchar_t pathDelimiter,
                                                            wchar_t symbolDelimiter) = 0;

  /// Assigns the Euler angle symbol `name` gives to `out`; leaves `out` as it was otherwise.
  virtual void getSymbol(KelSymbol<KelBasicEuler3D<double>>& out, const std::wstring& name,
                         wchar_t pathDelimiter, wchar_t symbolDelimiter) = 0;
  /// Assigns the 3D vector symbol `name` gives to `out`; leaves `out` as it was otherwise.
  virtual void getSymbol(KelSymbol<KelBasicVector3D<double>>& out, const std::wstring& name,
                         wchar_t pathDelimiter, wchar_t symbolDelimiter) = 0;
  /// Assigns the symbol of a vector of doubles `name` gives to `out`; leaves `out` as it was
  /// otherwise.
  virtual void getSymbol(KelSymbol<std::vector<double>>& out, const std::wstring& name,
                         wchar_t pathDelimiter, wchar_t symbolDelimiter) = 0;
  /// Assigns the double symbol `name` gives to `out`; leaves `out` as it was otherwise.
  virtual void getSymbol(KelSymbol<double>& out, const std::wstring& name, wchar_t pathDelimiter,
                         wchar_t symbolDelimiter) = 0;
  /// Assigns the symbol of a vector of 64-bit integers `name` gives to `out`; leaves `out` as it
  /// was otherwise.
  virtual void getSymbol(KelSymbol<std::vector<std::int64_t>>& out, const std::wstring& name,
                         wchar_t pathDelimiter, wchar_t symbolDelimiter) = 0;
  /// Assigns the 64-bit integer symbol `name` gives to `out`; leaves `out` as it was otherwise.
  virtual void getSymbol(KelSymbol<std::int64_t>& out, const std::wstring& name,
                         wchar_t pathDelimiter, wchar_t symbolDelimiter) = 0;
  /// Assigns the symbol of a vector of 32-bit integers `name` gives to `out`; leaves `out` as it
  /// was otherwise.
  virtual void getSymbol(KelSymbol<std::vector<int>>& out, const std::wstring& name,
                         wchar_t pathDelimiter, wchar_t symbolDelimiter) = 0;
  /// Assigns the 32-bit integer symbol `name` gives to `out`; leaves `out` as it was otherwise.
  virtual void getSymbol(KelSymbol<int>& out, const std::wstring& name, wchar_t pathDelimiter,
                         wchar_t symbolDelimiter) = 0;
  /// Assigns the wide string symbol `name` gives to `out`; leaves `out` as it was otherwise.
  virtual void getSymbol(KelSymbol<std::wstring>& out, const std::wstring& name,
                         wchar_t pathDelimiter, wchar_t symbolDelimiter) = 0;
  /// Assigns the narrow string symbol `name` gives to `out`; leaves `out` as it was otherwise.
  virtual void getSymbol(KelSymbol<std::string>& out, const std::wstring& name,
                         wchar_t pathDelimiter, wchar_t symbolDelimiter) = 0;
  /// Assigns the wide character symbol `name` gives to `out`; leaves `out` as it was otherwise.
  virtual void getSymbol(KelSymbol<wchar_t>& out, const std::wstring& name, wchar_t pathDelimiter,
                         wchar_t symbolDelimiter) = 0;
  /// Assigns the narrow character symbol `name` gives to `out`; leaves `out` as it was
  /// otherwise.
  virtual void getSymbol(KelSymbol<char>& out, const std::wstring& name, wchar_t pathDelimiter,
                         wchar_t symbolDelimiter) = 0;
  /// Assigns the bool symbol `name` gives to `out`; leaves `out` as it was otherwise.
  virtual void getSymbol(KelSymbol<bool>& out, const std::wstring& name, wchar_t pathDelimiter,
                         wchar_t symbolDelimiter) = 0;

 protected:
  /// An interface without data.
  KelSymbolTable() = default;
  /// Copies nothing.
  KelSymbolTable(const KelSymbolTable&) = default;
  /// Copies nothing.
  KelSymbolTable& operator=(const KelSymbolTable&) = default;
  /// Not virtual: a table is never deleted through this interface.
  ~KelSymbolTable() = default;
};
