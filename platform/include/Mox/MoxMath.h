// The host's plain math values, as bodies and workpieces store them: a point, a 3x3 matrix, a
// box and a transformation (rotation matrix and translation). Plain doubles, compared exactly.
#pragma once

struct MoxMathPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  friend bool operator==(const MoxMathPoint& a, const MoxMathPoint& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
  friend bool operator!=(const MoxMathPoint& a, const MoxMathPoint& b) { return !(a == b); }
};

// Row-major: m[row][column]. The identity by default.
struct MoxMath3x3Matrix {
  double m[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

  friend bool operator==(const MoxMath3x3Matrix& a, const MoxMath3x3Matrix& b) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (a.m[i][j] != b.m[i][j]) return false;
      }
    }
    return true;
  }
  friend bool operator!=(const MoxMath3x3Matrix& a, const MoxMath3x3Matrix& b) { return !(a == b); }
};

// The corners of smallest and largest coordinates; both at the origin by default.
struct MoxMathBox {
  MoxMathPoint min;
  MoxMathPoint max;

  friend bool operator==(const MoxMathBox& a, const MoxMathBox& b) {
    return a.min == b.min && a.max == b.max;
  }
  friend bool operator!=(const MoxMathBox& a, const MoxMathBox& b) { return !(a == b); }
};

// A point p maps to rotation * p + translation. The identity by default.
struct MoxMathTransformation {
  MoxMath3x3Matrix rotation;
  MoxMathPoint translation;

  friend bool operator==(const MoxMathTransformation& a, const MoxMathTransformation& b) {
    return a.rotation == b.rotation && a.translation == b.translation;
  }
  friend bool operator!=(const MoxMathTransformation& a, const MoxMathTransformation& b) {
    return !(a == b);
  }
};
