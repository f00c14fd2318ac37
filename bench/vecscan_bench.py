#!/usr/bin/python3
"""Compares vecscan with its compute floor and its peers on generated data.

For each configuration: generates raw float32 vectors and int32 group pairs, runs vecscan
(several times, its standard input kept open until "done"), the bare matrix product of all
queries against all rows (vecscan_floor), FAISS IndexFlatL2 exact search for k[0], and a numpy
brute force, and prints median wall times and the ratios vecscan/floor and vecscan/FAISS.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

CONFIGS = [
    # name, N, D, Q, k
    ("N=100000 D=384 Q=1024 k=(10,10,10)", 100_000, 384, 1024, (10, 10, 10)),
    ("N=20000 D=1536 Q=2048 k=(20,10,10)", 20_000, 1536, 2048, (20, 10, 10)),
    ("N=1000000 D=128 Q=256 k=(10,5,5)", 1_000_000, 128, 256, (10, 5, 5)),
]


def generate(folder, n, d, q, seed=1):
    """Writes vectors.bin, groups.bin and queries.bin once per configuration."""
    os.makedirs(folder, exist_ok=True)
    paths = {name: os.path.join(folder, name + ".bin") for name in ("vectors", "groups", "queries")}
    if all(os.path.exists(p) for p in paths.values()):
        return paths
    rng = np.random.default_rng(seed)
    # Clustered data: neighbours are meaningful and distances are not all alike.
    centres = rng.standard_normal((max(1, n // 50), d), dtype=np.float32)
    with open(paths["vectors"], "wb") as out:
        for start in range(0, n, 50_000):
            count = min(50_000, n - start)
            rows = centres[rng.integers(0, len(centres), count)]
            rows = rows + 0.5 * rng.standard_normal((count, d), dtype=np.float32)
            out.write(rows.astype("<f4").tobytes())
    groups = np.empty((n, 2), dtype="<i4")
    groups[:, 0] = rng.integers(0, max(1, n // 100), n)   # about 100 rows per first group id
    groups[:, 1] = rng.integers(0, max(1, n // 1000), n)  # about 1000 rows per second group id
    groups.tofile(paths["groups"])
    rng.choice(n, size=q, replace=False).astype("<i8").tofile(paths["queries"])
    return paths


def write_lists(folder, xb, n, k, seed=2):
    """A lists file for old rows 0 ..< n/2: every stored list full, its worst distance about
    that of a true k-th neighbour of the list (estimated on a sample), so that some query rows
    belong into some stored lists. Only the last used slot of a full list is ever read."""
    path = os.path.join(folder, "lists.bin")
    old = n // 2
    if os.path.exists(path):
        return path, old
    rng = np.random.default_rng(seed)
    sample = np.asarray(xb[rng.choice(n, size=min(256, n), replace=False)])
    others = np.asarray(xb[rng.choice(n, size=min(4096, n), replace=False)])
    dist = ((sample * sample).sum(1)[:, None] + (others * others).sum(1)[None, :]
            - 2.0 * sample @ others.T)
    dist.sort(axis=1)
    # List 0 ranges over all rows, lists 1 and 2 over about 100 and 1000 rows of a group.
    fractions = (k[0] / n, k[1] / 100, k[2] / 1000)
    worst = [float(np.median(dist[:, min(len(others) - 1, int(f * len(others)))]))
             for f in fractions]
    slots = sum(k)
    record = np.zeros(8 + 8 * slots, dtype=np.uint8)
    record[4] = 1
    record[5:8] = k
    entries = np.zeros((slots, 2), dtype="<u4")
    start = 0
    for l in range(3):
        entries[start:start + k[l], 0] = np.arange(k[l])
        entries[start:start + k[l], 1] = np.linspace(0.5 * worst[l], worst[l], k[l],
                                                     dtype="<f4").view("<u4")
        start += k[l]
    record[8:] = entries.view(np.uint8).reshape(-1)
    records = np.tile(record, (old, 1))
    records[:, 0:4] = np.arange(old, dtype="<u4").view(np.uint8).reshape(old, 4)
    records.tofile(path)
    return path, old


def recache(*paths):
    """Drops the files from the page cache and reads each once, in order, so that every run finds
    them cached as a freshly read file is. A page cache refilled piecemeal, after memory pressure
    from other jobs, makes reading the same file several times dearer (for W2's 123 MB here,
    30 ms instead of 5 ms), and the figures would depend on the machine's history. A file just
    written is first flushed: only clean pages can be dropped, and its writing back would
    otherwise run during the timed runs."""
    for path in paths:
        with open(path, "rb") as f:
            os.fsync(f.fileno())
            os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
            buffer = bytearray(16 << 20)
            while f.readinto(buffer):
                pass


def count_splices(answer_path):
    """The number of splices at the end of an answer file."""
    data = open(answer_path, "rb").read()
    q = int.from_bytes(data[4:8], "little")
    offset = 8
    for _ in range(q):
        offset += 8 + 8 * sum(data[offset + 4:offset + 7])
    return int.from_bytes(data[offset:offset + 4], "little") if offset + 4 <= len(data) else -1


def peak_anon_kib(pid, stop, result):
    """Polls the child's anonymous resident memory (mapped file pages excluded)."""
    peak = 0
    while not stop.is_set():
        try:
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("RssAnon:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            break
        time.sleep(0.005)
    result.append(peak)


def run_vecscan(binary, job_line, watch_memory=False):
    """Seconds from the start of the process to its "done" line, and, when watch_memory, its peak
    anonymous memory in KiB (else 0). The watcher's polls take CPU time from vecscan (about 3 %
    on 2 cores), so timed runs go without it."""
    start = time.perf_counter()
    child = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    stop, peak = threading.Event(), []
    watcher = threading.Thread(target=peak_anon_kib, args=(child.pid, stop, peak))
    if watch_memory:
        watcher.start()
    child.stdin.write(job_line.encode() + b"\n")
    child.stdin.flush()  # and keep it open: closing it cancels the job
    # The run is timed from the start of the process to its "done" line, when the host may take
    # the answer; the process's exit, which hands its memory back, comes after.
    out = b""
    for line in child.stdout:
        out += line
        if line == b"done\n":
            break
    elapsed = time.perf_counter() - start
    out += child.stdout.read()
    status = child.wait()
    stop.set()
    if watch_memory:
        watcher.join()
    child.stdin.close()
    err = child.stderr.read()
    if status != 0 or not out.endswith(b"done\n"):
        sys.exit(f"vecscan failed: status {status}: {err.decode()}")
    return elapsed, peak[0] if peak else 0


def paused_vecscan(args, job_line):
    """run_vecscan after args.pause seconds of rest, as a host starting jobs now and then would
    start it: the memory freed by the previous run may have gone back to the host meanwhile."""
    time.sleep(args.pause)
    return run_vecscan(args.vecscan, job_line)[0]


def peak_mib(args, job_line, runs=2):
    """vecscan's largest peak anonymous memory over a few untimed runs, in MiB."""
    peaks = [run_vecscan(args.vecscan, job_line, watch_memory=True)[1] for _ in range(runs)]
    return max(peaks) / 1024


def numpy_topk(xb, xq, k, chunk=65_536):
    """Brute force: squared distances by the norm expansion, chunk by chunk, best k kept."""
    qn = (xq * xq).sum(1)[:, None]
    best_d = np.full((len(xq), k), np.inf, dtype=np.float32)
    best_i = np.zeros((len(xq), k), dtype=np.int64)
    for start in range(0, len(xb), chunk):
        block = np.asarray(xb[start:start + chunk])
        dist = qn + (block * block).sum(1)[None, :] - 2.0 * (xq @ block.T)
        dist = np.concatenate([best_d, dist], axis=1)
        ids = np.concatenate([best_i, np.arange(start, start + len(block))[None, :].repeat(len(xq), 0)], axis=1)
        keep = np.argpartition(dist, k - 1, axis=1)[:, :k]
        best_d = np.take_along_axis(dist, keep, 1)
        best_i = np.take_along_axis(ids, keep, 1)
    return best_d, best_i


def list0_rows(answer_path, k0):
    """The rows of list 0 of every query record of an answer file."""
    data = open(answer_path, "rb").read()
    q = int.from_bytes(data[4:8], "little")
    offset, result = 8, []
    for _ in range(q):
        counts = data[offset + 4:offset + 7]
        entries = np.frombuffer(data, dtype="<u4", count=2 * sum(counts), offset=offset + 8)
        result.append(set(entries[0:2 * counts[0]:2].tolist()))
        offset += 8 + 8 * sum(counts)
    return result


def median_time(function, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def bench_config(args, name, n, d, q, k):
    folder = os.path.join(args.data, f"n{n}-d{d}-q{q}")
    paths = generate(folder, n, d, q)
    queries = np.fromfile(paths["queries"], dtype="<i8")
    out = os.path.join(folder, "answer.bin")
    job = json.dumps({"vectors": paths["vectors"], "groups": paths["groups"], "dims": d, "rows": n,
                      "queries": queries.tolist(), "reverseUpTo": 0, "k": list(k), "out": out})
    recache(*paths.values())
    xb = np.memmap(paths["vectors"], dtype="<f4", mode="r", shape=(n, d))
    run_vecscan(args.vecscan, job)  # a first run, untimed
    vecscan_s = statistics.median(paused_vecscan(args, job) for _ in range(args.runs))
    job_peak_mib = peak_mib(args, job)
    lists, old = write_lists(folder, xb, n, k)
    recache(lists)
    splice_out = os.path.join(folder, "answer-splices.bin")
    splice_job = json.dumps({**json.loads(job), "reverseUpTo": old, "lists": lists,
                             "out": splice_out})
    splice_s = statistics.median(paused_vecscan(args, splice_job) for _ in range(args.runs))
    splice_peak_mib = peak_mib(args, splice_job)
    floor_runs = [float(subprocess.check_output([args.floor, paths["vectors"], str(n), str(d),
                                                 paths["queries"]]))
                  for _ in range(args.runs)]
    floor_s = statistics.median(floor_runs)
    xq = np.ascontiguousarray(xb[queries])
    base = np.ascontiguousarray(xb)
    import faiss
    index = faiss.IndexFlatL2(d)
    index.add(base)
    # k[0] + 1: FAISS finds the query row itself, which vecscan never lists. FAISS runs its
    # distance tiles through the BLAS library's threads and its selection through OpenMP;
    # the two pools spin against each other, so it is timed both with its default OpenMP
    # threads and with one, and the faster counts.
    faiss_default = median_time(lambda: index.search(xq, k[0] + 1), min(args.runs, 2))
    threads = faiss.omp_get_max_threads()
    faiss.omp_set_num_threads(1)
    faiss_single = median_time(lambda: index.search(xq, k[0] + 1), args.runs)
    faiss.omp_set_num_threads(threads)
    faiss_s = min(faiss_default, faiss_single)
    _, faiss_ids = index.search(xq, k[0] + 1)
    numpy_s = median_time(lambda: numpy_topk(base, xq, k[0] + 1), max(1, args.runs // 2))
    ours = list0_rows(out, k[0])
    agree = np.mean([len(ours[j] & set(faiss_ids[j].tolist())) / k[0] for j in range(q)])
    return {"config": name, "vecscan": vecscan_s, "floor": floor_s, "faiss": faiss_s,
            "splice": splice_s, "splice_peak_mib": splice_peak_mib,
            "splices": count_splices(splice_out),
            "faiss_default": faiss_default, "faiss_single": faiss_single,
            "numpy": numpy_s, "peak_anon_mib": job_peak_mib, "list0_agreement": agree}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--vecscan", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--data", default="/tmp/vecscan-bench")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", type=int, help="run only configuration number ONLY (1-based)")
    parser.add_argument("--pause", type=float, default=0.0,
                        help="seconds of rest before each timed vecscan run (default 0)")
    args = parser.parse_args()
    if args.pause < 0:
        parser.error("--pause must be 0 or more seconds")
    configs = CONFIGS if args.only is None else [CONFIGS[args.only - 1]]
    blas = {v: os.environ.get(v, "(unset)") for v in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}
    print(f"CPUs usable: {len(os.sched_getaffinity(0))}; pause before runs: {args.pause:g} s; "
          f"load average at start: "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}; "
          + " ".join(f"{k}={v}" for k, v in blas.items()), flush=True)
    print(f"{'configuration':38} {'vecscan':>8} {'floor':>8} {'FAISS':>8} {'numpy':>8} "
          f"{'/floor':>7} {'/FAISS':>7} {'anon MiB':>9} {'list0=FAISS':>11}")
    for config in configs:
        r = bench_config(args, *config)
        print(f"{r['config']:38} {r['vecscan']:8.3f} {r['floor']:8.3f} {r['faiss']:8.3f} "
              f"{r['numpy']:8.3f} {r['vecscan'] / r['floor']:7.2f} {r['vecscan'] / r['faiss']:7.2f} "
              f"{r['peak_anon_mib']:9.1f} {r['list0_agreement']:11.4f}", flush=True)
        print(f"{'':38} FAISS with default OpenMP threads {r['faiss_default']:.3f} s, "
              f"with one {r['faiss_single']:.3f} s", flush=True)
        print(f"{'':38} with reverseUpTo=N/2 and stored lists: {r['splice']:.3f} s, "
              f"/floor {r['splice'] / r['floor']:.2f}, {r['splices']} splices, "
              f"anon {r['splice_peak_mib']:.1f} MiB", flush=True)
    print("times: median wall seconds; vecscan runs from process start to its \"done\" line, "
          "file reading and the answer file included, and finds three lists per query; floor is "
          "the bare product; FAISS and numpy search list 0 only, for k[0] + 1 (the query row "
          "itself comes first); anon MiB: vecscan's peak anonymous memory (the mapped vectors "
          "file excluded); list0=FAISS: share of vecscan's list 0 rows that FAISS also returns. "
          f"Load average at the end: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
