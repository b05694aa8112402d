"""Fixtures of the kelworld tests: a world with a floor, destroyed after each test."""

from typing import Iterator

import pytest

import kelworld


@pytest.fixture
def world() -> Iterator[kelworld.World]:
    cell = kelworld.World("Cell")
    yield cell
    cell.destroy()


@pytest.fixture
def floor(world: kelworld.World) -> kelworld.Body:
    body = kelworld.Body("Floor")
    world.add(body)
    return body


def add(inner: kelworld.Body, name: str, x: float = 0.0, y: float = 0.0, z: float = 0.0,
        yaw: float = 0.0) -> kelworld.Body:
    """A body added to `inner` at (x, y, z), turned by `yaw` radians, its transaction ended."""
    body = kelworld.Body(name)
    inner.add_body(body, kelworld.location_rpy([x, y, z], yaw=yaw))
    body.flush()
    return body
