// The failure of dereferencing an empty handle, out of line so that the inline test stays small.
#include "KelObjectModel/KelSharedHandle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "KelSystem/KelText.h"

void KelThrowEmptyHandle(const std::type_info& referent) {
  int status = -1;
  const std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(referent.name(), nullptr, nullptr, &status), std::free);
  throw KelERuntimeError(KelMessage(L"An empty handle of %1 was dereferenced",
                                    "KelObjectModel/KelSharedHandle", __LINE__)
                         << KelFromUtf8(status == 0 ? name.get() : referent.name()));
}
