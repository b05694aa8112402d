"""The world model of a 3D manufacturing and robotics simulation, for Python scripts.

Entities, worlds and every other object hold counted handles to the library's objects. Locations
are 4x4 numpy arrays (X_WE: the entity's frame in the world)."""

from types import TracebackType
from typing import Optional, Type

from ._kelworld import *  # noqa: F401,F403
from ._kelworld import NotificationList, World


class Analysis:
    """An analysis of a world: inside the `with` block the world is in analytic mode and records
    what each changed 3D entity was. undo() puts every recorded entity back as it was when the
    analysis began (or last committed); commit() keeps the changes made so far. Leaving the block
    ends the analysis and keeps the world as it is then."""

    def __init__(self, world: World) -> None:
        self._world = world
        self._list: Optional[NotificationList] = None

    def __enter__(self) -> "Analysis":
        if self._list is not None:
            raise RuntimeError("the analysis is running already")
        self._list = NotificationList(self._world)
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
        analysis.destroy()
