"""Groups carry their members; a shuttle carries its bodies along a path on the planner's
schedule."""

import numpy as np
import pytest

import kelworld
from conftest import add


def line(floor: kelworld.Body) -> tuple:
    track = kelworld.Path("Track")
    floor.add_path(track)
    track.set_base_location(kelworld.location([-4.0, -2.0, 0.4]), floor)
    for i in range(3):
        point = kelworld.TagPoint(f"Station {i}")
        point.set_point_location(kelworld.location([2.0 * i, 0.0, 0.0]))
        track.add_tag_point(point)
    carrier = kelworld.Shuttle("Carrier")
    floor.add_body(carrier, kelworld.location([-4.0, -2.0, 0.4]))
    pallet = add(floor, "Pallet", -4.3, -2.0, 0.5)
    carrier.attach_body(pallet)
    carrier.activate()
    return track, carrier, pallet


def test_a_group_carries_its_members(floor: kelworld.Body) -> None:
    fixture = kelworld.Group("Fixture")
    floor.add_body(fixture, kelworld.location([1.0, 0.6, 0.5]))
    clamp = add(floor, "Clamp", 0.6, 0.6, 0.6)
    fixture.add_entity(clamp)
    fixture.activate()
    with kelworld.Transaction():
        fixture.translate_base([1.5, 0.0, 0.0])
    np.testing.assert_allclose(clamp.base_location()[:3, 3], [2.1, 0.6, 0.6])
    np.testing.assert_allclose(fixture.member_location(clamp)[:3, 3], [-0.4, 0.0, 0.1])
    assert fixture.members == [clamp] and fixture.has_entity(clamp) and fixture.is_active
    assert "Clamp" in fixture.dump()
    assert fixture.remove_entity(clamp) and not fixture.remove_entity(clamp)


def test_the_planner_schedules_and_moves_the_shuttle(floor: kelworld.Body) -> None:
    track, carrier, pallet = line(floor)
    assert carrier.evaluate_position(1.0) is None
    planner = kelworld.Planner(carrier)
    planner.set_path(track, 0.0, 8.0)
    planner.scheduled_start = 1.0
    assert carrier.planner is planner and planner.path is track
    assert planner.move_time == (0.0, 8.0)
    assert planner.schedule == [0.0, 4.0, 8.0]
    assert [planner.is_active(t) for t in (0.5, 3.0)] == [False, True]
    # Evaluations take simulation time: 3 s into the move at 4 m in 8 s.
    np.testing.assert_allclose(carrier.evaluate_position(4.0)[:3, 3], [1.5, 0.0, 0.0])
    np.testing.assert_allclose(carrier.evaluate_velocity(4.0), [0.5, 0.0, 0.0], atol=1e-9)
    # A move takes the time into the move.
    with kelworld.Transaction():
        assert planner.move(4.0) == kelworld.RequestStatus.Accepted
    np.testing.assert_allclose(carrier.base_location()[:3, 3], [-2.0, -2.0, 0.4])
    np.testing.assert_allclose(pallet.base_location()[:3, 3], [-2.3, -2.0, 0.5])
    assert carrier.bodies == [pallet]
    assert kelworld.Shuttle.evaluate_body_position(pallet, 9.5) is None
    assert "Entity name = /Floor/Pallet" in carrier.dump()


def test_a_shuttle_lets_a_body_go(floor: kelworld.Body) -> None:
    _, carrier, pallet = line(floor)
    assert carrier.detach_body(pallet)
    assert not carrier.detach_body(pallet)
    assert carrier.bodies == []
