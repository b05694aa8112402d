// The base of typed symbols: a name and the code of the value type the symbol carries. Typed
// symbols derive from it and reach their value through a getter and a setter.
#pragma once

#include <cstdint>
#include <string>

// The value type of a symbol. 0 marks a symbol whose type is not set yet.
enum symbolType : std::int32_t {
  UnknownSymbol = 0,
  BoolSymbol = 1,
  CharSymbol = 2,
  WCharSymbol = 3,
  StringSymbol = 4,
  WStringSymbol = 5,
  Integer32Symbol = 6,
  Int32VectSymbol = 7,
  Integer64Symbol = 8,
  Int64VectSymbol = 9,
  RealSymbol = 10,
  RealVectSymbol = 11,
  Vect3DSymbol = 12,
  EulerSymbol = 13,
};

class KelSymbolBase {
 public:
  // An empty name and UnknownSymbol.
  KelSymbolBase();
  KelSymbolBase(const std::wstring& name, symbolType type);
  KelSymbolBase(const KelSymbolBase& other);
  KelSymbolBase& operator=(const KelSymbolBase& other);
  virtual ~KelSymbolBase();

  const std::wstring& getSymbolName() const { return name_; }
  void setSymbolName(const std::wstring& name) { name_ = name; }
  const symbolType& getSymbolType() const { return type_; }
  void setSymbolType(const symbolType& type) { type_ = type; }

 private:
  std::wstring name_;
  symbolType type_;
};
