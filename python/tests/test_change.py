"""Analyses undone, the notification list, and observers that call Python."""

import contextlib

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
        assert world.analytic_mode and analysis.is_open
        assert analysis.watched_count == 2
        assert analysis.notification_list is kelworld.NotificationList.of(world)
        with kelworld.Transaction():
            body.move_base(kelworld.location_rpy([0.5, 1.0, 0.0], yaw=0.7))
            body.set_color([1.0, 0.5, 0.0])
        assert len(analysis) == 2
        assert body.color == [1.0, 0.5, 0.0]
        analysis.undo()
        assert not analysis.is_open and len(analysis) == 0
        assert not world.analytic_mode
        np.testing.assert_allclose(body.base_location(), before, atol=1e-12)
        assert body.color is None
        analysis.undo()


def test_commit_keeps_the_changes_and_ends(world: kelworld.World, floor: kelworld.Body) -> None:
    body = cart(floor)
    with kelworld.Analysis(world, root=floor) as analysis:
        with kelworld.Transaction():
            body.translate_base([1.0, 0.0, 0.0])
        analysis.commit()
        assert not analysis.is_open and not world.analytic_mode
        with kelworld.Transaction():
            body.translate_base([0.0, 1.0, 0.0])
    np.testing.assert_allclose(body.base_location()[:3, 3], [4.0, 1.0, 0.0])


@pytest.mark.parametrize("leave", ["normally", "raising"])
def test_the_end_of_the_block_undoes_what_was_not_committed(
        world: kelworld.World, floor: kelworld.Body, leave: str) -> None:
    body = cart(floor)
    with pytest.raises(KeyError) if leave == "raising" else contextlib.nullcontext():
        with kelworld.Analysis(world):
            with kelworld.Transaction():
                body.translate_base([1.0, 0.0, 0.0])
            if leave == "raising":
                raise KeyError("inside")
    np.testing.assert_allclose(body.base_location()[:3, 3], [3.0, 0.0, 0.0])
    assert not world.analytic_mode


def test_an_analysis_watches_only_the_entities_given(
        world: kelworld.World, floor: kelworld.Body) -> None:
    watched, other = cart(floor), add(floor, "Other", 0.0, 5.0, 0.0)
    with kelworld.Analysis(world, entities=[watched, watched]) as analysis:
        assert analysis.watched_count == 1
        with kelworld.Transaction():
            watched.translate_base([1.0, 0.0, 0.0])
            other.translate_base([1.0, 0.0, 0.0])
        analysis.undo()
    np.testing.assert_allclose(watched.base_location()[:3, 3], [3.0, 0.0, 0.0])
    np.testing.assert_allclose(other.base_location()[:3, 3], [1.0, 5.0, 0.0])


def test_a_world_has_one_analysis_at_a_time(world: kelworld.World, floor: kelworld.Body) -> None:
    with kelworld.Analysis(world):
        with pytest.raises(kelworld.AlreadyRegistered, match="already has a notification list"):
            kelworld.Analysis(world)
    with kelworld.Analysis(world) as again:
        assert again.is_open


@pytest.mark.parametrize("open_, message", [
    (lambda w, f: kelworld.Analysis(None), "The analysis has no world"),
    (lambda w, f: kelworld.Analysis(w, entities=[None]), "An entity of the analysis is empty"),
    (lambda w, f: kelworld.Analysis(w, entities=[kelworld.Body("Loose")]),
     "Loose is not in the world of the analysis"),
    (lambda w, f: kelworld.Analysis(w, root=kelworld.Body("Loose")),
     "Loose is not in the world of the analysis"),
])
def test_refused_analyses_change_nothing(world: kelworld.World, floor: kelworld.Body, open_,
                                         message: str) -> None:
    with pytest.raises(kelworld.InvalidArgument) as raised:
        open_(world, floor)
    assert str(raised.value) == message
    assert not world.analytic_mode


def test_entities_or_a_root_not_both(world: kelworld.World, floor: kelworld.Body) -> None:
    with pytest.raises(ValueError, match="not both"):
        kelworld.Analysis(world, entities=[floor], root=floor)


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
