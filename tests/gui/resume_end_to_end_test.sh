#!/usr/bin/env bash
# A batch cut off for real: the program is killed (SIGKILL, as a crash or a power cut would end
# it) while the stand-in holds an upload. Started again and signed in, it asks whether to put
# the unfinished files back; yes puts them back, and the next batch uploads exactly them, each
# to its board.
#
#   resume_end_to_end_test.sh PROGRAM STANDIN SOURCE_DIR
set -Eeuo pipefail
program=$1 standin=$2 source_dir=$3
source "$(dirname "$0")/e2e_lib.sh"

# The stand-in holds the first upload of "held" for ten minutes.
echo '{"faults": [{"fault": "delay", "path": "/upload/", "file_name": "held", "times": 1, "ms": 600000}]}' \
  >"$work/faults.json"
start_standin
start_display

mkdir -p "$work/images"
for name in first held third; do printf '\xff\xd8\xff\xe0%s' "$name" >"$work/images/$name.jpg"; done

start_program program.out
sign_in
upload=$(find_window '^澜岫叶笺上传-测试版$') || fail "no Upload window after signing in"
import_files "$upload" "$work/images/first.jpg" "$work/images/held.jpg" "$work/images/third.jpg"
press_start "$upload" 0

# "first" is done; after the pause "held" goes out and is held. Then the program is killed.
wait_for_journal_row 'held.jpg sending' || fail "the held row never went out: $(journal_rows)"
# Whether or not its bytes have reached the stand-in yet, the journal says "sending": the kill
# finds the same row unfinished either way.
kill -KILL "$program_pid"
wait "$program_pid" 2>/dev/null || true
[ "$(journal_rows | tr '\n' ' ')" = "first.jpg done held.jpg sending third.jpg waiting " ] \
  || fail "the journal after the kill: $(journal_rows)"
uploads_before=$(uploads_logged)

# Again: the offer comes after the sign-in, once the Upload window shows; 是 is its default.
start_program program2.out
sign_in
upload=$(find_window '^澜岫叶笺上传-测试版$') || fail "no Upload window after signing in again"
question=$(find_window '^提示$' 30) || fail "no offer to put the unfinished files back"
xdotool windowfocus --sync "$question"
xdotool key Return
window_gone '^提示$' || fail "the offer did not go away"
press_start "$upload" "$uploads_before"
find_window '^提示$' 90 >/dev/null || fail "no box ending the batch"

python3 - "$work/data/requests.jsonl" "$uploads_before" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
uploads = [r for r in lines if r["target"] == "/upload/"]
after = uploads[int(sys.argv[2]):]
names = [u["files"][0]["file_name"] for u in after]
assert names == ["held", "third"], names
assert all(u["status"] == 200 for u in after), [u["status"] for u in after]
referers = [next(h for h in u["headers"] if h.startswith("Referer:")) for u in after]
assert all(r.endswith("/boards/7001/") for r in referers), referers
print("after the kill: the offer came, and", names, "were uploaded again to their board")
PY
kill -0 "$program_pid" || fail "the program ended on its own"
