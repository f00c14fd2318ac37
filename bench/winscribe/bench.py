#!/usr/bin/python3
"""Times winscribe on real windows of a private desktop, beside a plain pyatspi walk of the
same windows, and measures the words of its Markdown against `w3m -dump` of each page.

Run by scripts/bench-winscribe inside scripts/with-desktop; see that script for the options.
Browsers run only inside a network namespace that has nothing but its own loopback, together
with the server of the pages. Every process started here is in a session of its own and is
stopped (SIGTERM, then SIGKILL) when its case ends, or when the benchmark is interrupted.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left in the source folder
import pages  # noqa: E402

HERE = Path(__file__).resolve().parent
CHROMIUM = "/usr/bin/chromium"
FIREFOX = "/usr/bin/firefox-esr"
DOC_FOLDER = Path("/usr/share/debian-reference")
# Pages of the documentation package of about 150, 1,300 and 5,600 HTML elements.
DOC_PAGES = [("apa.en.html", "small"), ("ch03.en.html", "medium"), ("ch09.en.html", "large")]
GENERATED_SIZES = [100, 1000, 10000]
PORT = "8790"
# How the desktop names each application (its bundle identifier), for --app.
APP_NAMES = {"chromium": "com.google.Chrome", "firefox": "org.mozilla.firefox",
             "gtk": "org.suite.BenchOpenDialog"}

READY_LIMIT_S = 300      # for a browser or window to show its content, start included
CALL_LIMIT_S = 180       # for one winscribe run or one plain walk
STOP_GRACE_S = 10        # from SIGTERM to SIGKILL
POLL_PAUSE_S = 1.0

# Brings up loopback, serves the folder on 127.0.0.1, waits until the server answers (10 s at
# most), then becomes the browser.
NAMESPACE_SCRIPT = r"""
ip link set lo up || exit 1
python3 -m http.server --bind 127.0.0.1 --directory "$1" "$2" >/dev/null 2>&1 &
for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/"$2") 2>/dev/null && break; sleep 0.05; done
(exec 3<>/dev/tcp/127.0.0.1/"$2") 2>/dev/null || echo "the page server never answered"
shift 2
exec "$@"
"""

# A fresh Firefox profile that asks for nothing at its first start.
FIREFOX_PREFS = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "trailhead.firstrun.didSeeAboutWelcome": True,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "app.update.enabled": False,
    "app.normandy.enabled": False,
    "extensions.update.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.sessionstore.resume_from_crash": False,
    "browser.tabs.warnOnClose": False,
}


# Set when a signal stops the benchmark.
INTERRUPTED = False


def log(message):
    print(f"bench-winscribe: {message}", file=sys.stderr, flush=True)


class Started:
    """A process started in a session of its own; stop() ends the whole session's group."""

    def __init__(self, args, log_file, env=None):
        self.args = args
        with open(log_file, "ab") as out:
            self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.STDOUT, start_new_session=True,
                                            env=env)

    def stop(self):
        group = self.process.pid
        # When the benchmark itself was told to stop, its own time is short: no grace.
        signals = (signal.SIGKILL,) if INTERRUPTED else (signal.SIGTERM, signal.SIGKILL)
        for sig in signals:
            try:
                os.killpg(group, sig)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + STOP_GRACE_S
            while time.monotonic() < deadline:
                self.process.poll()
                try:
                    os.killpg(group, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.1)
            else:
                continue
            break
        try:
            self.process.wait(timeout=STOP_GRACE_S)
        except subprocess.TimeoutExpired:
            pass


@dataclass
class Capture:
    seconds: float
    status: int
    out: str
    err: str
    pid: int = 0
    window_title: str = ""
    visited: int = 0
    blocks: int = 0

    @property
    def markdown(self):
        """The Markdown without winscribe's heading line of application and window title."""
        return self.out.split("\n", 1)[1] if "\n" in self.out else ""


def run_winscribe(winscribe, app):
    args = [winscribe, "--app", app, "--markdown", "--debug"]
    start = time.monotonic()
    try:
        done = subprocess.run(args, capture_output=True, timeout=CALL_LIMIT_S)
    except subprocess.TimeoutExpired:
        return Capture(time.monotonic() - start, -1, "", f"no answer in {CALL_LIMIT_S} s")
    capture = Capture(time.monotonic() - start, done.returncode,
                      done.stdout.decode("utf-8", "replace"),
                      done.stderr.decode("utf-8", "replace"))
    if m := re.search(r"^\[debug\] app=.* pid=(\d+)$", capture.err, re.M):
        capture.pid = int(m.group(1))
    if m := re.search(r"^\[debug\] windowTitle=(.*) frame=\(", capture.err, re.M):
        capture.window_title = m.group(1)
    if m := re.search(r"^\[debug\] nodes visited=(\d+) blocks=(\d+)", capture.err, re.M):
        capture.visited, capture.blocks = int(m.group(1)), int(m.group(2))
    return capture


def run_plain_walk(pid, title):
    args = ["/usr/bin/python3", str(HERE / "plain_walk.py"), str(pid), title]
    try:
        done = subprocess.run(args, capture_output=True, timeout=CALL_LIMIT_S)
    except subprocess.TimeoutExpired:
        return None, f"no answer in {CALL_LIMIT_S} s"
    if done.returncode != 0:
        return None, done.stderr.decode("utf-8", "replace").strip()
    return json.loads(done.stdout), ""


def await_content(winscribe, app, title_part, min_visited, started):
    """Runs winscribe until its window title holds `title_part` and two captures in a row
    entered the same number of elements (at least `min_visited`): the tree is complete. The
    first run also switches a browser's web accessibility on. Gives the last capture and
    whether it was ready."""
    deadline = time.monotonic() + READY_LIMIT_S
    previous = None
    capture = None
    while time.monotonic() < deadline:
        if started.process.poll() is not None:
            break
        capture = run_winscribe(winscribe, app)
        # Titles compare with their white space folded: a page's title may hold no-break spaces.
        if (capture.status == 0 and title_part in " ".join(capture.window_title.split())
                and capture.visited >= min_visited):
            if previous == capture.visited:
                return capture, True
            previous = capture.visited
        else:
            previous = None
        time.sleep(POLL_PAUSE_S)
    return capture, False


@dataclass
class Case:
    program: str          # "chromium", "firefox" or "gtk"
    name: str             # what the table calls the window
    page: Path = None     # the page file, for a browser
    address: str = ""     # its path on the server
    title: str = ""       # what the window title holds once the content is shown
    min_visited: int = 1
    html_elements: str = "-"


@dataclass
class Result:
    case: Case
    error: str = ""
    captures: list = field(default_factory=list)
    walks: list = field(default_factory=list)
    precision: str = "-"
    recall: str = "-"


def median(values):
    return statistics.median(values) if values else float("nan")


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def save(result, folder):
    """Keeps the last capture's Markdown and the page's `w3m -dump`, to see what differs."""
    if not folder or not result.captures:
        return
    stem = Path(folder) / slug(f"{result.case.program} {result.case.name}")
    stem.parent.mkdir(parents=True, exist_ok=True)
    stem.with_suffix(".md").write_text(result.captures[-1].markdown)
    if result.case.page is not None:
        stem.with_suffix(".w3m.txt").write_text(pages.reference_text(result.case.page))


def measure(case, winscribe, runs, started):
    result = Result(case)
    ready, ok = await_content(winscribe, APP_NAMES[case.program], case.title, case.min_visited,
                              started)
    if not ok:
        seen = "nothing" if ready is None else (
            f"status {ready.status} after {ready.seconds:.1f} s and {ready.visited} elements"
            + (f", {' '.join(ready.out.split())[:200]}" if ready.status != 0 else ""))
        # One line: the table's cell.
        result.error = f"not captured; winscribe's last run: {seen}"
        return result
    for run in range(runs):
        # Side by side, in alternating order, so that neither always runs on a warmer tree.
        order = ["capture", "walk"] if run % 2 == 0 else ["walk", "capture"]
        for what in order:
            if what == "capture":
                capture = run_winscribe(winscribe, APP_NAMES[case.program])
                if capture.status != 0:
                    result.error = f"winscribe failed: {capture.out.strip()[:300]}"
                    return result
                result.captures.append(capture)
            else:
                walk, error = run_plain_walk(ready.pid, ready.window_title)
                if walk is None:
                    result.error = f"the plain walk failed: {error}"
                    return result
                result.walks.append(walk)
    if case.page is not None:
        precision, recall = pages.precision_recall(pages.words(result.captures[-1].markdown),
                                                   pages.reference_words(case.page))
        result.precision, result.recall = f"{precision:.2f}", f"{recall:.2f}"
    return result


def browser_command(program, work, number, url):
    if program == "chromium":
        return [CHROMIUM, "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-sync",
                "--disable-component-update", "--no-sandbox", "--password-store=basic",
                "--window-size=1200,950", f"--user-data-dir={work}/chromium-profile-{number}",
                url]
    profile = work / f"firefox-profile-{number}"
    profile.mkdir(parents=True, exist_ok=True)
    with open(profile / "user.js", "w") as prefs:
        for name, value in FIREFOX_PREFS.items():
            prefs.write(f"user_pref(\"{name}\", {json.dumps(value)});\n")
    return [FIREFOX, "--no-remote", "--new-instance", "--profile", str(profile), url]


def browser_cases(program, site):
    cases = []
    for size in GENERATED_SIZES:
        page = site / "generated" / f"{size}.html"
        elements, title = pages.describe(page.read_text())
        cases.append(Case(program, f"generated, {size} elements", page,
                          f"/generated/{size}.html", title, html_elements=str(elements)))
    for file_name, size in DOC_PAGES:
        page = site / "debian-reference" / file_name
        if not page.exists():
            continue
        elements, title = pages.describe(page.read_text(encoding="utf-8", errors="replace"))
        cases.append(Case(program, f"debian-reference {file_name} ({size})", page,
                          f"/debian-reference/{file_name}", title,
                          html_elements=str(elements)))
    return cases


def make_site(work):
    site = work / "site"
    (site / "generated").mkdir(parents=True)
    for size in GENERATED_SIZES:
        (site / "generated" / f"{size}.html").write_text(pages.generated_page(size))
    if DOC_FOLDER.is_dir():
        shutil.copytree(DOC_FOLDER, site / "debian-reference",
                        ignore=shutil.ignore_patterns("*.pdf", "*.gz"))
    return site


def run_browser(program, site, work, winscribe, runs, counter, only_cases, save_folder):
    results = []
    for case in browser_cases(program, site):
        if only_cases not in case.name:
            continue
        counter[0] += 1
        url = f"http://127.0.0.1:{PORT}{case.address}"
        command = ["unshare", "-n", "bash", "-c", NAMESPACE_SCRIPT, "namespace", str(site),
                   PORT] + browser_command(program, work, counter[0], url)
        log(f"{program}: {case.name}")
        started = Started(command, work / f"{program}-{counter[0]}.log")
        try:
            results.append(measure(case, winscribe, runs, started))
            save(results[-1], save_folder)
        finally:
            started.stop()
    return results


def run_gtk(work, winscribe, runs, rows, save_folder):
    folder = work / "open-dialog-files"
    folder.mkdir()
    for index in range(rows):
        (folder / f"report-{index:05d}.txt").write_text("")
    case = Case("gtk", f"GTK Open dialog, {rows} files", title="Open", min_visited=rows)
    log(f"gtk: {case.name}")
    started = Started(["/usr/bin/python3", str(HERE / "open_dialog.py"), APP_NAMES["gtk"],
                       str(folder)], work / "gtk.log")
    try:
        result = measure(case, winscribe, runs, started)
        save(result, save_folder)
        return [result]
    finally:
        started.stop()


def table(results):
    lines = ["| window | program | HTML elements | elements (winscribe / plain walk) "
             "| winscribe s | plain walk s | word precision | word recall |",
             "|---|---|---|---|---|---|---|---|"]
    for result in results:
        case = result.case
        if result.error:
            lines.append(f"| {case.name} | {case.program} | {case.html_elements} "
                         f"| failed: {result.error} | | | | |")
            continue
        visited = result.captures[-1].visited
        walked = result.walks[-1]["elements"]
        capture_s = median([c.seconds for c in result.captures])
        walk_s = median([w["seconds"] for w in result.walks])
        lines.append(f"| {case.name} | {case.program} | {case.html_elements} "
                     f"| {visited} / {walked} | {capture_s:.2f} | {walk_s:.2f} "
                     f"| {result.precision} | {result.recall} |")
    return "\n".join(lines)


def version(command):
    try:
        done = subprocess.run(command, capture_output=True, timeout=30)
        return done.stdout.decode("utf-8", "replace").strip() or "?"
    except (OSError, subprocess.TimeoutExpired):
        return "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--winscribe", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="chromium,firefox,gtk",
                        help="comma-separated: chromium, firefox, gtk")
    parser.add_argument("--rows", type=int, default=1286, help="files in the Open dialog")
    parser.add_argument("--cases", default="",
                        help="only the windows whose name holds this text")
    parser.add_argument("--save", default="",
                        help="a folder to keep each window's last Markdown and reference text in")
    parser.add_argument("--commit", default="?")
    options = parser.parse_args()
    wanted = set(options.only.split(","))

    work = Path(tempfile.mkdtemp(prefix="bench-winscribe."))
    results = []
    try:
        site = make_site(work)
        counter = [0]
        for program, binary in (("chromium", CHROMIUM), ("firefox", FIREFOX)):
            if program not in wanted:
                continue
            if not os.path.exists(binary):
                log(f"{binary} is not installed: {program} skipped")
                continue
            results += run_browser(program, site, work, options.winscribe, options.runs,
                                   counter, options.cases, options.save)
        if "gtk" in wanted:
            results += run_gtk(work, options.winscribe, options.runs, options.rows,
                               options.save)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"winscribe {options.winscribe} at commit {options.commit}; "
          f"medians of {options.runs} runs, each capture beside a plain pyatspi walk")
    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.2f}; "
          f"{version([CHROMIUM, '--version'])}; {version([FIREFOX, '--version'])}")
    print()
    print(table(results))
    return 1 if any(result.error for result in results) else 0


if __name__ == "__main__":
    def interrupted(number, _frame):
        global INTERRUPTED
        INTERRUPTED = True
        sys.exit(128 + number)

    # SIGTERM from scripts/with-desktop (or SIGINT, SIGHUP) ends the run through the finally
    # clauses above, which stop every process started here.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, interrupted)
    sys.exit(main())
