"""The world model of a 3D manufacturing and robotics simulation, for Python scripts.

Entities, worlds and every other object hold counted handles to the library's objects. Locations
are 4x4 numpy arrays (X_WE: the entity's frame in the world)."""

import numpy as np
import numpy.typing as npt

from . import _kelworld
from ._kelworld import *  # noqa: F401,F403

__all__ = [name for name in dir(_kelworld) if not name.startswith("_")] + [
    "Location", "LocationLike"]

# A location: a 4x4 homogeneous matrix of floats; anything numpy turns into one is accepted.
Location = npt.NDArray[np.float64]
LocationLike = npt.ArrayLike
