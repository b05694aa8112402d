/* A host written in C, which does not link the C++ standard library: it opens the plug-in (which
   links the world model library), builds a world through the plug-in's C entry on a thread of its
   own, closes the plug-in and checks in /proc/self/maps that the library has gone with it. The
   library would stay mapped if it exported copies of standard-library code: the standard library,
   which comes in with it, would bind to them and pin it. */
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

typedef int (*PluginRun)(char*, size_t);

struct Run {
  PluginRun entry;
  int result;
  char report[256];
};

/* Whether a file whose name contains `name` is mapped into this process. */
static int isMapped(const char* name) {
  FILE* maps = fopen("/proc/self/maps", "r");
  char line[4096];
  int found = 0;
  if (maps == NULL) return -1;
  while (!found && fgets(line, sizeof line, maps) != NULL) found = strstr(line, name) != NULL;
  fclose(maps);
  return found;
}

static void* runEntry(void* argument) {
  struct Run* run = argument;
  run->result = run->entry(run->report, sizeof run->report);
  return NULL;
}

int main(void) {
  struct Run run = {NULL, -1, ""};
  pthread_t thread;
  void* plugin;
#ifndef KEL_HOST_SANITIZED
  /* The sanitizer runtimes bring the standard library in from the start. */
  if (isMapped("libstdc++") != 0) {
    fprintf(stderr, "the C++ standard library is mapped before the plug-in is opened\n");
    return 1;
  }
#endif
  if (isMapped(KEL_LIBRARY_SONAME) != 0) {
    fprintf(stderr, "the library is mapped before the plug-in is opened\n");
    return 1;
  }
  plugin = dlopen(KEL_WORLD_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  *(void**)&run.entry = dlsym(plugin, "kelWorldPluginRun");
  if (run.entry == NULL) {
    fprintf(stderr, "dlsym: %s\n", dlerror());
    return 1;
  }
  if (isMapped(KEL_LIBRARY_SONAME) != 1) {
    fprintf(stderr, "the plug-in is open but the library is not mapped\n");
    return 1;
  }
  /* A thread that has run a propagation keeps the library until it ends (a thread-local with a
     destructor), so the world is built on a thread of its own, as a host's simulation thread. */
  if (pthread_create(&thread, NULL, runEntry, &run) != 0 || pthread_join(thread, NULL) != 0) {
    fprintf(stderr, "could not run the plug-in on a thread of its own\n");
    return 1;
  }
  if (run.result <= 0) {
    fprintf(stderr, "the plug-in failed: %s\n", run.report);
    return 1;
  }
  if (dlclose(plugin) != 0) {
    fprintf(stderr, "dlclose: %s\n", dlerror());
    return 1;
  }
  if (isMapped(KEL_LIBRARY_SONAME) != 0) {
    fprintf(stderr, "the library is still mapped after its plug-in was closed\n");
    return 1;
  }
  printf("built a world with %d classes registered; the library was unmapped on dlclose\n",
         run.result);
  return 0;
}
