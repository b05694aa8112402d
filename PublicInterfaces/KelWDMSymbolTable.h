// The world model's symbol table: typed symbols of the entities below the table's entity, found
// by an entity path and a symbol name, handed out as copies that reach the same values. Asking
// for a double that does not exist makes a temporary symbol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KelBasicEntity.h"
#include "KelCollection/KelSymbolTable.h"
#include "KelObjectModel/KelSharedHandle.h"
#include "KelSymbol.h"
#include "KelWorldModelExport.h"

/// A symbol table over one entity. A name is split at its last symbol delimiter: the text after
/// it names the symbol, the text before it is an entity path (split by the path delimiter)
/// walked down from the table's entity with findEntity; a name without symbol delimiter serves
/// as both. The symbol is looked for on the entity the path finds, else on the table's entity.
/// A symbol fits a request for T when its type code is T's and it is a KelSymbol<T>; a name that
/// finds nothing fitting leaves the output as it was (by-value forms: an empty symbol), except
/// for a double, which is then made as a KelTempSymbol<double> holding 0.0. Every lookup holds
/// the table's entity and the entity found under their write locks. Every lookup costs the
/// path's findEntity (linear in the path and in the children searched on the way) plus a search
/// of the entity's symbols (linear in them) and the copy of the symbol. A small value: the entity
/// handle and nothing else; one table is not re-pointed while another thread uses it.
class KEL_EXPORT KelWDMSymbolTable : public KelSymbolTable {
 public:
  /// A table without entity: it finds nothing and makes nothing.
  KelWDMSymbolTable();
  /// A table over `entity`.
  explicit KelWDMSymbolTable(const KelSharedHandle<KelBasicEntity>& entity);
  /// A table over the same entity as `other`.
  KelWDMSymbolTable(const KelWDMSymbolTable& other);
  /// Points this table at `other`'s entity.
  KelWDMSymbolTable& operator=(const KelWDMSymbolTable& other);
  /// Releases the entity handle.
  ~KelWDMSymbolTable();

  /// The table's entity (empty for none).
  /// Constant time; no lock.
  const KelSharedHandle<KelBasicEntity>& getEntity() const { return entity_; }
  /// Points the table at `entity` (empty for none).
  /// Constant time; no lock.
  void setEntity(const KelSharedHandle<KelBasicEntity>& entity) { entity_ = entity; }

  /// A copy of the bool symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<bool> getboolSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                wchar_t symbolDelimiter) override;
  /// A copy of the narrow character symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<char> getcharSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                wchar_t symbolDelimiter) override;
  /// A copy of the wide character symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<wchar_t> getwhar_tSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                     wchar_t symbolDelimiter) override;
  /// A copy of the narrow string symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<std::string> getstringSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                         wchar_t symbolDelimiter) override;
  /// A copy of the wide string symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<std::wstring> getwstringSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                           wchar_t symbolDelimiter) override;
  /// A copy of the 32-bit integer symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<int> getInteger32Symbol(const std::wstring& name, wchar_t pathDelimiter,
                                    wchar_t symbolDelimiter) override;
  /// A copy of the vector of 32-bit integers symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<std::vector<int>> getInt32VectSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                                 wchar_t symbolDelimiter) override;
  /// A copy of the 64-bit integer symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<std::int64_t> getInteger64Symbol(const std::wstring& name, wchar_t pathDelimiter,
                                             wchar_t symbolDelimiter) override;
  /// A copy of the vector of 64-bit integers symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<std::vector<std::int64_t>> getInt64VectSymbol(const std::wstring& name,
                                                          wchar_t pathDelimiter,
                                                          wchar_t symbolDelimiter) override;
  /// A copy of the double symbol `name` gives, filled by getSymbol: when none is found, a
  /// temporary symbol holding 0.0 is made on the entity the path names (else on the table's
  /// entity) and a copy of it returned; an empty symbol for a table without entity.
  /// Cost and locks as every lookup (see the class comment), plus making the temporary symbol when
  /// none is found.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<double> getRealSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                  wchar_t symbolDelimiter) override;
  /// A copy of the vector of doubles symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<std::vector<double>> getRealVectSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                                   wchar_t symbolDelimiter) override;
  /// A copy of the 3D vector symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<KelBasicVector3D<double>> getVect3DSymbol(const std::wstring& name,
                                                      wchar_t pathDelimiter,
                                                      wchar_t symbolDelimiter) override;
  /// A copy of the Euler angle symbol `name` gives, or an empty symbol.
  /// @throws KelEInvalidCast from findEntity for an absolute path under a universe child that
  /// is no world; std::bad_alloc when memory runs out.
  KelSymbol<KelBasicEuler3D<double>> getEulerSymbol(const std::wstring& name, wchar_t pathDelimiter,
                                                    wchar_t symbolDelimiter) override;

  /// Assigns a copy of the Euler angle symbol `name` gives to `out`; leaves `out` as it was when
  /// there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<KelBasicEuler3D<double>>& out, const std::wstring& name,
                 wchar_t pathDelimiter, wchar_t symbolDelimiter) override;
  /// Assigns a copy of the 3D vector symbol `name` gives to `out`; leaves `out` as it was when
  /// there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<KelBasicVector3D<double>>& out, const std::wstring& name,
                 wchar_t pathDelimiter, wchar_t symbolDelimiter) override;
  /// Assigns a copy of the vector of doubles symbol `name` gives to `out`; leaves `out` as it was
  /// when there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<std::vector<double>>& out, const std::wstring& name,
                 wchar_t pathDelimiter, wchar_t symbolDelimiter) override;
  /// Assigns a copy of the double symbol `name` gives to `out`, then, when the copy has both
  /// accessors, reads the value once and writes it back (a setter with side effects runs once).
  /// When none is found, a temporary symbol holding 0.0 is made as getRealSymbol says and a copy
  /// of it assigned, without read or write-back. A symbol of another type leaves `out` as it
  /// was.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol; whatever the accessors throw.
  void getSymbol(KelSymbol<double>& out, const std::wstring& name, wchar_t pathDelimiter,
                 wchar_t symbolDelimiter) override;
  /// Assigns a copy of the vector of 64-bit integers symbol `name` gives to `out`; leaves `out` as
  /// it was when there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<std::vector<std::int64_t>>& out, const std::wstring& name,
                 wchar_t pathDelimiter, wchar_t symbolDelimiter) override;
  /// Assigns a copy of the 64-bit integer symbol `name` gives to `out`; leaves `out` as it was when
  /// there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<std::int64_t>& out, const std::wstring& name, wchar_t pathDelimiter,
                 wchar_t symbolDelimiter) override;
  /// Assigns a copy of the vector of 32-bit integers symbol `name` gives to `out`; leaves `out` as
  /// it was when there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<std::vector<int>>& out, const std::wstring& name, wchar_t pathDelimiter,
                 wchar_t symbolDelimiter) override;
  /// Assigns a copy of the 32-bit integer symbol `name` gives to `out`; leaves `out` as it was when
  /// there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<int>& out, const std::wstring& name, wchar_t pathDelimiter,
                 wchar_t symbolDelimiter) override;
  /// Assigns a copy of the wide string symbol `name` gives to `out`; leaves `out` as it was when
  /// there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<std::wstring>& out, const std::wstring& name, wchar_t pathDelimiter,
                 wchar_t symbolDelimiter) override;
  /// Assigns a copy of the narrow string symbol `name` gives to `out`; leaves `out` as it was when
  /// there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<std::string>& out, const std::wstring& name, wchar_t pathDelimiter,
                 wchar_t symbolDelimiter) override;
  /// Assigns a copy of the wide character symbol `name` gives to `out`; leaves `out` as it was when
  /// there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<wchar_t>& out, const std::wstring& name, wchar_t pathDelimiter,
                 wchar_t symbolDelimiter) override;
  /// Assigns a copy of the narrow character symbol `name` gives to `out`; leaves `out` as it was
  /// when there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<char>& out, const std::wstring& name, wchar_t pathDelimiter,
                 wchar_t symbolDelimiter) override;
  /// Assigns a copy of the bool symbol `name` gives to `out`; leaves `out` as it was when
  /// there is none.
  /// @throws KelEInvalidCast, std::bad_alloc as getRealSymbol.
  void getSymbol(KelSymbol<bool>& out, const std::wstring& name, wchar_t pathDelimiter,
                 wchar_t symbolDelimiter) override;

 private:
  // The symbol `name` gives (see the class comment), or null; the entity keeps it.
  KelSymbolBase* locateSymbol_(const std::wstring& name, wchar_t pathDelimiter,
                               wchar_t symbolDelimiter);
  // Adds a temporary double symbol holding 0.0 where locateSymbol_ looks and returns what
  // locateSymbol_ then finds; null, making nothing, for a table without entity.
  KelSymbolBase* createSymbol_(const std::wstring& name, wchar_t pathDelimiter,
                               wchar_t symbolDelimiter);
  // The table's entity under its write lock, held for the whole of a lookup (empty without
  // entity).
  KelSharedHandle<KelBasicEntity> lockTable_() const;
  // The entity a lookup of `path` searches below the write-locked `table`: the one findEntity
  // gives, else `table` itself; under its write lock.
  static KelSharedHandle<KelBasicEntity> targetEntity_(const KelSharedHandle<KelBasicEntity>& table,
                                                       const std::wstring& path,
                                                       wchar_t pathDelimiter);
  // Assigns the symbol `name` gives to `out` when it fits T.
  template <class T>
  void assignFound_(KelSymbol<T>& out, const std::wstring& name, wchar_t pathDelimiter,
                    wchar_t symbolDelimiter);
  // An empty KelSymbol<T> filled by the virtual getSymbol overload for T.
  template <class T>
  KelSymbol<T> byValue_(const std::wstring& name, wchar_t pathDelimiter, wchar_t symbolDelimiter);

  KelSharedHandle<KelBasicEntity> entity_;
};
