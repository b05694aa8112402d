// The page writer: the recording is packed into one binary payload (a JSON header for names,
// shapes and the chart, then typed arrays), deflated and written as base64 between the page's
// markup and its scripts.
#include "KelViewExporter.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>
#include <vector>

#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicWorkpiece3D.h"
#include "KelDisplayShapeExt.h"
#include "KelMeshFile.h"
#include "KelRecordExtAdapter.h"
#include "KelSystem/KelException.h"
#include "KelSystem/KelText.h"
#include "KelViewAssets.h"

namespace {

using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;

// How far a position given back from a 32-bit offset may lie from the recorded one.
constexpr double kOffsetTolerance = 1e-7;
// The edge of the box a body without a shape is drawn as.
constexpr double kBodyBox = 0.1;

// The result carries its own quotes. The text only ever goes into the payload's header, which is
// deflated and written as base64, so markup characters such as < need no escape here.
std::string jsonString(const std::string& utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string jsonString(const std::wstring& text) {
  return jsonString(KelToUtf8(text));
}

// For text placed directly in the page's markup. Each input character is looked at once, so the &
// of an entity written here is not escaped again.
std::string htmlText(const std::wstring& text) {
  std::string out;
  for (const char c : KelToUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Typed arrays laid one after another, each at a multiple of 8 bytes, with a JSON index of where
// each starts and how many elements it holds.
class Sections {
 public:
  // T must be trivially copyable, since the elements are copied as raw bytes. The name goes into
  // the JSON as it is, so it must need no escape.
  template <class T>
  void add(const char* name, const std::vector<T>& values) {
    // Rounds up to the next multiple of 8: after 12 bytes, (12 + 7) / 8 * 8 = 16. The start
    // written to the index below is the size after this padding.
    bytes_.resize((bytes_.size() + 7) / 8 * 8);
    index_ << (index_.tellp() > 0 ? "," : "") << '"' << name << "\":[" << bytes_.size() << ","
           << values.size() << "]";
    const std::size_t at = bytes_.size();
    bytes_.resize(at + values.size() * sizeof(T));
    // With no values, at equals the size of bytes_, and indexing there would be out of range.
    if (!values.empty()) std::memcpy(&bytes_[at], values.data(), values.size() * sizeof(T));
  }
  // Starts are counted from the first byte of bytes(), not of the payload, so the header that
  // holds this index can have any length.
  std::string index() const { return "{" + index_.str() + "}"; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
  std::ostringstream index_;
};

// The chart: one row per operation recorder of a tracked entity, its runs in the order started.
std::string chartOf(const KelTimeline& timeline, const KelViewExportOptions& options) {
  // Shared by all rows, so an operation that runs on several resources has the same number in
  // each.
  std::map<MoxBaseUnknown*, std::wstring> names;
  auto labelOf = [&](MoxBaseUnknown* operation) {
    if (options.operationLabel) return options.operationLabel(operation);
    // The size is read before the insertion, so the third distinct operation becomes "Operation
    // 3". For a known operation emplace changes nothing and the label kept from its first run is
    // returned.
    const auto found = names.emplace(operation, L"Operation " + std::to_wstring(names.size() + 1));
    return found.first->second;
  };
  std::ostringstream rows;
  // JSON needs a decimal point and no digit grouping, whatever the global locale; 17 digits are
  // enough to read the same double back.
  rows.imbue(std::locale::classic());
  rows.precision(17);
  for (const KelTimeline::Track& track : timeline.tracks) {
    const Entity3DHandle entity(track.entity, KelReadLock);
    KelSharedList<KelExtensionObject> recorders;
    entity->getExtensions(KelRecordExtAdapter::ClassInfo(), recorders);
    for (const KelSharedHandle<KelExtensionObject>& extension : recorders) {
      const KelSharedHandle<KelRecordExtAdapter> recorder(extension, KelReadLock);
      MoxListValMoxBaseUnknown_var sequence;
      recorder->getOperations(sequence);
      // How often each operation has come up so far in this recorder. A sequence A, B, A asks for
      // run 0 of A, run 0 of B and run 1 of A.
      std::map<MoxBaseUnknown*, int> runs;
      bool first = true;
      rows << (rows.tellp() > 0 ? "," : "")
           << "{\"resource\":" << jsonString(entity->getEntityName()) << ",\"bars\":[";
      for (int i = 0; i < sequence.Size(); ++i) {
        MoxBaseUnknown* operation = sequence[i].get();
        const int run = runs[operation]++;
        KelSimTime start, duration;
        recorder->getOperationStart(operation, start, run);
        recorder->getOperationDuration(operation, duration, run);
        // JSON has no NaN or infinity, so such a run is left out. Its number is already used up
        // above, so the later runs of the operation are still asked for by their own numbers.
        if (!std::isfinite(start.seconds()) || !std::isfinite(duration.seconds())) continue;
        rows << (first ? "" : ",") << "[" << start.seconds() << "," << duration.seconds() << ","
             << jsonString(labelOf(operation)) << "]";
        first = false;
      }
      rows << "]}";
    }
  }
  return "[" + rows.str() + "]";
}

// Collects the triangles of all mesh files in one array. Entities that name the same path share
// one mesh index, and the file is read once.
struct Meshes {
  std::map<std::string, int> indexOf;
  std::vector<float> triangles;
  std::vector<std::uint32_t> extents;  // per mesh: first float, float count

  // Returns the index of the mesh, reading the file at its first use. A file that cannot be read
  // throws before anything is added, which ends the whole export.
  int of(const std::string& path) {
    const auto found = indexOf.find(path);
    if (found != indexOf.end()) return found->second;
    std::vector<float> read;
    if (!KelReadMeshFile(path, read)) {
      throw KelERuntimeError(KelMessage(L"Cannot read the mesh file %1")
                             << std::wstring(path.begin(), path.end()));
    }
    // Both numbers count floats, not bytes. The start must be taken before the insertion below
    // moves the end of the array.
    extents.push_back(std::uint32_t(triangles.size()));
    extents.push_back(std::uint32_t(read.size()));
    triangles.insert(triangles.end(), read.begin(), read.end());
    // Two extents per mesh: after the second mesh there are four, and 4 / 2 - 1 gives index 1.
    return indexOf[path] = int(extents.size() / 2 - 1);
  }
};

// The JSON of one entity: names, tree parent, what to draw and its size.
std::string entityJson(const KelTimeline::Track& track, int parent, Meshes& meshes,
                       const std::map<const KelBasicEntity3D*, int>& indexOf) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(17);
  const Entity3DHandle entity(track.entity, KelReadLock);
  out << "{\"name\":" << jsonString(entity->getEntityName())
      << ",\"fullName\":" << jsonString(entity->getEntityName(KelBasicEntity::FullName, L'/'))
      << ",\"parent\":" << parent << ",\"kind\":";
  auto size = [&out](double x, double y, double z) {
    out << ",\"size\":[" << x << "," << y << "," << z << "]";
  };
  // The first match decides what is drawn: a display shape with a kind goes before the entity's
  // class, and a shape of kind None counts as no shape.
  const KelSharedHandle<KelDisplayShapeExt> shape = KelDisplayShapeExt::find(entity);
  const KelDisplayShapeExt::Kind kind = shape ? shape->getKind() : KelDisplayShapeExt::None;
  if (kind != KelDisplayShapeExt::None) {
    // Indexed by the value of Kind, so the order here must follow that enumeration. The entry for
    // None only fills its place, as the condition above excludes it.
    static const char* const kNames[] = {"", "\"box\"", "\"cylinder\"", "\"sphere\"", "\"mesh\""};
    out << kNames[kind];
    const KelBasicVector3D<double>& s = shape->getSize();
    size(s[0], s[1], s[2]);
    const KelBasicVector3D<double>& c = shape->getCentre();
    out << ",\"center\":[" << c[0] << "," << c[1] << "," << c[2] << "]";
    if (kind == KelDisplayShapeExt::Mesh) out << ",\"mesh\":" << meshes.of(shape->getMeshPath());
  } else if (entity->isDerivedFrom(KelBasicTagPoint3D::ClassInfo())) {
    out << "\"dot\"";
  } else if (entity->isDerivedFrom(KelBasicPath3D::ClassInfo())) {
    out << "\"path\",\"points\":[";
    KelSharedList<KelBasicTagPoint3D> points;
    KelSharedHandle<KelBasicPath3D>(entity)->getTagPoints(points);
    bool first = true;
    for (const KelSharedHandle<KelBasicTagPoint3D>& point : points) {
      // The page knows entities by their place in the tracks, so a tag point that is not tracked
      // has no number to write and is skipped.
      const auto found = indexOf.find(point.get());
      if (found == indexOf.end()) continue;
      out << (first ? "" : ",") << found->second;
      first = false;
    }
    out << "]";
  } else if (entity->isDerivedFrom(KelBasicBody3D::ClassInfo())) {
    bool boxed = false;
    if (entity->isDerivedFrom(KelBasicWorkpiece3D::ClassInfo())) {
      const MoxMathBox& box = KelSharedHandle<KelBasicWorkpiece3D>(entity)->getBBox();
      const double x = box.max.x - box.min.x, y = box.max.y - box.min.y, z = box.max.z - box.min.z;
      // A box with min above max gives negative edges, and a NaN edge fails its comparison. With
      // three positive edges nothing can cancel in the sum, so one finiteness test covers them
      // all.
      boxed = x > 0 && y > 0 && z > 0 && std::isfinite(x + y + z);
      if (boxed) {
        out << "\"bbox\"";
        size(x, y, z);
        out << ",\"center\":[" << (box.max.x + box.min.x) / 2 << "," << (box.max.y + box.min.y) / 2
            << "," << (box.max.z + box.min.z) / 2 << "]";
      }
    }
    // Reached by bodies that are not workpieces and by workpieces whose box has no usable extent.
    // No centre is written for them.
    if (!boxed) {
      out << "\"body\"";
      size(kBodyBox, kBodyBox, kBodyBox);
    }
  } else {
    out << "\"triad\"";
  }
  out << "}";
  return out.str();
}

// The payload: its JSON header and typed arrays, as described in the page's script.
std::vector<unsigned char> payloadOf(const KelTimeline& timeline,
                                     const KelViewExportOptions& options) {
  const std::vector<KelSimTime> times = timeline.times();
  // Finds the index of a time by its exact double value, without tolerance. Each sample's time
  // must therefore be among the timeline's times, or the at() below throws.
  std::map<double, std::uint32_t> timeIndex;
  std::vector<double> timeValues;
  for (const KelSimTime& time : times) {
    timeIndex.emplace(time.seconds(), std::uint32_t(timeValues.size()));
    timeValues.push_back(time.seconds());
  }
  // An entity's number everywhere in the payload is its position in the tracks: in the parent
  // field, in a path's points and in the order of the per-entity arrays.
  std::map<const KelBasicEntity3D*, int> indexOf;
  for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
    indexOf.emplace(timeline.tracks[i].entity.get(), int(i));
  }

  // Per entity, three streams of changes: position, rotation, graphic state. Each stream has a
  // count per entity and, per change, the step from the time index of the change before.
  std::vector<std::uint32_t> posCount, posStep, rotCount, rotStep, gfxCount, gfxStep;
  // Per entity: 0 when its positions are float offsets from its origin in pos32, 1 when they are
  // full doubles in pos64.
  std::vector<std::uint8_t> posWide;
  std::vector<double> origins, pos64;
  std::vector<float> pos32, rotations, graphics;
  Meshes meshes;
  std::ostringstream entities;
  for (const KelTimeline::Track& track : timeline.tracks) {
    const Entity3DHandle& entity = track.entity;
    // A parent outside the recorded tracks, or none at all, is written as -1.
    const auto parent = indexOf.find(Entity3DHandle(entity, KelReadLock)->getSpatialParent().get());
    entities << (entities.tellp() > 0 ? "," : "")
             << entityJson(track, parent == indexOf.end() ? -1 : parent->second, meshes, indexOf);

    // Offsets from the first position stay small for an entity that moves little but stands far
    // from the world's origin, which is where a float alone would lose digits.
    const KelBasicVector3D<double> origin =
        track.samples.empty() ? KelBasicVector3D<double>() : track.samples[0].X_WE.getPosition();
    bool narrow = true;
    for (const KelTimelineSample& sample : track.samples) {
      const KelBasicVector3D<double> p = sample.X_WE.getPosition();
      for (int k = 0; k < 3; ++k) {
        // Does the round trip a reader will do. From origin 0, the float for 10.3 is off by about
        // 1.9e-7, so that entity is stored wide, while 0.1 is off by about 1.5e-9 and passes. One
        // failing coordinate turns the whole entity wide; NaN fails the comparison too.
        const double back = double(float(p[k] - origin[k])) + origin[k];
        narrow = narrow && std::abs(back - p[k]) <= kOffsetTolerance;
      }
    }
    posWide.push_back(narrow ? 0 : 1);
    // A zero origin for wide entities keeps one rule for both forms: position is origin plus
    // stored value.
    for (int k = 0; k < 3; ++k) origins.push_back(narrow ? origin[k] : 0.0);

    std::uint32_t posN = 0, rotN = 0, gfxN = 0, posAt = 0, rotAt = 0, gfxAt = 0;
    const KelTimelineSample* last = nullptr;
    for (const KelTimelineSample& sample : track.samples) {
      const std::uint32_t at = timeIndex.at(sample.time.seconds());
      const KelBasicVector3D<double> p = sample.X_WE.getPosition();
      // Comparing with the sample before is enough: if that one was skipped, it equalled the last
      // one written. The first sample is always written, so each stream of an entity with samples
      // has a starting value.
      if (last == nullptr || p != last->X_WE.getPosition()) {
        // Changes at time indices 2, 5 and 9 give the steps 2, 3 and 4, the first counted from 0.
        // The steps are unsigned, so the samples must be in ascending time.
        posStep.push_back(at - posAt);
        posAt = at;
        ++posN;
        for (int k = 0; k < 3; ++k) {
          if (narrow) {
            pos32.push_back(float(p[k] - origin[k]));
          } else {
            pos64.push_back(p[k]);
          }
        }
      }
      // Compared component by component, so q and -q count as a change although they are the same
      // rotation.
      const KelBasicXform3D<double>::Qtn q = sample.X_WE.getQtn();
      const KelBasicXform3D<double>::Qtn q0 =
          last == nullptr ? KelBasicXform3D<double>::Qtn() : last->X_WE.getQtn();
      if (last == nullptr || q.w() != q0.w() || q.x() != q0.x() || q.y() != q0.y() ||
          q.z() != q0.z()) {
        rotStep.push_back(at - rotAt);
        rotAt = at;
        ++rotN;
        // The vector part first and w last, the order three.js uses for quaternions.
        rotations.insert(rotations.end(), {float(q.x()), float(q.y()), float(q.z()), float(q.w())});
      }
      const KelGraphicState& g = sample.graphic;
      if (last == nullptr || g != last->graphic) {
        gfxStep.push_back(at - gfxAt);
        gfxAt = at;
        ++gfxN;
        // Eleven floats per change, flags included, so that one array holds the whole state. A
        // reader must step by the same eleven and in this order.
        graphics.insert(
            graphics.end(),
            {float(g.visibility), float(g.color[0]), float(g.color[1]), float(g.color[2]),
             float(g.opacity), float(g.isColor), float(g.isOpacity), float(g.isHighlight),
             float(g.highlight[0]), float(g.highlight[1]), float(g.highlight[2])});
      }
      last = &sample;
    }
    // Pushed even when zero, so that the count arrays stay parallel to the entities in the header.
    posCount.push_back(posN);
    rotCount.push_back(rotN);
    gfxCount.push_back(gfxN);
  }

  // Filled only after the loop, as entityJson adds to the meshes on the way, and completely before
  // the header, which embeds the index.
  Sections sections;
  sections.add("times", timeValues);
  sections.add("origins", origins);
  sections.add("pos64", pos64);
  sections.add("pos32", pos32);
  sections.add("rotations", rotations);
  sections.add("graphics", graphics);
  sections.add("meshTriangles", meshes.triangles);
  sections.add("meshExtents", meshes.extents);
  sections.add("posCount", posCount);
  sections.add("posStep", posStep);
  sections.add("rotCount", rotCount);
  sections.add("rotStep", rotStep);
  sections.add("gfxCount", gfxCount);
  sections.add("gfxStep", gfxStep);
  sections.add("posWide", posWide);

  const std::string header = "{\"title\":" + jsonString(options.title) + ",\"entities\":[" +
                             entities.str() + "],\"chart\":" + chartOf(timeline, options) +
                             ",\"sections\":" + sections.index() + "}";
  // The header's length (4 bytes, little-endian), the header, padding to 8 bytes, the arrays.
  const std::uint32_t length = std::uint32_t(header.size());
  // A header of 21 bytes gives (4 + 21 + 7) / 8 * 8 = 32. Starting at a multiple of 8 keeps each
  // section aligned in the payload as well.
  const std::size_t arraysAt = (4 + header.size() + 7) / 8 * 8;
  std::vector<unsigned char> payload(arraysAt + sections.bytes().size());
  std::memcpy(payload.data(), &length, 4);
  std::memcpy(payload.data() + 4, header.data(), header.size());
  if (!sections.bytes().empty()) {
    std::memcpy(payload.data() + arraysAt, sections.bytes().data(), sections.bytes().size());
  }
  return payload;
}

// compressBound gives the largest size the result can have, so one call is enough; compress2 then
// sets size to the length really written. The result is in zlib format.
std::vector<unsigned char> deflated(const std::vector<unsigned char>& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::vector<unsigned char> out(size);
  // The buffer is large enough and the level is valid, which leaves a lack of memory as the reason
  // to fail.
  if (compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 6) != Z_OK) {
    throw std::bad_alloc();
  }
  out.resize(size);
  return out;
}

// Three bytes become four digits, and missing bytes count as zero and show as '='. The two bytes
// "Ma" form the word 0x4D6100, whose digits 19, 22 and 4 give "TWE=". The alphabet has no <, so
// the text cannot end the script element it is placed in.
std::string base64(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t a = bytes[i];
    const std::uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const std::uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const std::uint32_t word = a << 16 | b << 8 | c;
    out += kDigits[word >> 18 & 63];
    out += kDigits[word >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[word >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[word & 63] : '=';
  }
  return out;
}

}  // namespace

// The payload is built first, so a mesh file that cannot be read throws before anything reaches
// the stream.
void KelWriteViewHtml(std::ostream& out, const KelTimeline& timeline,
                      const KelViewExportOptions& options) {
  const std::string data = base64(deflated(payloadOf(timeline, options)));
  std::string page = kel_view_page_html;
  const std::string placeholder = "%TITLE%";
  for (std::size_t at = page.find(placeholder); at != std::string::npos;
       at = page.find(placeholder, at)) {
    const std::string title = htmlText(options.title);
    page.replace(at, placeholder.size(), title);
    // Going on behind the inserted title keeps a title that itself contains %TITLE% from being
    // replaced again without end.
    at += title.size();
  }
  // The order matters: inline scripts run as they are parsed, so the page's own script comes last,
  // when the libraries are loaded and the data element exists. The browser does not run the data
  // element, as its type is not a script type.
  out << page << "<script>" << kel_view_three_js << "</script>\n<script>" << kel_view_orbit_js
      << "</script>\n<script id=\"kel-data\" type=\"application/octet-stream\">" << data
      << "</script>\n<script>" << kel_view_page_js << "</script>\n</body>\n</html>\n";
}

// Builds the whole page in memory before opening the file, so an export that throws leaves an
// existing file as it was.
void KelWriteViewHtml(const std::string& path, const KelTimeline& timeline,
                      const KelViewExportOptions& options) {
  std::ostringstream page;
  KelWriteViewHtml(page, timeline, options);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << page.str();
  // Closing flushes the buffer, so the test below also catches an error that appears only then, as
  // well as a failed open.
  file.close();
  if (!file) {
    throw KelERuntimeError(KelMessage(L"Cannot write the view file %1")
                           << std::wstring(path.begin(), path.end()));
  }
}
