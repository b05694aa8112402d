// Loading the installed library at run time, as a host loads its plug-ins: the test program does
// not link the library. It opens a plug-in that does (RTLD_LOCAL, so the library comes in through
// the plug-in's RUNPATH), runs it, closes it, and does it again: the library must load without a
// static thread-local block, go away with the plug-in and start up afresh.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstddef>
#include <thread>

namespace {

using PluginRun = int (*)(char*, std::size_t);

// True while the library is mapped into the process.
bool libraryLoaded() {
  void* library = dlopen(KEL_LIBRARY_SONAME, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

// Opens the plug-in, runs its entry point once (on a thread of its own when asked) and closes
// the plug-in; the entry point's result.
int loadRunAndClose(bool onOwnThread) {
  void* plugin = dlopen(KEL_WORLD_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    ADD_FAILURE() << dlerror();
    return -1;
  }
  EXPECT_TRUE(libraryLoaded());
  int result = -1;
  if (auto run = reinterpret_cast<PluginRun>(dlsym(plugin, "kelWorldPluginRun"))) {
    char report[256] = "";
    if (onOwnThread) {
      std::thread([&] { result = run(report, sizeof report); }).join();
    } else {
      result = run(report, sizeof report);
    }
    EXPECT_GT(result, 0) << report;
  } else {
    ADD_FAILURE() << dlerror();
  }
  EXPECT_EQ(dlclose(plugin), 0) << dlerror();
  return result;
}

// A thread that has run a propagation keeps the library loaded until it ends (its visit stack
// is a thread-local with a destructor), so the rounds that expect the library to go run the
// plug-in on a thread of their own, as a host's simulation thread would. The last round runs on
// this thread: closing then leaves the library loaded, and the process exit tears it down.
TEST(LibraryLoadingTest, UnloadsWithItsPluginAndStartsAfresh) {
  ASSERT_FALSE(libraryLoaded());
  const int first = loadRunAndClose(true);
  EXPECT_FALSE(libraryLoaded()) << "the library stayed loaded after its plug-in was closed";
  const int second = loadRunAndClose(true);
  EXPECT_FALSE(libraryLoaded());
  EXPECT_EQ(second, first) << "the second start-up registered a different set of classes";
  EXPECT_EQ(loadRunAndClose(false), first);
}

// A library loaded at run time gets a static thread-local block only from the loader's small
// reserve, which a host with many plug-ins may have used up: the library must not ask for one
// (it would, with an initial-exec thread-local).
TEST(LibraryLoadingTest, AsksForNoStaticThreadLocalBlock) {
  void* plugin = dlopen(KEL_WORLD_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  void* library = dlopen(KEL_LIBRARY_SONAME, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(library, RTLD_DI_LINKMAP, &map), 0) << dlerror();
  for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_FLAGS) {
      EXPECT_EQ(entry->d_un.d_val & DF_STATIC_TLS, 0u);
    }
  }
  dlclose(library);
  dlclose(plugin);
}

}  // namespace
