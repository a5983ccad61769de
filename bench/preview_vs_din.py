#!/usr/bin/env python3
"""The DIN-paced preview against a real send: `tovrex-cli send --dry-run --pace raw:3125 --json` of a
folder on the host, and `tovrex-cli send --json` of the same folder to the test bed's "Paced MIDI" raw
MIDI port (3,125 bytes/s) inside the ALSA VM (tests/alsa: same kernel, module, initramfs and guest
cases; one boot for all three folders). Compares the durations and each message's time, and writes
section 7 of bench/RESULTS.md.

    python3 bench/preview_vs_din.py --cli BUILD/src/cli/tovrex-cli \
        --receiver BUILD/tests/alsa/tovrex_seq_receiver --probe BUILD/tests/alsa/tovrex_swap_probe \
        --work BUILD/bench-din
"""
import argparse
import importlib.util
import json
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent

spec = importlib.util.spec_from_file_location("alsa_run", REPO / "tests/alsa/run.py")
alsa = importlib.util.module_from_spec(spec)
spec.loader.exec_module(alsa)

PACE = "raw:3125"
SECTION = "7"


def short(seed):
    return alsa.sysex(10, seed)


def make_bench_fixtures(root):
    """Two folders beside the suite's examples: many short messages on few ticks, and 4 KB dumps
    a quarter beat apart (each takes 1.31 s at DIN speed)."""
    folders = {
        # 4 beats (500 ms each), 50 ten-byte messages on each beat.
        "bench-dense": [(beat * 96, short(beat * 50 + i)) for beat in range(4) for i in range(50)],
        # Four 4,096-byte dumps 250 ms apart, then a short message 250 ms after the last.
        "bench-4k": [(i * 48, alsa.sysex(4096, 10 + i)) for i in range(4)] + [(4 * 48, short(99))],
    }
    for name, timed in folders.items():
        track = alsa.Track()
        for tick, msg in timed:
            track.sysex(tick, msg)
        (root / name).mkdir()
        (root / name / "a.mid").write_bytes(b"MThd" + alsa.struct.pack(">IHHH", 6, 0, 1, 96) + track.chunk())


def json_lines(text):
    return [json.loads(l) for l in text.splitlines() if l.strip().startswith("{")]


def preview(cli, folder, pace=None):
    cmd = [str(cli), "send", "--dry-run", "--json"] + (["--pace", pace] if pace else []) + [str(folder)]
    out = subprocess.run(cmd, capture_output=True, text=True)
    lines = json_lines(out.stdout)
    if out.returncode != 0 or not lines or lines[-1].get("result") != "Complete":
        raise alsa.Fail(f"preview of {folder} failed: {out.stdout[-300:]} {out.stderr[-300:]}")
    return lines[:-1], lines[-1]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cli", type=Path, required=True)
    ap.add_argument("--receiver", type=Path, required=True)
    ap.add_argument("--probe", type=Path, required=True)
    ap.add_argument("--work", type=Path, required=True, help="work folder (the kernel is cached here)")
    ap.add_argument("--timeout", type=int, default=alsa.VM_TIMEOUT_S)
    ap.add_argument("--results", type=Path, default=HERE / "RESULTS.md")
    args = ap.parse_args()

    cases = {"paced-examples": "examples", "bench-dense": "bench-dense", "bench-4k": "bench-4k"}
    for case, folder in cases.items():
        alsa.CASES.setdefault(case, ("raw MIDI (paced, 3125 B/s)", folder, "whole"))
    work = args.work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    abi, version, headers = alsa.kernel_abi()
    kroot, kver = alsa.fetch_kernel(work, abi, version)
    ko = alsa.build_module(work, headers, kver)
    programs = [args.cli.resolve(), args.receiver.resolve(), args.probe.resolve()]
    programs += [Path(shutil.which(p) or p) for p in ("amidi", "aseqdump", "aconnect")]
    initramfs = alsa.build_initramfs(work, kroot, kver, ko, programs)
    share = work / "share"
    shutil.rmtree(share, ignore_errors=True)
    (share / "results").mkdir(parents=True)
    (share / "sync").mkdir()
    shutil.copytree(alsa.HERE / "guest", share / "guest")
    # The new folders' cases use the suite's own paced_send; defined before its case loop runs.
    cases_sh = share / "guest" / "cases.sh"
    text = cases_sh.read_text()
    extra = "case_bench_dense() { paced_send bench-dense; }\ncase_bench_4k() { paced_send bench-4k; }\n"
    cases_sh.write_text(text.replace("\n", "\n" + extra, 1))
    fixtures = alsa.make_fixtures(share)
    make_bench_fixtures(fixtures)
    expected = {f.name: alsa.dry_run(args.cli, f) for f in fixtures.iterdir()}
    selected = list(cases)
    (share / "selected").write_text("\n".join(selected) + "\n")
    print(f"bench: kernel {kver}; booting for {len(selected)} cases", flush=True)
    alsa.boot(args, work, kroot, kver, initramfs, share, selected, expected)

    rows = []
    for case, folder in cases.items():
        d = share / "results" / case
        verdict = alsa.judge(case, d, expected, b"", {})
        real = json_lines(alsa.read(d / "stdout"))
        if not real or real[-1].get("result") != "Complete":
            raise alsa.Fail(f"{case}: the real send did not complete: {alsa.read(d / 'stdout')[-300:]} "
                            f"{alsa.read(d / 'stderr')[-300:]}")
        real_msgs, real_result = real[:-1], real[-1]
        paced_msgs, paced_result = preview(args.cli, fixtures / folder, PACE)
        _, plain_result = preview(args.cli, fixtures / folder)
        if [m["data"] for m in real_msgs] != [m["data"] for m in paced_msgs]:
            raise alsa.Fail(f"{case}: the real send and the preview list different messages")
        diffs = [r["ms"] - p["ms"] for r, p in zip(real_msgs, paced_msgs)]
        rows.append({
            "folder": folder, "messages": len(real_msgs), "bytes": real_result["bytes_sent"],
            "planned": paced_result["planned_ms"], "plain": plain_result["actual_ms"],
            "previewed": paced_result["previewed_ms"], "real": real_result["actual_ms"],
            "late": paced_result["late_messages"], "max_late": paced_result["max_late_ms"],
            "median": statistics.median(diffs), "max_abs": max(diffs, key=abs),
            "arrived": "yes" if verdict["ok"] else "no: " + "; ".join(verdict["problems"]),
        })

    out = [f"## {SECTION}. Preview at DIN pace against a real send (ALSA VM, `--pace {PACE}`)", "",
           "Made by `bench/preview_vs_din.py` on " + time.strftime("%Y-%m-%d") + ". Preview: `tovrex-cli send "
           f"--dry-run --pace {PACE} --json` on the host. Real: `tovrex-cli send --json` of the same folder to the "
           "test bed's \"Paced MIDI\" raw MIDI port (3,125 bytes/s, drained by the kernel's timer) inside the "
           "ALSA VM (tests/alsa: Debian's kernel in QEMU without KVM, one boot). Each message's time is the "
           "`ms` of its JSON line in both: when a look found it taken whole. \"difference\" is real minus "
           "preview, message by message. Plain dry run: the same folder without `--pace`.", "",
           "| folder | messages | bytes | planned | plain dry run | previewed | real send | late in the preview "
           "(largest) | difference: median | difference: largest | arrived whole |",
           "|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        out.append(f"| {r['folder']} | {r['messages']} | {r['bytes']} | {r['planned']} ms | {r['plain']} ms | "
                   f"{r['previewed']} ms | {r['real']} ms | {r['late']} ({r['max_late']} ms) | "
                   f"{r['median']:+g} ms | {r['max_abs']:+d} ms | {r['arrived']} |")
    section = "\n".join(out) + "\n"
    print(section, flush=True)
    results = args.results.read_text() if args.results.exists() else "# Benchmark results\n"
    blocks = re.split(r"(?m)^(?=## )", results)
    blocks = [b for b in blocks if not b.startswith(f"## {SECTION}.")]
    if blocks and not blocks[-1].endswith("\n\n"):
        blocks[-1] = blocks[-1].rstrip("\n") + "\n\n"
    args.results.write_text("".join(blocks) + section)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (alsa.Fail, subprocess.CalledProcessError) as e:
        print(f"bench: FAIL: {e}", file=sys.stderr)
        sys.exit(1)
