// The symbol base: name and type code.
#include "KelCollection/KelSymbolBase.h"

// Holds a symbol's name and type code: a default-made symbol starts as UnknownSymbol, and a copy
// takes both members over unchanged.
KelSymbolBase::KelSymbolBase() : type_(UnknownSymbol) {}
KelSymbolBase::KelSymbolBase(const std::wstring& name, symbolType type)
    : name_(name), type_(type) {}
KelSymbolBase::KelSymbolBase(const KelSymbolBase& other) = default;
KelSymbolBase& KelSymbolBase::operator=(const KelSymbolBase& other) = default;
KelSymbolBase::~KelSymbolBase() = default;
