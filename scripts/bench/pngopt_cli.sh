#!/usr/bin/env bash
# PNG levels as a user runs them: `orveth-cli --format png --png-level L` as one
# process per file of CORPUS/png against optipng (-o2 for fast and medium, -o5
# for max), measured in CPU seconds (user + sys), interleaved file by file.
# Reports each level's total time and bytes over its peer's, the median of the
# per-file time ratios, the files where a level writes more than its peer,
# and the files that break the ladder (fast >= medium >= max in bytes).
# Usage: scripts/bench/pngopt_cli.sh CORPUS [--fast]
#   --fast  leave out max and optipng -o5 (minutes each)
# ROUNDS=N repeats the whole run N times (median CPU per file; default 1).
set -euo pipefail
cd "$(dirname "$0")/../.."
corpus=${1:?usage: pngopt_cli.sh CORPUS [--fast]}
mode=${2:-}
build=${ORVETH_BUILD:-build/release}
cli="$PWD/$build/bin/orveth-cli"
[ -x "$cli" ] || cmake --build "$build" --target orveth-cli -j2 >/dev/null
files=("$corpus"/png/*.png)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

levels=(fast medium)
peers=(optipng-o2)
if [ "$mode" != "--fast" ]; then
  levels+=(max)
  peers+=(optipng-o5)
fi
run() {  # tool, file: prints "tool name cpu bytes"
  local tool=$1 f=$2 name out
  name=$(basename "$f")
  mkdir -p "$work/$tool"
  out="$work/$tool/$name"
  case $tool in
    optipng-o*)
      rm -f "$out"
      /usr/bin/time -o "$work/time" -f '%U %S' optipng -quiet "-${tool#optipng-}" -out "$out" \
        "$f" >/dev/null 2>&1
      ;;
    *)
      cp "$f" "$out"
      /usr/bin/time -o "$work/time" -f '%U %S' "$cli" --format png --png-level "$tool" \
        --overwrite "$out" >/dev/null 2>&1
      ;;
  esac
  echo "$tool $name $(tail -1 "$work/time" | awk '{print $1 + $2}') $(stat -c %s "$out")"
}
for _ in $(seq "${ROUNDS:-1}"); do
  for f in "${files[@]}"; do
    for tool in "${levels[@]}" "${peers[@]}"; do run "$tool" "$f"; done
  done
done >"$work/runs.txt"

echo "pngopt through orveth-cli: ${#files[@]} files, ${ROUNDS:-1} round(s), CPU seconds"
/usr/bin/python3 - "$work/runs.txt" <<'PY'
import collections, statistics, sys

cpu = collections.defaultdict(list)
size = {}
for line in open(sys.argv[1]):
    tool, name, seconds, nbytes = line.split()
    cpu[tool, name].append(float(seconds))
    size[tool, name] = int(nbytes)
names = sorted({name for _, name in cpu})
tools = sorted({tool for tool, _ in cpu})
t = {key: statistics.median(v) for key, v in cpu.items()}
peer = {"fast": "optipng-o2", "medium": "optipng-o2", "max": "optipng-o5"}
print(f"{'tool':12} {'seconds':>9} {'bytes':>10}")
for tool in tools:
    print(f"{tool:12} {sum(t[tool, n] for n in names):9.2f} {sum(size[tool, n] for n in names):10d}")
for level in ("fast", "medium", "max"):
    p = peer[level]
    if level not in tools or p not in tools:
        continue
    time_ratio = sum(t[level, n] for n in names) / sum(t[p, n] for n in names)
    # A file optipng finishes within the timer's resolution counts as 0.01 s.
    per_file = statistics.median(t[level, n] / max(t[p, n], 0.01) for n in names)
    byte_ratio = sum(size[level, n] for n in names) / sum(size[p, n] for n in names)
    larger = [n for n in names if size[level, n] > size[p, n]]
    print(f"{level} vs {p}: time {time_ratio:.3f} (per-file median {per_file:.3f}), "
          f"bytes {byte_ratio:.4f}; larger than {p} on {len(larger)}: {' '.join(larger)}")
ladder = [lv for lv in ("fast", "medium", "max") if lv in tools]
broken = [n for n in names
          if any(size[a, n] < size[b, n] for a, b in zip(ladder, ladder[1:]))]
print(f"files breaking the ladder {' >= '.join(ladder)}: {len(broken)} (target 0) {' '.join(broken)}")
PY
