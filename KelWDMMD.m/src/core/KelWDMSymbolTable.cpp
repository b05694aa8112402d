// The world model's symbol table: the split of a name into entity path and symbol name, the
// typed lookups that copy a fitting symbol, and the temporary double symbols.
#include "KelWDMSymbolTable.h"

#include <memory>
#include <utility>

#include "KelTempSymbol.h"

namespace {

using EntityHandle = KelSharedHandle<KelBasicEntity>;

// The entity path and the symbol name of `name`: split at the last symbol delimiter, or the
// whole name for both when it holds none.
std::pair<std::wstring, std::wstring> splitName(const std::wstring& name, wchar_t symbolDelimiter) {
  // Splitting at the last delimiter lets the path contain the delimiter too: with '.', "a.b.c"
  // gives the path "a.b" and the symbol name "c".
  const std::size_t last = name.rfind(symbolDelimiter);
  // Using the whole name as the path means an entity of that name is tried first; when there is
  // none, targetEntity_ falls back to the table's own entity, where the name is looked up as a
  // symbol.
  if (last == std::wstring::npos) return {name, name};
  // A leading delimiter gives an empty path and a trailing one an empty symbol name; neither is
  // rejected here.
  return {name.substr(0, last), name.substr(last + 1)};
}

// The symbol as a KelSymbol<T> when both its type code and its class say T, else null.
template <class T>
KelSymbol<T>* fitting(KelSymbolBase* symbol) {
  // The code is compared first because it is cheap and also handles null; the cast then rejects an
  // object that carries the code of T but is of another class. A class derived from KelSymbol<T>
  // passes.
  if (!symbol || symbol->getSymbolType() != KelSymbol<T>::TypeCode) return nullptr;
  return dynamic_cast<KelSymbol<T>*>(symbol);
}

}  // namespace

// Without an entity the table is empty: lookups return null and createSymbol_ creates nothing.
KelWDMSymbolTable::KelWDMSymbolTable() = default;

KelWDMSymbolTable::KelWDMSymbolTable(const EntityHandle& entity) : entity_(entity) {}

// The copy refers to the same entity, so a symbol created through one table can be found through
// the other.
KelWDMSymbolTable::KelWDMSymbolTable(const KelWDMSymbolTable& other)
    : KelSymbolTable(other), entity_(other.entity_) {}

// Redirects later lookups to the other table's entity; symbols already copied out keep the
// accessors they were given.
KelWDMSymbolTable& KelWDMSymbolTable::operator=(const KelWDMSymbolTable& other) {
  entity_ = other.entity_;
  return *this;
}

KelWDMSymbolTable::~KelWDMSymbolTable() = default;

// Returns a write-locked handle to the table's entity, or a null handle when there is none, which
// callers must test before use. They keep it in a local variable so that it lasts for the whole
// operation.
EntityHandle KelWDMSymbolTable::lockTable_() const {
  return entity_ ? EntityHandle(entity_, KelWriteLock) : EntityHandle();
}

EntityHandle KelWDMSymbolTable::targetEntity_(const EntityHandle& table, const std::wstring& path,
                                              wchar_t pathDelimiter) {
  // An unresolved path gives a null handle here, which selects the fallback below.
  const EntityHandle found(table->findEntity(path, pathDelimiter), KelWriteLock);
  if (found) return found;
  // The caller already holds a write lock on this same entity, so the scheme depends on a thread
  // being able to take that lock again while it holds it.
  return EntityHandle(table, KelWriteLock);
}

// Because of the fallback in targetEntity_, a path that resolves to nothing does not end the
// search: with '.' as delimiter, "Wheel.speed" without an entity "Wheel" looks for "speed" on the
// table's own entity.
KelSymbolBase* KelWDMSymbolTable::locateSymbol_(const std::wstring& name, wchar_t pathDelimiter,
                                                wchar_t symbolDelimiter) {
  const EntityHandle table = lockTable_();
  if (!table) return nullptr;
  const auto [path, symbolName] = splitName(name, symbolDelimiter);
  const EntityHandle target = targetEntity_(table, path, pathDelimiter);
  // The result is a bare pointer, and the handles taken here end with the call. Callers that go on
  // to read the symbol therefore hold their own table handle from before the lookup until the copy
  // is done.
  return target->getSymbol(symbolName);
}

// Adds a temporary double symbol, starting at 0.0, to the entity that locateSymbol_ would search
// for the same name. The symbol gets only the part after the last delimiter as its name, so the
// same split finds it again.
KelSymbolBase* KelWDMSymbolTable::createSymbol_(const std::wstring& name, wchar_t pathDelimiter,
                                                wchar_t symbolDelimiter) {
  const EntityHandle table = lockTable_();
  if (!table) return nullptr;
  const auto [path, symbolName] = splitName(name, symbolDelimiter);
  const EntityHandle target = targetEntity_(table, path, pathDelimiter);
  // The unique_ptr owns the symbol until it has been added, so an exception from addSymbol deletes
  // it instead of leaking it.
  auto symbol = std::make_unique<KelTempSymbol<double>>(symbolName, 0.0);
  // The KelTempSymbol constructor sets the name and the accessors but no type code; fitting
  // compares that code before it accepts a symbol.
  symbol->setSymbolType(RealSymbol);
  target->addSymbol(symbol.get());
  // Ownership is given up only after addSymbol has returned; releasing earlier would leak the
  // symbol if the call threw.
  symbol.release();
  // Looking the name up again returns what the entity really holds under it, by the same path
  // rules as any other lookup, and null if nothing can be found.
  return locateSymbol_(name, pathDelimiter, symbolDelimiter);
}

template <class T>
void KelWDMSymbolTable::assignFound_(KelSymbol<T>& out, const std::wstring& name,
                                     wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  // Held across both the lookup and the copy, since locateSymbol_ lets go of its own handles
  // before the pointer is read.
  const EntityHandle table = lockTable_();
  KelSymbol<T>* found = fitting<T>(locateSymbol_(name, pathDelimiter, symbolDelimiter));
  // The assignment copies the accessor bindings, not just a value, so reading or writing through
  // `out` reaches the same target as the found symbol. When nothing fits, `out` keeps its previous
  // contents.
  if (found) out = *found;
}

template <class T>
KelSymbol<T> KelWDMSymbolTable::byValue_(const std::wstring& name, wchar_t pathDelimiter,
                                         wchar_t symbolDelimiter) {
  // Starts from a default symbol, which is also what the caller receives on a miss, so a failed
  // lookup raises no error here.
  KelSymbol<T> symbol;
  // The type of `symbol` selects the getSymbol overload; for double that is the one that creates a
  // missing symbol, while the others only search.
  getSymbol(symbol, name, pathDelimiter, symbolDelimiter);
  return symbol;
}

KelSymbol<bool> KelWDMSymbolTable::getboolSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                                 wchar_t symbolDelimiter) {
  return byValue_<bool>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<char> KelWDMSymbolTable::getcharSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                                 wchar_t symbolDelimiter) {
  return byValue_<char>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<wchar_t> KelWDMSymbolTable::getwhar_tSymbol(const std::wstring& name,
                                                      wchar_t pathDelimiter,
                                                      wchar_t symbolDelimiter) {
  return byValue_<wchar_t>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<std::string> KelWDMSymbolTable::getstringSymbol(const std::wstring& name,
                                                          wchar_t pathDelimiter,
                                                          wchar_t symbolDelimiter) {
  return byValue_<std::string>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<std::wstring> KelWDMSymbolTable::getwstringSymbol(const std::wstring& name,
                                                            wchar_t pathDelimiter,
                                                            wchar_t symbolDelimiter) {
  return byValue_<std::wstring>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<int> KelWDMSymbolTable::getInteger32Symbol(const std::wstring& name,
                                                     wchar_t pathDelimiter,
                                                     wchar_t symbolDelimiter) {
  return byValue_<int>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<std::vector<int>> KelWDMSymbolTable::getInt32VectSymbol(const std::wstring& name,
                                                                  wchar_t pathDelimiter,
                                                                  wchar_t symbolDelimiter) {
  return byValue_<std::vector<int>>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<std::int64_t> KelWDMSymbolTable::getInteger64Symbol(const std::wstring& name,
                                                              wchar_t pathDelimiter,
                                                              wchar_t symbolDelimiter) {
  return byValue_<std::int64_t>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<std::vector<std::int64_t>> KelWDMSymbolTable::getInt64VectSymbol(
    const std::wstring& name, wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  return byValue_<std::vector<std::int64_t>>(name, pathDelimiter, symbolDelimiter);
}

// Unlike the other by-value getters, this one can change the entity: asking for an unknown name
// adds a symbol of value 0.0 to it.
KelSymbol<double> KelWDMSymbolTable::getRealSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                                   wchar_t symbolDelimiter) {
  return byValue_<double>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<std::vector<double>> KelWDMSymbolTable::getRealVectSymbol(const std::wstring& name,
                                                                    wchar_t pathDelimiter,
                                                                    wchar_t symbolDelimiter) {
  return byValue_<std::vector<double>>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<KelBasicVector3D<double>> KelWDMSymbolTable::getVect3DSymbol(const std::wstring& name,
                                                                       wchar_t pathDelimiter,
                                                                       wchar_t symbolDelimiter) {
  return byValue_<KelBasicVector3D<double>>(name, pathDelimiter, symbolDelimiter);
}

KelSymbol<KelBasicEuler3D<double>> KelWDMSymbolTable::getEulerSymbol(const std::wstring& name,
                                                                     wchar_t pathDelimiter,
                                                                     wchar_t symbolDelimiter) {
  return byValue_<KelBasicEuler3D<double>>(name, pathDelimiter, symbolDelimiter);
}

// Like the other overloads built on assignFound_, this leaves `out` untouched when the name is
// unknown or its symbol has another type, so a caller that must detect a miss should pass in a
// fresh symbol.
void KelWDMSymbolTable::getSymbol(KelSymbol<KelBasicEuler3D<double>>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

void KelWDMSymbolTable::getSymbol(KelSymbol<KelBasicVector3D<double>>& out,
                                  const std::wstring& name, wchar_t pathDelimiter,
                                  wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

void KelWDMSymbolTable::getSymbol(KelSymbol<std::vector<double>>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

// A symbol found under the name, even one of another type, keeps the table from making one.
void KelWDMSymbolTable::getSymbol(KelSymbol<double>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  // One handle spans the search, the creation and the copies, so another thread that takes the
  // same table lock cannot add the name between the miss and createSymbol_.
  const EntityHandle table = lockTable_();
  KelSymbolBase* found = locateSymbol_(name, pathDelimiter, symbolDelimiter);
  if (found) {
    KelSymbol<double>* real = fitting<double>(found);
    // On a type mismatch `out` keeps what it held before the call.
    if (!real) return;
    out = *real;
    // Writes the current value back through the setter: a symbol that reads 2.5 has its setter
    // called with 2.5. A lookup therefore runs both accessors, with whatever effects they have,
    // and is skipped for a symbol that lacks them.
    if (out.hasAccessors()) out.setValue(out.getValue());
    return;
  }
  KelSymbol<double>* made = fitting<double>(createSymbol_(name, pathDelimiter, symbolDelimiter));
  // The copy shares the temporary symbol's value cell and helps keep it alive, so 3.0 stored
  // through `out` is also read by the symbol on the entity and by its other copies.
  if (made) out = *made;
}

void KelWDMSymbolTable::getSymbol(KelSymbol<std::vector<std::int64_t>>& out,
                                  const std::wstring& name, wchar_t pathDelimiter,
                                  wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

// No widening takes place: a symbol stored as KelSymbol<int> fails the cast to the 64-bit class
// and counts as a miss.
void KelWDMSymbolTable::getSymbol(KelSymbol<std::int64_t>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

void KelWDMSymbolTable::getSymbol(KelSymbol<std::vector<int>>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

void KelWDMSymbolTable::getSymbol(KelSymbol<int>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

void KelWDMSymbolTable::getSymbol(KelSymbol<std::wstring>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

// Narrow and wide strings are separate classes, so a std::wstring symbol is not converted and does
// not fit here.
void KelWDMSymbolTable::getSymbol(KelSymbol<std::string>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

void KelWDMSymbolTable::getSymbol(KelSymbol<wchar_t>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

void KelWDMSymbolTable::getSymbol(KelSymbol<char>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}

void KelWDMSymbolTable::getSymbol(KelSymbol<bool>& out, const std::wstring& name,
                                  wchar_t pathDelimiter, wchar_t symbolDelimiter) {
  assignFound_(out, name, pathDelimiter, symbolDelimiter);
}
