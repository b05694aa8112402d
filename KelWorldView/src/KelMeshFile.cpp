// STL and OBJ reading: just the triangles, nothing of normals, materials or texture coordinates.
#include "KelMeshFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

bool hasSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() < suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), path.rbegin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

// A text STL: every "vertex x y z" line, three to a facet.
bool readTextStl(const std::string& text, std::vector<float>& out) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word != "vertex") continue;
    float x = 0, y = 0, z = 0;
    if (!(in >> x >> y >> z)) return false;
    out.insert(out.end(), {x, y, z});
  }
  return out.size() % 9 == 0;
}

// A binary STL: an 80-byte header, a triangle count, then 50 bytes per triangle (a normal, three
// corners, an attribute word), little-endian.
bool readBinaryStl(const std::string& bytes, std::vector<float>& out) {
  if (bytes.size() < 84) return false;
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  if ((bytes.size() - 84) / 50 < count) return false;
  out.resize(std::size_t(count) * 9);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::memcpy(&out[std::size_t(i) * 9], bytes.data() + 84 + std::size_t(i) * 50 + 12, 36);
  }
  return true;
}

bool readStl(const std::string& bytes, std::vector<float>& out) {
  // A binary file whose size matches its count is binary even if its header starts "solid".
  if (bytes.size() >= 84) {
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    if (bytes.size() == 84 + std::size_t(count) * 50) return readBinaryStl(bytes, out);
  }
  if (bytes.compare(0, 5, "solid") == 0) return readTextStl(bytes, out);
  return readBinaryStl(bytes, out);
}

// An OBJ: "v x y z" vertices and "f a b c ..." faces, indices 1-based or negative from the end,
// each possibly followed by "/texture/normal".
bool readObj(const std::string& text, std::vector<float>& out) {
  std::vector<float> vertices;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "v") {
      float x = 0, y = 0, z = 0;
      if (!(in >> x >> y >> z)) return false;
      vertices.insert(vertices.end(), {x, y, z});
    } else if (tag == "f") {
      std::vector<std::size_t> corners;
      std::string corner;
      const long long known = static_cast<long long>(vertices.size() / 3);
      while (in >> corner) {
        long long index = 0;
        try {
          index = std::stoll(corner);
        } catch (const std::exception&) {
          return false;
        }
        if (index < 0) index += known + 1;
        if (index < 1 || index > known) return false;
        corners.push_back(std::size_t(index - 1));
      }
      for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
        for (const std::size_t c : {corners[0], corners[k], corners[k + 1]}) {
          out.insert(out.end(), vertices.begin() + std::ptrdiff_t(3 * c),
                     vertices.begin() + std::ptrdiff_t(3 * c + 3));
        }
      }
    }
  }
  return true;
}

}  // namespace

bool KelReadMeshFile(const std::string& path, std::vector<float>& out) {
  out.clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  bool read = false;
  if (hasSuffix(path, ".stl")) read = readStl(bytes, out);
  if (hasSuffix(path, ".obj")) read = readObj(bytes, out);
  if (!read || out.empty()) out.clear();
  return !out.empty();
}
