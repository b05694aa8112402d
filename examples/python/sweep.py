"""A sweep of cell variants: the carrier's move time and the picker's arm speed, each variant
built and run in a process of its own, and a table of cycle times written to cycle-times.csv.

Run with the module on the path: PYTHONPATH=build/release/python /usr/bin/python3 sweep.py"""

import csv
import math
import multiprocessing
from concurrent.futures import ProcessPoolExecutor
from itertools import product
from typing import List, Tuple

from cell import Variant, run_cell

MOVE_TIMES = [6.0, 8.0, 10.0]
ARM_SPEEDS = [math.pi / 4, math.pi / 2, math.pi]
HOUSINGS = [2, 3]


def cycle_time(variant: Variant) -> Tuple[Variant, float]:
    return variant, run_cell(variant)


def main() -> None:
    variants = [Variant(move, speed, count)
                for move, speed, count in product(MOVE_TIMES, ARM_SPEEDS, HOUSINGS)]
    # Each process loads the library afresh: nothing is shared between the cells.
    context = multiprocessing.get_context("spawn")
    with ProcessPoolExecutor(max_workers=4, mp_context=context) as pool:
        results: List[Tuple[Variant, float]] = list(pool.map(cycle_time, variants))
    with open("cycle-times.csv", "w", newline="", encoding="utf-8") as out:
        table = csv.writer(out)
        table.writerow(["move time (s)", "arm speed (deg/s)", "housings", "cycle time (s)"])
        for variant, cycle in results:
            table.writerow([variant.move_time, round(math.degrees(variant.arm_speed)),
                            variant.housings, f"{cycle:.2f}"])
    print(f"{'move time':>10} {'arm speed':>10} {'housings':>9} {'cycle time':>11}")
    for variant, cycle in results:
        print(f"{variant.move_time:8.1f} s {math.degrees(variant.arm_speed):6.0f} °/s "
              f"{variant.housings:9d} {cycle:9.2f} s")
    best = min(results, key=lambda result: result[1])
    print(f"fastest: move time {best[0].move_time:.1f} s, arm speed "
          f"{math.degrees(best[0].arm_speed):.0f} °/s, {best[0].housings} housings: "
          f"{best[1]:.2f} s; wrote cycle-times.csv")


if __name__ == "__main__":
    main()
