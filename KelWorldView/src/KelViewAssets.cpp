// Builds the page's files into the library's read-only data as NUL-terminated texts with the
// assembler's .incbin, so that an exported page needs no file beside the library. The paths come
// from the build (KelWorldView/CMakeLists.txt), which also rebuilds this file when one changes.
#include "KelViewAssets.h"

#define KEL_VIEW_ASSET(symbol, path)                                                   \
  __asm__(".section .rodata\n.global " #symbol "\n.hidden " #symbol "\n.type " #symbol \
          ", @object\n" #symbol ":\n.incbin \"" path "\"\n.byte 0\n.previous\n")

KEL_VIEW_ASSET(kel_view_three_js, KEL_VIEW_THREE_JS);
KEL_VIEW_ASSET(kel_view_orbit_js, KEL_VIEW_ORBIT_JS);
KEL_VIEW_ASSET(kel_view_page_html, KEL_VIEW_PAGE_HTML);
KEL_VIEW_ASSET(kel_view_page_js, KEL_VIEW_PAGE_JS);
