"""Lifetime and threads: Python objects hold counted handles, what the library keeps of Python
goes with it, nothing grows under repeated create and destroy, and callbacks reached from other
threads take the interpreter lock."""

import gc
import threading
import tracemalloc
import weakref

import numpy as np
import pytest

import kelworld
from conftest import add


class Callback:
    """A callable that can be watched with a weak reference."""

    def __init__(self) -> None:
        self.calls = 0

    def __call__(self, *args: object) -> None:
        self.calls += 1


def build_and_destroy(size: int) -> None:
    world = kelworld.World("Scratch")
    floor = kelworld.Body("Floor")
    world.add(floor)
    bodies = [add(floor, f"Part {i}", float(i)) for i in range(size)]
    bodies[0].subscribe(Callback(), ["BaseLocationChanged"])
    kelworld.Observer(bodies[-1], Callback())
    kelworld.Attributes(floor)["note"] = [1, 2, 3]
    with kelworld.Analysis(world):
        with kelworld.Transaction():
            kelworld.World.set_base_locations(bodies, np.stack([np.eye(4)] * size))
    kelworld.World.base_locations(bodies)
    world.destroy()


def test_the_library_lets_go_of_what_python_gave_it(world: kelworld.World,
                                                    floor: kelworld.Body) -> None:
    body = add(floor, "Body")
    subscriber, observer_callback, value = Callback(), Callback(), Callback()
    refs = [weakref.ref(subscriber), weakref.ref(observer_callback), weakref.ref(value)]
    subscription = body.subscribe(subscriber, ["BaseLocationChanged"])
    observer = kelworld.Observer(body, observer_callback)
    kelworld.Attributes(body)["callback"] = value
    del subscriber, observer_callback, value
    gc.collect()
    assert all(ref() is not None for ref in refs)
    body.unsubscribe(subscription)
    observer.destroy()
    del observer
    del kelworld.Attributes(body)["callback"]
    gc.collect()
    assert all(ref() is None for ref in refs)


class Holding(Callback):
    """A callback that refers to the entity it watches, as a lambda naming it would."""

    def __init__(self, entity: kelworld.Entity) -> None:
        super().__init__()
        self.entity = entity


@pytest.mark.parametrize("destroy", [
    lambda world, floor, body: world.destroy(),
    lambda world, floor, body: world.destroy_entity(floor),
    lambda world, floor, body: floor.destroy_body(body),
    lambda world, floor, body: body.destroy(),
])
def test_destroying_drops_subscribers_that_refer_to_their_entity(destroy) -> None:
    world = kelworld.World("Cycle")
    floor = kelworld.Body("Floor")
    world.add(floor)
    body = add(floor, "Body")
    kept = add(floor, "Kept")
    subscriber, survivor = Holding(body), Holding(kept)
    ref = weakref.ref(subscriber)
    body.subscribe(subscriber, ["BaseLocationChanged"])
    kept.subscribe(survivor, ["BaseLocationChanged"])
    del subscriber
    destroy(world, floor, body)
    del body
    gc.collect()
    assert ref() is None
    if not kept.is_orphaned:
        kept.translate_base([1.0, 0.0, 0.0])
        kept.flush()
        assert survivor.calls == 1
    world.destroy()


def test_handles_count_python_objects(world: kelworld.World, floor: kelworld.Body) -> None:
    body = add(floor, "Body")
    held = body.reference_count
    assert held >= 2  # this object and the parent's list
    world.destroy_entity(floor)
    assert body.is_orphaned
    assert body.reference_count == 1  # only this object is left
    assert world.find("Floor") is None


def test_nothing_grows_under_repeated_create_and_destroy() -> None:
    build_and_destroy(20)
    gc.collect()
    tracemalloc.start()
    try:
        build_and_destroy(20)
        gc.collect()
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(50):
            build_and_destroy(20)
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 64 * 1024, f"{grown} bytes left after 50 rounds"


def test_subscribers_run_on_other_threads_under_the_interpreter_lock(
        world: kelworld.World, floor: kelworld.Body) -> None:
    bodies = [add(floor, f"Part {i}") for i in range(8)]
    seen = []
    for body in bodies:
        body.subscribe(lambda e, names: seen.append((threading.get_ident(), e)),
                       ["BaseLocationChanged"])

    def move(body: kelworld.Body) -> None:
        body.translate_base([1.0, 0.0, 0.0])
        body.flush()

    threads = [threading.Thread(target=move, args=(body,)) for body in bodies]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert sorted(id(e) for _, e in seen) == sorted(id(b) for b in bodies)
    assert {ident for ident, _ in seen} <= {t.ident for t in threads}


def test_worlds_of_their_own_on_parallel_threads() -> None:
    results = {}

    def run(index: int) -> None:
        world = kelworld.World(f"Thread {index}")
        floor = kelworld.Body("Floor")
        world.add(floor)
        root = add(floor, "Root")
        leaves = kelworld.Entities([add(root, f"Leaf {i}", float(i)) for i in range(200)])
        for step in range(20):
            with kelworld.Transaction():
                root.set_base_location(kelworld.location([0.0, float(step), float(index)]))
            X = kelworld.World.base_locations(leaves)
        results[index] = X[:, :3, 3].copy()
        world.destroy()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for index, positions in results.items():
        np.testing.assert_allclose(positions, [[i, 19.0, index] for i in range(200)])


def test_a_shared_world_through_its_locks(world: kelworld.World, floor: kelworld.Body) -> None:
    counter = add(floor, "Counter")

    def bump() -> None:
        for _ in range(50):
            with counter.lock():
                x = counter.base_location()[0, 3]
                counter.set_base_location(kelworld.location([x + 1.0, 0.0, 0.0]))

    threads = [threading.Thread(target=bump) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert counter.base_location()[0, 3] == 200.0
