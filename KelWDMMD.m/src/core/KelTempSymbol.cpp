// Temporary symbols: a double symbol whose accessors read and store a value it holds, shared
// with its copies.
#include "KelTempSymbol.h"

#include <memory>

KelTempSymbol<double>::KelTempSymbol(const std::wstring& name, double value) {
  const auto cell = std::make_shared<Cell>(Cell{value});
  setSymbolName(name);
  setSetter(KelFunctor1<double>(cell.get(), &Cell::store));
  setGetter(KelFunctor0wRet<double>(static_cast<const Cell*>(cell.get()), &Cell::load));
  holdAccessorTarget(cell);
}

KelTempSymbol<double>::~KelTempSymbol() = default;
