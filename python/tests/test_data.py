"""Attributes, symbols, IO signals, simulation time, recorders and the Gantt chart."""

import math

import pytest

import kelworld
from conftest import add


def test_attributes_hold_python_values(floor: kelworld.Body) -> None:
    attributes = kelworld.Attributes(floor)
    attributes["part number"] = {"id": 7}
    attributes.add("serial", "A-1", modifiable=False)
    assert kelworld.Attributes(floor)["part number"] == {"id": 7}
    assert "serial" in attributes and len(attributes) == 2
    assert sorted(attributes.keys()) == ["part number", "serial"]
    assert not attributes.is_modifiable("serial")
    with pytest.raises(kelworld.NotFound, match="^The attribute was not found$"):
        attributes["missing"]
    with pytest.raises(kelworld.Error):
        attributes.add("serial", "again")
    del attributes["part number"]
    assert "part number" not in attributes


def test_symbols_served_by_python_callables(floor: kelworld.Body) -> None:
    arm = add(floor, "Arm")
    joint = {"angle": 0.25}
    kelworld.add_symbol(arm, "angle", lambda: joint["angle"],
                        lambda value: joint.__setitem__("angle", value))
    assert kelworld.symbol_value(floor, "Arm.angle") == 0.25
    kelworld.set_symbol_value(floor, "Arm.angle", math.pi)
    assert joint["angle"] == math.pi
    with pytest.raises(KeyError):
        kelworld.add_symbol(arm, "angle", lambda: 0.0, lambda value: None)
    kelworld.remove_symbol(arm, "angle")


@pytest.mark.parametrize("kind, value", [("int", 42), ("bool", True), ("str", "ready")])
def test_symbol_kinds(floor: kelworld.Body, kind: str, value: object) -> None:
    store = {"v": value}
    kelworld.add_symbol(floor, "v", lambda: store["v"], lambda v: store.__setitem__("v", v), kind)
    assert kelworld.symbol_value(floor, "v", kind) == value
    assert kelworld.symbol_value(floor, "absent", kind) is None
    kelworld.remove_symbol(floor, "v")


def test_a_symbol_kind_is_checked(floor: kelworld.Body) -> None:
    with pytest.raises(ValueError, match="kind"):
        kelworld.add_symbol(floor, "v", lambda: 0, lambda v: None, "complex")


@pytest.mark.parametrize("type_, initial, new", [
    (0x200000, 0, 255),
    (0x400000, -3, -30000),
    (0x500000, 2, -7),
    (0x600000, 1, 2 ** 40),
    (0x1100000, 0.5, 0.25),
    (0x1200000, 0.1, math.pi),
])
def test_io_values_by_type(floor: kelworld.Body, type_: int, initial: object, new: object) -> None:
    sensors = kelworld.IOExt(floor)
    io = kelworld.IO("Signal", type_)
    sensors.add_io(io, initial)
    assert io.value == initial
    sensors.reset_changed()
    sensors.set_value("Signal", new)
    assert io.value == new
    assert sensors.changed == [io]
    assert sensors.io("Signal") is io and sensors.ios == [io]


def test_an_io_without_a_value(floor: kelworld.Body) -> None:
    io = kelworld.IO("Marker")
    assert io.value is None
    with pytest.raises(ValueError, match="no value"):
        io.set_value(1)
    with pytest.raises(KeyError):
        kelworld.IOExt(floor).set_value("Absent", 1)


def test_simulation_time(world: kelworld.World) -> None:
    assert world.simulation_time == -1.0
    world.flush()
    seen = []
    world.subscribe(lambda w, names: seen.append(names), ["SimulationTimeChanged"])
    world.simulation_time = 2.5
    world.flush()
    assert world.simulation_time == 2.5 and seen == [{"SimulationTimeChanged"}]


def test_recorders_and_the_gantt_chart(floor: kelworld.Body) -> None:
    picker = add(floor, "Picker")
    recorder = kelworld.Recorder(picker)
    pick, place = kelworld.Operation("Pick"), kelworld.Operation("Place & go")
    for start, operation in ((1.0, pick), (2.0, place), (3.0, pick)):
        recorder.start(start, operation)
        recorder.end(start + 0.5, operation)
    assert recorder.operations == [pick, place, pick]
    assert recorder.operation_at(2.2) == (place, 0)
    assert recorder.operation_at(3.1) == (pick, 1)
    assert recorder.start_of(pick, 1) == 3.0 and recorder.duration_of(place) == 0.5
    assert kelworld.gantt_rows([("Picker", recorder)]) == [
        ("Picker", [(1.0, 0.5, "Pick"), (2.0, 0.5, "Place & go"), (3.0, 0.5, "Pick")])]
    svg = kelworld.gantt_svg([("Picker", recorder)], "Operations")
    assert svg.startswith("<svg") and svg.count('<rect class="bar"') == 3
    assert "Place &amp; go" in svg


@pytest.mark.parametrize("make", [
    lambda: kelworld.Attributes(None),
    lambda: kelworld.IOExt(None),
    lambda: kelworld.Recorder(None),
    lambda: kelworld.Planner(None),
    lambda: kelworld.Observer(None),
    lambda: kelworld.NotificationList(None),
    lambda: kelworld.ObserverList(None),
    lambda: kelworld.NotificationList.of(None),
    lambda: kelworld.gantt_svg([("Nobody", None)], "Chart"),
])
def test_none_where_an_object_is_needed_is_refused(make) -> None:
    with pytest.raises(ValueError, match="is None"):
        make()


def test_calls_on_none_are_type_errors(floor: kelworld.Body) -> None:
    with pytest.raises(TypeError):
        kelworld.remove_symbol(None, "angle")
    with pytest.raises(TypeError):
        floor.post_event(None)
