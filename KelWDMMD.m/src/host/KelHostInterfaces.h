// What the library's sources share about the host interfaces: the framework name the meta
// classes carry, their entry into the host's dictionary, and the module record of the host
// registration.
#pragma once

#include "Mox/MoxMetaClass.h"
#include "Mox/MoxModule.h"

/// The framework name stamped on every meta class of the library.
inline constexpr const char* KelHostFramework = "KelWorldModel";

/// Stamps `meta` with the library's framework and enters it in the host's dictionary under its
/// own name and the entry "MetaObject". Called once per meta class, while it is made.
/// @throws std::bad_alloc when memory runs out.
void KelEnterHostMetaObject(MoxMetaClass& meta);

/// The record the module hands to the host's object modeller: the module "KelWorldModel" with the
/// five host interfaces and KelEWDMExt, each with its identifier and meta-object function.
/// @throws std::bad_alloc when memory runs out.
MoxModuleRecord KelHostModuleRecord();
