// The undo/redo base: its class record and its copies; its operations do nothing.
#include "KelUndoRedoBase.h"

KEL_DEFINE_ABSTRACT_CLASS(KelUndoRedoBase, KelExtensionObject,
                          "649dea45-0bae-4f4a-aec2-5aa4abf0a94b");

KelUndoRedoBase::KelUndoRedoBase(const KelUndoRedoBase& other, CopyMode)
    : KelExtensionObject(other) {}

KelUndoRedoBase::~KelUndoRedoBase() = default;
