"""Analyses undone, the notification list, and observers that call Python."""

import numpy as np
import pytest

import kelworld
from conftest import add


def cart(floor: kelworld.Body) -> kelworld.Body:
    body = add(floor, "Cart", 3.0, 0.0, 0.0)
    floor.flush()
    return body


def test_an_analysis_undone_puts_location_and_colour_back(
        world: kelworld.World, floor: kelworld.Body) -> None:
    body = cart(floor)
    before = body.base_location()
    with kelworld.Analysis(world) as analysis:
        assert world.analytic_mode
        with kelworld.Transaction():
            body.move_base(kelworld.location_rpy([0.5, 1.0, 0.0], yaw=0.7))
            body.set_color([1.0, 0.5, 0.0])
        assert len(analysis) == 2
        assert body.color == [1.0, 0.5, 0.0]
        analysis.undo()
        assert len(analysis) == 0
        np.testing.assert_allclose(body.base_location(), before, atol=1e-12)
        assert body.color is None
    assert not world.analytic_mode


def test_commit_keeps_the_changes_so_far(world: kelworld.World, floor: kelworld.Body) -> None:
    body = cart(floor)
    with kelworld.Analysis(world, root=floor) as analysis:
        with kelworld.Transaction():
            body.translate_base([1.0, 0.0, 0.0])
        analysis.commit()
        with kelworld.Transaction():
            body.translate_base([0.0, 1.0, 0.0])
        analysis.undo()
    np.testing.assert_allclose(body.base_location()[:3, 3], [4.0, 0.0, 0.0])


def test_an_analysis_watches_only_the_entities_given(
        world: kelworld.World, floor: kelworld.Body) -> None:
    watched, other = cart(floor), add(floor, "Other", 0.0, 5.0, 0.0)
    with kelworld.Analysis(world, entities=[watched]) as analysis:
        with kelworld.Transaction():
            watched.translate_base([1.0, 0.0, 0.0])
            other.translate_base([1.0, 0.0, 0.0])
        analysis.undo()
    np.testing.assert_allclose(watched.base_location()[:3, 3], [3.0, 0.0, 0.0])
    np.testing.assert_allclose(other.base_location()[:3, 3], [1.0, 5.0, 0.0])


def test_an_analysis_is_one_scope(world: kelworld.World) -> None:
    analysis = kelworld.Analysis(world)
    with pytest.raises(RuntimeError, match="not running"):
        analysis.undo()
    with analysis:
        with pytest.raises(RuntimeError, match="running already"):
            analysis.__enter__()
    assert kelworld.NotificationList.of(world) is None


def test_an_analysis_ends_when_the_block_raises(world: kelworld.World) -> None:
    with pytest.raises(KeyError):
        with kelworld.Analysis(world):
            raise KeyError("inside")
    assert not world.analytic_mode


def test_observers_get_the_bits_they_collected(world: kelworld.World, floor: kelworld.Body) -> None:
    body = cart(floor)
    observers = kelworld.ObserverList(world)
    seen = []
    observer = kelworld.Observer(body, lambda e, names: seen.append((e, names)),
                                 ["BaseLocationChanged", "ColorChanged"])
    with kelworld.Transaction():
        body.translate_base([1.0, 0.0, 0.0])
    with kelworld.Transaction():
        body.set_color([0.0, 1.0, 0.0])
    observers.apply_changes()
    assert len(seen) == 1 and seen[0][0] is body
    assert {"BaseLocationChanged", "ColorChanged"} <= seen[0][1]
    observers.apply_changes()
    assert len(seen) == 1
    observer.destroy()
    with kelworld.Transaction():
        body.translate_base([1.0, 0.0, 0.0])
    observers.apply_changes()
    assert len(seen) == 1
    observers.destroy()


def test_a_notification_list_by_hand(world: kelworld.World, floor: kelworld.Body) -> None:
    body = cart(floor)
    analysis = kelworld.NotificationList(world)
    observer = kelworld.Observer(body)
    assert kelworld.NotificationList.of(world) is analysis
    with kelworld.Transaction():
        body.translate_base([0.0, 0.0, 1.0])
    assert len(analysis) == 1
    analysis.clear()
    assert len(analysis) == 0
    observer.destroy()
    analysis.destroy()
    assert not world.analytic_mode
