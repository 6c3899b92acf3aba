#!/usr/bin/env bash
# The real program against the real stand-in, under a virtual display, driven by real key
# presses and clicks: sign in with the demo account, import two files through the file
# dialog, start the batch with a 2-second pause (the test timing standing in for the window's
# 20 seconds, which its own tests check), and check what reached the stand-in and that the box
# ending the batch came up. Then every file the program, the stand-in and this test wrote, and
# the program's output, is searched for the password.
#
#   end_to_end_test.sh PROGRAM STANDIN SOURCE_DIR
set -Eeuo pipefail
program=$1 standin=$2 source_dir=$3
export YEJIAN_TEST_TIMINGS=pause=2
source "$(dirname "$0")/e2e_lib.sh"
start_standin
start_display

mkdir -p "$work/images"
# Typed names stay ASCII: xdotool types other characters by remapping a key on the fly, which
# races with a busy program. Chinese names and "原创" are covered by the batch's own tests.
printf '\xff\xd8\xff\xe0first' >"$work/images/west-lake.jpg"
printf '\xff\xd8\xff\xe0second' >"$work/images/mountain path.jpg"

start_program program.out
sign_in
upload=$(find_window '^澜岫叶笺上传-测试版$') || fail "no Upload window after signing in"
import_files "$upload" "$work/images/west-lake.jpg" "$work/images/mountain path.jpg"
press_start "$upload" 0

# Two rows and one 2-second pause between them; the box comes up once both are done.
find_window '^提示$' 90 >/dev/null || fail "no box ending the batch"

python3 - "$work/data/requests.jsonl" <<'PY'
import json, sys, datetime
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
def when(r): return datetime.datetime.strptime(r["time"], "%Y-%m-%dT%H:%M:%S.%fZ").timestamp()
uploads = [r for r in lines if r["target"] == "/upload/"]
edits = [r for r in lines if r["target"].startswith("/pins/") and r["target"] != "/pins/"]
assert [u["files"][0]["file_name"] for u in uploads] == ["west-lake", "mountain path"], uploads
assert [r["status"] for r in uploads + edits] == [200] * 4, [r["status"] for r in uploads + edits]
assert all(dict(e["form"])["link"] == "https://yejian.example/uploader/" for e in edits), edits
pause = when(uploads[1]) - when(edits[0])
assert pause >= 1.9, f"pause of {pause:.1f} s between the files"
print(f"two pins made, {pause:.1f} s apart")
PY
kill -0 "$program_pid" || fail "the program ended on its own"

# Everything is written once both have ended (the program prints nothing of its own on
# stdout, so ending it loses no buffered output).
kill "$program_pid" "$standin_pid"
wait "$program_pid" "$standin_pid" 2>/dev/null || true

python3 - "$work" "$email" "$password" "$journal_file" <<'PY'
import json, os, sqlite3, sys, urllib.parse
work, email, password, journal = sys.argv[1:]
# The sign-in went out with this password: the search below is not a search of nothing.
log = [json.loads(l) for l in open(os.path.join(work, "data", "requests.jsonl"), encoding="utf-8")]
assert any(r["target"] == "/auth/" and r["status"] == 200 and dict(r["form"]).get("email") == email
           for r in log), "no successful sign-in in the stand-in's log"
# As typed, URL-encoded (either way of writing a blank, either case of hex digits), and as
# Qt holds text in memory.
needles = {password.encode(), urllib.parse.quote(password, safe="").encode(),
           urllib.parse.quote_plus(password).encode()}
needles = {n.lower() for n in needles} | {password.encode("utf-16-le")}
found, searched = [], 0
for folder, _, names in os.walk(work):
    for name in names:
        path = os.path.join(folder, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        searched += 1
        found += [f"{path} holds {n!r}" for n in needles if n in data or n in data.lower()]
assert not found, "the password was written down:\n" + "\n".join(found)
print(f"the password is in none of {searched} files")
# The journal kept the batch, and neither the e-mail address nor a cookie: it is searched above
# like every file, so it must be there to be searched.
rows = sqlite3.connect(journal).execute("select path, state, pin_id from batch_rows order by batch_id, row_index").fetchall()
assert [(os.path.basename(p), s) for p, s, _ in rows] == [("west-lake.jpg", "done"), ("mountain path.jpg", "done")], rows
with open(journal, "rb") as f:
    kept = f.read()
for secret in (email.encode(), b"sid=", b"_csrf="):
    assert secret not in kept, f"the journal holds {secret!r}"
print("the journal holds both rows, and no e-mail address or cookie")
PY
