// The base of typed symbols: a name and the code of the value type the symbol carries. Typed
// symbols derive from it and reach their value through a getter and a setter.
#pragma once

#include <cstdint>
#include <string>

#include "KelSystem/KelExport.h"

/// The value type of a symbol, by its code.
enum symbolType : std::int32_t {
  /// No type set yet.
  UnknownSymbol = 0,
  /// A bool.
  BoolSymbol = 1,
  /// A narrow character.
  CharSymbol = 2,
  /// A wide character.
  WCharSymbol = 3,
  /// A narrow string.
  StringSymbol = 4,
  /// A wide string.
  WStringSymbol = 5,
  /// A 32-bit integer.
  Integer32Symbol = 6,
  /// A vector of 32-bit integers.
  Int32VectSymbol = 7,
  /// A 64-bit integer.
  Integer64Symbol = 8,
  /// A vector of 64-bit integers.
  Int64VectSymbol = 9,
  /// A double.
  RealSymbol = 10,
  /// A vector of doubles.
  RealVectSymbol = 11,
  /// A 3D vector.
  Vect3DSymbol = 12,
  /// A set of Euler angles.
  EulerSymbol = 13,
};

/// A symbol's name and type code, the part every typed symbol shares. Entities own their
/// symbols (KelBasicEntity::addSymbol) and find them by name. A plain value; it takes no lock.
/// Making, copying and assigning one are linear in the name; the rest is constant time.
class KEL_EXPORT KelSymbolBase {
 public:
  /// An empty name and UnknownSymbol.
  KelSymbolBase();
  /// The name and type given.
  /// @throws std::bad_alloc when memory runs out.
  KelSymbolBase(const std::wstring& name, symbolType type);
  /// Copies the name and type.
  /// @throws std::bad_alloc when memory runs out.
  KelSymbolBase(const KelSymbolBase& other);
  /// Copies the name and type.
  /// @throws std::bad_alloc when memory runs out.
  KelSymbolBase& operator=(const KelSymbolBase& other);
  /// Virtual, so that an owner deletes typed symbols through this base.
  virtual ~KelSymbolBase();

  /// The name.
  /// Constant time; no lock.
  const std::wstring& getSymbolName() const { return name_; }
  /// Replaces the name.
  /// Constant time; no lock.
  /// @throws std::bad_alloc when memory runs out.
  void setSymbolName(const std::wstring& name) { name_ = name; }
  /// The type code.
  /// Constant time; no lock.
  const symbolType& getSymbolType() const { return type_; }
  /// Replaces the type code.
  /// Constant time; no lock.
  void setSymbolType(const symbolType& type) { type_ = type; }

 private:
  std::wstring name_;
  symbolType type_;
};
