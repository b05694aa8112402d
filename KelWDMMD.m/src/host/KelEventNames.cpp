// The names of the event bits, per class that numbers its own, from the enumerators themselves.
#include "KelEventNames.h"

#include <sstream>

#include "KelBasicBody3D.h"
#include "KelBasicConnection3D.h"
#include "KelBasicEntity.h"
#include "KelBasicEntity3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicIO.h"
#include "KelBasicPath3D.h"
#include "KelBasicRelationship3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicWorld.h"
#include "KelSimulationExt.h"

namespace {

// A bit's name on agents of one class (and of the classes derived from it).
struct Name {
  // A function rather than the record itself, so filling the table calls no ClassInfo(); the
  // record is fetched only when a name is looked up.
  const KelClassInfo& (*owner)();
  unsigned bit;
  // Points to a string literal, so the pointer nameOf returns stays valid for the whole run.
  const char* name;
};

// The text is the enumerator's own spelling, so renaming an enumerator renames its output.
// KEL_EVENT(KelBasicIO, IOValueChanged) gives the address of KelBasicIO::ClassInfo, the
// enumerator's value as unsigned, and "IOValueChanged".
#define KEL_EVENT(Class, event) \
  { &Class::ClassInfo, static_cast<unsigned>(Class::event), #event }

// The bits of each class that numbers bits of its own.
const Name kNames[] = {
    KEL_EVENT(KelBasicEntity, EntityIDChanged),
    KEL_EVENT(KelBasicEntity, EntityNameChanged),
    KEL_EVENT(KelBasicEntity, FullNameChanged),
    KEL_EVENT(KelBasicEntity, DescriptionChanged),
    KEL_EVENT(KelBasicEntity, LogicalAncestorsChanged),
    KEL_EVENT(KelBasicEntity, HistoryStatusChanged),
    KEL_EVENT(KelBasicEntity, HistoryCleared),
    KEL_EVENT(KelBasicEntity, EntityStateReset),
    KEL_EVENT(KelBasicEntity3D, SpatialAncestorsChanged),
    KEL_EVENT(KelBasicEntity3D, RelativeLocationChanged),
    KEL_EVENT(KelBasicEntity3D, BaseLocationChanged),
    KEL_EVENT(KelBasicEntity3D, ParentLocationChanged),
    KEL_EVENT(KelBasicEntity3D, PropagationHeld1),
    KEL_EVENT(KelBasicEntity3D, PropagationHeld2),
    KEL_EVENT(KelBasicEntity3D, PropagationHeld3),
    KEL_EVENT(KelBasicEntity3D, VisibilityChanged),
    KEL_EVENT(KelBasicEntity3D, VisibilityChangedForChildren),
    KEL_EVENT(KelBasicEntity3D, ColorChanged),
    KEL_EVENT(KelBasicEntity3D, ColorChangedForChildren),
    KEL_EVENT(KelBasicEntity3D, HighlightSet),
    KEL_EVENT(KelBasicEntity3D, HighlightCleared),
    KEL_EVENT(KelBasicFrame3D, FrameLocationChanged),
    KEL_EVENT(KelBasicFrame3D, FrameThetaChanged),
    KEL_EVENT(KelBasicFrame3D, FrameAlphaChanged),
    KEL_EVENT(KelBasicFrame3D, FrameLengthChanged),
    KEL_EVENT(KelBasicFrame3D, FrameDistanceChanged),
    KEL_EVENT(KelBasicPath3D, PathLocationChanged),
    KEL_EVENT(KelBasicPath3D, PathPointsChanged),
    KEL_EVENT(KelBasicTagPoint3D, PointLocationChanged),
    KEL_EVENT(KelBasicBody3D, FeaturesRemoved),
    KEL_EVENT(KelBasicBody3D, TagPointsRemoved),
    KEL_EVENT(KelBasicBody3D, PathsRemoved),
    KEL_EVENT(KelBasicBody3D, InnerBodyChanged),
    KEL_EVENT(KelBasicBody3D, InnerConnectionChanged),
    KEL_EVENT(KelBasicBody3D, InnerBodySet),
    KEL_EVENT(KelBasicBody3D, InnerBodyCleared),
    KEL_EVENT(KelBasicBody3D, BodyAttached),
    KEL_EVENT(KelBasicBody3D, OuterBodyDetached),
    KEL_EVENT(KelBasicConnection3D, Connected),
    KEL_EVENT(KelBasicConnection3D, Disconnected),
    KEL_EVENT(KelBasicConnection3D, InnerOffsetChanged),
    KEL_EVENT(KelBasicConnection3D, OuterOffsetChanged),
    KEL_EVENT(KelBasicConnection3D, ConnectionLocationChanged),
    KEL_EVENT(KelBasicConnection3D, ConnectionProfileChanged),
    KEL_EVENT(KelBasicRelationship3D, RelationshipSet),
    KEL_EVENT(KelBasicRelationship3D, RelationshipReleased),
    KEL_EVENT(KelBasicWorld, SimulationTimeChanged),
    KEL_EVENT(KelBasicIO, IOValueChanged),
    KEL_EVENT(KelSimulationExt, SimulationDriven),
};

#undef KEL_EVENT

// The name of `bit` on agents of class `agentClass`, or null.
const char* nameOf(unsigned bit, const KelClassInfo& agentClass) {
  for (const Name& name : kNames) {
    // The bit alone is not enough, since unrelated classes may give the same number to different
    // events; the agent's class must also be the owner or derive from it. The first match wins, so
    // if a base and a derived class ever shared a number, table order would decide.
    if (name.bit == bit && agentClass.isDerivedFrom(name.owner())) return name.name;
  }
  return nullptr;
}

}  // namespace

// Writes the set bits in ascending order between braces. With bits 2 and 40 set and a name N known
// only for bit 2, the result is {N, 40}; an empty set gives {}.
std::string KelEventNames::toString() const {
  std::ostringstream text;
  text << '{';
  // Empty until the first bit is written, so no comma leads the list and none trails it.
  const char* separator = "";
  // Bits from 64 up are never looked at, so an event numbered there would be missing from the
  // text.
  for (unsigned bit = 0; bit < 64; ++bit) {
    if (!events_.test(bit)) continue;
    text << separator;
    // The lookup depends on the agent's class, so the same set can read differently for agents of
    // different classes.
    if (const char* name = nameOf(bit, agentClass_)) {
      text << name;
    } else {
      // A bit without a table entry for this class still shows, as its number, so an event left
      // out of the table is not lost from the text.
      text << bit;
    }
    separator = ", ";
  }
  text << '}';
  return text.str();
}
