#!/usr/bin/env bash
# A batch cut off while the service had made a pin and held its answer back: the program is
# killed, started again and signed in. It offers the unfinished files, then asks separately
# about the one whose pin may exist; the default answer (否) leaves it out, so the next batch
# sends only the file that was never pinned, and no file becomes two pins.
#
#   resume_unsure_end_to_end_test.sh PROGRAM STANDIN SOURCE_DIR
set -Eeuo pipefail
program=$1 standin=$2 source_dir=$3
source "$(dirname "$0")/e2e_lib.sh"

# The stand-in makes the pin of "held", then holds its answer for ten minutes.
echo '{"faults": [{"fault": "delay_after", "path": "/pins/", "file_name": "held", "times": 1, "ms": 600000}]}' \
  >"$work/faults.json"
start_standin
start_display

mkdir -p "$work/images"
for name in held third; do printf '\xff\xd8\xff\xe0%s' "$name" >"$work/images/$name.jpg"; done

pins_per_file() {
  python3 - "$http_port" <<'PY'
import json, sys, urllib.request
with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/_standin/pins") as answer:
    counts = json.load(answer)["pins_per_file_name"]
print(" ".join(f"{name}={counts[name]}" for name in sorted(counts)))
PY
}

start_program program.out
sign_in
upload=$(find_window '^澜岫叶笺上传-测试版$') || fail "no Upload window after signing in"
import_files "$upload" "$work/images/held.jpg" "$work/images/third.jpg"
press_start "$upload" 0

wait_for_journal_row 'held.jpg pinning' || fail "the pin of held was never asked for: $(journal_rows)"
# Killed once the stand-in has made the pin (its answer is still held back).
for _ in $(seq 600); do
  [ "$(pins_per_file)" = "held=1" ] && break
  sleep 0.1
done
kill -KILL "$program_pid"
wait "$program_pid" 2>/dev/null || true
[ "$(pins_per_file)" = "held=1" ] || fail "the stand-in's pins after the kill: $(pins_per_file)"
uploads_before=$(uploads_logged)

# Again: 是 to the offer (its default), then the question about the file that may be a pin,
# whose default is 否.
start_program program2.out
sign_in
upload=$(find_window '^澜岫叶笺上传-测试版$') || fail "no Upload window after signing in again"
question=$(find_window '^提示$' 30) || fail "no offer to put the unfinished files back"
xdotool windowfocus --sync "$question"
xdotool key Return
# The question comes in a box of the same title: it is the one that is not the offer's.
unsure=
for _ in $(seq 300); do
  unsure=$(xdotool search --onlyvisible --name '^提示$' 2>/dev/null | grep -vx "$question" | sed -n 1p) || true
  [ -n "$unsure" ] && xdotool getwindowname "$unsure" >/dev/null 2>&1 && break
  unsure=
  sleep 0.1
done
[ -n "$unsure" ] || fail "no question about the file that may be a pin"
xdotool windowfocus --sync "$unsure"
xdotool key Return
window_gone '^提示$' || fail "the question did not go away"
press_start "$upload" "$uploads_before"
find_window '^提示$' 90 >/dev/null || fail "no box ending the batch"

[ "$(pins_per_file)" = "held=1 third=1" ] || fail "pins per file: $(pins_per_file)"
python3 - "$work/data/requests.jsonl" "$uploads_before" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
uploads = [r for r in lines if r["target"] == "/upload/"]
names = [u["files"][0]["file_name"] for u in uploads[int(sys.argv[2]):]]
assert names == ["third"], names
print("after the kill: held (maybe a pin) was left out by default, third went; one pin each")
PY
kill -0 "$program_pid" || fail "the program ended on its own"
