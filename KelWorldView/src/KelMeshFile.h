// Reads the triangles of a mesh file for the view: STL (binary or text) and OBJ.
#pragma once

#include <string>
#include <vector>

/// The triangles of the STL or OBJ file at `path` (told apart by its extension, in any case),
/// as x, y, z of three corners each; an OBJ face of more corners is split into a fan.
/// @return false when the file cannot be opened, is malformed (an STL shorter than its triangle
///   count says, an OBJ face naming a vertex it does not have) or holds no triangle; `out` is
///   left empty then.
bool KelReadMeshFile(const std::string& path, std::vector<float>& out);
