// The texts the view page is made of, built into the library (see KelViewAssets.cpp).
#pragma once

extern "C" {
/// three.js, as the build found it.
extern const char kel_view_three_js[];
/// three.js's orbit camera controls.
extern const char kel_view_orbit_js[];
/// The page up to its scripts: markup and style, with the title as the placeholder %TITLE%.
extern const char kel_view_page_html[];
/// The page's own script.
extern const char kel_view_page_js[];
}
