// Whether the calling thread is applying a notification list. The values such a pass sets are
// recorded ones being given back, so nothing derives further values from them: a group leaves
// its members to their own recorded values instead of handing its look and location on.
#pragma once

namespace KelInternal {

/// The calling thread's flag; set by the pass for as long as its changes and their transactions
/// run.
bool& undoingOnThisThread();

}  // namespace KelInternal
