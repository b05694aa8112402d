"""Locations as numpy arrays: the helpers and the checks on what a location may be."""

import math
import os

import numpy as np
import pytest

import kelworld


def test_quaternion_and_translation_round_trip() -> None:
    half = math.sqrt(0.5)
    X = kelworld.location([1.0, 2.0, 3.0], [half, 0.0, 0.0, half])
    assert X.shape == (4, 4)
    np.testing.assert_allclose(X[:3, :3], [[0, -1, 0], [1, 0, 0], [0, 0, 1]], atol=1e-12)
    np.testing.assert_allclose(kelworld.translation(X), [1, 2, 3])
    np.testing.assert_allclose(kelworld.quaternion(X), [half, 0, 0, half], atol=1e-12)


def test_quaternions_are_normalised() -> None:
    np.testing.assert_allclose(kelworld.location(quaternion=[2, 0, 0, 0]), np.eye(4))


@pytest.mark.parametrize("rpy", [(0.1, 0.2, 0.3), (-3.0, 1.2, 2.9), (0.0, 0.0, -math.pi / 2)])
def test_rpy_round_trip(rpy: tuple) -> None:
    X = kelworld.location_rpy([0, 0, 0], *rpy)
    np.testing.assert_allclose(kelworld.rpy(X), rpy, atol=1e-12)


def test_inverse() -> None:
    X = kelworld.location_rpy([1, -2, 0.5], 0.3, -0.2, 1.1)
    np.testing.assert_allclose(X @ kelworld.inverse(X), np.eye(4), atol=1e-12)


@pytest.mark.parametrize("bad, message", [
    (np.eye(3), "4x4"),
    (np.zeros((4, 4)), "last row"),
    (np.ones(16), "4x4"),
])
def test_bad_locations_are_refused(bad: np.ndarray, message: str) -> None:
    with pytest.raises(ValueError, match=message):
        kelworld.translation(bad)


@pytest.mark.parametrize("call", [
    lambda: kelworld.location([1, 2], [1, 0, 0, 0]),
    lambda: kelworld.location([0, 0, 0], [1, 0, 0]),
    lambda: kelworld.location([0, 0, 0], [0, 0, 0, 0]),
])
def test_bad_components_are_refused(call) -> None:
    with pytest.raises(ValueError):
        call()


def test_the_propagation_mode_follows_the_environment() -> None:
    assert kelworld.lazy_propagation() == ("WDM_OLD_PROPAGATE" in os.environ)
