#!/usr/bin/env bash
# Checks every tracked C++ source of shell/ and render/ (tests included) with
# clang-tidy and the checks of .clang-tidy; any finding fails, and is printed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

# The lint builds are configured and never built: the one generated header
# (the shell's config/build_settings.h) is written when CMake configures, and
# the generated asset tables are not ours to check. Configuring again is quick
# and keeps the databases in step with the CMake files. clang++ makes compile
# commands that clang-tidy reads as they are (no GCC-only warning flags); the
# shell's test hooks are on, so the code only test builds compile is checked
# too, and the fuzz targets have a configuration of their own.
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT
configure() {
  local name=$1
  shift
  if ! cmake "$@" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$LOGS/$name" 2>&1; then
    cat "$LOGS/$name"
    echo "[clang-tidy] configuring the $name lint build failed"
    return 1
  fi
}
configure render -S render -B render/build-lint -DCMAKE_BUILD_TYPE=Debug &
render_pid=$!
configure shell -S shell -B shell/build-lint -DCMAKE_BUILD_TYPE=Debug -DKELVANOR_TEST_HOOKS=ON &
shell_pid=$!
configure fuzz -S shell -B shell/build-lint/fuzz -DCMAKE_BUILD_TYPE=Debug -DKELVANOR_FUZZ=ON &
fuzz_pid=$!
status=0
for pid in "$render_pid" "$shell_pid" "$fuzz_pid"; do wait "$pid" || status=1; done
((status == 0)) || exit 1

# Sources that share their compile flags are checked as one translation unit
# that includes them all, so that the large headers they share (GTK and
# WebKit, nlohmann/json, GoogleTest) are parsed and matched once per unit
# rather than once per source: that is most of clang-tidy's time. A unit that
# does not compile as one (two sources defining the same name) is checked
# source by source instead.
python3 - "$(nproc)" <<'PY'
import concurrent.futures, json, math, os, re, shlex, subprocess, sys

jobs = int(sys.argv[1])
root = os.getcwd()
databases = ["render/build-lint", "shell/build-lint", "shell/build-lint/fuzz"]
listed = subprocess.run(["git", "ls-files", "-z", "--", *(f"{project}/*.{ext}" for project in ("shell", "render")
                         for ext in ("cpp", "cc"))], check=True, capture_output=True, text=True).stdout
tracked = {os.path.join(root, path) for path in listed.split("\0") if path}

groups, seen = {}, set()
for database in databases:
    with open(os.path.join(database, "compile_commands.json")) as db:
        for entry in json.load(db):
            source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
            if source not in tracked or source in seen:
                continue
            seen.add(source)
            args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            flags, skip = [], False
            for arg in args[1:]:
                if skip:
                    skip = False
                elif arg == "-o":
                    skip = True
                elif arg != "-c" and os.path.normpath(os.path.join(entry["directory"], arg)) != source:
                    flags.append(arg)
            groups.setdefault((entry["directory"], tuple(flags)), []).append(source)

unbuilt = sorted(os.path.relpath(source) for source in tracked - seen)
if unbuilt:
    print("\n".join(unbuilt))
    print(f"[clang-tidy] {len(unbuilt)} tracked sources are compiled by no lint build; add them to a CMakeLists.txt")
    sys.exit(1)

# At most ten sources a unit, and the units of a group even in size.
units = []
for (directory, flags), sources in groups.items():
    count = math.ceil(len(sources) / 10)
    size = math.ceil(len(sources) / count)
    for start in range(0, len(sources), size):
        units.append((directory, flags, sources[start:start + size]))
units.sort(key=lambda unit: -len(unit[2]))

DIAGNOSTIC = re.compile(r"^[^ :][^:]*:\d+:\d+: (warning|error): ")

def clang_tidy(directory, flags, source):
    """The output of one run and whether it failed without a finding (a crash, a bad command)."""
    done = subprocess.run(["clang-tidy", "--quiet", source, "--", *flags], cwd=directory, capture_output=True,
                          text=True)
    if done.returncode != 0 and not any(DIAGNOSTIC.match(line) for line in done.stdout.splitlines()):
        return [done.stdout + done.stderr + f"[clang-tidy] clang-tidy failed on {source}"], True
    return [done.stdout], False

def check(index, unit):
    directory, flags, sources = unit
    if len(sources) == 1:
        return clang_tidy(directory, flags, sources[0])
    unit_dir = os.path.join(directory, "tidy-units")
    os.makedirs(unit_dir, exist_ok=True)
    path = os.path.join(unit_dir, f"unit-{index}.cpp")
    with open(path, "w") as out:
        out.write("// Written by scripts/lint/clang-tidy.sh: sources with the same compile flags, checked together.\n")
        for source in sources:
            out.write(f'#include "{source}"  // NOLINT(bugprone-suspicious-include): one unit for shared headers\n')
    outputs, broken = clang_tidy(directory, flags, path)
    if broken or "[clang-diagnostic-error]" not in outputs[0]:
        return outputs, broken
    outputs, broken = [], False
    for source in sources:
        output, failed = clang_tidy(directory, flags, source)
        outputs += output
        broken = broken or failed
    return outputs, broken

with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    results = list(pool.map(lambda item: check(*item), enumerate(units)))

# A header's findings come once from every unit that includes it: print each once.
blocks, broken = {}, False
for outputs, failed in results:
    if failed:
        broken = True
        print("\n".join(outputs))
        continue
    for output in outputs:
        block = None
        for line in output.splitlines():
            if DIAGNOSTIC.match(line):
                block = [] if line in blocks else blocks.setdefault(line, [])
            elif block is not None:
                block.append(line)
for first, rest in blocks.items():
    print("\n".join([first, *rest]))
sources = sum(len(unit[2]) for unit in units)
if broken or blocks:
    print(f"[clang-tidy] {len(blocks)} findings in {sources} sources")
    sys.exit(1)
print(f"[clang-tidy] {sources} sources in {len(units)} units: no findings")
PY
