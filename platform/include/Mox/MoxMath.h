// The host's plain math values, as bodies and workpieces store them: a point, a 3x3 matrix, a
// box and a transformation (rotation matrix and translation). Plain doubles, compared exactly.
#pragma once

/// A point or vector; the origin by default.
struct MoxMathPoint {
  /// The x coordinate.
  double x = 0.0;
  /// The y coordinate.
  double y = 0.0;
  /// The z coordinate.
  double z = 0.0;

  /// Whether the three coordinates are exactly equal.
  friend bool operator==(const MoxMathPoint& a, const MoxMathPoint& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
  /// Whether any coordinate differs.
  friend bool operator!=(const MoxMathPoint& a, const MoxMathPoint& b) { return !(a == b); }
};

/// A 3x3 matrix, row-major: m[row][column]. The identity by default.
struct MoxMath3x3Matrix {
  /// The elements, m[row][column].
  double m[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

  /// Whether the nine elements are exactly equal.
  friend bool operator==(const MoxMath3x3Matrix& a, const MoxMath3x3Matrix& b) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (a.m[i][j] != b.m[i][j]) return false;
      }
    }
    return true;
  }
  /// Whether any element differs.
  friend bool operator!=(const MoxMath3x3Matrix& a, const MoxMath3x3Matrix& b) { return !(a == b); }
};

/// An axis-aligned box: the corners of smallest and largest coordinates, both at the origin by
/// default. The values are kept as given, not ordered.
struct MoxMathBox {
  /// The corner of smallest coordinates.
  MoxMathPoint min;
  /// The corner of largest coordinates.
  MoxMathPoint max;

  /// Whether both corners are exactly equal.
  friend bool operator==(const MoxMathBox& a, const MoxMathBox& b) {
    return a.min == b.min && a.max == b.max;
  }
  /// Whether either corner differs.
  friend bool operator!=(const MoxMathBox& a, const MoxMathBox& b) { return !(a == b); }
};

/// A point p maps to rotation * p + translation. The identity by default.
struct MoxMathTransformation {
  /// The rotation (or any linear part), row-major.
  MoxMath3x3Matrix rotation;
  /// The translation.
  MoxMathPoint translation;

  /// Whether rotation and translation are exactly equal.
  friend bool operator==(const MoxMathTransformation& a, const MoxMathTransformation& b) {
    return a.rotation == b.rotation && a.translation == b.translation;
  }
  /// Whether either part differs.
  friend bool operator!=(const MoxMathTransformation& a, const MoxMathTransformation& b) {
    return !(a == b);
  }
};
