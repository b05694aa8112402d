"""The logical tree from Python: names, full names, finding by path, the exceptions with the
library's own messages, and destroying."""

import threading

import pytest

import kelworld


def tree(world: kelworld.World) -> dict:
    press = kelworld.Entity("Press")
    world.add(press)
    die, ram = kelworld.Entity("Die"), kelworld.Entity("Ram")
    press.add_child(die)
    press.add_child(ram)
    world.flush()
    return {"press": press, "die": die, "ram": ram}


def test_names_and_full_names_follow_the_end_of_the_transaction(world: kelworld.World) -> None:
    parts = tree(world)
    # Full names run from the world, which is "/".
    assert parts["die"].full_name == "/Press/Die"
    parts["press"].name = "Stamping"
    assert parts["die"].full_name == "/Press/Die"
    parts["press"].flush()
    assert parts["die"].full_name == "/Stamping/Die"
    assert parts["press"].children == [parts["die"], parts["ram"]]
    assert parts["die"].parent == parts["press"]
    assert parts["die"].world == world
    assert world.entities == [parts["press"]]


@pytest.mark.parametrize("path, found", [
    ("/Cell/Press/Ram", "ram"),
    ("Ram", "ram"),
    ("/Cell/Press", "press"),
    ("/Cell/Nozzle", None),
    ("", None),
])
def test_find_by_path(world: kelworld.World, path: str, found: str) -> None:
    parts = tree(world)
    start = parts["press"]
    assert start.find(path) == (parts[found] if found else None)


def test_one_python_object_per_entity(world: kelworld.World) -> None:
    parts = tree(world)
    assert world.find("Press") is parts["press"]
    assert len({parts["die"], world.find("Press/Die")}) == 1


@pytest.mark.parametrize("attempt, error, message", [
    (lambda p, w: w.add(p["die"]), kelworld.AlreadyRegistered,
     'Entity "/Press/Die" has already been assigned a logical parent'),
    (lambda p, w: p["press"].add_child(p["press"]), kelworld.InvalidRelation,
     'Entity "/Press" cannot be a logical child of itself or of its descendant Entity "/Press"'),
    (lambda p, w: p["die"].add_child(p["press"]), kelworld.InvalidRelation,
     'Entity "/Press" cannot be a logical child of itself or of its descendant '
     'Entity "/Press/Die"'),
    (lambda p, w: w.remove(p["die"]), kelworld.NotFound,
     'Entity "/Press/Die" is not a logical child of World "/"'),
    (lambda p, w: w.add(None), kelworld.InvalidRelation,
     ' cannot be a logical child of itself or of its descendant World "/"'),
])
def test_refused_relations_raise_the_library_message_and_change_nothing(
        world: kelworld.World, attempt, error, message: str) -> None:
    parts = tree(world)
    with pytest.raises(error) as raised:
        attempt(parts, world)
    assert str(raised.value) == message
    assert isinstance(raised.value, kelworld.Error)
    assert world.entities == [parts["press"]]
    assert parts["press"].children == [parts["die"], parts["ram"]]


def test_the_hierarchy_meets_the_builtin_exceptions() -> None:
    assert issubclass(kelworld.NotFound, LookupError)
    assert issubclass(kelworld.InvalidArgument, ValueError)
    assert issubclass(kelworld.InvalidCast, TypeError)
    assert issubclass(kelworld.Error, RuntimeError)


def test_destroy_orphans_the_subtree_and_keeps_the_object_usable(world: kelworld.World) -> None:
    parts = tree(world)
    world.destroy_entity(parts["press"])
    assert parts["press"].is_orphaned and parts["die"].is_orphaned
    assert world.entities == []
    assert parts["die"].name == "Die"
    with pytest.raises(kelworld.InvalidRelation):
        world.add(parts["press"])


def test_universe_holds_the_world(world: kelworld.World) -> None:
    assert world in kelworld.universe().children
    assert kelworld.universe() is kelworld.universe()
    lonely = kelworld.World("Lonely", in_universe=False)
    assert lonely.parent is None
    lonely.destroy()


def test_subscribers_get_the_names_of_the_pending_bits(world: kelworld.World) -> None:
    parts = tree(world)
    calls = []
    subscription = parts["die"].subscribe(lambda e, names: calls.append((e, names)),
                                          ["EntityNameChanged"])
    parts["die"].description = "shaping"
    parts["die"].flush()
    assert calls == []
    parts["die"].name = "Punch"
    parts["die"].flush()
    assert calls == [(parts["die"], {"EntityNameChanged", "FullNameChanged"})]
    parts["die"].unsubscribe(subscription)
    with pytest.raises(kelworld.NotFound):
        parts["die"].unsubscribe(subscription)


def test_event_names_are_checked_against_the_class(world: kelworld.World) -> None:
    entity = kelworld.Entity("Plain")
    with pytest.raises(ValueError, match="BaseLocationChanged"):
        entity.subscribe(lambda e, names: None, ["BaseLocationChanged"])
    with pytest.raises(ValueError):
        entity.subscribe(lambda e, names: None, [64])
    entity.destroy()


def test_a_subscriber_that_raises_reaches_the_caller(world: kelworld.World) -> None:
    parts = tree(world)

    def fail(entity: kelworld.Entity, names: set) -> None:
        raise KeyError("from the subscriber")

    subscription = parts["ram"].subscribe(fail, ["EntityNameChanged"])
    with pytest.raises(KeyError, match="from the subscriber"):
        with kelworld.Transaction():
            parts["ram"].name = "Hammer"
    # The bits stay pending: the next end of the transaction carries them.
    assert "EntityNameChanged" in parts["ram"].pending_events
    parts["ram"].unsubscribe(subscription)
    parts["ram"].flush()
    assert parts["ram"].full_name == "/Press/Hammer"


def test_transactions_end_innermost_first_on_their_own_thread(world: kelworld.World) -> None:
    parts = tree(world)
    names = []
    parts["ram"].subscribe(lambda e, bits: names.append(e.name), ["EntityNameChanged"])
    outer, inner = kelworld.Transaction(), kelworld.Transaction()
    outer.__enter__()
    inner.__enter__()
    parts["ram"].name = "Hammer"
    with pytest.raises(ValueError, match="innermost first"):
        outer.__exit__(None, None, None)
    errors = []

    def end_elsewhere() -> None:
        try:
            inner.__exit__(None, None, None)
        except ValueError as error:
            errors.append(str(error))

    thread = threading.Thread(target=end_elsewhere)
    thread.start()
    thread.join()
    assert errors == ["a transaction ends on the thread that opened it, innermost first"]
    inner.__exit__(None, None, None)
    assert names == []
    outer.__exit__(None, None, None)
    assert names == ["Hammer"]


def test_a_lock_is_released_on_its_own_thread(world: kelworld.World) -> None:
    lock = world.lock()
    lock.__enter__()
    errors = []
    thread = threading.Thread(target=lambda: errors.append(pytest.raises(
        ValueError, lock.__exit__, None, None, None)))
    thread.start()
    thread.join()
    assert len(errors) == 1
    lock.__exit__(None, None, None)
    with world.lock(write=False):
        assert world.name == "Cell"


def test_the_universe_finds_stored_full_names(world: kelworld.World) -> None:
    parts = tree(world)
    assert kelworld.universe().find_full_name("Universe\nCell\nPress\nDie") is parts["die"]
    assert kelworld.universe().find_full_name("Universe/Cell/Press") is None
