"""The world model of a 3D manufacturing and robotics simulation, for Python scripts.

Entities, worlds and every other object hold counted handles to the library's objects. Locations
are 4x4 numpy arrays (X_WE: the entity's frame in the world)."""

from types import TracebackType
from typing import Iterable, List, Optional, Type

import numpy as np
import numpy.typing as npt

from . import _kelworld
from ._kelworld import *  # noqa: F401,F403
from ._kelworld import Entity3D, NotificationList, Observer, World

__all__ = [name for name in dir(_kelworld) if not name.startswith("_")] + [
    "Analysis", "Location", "LocationLike"]

# A location: a 4x4 homogeneous matrix of floats; anything numpy turns into one is accepted.
Location = npt.NDArray[np.float64]
LocationLike = npt.ArrayLike


def _subtree(root: Entity3D) -> List[Entity3D]:
    return [root] + root.spatial_descendants


class Analysis:
    """An analysis of a world: inside the `with` block the world is in analytic mode and records
    what each changed 3D entity was: `entities` when given, else the spatial subtree of `root`,
    else every 3D entity of the world (as they are when the block begins). undo() puts every
    recorded entity back as it was when the analysis began (or last committed); commit() keeps
    the changes made so far. Leaving the block ends the analysis and keeps the world as it is
    then. Changes are recorded when their transaction ends."""

    def __init__(self, world: World, entities: Optional[Iterable[Entity3D]] = None,
                 root: Optional[Entity3D] = None) -> None:
        if world is None:
            raise ValueError("the world is None")
        self._world = world
        self._entities = list(entities) if entities is not None else None
        self._root = root
        self._list: Optional[NotificationList] = None
        self._observers: List[Observer] = []

    def _targets(self) -> List[Entity3D]:
        if self._entities is not None:
            return self._entities
        if self._root is not None:
            return _subtree(self._root)
        return [e for top in self._world.entities if isinstance(top, Entity3D)
                for e in _subtree(top)]

    def __enter__(self) -> "Analysis":
        if self._list is not None:
            raise RuntimeError("the analysis is running already")
        targets = self._targets()
        self._list = NotificationList(self._world)
        self._observers = [Observer(entity) for entity in targets]
        return self

    def _running(self) -> NotificationList:
        if self._list is None:
            raise RuntimeError("the analysis is not running")
        return self._list

    def undo(self) -> None:
        """Puts every recorded entity back, in one transaction, and forgets the record."""
        self._running().apply_changes()

    def commit(self) -> None:
        """Keeps the changes made so far: forgets the record."""
        self._running().clear()

    def __len__(self) -> int:
        """The number of recorded changes."""
        return len(self._running())

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        analysis, self._list = self._running(), None
        observers, self._observers = self._observers, []
        for observer in observers:
            observer.destroy()
        analysis.destroy()
