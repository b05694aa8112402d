"""The manufacturing cell from Python: a carrier shuttle brings pallets with housings along a
track, a picker robot of bodies takes each housing and lays it into a fixture group, an analysis
of the fixture's transfer is tried and undone, and the operations each resource ran are recorded
and charted as cell-operations.svg.

Run with the module on the path: PYTHONPATH=build/release/python /usr/bin/python3 cell.py"""

import math
from dataclasses import dataclass, field
from typing import Dict, List

import numpy as np

import kelworld

STEP = 0.25  # simulated seconds per step of the carrier
CARRIER_START = 1.0  # the carrier's scheduled start


@dataclass
class Variant:
    """What changes between cells: the carrier's move time (s), the arm's speed (rad/s) and the
    number of housings the carrier brings."""

    move_time: float = 8.0
    arm_speed: float = math.pi / 2
    housings: int = 2


@dataclass
class Line:
    world: kelworld.World
    floor: kelworld.Body
    track: kelworld.Path
    carrier: kelworld.Shuttle
    planner: kelworld.Planner
    sensors: kelworld.IOExt
    at_pickup: kelworld.IO
    picker: kelworld.Body
    arm: kelworld.Body
    gripper: kelworld.Body
    fixture: kelworld.Group
    pallets: List[kelworld.Body] = field(default_factory=list)
    housings: List[kelworld.Workpiece] = field(default_factory=list)
    clamps: List[kelworld.Body] = field(default_factory=list)
    logs: Dict[str, kelworld.Recorder] = field(default_factory=dict)
    operations: Dict[str, kelworld.Operation] = field(default_factory=dict)
    joint: Dict[str, float] = field(default_factory=lambda: {"angle": 0.0})


def at(x: float, y: float, z: float, yaw_degrees: float = 0.0) -> kelworld.Location:
    return kelworld.location_rpy([x, y, z], yaw=math.radians(yaw_degrees))


def add_to(inner: kelworld.Body, body: kelworld.Body, x: float, y: float, z: float) -> None:
    inner.add_body(body, at(x, y, z))


def build(variant: Variant, name: str = "Cell") -> Line:
    world = kelworld.World(name)
    floor = kelworld.Body("Floor")
    world.add(floor)

    track = kelworld.Path("Track")
    floor.add_path(track)
    track.set_base_location(at(-4.0, -2.0, 0.4), floor)
    for i in range(3):
        point = kelworld.TagPoint(f"Station {i}")
        point.set_point_location(at(2.0 * i, 0.0, 0.0))
        track.add_tag_point(point)

    carrier = kelworld.Shuttle("Carrier")
    add_to(floor, carrier, -4.0, -2.0, 0.4)
    pallets, housings = [], []
    for i in range(variant.housings):
        pallet = kelworld.Body(f"Pallet {i + 1}")
        add_to(floor, pallet, -4.3 + 0.6 * i, -2.0, 0.5)
        housing = kelworld.Workpiece(f"Housing {i + 1}")
        add_to(pallet, housing, 0.0, 0.0, 0.1)
        housing.add_owner(pallet)
        carrier.attach_body(pallet)
        pallets.append(pallet)
        housings.append(housing)
    carrier.activate()
    planner = kelworld.Planner(carrier)
    planner.set_path(track, 0.0, variant.move_time)
    planner.scheduled_start = CARRIER_START

    sensors = kelworld.IOExt(carrier)
    at_pickup = kelworld.IO("AtPickup", 0x200000)  # one byte
    sensors.add_io(at_pickup, 0)
    sensors.add_io(kelworld.IO("HousingsAboard", 0x500000), variant.housings)  # 32-bit integer
    sensors.reset_changed()

    picker, arm, gripper = kelworld.Body("Picker"), kelworld.Body("Arm"), kelworld.Body("Gripper")
    add_to(floor, picker, 0.0, -0.8, 0.0)
    add_to(picker, arm, 0.0, 0.0, 1.0)
    add_to(arm, gripper, 1.2, 0.0, -0.3)

    fixture = kelworld.Group("Fixture")
    add_to(floor, fixture, 1.0, 0.6, 0.5)
    line = Line(world, floor, track, carrier, planner, sensors, at_pickup, picker, arm, gripper,
                fixture, pallets, housings)
    for i in range(2):
        clamp = kelworld.Body(f"Clamp {i + 1}")
        add_to(floor, clamp, 0.6 + 0.8 * i, 0.6, 0.6)
        fixture.add_entity(clamp)
        line.clamps.append(clamp)
    fixture.activate()

    # The controller turns the arm through its symbol "angle".
    def set_angle(radians: float) -> None:
        line.joint["angle"] = radians
        arm.set_base_location(at(0.0, 0.0, 1.0, math.degrees(radians)), arm.spatial_parent)

    kelworld.add_symbol(arm, "angle", lambda: line.joint["angle"], set_angle)
    for resource in (carrier, picker, fixture):
        line.logs[resource.name] = kelworld.Recorder(resource)
    for operation in ("Transport", "Pick", "Place", "Locate", "Clamp", "Transfer"):
        line.operations[operation] = kelworld.Operation(operation)
    floor.flush()
    return line


def run_carrier(line: Line, variant: Variant, verbose: bool) -> float:
    """Runs the carrier's schedule; returns the time it arrives."""
    arrival = CARRIER_START + variant.move_time
    line.logs["Carrier"].start(CARRIER_START, line.operations["Transport"])
    steps = int(round(arrival / STEP))
    for step in range(steps + 1):
        t = step * STEP
        line.world.simulation_time = t
        with kelworld.Transaction():
            if line.planner.is_active(t):
                line.planner.move(t - CARRIER_START)
            # The sensor posts only when its value changes.
            line.at_pickup.set_value(1 if t >= arrival - 1e-9 else 0)
        for io in line.sensors.changed:
            if verbose:
                print(f"  t = {t:4.1f} s  sensor {io.name} changed to {io.value}")
        line.sensors.reset_changed()
    line.logs["Carrier"].end(arrival, line.operations["Transport"])
    return arrival


def turn_arm(line: Line, degrees: float) -> None:
    with kelworld.Transaction():
        kelworld.set_symbol_value(line.picker, "Arm.angle", math.radians(degrees))


def pick_and_place(line: Line, variant: Variant, t: float, verbose: bool) -> float:
    """Moves every housing into the fixture from time t; returns the time the last one lies."""
    turn = math.pi / variant.arm_speed  # a half turn, from the pallet side to the fixture side
    picker = line.logs["Picker"]
    for i, housing in enumerate(line.housings):
        line.world.simulation_time = t
        picker.start(t, line.operations["Pick"])
        turn_arm(line, -90.0)
        with kelworld.Transaction():
            line.gripper.grab_body(housing)
            housing.remove_owner(line.pallets[i])
            housing.add_owner(line.gripper)
        picker.end(t + turn / 2, line.operations["Pick"])
        picker.start(t + turn / 2, line.operations["Place"])
        turn_arm(line, 90.0)
        with kelworld.Transaction():
            line.fixture.grab_body(housing)
            housing.remove_owner(line.gripper)
            housing.add_owner(line.fixture)
            line.sensors.set_value("HousingsAboard", len(line.housings) - i - 1)
        picker.end(t + turn, line.operations["Place"])
        if verbose:
            x, y, z = housing.base_location()[:3, 3]
            print(f"  t = {t:4.1f} s  the fixture holds {housing.name} at "
                  f"({x:.3f}, {y:.3f}, {z:.3f})")
        t += turn
    line.logs["Fixture"].start(t, line.operations["Clamp"])
    line.logs["Fixture"].end(t + 0.5, line.operations["Clamp"])
    return t + 0.5


def try_transfer(line: Line, verbose: bool) -> None:
    """An analysis: where would the clamps and housings be if the fixture slid 1.5 m? Undone."""
    watched: List[kelworld.Body] = [*line.clamps, *line.housings]
    before = kelworld.World.base_locations(watched)
    with kelworld.Analysis(line.world, root=line.floor) as analysis:
        with kelworld.Transaction():
            line.fixture.translate_base([1.5, 0.0, 0.0])
        moved = kelworld.World.base_locations(watched)
        if verbose:
            print(f"  during the analysis: {len(analysis)} changes recorded, clamp 1 at "
                  f"x {moved[0, 0, 3]:.3f}")
        analysis.undo()
    after = kelworld.World.base_locations(watched)
    assert np.allclose(before, after), "the analysis was not undone"
    if verbose:
        print(f"  undone: clamp 1 back at x {after[0, 0, 3]:.3f}")


def transfer(line: Line, t: float) -> float:
    line.world.simulation_time = t
    line.logs["Fixture"].start(t, line.operations["Transfer"])
    with kelworld.Transaction():
        line.fixture.translate_base([1.5, 0.0, 0.0])
    line.logs["Fixture"].end(t + 1.5, line.operations["Transfer"])
    return t + 1.5


def run_cell(variant: Variant, verbose: bool = False, chart: str = "") -> float:
    """Builds and runs one cell; returns its cycle time in simulated seconds."""
    line = build(variant)
    try:
        if verbose:
            print("== The carrier runs its schedule")
        t = run_carrier(line, variant, verbose)
        if verbose:
            print("== The picker moves the housings into the fixture")
        t = pick_and_place(line, variant, t, verbose)
        if verbose:
            print("== An analysis of the fixture's transfer, undone")
        try_transfer(line, verbose)
        t = transfer(line, t)
        resources = list(line.logs.items())
        if verbose:
            print("== What each resource ran")
            for resource, bars in kelworld.gantt_rows(resources):
                for start, duration, operation in bars:
                    print(f"  {resource:8} {operation:10} {start:5.2f} s for {duration:.2f} s")
        if chart:
            with open(chart, "w", encoding="utf-8") as out:
                out.write(kelworld.gantt_svg(resources, "Operations of the cell"))
            if verbose:
                print(f"  wrote {chart}")
        return t
    finally:
        kelworld.remove_symbol(line.arm, "angle")
        line.world.destroy()


def main() -> None:
    cycle = run_cell(Variant(), verbose=True, chart="cell-operations.svg")
    print(f"cycle time {cycle:.2f} s")


if __name__ == "__main__":
    main()
