// The library's implementation of KelIWDMExt: a data extension the host attaches to its product
// occurrences (and some other host objects) to record which world entity stands for the object,
// held inline for one context and in a map ordered by implementation object for several.
#pragma once

#include <map>

#include "KelIWDMExt.h"
#include "KelWorldModelExport.h"

/// Records the world entity of a host object per context. One binding is held inline (the single
/// context and the current entity); once a second context is bound, every binding moves to the
/// context map, and the store goes back inline when one binding is left. A context is keyed by
/// the address its GetImpl(0) gave when it was bound: the extension never calls a context it
/// stored, so a context component may go before its binding does. Contexts are not counted;
/// entities are, so a bound entity stays alive (possibly orphaned) until it is unbound. No
/// operation takes a lock: the host calls an extension from one thread at a time.
class KEL_EXPORT KelEWDMExt : public KelIWDMExt {
 public:
  /// The component state in which the host deletes a component.
  static constexpr int DeletedState = 2;

  /// "KelEWDMExt". Constant time; no lock.
  static const char* ClassName();
  /// The extension's meta class: a data extension named "KelEWDMExt" of the host's product
  /// occurrence type and of fifteen further host types, implementing KelIWDMExt, in the framework
  /// "KelWorldModel"; making it enters it in the host's dictionary under "MetaObject" and binds
  /// CreateBOAKelIWDMExtKelEWDMExt to ("KelEWDMExt", IID_KelIWDMExt). Made on first use (any
  /// thread), then read-only.
  /// The first use locks the host's dictionary and its create-function registry; later uses are
  /// constant time and take no lock.
  /// @throws std::bad_alloc when memory runs out on first use.
  static const MoxMetaClass& MetaObject();

  /// No binding and no reference; the host holds it through a _var (the last Release deletes it).
  /// Constant time.
  KelEWDMExt() = default;
  /// Releases the entities still bound; linear in the bindings.
  ~KelEWDMExt() override;

  /// For IID_KelIWDMExt: this extension as a KelIWDMExt, with one more reference; otherwise as
  /// MoxBaseUnknown does. Constant time.
  MoxResult QueryInterface(const KelUUID& iid, void** out) override;
  /// For DeletedState, drops every binding first; then records the state as the base does. Linear
  /// in the bindings dropped.
  MoxResult ChangeComponentState(int state) override;
  /// "KelEWDMExt". Constant time.
  const char* IsA() const override;
  /// Asks MetaObject(): linear in the meta classes it derives from and implements.
  bool IsAKindOf(const char* name) const override;
  /// MetaObject(), at its cost.
  const MoxMetaClass& GetMetaObject() const override;

  /// With one binding or none: the current entity when `context` is null or is the single
  /// context, else empty. With several: the current entity for a null `context`; otherwise the
  /// entity bound to `context`, which becomes the current entity, or empty when it has none.
  /// Constant time inline, logarithmic in the bindings otherwise; calls `context`'s GetImpl(0).
  KelSharedHandle<KelBasicEntity> GetWDMEntity(MoxBaseUnknown* context) override;
  /// Binds `entity` to `context`; the entity becomes the current entity. With one binding or
  /// none, binding the single context again replaces its entity; with several, a context already
  /// bound keeps its entity. An empty `entity` removes the binding of `context`: with one binding
  /// or none, nothing when it is another context; with several, the current entity is emptied
  /// (bound or not), and once one binding is left it moves back inline. A null `context` (or one
  /// whose GetImpl(0) is null) changes nothing. Logarithmic in the bindings.
  /// @throws std::bad_alloc when memory runs out; the bindings are then as they were.
  void SetWDMEntity(const KelSharedHandle<KelBasicEntity>& entity,
                    MoxBaseUnknown* context) override;
  /// With one binding or none: false when `context` is set and is not the single context, else
  /// whether the current entity is set. With several: true for a null `context`, else whether
  /// `context` is bound. Constant time inline, logarithmic in the bindings otherwise.
  bool HasWDMEntity(MoxBaseUnknown* context) override;
  /// With several bindings: each context and its entity, in the order of their implementation
  /// objects. Otherwise the single context and the current entity (null and empty when there is
  /// no binding). Appends; linear in the bindings.
  /// @throws std::bad_alloc when memory runs out.
  void GetWDMEntities(KelSharedList<KelBasicEntity>& entities, MoxRawCollPV& contexts) override;

 private:
  struct Binding {
    MoxBaseUnknown* context;
    KelSharedHandle<KelBasicEntity> entity;
  };
  // Keyed by the context's GetImpl(0) address; null orders first.
  using ContextMap = std::map<const void*, Binding>;

  static const void* keyOf(MoxBaseUnknown* context);
  void clearBindings();
  void removeBinding(const void* key);

  KelSharedHandle<KelBasicEntity> currentEntity_;
  MoxBaseUnknown* singleContext_ = nullptr;
  const void* singleKey_ = nullptr;
  ContextMap contexts_;
};

/// Makes a KelEWDMExt for the host and returns it as a KelIWDMExt holding one reference, which
/// the caller takes over (MoxVar::Attach). Null when memory runs out.
/// Constant time; no lock.
extern "C" KEL_EXPORT MoxBaseUnknown* CreateBOAKelIWDMExtKelEWDMExt();
