"""Moving the root of a 100,000-body star and reading every base location into numpy from Python,
against the same work in C++ (the _kelbench module) in the same process; and one base_location
call from Python against the C++ call. Prints the figures and the ratios; run by `make bench`,
once as it is and once with WDM_OLD_PROPAGATE=1."""

import sys
import time
from typing import Dict, List

import numpy as np

import _kelbench
import kelworld

LEAVES = 100_000
ROUNDS = 10
REPEATS = 5
CALLS = 200_000

MOVED = np.array([[0, -1, 0, 1], [1, 0, 0, 2], [0, 0, 1, 0], [0, 0, 0, 1]], dtype=float)
HOME = np.eye(4)


def python_star() -> tuple:
    world = kelworld.World("Python star")
    floor = kelworld.Body("Floor")
    world.add(floor)
    root = kelworld.Body("Root")
    floor.add_body(root)
    leaves: List[kelworld.Body] = []
    for i in range(LEAVES):
        leaf = kelworld.Body(f"Leaf {i}")
        root.add_body(leaf, kelworld.location([float(i), 0.0, 0.0]))
        leaves.append(leaf)
    floor.flush()
    for leaf in leaves:
        leaf.flush()
    root.flush()
    return world, root, leaves


def main() -> None:
    mode = "lazy" if kelworld.lazy_propagation() else "eager"
    world, root, leaves = python_star()
    cpp = _kelbench.Star(LEAVES)
    entities = kelworld.Entities(leaves)
    out = np.empty((LEAVES, 4, 4))

    def python_rounds(into: bool) -> float:
        start = time.perf_counter()
        for round_ in range(ROUNDS):
            with kelworld.Transaction():
                root.set_base_location(MOVED if round_ % 2 == 0 else HOME)
            if into:
                kelworld.World.base_locations(entities, out=out)
            else:
                kelworld.World.base_locations(entities)
        return (time.perf_counter() - start) / ROUNDS

    def python_calls() -> float:
        leaf = leaves[-1]
        start = time.perf_counter()
        for _ in range(CALLS):
            leaf.base_location()
        return (time.perf_counter() - start) / CALLS

    # The measurements take turns, so that neither side has the caches to itself.
    rounds: Dict[str, List[float]] = {"cpp": [], "fresh": [], "into": []}
    calls: Dict[str, List[float]] = {"cpp": [], "python": []}
    for _ in range(REPEATS):
        rounds["cpp"].append(cpp.move_and_read(ROUNDS))
        rounds["fresh"].append(python_rounds(False))
        rounds["into"].append(python_rounds(True))
        calls["cpp"].append(cpp.read_one(CALLS))
        calls["python"].append(python_calls())
    cpp_round, fresh_round, into_round = (min(rounds[k]) for k in ("cpp", "fresh", "into"))
    cpp_call, python_call = min(calls["cpp"]), min(calls["python"])
    assert np.allclose(kelworld.World.base_locations(entities)[7], HOME @ kelworld.location([7, 0, 0]))
    world.destroy()

    print(f"propagation: {mode}, {LEAVES} leaves, best of {REPEATS} runs")
    print(f"  C++     move + read all:            {cpp_round * 1e3:8.2f} ms")
    print(f"  Python  move + read all (new array): {fresh_round * 1e3:8.2f} ms"
          f"  ({fresh_round / cpp_round:.2f}x C++)")
    print(f"  Python  move + read all (out=):      {into_round * 1e3:8.2f} ms"
          f"  ({into_round / cpp_round:.2f}x C++)")
    print(f"  C++     one base location:           {cpp_call * 1e9:8.1f} ns")
    print(f"  Python  one base_location():         {python_call * 1e9:8.1f} ns"
          f"  (+{(python_call - cpp_call) * 1e9:.0f} ns over C++)")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
