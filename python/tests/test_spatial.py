"""The spatial tree and bodies from Python: locations, moves, bulk reads and writes, attaching,
grabbing, detaching, replacing and dumps."""

import numpy as np
import pytest

import kelworld
from conftest import add


def position(entity: kelworld.Entity3D) -> list:
    return list(np.round(entity.base_location()[:3, 3], 9))


def test_inner_bodies_follow_their_parent(floor: kelworld.Body) -> None:
    robot = add(floor, "Robot", 1.0, 0.0, 0.0)
    arm = add(robot, "Arm", 0.0, 0.0, 1.0)
    with kelworld.Transaction():
        assert robot.set_base_location(kelworld.location([2.0, 1.0, 0.0])) == \
            kelworld.RequestStatus.Accepted
    assert position(arm) == [2.0, 1.0, 1.0]
    np.testing.assert_allclose(arm.relative_location(), kelworld.location([0, 0, 1]))
    np.testing.assert_allclose(arm.base_location(robot), kelworld.location([0, 0, 1]))
    assert arm.spatial_parent is robot
    assert robot.spatial_children == [arm]
    assert arm.spatial_ancestors == [floor, robot]
    assert floor.spatial_descendants == [robot, arm]


def test_moves_in_the_axes_of_a_reference(floor: kelworld.Body) -> None:
    turned = add(floor, "Turned", 1.0, 0.0, 0.0, yaw=np.pi / 2)
    part = add(floor, "Part", 0.0, 0.0, 0.0)
    part.translate_base([1.0, 0.0, 0.0], turned)
    part.flush()
    assert position(part) == [0.0, 1.0, 0.0]
    # Without a reference the rotation turns about the world's axes, through its origin.
    part.rotate_base([0.0, 0.0, 1.0], np.pi)
    part.flush()
    assert position(part) == [0.0, -1.0, 0.0]
    np.testing.assert_allclose(kelworld.rpy(part.base_location())[2], np.pi, atol=1e-9)


def test_the_root_body_refuses_to_move(floor: kelworld.Body) -> None:
    assert floor.translate_base([1.0, 0.0, 0.0]) == kelworld.RequestStatus.Rejected
    assert position(floor) == [0.0, 0.0, 0.0]


def test_bulk_reads_and_writes(floor: kelworld.Body) -> None:
    root = add(floor, "Root")
    leaves = [add(root, f"Leaf {i}", float(i)) for i in range(5)]
    with kelworld.Transaction():
        root.set_base_location(kelworld.location([0.0, 10.0, 0.0]))
    for entities in (leaves, kelworld.Entities(leaves)):
        X = kelworld.World.base_locations(entities)
        assert X.shape == (5, 4, 4)
        np.testing.assert_allclose(X[:, :3, 3], [[i, 10.0, 0.0] for i in range(5)])
        np.testing.assert_allclose(X[3], leaves[3].base_location())
    targets = np.stack([kelworld.location([0.0, 0.0, float(i)]) for i in range(5)])
    statuses = kelworld.World.set_base_locations(leaves, targets)
    assert statuses == [kelworld.RequestStatus.Accepted] * 5
    np.testing.assert_allclose(kelworld.World.base_locations(leaves), targets)
    assert kelworld.World.base_locations([]).shape == (0, 4, 4)
    out = np.zeros((5, 4, 4))
    assert kelworld.World.base_locations(leaves, out=out) is out
    np.testing.assert_allclose(out, targets)


@pytest.mark.parametrize("out", [np.zeros((4, 4, 4)), np.zeros((5, 4, 4), dtype=np.float32),
                                 np.zeros((5, 4, 8))[:, :, ::2]])
def test_bulk_reads_into_a_wrong_buffer_are_refused(floor: kelworld.Body, out: np.ndarray) -> None:
    leaves = [add(floor, f"Leaf {i}") for i in range(5)]
    with pytest.raises(ValueError, match="out"):
        kelworld.World.base_locations(leaves, out=out)


@pytest.mark.parametrize("entities, locations, error", [
    ("leaves", np.zeros((2, 4, 4)), ValueError),
    ("leaves", np.stack([np.eye(4)] * 3)[:, :3], ValueError),
    ([None], np.stack([np.eye(4)]), ValueError),
    ([kelworld.Entity("Plain")], np.stack([np.eye(4)]), TypeError),
])
def test_bulk_writes_check_everything_first(floor: kelworld.Body, entities, locations,
                                             error) -> None:
    leaves = [add(floor, "A", 1.0), add(floor, "B", 2.0), add(floor, "C", 3.0)]
    with pytest.raises(error):
        kelworld.World.set_base_locations(leaves if entities == "leaves" else entities, locations)
    assert [position(leaf)[0] for leaf in leaves] == [1.0, 2.0, 3.0]


def test_a_bad_location_in_a_bulk_write_changes_nothing(floor: kelworld.Body) -> None:
    leaves = [add(floor, "A", 1.0), add(floor, "B", 2.0)]
    targets = np.stack([kelworld.location([5.0, 0, 0]), np.zeros((4, 4))])
    with pytest.raises(ValueError, match="last row"):
        kelworld.World.set_base_locations(leaves, targets)
    assert [position(leaf)[0] for leaf in leaves] == [1.0, 2.0]


def test_grab_and_detach(floor: kelworld.Body) -> None:
    gripper = add(floor, "Gripper", 0.0, 0.0, 1.0)
    blank = add(floor, "Blank", 1.0, 0.0, 0.0)
    with kelworld.Transaction():
        gripper.grab_body(blank)
    assert blank.spatial_parent is gripper
    assert position(blank) == [1.0, 0.0, 0.0]
    with kelworld.Transaction():
        gripper.translate_base([0.0, 2.0, 0.0])
    assert position(blank) == [1.0, 2.0, 0.0]


def test_attach_follows_and_detach_lets_go(floor: kelworld.Body) -> None:
    cart = add(floor, "Cart", 0.0, 0.0, 0.0)
    box = add(floor, "Box", 0.0, 1.0, 0.0)
    with kelworld.Transaction():
        cart.attach_body(box, kelworld.location([0.0, 1.0, 0.0]))
    assert box.is_attached and box.attached_to is cart
    with kelworld.Transaction():
        cart.translate_base([1.0, 0.0, 0.0])
    assert position(box) == [1.0, 1.0, 0.0]
    with kelworld.Transaction():
        box.detach_body()
        cart.translate_base([1.0, 0.0, 0.0])
    assert not box.is_attached
    assert position(box) == [1.0, 1.0, 0.0]


def test_replace_and_dump(floor: kelworld.Body) -> None:
    wrist = add(floor, "Wrist", 0.0, 0.0, 1.0)
    old = add(wrist, "Old gripper", 0.5, 0.0, 0.0)
    new = kelworld.Body("New gripper")
    wrist.replace_body(old, new)
    wrist.flush()
    assert wrist.bodies == [new]
    text = wrist.dump()
    assert "/Floor/Wrist ( KelBasicBody3D )" in text
    assert "Body count = 1" in text


def test_frames_tag_points_and_paths(floor: kelworld.Body) -> None:
    gripper = add(floor, "Gripper", 1.0, 0.0, 0.0)
    tcp = kelworld.Frame("TCP")
    assert tcp.set_frame_location(kelworld.location([0, 0, -0.1])) == kelworld.RequestStatus.Accepted
    gripper.add_frame(tcp)
    gripper.flush()
    assert gripper.frames == [tcp] and tcp.attached_body is gripper
    assert position(tcp) == [1.0, 0.0, -0.1]
    track = kelworld.Path("Track")
    floor.add_path(track)
    points = [kelworld.TagPoint(f"P{i}") for i in range(3)]
    for i, point in enumerate(points):
        point.set_point_location(kelworld.location([float(i), 0, 0]))
        assert track.add_tag_point(point)
    assert not track.add_tag_point(None)
    assert len(track) == 3 and track[2] is points[2] and track.index(points[1]) == 1
    assert track.swap(0, 2) and track.tag_points == [points[2], points[1], points[0]]
    with pytest.raises(IndexError):
        track[3]
    points[0].duration = 2.5
    assert points[0].duration == 2.5


def test_workpiece_owners(floor: kelworld.Body) -> None:
    pallet = add(floor, "Pallet")
    housing = kelworld.Workpiece("Housing")
    pallet.add_body(housing)
    housing.add_owner(pallet)
    assert housing.owners == [pallet] and housing.has_owner(pallet)
    housing.remove_owner(pallet)
    assert housing.owners == []


def test_a_subscriber_raising_at_the_end_of_a_bulk_write_reaches_the_caller(
        floor: kelworld.Body) -> None:
    leaves = [add(floor, "A"), add(floor, "B")]

    def fail(entity: kelworld.Entity, names: set) -> None:
        raise ArithmeticError("from the subscriber")

    leaves[0].subscribe(fail, ["BaseLocationChanged"])
    with pytest.raises(ArithmeticError, match="from the subscriber"):
        kelworld.World.set_base_locations(leaves, np.stack([kelworld.location([1, 0, 0])] * 2))
    np.testing.assert_allclose(kelworld.World.base_locations(leaves)[:, 0, 3], [1.0, 1.0])
